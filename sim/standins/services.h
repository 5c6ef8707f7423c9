#pragma once
// The services of the simulated machine: those the profile's sc.json lists, and those that
// an installer stand-in added while the profile ran (run/services.json), which come on top.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/vesk_record.h"
#include "sim/vesk_sim.h"

namespace standins {

inline const char* const INSTALLED_SERVICES = "services.json";

inline Rec installed_services() {
    Rec out = Rec::object();
    const Rec listed = rec::get(sim::read_json("sc.json").value_or(Rec::object()), "services");
    if (listed.is_object()) out.update(listed);
    std::ifstream f(std::filesystem::path(sim::run_dir()) / INSTALLED_SERVICES, std::ios::binary);
    if (f) {
        std::ostringstream ss;
        ss << f.rdbuf();
        auto added = rec::parse(ss.str());
        if (added && added->is_object()) out.update(*added);
    }
    return out;
}

}  // namespace standins
