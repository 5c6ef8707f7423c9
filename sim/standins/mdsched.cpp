// The Windows Memory Diagnostic stand-in: it logs its call and ends at once, as the real
// program does once the tester has picked "restart now" or "check at the next start" (the
// test itself runs outside Windows, so nothing here tests memory).
#include <string>
#include <vector>

#include "sim/standins/standins.h"
#include "sim/vesk_sim.h"

namespace standins {

int mdsched_main(const std::vector<std::string>& args) {
    sim::log_call("MdSched.exe", args);
    return 0;
}

}  // namespace standins
