#pragma once
// The memory (RAM) test: its plan (how much of the free memory a run takes, its patterns
// and their holds, a rough length), the engine that fills that memory with each pattern
// and reads every byte back (`RamTest`, one object per run, on its own worker thread). Its
// card on the Memory tab is stress/vesk_ram_card.h. Sizes count in powers of two: "MB"
// and "GB" in every text here are MiB and GiB.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/vesk_job.h"
#include "engine/eng_verdict.h"
#include "platform/win_memory.h"

namespace vesk_ram_test {

inline constexpr std::uint64_t MB = 1048576;
inline constexpr std::uint64_t GB = 1073741824;
inline constexpr std::uint64_t CHUNK = 64 * MB;  // one test block, and the reference buffer
inline constexpr int FADE_S = 90;                // the full test's hold before reading back
inline constexpr std::uint64_t PAGE = 4096;      // the unit counted as bad

// Windows' MEMORYSTATUSEX, as the module declares it.
using _MemStatus = win::MEMORYSTATUSEX;

// One pattern: its name for the tester, the byte written everywhere (or RANDOM: fresh
// random data, rotated per block) and the seconds to wait before reading it back.
struct Pattern {
    static constexpr int RANDOM = -1;
    std::string name;
    int value = 0;  // 0-255, or RANDOM
    int hold = 0;
    bool random() const { return value == RANDOM; }
    bool operator==(const Pattern&) const = default;
};

// ---- the plan (any thread; only mem_status calls Windows) ----

// (installed, available) physical memory in bytes; (0, 0) when Windows does not say.
std::pair<std::uint64_t, std::uint64_t> mem_status();
// The bytes a run of `mode` takes: a positive whole number of blocks. Any mode but
// "quick" plans the full test.
std::uint64_t plan_size(const std::string& mode, std::uint64_t total, std::uint64_t avail);
// The patterns of `mode` in the order a run writes them (a new list each call).
std::vector<Pattern> patterns(const std::string& mode);
// The rough run length in seconds at `speed` bytes a second.
double estimate_s(const std::string& mode, std::uint64_t total, std::uint64_t avail,
                  double speed = 8.0 * static_cast<double>(GB));
// A byte count for the tester: "7.5 GB" from one GB on, else "64 MB".
std::string _fmt_gb(std::uint64_t n);

// ---- the block work of a run (also measured by the benchmark) ----

// The rotation of block `ci` for a pattern: whole pages, different for blocks 0 to 16383,
// none for byte patterns.
std::uint64_t rotation(std::uint64_t ci, bool random);
// Writes the reference into the block at `a` rotated by `rot` bytes: byte x of the block
// holds reference byte (x + rot) modulo CHUNK. One copy, or two for a rotated block.
void write_block(void* a, const unsigned char* ref, std::uint64_t rot);
// Whether the block at `a` reads back as write_block left it.
bool verify_block(const void* a, const unsigned char* ref, std::uint64_t rot);

// A bad page: the pattern that found it and the whole MiB of the tested area it starts in.
struct BadEntry {
    std::string name;
    std::uint64_t mb = 0;
    bool operator==(const BadEntry&) const = default;
};

// ---- the engine ----

// One run. The card (UI thread) makes it, starts it, reads its fields and may stop it; its
// worker thread writes everything else, each field as a whole value.
class RamTest : public job::Job {
  public:
    explicit RamTest(const std::string& mode = "quick");

    const std::string mode;           // "quick" or "full"
    const std::uint64_t total = 0;    // physical memory when the run was made
    const std::uint64_t avail = 0;    // of it free then
    const std::uint64_t size = 0;     // what the run tries to reserve
    const std::vector<Pattern> pats;  // in the order they run

    std::atomic<int> pass_i{0};                // the pattern in progress; pats.size() after the last
    std::atomic<double> frac{0.0};             // progress, 0 to 1
    std::atomic<std::uint64_t> tested{0};      // bytes reserved (set once, at the reservation's end)
    std::atomic<bool> locked{false};           // every reserved block locked in physical memory
    std::atomic<std::int64_t> bad_blocks{0};   // bad pages found so far
    std::atomic<std::uint64_t> bytes_done{0};  // bytes written plus bytes read back
    std::atomic<double> _waited{0.0};          // seconds of the current pattern's hold so far

    std::string pass_name() const;
    // The first 20 bad pages, in the order found.
    std::vector<BadEntry> bad_list() const;
    // Wall-clock seconds of start() and of the end of the clean-up; none before.
    std::optional<double> started() const;
    std::optional<double> ended() const;

    // "preparing" now, then the worker reserves, tests and releases. Called once. running()
    // is true while "preparing" or "running".
    void start();
    // Run time so far, or of the whole run once it has ended.
    double elapsed() const;
    // Seconds left, from the speed so far; none while there is no speed yet.
    std::optional<double> eta() const;
    // (state, headline, detail) of a run that has ended.
    std::tuple<std::string, std::string, std::string> verdict() const;

  protected:
    void release() override;

  private:
    RamTest(const std::string& mode, std::pair<std::uint64_t, std::uint64_t> status);
    void _run();
    bool _alloc();
    void _free();
    void _check_pages(const std::string& name, std::uint64_t ci, const unsigned char* a,
                      const unsigned char* ref, std::uint64_t rot);
    void _bad(const std::string& name, std::uint64_t ci, std::uint64_t off);
    void set_pass_name(const std::string& name);

    mutable std::mutex m_;
    std::string pass_name_;
    std::vector<BadEntry> bad_list_;
    std::atomic<double> started_, ended_;  // NaN: none
    std::vector<void*> _chunks;            // the worker's own
    std::optional<std::pair<win::SIZE_T, win::SIZE_T>> _ws;
    std::unique_ptr<unsigned char[]> ref_;
};
}  // namespace vesk_ram_test

namespace ram_test = vesk_ram_test;
