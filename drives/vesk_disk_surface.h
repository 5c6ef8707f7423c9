#pragma once
// The surface scan: reads a whole physical disk, read-only and unbuffered, block by block,
// times every read and sorts each block into one of seven read-time classes, from under
// 5 ms to unreadable. Nothing is ever written to the drive.
//
// A scan runs on a worker thread of its own, the only writer of its figures; every figure
// is a whole value that other threads read at any time without a lock (a moment stale at
// worst). Readers that need a consistent set copy it once.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/win_types.h"

namespace vesk_disk_surface {

inline constexpr std::int64_t BLOCK = 262144;  // bytes of one read
inline constexpr int BINS = 600;               // bins of the block map
// Limits in milliseconds of classes 0 to 4: a read belongs to the first whose limit is
// greater than its time; 5 is 600 ms or more, 6 unreadable (two reads in a row failed).
inline constexpr std::array<double, 5> CLASSES = {5, 20, 50, 200, 600};
inline constexpr int UNREADABLE = 6;
inline constexpr std::array<const char*, 7> CLASS_NAMES = {"<5 ms",   "<20 ms",       "<50 ms",    "<200 ms",
                                                           "<600 ms", "\u2265600 ms", "Unreadable"};

// The class of a successful read that took `ms` milliseconds.
int _cls(double ms);

// One read attempt: whether it succeeded, and how long it took.
struct Attempt {
    bool ok = false;
    double ms = 0;
};
// The class of one block from its reads: `read` is called once, and once more when the
// first attempt failed or took 200 ms or more. A block is unreadable only when two reads
// in a row failed, and slow only when both were slow or the second failed.
int _judge(const std::function<Attempt()>& read);

// The judgement of a scan: a state, a short text for badges and a long text with advice
// and the share of the disk that was read.
struct ScanVerdict {
    std::string state;
    std::string short_text;
    std::string long_text;
    friend bool operator==(const ScanVerdict&, const ScanVerdict&) = default;
};

class SurfaceScan : public std::enable_shared_from_this<SurfaceScan> {
  public:
    // A new scan of "\\.\PhysicalDrive<disk>" in state "idle". `mode` "full" reads every
    // block; any other mode is the quick scan, time-boxed to `seconds`. `name` is the
    // drive's display name, carried for the views.
    explicit SurfaceScan(std::int64_t disk, std::string mode = "quick", double seconds = 60,
                         std::string name = "");
    SurfaceScan(const SurfaceScan&) = delete;
    SurfaceScan& operator=(const SurfaceScan&) = delete;

    const std::int64_t disk;
    const std::string mode;
    const double seconds;
    const std::string name;

    std::atomic<std::int64_t> size{0};                  // the scanned bytes: the length rounded down to 4096
    std::array<std::atomic<std::int64_t>, 7> counts{};  // blocks handled per class
    std::array<std::atomic<int>, BINS> bins;            // the worst class read in each bin; -1 while none
    std::atomic<std::int64_t> read_bytes{0};  // lengths of the blocks handled, unreadable ones included
    std::atomic<double> progress{0.0};        // the share of the scan done, 0 to 1

    // "idle", "running", "done", "stopped" or "error".
    std::string state() const;
    // The failure's text once the scan ended in "error"; nothing otherwise.
    std::optional<std::string> error() const;
    // Wall-clock seconds when start() was called, and when the worker ended.
    std::optional<double> t0() const;
    std::optional<double> t1() const;

    // Sets the state to "running" and starts the worker (a daemon thread that keeps the
    // scan alive while it runs); returns the scan itself at once. Called once per scan.
    std::shared_ptr<SurfaceScan> start();
    // Asks the worker to stop after the block in hand (with its second read, if one is
    // due); returns at once.
    void stop();
    // Waits up to `timeout_s` for the worker to end and let go of the disk; true when it has.
    bool wait(double timeout_s) const;

    // Seconds from t0 to t1 (or to now while running); 0 before start.
    double elapsed() const;
    // Blocks handled: the sum of the counts.
    std::int64_t blocks() const;
    // Average read speed in MB/s (10^6 bytes).
    double speed_mb_s() const;
    // Seconds left: a quick scan's time box that remains; for a full scan the bytes left at
    // the rate so far, or nothing during its first second.
    std::optional<double> eta_s() const;
    // The scan's judgement from its counts; never fails, changes nothing.
    ScanVerdict verdict() const;

    // For the scan card (core/vesk_job's card helper): true while the state is "running"
    // (also before the worker has begun); the card's flag that it has recorded the end; and
    // the hand-back the worker calls once it has let go of the disk (set before start()).
    bool running() const { return state_.load() == Running; }
    bool _reported = false;
    void set_on_end(std::function<void()> f) { on_end_ = std::move(f); }

  private:
    enum State : int { Idle, Running, Done, Stopped, Failed };

    void _run();
    // One read of `n` bytes at `off` into `buf`, timed.
    Attempt _read(win::HANDLE h, void* buf, std::int64_t off, std::int64_t n) const;
    // Reads, classifies and records block `blk`.
    void _one(win::HANDLE h, void* buf, std::int64_t blk);
    void _set_bin(std::int64_t off, int cls);

    std::atomic<int> state_{Idle};
    std::string error_;  // written before the state becomes "error"
    std::atomic<double> t0_{-1}, t1_{-1};
    std::atomic<bool> stop_{false};
    std::int64_t n_ = 0;  // blocks handled, for the yield after every fourth
    mutable std::mutex ended_lock_;
    mutable std::condition_variable ended_cv_;
    bool ended_ = false;
    std::function<void()> on_end_;
};

}  // namespace vesk_disk_surface

namespace surf = vesk_disk_surface;
