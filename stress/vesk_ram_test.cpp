// The memory test's plan and engine. The engine reserves the planned memory in 64 MiB
// blocks (locked in physical memory where Windows allows it), then for each pattern fills
// one reference buffer, copies it into every block, waits when the pattern holds, and
// compares every block with the reference; only a block that differs is compared page by
// page. Random patterns are copied rotated by a different number of pages per block, so
// that two blocks that answer as one memory read back wrong.
#include "stress/vesk_ram_test.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>

#include "core/vesk_clock.h"
#include "core/vesk_format.h"
#include "platform/win_random.h"

namespace vesk_ram_test {

namespace {

// Stands for a time not yet set in the atomic doubles. NaN equals nothing, itself included, so
// readers must test it with std::isnan, never with ==.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
constexpr int kBadListMax = 20;
// The hold sleeps in steps this long, so a stop pressed during a 90-second hold is noticed after
// about a quarter of a second.
constexpr double kHoldPoll = 0.25;
const char* const kNoMemory =
    "Windows has no free memory to test right now. Close some programs and try again.";

double now_s() {
    return static_cast<double>(vclock::now().toMSecsSinceEpoch()) / 1000.0;
}

std::optional<double> opt(double v) {
    return std::isnan(v) ? std::nullopt : std::optional<double>(v);
}

// "m:ss" of whole seconds; the minutes neither padded nor rolled into hours.
std::string clock_text(double seconds) {
    // Negative input becomes 0 and fractions are cut off: 754.9 gives "12:34" and 3725 gives
    // "62:05".
    const auto s = static_cast<std::int64_t>(std::max(0.0, seconds));
    const std::int64_t sec = s % 60;
    return std::to_string(s / 60) + ":" + (sec < 10 ? "0" : "") + std::to_string(sec);
}

}  // namespace

// ---- the plan ----

std::pair<std::uint64_t, std::uint64_t> mem_status() {
    _MemStatus st{};
    // Windows refuses the call unless the structure carries its own size beforehand.
    st.dwLength = sizeof(_MemStatus);
    win::GlobalMemoryStatusEx(&st);  // a failed call leaves the figures 0
    return {st.ullTotalPhys, st.ullAvailPhys};
}

// The quick test takes a quarter of the free memory, at most 4 GB; the full test leaves Windows
// the larger of 1.5 GB and 12% of the installed memory, and at least a tenth of the free memory.
// With 16 GB installed and 10 GB free, full keeps back 1.92 GB, leaving 8.08 GB, which rounds down
// to 129 blocks (8256 MB).
std::uint64_t plan_size(const std::string& mode, std::uint64_t total, std::uint64_t avail) {
    const double t = static_cast<double>(total), a = static_cast<double>(avail), g = static_cast<double>(GB);
    const double size =
        mode == "quick" ? std::min(4.0 * g, 0.25 * a) : std::min(a - std::max(1.5 * g, 0.12 * t), 0.9 * a);
    // Must come before the cast: with little free memory the full size can be negative, and
    // converting a negative double to an unsigned type is undefined. Such a machine, or one whose
    // figures are 0, still gets one block.
    if (size < static_cast<double>(CHUNK)) return CHUNK;
    const auto bytes = static_cast<std::uint64_t>(size);
    return bytes / CHUNK * CHUNK;
}

std::vector<Pattern> patterns(const std::string& mode) {
    std::vector<Pattern> first = {
        {"All zeros", 0x00, 0},
        {"All ones", 0xFF, 0},
        {"Checkerboard", 0x55, 0},
        {"Inverse checkerboard", 0xAA, 0},
    };
    // Both entries are alike to the engine, which draws new random data for each; only the names
    // tell them apart.
    const std::vector<Pattern> random = {
        {"Random data", Pattern::RANDOM, 0},
        {"Random data, 2nd seed", Pattern::RANDOM, 0},
    };
    if (mode == "quick") {
        first.insert(first.end(), random.begin(), random.end());
        return first;
    }
    // Bit 3, for example, gives 0x08 here and 0xF7 in the walking zeros below.
    for (int b = 0; b < 8; ++b) first.push_back({"Walking one, bit " + std::to_string(b), 1 << b, 0});
    for (int b = 0; b < 8; ++b)
        first.push_back({"Walking zero, bit " + std::to_string(b), 255 - (1 << b), 0});
    first.insert(first.end(), random.begin(), random.end());
    std::vector<Pattern> all = first;
    // Each pattern is taken by value, so the new name leaves `first` alone. The full plan comes to
    // 22 patterns, the same 22 again and two holds, 46 in all.
    for (Pattern p : first) {
        p.name += " (round 2)";
        all.push_back(p);
    }
    all.push_back({"Hold test, all ones", 0xFF, FADE_S});
    all.push_back({"Hold test, all zeros", 0x00, FADE_S});
    return all;
}

double estimate_s(const std::string& mode, std::uint64_t total, std::uint64_t avail, double speed) {
    const std::vector<Pattern> pats = patterns(mode);
    double holds = 0;
    for (const Pattern& p : pats) holds += p.hold;
    const double size = static_cast<double>(plan_size(mode, total, avail));
    // Every byte is written once and read once per pattern, hence the 2. A quick run of 4 GB at 8
    // GB a second takes 2 * 4 * 6 / 8 = 6 seconds, plus 3 fixed seconds.
    return 2.0 * size * static_cast<double>(pats.size()) / speed + holds + 3.0;
}

std::string _fmt_gb(std::uint64_t n) {
    if (n >= GB) return numfmt::fixed(static_cast<double>(n) / static_cast<double>(GB), 1) + " GB";
    return numfmt::fixed(static_cast<double>(n) / static_cast<double>(MB), 0) + " MB";
}

// ---- block work ----

std::uint64_t rotation(std::uint64_t ci, bool random) {
    // A block has 16384 pages, and 7 shares no factor with that, so the shifts repeat only after
    // 16384 blocks. Block 1 is shifted by 7 pages; block 2341 by 16387 modulo 16384, which is 3
    // pages. Byte patterns look the same at any shift, so they keep the single copy.
    return random ? (ci * 7 * 4096) % CHUNK : 0;
}

void write_block(void* a, const unsigned char* ref, std::uint64_t rot) {
    auto* block = static_cast<unsigned char*>(a);
    if (rot == 0) {
        win::RtlMoveMemory(block, ref, CHUNK);
        return;
    }
    // The reference from `rot` to its end comes first, then its first `rot` bytes fill the rest of
    // the block. verify_block must split at the same point.
    win::RtlMoveMemory(block, ref + rot, CHUNK - rot);
    win::RtlMoveMemory(block + (CHUNK - rot), ref, rot);
}

bool verify_block(const void* a, const unsigned char* ref, std::uint64_t rot) {
    const auto* block = static_cast<const unsigned char*>(a);
    if (rot == 0) return std::memcmp(block, ref, CHUNK) == 0;
    return std::memcmp(block, ref + rot, CHUNK - rot) == 0 &&
           std::memcmp(block + (CHUNK - rot), ref, rot) == 0;
}

// ---- the engine ----

RamTest::RamTest(const std::string& m) : RamTest(m, mem_status()) {}

// Both memory figures come from one mem_status() reading. The members are initialised in the order
// the class declares them, so `mode`, `total` and `avail` must stay declared ahead of `size` and
// `pats`, which are computed from them.
RamTest::RamTest(const std::string& m, std::pair<std::uint64_t, std::uint64_t> status)
    : mode(m == "quick" ? "quick" : "full"),
      total(status.first),
      avail(status.second),
      size(plan_size(mode, total, avail)),
      pats(patterns(mode)),
      started_(kNone),
      ended_(kNone) {}

std::string RamTest::pass_name() const {
    std::lock_guard<std::mutex> g(m_);
    return pass_name_;
}

void RamTest::set_pass_name(const std::string& name) {
    std::lock_guard<std::mutex> g(m_);
    pass_name_ = name;
}

std::vector<BadEntry> RamTest::bad_list() const {
    std::lock_guard<std::mutex> g(m_);
    return bad_list_;
}

std::optional<double> RamTest::started() const {
    return opt(started_.load());
}

std::optional<double> RamTest::ended() const {
    return opt(ended_.load());
}

void RamTest::start() {
    // Set before the launch, so the worker never runs without a start time for elapsed() to count
    // from.
    started_.store(now_s());
    launch(
        "memory test",
        [](job::Job& j) {
            static_cast<RamTest&>(j)._run();
            return Rec();
        },
        "preparing");
}

void RamTest::_run() {
    if (!_alloc()) {
        // A stop pressed before the first block was reserved ends the run as stopped.
        if (stop_requested()) return;
        throw std::runtime_error(kNoMemory);
    }
    ref_.reset(new unsigned char[CHUNK]());
    set_state("running");
    const std::uint64_t n = _chunks.size();
    const std::size_t P = pats.size();
    bool left = false;
    for (std::size_t pi = 0; pi < P; ++pi) {
        const Pattern& pat = pats[pi];
        // A stop during the fourth pattern (index 3) gets here on the next turn with pass_i still
        // 3, the number of patterns completed, which verdict() reports for a stopped run.
        if (stop_requested()) {
            left = true;
            break;
        }
        pass_i.store(static_cast<int>(pi));
        set_pass_name(pat.name);
        if (pat.random()) {
            if (win::BCryptGenRandom(0, ref_.get(), static_cast<win::ULONG>(CHUNK),
                                     win::BCRYPT_USE_SYSTEM_PREFERRED_RNG) != win::STATUS_SUCCESS)
                throw std::runtime_error("The system's random source gave no random data.");
        } else {
            std::memset(ref_.get(), pat.value, CHUNK);
        }
        const double share = 1.0 / static_cast<double>(P);
        // All blocks are written before the first is read back, so a later write that lands in an
        // earlier block's memory shows up in the comparison.
        for (std::uint64_t ci = 0; ci < n; ++ci) {
            if (stop_requested()) break;
            write_block(_chunks[ci], ref_.get(), rotation(ci, pat.random()));
            bytes_done.fetch_add(CHUNK);
            // Writing is the first half of a pattern's share and reading back the second. With 6
            // patterns and 4 blocks, two blocks written in the second pattern give (1 + 0.25) / 6,
            // about 0.21.
            frac.store(
                (static_cast<double>(pi) + 0.5 * static_cast<double>(ci + 1) / static_cast<double>(n)) *
                share);
        }
        const double t0 = now_s();
        while (pat.hold != 0 && !stop_requested() && now_s() - t0 < pat.hold) {
            std::this_thread::sleep_for(std::chrono::duration<double>(kHoldPoll));
            _waited.store(now_s() - t0);
        }
        _waited.store(0.0);
        for (std::uint64_t ci = 0; ci < n; ++ci) {
            if (stop_requested()) break;
            // Has to be the same shift the block was written with, or good memory would be
            // reported as bad.
            const std::uint64_t rot = rotation(ci, pat.random());
            if (!verify_block(_chunks[ci], ref_.get(), rot))
                _check_pages(pat.name, ci, static_cast<const unsigned char*>(_chunks[ci]), ref_.get(), rot);
            bytes_done.fetch_add(CHUNK);
            frac.store(
                (static_cast<double>(pi) + 0.5 + 0.5 * static_cast<double>(ci + 1) / static_cast<double>(n)) *
                share);
        }
    }
    if (!left) pass_i.store(static_cast<int>(P));
}

bool RamTest::_alloc() {
    const win::HANDLE self = win::GetCurrentProcess();
    win::SIZE_T mn = 0, mx = 0;
    win::GetProcessWorkingSetSize(self, &mn, &mx);
    // Kept so that _free() can put the process's old limits back.
    _ws = std::make_pair(mn, mx);
    // VirtualLock can lock only about as much as the minimum working set allows, so both limits
    // are raised by the planned size plus some room before any block is locked.
    bool lock = win::SetProcessWorkingSetSize(self, mn + size + 64 * MB, mx + size + 128 * MB) != 0;
    for (std::uint64_t i = 0; i < size / CHUNK; ++i) {
        if (stop_requested()) break;
        void* a = win::VirtualAlloc(nullptr, CHUNK, win::MEM_COMMIT | win::MEM_RESERVE, win::PAGE_READWRITE);
        // Running out is no failure once a block has been reserved: the run goes on with what it
        // got, and `tested` records the real amount.
        if (!a) break;
        // The first refusal ends all further locking, but the blocks are still reserved and
        // tested; `locked` then stays false and verdict() mentions the page file.
        if (lock && !win::VirtualLock(a, CHUNK)) lock = false;
        _chunks.push_back(a);
    }
    locked.store(!_chunks.empty() && lock);
    tested.store(_chunks.size() * CHUNK);
    return !_chunks.empty();
}

void RamTest::_free() {
    for (void* a : _chunks) {
        // Blocks that were never locked come through here too; the unlock then merely fails, and
        // its result is ignored.
        win::VirtualUnlock(a, CHUNK);
        // MEM_RELEASE requires a size of 0 and the address VirtualAlloc returned; it gives back
        // the whole block.
        win::VirtualFree(a, 0, win::MEM_RELEASE);
    }
    _chunks.clear();
    if (_ws) win::SetProcessWorkingSetSize(win::GetCurrentProcess(), _ws->first, _ws->second);
}

void RamTest::release() {
    _free();
    ref_.reset();
    // Comes last, so an end time means the blocks and the reference buffer are already given back.
    ended_.store(now_s());
}

void RamTest::_check_pages(const std::string& name, std::uint64_t ci, const unsigned char* a,
                           const unsigned char* ref, std::uint64_t rot) {
    // The shift is in whole pages, so a page's reference never straddles the wrap. With a shift of
    // 28672 bytes, the block's last page is compared with the reference at 24576.
    for (std::uint64_t off = 0; off + PAGE <= CHUNK; off += PAGE)
        if (std::memcmp(a + off, ref + (off + rot) % CHUNK, PAGE) != 0) _bad(name, ci, off);
}

void RamTest::_bad(const std::string& name, std::uint64_t ci, std::uint64_t off) {
    // Counts on after the list is full, and a page that fails under several patterns counts once
    // for each.
    bad_blocks.fetch_add(1);
    std::lock_guard<std::mutex> g(m_);
    // Block 2 at 3 MB and one page in is listed as 2 * 64 + 3 = 131 MB. This is a place in the
    // tested area, not a physical address.
    if (bad_list_.size() < kBadListMax) bad_list_.push_back({name, (ci * CHUNK + off) / MB});
}

double RamTest::elapsed() const {
    const double s = started_.load();
    if (std::isnan(s)) return 0.0;
    const double e = ended_.load();
    return (std::isnan(e) ? now_s() : e) - s;
}

std::optional<double> RamTest::eta() const {
    const double el = elapsed();
    const double all = 2.0 * static_cast<double>(tested.load()) * static_cast<double>(pats.size());
    const int at = pass_i.load();
    const double waited_now = _waited.load();
    double waited = waited_now, waits_left = -waited_now;
    // Holds before the current pattern count as spent, the others as still to come, and the part
    // of the current hold already waited moves from one to the other. Thirty seconds into the
    // second hold, 120 seconds are spent and 60 are left.
    for (std::size_t i = 0; i < pats.size(); ++i)
        (static_cast<int>(i) < at ? waited : waits_left) += pats[i].hold;
    // Holds move no bytes, so they are taken out of the time before the speed is worked out.
    const double busy = el - waited;
    const double done = static_cast<double>(bytes_done.load());
    if (done == 0 || busy < 1.0 || all == 0) return std::nullopt;
    // With 12 GB to move in all and 3 GB done in 2 busy seconds, the speed is 1.5 GB a second and
    // 6 seconds remain, plus the holds to come.
    return std::max(0.0, (all - done) / (done / busy) + waits_left);
}

std::tuple<std::string, std::string, std::string> RamTest::verdict() const {
    const std::string st = state();
    const std::size_t n_pats = st == "stopped" ? static_cast<std::size_t>(pass_i.load()) : pats.size();
    const std::string what = _fmt_gb(tested.load()) + " of free memory tested with " +
                             std::to_string(n_pats) + " patterns in " + clock_text(elapsed());
    if (st == "error") return {"unknown", "The memory test could not run", error()};
    const std::int64_t bad = bad_blocks.load();
    // Tested ahead of the stopped state, so errors found before a stop are still reported as bad.
    if (bad != 0) {
        std::string first;
        const std::vector<BadEntry> list = bad_list();
        for (std::size_t i = 0; i < list.size() && i < 3; ++i)
            first += (i ? ", " : "") + list[i].name + " at " +
                     numfmt::grouped(static_cast<std::int64_t>(list[i].mb)) + " MB";
        return {
            "bad", "Memory errors found: " + numfmt::grouped(bad) + " bad block" + (bad == 1 ? "" : "s"),
            what + ". First errors: " + first +
                ". A memory stick is very likely faulty: run Windows Memory Diagnostic to confirm, then test "
                "one stick at a time to find it."};
    }
    if (st == "stopped") return {"info", "Stopped: no errors so far", what + "."};
    std::string detail = what + ".";
    if (!locked.load())
        detail +=
            " Windows didn't let the test lock all of it in RAM, so part may have been in the page file.";
    return {"good", "No memory errors found", detail};
}

}  // namespace vesk_ram_test
