// The keyboard on this platform: thread message queues and low-level hooks of our own, the
// keys of X key events through a US key-position table, held keys repeated as presses (the
// X keyboard extension's detectable auto-repeat), and injected keys for tests.
#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/win_keyboard.h"
#include "platform/win_monitor.h"
#include "sim/vesk_sim.h"

namespace win {

namespace {

// ---------------------------------------------------------------- key places

// One key of a US keyboard: its evdev code (the X key code is this + 8), the virtual-key
// code a window event reports, the code the low-level hook reports, and its unshifted
// keysym.
struct KeyPlace {
    // The four numbers of a row describe one physical key. The two virtual-key codes differ only
    // for Shift, Control and Alt: left Control is 17 in a window event but 162 in the hook, and
    // right Control is 17 and 163.
    int evdev;
    UINT vk;
    UINT ll_vk;
    UINT keysym;
};

// Order matters, since lookups take the first match. The left modifiers stand before the right
// ones, and the main Enter (28) before the keypad's (96), which shares code 13. A new row with a
// code already in the table must go after the row that should win.
constexpr KeyPlace PLACES[] = {
    {1, 27, 27, 0xff1b},
    {2, 49, 49, '1'},
    {3, 50, 50, '2'},
    {4, 51, 51, '3'},
    {5, 52, 52, '4'},
    {6, 53, 53, '5'},
    {7, 54, 54, '6'},
    {8, 55, 55, '7'},
    {9, 56, 56, '8'},
    {10, 57, 57, '9'},
    {11, 48, 48, '0'},
    {12, 189, 189, '-'},
    {13, 187, 187, '='},
    {14, 8, 8, 0xff08},
    {15, 9, 9, 0xff09},
    {16, 81, 81, 'q'},
    {17, 87, 87, 'w'},
    {18, 69, 69, 'e'},
    {19, 82, 82, 'r'},
    {20, 84, 84, 't'},
    {21, 89, 89, 'y'},
    {22, 85, 85, 'u'},
    {23, 73, 73, 'i'},
    {24, 79, 79, 'o'},
    {25, 80, 80, 'p'},
    {26, 219, 219, '['},
    {27, 221, 221, ']'},
    {28, 13, 13, 0xff0d},
    {29, 17, 162, 0xffe3},
    {30, 65, 65, 'a'},
    {31, 83, 83, 's'},
    {32, 68, 68, 'd'},
    {33, 70, 70, 'f'},
    {34, 71, 71, 'g'},
    {35, 72, 72, 'h'},
    {36, 74, 74, 'j'},
    {37, 75, 75, 'k'},
    {38, 76, 76, 'l'},
    {39, 186, 186, ';'},
    {40, 222, 222, '\''},
    {41, 192, 192, '`'},
    {42, 16, 160, 0xffe1},
    {43, 220, 220, '\\'},
    {44, 90, 90, 'z'},
    {45, 88, 88, 'x'},
    {46, 67, 67, 'c'},
    {47, 86, 86, 'v'},
    {48, 66, 66, 'b'},
    {49, 78, 78, 'n'},
    {50, 77, 77, 'm'},
    {51, 188, 188, ','},
    {52, 190, 190, '.'},
    {53, 191, 191, '/'},
    {54, 16, 161, 0xffe2},
    {55, 106, 106, 0xffaa},
    {56, 18, 164, 0xffe9},
    {57, 32, 32, ' '},
    {58, 20, 20, 0xffe5},
    {59, 112, 112, 0xffbe},
    {60, 113, 113, 0xffbf},
    {61, 114, 114, 0xffc0},
    {62, 115, 115, 0xffc1},
    {63, 116, 116, 0xffc2},
    {64, 117, 117, 0xffc3},
    {65, 118, 118, 0xffc4},
    {66, 119, 119, 0xffc5},
    {67, 120, 120, 0xffc6},
    {68, 121, 121, 0xffc7},
    {69, 144, 144, 0xff7f},
    {70, 145, 145, 0xff14},
    {71, 103, 103, 0xffb7},
    {72, 104, 104, 0xffb8},
    {73, 105, 105, 0xffb9},
    {74, 109, 109, 0xffad},
    {75, 100, 100, 0xffb4},
    {76, 101, 101, 0xffb5},
    {77, 102, 102, 0xffb6},
    {78, 107, 107, 0xffab},
    {79, 97, 97, 0xffb1},
    {80, 98, 98, 0xffb2},
    {81, 99, 99, 0xffb3},
    {82, 96, 96, 0xffb0},
    {83, 110, 110, 0xffae},
    {86, 226, 226, '<'},
    {87, 122, 122, 0xffc8},
    {88, 123, 123, 0xffc9},
    {96, 13, 13, 0xff8d},
    {97, 17, 163, 0xffe4},
    {98, 111, 111, 0xffaf},
    {99, 44, 44, 0xff61},
    {100, 18, 165, 0xffea},
    {102, 36, 36, 0xff50},
    {103, 38, 38, 0xff52},
    {104, 33, 33, 0xff55},
    {105, 37, 37, 0xff51},
    {106, 39, 39, 0xff53},
    {107, 35, 35, 0xff57},
    {108, 40, 40, 0xff54},
    {109, 34, 34, 0xff56},
    {110, 45, 45, 0xff63},
    {111, 46, 46, 0xffff},
    {113, 173, 173, 0x1008ff12},
    {114, 174, 174, 0x1008ff11},
    {115, 175, 175, 0x1008ff13},
    {119, 19, 19, 0xff13},
    {125, 91, 91, 0xffeb},
    {126, 92, 92, 0xffec},
    {127, 93, 93, 0xff67},
    {163, 176, 176, 0x1008ff17},
    {164, 179, 179, 0x1008ff14},
    {165, 177, 177, 0x1008ff16},
    {166, 178, 178, 0x1008ff15},
};

const KeyPlace* place_of_evdev(int evdev) {
    for (const KeyPlace& p : PLACES)
        if (p.evdev == evdev) return &p;
    return nullptr;
}

// The key a low-level code stands for; a generic code takes the left key.
const KeyPlace* place_of_vk(UINT vk) {
    // The side-specific codes are tried first, so 163 finds right Control (evdev 97).
    for (const KeyPlace& p : PLACES)
        if (p.ll_vk == vk) return &p;
    // Reached for codes such as 17, which no row has as its low-level code. The first row with
    // that window code is evdev 29, the left Control.
    for (const KeyPlace& p : PLACES)
        if (p.vk == vk) return &p;
    return nullptr;
}

// Keysym names outside the printable Latin-1 letters and digits.
const std::map<UINT, const char*>& keysym_names() {
    static const std::map<UINT, const char*> names = {
        {' ', "space"},
        {'!', "exclam"},
        {'"', "quotedbl"},
        {'#', "numbersign"},
        {'$', "dollar"},
        {'%', "percent"},
        {'&', "ampersand"},
        {'\'', "apostrophe"},
        {'(', "parenleft"},
        {')', "parenright"},
        {'*', "asterisk"},
        {'+', "plus"},
        {',', "comma"},
        {'-', "minus"},
        {'.', "period"},
        {'/', "slash"},
        {':', "colon"},
        {';', "semicolon"},
        {'<', "less"},
        {'=', "equal"},
        {'>', "greater"},
        {'?', "question"},
        {'@', "at"},
        {'[', "bracketleft"},
        {'\\', "backslash"},
        {']', "bracketright"},
        {'^', "asciicircum"},
        {'_', "underscore"},
        {'`', "grave"},
        {'{', "braceleft"},
        {'|', "bar"},
        {'}', "braceright"},
        {'~', "asciitilde"},
        {0xff08, "BackSpace"},
        {0xff09, "Tab"},
        {0xfe20, "ISO_Left_Tab"},
        {0xff0d, "Return"},
        {0xff13, "Pause"},
        {0xff14, "Scroll_Lock"},
        {0xff1b, "Escape"},
        {0xff50, "Home"},
        {0xff51, "Left"},
        {0xff52, "Up"},
        {0xff53, "Right"},
        {0xff54, "Down"},
        {0xff55, "Prior"},
        {0xff56, "Next"},
        {0xff57, "End"},
        {0xff61, "Print"},
        {0xff63, "Insert"},
        {0xff67, "Menu"},
        {0xff7f, "Num_Lock"},
        {0xff8d, "KP_Enter"},
        {0xff95, "KP_Home"},
        {0xff96, "KP_Left"},
        {0xff97, "KP_Up"},
        {0xff98, "KP_Right"},
        {0xff99, "KP_Down"},
        {0xff9a, "KP_Prior"},
        {0xff9b, "KP_Next"},
        {0xff9c, "KP_End"},
        {0xff9d, "KP_Begin"},
        {0xff9e, "KP_Insert"},
        {0xff9f, "KP_Delete"},
        {0xffaa, "KP_Multiply"},
        {0xffab, "KP_Add"},
        {0xffad, "KP_Subtract"},
        {0xffae, "KP_Decimal"},
        {0xffaf, "KP_Divide"},
        {0xffe1, "Shift_L"},
        {0xffe2, "Shift_R"},
        {0xffe3, "Control_L"},
        {0xffe4, "Control_R"},
        {0xffe5, "Caps_Lock"},
        {0xffe9, "Alt_L"},
        {0xffea, "Alt_R"},
        {0xffeb, "Super_L"},
        {0xffec, "Super_R"},
        {0xfe03, "ISO_Level3_Shift"},
        {0xffff, "Delete"},
        {0x1008ff11, "XF86AudioLowerVolume"},
        {0x1008ff12, "XF86AudioMute"},
        {0x1008ff13, "XF86AudioRaiseVolume"},
        {0x1008ff14, "XF86AudioPlay"},
        {0x1008ff15, "XF86AudioStop"},
        {0x1008ff16, "XF86AudioPrev"},
        {0x1008ff17, "XF86AudioNext"},
    };
    return names;
}

// Letters and digits name themselves, and then the table is asked before the ranges. The function
// keys count from 0xffbe, so 0xffc9 gives "F12"; the keypad digits count from 0xffb0, so 0xffb7
// gives "KP_7". Zero gives an empty name, and anything else its hexadecimal value, such as "0xe9".
std::string keysym_name(UINT ks) {
    if ((ks >= '0' && ks <= '9') || (ks >= 'a' && ks <= 'z') || (ks >= 'A' && ks <= 'Z'))
        return std::string(1, static_cast<char>(ks));
    auto it = keysym_names().find(ks);
    if (it != keysym_names().end()) return it->second;
    if (ks >= 0xffbe && ks <= 0xffd5) return "F" + std::to_string(ks - 0xffbe + 1);
    if (ks >= 0xffb0 && ks <= 0xffb9) return "KP_" + std::to_string(ks - 0xffb0);
    if (ks == 0) return "";
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", ks);
    return buf;
}

// ---------------------------------------------------------------- queues and hooks

struct HookCall {
    // One key offered to one hook. The injecting thread and the hook's thread share it by
    // shared_ptr, so a hook that finishes after the wait timed out still writes to a live object.
    HOOKPROC proc = nullptr;
    int code = HC_ACTION;
    WPARAM wp = 0;
    // A copy of the key held inside the call: the hook gets a pointer to it, which must stay valid
    // on the other thread.
    KBDLLHOOKSTRUCT k{};
    // Written and read under the desktop's mutex, not the queue's, because calls_done waits on
    // that one. The result is written before this is set, so a waiter that sees true can read it.
    bool done = false;
    // Zero lets the key go on. A call dropped because its thread ended keeps this value.
    LRESULT result = 0;
};

// Posted messages and waiting hook calls of one thread, both guarded by m. The one condition
// variable is notified for either kind, so a thread blocked in GetMessageW wakes for hooks as
// well.
struct Queue {
    DWORD tid = 0;
    std::mutex m;
    std::condition_variable cv;
    std::deque<MSG> msgs;
    std::deque<std::shared_ptr<HookCall>> calls;
};

// A hook belongs to the thread that installed it and runs there, while that thread fetches
// messages. The weak pointer keeps the list from holding the queue of an ended thread alive.
struct Hook {
    HHOOK handle;
    HOOKPROC proc;
    DWORD tid;
    std::weak_ptr<Queue> queue;
};

// State shared by the threads; m guards it, and also the done flag of each hook call. Where both
// mutexes are held, this one is taken before a queue's. Code that holds a queue's mutex must
// release it before taking this one, as run_pending does, or two threads can deadlock.
struct Desktop {
    std::mutex m;
    std::condition_variable calls_done;
    std::map<DWORD, std::weak_ptr<Queue>> queues;
    std::vector<Hook> hooks;  // oldest first
    HHOOK next_hook = 0x5000;
    std::function<void(const KeyDelivery&)> sink;
};
// Never destroyed: threads may still leave while the process ends.
Desktop& desktop() {
    static Desktop* d = new Desktop;
    return *d;
}

// Thread ids start at 0x1000 and go up by four, so the second thread to ask gets 0x1004. They are
// our own numbers, not the kernel's.
std::atomic<DWORD> g_next_tid{0x1000};
std::atomic<HWND> g_foreground{0};

// The calling thread's id and queue; the queue (and the thread's hooks) go with the thread.
struct ThreadState {
    DWORD tid = g_next_tid.fetch_add(4);
    std::shared_ptr<Queue> queue;
    ~ThreadState() {
        // Without a queue the thread was never registered and can own no hooks, since installing
        // one creates the queue first.
        if (!queue) return;
        Desktop& d = desktop();
        std::lock_guard<std::mutex> g(d.m);
        d.queues.erase(tid);
        d.hooks.erase(
            std::remove_if(d.hooks.begin(), d.hooks.end(), [&](const Hook& h) { return h.tid == tid; }),
            d.hooks.end());
        std::lock_guard<std::mutex> q(queue->m);
        // Frees injectors still waiting on this thread: they wake at once with a zero result and
        // go on to the next hook, instead of sitting out the full second.
        for (auto& c : queue->calls) c->done = true;
        queue->calls.clear();
        d.calls_done.notify_all();
    }
};
thread_local ThreadState t_state;

// Creates and registers the queue on a thread's first use. Until then PostThreadMessageW can't
// find the thread. It takes the desktop mutex, so a caller must not hold that already.
Queue& my_queue() {
    if (!t_state.queue) {
        // Only the owning thread touches this pointer, so it needs no lock; other threads reach
        // the queue through the weak pointer in the map.
        t_state.queue = std::make_shared<Queue>();
        t_state.queue->tid = t_state.tid;
        Desktop& d = desktop();
        std::lock_guard<std::mutex> g(d.m);
        d.queues[t_state.tid] = t_state.queue;
    }
    return *t_state.queue;
}

void run_call(HookCall& c) {
    c.result = c.proc(c.code, c.wp, reinterpret_cast<LPARAM>(&c.k));
}

// Runs the hook calls waiting for this thread (its lock held on entry and exit).
void run_pending(Queue& q, std::unique_lock<std::mutex>& l) {
    while (!q.calls.empty()) {
        // The local share keeps the call alive after it leaves the queue, even if the injector has
        // given up waiting.
        std::shared_ptr<HookCall> c = q.calls.front();
        q.calls.pop_front();
        // The hook runs unlocked, since it may itself post to this thread or fetch messages, which
        // take the same mutex. The loop then tests the queue afresh, because calls may have
        // arrived meanwhile.
        l.unlock();
        run_call(*c);
        {
            Desktop& d = desktop();
            std::lock_guard<std::mutex> g(d.m);
            // Set under the desktop mutex, so the injector can't miss the wake-up between testing
            // the flag and starting to wait.
            c->done = true;
            d.calls_done.notify_all();
        }
        l.lock();
    }
}

}  // namespace

// ---------------------------------------------------------------- threads and messages

DWORD GetCurrentThreadId() {
    return t_state.tid;
}

// Only the program itself, asked for with a null name, has a module here; its handle is a fixed
// nonzero value. A named module fails with ERROR_FILE_NOT_FOUND.
HMODULE GetModuleHandleW(const wchar_t* name) {
    if (name) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    return 0x400000;
}

// Blocks until a message arrives. It returns 1 for a message, 0 for WM_QUIT and -1 for a null
// pointer, so a loop must test for more than nonzero. The window and range filters are ignored.
BOOL GetMessageW(MSG* msg, HWND, UINT, UINT) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    Queue& q = my_queue();
    std::unique_lock<std::mutex> l(q.m);
    for (;;) {
        // Hook calls go before messages and again after each wake-up, so a thread that sits in
        // this loop answers its hooks without returning to its caller.
        run_pending(q, l);
        if (!q.msgs.empty()) {
            *msg = q.msgs.front();
            q.msgs.pop_front();
            return msg->message == WM_QUIT ? 0 : 1;
        }
        q.cv.wait(l);
    }
}

// Never waits for a message, but does run waiting hook calls, so a thread that polls can serve
// hooks too. Without PM_REMOVE the message stays first in the queue; with it and a null pointer
// the message is dropped.
BOOL PeekMessageW(MSG* msg, HWND, UINT, UINT, UINT remove) {
    Queue& q = my_queue();
    std::unique_lock<std::mutex> l(q.m);
    run_pending(q, l);
    if (q.msgs.empty()) return 0;
    if (msg) *msg = q.msgs.front();
    if (remove & PM_REMOVE) q.msgs.pop_front();
    return 1;
}

// Fails with ERROR_INVALID_THREAD_ID for a thread that has ended or has not yet made its queue. A
// thread that expects messages should therefore call PeekMessageW or GetMessageW once before it
// tells others its id.
BOOL PostThreadMessageW(DWORD thread, UINT message, WPARAM wp, LPARAM lp) {
    std::shared_ptr<Queue> q;
    {
        Desktop& d = desktop();
        std::lock_guard<std::mutex> g(d.m);
        auto it = d.queues.find(thread);
        // Taking a share here lets the desktop mutex go before the queue's is locked, and keeps
        // the queue alive if its thread ends in between.
        if (it != d.queues.end()) q = it->second.lock();
    }
    if (!q) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return 0;
    }
    std::lock_guard<std::mutex> g(q->m);
    q->msgs.push_back(MSG{0, message, wp, lp, 0, {0, 0}});
    q->cv.notify_all();
    return 1;
}

// ---------------------------------------------------------------- hooks

HHOOK SetWindowsHookExW(int id, HOOKPROC proc, HMODULE, DWORD thread) {
    if (id != WH_KEYBOARD_LL) {
        SetLastError(ERROR_INVALID_HOOK_FILTER);
        return 0;
    }
    if (!proc) {
        SetLastError(ERROR_INVALID_FILTER_PROC);
        return 0;
    }
    // Low-level hooks see the keys of the whole desktop, so a single target thread is refused.
    if (thread != 0) {
        SetLastError(ERROR_GLOBAL_ONLY_HOOK);
        return 0;
    }
    // A simulation flag "keyboard_hook" with the text "fails" makes installation fail as if access
    // were denied, so the caller's error path can be exercised.
    Rec flag = sim::flag("keyboard_hook");
    if (flag.is_string() && flag.get<std::string>() == "fails") {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    // Must come before the desktop lock, which my_queue also takes on a thread's first use; the
    // mutex isn't recursive.
    Queue& q = my_queue();
    Desktop& d = desktop();
    std::lock_guard<std::mutex> g(d.m);
    HHOOK h = d.next_hook;
    d.next_hook += 4;
    // Added at the end, which keeps the list oldest first; inject_key walks it backwards. The
    // calling thread must go on fetching messages, or keys injected from other threads wait for it
    // in vain.
    d.hooks.push_back(Hook{h, proc, q.tid, t_state.queue});
    return h;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
    Desktop& d = desktop();
    std::lock_guard<std::mutex> g(d.m);
    auto it = std::find_if(d.hooks.begin(), d.hooks.end(), [&](const Hook& h) { return h.handle == hook; });
    if (it == d.hooks.end()) {
        SetLastError(ERROR_INVALID_HOOK_HANDLE);
        return 0;
    }
    d.hooks.erase(it);
    return 1;
}

// There is nothing to pass on here, because inject_key walks the hooks itself. A hook that returns
// this zero lets the key go to the next older one.
LRESULT CallNextHookEx(HHOOK, int, WPARAM, LPARAM) {
    return 0;
}

std::size_t installed_keyboard_hooks() {
    Desktop& d = desktop();
    std::lock_guard<std::mutex> g(d.m);
    return d.hooks.size();
}

// ---------------------------------------------------------------- foreground

void note_foreground_window(HWND window) {
    g_foreground.store(window);
}

HWND GetForegroundWindow() {
    return g_foreground.load();
}

// GA_PARENT goes up one step and may give zero; GA_ROOT climbs until a window has no parent, so a
// top-level window is its own root. Other flags fail.
HWND GetAncestor(HWND window, UINT flags) {
    if (!window) return 0;
    if (flags == GA_PARENT) return GetParent(window);
    if (flags != GA_ROOT) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    HWND w = window;
    // The limit ends the climb even if the parent links form a ring.
    for (int depth = 0; depth < 64; ++depth) {
        HWND p = GetParent(w);
        if (!p) break;
        w = p;
    }
    return w;
}

// ---------------------------------------------------------------- key events

KeyName key_of_event(UINT native_scan, UINT native_key) {
    // The two halves come from different sources: the virtual key from the key's position, the
    // name from the keysym the layout produced. Scan code 38 is evdev 30, so it gives 65 whatever
    // the layout. Codes below 8 can't be X keys, and for them, as for positions outside the table,
    // vk keeps its default.
    KeyName k;
    if (const KeyPlace* p = native_scan >= 8 ? place_of_evdev(static_cast<int>(native_scan) - 8) : nullptr)
        k.vk = p->vk;
    k.keysym = keysym_name(native_key);
    return k;
}

// A release marked as a repeat is dropped, because the key is still down. A held key thus gives
// one press, further presses with repeat set, and one final release.
std::optional<KeyMessage> key_message_of_event(bool press, bool repeat, UINT native_scan, UINT native_key) {
    if (!press && repeat) return std::nullopt;
    KeyMessage m;
    m.message = press ? WM_KEYDOWN : WM_KEYUP;
    m.key = key_of_event(native_scan, native_key);
    m.repeat = press && repeat;
    return m;
}

// ---------------------------------------------------------------- held keys

namespace {

// The X keyboard extension's requests used here, as the protocol lays them out.
constexpr std::uint8_t kXkbUseExtension = 0, kXkbPerClientFlags = 21;
constexpr std::uint16_t kXkbUseCoreKeyboard = 0x100;
constexpr std::uint32_t kXkbDetectableAutoRepeat = 1;

// Sent byte for byte, so the order and widths of the fields are the wire format. The size check
// below fails the build if a change or padding alters it.
struct XkbUseExtensionRequest {
    std::uint8_t major = 0, minor = 0;  // filled in by xcb
    std::uint16_t length = 0;
    std::uint16_t wanted_major = 1, wanted_minor = 0;
};
static_assert(sizeof(XkbUseExtensionRequest) == 8);

// A bit in change selects a flag, and the same bit in value gives its new state; flags outside
// change stay as they are. The three fields for automatic controls stay zero.
struct XkbPerClientFlagsRequest {
    std::uint8_t major = 0, minor = 0;  // filled in by xcb
    std::uint16_t length = 0;
    std::uint16_t device = kXkbUseCoreKeyboard, pad = 0;
    std::uint32_t change = 0, value = 0, controls_to_change = 0, auto_controls = 0, auto_control_values = 0;
};
static_assert(sizeof(XkbPerClientFlagsRequest) == 28);

// Sends one request of the extension and returns its reply (freed by the caller), or null.
template <typename Request>
void* xkb_request(xcb_connection_t* c, xcb_extension_t* ext, std::uint8_t opcode, Request& req) {
    iovec parts[3];  // xcb uses the two before the request itself
    parts[2].iov_base = &req;
    parts[2].iov_len = sizeof req;
    // One data part, the extension whose opcode xcb looks up, the request number within it, and
    // zero to say that a reply is expected.
    const xcb_protocol_request_t what = {1, ext, opcode, 0};
    const unsigned int seq = xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &what);
    // An error from the server arrives here with a null reply. It is freed unread, so callers see
    // just the null; freeing a null pointer is harmless.
    xcb_generic_error_t* error = nullptr;
    void* reply = xcb_wait_for_reply(c, seq, &error);
    std::free(error);
    return reply;
}

}  // namespace

// Asks the X server to send repeats of a held key as presses without releases between them. It
// returns true only when the server reports the flag in force, and false for a null or broken
// connection or a missing extension.
bool repeat_held_keys_as_presses(void* toolkit_connection) {
    auto* c = static_cast<xcb_connection_t*>(toolkit_connection);
    if (!c || xcb_connection_has_error(c)) return false;
    // Static and not const, because xcb stores its own number for the extension in it on first
    // use.
    static xcb_extension_t xkb = {"XKEYBOARD", 0};
    // The reply belongs to xcb's cache for the connection and must not be freed, unlike those of
    // xkb_request.
    const xcb_query_extension_reply_t* present = xcb_get_extension_data(c, &xkb);
    if (!present || !present->present) return false;
    // The reply's second byte: whether the server speaks the version asked for.
    XkbUseExtensionRequest use;
    // The extension demands this version exchange before its other requests, so it has to stay
    // ahead of the flags request.
    auto* used = static_cast<std::uint8_t*>(xkb_request(c, &xkb, kXkbUseExtension, use));
    const bool supported = used && used[1];
    std::free(used);
    if (!supported) return false;
    XkbPerClientFlagsRequest flags;
    flags.change = kXkbDetectableAutoRepeat;
    flags.value = kXkbDetectableAutoRepeat;
    auto* reply = static_cast<std::uint8_t*>(xkb_request(c, &xkb, kXkbPerClientFlags, flags));
    // The flags now in force follow the reply's header and its "supported" word.
    std::uint32_t value = 0;
    // Bytes 0 to 7 are the header and 8 to 11 the supported flags, so the value starts at 12.
    // Copying avoids an unaligned or mistyped read; with no reply the value stays zero and the
    // result is false.
    if (reply) std::memcpy(&value, reply + 12, sizeof value);
    std::free(reply);
    return (value & kXkbDetectableAutoRepeat) != 0;
}

// ---------------------------------------------------------------- key delivery

void set_key_sink(std::function<void(const KeyDelivery&)> sink) {
    // Replaces the receiver of keys that no hook swallowed; an empty function turns delivery off.
    Desktop& d = desktop();
    std::lock_guard<std::mutex> g(d.m);
    d.sink = std::move(sink);
}

// Plays a key as the system would: first to the hooks, newest first, then to the sink. True means
// that a hook swallowed it and the sink saw nothing. A code outside the table still reaches the
// hooks, with scan code 0, but not the sink.
bool inject_key(UINT vk, bool down, bool alt) {
    const KeyPlace* place = place_of_vk(vk);
    KBDLLHOOKSTRUCT k{};
    k.vkCode = vk;
    k.scanCode = place ? static_cast<DWORD>(place->evdev) : 0;
    k.flags = LLKHF_INJECTED | (down ? 0 : LLKHF_UP) | (alt ? LLKHF_ALTDOWN : 0);
    k.time = static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count());
    // With Alt down the key travels as a system key message, so hooks must handle both pairs.
    const WPARAM wp = alt ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);

    Desktop& d = desktop();
    std::vector<Hook> hooks;
    std::function<void(const KeyDelivery&)> sink;
    {
        // The hooks and the sink are copied and then called without the lock, so they may install
        // or remove hooks or replace the sink without deadlock.
        std::lock_guard<std::mutex> g(d.m);
        hooks.assign(d.hooks.rbegin(), d.hooks.rend());  // newest first
        sink = d.sink;
    }
    for (const Hook& h : hooks) {
        auto q = h.queue.lock();
        // The thread that owned this hook has ended since the copy was made.
        if (!q) continue;
        auto call = std::make_shared<HookCall>();
        call->proc = h.proc;
        call->wp = wp;
        call->k = k;
        // A hook of the calling thread runs directly. Queued, it would wait for a thread that is
        // itself waiting here, and time out.
        if (q->tid == t_state.tid) {
            run_call(*call);
        } else {
            {
                std::lock_guard<std::mutex> g(q->m);
                q->calls.push_back(call);
                q->cv.notify_all();
            }
            // The system gives a hook one second; one that takes longer is passed over.
            std::unique_lock<std::mutex> l(d.m);
            if (!d.calls_done.wait_for(l, std::chrono::seconds(1), [&] { return call->done; })) continue;
        }
        // The first nonzero result ends the walk, so older hooks don't see the key.
        if (call->result != 0) return true;
    }
    if (sink && place) {
        KeyDelivery del;
        del.vk = vk;
        del.down = down;
        // For code 65 the sink gets scan code 38 (evdev 30 + 8) and keysym 'a', the same numbers
        // that key_of_event turns back into 65.
        del.native_scan = static_cast<UINT>(place->evdev + 8);
        del.native_key = place->keysym;
        // Only printable ASCII keysyms carry text, and in their unshifted form: code 65 gives "a".
        // Enter, the arrows and the keypad leave the text at its default.
        if (place->keysym >= 0x20 && place->keysym < 0x7f)
            del.text = std::string(1, static_cast<char>(place->keysym));
        sink(del);
    }
    return false;
}

}  // namespace win
