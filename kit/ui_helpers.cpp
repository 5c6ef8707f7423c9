/*
 * Small helpers turn loosely typed records into verdict words and size texts, and check for
 * administrator rights. Input of the wrong type gives a neutral result instead of an error.
 */
#include <algorithm>
#include <cmath>

#include "core/vesk_format.h"
#include "kit/ui_core.h"
#include "platform/win_shell.h"

namespace ui {

std::string worst(const std::vector<Rec>& states) {
    // Holds the highest RANK index so far, -1 for none: "info" (2), "warn" (3) and an unlisted
    // word give 3, so "warn".
    int best = -1;
    for (const Rec& s : states) {
        if (!s.is_string()) continue;
        auto it = std::find(RANK.begin(), RANK.end(), s.get<std::string>());
        if (it != RANK.end()) best = std::max(best, static_cast<int>(it - RANK.begin()));
    }
    return best < 0 ? "good" : RANK[static_cast<std::size_t>(best)];
}

std::string tstate(const Rec& t, double warn, double bad) {
    auto v = rec::num(t);
    if (!v) return "unknown";
    // The bad limit is tested first, since a value past it normally passes the warn limit too.
    if (*v >= bad) return "bad";
    if (*v >= warn) return "warn";
    return "good";
}

std::string gb(const Rec& n) {
    std::optional<std::int64_t> whole;
    if (n.is_boolean()) {
        whole = n.get<bool>() ? 1 : 0;
    } else if (n.is_number_integer()) {
        whole = n.get<std::int64_t>();
    } else if (n.is_number_unsigned()) {
        auto u = n.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(INT64_MAX)) whole = static_cast<std::int64_t>(u);
    } else if (n.is_number_float()) {
        double d = n.get<double>();
        // The bound stays below 2^63, about 9.22e18, so the cast cannot overflow; NaN and infinity
        // leave the result empty.
        if (std::isfinite(d) && std::fabs(d) < 9.2e18) whole = static_cast<std::int64_t>(std::trunc(d));
    } else if (n.is_string()) {
        whole = numfmt::parse_int(n.get<std::string>());
    }
    if (!whole) return "?";
    double v = static_cast<double>(*whole);
    if (*whole >= 1000000000000LL) return numfmt::grouped(v / 1e12, 1) + " TB";
    return numfmt::grouped(v / 1e9, 0) + " GB";
}

bool is_admin() {
    win::HMODULE shell = win::LoadLibraryW("shell32");
    if (!shell) return true;
    auto fn = reinterpret_cast<win::IsUserAnAdminFn>(win::GetProcAddress(shell, "IsUserAnAdmin"));
    bool result = fn ? fn() != 0 : true;
    // Unloading must follow the call, as fn points into the library.
    win::FreeLibrary(shell);
    return result;
}

}  // namespace ui
