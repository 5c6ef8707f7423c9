#pragma once
// user32: the parent of a window, the monitor a window stands on, and that monitor's
// rectangle. Rectangles are in physical pixels of the virtual screen (the process is
// per-monitor DPI aware); a monitor left of or above the primary one has negative
// coordinates.
//
// On this platform the window system is the toolkit's: the user interface installs a
// display source that answers for its windows and screens. The profile's machine.json may
// give the monitor layout instead: "monitors": [{"monitor": [left, top, right, bottom],
// "work": [...], "primary": true}, ...] (work defaults to the whole monitor), and
// "monitors": "fails" makes GetMonitorInfoW fail.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/win_types.h"
#include "platform/win_user.h"

namespace win {

using HMONITOR = std::uintptr_t;

struct RECT {
    LONG left, top, right, bottom;
};

struct MONITORINFO {
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
};

inline constexpr DWORD MONITOR_DEFAULTTONULL = 0;
inline constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
inline constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
inline constexpr DWORD MONITORINFOF_PRIMARY = 1;

// The parent window of `window`, 0 for a top-level window or an unknown one.
HWND GetParent(HWND window);
// The monitor that holds the largest part of the window; one that holds none of it by
// `flags`: 0, the primary one or the nearest one.
HMONITOR MonitorFromWindow(HWND window, DWORD flags);
// Fills `info` (whose cbSize must be sizeof(MONITORINFO)); FALSE for an unknown monitor.
BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info);

// ---- the display source of this platform ----

struct MonitorDesc {
    RECT monitor{};
    RECT work{};
    bool primary = false;
};
struct DisplaySource {
    std::function<HWND(HWND)> parent;                      // 0 for a top-level window
    std::function<std::optional<RECT>(HWND)> window_rect;  // nothing for an unknown window
    std::function<std::vector<MonitorDesc>()> monitors;
};
void set_display_source(DisplaySource source);
bool has_display_source();

}  // namespace win
