// surface_scan: the surface scan's read rate against dd reading the same image with direct
// I/O in blocks of the same size.
//
//   surface_scan [folder=/var/tmp/vesk_surface_scan] [MiB=1024] [rounds=5]
//
// A drive image of the given size is written to the folder (real data, not a sparse file)
// and named as physical drive 0 of a machine profile made for the run. Each round runs a
// full scan of it and `dd if=<image> of=/dev/null iflag=direct bs=256K`, the scan first in
// odd rounds and dd first in even ones. Printed: the MB/s of each run, each round's ratio
// (scan / dd), their median and the ratio of the best of each. Goal: at least 0.95.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "drives/vesk_disk_surface.h"
#include "platform/win_process.h"

namespace fs = std::filesystem;

namespace {

// dd's own figure: bytes over seconds from its closing line, in MB/s.
double dd_rate(const fs::path& image) {
    win::RunOptions opts;
    opts.timeout_s = 600;
    win::RunResult r = win::run_process(
        {"/bin/dd", "if=" + image.string(), "of=/dev/null", "iflag=direct", "bs=256K"}, opts);
    std::smatch m;
    static const std::regex line(R"((\d+) bytes .* copied, ([0-9.]+) s)");
    if (!r.started || r.exit_code != 0 || !std::regex_search(r.err, m, line)) {
        std::fprintf(stderr, "dd failed: %s\n", r.err.c_str());
        return 0;
    }
    double secs = std::stod(m[2].str());
    return secs > 0 ? std::stod(m[1].str()) / secs / 1e6 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? argv[1] : "/var/tmp/vesk_surface_scan";
    const std::uint64_t mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    if (!mib || rounds < 1) {
        std::fprintf(stderr, "usage: surface_scan [folder] [MiB] [rounds]\n");
        return 2;
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
    const fs::path image = folder / "disk0.img";
    {
        std::vector<char> chunk(1048576);
        for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((i * 2654435761u) >> 13);
        int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (std::uint64_t i = 0; i < mib; ++i)
            if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) {
                std::fprintf(stderr, "could not write the image\n");
                return 1;
            }
        ::fsync(fd);
        ::close(fd);
    }
    std::ofstream(folder / "machine.json") << R"({"admin": true})";
    std::ofstream(folder / "disks.json") << R"({"disks": [{"number": 0, "image": "disk0.img"}]})";
    setenv("VESK_SIM_MACHINE", folder.c_str(), 1);

    std::printf("surface scan against dd: %s, %llu MiB, direct I/O, 256 KiB blocks\n", image.c_str(),
                static_cast<unsigned long long>(mib));
    double best_scan = 0, best_dd = 0;
    std::vector<double> ratios;
    for (int round = 1; round <= rounds; ++round) {
        double ref = round % 2 == 0 ? dd_rate(image) : 0;
        auto scan = std::make_shared<surf::SurfaceScan>(0, "full");
        scan->start();
        scan->wait(3600);
        if (scan->state() != "done") {
            std::fprintf(stderr, "the scan ended %s: %s\n", scan->state().c_str(),
                         scan->error().value_or("").c_str());
            return 1;
        }
        if (round % 2 == 1) ref = dd_rate(image);
        const double ours = scan->speed_mb_s();
        std::printf("round %d: scan %.0f MB/s (%lld blocks in %.2f s), dd %.0f MB/s, ratio %.3f\n", round,
                    ours, static_cast<long long>(scan->blocks()), scan->elapsed(), ref,
                    ref > 0 ? ours / ref : 0.0);
        best_scan = std::max(best_scan, ours);
        best_dd = std::max(best_dd, ref);
        ratios.push_back(ref > 0 ? ours / ref : 0.0);
    }
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios.size() % 2 ? ratios[ratios.size() / 2]
                                            : (ratios[ratios.size() / 2 - 1] + ratios[ratios.size() / 2]) / 2;
    std::printf(
        "ratio surface scan / dd: median of %d rounds %.3f, best of each %.3f (goal: at least 0.95)\n",
        rounds, median, best_dd > 0 ? best_scan / best_dd : 0.0);
    fs::remove_all(folder, ec);
    return 0;
}
