#pragma once
// user32 and kernel32 for the keyboard: thread message queues, the low-level keyboard hook,
// the foreground window, and the virtual-key code and name of a key event.
//
// On this platform every thread gets its message queue on its first queue call
// (GetMessageW, PeekMessageW, SetWindowsHookExW); PostThreadMessageW fails for a thread
// without one, and the queue goes with its thread (and its hooks with it). A low-level hook
// runs on the thread that installed it, while that thread waits in GetMessageW or
// PeekMessageW. Keys come from the window system; inject_key plays a key for tests: it goes
// to the installed hooks, newest first, and to the focused window when no hook swallows
// it. The profile's machine.json "keyboard_hook": "fails" makes installing a hook fail.
// Nothing here keeps or logs the keys.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/win_types.h"
#include "platform/win_user.h"

namespace win {

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using HHOOK = std::intptr_t;
using HOOKPROC = LRESULT (*)(int code, WPARAM wp, LPARAM lp);

struct POINT {
    LONG x, y;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

struct KBDLLHOOKSTRUCT {
    DWORD vkCode;
    DWORD scanCode;
    DWORD flags;
    DWORD time;
    ULONG_PTR dwExtraInfo;
};

inline constexpr int WH_KEYBOARD_LL = 13;
inline constexpr int HC_ACTION = 0;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;
inline constexpr DWORD LLKHF_EXTENDED = 0x01;
inline constexpr DWORD LLKHF_INJECTED = 0x10;
inline constexpr DWORD LLKHF_ALTDOWN = 0x20;
inline constexpr DWORD LLKHF_UP = 0x80;
inline constexpr UINT GA_PARENT = 1;
inline constexpr UINT GA_ROOT = 2;
inline constexpr UINT VK_LWIN = 91;
inline constexpr UINT VK_RWIN = 92;

inline constexpr DWORD ERROR_INVALID_HOOK_HANDLE = 1404;
inline constexpr DWORD ERROR_INVALID_HOOK_FILTER = 1426;
inline constexpr DWORD ERROR_INVALID_FILTER_PROC = 1427;
inline constexpr DWORD ERROR_GLOBAL_ONLY_HOOK = 1429;
inline constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;

DWORD GetCurrentThreadId();
// The program's own module when `name` is null.
HMODULE GetModuleHandleW(const wchar_t* name);

// Installs a low-level keyboard hook (WH_KEYBOARD_LL, thread 0) for the calling thread;
// null (and the last error) on failure.
HHOOK SetWindowsHookExW(int id, HOOKPROC proc, HMODULE module, DWORD thread);
BOOL UnhookWindowsHookEx(HHOOK hook);
// What the rest of the hook chain makes of the event (the chain after this hook is run by
// the system here, so this is 0).
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wp, LPARAM lp);

// Waits for the next message of the calling thread, running hook calls meanwhile; 0 for
// WM_QUIT, -1 on error, else > 0.
BOOL GetMessageW(MSG* msg, HWND window, UINT first, UINT last);
BOOL PeekMessageW(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
BOOL PostThreadMessageW(DWORD thread, UINT msg, WPARAM wp, LPARAM lp);

// The window the user works in (the focused top-level window), 0 when none.
HWND GetForegroundWindow();
// The parent (GA_PARENT) or the top-level window (GA_ROOT) of `window`.
HWND GetAncestor(HWND window, UINT flags);

// ---- key events of the window system ----

struct KeyName {
    UINT vk = 0;         // the Windows virtual-key code of the key's place (0: unknown)
    std::string keysym;  // the key's symbol name ("Shift_L", "a", "Return", "exclam")
};
// The key of a key event from the toolkit's native scan code and native key (on this
// platform the X key code and the keysym). The code comes from the key's place on a US
// keyboard, so Shift+1 still gives 49; left and right Shift, Ctrl and Alt give the
// generic codes 16, 17 and 18 (the name tells them apart); the Windows keys 91 and 92.
KeyName key_of_event(UINT native_scan, UINT native_key);

// The key message Windows gives a window for a key event of the window system: WM_KEYDOWN
// for a press, sent again as a repeat while the key is held, and one WM_KEYUP when it is let
// go. A held key sends no release on Windows, so a release that the toolkit marks as a
// repeat (`repeat`) gives no message.
struct KeyMessage {
    UINT message = WM_KEYDOWN;  // WM_KEYDOWN or WM_KEYUP
    KeyName key;
    bool repeat = false;  // a press of a key that is held down
};
std::optional<KeyMessage> key_message_of_event(bool press, bool repeat, UINT native_scan, UINT native_key);

// ---- this platform's desktop ----

// The user interface tells which of its windows is in front (any thread may ask).
void note_foreground_window(HWND window);

// Asks the window system, on the user interface's own connection to it (on this platform
// the toolkit's X connection; null: there is none to ask), to repeat a held key as presses
// alone, as Windows does. X otherwise repeats a held key as release/press pairs, which the
// toolkit does not reliably mark as repeats, so that a held key would look let go. True
// when the window system now repeats keys so.
bool repeat_held_keys_as_presses(void* toolkit_connection);

struct KeyDelivery {
    UINT vk = 0;  // the low-level code (160 for the left Shift)
    bool down = true;
    UINT native_scan = 0;  // what a window event of that key carries
    UINT native_key = 0;
    std::string text;
};
// Where keys that no hook swallowed go: the user interface's focused window.
void set_key_sink(std::function<void(const KeyDelivery&)> sink);
// Plays a press (`down`) or release of the key `vk` (a low-level code: 160/161, 162/163,
// 164/165 for the two Shift, Ctrl and Alt keys); `alt` plays it with Alt held
// (WM_SYSKEYDOWN / WM_SYSKEYUP). True when a hook swallowed it.
bool inject_key(UINT vk, bool down, bool alt = false);
// How many low-level keyboard hooks are installed now.
std::size_t installed_keyboard_hooks();

}  // namespace win
