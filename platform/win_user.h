#pragma once
// user32: window stacking and focus, and the message beep.
#include <cstdint>
#include <vector>

#include "platform/win_types.h"

namespace win {

using HWND = std::uintptr_t;  // the native window id
using UINT = std::uint32_t;

inline const HWND HWND_TOPMOST = static_cast<HWND>(-1);
inline const HWND HWND_NOTOPMOST = static_cast<HWND>(-2);
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;

// Places a window in the stacking order; with HWND_TOPMOST / HWND_NOTOPMOST it makes the
// window stay above all others or stop doing so.
BOOL SetWindowPos(HWND window, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
// Brings a window to the front and gives it the keyboard focus.
BOOL SetForegroundWindow(HWND window);

inline constexpr UINT MB_ICONHAND = 0x00000010;
inline constexpr UINT MB_ICONASTERISK = 0x00000040;
// Plays the system sound of a message-box type.
BOOL MessageBeep(UINT type);

// On this platform no sound is heard: every call is recorded, so tests can see what was
// played.
std::vector<UINT> beeps_played();
void clear_user_records();

}  // namespace win
