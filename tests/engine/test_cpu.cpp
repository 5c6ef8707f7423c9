// The processor sampler against the profile's power information and counters, and the
// stress run's verdict on scripted clock sequences.
#include <chrono>
#include <thread>

#include <QtTest>

#include "engine/eng_cpu.h"
#include "platform/win_handles.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

using Times = std::array<std::uint64_t, 3>;
using Recs = std::vector<Rec>;
// The alias is needed here because the comma in `std::array<std::uint64_t, 3>` would split the
// macro's argument in two. Registered types can travel in a QVariant, which is how `addColumn` and
// `QFETCH` pass row values.
Q_DECLARE_METATYPE(Times)
Q_DECLARE_METATYPE(Rec)
Q_DECLARE_METATYPE(Recs)

namespace {
const char* const PERF = "\\Processor Information(_Total)\\% Processor Performance";

// Writes a counters.json that holds this one counter. A list is used up one value per collection,
// so its length and order script what successive `clocks()` calls see.
void set_counter(const testkit::Sandbox& box, const Rec& values) {
    box.write_profile("counters.json", Rec{{PERF, values}}.dump());
}

// Samples with the given clock values (none where the value is null), loads from `loads`
// or 50 each, one second apart.
std::vector<eng::StressSample> samples_of(const std::vector<Rec>& mhz,
                                          const std::vector<double>& loads = {}) {
    std::vector<eng::StressSample> out;
    for (std::size_t i = 0; i < mhz.size(); ++i) {
        eng::StressSample s;
        // Times start at 1, so the last sample's time equals the number of samples: eight samples
        // read as a run of 8 s.
        s.t = static_cast<double>(i + 1);
        s.load = i < loads.size() ? loads[i] : 50.0;
        // A null leaves `mhz` unset, which is different from 0.0: a zero is stored as a value and
        // `result()` has to leave it out itself.
        if (!mhz[i].is_null()) s.mhz = mhz[i].get<double>();
        out.push_back(s);
    }
    return out;
}

// Stands in for the clocks read before the stress. A base of 0 means that no record was available,
// so the rows can express that case with a plain number.
std::optional<eng::CpuClocks> idle_at(std::int64_t base) {
    if (!base) return std::nullopt;
    return eng::CpuClocks{static_cast<double>(base), base, 100.0};
}
}  // namespace

// Qt Test runs the private slots in order of declaration, and a slot named `x_data` supplies the
// rows for slot `x`. The sampler slots set up their own Sandbox before building a `CpuSampler`,
// since the tests below show that a sampler keeps its first failure. The verdict slots fill
// `StressTest::samples` by hand and call `result()`, so no processor load is needed for them.
class TestCpu : public QObject {
    Q_OBJECT
  private slots:
    // The three figures are idle, kernel and user time, and kernel time includes idle time. In the
    // first row they grow by 50, 80 and 20: the total is 80 + 20 = 100, of which 50 was idle, so
    // the busy share is 50%.
    void busy_share_data() {
        QTest::addColumn<Times>("last");
        QTest::addColumn<Times>("now");
        QTest::addColumn<double>("want");
        testkit::row("idle 50 kernel 80 user 20", Times{100, 200, 300}, Times{150, 280, 320}, 50.0);
        // The total is zero here, so the share must be answered without dividing by it.
        testkit::row("no time passed", Times{5, 9, 7}, Times{5, 9, 7}, 0.0);
        // Idle grows by 150 within a total of 100, which works out at -50% and is held at 0.
        testkit::row("more idle than time", Times{0, 0, 0}, Times{150, 80, 20}, 0.0);
        // Idle falls by 50 while the total grows by 100, which gives 150% before the clamp. The
        // counters are unsigned, so a falling value needs care in any change to the subtraction.
        testkit::row("idle went back: above 100 clamps", Times{50, 0, 0}, Times{0, 80, 20}, 100.0);
        testkit::row("fully busy", Times{10, 10, 10}, Times{10, 60, 60}, 100.0);
    }
    void busy_share() {
        QFETCH(Times, last);
        QFETCH(Times, now);
        QFETCH(double, want);
        QCOMPARE(eng::CpuSampler::_busy(last, now), want);
    }

    // Uses the machine's real times, so only a range can be checked. The spinning thread keeps one
    // processor busy, which puts the share above zero even on a machine with many processors.
    void load_follows_the_real_processor_times() {
        testkit::Sandbox box;
        eng::CpuSampler s;
        std::atomic<bool> run{true};
        std::thread spin([&] {
            // `volatile` stops the compiler from dropping the arithmetic, whose result is not
            // used.
            volatile double x = 1;
            while (run) x = x * 1.0000001 + 1e-9;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        double busy = s.load();
        // The thread is stopped and joined before the check, because a failing QVERIFY2 returns
        // from the slot at once and destroying a joinable `std::thread` ends the process.
        run = false;
        spin.join();
        QVERIFY2(busy > 0.0 && busy <= 100.0, std::to_string(busy).c_str());
        // Hardly any time has passed since the last call, so 0 is a proper answer and only the
        // lower bound is checked.
        QCOMPARE(s.load() >= 0.0, true);
    }

    void processor_count_data() {
        QTest::addColumn<Rec>("reported");
        QTest::addColumn<int>("want");
        testkit::row("three", Rec(3), 3);
        // A reported count of zero is raised to 1.
        testkit::row("none reported", Rec(0), 1);
        // Without a reported count the sampler falls back to the host's. `hardware_concurrency()`
        // may return 0 when the count is unknown, hence the same lower limit of 1 in the expected
        // value.
        testkit::row("host", Rec(), static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    }
    void processor_count() {
        QFETCH(Rec, reported);
        QFETCH(int, want);
        testkit::Sandbox box;
        // The null row writes an empty object, so the key is absent rather than present with a
        // null value.
        box.write_profile("machine.json",
                          reported.is_null() ? "{}" : Rec{{"logical_processors", reported}}.dump());
        QCOMPARE(eng::CpuSampler().n, want);
    }

    void clocks_data() {
        QTest::addColumn<Rec>("max_mhz");
        QTest::addColumn<double>("perf");
        QTest::addColumn<double>("avg");
        QTest::addColumn<qint64>("base");
        // The average clock is base times performance: 2400 * 112.5 / 100 = 2700. The percentage
        // may exceed 100, so the average may exceed the base.
        testkit::row("turbo", Rec(2400), 112.5, 2700.0, qint64(2400));
        // A reading of zero is still a reading: `clocks()` must return a record with 0 MHz, not an
        // empty optional.
        testkit::row("zero counter still a record", Rec(2400), 0.0, 0.0, qint64(2400));
        // With differing processors the highest maximum is the base: 3100 * 50 / 100 = 1550.
        testkit::row("hybrid: highest processor", Rec::array({1800, 3100, 2400, 1800}), 50.0, 1550.0,
                     qint64(3100));
    }
    void clocks() {
        QFETCH(Rec, max_mhz);
        QFETCH(double, perf);
        QFETCH(double, avg);
        QFETCH(qint64, base);
        testkit::Sandbox box;
        box.set_machine({{"logical_processors", 4}, {"power_info", {{"max_mhz", max_mhz}}}});
        // The first value primes the counter; the second is the first reading.
        set_counter(box, Rec::array({1.0, perf}));
        // Counted before the sampler exists, so that the inner scope's end shows whether its
        // destructor gives back what it opened.
        auto before = win::handle_counts().open();
        {
            eng::CpuSampler s;
            auto c = s.clocks();
            // Must come before the dereferences below; on failure it leaves the slot.
            QVERIFY(c);
            QCOMPARE(c->avg_mhz, avg);
            QCOMPARE(c->max_mhz, base);
            QCOMPARE(c->perf_pct, perf);
            QVERIFY(win::handle_counts().open() > before);  // the query stays open with its sampler
        }
        QCOMPARE(win::handle_counts().open(), before);
    }

    void first_clocks_waits_for_the_counter() {
        testkit::Sandbox box;
        box.set_machine({{"power_info", {{"max_mhz", 2000}}}});
        // The 90 is used up by priming, so the first call answers 95.
        set_counter(box, Rec::array({90, 95, 99, 101}));
        eng::CpuSampler s;
        auto t0 = std::chrono::steady_clock::now();
        QCOMPARE(s.clocks()->perf_pct, 95.0);
        // The first call takes two collections with a pause between them, and this lower limit
        // guards that pause.
        QVERIFY(std::chrono::steady_clock::now() - t0 >= std::chrono::milliseconds(200));
        QCOMPARE(s.clocks()->perf_pct, 99.0);  // one collection per call after the first
        QCOMPARE(s.clocks()->perf_pct, 101.0);
    }

    void power_failure_lasts_for_the_sampler() {
        testkit::Sandbox box;
        set_counter(box, Rec::array({100}));
        // The counter works in this test, so the missing record can only come from the failed
        // power call.
        box.set_machine({{"power_info", {{"status", static_cast<int>(win::STATUS_BUFFER_TOO_SMALL)}}}});
        eng::CpuSampler s;
        QVERIFY(!s.clocks());
        // A base of 0 is how the failure is remembered, and `clocks()` returns nothing as long as
        // it stands.
        QCOMPARE(s._base(), 0);
        box.set_machine({{"power_info", {{"max_mhz", 2400}}}});
        QVERIFY(!s.clocks());                                 // not asked again
        QCOMPARE(eng::CpuSampler().clocks()->max_mhz, 2400);  // a new sampler asks again
    }

    void missing_counter_lasts_for_the_sampler() {
        testkit::Sandbox box;
        box.set_machine({{"power_info", {{"max_mhz", 2400}}}});
        box.write_profile("counters.json", "{}");
        auto before = win::handle_counts().open();
        eng::CpuSampler s;
        QVERIFY(!s.clocks());
        QCOMPARE(win::handle_counts().open(), before);  // the failed query was closed
        // From here a fresh open would succeed, so an empty answer shows that the sampler
        // remembered the failure. The short time below confirms it, as opening and priming would
        // take at least 200 ms.
        set_counter(box, Rec::array({100, 100}));
        auto t0 = std::chrono::steady_clock::now();
        QVERIFY(!s.clocks());
        QVERIFY(std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(200));  // no new open
        QVERIFY(eng::CpuSampler().clocks());
    }

    // ---- the stress verdict ----

    void verdict_data() {
        // The verdict compares the mean of the last five clock values with the base clock: below
        // 0.6 is bad, below 0.9 is a warning, and a value exactly on a limit gets the milder
        // verdict.
        QTest::addColumn<Recs>("mhz");
        QTest::addColumn<qint64>("base");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("summary");
        auto v = [](std::initializer_list<double> xs) {
            std::vector<Rec> out;
            for (double x : xs) out.push_back(x);
            return out;
        };
        testkit::row(
            "last exactly 0.6 of base: warn", v({1000, 1000, 1000, 600, 600, 600, 600, 600}), qint64(1000),
            "warn",
            "The CPU dropped below its base clock under load (600 of 1,000 MHz). Cooling is struggling; "
            "cleaning the fan and new thermal paste usually fix it.");
        // The mean of 599.5 is shown as 600 MHz and 60%, yet the verdict is bad. The limit must
        // therefore be tested on the unrounded mean.
        testkit::row("just below 0.6: bad", v({1000, 1000, 1000, 599.5, 599.5, 599.5, 599.5, 599.5}),
                     qint64(1000), "bad",
                     "Heavy throttling: under load the CPU fell to 600 MHz, 60% of its 1,000 MHz base clock. "
                     "Usually dust, dried thermal paste or a weak fan.");
        testkit::row(
            "last exactly 0.9 of base: good", v({2400, 2400, 2400, 2160, 2160, 2160, 2160, 2160}),
            qint64(2400), "good",
            "No thermal throttling: 2,160 MHz after 8 s at full load (base clock 2,400 MHz, peak 2,400 "
            "MHz).");
        // Same point at the upper limit: 2159.9 prints as 2,160, the figure that passes in the row
        // above, but is judged before rounding.
        testkit::row(
            "just below 0.9: warn", v({2400, 2400, 2400, 2159.9, 2159.9, 2159.9, 2159.9, 2159.9}),
            qint64(2400), "warn",
            "The CPU dropped below its base clock under load (2,160 of 2,400 MHz). Cooling is struggling; "
            "cleaning the fan and new thermal paste usually fix it.");
        // The last five values add up to 6518, so the mean is 1303.6, shown as 1,304. Divided by
        // 2600 that is 50.1%, shown as 50%.
        testkit::row(
            "heavy throttling, grouped", v({3100, 2900, 2000, 1500, 1300, 1250, 1234, 1234}), qint64(2600),
            "bad",
            "Heavy throttling: under load the CPU fell to 1,304 MHz, 50% of its 2,600 MHz base clock. "
            "Usually dust, dried thermal paste or a weak fan.");
        // With a base of 0 `idle_at` gives no record. The run is still judged, and the summary
        // says that the base is missing instead of printing 0 MHz.
        testkit::row("no base clock", v({2500, 2500, 2500, 2500, 2500, 2500, 2500, 2500}), qint64(0), "good",
                     "No thermal throttling: 2,500 MHz after 8 s at full load (base "
                     "clock not reported, peak 2,500 MHz).");
    }
    void verdict() {
        QFETCH(Recs, mhz);
        QFETCH(qint64, base);
        QFETCH(QString, verdict);
        QFETCH(QString, summary);
        eng::StressTest t(8);
        t.samples = samples_of(mhz);
        Rec r = t.result(idle_at(base));
        QCOMPARE(QString::fromStdString(rec::str(r["verdict"])), verdict);
        QCOMPARE(QString::fromStdString(rec::str(r["summary"])), summary);
        // A missing idle record appears as `base_mhz` 0, not as null.
        QCOMPARE(r["base_mhz"].get<std::int64_t>(), base);
    }

    // Without six clock values there is no judgement; the reason given is what was missing.
    void no_judgement_data() {
        // Two counts matter. Fewer than six samples means the run was too short; enough samples
        // with fewer than six usable clock values means the clock was the problem.
        QTest::addColumn<Recs>("mhz");
        QTest::addColumn<QString>("summary");  // "" for a judged run
        const QString early = "The test was stopped too early to judge.";
        const QString clock = "The processor clock could not be read, so throttling could not be judged.";
        const Rec none;
        testkit::row("no sample", Recs{}, early);
        testkit::row("five samples", Recs{2000.0, 2000.0, 2000.0, 2000.0, 2000.0}, early);
        testkit::row("clock never read in a full run",
                     Recs{none, none, none, none, none, none, none, none, none, none}, clock);
        testkit::row("five clock values in seven samples: none and zero left out",
                     Recs{2000.0, none, 2000.0, 0.0, 2000.0, 2000.0, 2000.0}, clock);
        testkit::row("six clock values in eight samples",
                     Recs{2000.0, none, 2000.0, 0.0, 2000.0, 2000.0, 2000.0, 2000.0}, "");
    }
    void no_judgement() {
        QFETCH(Recs, mhz);
        QFETCH(QString, summary);
        eng::StressTest t(10);
        t.samples = samples_of(mhz);
        Rec r = t.result(idle_at(2000));
        // For a refused run the whole record is compared, so no figures may stand beside the
        // reason.
        if (summary.isEmpty())
            QCOMPARE(r["ok"], Rec(true));
        else
            QCOMPARE(r, (Rec{{"ok", false}, {"summary", summary.toStdString()}}));
    }

    void good_summary_names_the_time_run() {
        eng::StressTest t(30);  // stopped after ten of thirty seconds
        t.samples = samples_of(Recs(10, Rec(2400.0)));
        // The time in the summary comes from the last sample: 10.4 is shown as 10 s, and the 30 s
        // asked for must not appear.
        t.samples.back().t = 10.4;
        QCOMPARE(
            rec::str(t.result(idle_at(2400))["summary"]),
            std::string("No thermal throttling: 2,400 MHz after 10 s at full load (base clock 2,400 MHz, "
                        "peak 2,400 MHz)."));
    }

    void record_figures() {
        eng::StressTest t(6);
        // Six clock values: the first-five and last-five windows overlap. A sample without a
        // clock still counts for the load.
        t.samples = samples_of({3000.0, 2000.0, 2500.0, nullptr, 2400.0, 2300.0, 2200.0},
                               {10, 20, 100, 90, 80, 71, 70.2});
        t.samples.back().t = 7.3;
        Rec r = t.result(idle_at(2400));
        std::vector<std::string> keys;
        for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
        // The order of the keys is checked too. It is not alphabetical, so the record has to keep
        // the order in which the keys were added.
        QCOMPARE(keys, (std::vector<std::string>{"ok", "seconds", "avg_load", "start_mhz", "end_mhz",
                                                 "base_mhz", "drop_pct", "min_mhz", "verdict", "summary"}));
        QCOMPARE(r["seconds"], Rec(7.3));
        QCOMPARE(r["avg_load"], Rec(82.2));   // (100+90+80+71+70.2)/5 = 82.24
        QCOMPARE(r["start_mhz"], Rec(2440));  // 3000 2000 2500 2400 2300
        QCOMPARE(r["end_mhz"], Rec(2280));    // 2000 2500 2400 2300 2200
        QCOMPARE(r["drop_pct"], Rec(6.6));    // 160*100/2440 = 6.557...
        // The second clock value, 2000, is lower and would be the answer if the first two were
        // counted.
        QCOMPARE(r["min_mhz"], Rec(2200));    // the first two clock values left out
        // The end clock is 2280 / 2400 = 0.95 of the base, above the 0.9 limit, although it fell
        // from the start.
        QCOMPARE(rec::str(r["verdict"]), std::string("good"));
        QVERIFY(rec::str(r["summary"]).find("peak 3,000 MHz") !=
                std::string::npos);  // the peak includes them
        QVERIFY(rec::str(r["summary"]).find("after 7 s") !=
                std::string::npos);  // 7.3 s run, not the 6 s asked for
    }

    // Ten samples keep the first-five and last-five windows apart, with means of 2000.5 and
    // 2001.5. Rounding halves up would turn the first into 2001, and cutting off the fraction
    // would turn the second into 2001; only ties to even gives 2000 and 2002.
    void means_round_ties_to_even() {
        eng::StressTest t(8);
        t.samples =
            samples_of({2000.5, 2000.5, 2000.5, 2000.5, 2000.5, 2001.5, 2001.5, 2001.5, 2001.5, 2001.5});
        Rec r = t.result(idle_at(2000));
        QCOMPARE(r["start_mhz"], Rec(2000));
        QCOMPARE(r["end_mhz"], Rec(2002));
        QCOMPARE(r["min_mhz"], Rec(2000));
    }
};

// Supplies a `main` with a QCoreApplication and no GUI. Because the Q_OBJECT class is defined in a
// .cpp file, moc's output has to be included after it.
QTEST_GUILESS_MAIN(TestCpu)
#include "test_cpu.moc"
