#include "app/vesk_workers.h"

#include <cstdio>
#include <functional>
#include <map>

#include "core/vesk_guard.h"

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

using Task = std::function<int(const std::vector<std::string>&)>;
const std::map<std::string, Task>& tasks() {
    static const std::map<std::string, Task> table = {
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
