// drive_speed: the drive speed test's figures against fio on the same folder, the same file
// size and the same access pattern, all with direct I/O.
//
//   drive_speed [folder=/var/tmp/vesk_drive_speed] [MiB=1024] [rounds=2]
//
// The folder is one volume (C:) of a machine profile made for the run. Each round runs the
// speed test with its own limits (8 s passes, a 12 s budget per direction, 3 s random phases);
// then fio measures the same four things: sequential writes of 32 MiB blocks from one thread
// (the best of up to three passes, by the same pass rule), sequential reads of 1 MiB blocks
// from four threads that interleave as the test's readers do, and random 4 KiB reads and
// writes with one request in flight, for 3 s each; fio runs after the test in odd rounds
// and before it in even ones. Printed: both figures of every round and the ratio (ours /
// fio) of the best of each. Goal: every ratio at least 0.95.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/vesk_record.h"
#include "drives/vesk_disk_speed.h"
#include "platform/win_process.h"

namespace fs = std::filesystem;

namespace {

void write_file(const fs::path& p, const std::string& text) {
    std::ofstream(p) << text;
}

// One fio run: its JSON report, or null when fio could not run.
Rec fio(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/fio", "--output-format=json"};
    argv.insert(argv.end(), args.begin(), args.end());
    win::RunOptions opts;
    opts.timeout_s = 120;
    win::RunResult r = win::run_process(argv, opts);
    if (!r.started || r.exit_code != 0) {
        std::fprintf(stderr, "fio failed (%d): %s\n", r.exit_code, r.err.c_str());
        return nullptr;
    }
    auto j = rec::parse(r.out.substr(std::min(r.out.find('{'), r.out.size())));
    return j ? *j : Rec(nullptr);
}

// The summed figures of a group-reported run: (bytes per second, operations per second).
std::pair<double, double> figures(const Rec& report, const char* dir) {
    const Rec& job =
        rec::get(report, "jobs").is_array() && !report["jobs"].empty() ? report["jobs"][0] : Rec();
    const Rec& d = rec::get(job, dir);
    return {rec::num(rec::get(d, "bw_bytes")).value_or(0), rec::num(rec::get(d, "iops")).value_or(0)};
}

double ratio(double ours, double ref) {
    return ref > 0 ? ours / ref : 0.0;
}

// fio's four figures on `file` over the first `tested` bytes: sequential write and read in
// MB/s, random read and write in operations per second.
struct Figures {
    double write = 0, read = 0, rnd_read = 0, rnd_write = 0;
};

Figures fio_suite(const std::string& file, std::uint64_t tested) {
    const std::vector<std::string> common = {"--filename=" + file, "--direct=1", "--ioengine=psync",
                                             "--iodepth=1",        "--thread",   "--group_reporting"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> a = common;
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };
    auto timed = [](const std::vector<std::string>& args, const char* dir) {
        auto t0 = std::chrono::steady_clock::now();
        double bw = figures(fio(args), dir).first / 1e6;
        return std::make_pair(bw,
                              std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    };
    Figures f;
    // Sequential write: the best pass, passes by the test's own rule.
    double spent = 0;
    for (int pass = 0; pass < spd::PASSES; ++pass) {
        auto [bw, dt] = timed(with({"--name=seqwrite", "--rw=write", "--bs=32M",
                                    "--size=" + std::to_string(tested), "--runtime=8", "--end_fsync=1"}),
                              "write");
        f.write = std::max(f.write, bw);
        spent += dt;
        if (!spd::_another_pass(spent, dt, spd::SEQ_SECS)) break;
    }
    // Sequential read: reader i reads the 1 MiB blocks i, i + 4, ...
    spent = 0;
    for (int pass = 0; pass < spd::PASSES; ++pass) {
        std::vector<std::string> a = with({"--runtime=8", "--rw=read:3M", "--bs=1M"});
        for (int i = 0; i < spd::READ_THREADS; ++i) {
            a.push_back("--name=reader" + std::to_string(i));
            a.push_back("--offset=" + std::to_string(i) + "M");
            a.push_back("--size=" + std::to_string(tested - static_cast<std::uint64_t>(i) * 1048576));
        }
        auto [bw, dt] = timed(a, "read");
        f.read = std::max(f.read, bw);
        spent += dt;
        if (!spd::_another_pass(spent, dt, spd::SEQ_SECS)) break;
    }
    const std::vector<std::string> rnd = {"--bs=4k",       "--size=" + std::to_string(tested),
                                          "--runtime=3",   "--time_based",
                                          "--norandommap", "--randrepeat=1"};
    std::vector<std::string> rr = rnd, rw = rnd;
    rr.insert(rr.begin(), {"--name=rndread", "--rw=randread"});
    rw.insert(rw.begin(), {"--name=rndwrite", "--rw=randwrite", "--end_fsync=1"});
    f.rnd_read = figures(fio(with(rr)), "read").second;
    f.rnd_write = figures(fio(with(rw)), "write").second;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? argv[1] : "/var/tmp/vesk_drive_speed";
    const std::uint64_t size = (argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024) * 1048576ull;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 2;
    if (!size || rounds < 1) {
        std::fprintf(stderr, "usage: drive_speed [folder] [MiB] [rounds]\n");
        return 2;
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    const fs::path volume = folder / "volume", profile = folder / "profile";
    fs::create_directories(volume);
    fs::create_directories(profile);
    write_file(profile / "machine.json", R"({"admin": true})");
    write_file(profile / "disks.json", R"({"disks": [{"number": 0, "length": 0}]})");
    write_file(profile / "volumes.json",
               R"({"volumes": [{"letter": "C", "disks": [0], "folder": ")" + volume.string() + R"("}]})");
    setenv("VESK_SIM_MACHINE", profile.c_str(), 1);
    setenv("TEMP", folder.c_str(), 1);
    const std::string file = (volume / "fio_bench.tmp").string();

    std::printf("drive speed test against fio: %s, %llu MiB, direct I/O, %d rounds\n", volume.c_str(),
                static_cast<unsigned long long>(size / 1048576), rounds);
    Figures ours, ref;
    for (int round = 1; round <= rounds; ++round) {
        // fio first in even rounds, on the region a full first pass of the test covers.
        Figures f;
        if (round % 2 == 0) f = fio_suite(file, size);
        spd::SpeedResult r = spd::run(0, std::nullopt, size);
        if (r.error) {
            std::fprintf(stderr, "the speed test failed: %s\n", r.error->c_str());
            return 1;
        }
        // The region the test covered (its first pass), in whole MiB.
        const std::uint64_t tested =
            std::min<std::uint64_t>(size, static_cast<std::uint64_t>(*r.tested_mb) * 1000000) / 1048576 *
            1048576;
        if (round % 2 == 1) f = fio_suite(file, tested);
        fs::remove(file, ec);
        std::printf(
            "round %d: speed test %lld / %lld MB/s, %lld / %lld IOPS (%lld MB, %.1f s); fio %.0f / %.0f "
            "MB/s, "
            "%.0f / %.0f IOPS\n",
            round, static_cast<long long>(*r.write), static_cast<long long>(*r.read),
            static_cast<long long>(*r.iops_read), static_cast<long long>(*r.iops_write),
            static_cast<long long>(*r.tested_mb), *r.secs, f.write, f.read, f.rnd_read, f.rnd_write);
        ours.write = std::max(ours.write, static_cast<double>(*r.write));
        ours.read = std::max(ours.read, static_cast<double>(*r.read));
        ours.rnd_read = std::max(ours.rnd_read, static_cast<double>(*r.iops_read));
        ours.rnd_write = std::max(ours.rnd_write, static_cast<double>(*r.iops_write));
        ref.write = std::max(ref.write, f.write);
        ref.read = std::max(ref.read, f.read);
        ref.rnd_read = std::max(ref.rnd_read, f.rnd_read);
        ref.rnd_write = std::max(ref.rnd_write, f.rnd_write);
    }
    std::printf("best of %d rounds (write / read MB/s, random read / write IOPS)\n", rounds);
    std::printf("ratio speed test / fio: sequential write %.3f\n", ratio(ours.write, ref.write));
    std::printf("ratio speed test / fio: sequential read %.3f\n", ratio(ours.read, ref.read));
    std::printf("ratio speed test / fio: random 4 KiB read %.3f\n", ratio(ours.rnd_read, ref.rnd_read));
    std::printf("ratio speed test / fio: random 4 KiB write %.3f\n", ratio(ours.rnd_write, ref.rnd_write));
    std::printf("(goal: every ratio at least 0.95)\n");
    fs::remove_all(folder, ec);
    return 0;
}
