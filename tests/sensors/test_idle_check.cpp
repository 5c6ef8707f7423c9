// The idle-temperature check: the smoothed load, busy and sensor-less ticks, the quiet
// count, the medians of the last minute and the stored verdict; and the check driven by
// the sensor tick on a moved clock.
#include <deque>

#include <QtTest>

#include "engine/eng_cpu.h"
#include "tests/sensors/sensor_testkit.h"

using sensorkit::line_of;
using sensorkit::sensor;

namespace {

// A window whose idle check reads the scripted loads (0 once the script is used up).
struct IdleWindow : sensorkit::Window {
    std::shared_ptr<std::deque<double>> loads = std::make_shared<std::deque<double>>();
    IdleWindow() {
        auto l = loads;
        app._idle_load_source = [l] {
            if (l->empty()) return 0.0;
            double v = l->front();
            l->pop_front();
            return v;
        };
    }
    QString label() const { return app.idle_lbl->text(); }
    std::string label_colour() const { return app.idle_lbl->text_color(); }
};

const std::optional<double> NONE;

}  // namespace

class TestIdleCheck : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { testkit::use_app_exe(); }

    void first_call_only_makes_the_sampler() {
        IdleWindow w;
        QVERIFY(!w.app._cpu_sampler);
        w.app._idle_watch(100.0, 45.0, 40.0);
        QVERIFY(w.app._cpu_sampler);
        QCOMPARE(w.label(), QString("Idle temperature check: starting\u2026"));
        QCOMPARE(w.app.idle["load"], Rec(nullptr));
        QCOMPARE(w.app.idle["samples"].size(), std::size_t(0));
    }

    void load_is_smoothed_and_busy_restarts_the_quiet_time() {
        IdleWindow w;
        w.app._idle_watch(0.0, 45.0, NONE);
        *w.loads = {0, 100, 0, 0};
        w.app._idle_watch(1.5, 45.0, NONE);
        QCOMPARE(w.app.idle["load"], Rec(0.0));
        QCOMPARE(w.app.idle["start"], Rec(1.5));
        w.app._idle_watch(3.0, 45.0, NONE);
        QCOMPARE(w.app.idle["load"].get<double>(), 35.0);
        QCOMPARE(w.label(),
                 QString("Idle temperature check: waiting for the laptop to go quiet \u2014 CPU busy "
                         "(35%). Close other programs and leave it alone for 3 minutes."));
        QCOMPARE(w.label_colour(), ui::C["text2"]);
        QCOMPARE(w.app.idle["start"], Rec(nullptr));
        QCOMPARE(w.app.idle["samples"].size(), std::size_t(0));
        w.app._idle_watch(4.5, 45.0, NONE);
        QCOMPARE(w.app.idle["load"].get<double>(), 22.75);
        QVERIFY(w.label().contains("CPU busy (23%)"));
        w.app._idle_watch(6.0, 45.0, NONE);
        QCOMPARE(w.app.idle["load"].get<double>(), 14.7875);
        QCOMPARE(w.app.idle["start"], Rec(6.0));
        QCOMPARE(w.label(),
                 QString("Idle temperature check: 0 of 180 s quiet\u2026 (leave the laptop alone)"));
    }

    void a_load_of_exactly_the_limit_is_quiet() {
        IdleWindow w;
        w.app._idle_watch(0.0, 45.0, NONE);
        *w.loads = {20.0};
        w.app._idle_watch(1.5, 45.0, NONE);
        QCOMPARE(w.app.idle["start"], Rec(1.5));
    }

    void a_stress_test_counts_as_busy() {
        IdleWindow w;
        w.app._idle_watch(0.0, 45.0, NONE);
        w.app._idle_watch(1.5, 45.0, NONE);
        QCOMPARE(w.app.idle["samples"].size(), std::size_t(1));
        w.app.gstress = win::Child::start({"/bin/sleep", "5"}, {});
        w.app._idle_watch(3.0, 45.0, NONE);
        QVERIFY(w.label().contains("\u2014 a stress test is running."));
        QCOMPARE(w.app.idle["samples"].size(), std::size_t(0));
        w.app.gstress.reset();
    }

    void no_temperature_keeps_the_quiet_period() {
        IdleWindow w;
        w.app._idle_watch(0.0, 45.0, NONE);
        w.app._idle_watch(10.0, 45.0, NONE);
        w.app._idle_watch(100.0, NONE, NONE);
        QCOMPARE(w.label(), QString("Idle temperature check: waiting for a temperature sensor\u2026"));
        QCOMPARE(w.label_colour(), ui::C["muted"]);
        QCOMPARE(w.app.idle["samples"].size(), std::size_t(1));
        w.app._idle_watch(120.0, NONE, 40.0);
        QCOMPARE(w.label(),
                 QString("Idle temperature check: 110 of 180 s quiet\u2026 (leave the laptop alone)"));
    }

    void verdict_from_the_last_minute() {
        IdleWindow w;
        w.app.data = Rec::object();  // the inventory is not complete: no overall verdict yet
        w.app._idle_watch(0.0, 45.0, NONE);
        // Hot early on, normal in the last minute: only the last 60 s count, the oldest of them
        // exactly 60 s before the verdict; four processor values give the upper middle one.
        w.app._idle_watch(10.0, 90.0, NONE);
        w.app._idle_watch(129.9, 90.0, NONE);
        w.app._idle_watch(130.0, 40.0, 41.0);
        w.app._idle_watch(150.0, 42.0, NONE);
        w.app._idle_watch(170.0, 46.0, 44.0);
        w.app._idle_watch(189.9, 48.0, 43.0);
        QVERIFY(w.label().startsWith("Idle temperature check: 180 of 180"));  // 179.9 shows as 180
        QCOMPARE(w.app.idle["done"], Rec(false));
        w.app._idle_watch(190.0, NONE, NONE);  // no temperature: no verdict on this tick
        QCOMPARE(w.app.idle["done"], Rec(false));
        w.app._idle_watch(190.0, 50.0, 45.0);
        QCOMPARE(w.app.idle["done"], Rec(true));
        const std::string text =
            "Idle temperature normal after 3 min: CPU 46 \u00b0C / GPU 44 \u00b0C (typical for Laptop (model "
            "not in "
            "the list): CPU 42-52 \u00b0C, alert above 62 \u00b0C).";
        QCOMPARE(
            w.app.results["idle"],
            (Rec{
                {"verdict", "good"}, {"short", "normal idle temperature"}, {"summary", text}, {"ok", true}}));
        QCOMPARE(w.label(), QString::fromStdString("\u2713  " + text));
        QCOMPARE(w.label_colour(), ui::STATE_COL["good"]);
        QVERIFY(testkit::read_file(ui::LOG_PATH())
                    .find("idle check: Laptop (model not in the list) cpu=46.0 gpu=44.0 -> good") !=
                std::string::npos);
        // Done for the rest of the run, even while a stress test runs.
        w.app.gstress = win::Child::start({"/bin/sleep", "5"}, {});
        w.app._idle_watch(200.0, 99.0, 99.0);
        QCOMPARE(w.app.results["idle"]["summary"], Rec(text));
        QCOMPARE(w.label(), QString::fromStdString("\u2713  " + text));
        w.app.gstress.reset();
    }

    void a_hot_verdict_warns_and_counts_once_the_inventory_is_in() {
        IdleWindow w;
        for (const char* k : {"battery", "disks", "system"}) w.app.data[k] = nullptr;
        w.app.data["memory"] = nullptr;
        w.app._idle_watch(0.0, 70.0, NONE);
        w.app._idle_watch(0.0, 70.0, NONE);
        w.app._idle_watch(180.0, 70.0, NONE);
        QCOMPARE(w.app.results["idle"]["verdict"], Rec("warn"));
        QVERIFY(w.label().startsWith(
            "\u26a0  High idle temperature after 3 min doing nothing: processor 70 \u00b0C"));
        QCOMPARE(w.label_colour(), ui::STATE_COL["warn"]);
        // The overall verdict was drawn again and lists the idle result.
        bool listed = false;
        for (QLabel* l : w.app.c_sum->findChildren<QLabel*>())
            listed = listed || l->text().startsWith("High idle");
        QVERIFY(listed);
    }

    // Driven by the sensor tick on a moved clock: quiet ticks every 1.5 s give a verdict
    // after 180 s; a busy spike holds it back by starting the quiet time again.
    void through_the_tick() {
        IdleWindow w;
        const std::string line = line_of({sensor("CPU", "Cpu", "Temperature", "CPU Package", 47, 47, 47),
                                          sensor("GPU", "GpuNvidia", "Temperature", "GPU Core", 41, 41, 41)});
        auto ticks = [&](int n) {
            for (int i = 0; i < n; ++i) {
                w.tick_with(line);
                w.clock.advance(1.5);
            }
        };
        const double t0 = w.clock.now();
        ticks(1);  // makes the sampler
        ticks(60);
        QCOMPARE(w.app.idle["start"], Rec(t0 + 1.5));
        QVERIFY(w.label().startsWith("Idle temperature check: 88 of 180"));
        w.loads->push_back(100.0);  // a busy spike
        ticks(1);
        QVERIFY(w.label().contains("CPU busy (35%)"));
        ticks(2);  // 22.75, then 14.79: quiet again
        const double quiet_from = rec::num(w.app.idle["start"]).value_or(0);
        QCOMPARE(quiet_from, t0 + 63 * 1.5);
        ticks(119);
        QCOMPARE(w.app.idle["done"], Rec(false));
        ticks(1);  // 180 s after the quiet time began
        QCOMPARE(w.app.idle["done"], Rec(true));
        QCOMPARE(w.app.results["idle"]["summary"],
                 Rec("Idle temperature normal after 3 min: CPU 47 \u00b0C / GPU 41 \u00b0C (typical for "
                     "Laptop (model "
                     "not in the list): CPU 42-52 \u00b0C, alert above 62 \u00b0C)."));
    }

    void a_failing_check_is_logged_and_the_tick_goes_on() {
        IdleWindow w;
        w.app._idle_load_source = []() -> double { throw std::runtime_error("no processor times"); };
        w.app._cpu_sampler = std::make_shared<eng::CpuSampler>();
        w.tick_with(line_of({sensor("CPU", "Cpu", "Temperature", "CPU Package", 47, 47, 47)}));
        QVERIFY(testkit::read_file(ui::LOG_PATH()).find("idle watch: no processor times") !=
                std::string::npos);
        QCOMPARE(w.app.c_cpu_live->badge->text(), QString(" 47 \u00b0C "));
        QVERIFY(w.reports.empty());
    }
};

QTEST_MAIN(TestIdleCheck)
#include "test_idle_check.moc"
