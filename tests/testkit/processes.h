#pragma once
// The processes of this machine as /proc lists them, for tests that check what a run
// started and what it left behind.
#include <sstream>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include <unistd.h>
#include <filesystem>

#include "tests/testkit/testkit.h"

namespace testkit {

struct Process {
    int pid = 0;
    int parent = 0;
    char state = '?';  // 'Z': ended, not yet reaped
    std::string name;  // the name in /proc/<pid>/stat
};

// Every process /proc shows now.
inline std::vector<Process> processes() {
    std::vector<Process> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string id = it->path().filename().string();
        if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string st = read_file("/proc/" + id + "/stat");
        const auto open = st.find('('), close = st.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        Process p;
        p.pid = std::stoi(id);
        p.name = st.substr(open + 1, close - open - 1);
        std::istringstream rest(st.substr(close + 1));
        std::string state;
        rest >> state >> p.parent;
        p.state = state.empty() ? '?' : state[0];
        out.push_back(p);
    }
    return out;
}

// The processor-load workers of `parent` that still run.
inline std::vector<int> burn_workers(int parent = static_cast<int>(::getpid())) {
    std::vector<int> out;
    for (const Process& p : processes()) {
        if (p.parent != parent || p.state == 'Z') continue;
        const std::string cmd = read_file("/proc/" + std::to_string(p.pid) + "/cmdline");
        if (cmd.find(std::string("--multiprocessing-fork\0burn", 27)) != std::string::npos)
            out.push_back(p.pid);
    }
    return out;
}

// The processes this one has started and that are still there, reaped or not ("pid name").
inline QStringList child_processes() {
    QStringList out;
    const int me = static_cast<int>(::getpid());
    for (const Process& p : processes())
        if (p.parent == me) out << QString::number(p.pid) + " " + QString::fromStdString(p.name);
    return out;
}

}  // namespace testkit
