// The service tool stand-in: "sc query <name>" answers from the profile's sc.json,
// {"services": {"PawnIO": {"type": "KERNEL_DRIVER", "state": "RUNNING"}}, "delay": 0}, and
// the services an installer stand-in added (run/services.json), in
// the layout the Windows tool prints; a service that is not listed gives the tool's
// "does not exist" answer and exit code 1060. "delay" (seconds) plays a tool that hangs.
#include <map>
#include <string>
#include <vector>

#include "core/vesk_record.h"
#include "core/vesk_text.h"
#include "sim/standins/services.h"
#include "sim/standins/standins.h"
#include "sim/vesk_sim.h"

namespace standins {

namespace {
const char* const NL = "\r\n";

std::string query_text(const std::string& name, const Rec& svc) {
    static const std::map<std::string, std::string> types = {
        {"KERNEL_DRIVER", "1  KERNEL_DRIVER"},
        {"FILE_SYSTEM_DRIVER", "2  FILE_SYSTEM_DRIVER"},
        {"WIN32_OWN_PROCESS", "10  WIN32_OWN_PROCESS"},
        {"WIN32_SHARE_PROCESS", "20  WIN32_SHARE_PROCESS"},
    };
    static const std::map<std::string, std::string> states = {
        {"STOPPED", "1  STOPPED"},
        {"START_PENDING", "2  START_PENDING"},
        {"STOP_PENDING", "3  STOP_PENDING"},
        {"RUNNING", "4  RUNNING"},
    };
    std::string type = vtext::upper(rec::str(rec::get(svc, "type"), "KERNEL_DRIVER"));
    std::string state = vtext::upper(rec::str(rec::get(svc, "state"), "RUNNING"));
    auto t = types.find(type);
    auto s = states.find(state);
    std::string out = NL;
    out += "SERVICE_NAME: " + name + " " + NL;
    out += "        TYPE               : " + (t != types.end() ? t->second : "1  " + type) + "  " + NL;
    out += "        STATE              : " + (s != states.end() ? s->second : "1  " + state) + " " + NL;
    if (state == "RUNNING")
        out +=
            std::string("                                (STOPPABLE, NOT_PAUSABLE, IGNORES_SHUTDOWN)") + NL;
    out += std::string("        WIN32_EXIT_CODE    : 0  (0x0)") + NL;
    out += std::string("        SERVICE_EXIT_CODE  : 0  (0x0)") + NL;
    out += std::string("        CHECKPOINT         : 0x0") + NL;
    out += std::string("        WAIT_HINT          : 0x0") + NL;
    return out;
}
}  // namespace

int sc_main(const std::vector<std::string>& args) {
    sim::log_call("sc", args);
    Rec cfg = sim::read_json("sc.json").value_or(Rec::object());
    pause_for(rec::num(rec::get(cfg, "delay")).value_or(0.0));
    if (args.size() < 3 || vtext::lower(args[1]) != "query") {
        put_out(std::string("[SC] This stand-in answers only \"sc query <service>\".") + NL);
        return 1;
    }
    const std::string& name = args[2];
    const Rec services = installed_services();
    if (services.is_object()) {
        for (auto it = services.begin(); it != services.end(); ++it) {
            if (vtext::lower(it.key()) == vtext::lower(name)) {
                put_out(query_text(it.key(), it.value()));
                return 0;
            }
        }
    }
    put_out(std::string("[SC] EnumQueryServicesStatus:OpenService FAILED 1060:") + NL + NL +
            "The specified service does not exist as an installed service." + NL + NL);
    return 1060;
}

}  // namespace standins
