// ram_throughput: how fast the memory test's engine fills and verifies its blocks, against
// memcpy copying the same reference into the same blocks, in one run.
//
//   ram_throughput [blocks=8] [rounds=5]
//
// Both sides work on `blocks` blocks of 64 MiB and one 64 MiB reference, touched once
// before timing. Each round times, per side, one pass over every block:
//   engine  write_block (rotated, as for a random pattern) then verify_block of every block;
//           counted as the engine counts its progress: the bytes written into the blocks
//           plus the bytes read back from them (2 x 64 MiB a block);
//   memcpy  memcpy of the reference into every block; counted as the bytes it writes plus
//           the bytes it reads (2 x 64 MiB a block).
// The rates are bytes over the summed times of all rounds; the result line is the ratio
// engine / memcpy (goal: at least 0.5). A second figure counts every byte the engine moves
// (its copy reads the reference, its compare reads the reference too: 4 x 64 MiB a block).
// Last, one whole quick run of the engine on the same number of blocks (reservation, random
// data and locking included) is timed for its overall rate.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "stress/vesk_ram_test.h"

namespace {

using Clock = std::chrono::steady_clock;
using ram_test::CHUNK;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int blocks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::printf("ram_throughput: %d blocks of 64 MiB, %d round(s)\n", blocks, rounds);

    std::vector<std::unique_ptr<unsigned char[]>> area;
    for (int i = 0; i < blocks; ++i) {
        area.emplace_back(new unsigned char[CHUNK]);
        std::memset(area.back().get(), 0, CHUNK);
    }
    std::unique_ptr<unsigned char[]> ref(new unsigned char[CHUNK]);
    for (std::uint64_t i = 0; i < CHUNK; ++i) ref[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);

    double engine_s = 0, copy_s = 0;
    bool all_equal = true;
    for (int r = 1; r <= rounds; ++r) {
        auto t0 = Clock::now();
        for (int ci = 0; ci < blocks; ++ci)
            ram_test::write_block(area[ci].get(), ref.get(),
                                  ram_test::rotation(static_cast<std::uint64_t>(ci), true));
        for (int ci = 0; ci < blocks; ++ci)
            all_equal = ram_test::verify_block(area[ci].get(), ref.get(),
                                               ram_test::rotation(static_cast<std::uint64_t>(ci), true)) &&
                        all_equal;
        const double e = seconds_since(t0);
        t0 = Clock::now();
        for (int ci = 0; ci < blocks; ++ci) std::memcpy(area[ci].get(), ref.get(), CHUNK);
        const double c = seconds_since(t0);
        engine_s += e;
        copy_s += c;
        const double bytes = 2.0 * static_cast<double>(CHUNK) * blocks;
        std::printf("  round %d: engine %.2f GB/s, memcpy %.2f GB/s\n", r, bytes / e / 1e9, bytes / c / 1e9);
    }
    if (!all_equal) {
        std::fprintf(stderr, "the blocks did not read back as written\n");
        return 1;
    }
    const double bytes = 2.0 * static_cast<double>(CHUNK) * blocks * rounds;
    const double engine_rate = bytes / engine_s, copy_rate = bytes / copy_s;
    std::printf("engine fill + verify: %.2f GB/s (written plus read back)\n", engine_rate / 1e9);
    std::printf("memcpy:               %.2f GB/s (written plus read)\n", copy_rate / 1e9);
    std::printf("engine, every byte moved: %.2f GB/s\n", 2.0 * engine_rate / 1e9);
    std::printf("ratio engine / memcpy: %.3f (goal: at least 0.5)\n", engine_rate / copy_rate);
    area.clear();
    ref.reset();

    // One whole quick run, on a profile of its own that plans exactly `blocks` blocks.
    char dir[] = "/tmp/ram_throughput.XXXXXX";
    if (!::mkdtemp(dir)) return 1;
    const int avail_mb = blocks * 64 * 4;
    std::ofstream(std::string(dir) + "/ram.json")
        << "{\"total_mb\": " << avail_mb * 2 << ", \"avail_mb\": " << avail_mb
        << ", \"budget_mb\": " << blocks * 64 << "}";
    ::setenv("VESK_SIM_MACHINE", dir, 1);
    auto t = std::make_shared<ram_test::RamTest>("quick");
    t->start();
    while (!t->ended()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::printf("whole quick run: %s, %s in %.2f s, %.2f GB/s overall\n", t->state().c_str(),
                ram_test::_fmt_gb(t->tested.load()).c_str(), t->elapsed(),
                static_cast<double>(t->bytes_done.load()) / t->elapsed() / 1e9);
    std::remove((std::string(dir) + "/ram.json").c_str());
    ::rmdir(dir);
    return 0;
}
