// Monitors of windows: the toolkit's windows and screens through the installed display
// source, or the profile's monitor layout.
#include <algorithm>
#include <limits>
#include <mutex>

#include "platform/win_monitor.h"
#include "sim/vesk_sim.h"

namespace win {

namespace {

// Guards the one shared source, which set_display_source may replace while other threads look
// monitors up.
std::mutex g_lock;
DisplaySource& source() {
    static DisplaySource s;
    return s;
}

// Returns a copy, so the source's callbacks run after the lock is released. A callback that came
// back into has_display_source under this non-recursive mutex would deadlock.
DisplaySource current() {
    std::lock_guard<std::mutex> g(g_lock);
    return source();
}

// Needs exactly four whole numbers, in the order left, top, right, bottom; anything else gives no
// rectangle rather than a partly filled one.
std::optional<RECT> rect_of(const Rec& r) {
    if (!r.is_array() || r.size() != 4) return std::nullopt;
    RECT out{};
    LONG* f[] = {&out.left, &out.top, &out.right, &out.bottom};
    for (int i = 0; i < 4; ++i) {
        auto v = rec::whole(r[i]);
        if (!v) return std::nullopt;
        *f[i] = static_cast<LONG>(*v);
    }
    return out;
}

// The monitors as the system lists them, and whether their information can be had.
std::vector<MonitorDesc> monitors(bool* info_fails = nullptr) {
    Rec layout = sim::flag("monitors");
    // The text "fails" only marks the information as unavailable: the list itself then still comes
    // from the display source, so MonitorFromWindow keeps working while GetMonitorInfoW fails.
    if (info_fails) *info_fails = layout.is_string() && layout.get<std::string>() == "fails";
    // An array replaces the display source even when it is empty, which plays a machine without
    // monitors.
    if (layout.is_array()) {
        std::vector<MonitorDesc> out;
        for (const Rec& m : layout) {
            auto mon = rect_of(rec::get(m, "monitor"));
            // A skipped entry takes no place in the list, so the handles of the entries after it
            // move down by one.
            if (!mon) continue;
            MonitorDesc d;
            d.monitor = *mon;
            d.work = rect_of(rec::get(m, "work")).value_or(*mon);
            d.primary = rec::truthy(rec::get(m, "primary"));
            out.push_back(d);
        }
        return out;
    }
    DisplaySource s = current();
    return s.monitors ? s.monitors() : std::vector<MonitorDesc>{};
}

// The shared area in square pixels, computed in long long so that neither the differences nor the
// product overflow LONG. Spans 0..1920 and 1900..2100 share 20 columns; rectangles that only touch
// share 0.
long long overlap(const RECT& a, const RECT& b) {
    long long w = std::min<long long>(a.right, b.right) - std::max<long long>(a.left, b.left);
    long long h = std::min<long long>(a.bottom, b.bottom) - std::max<long long>(a.top, b.top);
    // Both sides must be positive: two negative ones, from rectangles apart in both directions,
    // would multiply to a positive area.
    return w > 0 && h > 0 ? w * h : 0;
}

// Squared distance between the closest points of two rectangles.
long long gap(const RECT& a, const RECT& b) {
    // At most one of the two differences is positive for well-formed rectangles, and 0 stands for
    // spans that overlap. A right edge at 100 and a left edge at 130 give dx 30; with dy 40 the
    // result is 2500.
    long long dx = std::max<long long>(
        {0, static_cast<long long>(b.left) - a.right, static_cast<long long>(a.left) - b.right});
    long long dy = std::max<long long>(
        {0, static_cast<long long>(b.top) - a.bottom, static_cast<long long>(a.top) - b.bottom});
    return dx * dx + dy * dy;
}

}  // namespace

void set_display_source(DisplaySource s) {
    std::lock_guard<std::mutex> g(g_lock);
    source() = std::move(s);
}

bool has_display_source() {
    std::lock_guard<std::mutex> g(g_lock);
    return static_cast<bool>(source().window_rect);
}

HWND GetParent(HWND window) {
    DisplaySource s = current();
    return s.parent && window ? s.parent(window) : 0;
}

// A handle is the monitor's list index plus 1, which leaves 0 free to mean none. The largest
// overlap wins, and the flags matter only when the window has no rectangle or touches no monitor.
HMONITOR MonitorFromWindow(HWND window, DWORD flags) {
    std::vector<MonitorDesc> list = monitors();
    if (list.empty()) return 0;
    DisplaySource s = current();
    std::optional<RECT> r = s.window_rect && window ? s.window_rect(window) : std::nullopt;
    // Stays at the first monitor when none is marked primary.
    std::size_t primary = 0;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].primary) {
            primary = i;
            break;
        }
    // Without a rectangle there is nothing to measure from, so a request for the nearest monitor
    // also gets the primary one.
    if (!r) return flags == MONITOR_DEFAULTTONULL ? 0 : primary + 1;
    std::size_t best = list.size();
    long long best_area = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        long long a = overlap(*r, list[i].monitor);
        // The strict comparison keeps the earlier monitor on a tie, and leaves best at list.size()
        // when nothing overlaps.
        if (a > best_area) best_area = a, best = i;
    }
    if (best < list.size()) return best + 1;
    if (flags == MONITOR_DEFAULTTONULL) return 0;
    if (flags == MONITOR_DEFAULTTOPRIMARY) return primary + 1;
    // Any flags value other than the two handled above ends up here, as a search for the nearest
    // monitor.
    long long best_gap = std::numeric_limits<long long>::max();
    for (std::size_t i = 0; i < list.size(); ++i) {
        long long g = gap(*r, list[i].monitor);
        if (g < best_gap) best_gap = g, best = i;
    }
    return best + 1;
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info) {
    if (!info || info->cbSize != sizeof(MONITORINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    bool fails = false;
    std::vector<MonitorDesc> list = monitors(&fails);
    // The list is built afresh on each call, so a handle is checked against the present layout;
    // after a change the same number may mean another monitor.
    if (fails || monitor == 0 || monitor > list.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const MonitorDesc& d = list[monitor - 1];
    info->rcMonitor = d.monitor;
    info->rcWork = d.work;
    info->dwFlags = d.primary ? MONITORINFOF_PRIMARY : 0;
    return 1;
}

}  // namespace win
