// The rest-then-load test: its judgement at the exact limits of its rules, and its run on
// short phases with real load workers, from scripted battery readings and from the
// simulated battery driver, which reacts to the load.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <limits>
#include <set>
#include <sstream>
#include <thread>

#include <QtTest>

#include "battery_cells/vesk_battery_cells.h"
#include "engine/eng_cpu.h"
#include "tests/testkit/jobs.h"
#include "tests/testkit/processes.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

using testkit::json;
namespace fs = std::filesystem;

namespace {

Rec reading(std::optional<double> volts, double watts, bool on_ac = false) {
    return Rec{{"voltage_v", volts ? Rec(*volts) : Rec(nullptr)},
               {"rate_w", watts},
               {"capacity_mwh", 30000},
               {"on_ac", on_ac},
               {"charging", false},
               {"critical", false}};
}

using testkit::burn_workers;

// Battery readings played to a test from any thread: the n-th call's answer. A call in
// `holds` waits inside the reading until the test releases it, so that the test acts at a
// known point of the run however busy the machine is.
struct Script {
    std::function<Rec(int)> answer;
    std::set<int> holds;
    std::atomic<int> calls{0}, held{-1}, released{-1};

    // Waits until the run is inside reading `n`.
    bool reached(int n) const {
        return QTest::qWaitFor([&] { return held.load() == n; }, testkit::kEndMs);
    }
    void release(int n) { released = n; }
};
cells::LoadTest::Reader reader(const std::shared_ptr<Script>& s) {
    return [s] {
        const int n = s->calls++;
        if (s->holds.count(n)) {
            s->held = n;
            while (s->released.load() < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return s->answer(n);
    };
}

// Paces the load run of `t` by a clock of the test's own: each one-second step of the
// run is a short pause and exactly one second on the run's clock, so that a load of n
// seconds gives its n samples at 1, 2 ... n s however busy the machine is.
void pace(cells::LoadTest& t) {
    t._pace = [](eng::StressTest& s) {
        auto now = std::make_shared<double>(0.0);
        s._clock = [now] { return *now; };
        s._wait = [now] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            *now += 1.0;
        };
    };
}

QString text(const cells::CheckResult& r) {
    return QString::fromStdString(r.state + " | " + r.value + " | " + r.note);
}
QString text(const std::optional<cells::CheckResult>& r) {
    return r ? text(*r) : QString("none");
}

}  // namespace

class TestLoadTest : public QObject {
    Q_OBJECT
    std::vector<std::shared_ptr<Script>> scripts_;

    // A script whose held readings the test's end lets go, also when the test fails.
    std::shared_ptr<Script> script(std::function<Rec(int)> answer) {
        auto s = std::make_shared<Script>();
        s->answer = std::move(answer);
        scripts_.push_back(s);
        return s;
    }

  private slots:
    void initTestCase() { testkit::use_app_exe(); }
    void cleanup() {
        for (const auto& s : scripts_) s->release(std::numeric_limits<int>::max());
        scripts_.clear();
    }

    // Six rest readings of (iv, ip); load readings of (lv, lp) at 1 to 17 s and `tail` more
    // in the last 12 s of the 30 s load; `dip`, when given, the voltage of the reading at 2 s.
    void judge_data() {
        QTest::addColumn<double>("iv");
        QTest::addColumn<double>("ip");
        QTest::addColumn<double>("lv");
        QTest::addColumn<double>("lp");
        QTest::addColumn<int>("cells");  // 0: unknown
        QTest::addColumn<QVariant>("pct");
        QTest::addColumn<int>("tail");
        QTest::addColumn<QVariant>("dip");
        QTest::addColumn<QString>("want");
        const QString good = "The voltage holds well under load: no sign of a weak cell.";
        const QString warn =
            "The voltage drops more than normal under load: the cells are aged or one is weak.";
        testkit::row(
            "an unknown count is 3 cells", 12.0, 6.0, 11.7, 20.0, 0, QVariant(), 13, QVariant(),
            "good | 3.90 V per cell under 20 W (was 4.00 V at 6 W) · about 83 mΩ per cell | " + good);
        testkit::row(
            "7.9 W more is not enough", 12.0, 6.0, 11.7, 13.9, 3, QVariant(), 13, QVariant(),
            "info | 3.90 V per cell under 14 W (was 4.00 V at 6 W) | The processor didn't draw enough "
            "extra "
            "power to judge the cells (the laptop may limit power on battery).");
        testkit::row("8 W more is judged", 12.0, 6.0, 11.7, 14.0, 3, QVariant(), 13, QVariant(),
                     "good | 3.90 V per cell under 14 W (was 4.00 V at 6 W) · about openΩ | " + good);
        testkit::row("a current rise of 0.3 A gives no resistance", 10.0, 10.0, 15.0, 19.5, 3, QVariant(), 13,
                     QVariant(), "good | 5.00 V per cell under 20 W (was 3.33 V at 10 W) | " + good);
        testkit::row("a voltage that rose gives no resistance", 10.0, 10.0, 15.0, 19.6, 3, QVariant(), 13,
                     QVariant(), "good | 5.00 V per cell under 20 W (was 3.33 V at 10 W) | " + good);
        testkit::row("no drop at all", 12.0, 6.0, 12.0, 20.0, 3, QVariant(), 13, QVariant(),
                     "good | 4.00 V per cell under 20 W (was 4.00 V at 6 W) | " + good);
        testkit::row(
            "3.3 V per cell is not bad", 11.4, 6.0, 9.9, 24.0, 3, QVariant(), 13, QVariant(),
            "warn | 3.30 V per cell under 24 W (was 3.80 V at 6 W) · about 263 mΩ per cell | " + warn);
        const QString weak =
            " V per cell under load. Healthy cells stay above 3.4 V: one or more cells is weak. "
            "Expect sudden shutdowns on battery.";
        testkit::row(
            "3.29 V per cell, charge unknown", 11.4, 6.0, 9.87, 24.0, 3, QVariant(), 13, QVariant(),
            "bad | 3.29 V per cell under 24 W (was 3.80 V at 6 W) · about 268 mΩ per cell | The voltage "
            "fell "
            "to 3.29" +
                weak);
        testkit::row(
            "3.29 V per cell at 25 %", 11.4, 6.0, 9.87, 24.0, 3, QVariant(25), 13, QVariant(),
            "bad | 3.29 V per cell under 24 W (was 3.80 V at 6 W) · about 268 mΩ per cell | The voltage "
            "fell "
            "to 3.29" +
                weak);
        testkit::row(
            "3.29 V per cell at 24 %", 11.4, 6.0, 9.87, 24.0, 3, QVariant(24), 13, QVariant(),
            "warn | 3.29 V per cell under 24 W (was 3.80 V at 6 W) · about 268 mΩ per cell | " + warn);
        testkit::row(
            "a dip early in the load counts", 12.0, 6.0, 11.7, 20.0, 3, QVariant(), 13, QVariant(9.6),
            "bad | 3.90 V per cell under 20 W (was 4.00 V at 6 W) · about 83 mΩ per cell | The voltage "
            "fell to "
            "3.20" +
                weak);
        testkit::row(
            "0.15 ohm and 0.3 V per cell", 12.0, 6.0, 11.1, 27.75, 3, QVariant(), 13, QVariant(),
            "good | 3.70 V per cell under 28 W (was 4.00 V at 6 W) · about 150 mΩ per cell | " + good);
        testkit::row(
            "a resistance just above 0.15 ohm", 12.0, 6.0, 11.1, 27.0, 3, QVariant(), 13, QVariant(),
            "warn | 3.70 V per cell under 27 W (was 4.00 V at 6 W) · about 155 mΩ per cell | " + warn);
        testkit::row(
            "a sag just above 0.3 V", 12.0, 6.0, 11.07, 60.0, 3, QVariant(), 13, QVariant(),
            "warn | 3.69 V per cell under 60 W (was 4.00 V at 6 W) · about 63 mΩ per cell | " + warn);
        testkit::row("3 readings in the last 12 s", 12.0, 6.0, 11.7, 20.0, 3, QVariant(), 3, QVariant(),
                     "unknown | Not enough readings | The battery driver didn't update during the test.");
        testkit::row(
            "4 readings in the last 12 s", 12.0, 6.0, 11.7, 20.0, 3, QVariant(), 4, QVariant(),
            "good | 3.90 V per cell under 20 W (was 4.00 V at 6 W) · about 83 mΩ per cell | " + good);
    }
    void judge() {
        QFETCH(double, iv);
        QFETCH(double, ip);
        QFETCH(double, lv);
        QFETCH(double, lp);
        QFETCH(int, cells);
        QFETCH(QVariant, pct);
        QFETCH(int, tail);
        QFETCH(QVariant, dip);
        QFETCH(QString, want);
        std::vector<Rec> rest(6, reading(iv, ip));
        std::vector<std::pair<double, Rec>> load;
        for (int t = 1; t <= 17; ++t)
            load.emplace_back(t, reading(t == 2 && !dip.isNull() ? dip.toDouble() : lv, lp));
        for (int t = 31 - tail; t <= 30; ++t) load.emplace_back(t, reading(lv, lp));
        const cells::CheckResult r =
            cells::judge_readings(rest, load, cells ? std::optional<int>(cells) : std::nullopt, 30,
                                  pct.isNull() ? std::nullopt : std::optional<double>(pct.toDouble()));
        if (want.contains("openΩ")) {  // a resistance is worked out: its figure does not matter here
            QVERIFY2(QString::fromStdString(r.value).contains(" mΩ per cell"), qPrintable(text(r)));
            return;
        }
        QCOMPARE(text(r), want);
    }

    // Which readings count: the last six at rest (an even count takes the mean of the two
    // middle ones), load readings without a voltage only for the power, and a driver that
    // does not know the rate as 0 W.
    void judge_counts_the_right_readings() {
        std::vector<Rec> rest(6, reading(9.0, 50.0));  // too early to count
        for (double v : {12.4, 11.9, 12.3, 12.0, 12.2, 12.1}) rest.push_back(reading(v, 0.0));
        std::vector<std::pair<double, Rec>> load;
        for (int t = 18; t <= 30; ++t)
            load.emplace_back(t, reading(t % 2 ? std::nullopt : std::optional(11.7), 20));
        const cells::CheckResult r = cells::judge_readings(rest, load, 3, 30, std::nullopt);
        QCOMPARE(QString::fromStdString(r.value),
                 QString("3.90 V per cell under 20 W (was 4.05 V at 0 W) · about 88 "
                         "mΩ per cell"));
    }

    void judge_without_a_rest_voltage() {
        std::vector<Rec> rest(6, reading(std::nullopt, 6));
        std::vector<std::pair<double, Rec>> load(13, {20.0, reading(11.7, 20)});
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, cells::judge_readings(rest, load, 3, 30, std::nullopt));
    }

    // ---- runs on short phases, from scripted readings ----

    void charger_plugged_in_at_start() {
        testkit::Sandbox box;
        auto s = script([](int) { return reading(12.6, 0.0, true); });
        auto t = std::make_shared<cells::LoadTest>(3, 3, 5, reader(s));
        t->start();
        QCOMPARE(t->state(), std::string("running"));
        QVERIFY(testkit::ends(*t));
        TESTKIT_COMPARE_STATE(*t, "error");
        QCOMPARE(
            text(t->outcome()),
            QString(
                "unknown | Could not run | Unplug the charger first: the test needs the laptop on battery."));
        QVERIFY(t->idle().empty());
        QCOMPARE(s->calls.load(), 1);
        QVERIFY(burn_workers().empty());
    }

    // A driver that gives no reading at all is not taken for a plugged-in charger.
    void no_reading_from_the_driver() {
        testkit::Sandbox box;
        auto s = script([](int) { return Rec(nullptr); });
        auto t = std::make_shared<cells::LoadTest>(3, 3, 5, reader(s));
        t->start();
        QVERIFY(testkit::ends(*t));
        TESTKIT_COMPARE_STATE(*t, "error");
        QCOMPARE(QString::fromStdString(t->error()), QString(cells::LoadTest::NO_READING));
    }

    void reader_failure_at_rest() {
        testkit::Sandbox box;
        auto s = script([](int n) -> Rec {
            if (n == 1) throw std::runtime_error("the battery driver went away");
            return reading(12.0, 6);
        });
        auto t = std::make_shared<cells::LoadTest>(3, 3, 5, reader(s));
        t->start();
        QVERIFY(testkit::ends(*t));
        QCOMPARE(text(t->outcome()), QString("unknown | Could not run | the battery driver went away"));
        QCOMPARE(t->idle().size(), std::size_t(1));  // what was read stays
    }

    void reader_failure_under_load_ends_the_workers() {
        testkit::Sandbox box;
        box.set_machine({{"logical_processors", 2}});
        auto s = script([](int n) -> Rec {
            if (n == 4) throw std::runtime_error("the battery driver went away");
            return reading(12.0, 6);
        });
        auto t = std::make_shared<cells::LoadTest>(3, 2, 6, reader(s));
        pace(*t);
        t->start();
        QVERIFY(testkit::ends(*t));
        QCOMPARE(text(t->outcome()), QString("unknown | Could not run | the battery driver went away"));
        QCOMPARE(t->load().size(), std::size_t(2));
        QVERIFY(burn_workers().empty());
    }

    // A stop during a rest reading: that reading is kept, and none follows.
    void stop_at_rest() {
        testkit::Sandbox box;
        auto s = script([](int) { return reading(12.0, 6); });
        s->holds = {1};
        auto t = std::make_shared<cells::LoadTest>(3, 12, 30, reader(s));
        t->start();
        QVERIFY(s->reached(1));
        t->stop();
        s->release(1);
        QVERIFY(testkit::ends(*t));
        TESTKIT_COMPARE_STATE(*t, "stopped");
        QVERIFY(!t->outcome());
        QCOMPARE(s->calls.load(), 2);  // no reading after the stop
        QCOMPARE(t->idle().size(), std::size_t(2));
        QVERIFY(t->load().empty());
    }

    // A stop as the load begins: in the last rest reading, the load never starts; in the
    // first load reading, the load ends after that step and its workers are ended.
    void stop_as_the_load_begins_data() {
        QTest::addColumn<int>("at");       // the reading the stop comes in
        QTest::addColumn<int>("workers");  // load workers running then
        QTest::addColumn<int>("loaded");   // load readings kept
        testkit::row("in the last rest reading", 0, 0, 0);
        testkit::row("in the first load reading", 1, 2, 1);
    }
    void stop_as_the_load_begins() {
        QFETCH(int, at);
        QFETCH(int, workers);
        QFETCH(int, loaded);
        testkit::Sandbox box;
        box.set_machine({{"logical_processors", 2}});
        auto s = script([](int) { return reading(12.0, 6); });
        s->holds = {at};
        auto t = std::make_shared<cells::LoadTest>(3, 1, 30, reader(s));
        t->start();
        QVERIFY(s->reached(at));
        QCOMPARE(int(burn_workers().size()), workers);
        t->stop();
        s->release(at);
        QVERIFY(testkit::ends(*t));
        TESTKIT_COMPARE_STATE(*t, "stopped");
        QCOMPARE(s->calls.load(), at + 1);
        QCOMPARE(t->load().size(), std::size_t(loaded));
        QVERIFY(burn_workers().empty());
    }

    // The charger plugged in during the load: the load runs on to its end, then the run
    // fails; a stop asked meanwhile wins.
    void charger_plugged_in_under_load() {
        testkit::Sandbox box;
        box.set_machine({{"logical_processors", 2}});
        auto s = script([](int n) { return reading(12.0, 6, n >= 4); });
        s->holds = {2};
        auto t = std::make_shared<cells::LoadTest>(3, 2, 5, reader(s));
        pace(*t);
        t->start();
        QVERIFY(s->reached(2));
        QCOMPARE(burn_workers().size(), std::size_t(2));  // the first load reading: under load
        s->release(2);
        QVERIFY(testkit::ends(*t));
        QCOMPARE(text(t->outcome()),
                 QString("unknown | Could not run | The charger was plugged in during the test. "
                         "Unplug it and run it again."));
        QCOMPARE(t->load().size(), std::size_t(5));  // the load ran its length
        QVERIFY(burn_workers().empty());

        auto s2 = script([](int n) { return reading(12.0, 6, n >= 3); });
        s2->holds = {3};
        auto t2 = std::make_shared<cells::LoadTest>(3, 2, 30, reader(s2));
        t2->start();
        QVERIFY(s2->reached(3));  // the second load reading, on the charger
        t2->stop();
        s2->release(3);
        QVERIFY(testkit::ends(*t2));
        TESTKIT_COMPARE_STATE(*t2, "stopped");
        QCOMPARE(t2->load().size(), std::size_t(2));
        QVERIFY(burn_workers().empty());
    }

    void no_voltage_ends_in_error() {
        testkit::Sandbox box;
        box.set_machine({{"logical_processors", 1}});
        auto s = script([](int) { return reading(std::nullopt, 6); });
        auto t = std::make_shared<cells::LoadTest>(3, 2, 5, reader(s));
        pace(*t);
        t->start();
        QVERIFY(testkit::ends(*t));
        TESTKIT_COMPARE_STATE(*t, "error");
        QCOMPARE(QString::fromStdString(t->error()), QString(cells::LoadTest::NO_VOLTAGE));
    }

    // A whole run: progress over both phases (seen from inside the second rest reading and
    // the first load reading), the judgement, and the card's second judgement with the
    // charge at the start.
    void a_whole_run() {
        testkit::Sandbox box;
        box.set_machine({{"logical_processors", 2}});
        // 3.2 V per cell under load: weak at any charge the worker does not know.
        auto s = script([](int n) { return n < 3 ? reading(12.0, 6) : reading(9.6, 26); });
        s->holds = {1, 3};
        auto t = std::make_shared<cells::LoadTest>(3, 3, 5, reader(s));
        pace(*t);
        t->start();
        QVERIFY(s->reached(1));
        QCOMPARE(t->phase(), std::string("Reading the battery at rest"));
        QCOMPARE(t->frac.load(), 1.0 / 8);
        s->release(1);
        QVERIFY(s->reached(3));
        QCOMPARE(t->phase(), std::string("Every processor core busy"));
        QCOMPARE(t->frac.load(), 3.0 / 8);  // the rest phase's share while the workers start
        s->release(3);
        QVERIFY(testkit::ends(*t));
        TESTKIT_COMPARE_STATE(*t, "done");
        QCOMPARE(t->frac.load(), 1.0);
        QCOMPARE(t->idle().size(), std::size_t(3));
        QCOMPARE(t->load().size(), std::size_t(5));
        QCOMPARE(QString::fromStdString(t->outcome()->state), QString("bad"));

        t->_pct = 20;  // below 25 % a low voltage is no sign of a weak cell
        t->_judge_again();
        QVERIFY(t->_judged);
        QCOMPARE(QString::fromStdString(t->outcome()->state), QString("warn"));
        QVERIFY(burn_workers().empty());
    }

    // ---- runs against the simulated battery driver ----

    void simulated_battery_data() {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("starts");
        testkit::row("healthy cells", "default", "good",
                     "3.94 V per cell under 27 W (was 4.03 V at 8 W) · about 5");
        testkit::row("a weak cell", "weak_cells", "bad", "3.04 V per cell under 29 W (was 3.64 V at 7 W)");
    }
    void simulated_battery() {
        QFETCH(QString, profile);
        QFETCH(QString, state);
        QFETCH(QString, starts);
        testkit::Sandbox box(profile.toStdString());
        box.set_machine({{"logical_processors", 2}});
        auto t = std::make_shared<cells::LoadTest>(3, 2, 5);
        pace(*t);
        t->start();
        QVERIFY(testkit::ends(*t));
        TESTKIT_COMPARE_STATE(*t, "done");
        QCOMPARE(t->load().size(), std::size_t(5));
        const cells::CheckResult r = *t->outcome();
        QCOMPARE(QString::fromStdString(r.state), state);
        QVERIFY2(QString::fromStdString(r.value).startsWith(starts), r.value.c_str());
    }

    // The battery's timeline: the charger is plugged in at 4 s, during the load.
    void simulated_charger_plugged_in_under_load() {
        testkit::Sandbox box;
        box.set_machine({{"logical_processors", 1}});
        Rec bats = json(QString::fromStdString(testkit::read_file(box.profile() + "/batteries.json")));
        bats["interfaces"][0]["timeline"] = json(R"([{"seconds": 4}, {"power_state": 5, "rate": 20000}])");
        box.write_profile("batteries.json", bats.dump());
        auto t = std::make_shared<cells::LoadTest>(3, 2, 5);
        t->start();
        QVERIFY(testkit::ends(*t));
        TESTKIT_COMPARE_STATE(*t, "error");
        QCOMPARE(QString::fromStdString(t->error()), QString(cells::LoadTest::PLUGGED_IN));
    }
};

QTEST_GUILESS_MAIN(TestLoadTest)
#include "test_load_test.moc"
