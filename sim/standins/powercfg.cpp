// The powercfg stand-in: the battery report in XML form. It takes
//   /batteryreport /xml /output <path> /duration <days>
// and writes the profile's powercfg/report.xml to <path>. Dates in the report may be
// written {{today}}, {{today-N}} or {{today+N}}: they become the local date N days
// before or after today ("YYYY-MM-DD"), where today is machine.json's "today" when it
// sets one and the host's date otherwise. powercfg/mode.json picks a mode:
//   "report" (the default)  writes the report, then exits with "exit" (default 0);
//   "no_file"               writes nothing and fails (exit 1 unless "exit" says otherwise);
//   "hang"                  writes the first half of the report and then waits "delay"
//                           seconds (default 3600) before exiting;
//   "malformed"             writes the first half of the report, which is not well formed.
// Without powercfg/report.xml it behaves as "no_file". "write_delay" (seconds, default 0)
// plays a tool that writes late: in a mode that writes, it waits that long first. Such a
// tool is not ended by the end of the program that started it (its parent-death signal is
// cleared before its call is logged), so its late write lands unless that program ends it.
#include <sys/prctl.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/vesk_format.h"
#include "core/vesk_record.h"
#include "sim/standins/standins.h"
#include "sim/vesk_sim.h"

namespace standins {

namespace {

bool write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
    return static_cast<bool>(f.flush());
}

int usage_error() {
    put_err("Invalid Parameters -- try \"/?\" for help\r\n");
    return 1;
}

}  // namespace

int powercfg_main(const std::vector<std::string>& args) {
    Rec conf = sim::read_json("powercfg/mode.json").value_or(Rec::object());
    const double write_delay = rec::num(rec::get(conf, "write_delay")).value_or(0.0);
    if (write_delay > 0) ::prctl(PR_SET_PDEATHSIG, 0);
    sim::log_call("powercfg", args);
    bool report = false, xml = false;
    std::string output;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string a = args[i];
        if (a == "/batteryreport") {
            report = true;
        } else if (a == "/xml") {
            xml = true;
        } else if (a == "/output" && i + 1 < args.size()) {
            output = args[++i];
        } else if (a == "/duration" && i + 1 < args.size()) {
            auto days = numfmt::parse_int(args[++i]);
            if (!days || *days < 1) return usage_error();
        } else {
            return usage_error();
        }
    }
    // Only the XML report to a named file is simulated.
    if (!report || !xml || output.empty()) return usage_error();

    std::string mode = rec::str(rec::get(conf, "mode"), "report");
    auto exit_code = rec::whole(rec::get(conf, "exit"));
    auto source = sim::read("powercfg/report.xml");
    if (!source || mode == "no_file") {
        put_err(
            "Unable to perform operation. An unexpected error (0x10d2) has occurred: "
            "The library, drive, or media pool is empty.\r\n");
        return static_cast<int>(exit_code.value_or(1));
    }
    std::string bytes = expand_dates(*source);
    if (mode == "hang" || mode == "malformed") bytes = bytes.substr(0, bytes.size() / 2);
    pause_for(write_delay);
    if (!write_file(output, bytes)) {
        put_err("Unable to create the output file.\r\n");
        return 1;
    }
    if (mode == "hang") pause_for(rec::num(rec::get(conf, "delay")).value_or(3600.0));
    put_out("Battery life report saved to file path " + output + ".\r\n");
    return static_cast<int>(exit_code.value_or(0));
}

}  // namespace standins
