// vesk_standin: one program that stands in for the Windows system programs. It is linked
// under each program's name; the name it was started by decides which one it plays.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "sim/standins/standins.h"
#include "sim/vesk_sim.h"

int main(int argc, char** argv) {
    std::string self = argc > 0 ? argv[0] : "";
    auto slash = self.find_last_of('/');
    std::string name = slash == std::string::npos ? self : self.substr(slash + 1);
    std::vector<std::string> args(argv, argv + argc);

    using Main = int (*)(const std::vector<std::string>&);
    static const std::map<std::string, Main> programs = {
        {"powershell", standins::powershell_main},         {"powercfg", standins::powercfg_main},
        {"nvidia-smi", standins::nvidia_smi_main},         {"sc", standins::sc_main},
        {"PawnIO_setup.exe", standins::pawnio_setup_main}, {"MdSched.exe", standins::mdsched_main},
    };
    auto it = programs.find(name);
    if (it == programs.end()) {
        sim::log_call(name, args);
        std::fprintf(stderr, "%s: not simulated\n", name.c_str());
        return 1;
    }
    return it->second(args);
}
