#include "drives/vesk_disk_rings.h"

#include <cmath>

#include "app/App.h"
#include "core/vesk_format.h"
#include "drives/vesk_disk_surface.h"
#include "engine/eng_battery.h"

namespace vesk_disk_rings {

namespace {

// A whole number in its ordinary decimal form, without separators; a real number that is
// not whole is rounded first (ties to even).
std::string plain_whole(double v) {
    return numfmt::fixed(v, 0);
}

// The number of a member when it is there and not 0.
std::optional<double> non_zero(const Rec& r, std::string_view key) {
    auto v = rec::num(rec::get(r, key));
    if (!v || *v == 0 || !std::isfinite(*v)) return std::nullopt;
    return v;
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace

std::string disk_popup_text(const std::string& name, const RingsResult& res) {
    return join_lines({
        "Disk test finished — " + res.headline,
        "",
        (name.empty() ? std::string("Disk") : name) + " (" + res.type_name + ")",
        "",
        "Disk health: " + std::to_string(res.health) + "%",
        "Performance: " + std::to_string(res.perf) + "%",
        "",
        res.advice,
    });
}

std::string disk_popup_text(const vesk_disk_surface::SurfaceScan& scan, const RingsResult& res) {
    return disk_popup_text(scan.name, res);
}

std::optional<std::pair<bool, std::string>> battery_popup_text_of(const Rec& data, const Rec& live) {
    const Rec& bats = rec::get(rec::get(data, "battery"), "batteries");
    if (!bats.is_array() || bats.empty()) return std::nullopt;
    const Rec& b = bats[0];

    const std::optional<double> hp = rec::num(rec::get(b, "health_pct"));
    const eng::Verdict v = eng::battery_verdict(hp);
    const std::string head = v.state == "good"   ? "Good"
                             : v.state == "warn" ? "Watch it"
                             : v.state == "bad"  ? "Replace soon"
                                                 : "Checked";

    std::vector<std::string> lines = {"Battery test finished — " + head, ""};
    if (hp)
        lines.push_back("Battery health: " + numfmt::fixed(*hp, 0) + "% (wear " +
                        numfmt::fixed(std::max(0.0, 100.0 - *hp), 0) + "%)");
    const auto design = non_zero(b, "design_mwh"), full = non_zero(b, "full_mwh");
    if (design && full)
        lines.push_back("Holds " + numfmt::fixed(*full / 1000.0, 1) + " Wh of the " +
                        numfmt::fixed(*design / 1000.0, 1) + " Wh it had when new");
    if (auto cycles = non_zero(b, "cycles")) lines.push_back("Charge cycles: " + plain_whole(*cycles));

    const Rec& trend = rec::get(b, "trend");
    const std::string tv = rec::str(rec::get(trend, "verdict"));
    if (tv == "warn" || tv == "bad") {
        const double per_month = rec::num(rec::get(trend, "per_month")).value_or(0.0);
        lines.push_back("Losing about " + numfmt::fixed(per_month, 0) + "% of its capacity a month");
    }

    if (live.is_object() && !rec::truthy(rec::get(live, "on_charger"))) {
        if (auto w = non_zero(live, "discharge_w")) {
            std::string line = "Using " + numfmt::fixed(*w, 1) + " W now";
            if (auto mins = non_zero(live, "minutes_left")) {
                const auto m = static_cast<long long>(std::floor(*mins));
                line += " · about " + std::to_string(m / 60) + " h " + std::to_string(m % 60) + " min left";
            }
            lines.push_back(line);
        }
    }
    lines.push_back("");
    lines.push_back(v.text);

    const bool ok = !(v.state == "bad" || tv == "bad");
    return std::make_pair(ok, join_lines(lines));
}

std::optional<std::pair<bool, std::string>> battery_popup_text(const App& app, const Rec& live) {
    return battery_popup_text_of(app.data, live);
}

}  // namespace vesk_disk_rings
