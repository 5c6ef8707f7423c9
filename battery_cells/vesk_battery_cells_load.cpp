// The rest-then-load test: battery driver readings at rest and under the processor load
// run, and the judgement of the cells by their lowest voltage, their sag and their
// internal resistance.
#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "battery_cells/vesk_battery_cells.h"
#include "core/vesk_format.h"
#include "engine/eng_cpu.h"
#include "engine/vesk_battery_ioctl.h"

namespace vesk_battery_cells {

namespace {

constexpr double EPS = 1e-9;  // as for the passive checks: limits compare on the decimal figures
// A value within EPS of the limit counts as equal, so a reading that is exactly on a limit passes
// whatever its binary rounding.
bool below(double a, double limit) {
    return a < limit - EPS;
}
bool above(double a, double limit) {
    return a > limit + EPS;
}

// Sorts its own copy. `v` must not be empty, since n = 0 would index before the start;
// judge_readings() checks this first.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::optional<double> volts(const Rec& r) {
    return rec::num(rec::get(r, "voltage_v"));
}
// A missing power figure counts as 0 W, while a missing voltage stays empty and is left out.
double watts(const Rec& r) {
    return rec::num(rec::get(r, "rate_w")).value_or(0.0);
}

}  // namespace

const char* const LoadTest::ON_CHARGER = "Unplug the charger first: the test needs the laptop on battery.";
const char* const LoadTest::PLUGGED_IN =
    "The charger was plugged in during the test. Unplug it and run it again.";
const char* const LoadTest::NO_READING =
    "The battery driver gives no readings on this laptop, so the load test can't run here.";
const char* const LoadTest::NO_VOLTAGE =
    "The battery driver reported no voltage at rest, so the cells can't be judged.";

// Both phases last at least 1 s, which gives at least one rest reading and keeps the progress
// divisor above zero. An empty `read` selects the driver reader.
LoadTest::LoadTest(std::optional<int> cells, int idle_s, int load_s, Reader read)
    : cells(cells),
      idle_s(std::max(1, idle_s)),
      load_s(std::max(1, load_s)),
      read_(read ? std::move(read) : _read) {}

LoadTest::~LoadTest() = default;

// Takes only the first entry of the driver's list. Null stands for no reading: it ends the rest
// phase with an error but is merely skipped under load.
Rec LoadTest::_read() {
    const Rec all = vesk_battery_ioctl::status();
    return all.is_array() && !all.empty() ? all[0] : Rec(nullptr);
}

void LoadTest::start() {
    launch("cell load test", [this](job::Job&) { return _run(); });
}

void LoadTest::stop() {
    // The flag first, then the load run: the worker stores the load run before it looks
    // at the flag, so one of the two always sees the other.
    job::Job::stop();
    std::shared_ptr<eng::StressTest> s;
    {
        std::lock_guard<std::mutex> g(m_);
        s = _stress;
    }
    // Called on a copy of the pointer and outside m_, because _sample() takes that mutex too while
    // the load runs.
    if (s) s->stop();
}

std::vector<Rec> LoadTest::idle() const {
    std::lock_guard<std::mutex> g(m_);
    return idle_;
}

std::vector<std::pair<double, Rec>> LoadTest::load() const {
    std::lock_guard<std::mutex> g(m_);
    return load_;
}

// Returns an empty record when stopped, otherwise the state, value and note that outcome()
// unpacks. Failures leave as exceptions carrying one of the fixed texts.
Rec LoadTest::_run() {
    set_phase("Reading the battery at rest");
    const double total = idle_s + load_s;
    for (int i = 0; i < idle_s; ++i) {
        if (stop_requested()) return Rec();
        const Rec r = read_();
        if (!r.is_object()) throw std::runtime_error(NO_READING);
        if (rec::truthy(rec::get(r, "on_ac"))) throw std::runtime_error(ON_CHARGER);
        {
            std::lock_guard<std::mutex> g(m_);
            idle_.push_back(r);
        }
        frac = (i + 1) / total;
        // One second, in steps that notice a stop.
        for (int k = 0; k < 20 && !stop_requested(); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    set_phase("Every processor core busy");
    auto stress = std::make_shared<eng::StressTest>(
        load_s, [this](const eng::StressSample& s, const std::optional<eng::CpuClocks>&) { _sample(s.t); });
    if (_pace) _pace(*stress);
    {
        std::lock_guard<std::mutex> g(m_);
        _stress = stress;
    }
    if (stop_requested()) return Rec();
    stress->run();
    if (stop_requested()) return Rec();
    // A plugged-in charger doesn't cut the load short; a single stored reading on mains afterwards
    // discards the whole run.
    for (const auto& [t, r] : load())
        if (rec::truthy(rec::get(r, "on_ac"))) throw std::runtime_error(PLUGGED_IN);
    const CheckResult res = judge();
    return Rec::array({res.state, res.value, res.note});
}

// Progress moves on even when the read fails. With 5 s of rest and 15 s of load, 3 s into the load
// gives (5 + 3) / 20 = 0.4.
void LoadTest::_sample(double elapsed) {
    const Rec r = read_();
    if (r.is_object()) {
        std::lock_guard<std::mutex> g(m_);
        load_.emplace_back(numfmt::round_to(elapsed, 1), r);
    }
    frac = (idle_s + elapsed) / (idle_s + load_s);
}

CheckResult LoadTest::judge(std::optional<double> pct) const {
    return judge_readings(idle(), load(), cells, load_s, pct);
}

CheckResult judge_readings(const std::vector<Rec>& rest, const std::vector<std::pair<double, Rec>>& loaded,
                           std::optional<int> cells, int load_s, std::optional<double> pct) {
    const int s = cells && *cells != 0 ? *cells : 3;

    std::vector<double> rv, rp;
    // Only the last six rest readings count. The size is compared first because the unsigned
    // subtraction would wrap on a shorter list.
    for (std::size_t i = rest.size() > 6 ? rest.size() - 6 : 0; i < rest.size(); ++i) {
        if (auto v = volts(rest[i])) rv.push_back(*v);
        rp.push_back(watts(rest[i]));
    }
    if (rv.empty()) throw std::runtime_error(LoadTest::NO_VOLTAGE);
    const double iv = median(rv), ip = median(rp);

    std::vector<double> tv, tp, all_v;
    for (const auto& [t, r] : loaded) {
        const std::optional<double> v = volts(r);
        if (!v) continue;
        all_v.push_back(*v);
        // The medians use the last 12 s of the load, from t = 8 on for a 20 s run, but the minimum
        // in all_v covers every reading, so an early dip still counts.
        if (!below(t, load_s - 12)) {
            tv.push_back(*v);
            tp.push_back(watts(r));
        }
    }
    if (tv.size() < 4)
        return {"unknown", "Not enough readings", "The battery driver didn't update during the test."};
    const double lv = median(tv), lp = median(tp);
    const double vmin = *std::min_element(all_v.begin(), all_v.end());

    const double dp = lp - ip;         // extra power under load, W
    const double per_min = vmin / s;   // lowest voltage per cell, V
    const double sag = (iv - lv) / s;  // voltage drop per cell, V
    const std::string txt = numfmt::fixed(lv / s, 2) + " V per cell under " + numfmt::fixed(lp, 0) +
                            " W (was " + numfmt::fixed(iv / s, 2) + " V at " + numfmt::fixed(ip, 0) + " W)";

    // The internal resistance per cell from the rise in current (power over voltage).
    std::optional<double> r_cell;
    if (!below(dp, 8) && lv > 0 && iv > 0) {
        const double di = lp / lv - ip / iv;
        // A tiny rise in current would blow up the quotient. Example with 3 cells: 12.0 V at 6 W
        // is 0.5 A, 11.4 V at 34.2 W is 3 A, so 0.6 V / 2.5 A / 3 = 0.08 ohm, shown as 80 mΩ.
        if (above(di, 0.3)) r_cell = (iv - lv) / di / s;
    }
    // A voltage that rose under load gives a negative figure: noise, not a resistance.
    const std::string res = r_cell && *r_cell > 0
                                ? " · about " + numfmt::fixed(*r_cell * 1000, 0) + " mΩ per cell"
                                : std::string();

    // Comes before the voltage verdicts, so even a low voltage isn't blamed on the cells when the
    // load was too small.
    if (below(dp, 8))
        return {
            "info", txt,
            "The processor didn't draw enough extra power to judge the cells (the laptop may limit power on "
            "battery)."};
    // Below 25 % charge a low voltage isn't called bad and falls through to the checks below. With
    // no known charge the limit applies.
    if (below(per_min, 3.3) && (!pct || !below(*pct, 25)))
        return {
            "bad", txt + res,
            "The voltage fell to " + numfmt::fixed(per_min, 2) +
                " V per cell under load. Healthy cells stay above 3.4 V: one or more cells is weak. Expect "
                "sudden shutdowns on battery."};
    if ((r_cell && above(*r_cell, 0.15)) || above(sag, 0.3))
        return {"warn", txt + res,
                "The voltage drops more than normal under load: the cells are aged or one is weak."};
    return {"good", txt + res, "The voltage holds well under load: no sign of a weak cell."};
}

std::optional<CheckResult> LoadTest::outcome() const {
    const std::string st = state();
    if (st == "error") return CheckResult{"unknown", "Could not run", error()};
    if (st != "done") return std::nullopt;
    {
        std::lock_guard<std::mutex> g(m_);
        if (judged_) return judged_;
    }
    const Rec r = result();
    // Guards the indexing below against anything but _run()'s three items, such as the empty
    // record of a stopped run.
    if (!r.is_array() || r.size() != 3) return std::nullopt;
    return CheckResult{rec::str(r[0]), rec::str(r[1]), rec::str(r[2])};
}

void LoadTest::_judge_again() {
    if (_judged || state() != "done") return;
    // Set before the attempt, so a judgement that throws isn't tried again.
    _judged = true;
    try {
        // Must run before the lock is taken: judge() locks m_ itself through idle() and load(),
        // and the mutex isn't recursive.
        CheckResult r = judge(_pct);
        std::lock_guard<std::mutex> g(m_);
        judged_ = std::move(r);
    } catch (...) {
        // The worker's own judgement stands.
    }
}

}  // namespace vesk_battery_cells
