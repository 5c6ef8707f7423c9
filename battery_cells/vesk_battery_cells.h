#pragma once
// The battery cell check. Windows sees the whole pack, never a single cell, so this looks
// for the marks a weak cell leaves on the pack: the voltage against the charge, the wear
// against cycles and age, sudden drops of the charge and unclean shutdowns on battery in
// the battery report's usage log and the System event log, and a rest-then-load test that
// reads the battery driver at rest and with every logical processor busy. The "Cell check"
// card on the Battery tab shows them (battery_cells/vesk_battery_cells_card.h); the run of
// the load test lives on the App (App::cell_test) and the card is rebuilt from it.
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QDateTime>

#include "core/vesk_job.h"
#include "core/vesk_record.h"

namespace vesk_health_engine {
class StressTest;
}

namespace vesk_battery_cells {

// One check's judgement: a verdict state, a short value for the card's value column and a
// one-sentence note.
struct CheckResult {
    std::string state, value, note;
    bool operator==(const CheckResult&) const = default;
};

// A fall of the charge faster than any laptop uses it: when it began, the fall in whole
// percent of the full-charge capacity, and the stretch in minutes (one decimal).
struct ChargeDrop {
    QDateTime time;
    std::int64_t drop = 0;
    double minutes = 0.0;
};

// An unclean shutdown on battery with charge left: the last usage record before the boot
// and the charge then, in whole percent of the full-charge capacity.
struct PowerLoss {
    QDateTime time;
    std::int64_t left = 0;
};

// One row of the card: state, one of the fixed labels, value and note.
struct CheckRow {
    std::string state, label, value, note;
};

// The card's verdict over its rows: state, headline and explanation.
struct CellVerdict {
    std::string state, head, why;
};

// ---- passive checks ----

// Per-cell open-circuit voltage (V) at 0, 10, ... 100 % charge.
inline constexpr std::array<double, 11> OCV = {3.40, 3.62, 3.69, 3.74, 3.78, 3.82,
                                               3.87, 3.93, 4.00, 4.08, 4.17};

// The per-cell open-circuit voltage at `pct` % (none reads as 0; clamped to 0..100),
// linear between the table's points.
double ocv(std::optional<double> pct);
// Cells in series (1 to 6) from the pack voltage at a light load and the charge level, or
// none when the voltage is missing or 0, the charge level is missing, or no count gives
// 2.9-4.45 V per cell.
std::optional<int> cells_in_series(std::optional<double> volts, std::optional<double> pct);
// The pack voltage against the charge of a BatteryLive record, for `s` cells in series;
// none when it cannot be judged now (no voltage, no cell count, no charge level).
std::optional<CheckResult> check_voltage(const Rec& live, std::optional<int> s);
// The wear of a BatteryInfo record against its cycles and age (today from the program's
// clock); none without a health figure or a cycle count.
std::optional<CheckResult> check_wear(const Rec& b);

// A local date-time from the first 19 characters of an ISO 8601 text
// ("YYYY-MM-DDTHH:MM:SS"; "YYYY-MM-DD HH:MM:SS" and "YYYY-MM-DDTHH:MM" also do, a date
// alone is midnight); none for anything else, a value that is not a text included.
std::optional<QDateTime> _ts(const Rec& s);
// "5 Mar 14:22" (day without its leading zero, English month); "?" for none.
std::string _when(const std::optional<QDateTime>& t);

// Charge cliffs in a usage log (a list of UsageRecord [time, type, on charger, charge mWh,
// full mWh, duration s]), in record order.
std::vector<ChargeDrop> sudden_drops(const Rec& usage);
// Unclean boots that came while on battery with charge left, in the order of `boots`.
std::vector<PowerLoss> power_losses(const Rec& usage, const std::vector<QDateTime>& boots);
// The event-log query for the unclean boots (Kernel-Power 41) of the last `days` days.
std::string _boots_script(int days);
// The local times of the unclean boots of the last `days` days, at most 30, in the order
// the event log gives them; empty when the query fails. Blocks up to 30 s: worker threads
// only.
std::vector<QDateTime> unclean_boots(int days = 14);

// ---- the rest-then-load test ----

// One run of the rest-then-load test: `idle_s` readings of the battery driver a second
// apart at rest, then `load_s` seconds of the processor load run (every logical processor
// busy) with a reading at each of its samples, then the judgement. Runs on battery only.
// The state words are the job's: "idle", "running", then "done", "stopped" or "error".
class LoadTest : public job::Job {
  public:
    static constexpr int IDLE_S = 12;  // seconds at rest, and the number of rest readings
    static constexpr int LOAD_S = 30;  // seconds of load

    // One reading of the battery driver: a DriverBatteryStatus record, or null when there
    // is none. It may throw; the run then ends in "error".
    using Reader = std::function<Rec()>;

    explicit LoadTest(std::optional<int> cells, int idle_s = IDLE_S, int load_s = LOAD_S,
                      Reader read = _read);
    ~LoadTest() override;

    const std::optional<int> cells;  // cells in series as the card worked them out
    const int idle_s, load_s;

    // Progress of the whole run, 0 to about 1 (a few hundredths above at a full run's end).
    std::atomic<double> frac{0.0};

    // "running" when it returns; the run goes on on a daemon worker thread. Once per object.
    void start();
    // Asks the run to stop; a load under way ends after its current one-second step and
    // its worker processes are ended first.
    void stop();

    // The first battery's DriverBatteryStatus from the battery driver, or null.
    static Rec _read();

    // The rest readings, and the load readings with the load run's elapsed seconds.
    std::vector<Rec> idle() const;
    std::vector<std::pair<double, Rec>> load() const;

    // The judgement over the readings so far; `pct` is the charge in percent when the run
    // was started, or none. Throws when no rest reading has a voltage.
    CheckResult judge(std::optional<double> pct = std::nullopt) const;
    // The run's result once it has ended "done" (its judgement) or "error" ("unknown",
    // "Could not run", why); none while it runs and after a stop.
    std::optional<CheckResult> outcome() const;

    // The card's own marks (UI thread only): the charge of the reading the card was built
    // from, and whether the result has been judged once more with it.
    std::optional<double> _pct;
    bool _judged = false;
    // The card's second judgement: judges again with `_pct` once the run is "done".
    void _judge_again();

    // Called with the load run once it is made, before it starts (tests pace it with a
    // clock of their own: StressTest::_clock and _wait). Set before start().
    std::function<void(vesk_health_engine::StressTest&)> _pace;

    // Texts of the run's failures.
    static const char* const ON_CHARGER;
    static const char* const PLUGGED_IN;
    static const char* const NO_READING;
    static const char* const NO_VOLTAGE;

  private:
    Rec _run();
    void _sample(double elapsed);

    const Reader read_;
    mutable std::mutex m_;
    std::vector<Rec> idle_;
    std::vector<std::pair<double, Rec>> load_;
    std::optional<CheckResult> judged_;  // the card's second judgement
    std::shared_ptr<vesk_health_engine::StressTest> _stress;
};

// The load test's judgement of readings: the rest readings (the last six count), the load
// readings with the load run's elapsed seconds (those of its last 12 seconds count, and
// the lowest voltage of all), `cells` in series (3 when none or 0), the load's length and
// the charge in percent at the start (or none). Throws when no counted rest reading has a
// voltage.
CheckResult judge_readings(const std::vector<Rec>& idle, const std::vector<std::pair<double, Rec>>& load,
                           std::optional<int> cells, int load_s, std::optional<double> pct);

// ---- check rows and verdict ----

// The rows of every check that can be judged now, in their fixed order, from the battery
// `b`, the live reading `live` and the cell count `s` the card was built from, the
// unclean-boot times (texts; null before the event log answered) and the result of a load
// test that has ended (under_load).
std::vector<CheckRow> checks(const Rec& b, const Rec& live, std::optional<int> s, const Rec& boots,
                             const std::optional<CheckResult>& load);
// The result that a load test adds as the row "Under load": once it has ended "done" or
// "error"; none for no test and while it runs or after a stop.
std::optional<CheckResult> under_load(const LoadTest* t);
// One verdict over the rows.
CellVerdict verdict(const std::vector<CheckRow>& rows);
// The badge word and the test record's short text of a verdict state.
std::pair<std::string, std::string> badge_of(const std::string& state);
}  // namespace vesk_battery_cells

namespace cells = vesk_battery_cells;
