#pragma once
// Processor load and clocks, and the processor stress run with its worker processes.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/vesk_record.h"
#include "platform/win_process.h"
#include "platform/win_processor.h"

namespace vesk_health_engine {

// A FILETIME as one 64-bit count of 100 ns units.
std::uint64_t _ft(const win::FILETIME& f);

// The processor's clock: the base clock in MHz (the highest rated clock of the power
// information), the current performance in percent of it (above 100 under turbo) and the
// resulting average clock.
struct CpuClocks {
    double avg_mhz = 0.0;
    std::int64_t max_mhz = 0;
    double perf_pct = 0.0;
};

// System-wide processor load and clock. Each user owns its own sampler; one thread at a time.
class CpuSampler {
  public:
    CpuSampler();
    ~CpuSampler();  // closes the counter query
    CpuSampler(const CpuSampler&) = delete;
    CpuSampler& operator=(const CpuSampler&) = delete;

    // Busy share of all processors since the previous load() (or since construction), 0-100.
    double load();
    // The clocks, or none when the base clock or the performance counter is not available.
    // The first call waits 0.2 s for the counter's first sample.
    std::optional<CpuClocks> clocks();

    // The number of logical processors, 1 when the system reports none.
    int n = 1;

    // (idle, kernel, user) in 100 ns units; zeros when the call fails.
    std::array<std::uint64_t, 3> _times();
    // The busy share between two times readings, 0-100 (0 when no time passed).
    static double _busy(const std::array<std::uint64_t, 3>& last, const std::array<std::uint64_t, 3>& now);
    // The base clock in MHz, read once per sampler; 0 when the power information failed.
    std::int64_t _base();
    // "% Processor Performance" of all processors, or none.
    std::optional<double> _perf();

  private:
    std::array<std::uint64_t, 3> _last{};
    std::optional<std::int64_t> _base_mhz;
    bool _q_opened = false;  // the first _perf() has run
    win::PDH_HQUERY _q = 0;  // 0 after a failed open: not retried
    win::PDH_HCOUNTER _c = 0;
};

// One per-second sample of a stress run: seconds since sampling began (one decimal), the
// load in percent since the previous reading, the average clock (none when unavailable).
struct StressSample {
    double t = 0.0;
    double load = 0.0;
    std::optional<double> mhz;
};

inline constexpr const char* STRESS_DESCRIPTION =
    "Real load on every logical core, sampled each second, with throttling detection.";

// Real load on every logical processor from worker processes of the program's own
// executable, one sample a second, and the throttling verdict.
class StressTest {
  public:
    using SampleFn = std::function<void(const StressSample&, const std::optional<CpuClocks>&)>;

    explicit StressTest(double seconds, SampleFn on_sample = {});
    ~StressTest();
    StressTest(const StressTest&) = delete;
    StressTest& operator=(const StressTest&) = delete;

    // Runs the load and returns the result record; blocks for the whole run and the
    // workers' clean-up. A failure of the sampling (the callback included) reaches the
    // caller after the workers have been stopped.
    Rec run();
    // Asks a running run() to end at its next once-a-second check. Any thread.
    void stop();
    // Judges the collected samples against the idle clock record. Without six clock values
    // there is no judgement: "stopped too early" below six samples, "clock could not be
    // read" from six samples on.
    Rec result(const std::optional<CpuClocks>& idle) const;

    double seconds;
    SampleFn on_sample;
    // The run's clock in seconds (from any fixed point) and its wait before each sample:
    // the steady clock and one second of sleep; tests pace a run with their own.
    std::function<double()> _clock;
    std::function<void()> _wait;
    std::vector<StressSample> samples;
    std::atomic<bool> stopped{false};
    std::shared_ptr<win::StopSignal> _stop;
    std::vector<std::unique_ptr<win::Child>> _procs;

  private:
    void _end_workers();
};

// The worker's loop: serial floating-point work until the stop event behind `stop` is set
// (or its owner has ended, or `stop` is no open stop channel). Returns the last value
// computed.
double _burn(win::HANDLE stop);

}  // namespace vesk_health_engine

namespace eng = vesk_health_engine;
