// stress_load: how fully the processor stress run loads every logical processor, against
// stress-ng loading the same number of processors for the same time.
//
//   stress_load [seconds=10] [rounds=2]
//
// Each round runs the stress run (StressTest on every logical processor, its workers being
// the built program) and then `stress-ng --cpu N --timeout <seconds>s`. For each run the busy
// share of every processor is taken from /proc/stat over the middle of the run (the first
// and the last second left out, so start-up and clean-up do not count). The figures printed
// are the shares and, as the result, the ratios ours / stress-ng of the lowest and the mean
// per-processor share. Goal: lowest-share ratio at least 0.98.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/eng_cpu.h"
#include "platform/win_env.h"
#include "platform/win_process.h"

namespace {

struct CpuTimes {
    unsigned long long busy = 0, total = 0;
};

std::vector<CpuTimes> per_cpu() {
    std::vector<CpuTimes> out;
    std::ifstream f("/proc/stat");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("cpu", 0) != 0 || line.size() < 4 || line[3] == ' ') continue;  // cpuN lines only
        std::istringstream in(line);
        std::string label;
        unsigned long long v[8] = {};
        in >> label;
        for (auto& x : v) in >> x;
        CpuTimes t;
        for (auto x : v) t.total += x;
        t.busy = t.total - v[3] - v[4];  // idle and I/O wait
        out.push_back(t);
    }
    return out;
}

std::vector<double> shares(const std::vector<CpuTimes>& a, const std::vector<CpuTimes>& b) {
    std::vector<double> out;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        double dt = static_cast<double>(b[i].total - a[i].total);
        out.push_back(dt > 0 ? static_cast<double>(b[i].busy - a[i].busy) / dt : 0.0);
    }
    return out;
}

// Runs `load` on a thread and measures the shares between 1 s after its start and 1 s
// before its planned end.
template <class F>
std::vector<double> measure(double seconds, F load) {
    std::thread t(load);
    std::this_thread::sleep_for(std::chrono::duration<double>(1.0));
    auto a = per_cpu();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds - 2.0));
    auto b = per_cpu();
    t.join();
    return shares(a, b);
}

double lowest(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}
double mean(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return v.empty() ? 0.0 : s / static_cast<double>(v.size());
}

void print_row(const char* who, const std::vector<double>& v) {
    std::printf("  %-10s lowest %.3f  mean %.3f  |", who, lowest(v), mean(v));
    for (double x : v) std::printf(" %.3f", x);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
    if (seconds < 4) seconds = 4;
    const std::string stress_ng = "/usr/bin/stress-ng";
    if (::access(stress_ng.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "stress-ng is not installed (scripts/setup.sh bench/packages.txt)\n");
        return 1;
    }
    // A profile of its own that leaves the processor count to the host.
    char dir[] = "/tmp/stress_load.XXXXXX";
    if (!::mkdtemp(dir)) return 1;
    std::ofstream(std::string(dir) + "/machine.json") << "{}";
    ::setenv("VESK_SIM_MACHINE", dir, 1);
    win::set_program_path(VESK_APP_EXE);
    int n = eng::CpuSampler().n;
    std::printf("stress_load: %d logical processors, %.0f s a run, %d round(s)\n", n, seconds, rounds);

    std::vector<double> ours_low, ref_low, ours_mean, ref_mean;
    for (int r = 1; r <= rounds; ++r) {
        std::printf("round %d\n", r);
        auto ours = measure(seconds, [seconds] { eng::StressTest(seconds).run(); });
        print_row("StressTest", ours);
        auto ref = measure(seconds, [&] {
            win::RunOptions o;
            o.timeout_s = seconds + 30;
            win::run_process({stress_ng, "--cpu", std::to_string(n), "--timeout",
                              std::to_string(static_cast<int>(seconds)) + "s", "--quiet"},
                             o);
        });
        print_row("stress-ng", ref);
        ours_low.push_back(lowest(ours));
        ref_low.push_back(lowest(ref));
        ours_mean.push_back(mean(ours));
        ref_mean.push_back(mean(ref));
    }
    std::string rm = std::string(dir) + "/machine.json";
    std::remove(rm.c_str());
    std::string run = std::string(dir) + "/run/calls.jsonl";
    std::remove(run.c_str());
    ::rmdir((std::string(dir) + "/run").c_str());
    ::rmdir(dir);

    double low_ratio = mean(ref_low) > 0 ? mean(ours_low) / mean(ref_low) : 0.0;
    double mean_ratio = mean(ref_mean) > 0 ? mean(ours_mean) / mean(ref_mean) : 0.0;
    std::printf(
        "ratio StressTest / stress-ng: lowest per-processor share %.3f, mean share %.3f (goal: lowest >= "
        "0.98)\n",
        low_ratio, mean_ratio);
    return 0;
}
