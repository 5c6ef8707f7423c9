#include "sensors/vesk_thermal_profiles.h"

namespace vesk_thermal_profiles {

Rec match(const Rec&) {
    // placeholder: generic values until the model table exists
    return Rec{{"label", "Generic laptop"}, {"source", "generic"}, {"cpu_idle", Rec::array({35, 55})},
               {"gpu_idle", nullptr},       {"idle_alert", 70},    {"cpu_load_alert", 95}};
}

std::string describe(const Rec& p) {
    auto range = [](const Rec& r) { return rec::text(r.at(0)) + "–" + rec::text(r.at(1)) + " °C"; };
    std::string out = "Temperature guide: " + rec::str(rec::get(p, "label")) + " · typical idle CPU " +
                      range(rec::get(p, "cpu_idle"));
    if (rec::get(p, "gpu_idle").is_array()) out += " · GPU " + range(rec::get(p, "gpu_idle"));
    out += " · alert above " + rec::text(rec::get(p, "idle_alert")) + " °C at idle, " +
           rec::text(rec::get(p, "cpu_load_alert")) + " °C under load";
    return out;
}

}  // namespace vesk_thermal_profiles
