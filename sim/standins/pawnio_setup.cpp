// The sensor driver's installer stand-in, "PawnIO_setup.exe", shipped in the sensors folder
// beside the program. It answers from the profile's sensors/installer.json,
// {"outcome": "install", "delay": 0, "exit": 0}: "install" (the default) adds the PawnIO
// driver service to the machine (run/services.json, which sc and the sensor reader read on
// top of sc.json); "cancel" plays a user who closes the installer. "delay" (seconds) plays
// an installer that takes its time or hangs.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/vesk_record.h"
#include "sim/standins/services.h"
#include "sim/standins/standins.h"
#include "sim/vesk_sim.h"

namespace standins {

int pawnio_setup_main(const std::vector<std::string>& args) {
    sim::log_call("PawnIO_setup.exe", args);
    Rec cfg = sim::read_json("sensors/installer.json").value_or(Rec::object());
    pause_for(rec::num(rec::get(cfg, "delay")).value_or(0.0));
    if (rec::str(rec::get(cfg, "outcome"), "install") == "install") {
        namespace fs = std::filesystem;
        fs::path file = fs::path(sim::run_dir()) / INSTALLED_SERVICES;
        Rec added = Rec::object();
        if (auto old = sim::read_json(std::string("run/") + INSTALLED_SERVICES); old && old->is_object())
            added = *old;
        added["PawnIO"] = Rec{{"type", "KERNEL_DRIVER"}, {"state", "RUNNING"}};
        std::ofstream(file, std::ios::binary | std::ios::trunc) << rec::dumps(added, 2) << "\n";
    }
    return static_cast<int>(rec::whole(rec::get(cfg, "exit")).value_or(0));
}

}  // namespace standins
