// Window stacking through the X server's window-manager protocol (_NET_WM_STATE_ABOVE and
// _NET_ACTIVE_WINDOW), on a connection of its own. Without a display the calls fail.
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/win_user.h"

namespace win {

namespace {

// Turns window stacking and activation requests into X client messages, and keeps beeps as a list
// instead of sounding them. Each window request opens its own connection, looks up its atoms,
// sends one event to the root window and disconnects, so no X state lives between calls. The beep
// list is the only shared state, and its lock is taken for every access.
struct Records {
    std::mutex lock;
    std::vector<UINT> beeps;
};
Records& records() {
    static Records r;
    return r;
}

// Waits for the server's reply and creates the atom if it does not exist yet. A failed request
// yields XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

// Sends a client message about `window` to the root window, as window managers expect.
bool send_wm_message(HWND window, const char* type, uint32_t d0, uint32_t d1, uint32_t d2) {
    if (!std::getenv("DISPLAY") || !window) return false;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c)) {
        // xcb hands back a connection object even when connecting failed, and it still has to be
        // released.
        if (c) xcb_disconnect(c);
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    bool ok = false;
    if (screen) {
        xcb_client_message_event_t ev;
        // Data words 3 and 4 are not set below, so they go out as zero.
        std::memset(&ev, 0, sizeof ev);
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = static_cast<xcb_window_t>(window);
        ev.type = atom(c, type);
        ev.data.data32[0] = d0;
        ev.data.data32[1] = d1;
        ev.data.data32[2] = d2;
        xcb_send_event(c, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&ev));
        // The event is only buffered until the flush. Success means it was written out, not that
        // the window manager acted on it.
        ok = xcb_flush(c) > 0;
    }
    xcb_disconnect(c);
    return ok;
}

}  // namespace

BOOL SetWindowPos(HWND window, HWND insert_after, int, int, int, int, UINT) {
    // Other stacking requests count as done without contacting the server; position, size and
    // flags are ignored throughout.
    if (insert_after != HWND_TOPMOST && insert_after != HWND_NOTOPMOST) return 1;
    // _NET_WM_STATE: 1 adds, 0 removes the state; source 1 = a normal application
    uint32_t action = insert_after == HWND_TOPMOST ? 1 : 0;
    if (!std::getenv("DISPLAY")) return 0;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return 0;
    }
    uint32_t above = atom(c, "_NET_WM_STATE_ABOVE");
    xcb_disconnect(c);
    return send_wm_message(window, "_NET_WM_STATE", action, above, 1) ? 1 : 0;
}

BOOL SetForegroundWindow(HWND window) {
    // Source 1 is a normal application; the zeros give no timestamp and no currently active
    // window.
    return send_wm_message(window, "_NET_ACTIVE_WINDOW", 1, 0, 0) ? 1 : 0;
}

BOOL MessageBeep(UINT type) {
    std::lock_guard<std::mutex> g(records().lock);
    records().beeps.push_back(type);
    return 1;
}

// Returns a copy made under the lock, so later beeps do not change it.
std::vector<UINT> beeps_played() {
    std::lock_guard<std::mutex> g(records().lock);
    return records().beeps;
}

void clear_user_records() {
    std::lock_guard<std::mutex> g(records().lock);
    records().beeps.clear();
}

}  // namespace win
