#include "app/vesk_workers.h"

#include <cstdio>
#include <functional>
#include <map>

#include "core/vesk_format.h"
#include "core/vesk_guard.h"
#include "engine/eng_cpu.h"
#include "stress/vesk_gpu_worker.h"

namespace ui {

namespace {

// "ping": prints "pong" and its arguments; shows that the worker machinery works.
int ping(const std::vector<std::string>& args) {
    std::string line = "pong";
    for (const auto& a : args) line += " " + a;
    line += "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return 0;
}

// "burn": keeps one logical processor busy until the stop event, whose inherited handle
// is the one argument, is set or its owner has ended. A handle that is no open stop channel
// ends the task at once.
int burn(const std::vector<std::string>& args) {
    if (args.size() != 1) return 2;
    auto handle = numfmt::parse_int(args[0]);
    if (!handle || *handle <= 0 || *handle > 0xFFFFFFFFLL) return 2;
    eng::_burn(static_cast<win::HANDLE>(*handle));
    return 0;
}

using Task = std::function<int(const std::vector<std::string>&)>;
const std::map<std::string, Task>& tasks() {
    static const std::map<std::string, Task> table = {
        {"burn", burn},
        {gst::WORKER_TASK, gst::worker_main},
        {"ping", ping},
    };
    return table;
}

}  // namespace

int run_worker(const std::vector<std::string>& args) {
    if (args.empty()) return 2;
    auto it = tasks().find(args[0]);
    if (it == tasks().end()) return 2;
    int status = 1;
    std::vector<std::string> rest(args.begin() + 1, args.end());
    guard::run("worker " + args[0], [&] { status = it->second(rest); });
    return status;
}

}  // namespace ui
