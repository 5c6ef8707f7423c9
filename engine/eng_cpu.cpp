/*
 * Puts one worker process on each logical processor, samples load and clock about once a second,
 * and turns the samples into a throttling verdict. The run reads the idle clock first, starts the
 * workers, then repeats wait, clock, load and callback until time is up or a stop is requested.
 * One shared stop signal ends the workers on normal completion, on an exception and in the
 * destructor. Load and clock are both measured as differences, so a reading covers the time since
 * the previous one and extra readings shorten it.
 */
#include "engine/eng_cpu.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "core/vesk_format.h"

namespace vesk_health_engine {

namespace {
// Added through the English-name call in _perf(), so this path also works on a Windows set to
// another language.
const char* const PERF_COUNTER = "\\Processor Information(_Total)\\% Processor Performance";
const char* const TOO_EARLY = "The test was stopped too early to judge.";
const char* const NO_CLOCK = "The processor clock could not be read, so throttling could not be judged.";

using Clock = std::chrono::steady_clock;

// An empty range would divide zero by zero; result() passes five values each time.
double mean(std::vector<double>::const_iterator from, std::vector<double>::const_iterator to) {
    double sum = 0.0;
    for (auto it = from; it != to; ++it) sum += *it;
    return sum / static_cast<double>(to - from);
}
}  // namespace

std::uint64_t _ft(const win::FILETIME& f) {
    // Widening before the shift keeps the high half: high 1 and low 0 give 4,294,967,296.
    return (static_cast<std::uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
}

// ---- CpuSampler ----

CpuSampler::CpuSampler() {
    win::DWORD count = win::GetActiveProcessorCount(win::ALL_PROCESSOR_GROUPS);
    n = count ? static_cast<int>(count) : 1;
    _last = _times();
}

CpuSampler::~CpuSampler() {
    if (_q) win::PdhCloseQuery(_q);
}

std::array<std::uint64_t, 3> CpuSampler::_times() {
    win::FILETIME idle, kernel, user;
    win::GetSystemTimes(&idle, &kernel, &user);  // on failure the times stay zero
    return {_ft(idle), _ft(kernel), _ft(user)};
}

// Example: idle +60, kernel +80 and user +20 make a total of 100, of which 40 was not idle, so the
// result is 40.
double CpuSampler::_busy(const std::array<std::uint64_t, 3>& last, const std::array<std::uint64_t, 3>& now) {
    // Differences as signed values: a failed reading (zeros) goes backwards.
    auto diff = [&](int i) { return static_cast<double>(static_cast<std::int64_t>(now[i] - last[i])); };
    double di = diff(0), dk = diff(1), du = diff(2);
    double total = dk + du;  // kernel time includes idle time: this is all processor time
    if (total == 0) return 0.0;
    double busy = (total - di) * 100.0 / total;
    return std::clamp(busy, 0.0, 100.0);
}

double CpuSampler::load() {
    auto now = _times();
    double share = _busy(_last, now);
    // This reading becomes the start of the next interval, so a second user of the same sampler
    // would cut short what the first one measures.
    _last = now;
    return share;
}

std::int64_t CpuSampler::_base() {
    if (_base_mhz) return *_base_mhz;
    std::vector<win::PROCESSOR_POWER_INFORMATION> ppi(static_cast<std::size_t>(n));
    std::memset(ppi.data(), 0, ppi.size() * sizeof(win::PROCESSOR_POWER_INFORMATION));
    win::LONG st = win::CallNtPowerInformation(
        win::ProcessorInformation, nullptr, 0, ppi.data(),
        static_cast<win::DWORD>(ppi.size() * sizeof(win::PROCESSOR_POWER_INFORMATION)));
    std::int64_t best = 0;
    if (st == win::STATUS_SUCCESS) {
        for (const auto& p : ppi) best = std::max<std::int64_t>(best, p.MaxMhz);
    }
    // A failed query is stored as 0 too, so it is not repeated and clocks() keeps returning none.
    _base_mhz = best;
    return best;
}

std::optional<double> CpuSampler::_perf() {
    if (!_q_opened) {
        // Set before the attempt, so after a failure _q stays 0 and later calls return at once.
        _q_opened = true;
        win::PDH_HQUERY q = 0;
        win::PDH_HCOUNTER c = 0;
        if (win::PdhOpenQueryW(nullptr, 0, &q) != 0) return std::nullopt;
        if (win::PdhAddEnglishCounterW(q, PERF_COUNTER, 0, &c) != 0) {
            win::PdhCloseQuery(q);
            return std::nullopt;
        }
        _q = q;
        _c = c;
        win::PdhCollectQueryData(_q);  // a first sample for the counter to compare with
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (!_q) return std::nullopt;
    // The value compares this collection with the one before it, so during a stress run it
    // averages roughly the last second.
    if (win::PdhCollectQueryData(_q) != 0) return std::nullopt;
    win::PDH_FMT_COUNTERVALUE v;
    std::memset(&v, 0, sizeof v);
    if (win::PdhGetFormattedCounterValue(_c, win::PDH_FMT_DOUBLE, nullptr, &v) != 0) return std::nullopt;
    return v.doubleValue;
}

std::optional<CpuClocks> CpuSampler::clocks() {
    std::int64_t base = _base();
    std::optional<double> perf = _perf();
    if (!base || !perf) return std::nullopt;
    // A base of 3000 MHz at 120 percent gives 3600 MHz.
    return CpuClocks{static_cast<double>(base) * *perf / 100.0, base, *perf};
}

// ---- StressTest ----

StressTest::StressTest(double seconds, SampleFn on_sample)
    : seconds(seconds),
      on_sample(std::move(on_sample)),
      _clock([] { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }),
      _wait([] { std::this_thread::sleep_for(std::chrono::seconds(1)); }) {}

StressTest::~StressTest() {
    _end_workers();
}

void StressTest::stop() {
    stopped = true;
}

void StressTest::_end_workers() {
    // One signal reaches all workers before the first wait, so they wind down together; one that
    // has not ended after its five seconds is killed. The pointer is null when run() was never
    // called.
    if (_stop) _stop->set();
    for (auto& p : _procs) {
        if (p && !p->wait(5.0)) p->kill();
    }
}

Rec StressTest::run() {
    CpuSampler sampler;
    // Read before a worker starts, so it describes the processor without the test load, and the
    // first call's 0.2 second wait stays outside the timed run.
    std::optional<CpuClocks> idle = sampler.clocks();

    _stop = std::make_shared<win::StopSignal>();
    win::Child::Options opts;
    opts.creation_flags = win::CREATE_NO_WINDOW;
    opts.pipe_stdout = false;
    // An inherited handle keeps its value in the child, which is why its number can be passed as
    // an argument.
    opts.inherit_handles = {_stop->worker_handle()};
    for (int i = 0; i < sampler.n; ++i) {
        win::DWORD error = 0;
        auto child = win::start_worker("burn", {std::to_string(_stop->worker_handle())}, opts, &error);
        if (!child) {
            // The workers already running would keep their processors busy: end them first.
            _end_workers();
            throw std::runtime_error("could not start stress worker " + std::to_string(i + 1) + " of " +
                                     std::to_string(sampler.n) + ": " + win::system_message(error));
        }
        _procs.push_back(std::move(child));
    }

    sampler.load();  // the first sample's load covers only its own second
    const double t0 = _clock();
    auto elapsed = [&] { return _clock() - t0; };
    try {
        // Time is checked before the wait, so the last sample can fall past the requested end. The
        // flag is not reset here: a stop() made before this loop leaves no samples.
        while (elapsed() < seconds && !stopped) {
            _wait();
            std::optional<CpuClocks> c = sampler.clocks();
            StressSample s;
            s.t = numfmt::round_to(elapsed(), 1);
            s.load = sampler.load();
            if (c) s.mhz = c->avg_mhz;
            samples.push_back(s);
            // The callback runs on this thread, so a slow one delays the next sample.
            if (on_sample) on_sample(s, c);
        }
    } catch (...) {
        _end_workers();
        throw;
    }
    _end_workers();
    return result(idle);
}

Rec StressTest::result(const std::optional<CpuClocks>& idle) const {
    std::vector<double> m, l;
    for (const auto& s : samples)
        if (s.mhz && *s.mhz != 0) m.push_back(*s.mhz);
    // The first two samples are left out of the average load.
    for (std::size_t i = 2; i < samples.size(); ++i) l.push_back(samples[i].load);
    // Six seconds of samples are enough to judge; when they are there but their clock values
    // are not, the clock is what is missing, not time.
    if (m.size() < 6) return Rec{{"ok", false}, {"summary", samples.size() < 6 ? TOO_EARLY : NO_CLOCK}};

    // With exactly six values the two averages share four of them. A fall from 4000 to 3000 MHz is
    // a drop of 25 percent, and a rising clock gives a negative one. The drop is only reported;
    // the verdict compares the last average with the base clock.
    double first = mean(m.begin(), m.begin() + 5);
    double last = mean(m.end() - 5, m.end());
    double drop = (first - last) * 100 / first;
    // 0 stands for an unknown base clock and rules out both throttling verdicts below.
    std::int64_t base = idle && idle->max_mhz ? idle->max_mhz : 0;
    double load_sum = 0.0;
    for (double x : l) load_sum += x;
    double peak = *std::max_element(m.begin(), m.end());
    double low = *std::min_element(m.begin() + 2, m.end());

    Rec r = Rec::object();
    r["ok"] = true;
    r["seconds"] = samples.back().t;
    r["avg_load"] = numfmt::round_to(load_sum / static_cast<double>(std::max<std::size_t>(l.size(), 1)), 1);
    r["start_mhz"] = numfmt::round_int(first);
    r["end_mhz"] = numfmt::round_int(last);
    r["base_mhz"] = base;
    r["drop_pct"] = numfmt::round_to(drop, 1);
    r["min_mhz"] = numfmt::round_int(low);

    std::string last_txt = numfmt::grouped(last, 0);
    std::string base_txt = numfmt::grouped(base);
    // With a base of 3000 MHz, an end clock of 1700 is bad (57%), 2500 is warn and 2800 is good.
    // The stricter limit comes first, because the warn test would also match 1700.
    if (base > 0 && last < 0.6 * static_cast<double>(base)) {
        r["verdict"] = "bad";
        r["summary"] = "Heavy throttling: under load the CPU fell to " + last_txt + " MHz, " +
                       numfmt::fixed(last * 100 / static_cast<double>(base), 0) + "% of its " + base_txt +
                       " MHz base clock. Usually dust, dried thermal paste or a weak fan.";
    } else if (base > 0 && last < 0.9 * static_cast<double>(base)) {
        r["verdict"] = "warn";
        r["summary"] = "The CPU dropped below its base clock under load (" + last_txt + " of " + base_txt +
                       " MHz). Cooling is struggling; cleaning the fan and new thermal paste usually fix it.";
    } else {
        r["verdict"] = "good";
        std::string clock_txt = base > 0 ? "base clock " + base_txt + " MHz" : "base clock not reported";
        // The time the load actually ran: a stopped run is shorter than the one asked for.
        r["summary"] = "No thermal throttling: " + last_txt + " MHz after " +
                       numfmt::fixed(samples.back().t, 0) + " s at full load (" + clock_txt + ", peak " +
                       numfmt::grouped(peak, 0) + " MHz).";
    }
    return r;
}

// ---- the worker ----

double _burn(win::HANDLE stop) {
    double x = 0.0001;
    // Checked once per 20,000 steps, so nearly all the time goes into arithmetic while a stop is
    // still noticed quickly.
    while (!win::StopSignal::is_set_handle(stop)) {
        for (int i = 0; i < 20000; ++i) x = std::sqrt(x * x + 1.0001) * std::sin(x) + std::cos(x);
    }
    return x;
}

}  // namespace vesk_health_engine
