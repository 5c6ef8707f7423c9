/*
 * Reads a physical disk block by block on a worker thread, grades each block by how long its read
 * took and turns the counts into a verdict with advice. start() launches _run(), which opens the
 * drive, settles the size and hands block numbers to _one(); that reads through _judge(), then
 * updates the counts, the byte total and the block map. The worker alone writes these figures, so
 * a plain load followed by a store loses nothing. stop() only raises a flag that the loops look at
 * between blocks.
 */
#include "drives/vesk_disk_surface.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/vesk_clock.h"
#include "core/vesk_format.h"
#include "core/vesk_guard.h"
#include "platform/win_files.h"
#include "platform/win_handles.h"
#include "platform/win_ioctl.h"
#include "platform/win_memory.h"

namespace vesk_disk_surface {

namespace {

constexpr std::int64_t SECTOR = 4096;  // the scanned size is a whole number of these

double wall_now() {
    return static_cast<double>(vclock::now().toMSecsSinceEpoch()) / 1000.0;
}

// Steady clock for timing single reads: a change of the system time can't move a block into
// another class.
double mono_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string count(std::int64_t n) {
    return numfmt::integer(n);
}

}  // namespace

// A time exactly on a limit goes to the slower class: 5.0 ms is class 1, 199.9 ms class 3, 200 ms
// class 4; 600 ms finds no greater limit and falls through to 5.
int _cls(double ms) {
    for (std::size_t i = 0; i < CLASSES.size(); ++i)
        if (CLASSES[i] > ms) return static_cast<int>(i);
    return 5;
}

int _judge(const std::function<Attempt()>& read) {
    Attempt a = read();
    if (!a.ok) {
        // The retry replaces the failed attempt whole, so one that succeeds is graded by its own
        // time and there is no third read.
        a = read();
    } else if (a.ms >= 200) {
        // The faster of two times counts, so one hiccup doesn't mark a block: 350 ms, then 12 ms,
        // gives class 1. If the second read fails, the first time stands.
        Attempt b = read();
        if (b.ok) a.ms = std::min(a.ms, b.ms);
    }
    return a.ok ? _cls(a.ms) : UNREADABLE;
}

SurfaceScan::SurfaceScan(std::int64_t disk, std::string mode, double seconds, std::string name)
    : disk(disk), mode(std::move(mode)), seconds(seconds), name(std::move(name)) {
    // 0 would already mean a bin read in under 5 ms, so "nothing read yet" needs a value of its
    // own.
    for (auto& b : bins) b.store(-1);
}

std::string SurfaceScan::state() const {
    switch (state_.load()) {
        case Idle:
            return "idle";
        case Running:
            return "running";
        case Done:
            return "done";
        case Stopped:
            return "stopped";
        default:
            return "error";
    }
}

std::optional<std::string> SurfaceScan::error() const {
    // error_ is a plain string without a lock. It may be read only after Failed is seen, because
    // the worker fills it before storing that state.
    if (state_.load() != Failed) return std::nullopt;
    return error_;
}

std::optional<double> SurfaceScan::t0() const {
    double t = t0_.load();
    return t < 0 ? std::nullopt : std::optional<double>(t);
}

std::optional<double> SurfaceScan::t1() const {
    double t = t1_.load();
    return t < 0 ? std::nullopt : std::optional<double>(t);
}

std::shared_ptr<SurfaceScan> SurfaceScan::start() {
    // State and start time are set before the thread exists: the caller sees "running" at once,
    // and _run() takes its deadline from t0_.
    state_.store(Running);
    t0_.store(wall_now());
    std::shared_ptr<SurfaceScan> self = shared_from_this();
    guard::daemon("surface scan", [self] { self->_run(); });
    return self;
}

void SurfaceScan::stop() {
    stop_.store(true);
}

bool SurfaceScan::wait(double timeout_s) const {
    if (state_.load() == Idle) return true;
    // ended_ is set under this same lock, so an end that comes just before the wait is not missed.
    std::unique_lock<std::mutex> g(ended_lock_);
    return ended_cv_.wait_for(g, std::chrono::duration<double>(timeout_s), [this] { return ended_; });
}

double SurfaceScan::elapsed() const {
    auto a = t0();
    if (!a) return 0.0;
    return t1().value_or(wall_now()) - *a;
}

std::int64_t SurfaceScan::blocks() const {
    std::int64_t n = 0;
    for (const auto& c : counts) n += c.load();
    return n;
}

double SurfaceScan::speed_mb_s() const {
    double el = elapsed();
    return el > 0 ? static_cast<double>(read_bytes.load()) / el / 1e6 : 0.0;
}

std::optional<double> SurfaceScan::eta_s() const {
    double el = elapsed();
    if (mode != "full") return std::max(0.0, seconds - el);
    double done = static_cast<double>(read_bytes.load());
    // Example: 50 GB of 500 GB read in 400 s is 125 MB/s, which leaves 3,600 s. A rate of 0 means
    // "not known yet" and must not reach the division.
    double rate = el > 1.0 ? done / el : 0.0;
    if (rate == 0) return std::nullopt;
    return (static_cast<double>(size.load()) - done) / rate;
}

ScanVerdict SurfaceScan::verdict() const {
    std::array<std::int64_t, 7> c{};
    std::int64_t sum = 0;
    // The verdict works on one copy, so sum and classes agree even while the worker goes on
    // counting.
    for (std::size_t i = 0; i < c.size(); ++i) sum += (c[i] = counts[i].load());
    const double n = sum ? static_cast<double>(sum) : 1.0;
    const std::string st = state();
    std::string cover;
    if (mode == "full" && st == "done")
        cover = "whole drive";
    else if (mode != "full")
        cover = numfmt::fixed(static_cast<double>(read_bytes.load()) /
                                  static_cast<double>(std::max<std::int64_t>(1, size.load())) * 100,
                              1) +
                "% of the drive read, spread over the whole disk";
    else
        cover = numfmt::fixed(progress.load() * 100, 0) + "% of the drive read";
    const std::int64_t c4 = c[4], c5 = c[5], c6 = c[6];

    // A scan that read nothing has found nothing either way.
    if (sum == 0)
        return {"unknown", "nothing read",
                "No block was read, so this scan says nothing about the drive's surface."};
    // Checks run from worst to mildest and the first match returns, so one unreadable block
    // outweighs the slow ones.
    if (c6 > 0) {
        std::string s = c6 == 1 ? "" : "s";
        return {"bad", count(c6) + " unreadable area" + s,
                count(c6) + " block" + s +
                    " could not be read (bad sectors). Copy your files off this drive now and " +
                    "replace it. (" + cover + ")"};
    }
    // The limit for slow blocks grows with the scan: 20 up to 10,000 blocks, then 0.2%, so 100,000
    // blocks tolerate 200. Five blocks of 600 ms or more suffice at any size.
    if (c5 >= 5 || static_cast<double>(c5 + c4) > std::max(20.0, n * 0.002))
        return {"bad", count(c4 + c5) + " very slow areas",
                count(c5) + " blocks took 600 ms or more and " + count(c4) +
                    " took 200-600 ms, even when read twice. That is a disk struggling to read some of its "
                    "blocks: " +
                    "back up and plan to replace it. (" + cover + ")"};
    if (c5 > 0 || c4 >= 3)
        return {"warn", count(c4 + c5) + " slow areas",
                count(c4 + c5) +
                    " blocks were slow to read (200 ms or more, checked twice). Not failing yet, but keep a "
                    "backup " +
                    "and scan again in a few weeks. (" + cover + ")"};
    return {"good", "no bad sectors",
            "No unreadable or slow areas found \u00b7 " + numfmt::grouped(sum) + " blocks read at " +
                numfmt::grouped(speed_mb_s(), 0) + " MB/s average. (" + cover + ")"};
}

Attempt SurfaceScan::_read(win::HANDLE h, void* buf, std::int64_t off, std::int64_t n) const {
    const double t = mono_ms();
    win::DWORD got = 0;
    // Unbuffered reads need offset, length and buffer aligned to sectors, which whole blocks, the
    // rounded size and the page-aligned buffer provide. A short read counts as failed.
    bool ok = win::SetFilePointerEx(h, off, nullptr, win::FILE_BEGIN) &&
              win::ReadFile(h, buf, static_cast<win::DWORD>(n), &got, nullptr) &&
              got == static_cast<win::DWORD>(n);
    return {ok, mono_ms() - t};
}

void SurfaceScan::_set_bin(std::int64_t off, int cls) {
    std::int64_t sz = size.load();
    if (sz <= 0) return;
    // On a 600 GB disk, offset 150 GB lands in bin 150. A bin only ever gets worse, so good
    // neighbours don't paint over a bad block.
    std::int64_t bin = std::min<std::int64_t>(BINS - 1, off * BINS / sz);
    if (cls > bins[bin].load()) bins[bin].store(cls);
}

void SurfaceScan::_one(win::HANDLE h, void* buf, std::int64_t blk) {
    const std::int64_t off = blk * BLOCK;
    // The last block may be shorter: of 999,424 bytes, three blocks take 786,432 and the fourth
    // reads 212,992.
    const std::int64_t n = std::min(BLOCK, size.load() - off);
    if (n <= 0) return;
    const int cls = _judge([&] { return _read(h, buf, off, n); });
    counts[cls].store(counts[cls].load() + 1);
    if (++n_ % 4 == 0) std::this_thread::yield();
    read_bytes.store(read_bytes.load() + n);
    _set_bin(off, cls);
}

void SurfaceScan::_run() {
    n_ = 0;
    win::HANDLE h = win::INVALID_HANDLE_VALUE;
    void* buf = nullptr;
    try {
        const std::string path = "\\\\.\\PhysicalDrive" + std::to_string(disk);
        h = win::CreateFileW(path, win::GENERIC_READ, win::FILE_SHARE_READ | win::FILE_SHARE_WRITE, nullptr,
                             win::OPEN_EXISTING, win::FILE_FLAG_NO_BUFFERING, 0);
        if (h == 0 || h == win::INVALID_HANDLE_VALUE) {
            // Taken first, before another call can overwrite the thread's last error.
            const win::DWORD code = win::GetLastError();
            h = win::INVALID_HANDLE_VALUE;
            throw std::runtime_error(code == win::ERROR_ACCESS_DENIED
                                         ? std::string("Needs administrator rights.")
                                         : "Could not open the drive (error " + std::to_string(code) + ").");
        }
        std::int64_t length = 0;
        win::DWORD got = 0;
        if (!win::DeviceIoControl(h, win::IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length,
                                  &got, nullptr)) {
            win::CloseHandle(h);
            // Marked invalid so that the common clean-up below doesn't close the handle a second
            // time.
            h = win::INVALID_HANDLE_VALUE;
            throw std::runtime_error("Could not read the drive size.");
        }
        size.store(std::max<std::int64_t>(0, length) / SECTOR * SECTOR);
        buf = win::VirtualAlloc(nullptr, BLOCK, win::MEM_COMMIT | win::MEM_RESERVE, win::PAGE_READWRITE);
        if (!buf) throw std::runtime_error("Could not reserve memory for the scan.");

        const std::int64_t total = (size.load() + BLOCK - 1) / BLOCK;
        if (mode == "full") {
            for (std::int64_t blk = 0; blk < total; ++blk) {
                if (stop_.load()) break;
                _one(h, buf, blk);
                progress.store(static_cast<double>(blk + 1) / static_cast<double>(total));
            }
        } else {
            // Every stride-th block first, then the blocks half-way between, and so on, so
            // that even a short scan covers the whole surface.
            std::int64_t stride = 1;
            while (2 * stride <= total / 64) stride *= 2;
            // One mark per block, because each halved pass meets earlier blocks again. With 1,024
            // blocks the stride is 16: the first pass reads 0, 16, 32 and so on, the next starts
            // at 8 in steps of 8 and skips 16, and the last starts at 1 in steps of 1.
            std::vector<bool> done(static_cast<std::size_t>(total), false);
            const double start_time = t0_.load();
            const double deadline = start_time + seconds;
            auto expired = [&] { return wall_now() >= deadline; };
            std::int64_t step = stride, start = 0;
            while (step >= 1 && !stop_.load() && !expired()) {
                for (std::int64_t blk = start; blk < total; blk += step) {
                    if (stop_.load() || expired()) break;
                    if (done[static_cast<std::size_t>(blk)]) continue;
                    done[static_cast<std::size_t>(blk)] = true;
                    _one(h, buf, blk);
                    progress.store(seconds > 0 ? std::min(1.0, (wall_now() - start_time) / seconds) : 1.0);
                }
                start = step / 2;
                step = step / 2;
            }
            progress.store(1.0);
        }
        // Running out of the time box counts as done; only stop() leads to "stopped".
        state_.store(stop_.load() ? Stopped : Done);
    } catch (const std::exception& e) {
        error_ = e.what();
        state_.store(Failed);
    } catch (...) {
        error_ = "The scan failed.";
        state_.store(Failed);
    }
    t1_.store(wall_now());
    // Buffer and disk handle go before waiters wake and the hand-back runs, so both find the drive
    // released.
    if (buf) win::VirtualFree(buf, 0, win::MEM_RELEASE);
    if (h != 0 && h != win::INVALID_HANDLE_VALUE) win::CloseHandle(h);
    {
        std::lock_guard<std::mutex> g(ended_lock_);
        ended_ = true;
    }
    ended_cv_.notify_all();
    if (on_end_) on_end_();
}

}  // namespace vesk_disk_surface
