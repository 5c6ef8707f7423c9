// The live sensor tick: the Processor and Graphics tiles, history, charts and badges from
// the service's readings, the fall-backs, readings that stop coming, and bad readings that
// must not stop the tick; the sensor trees.
#include <QtTest>

#include "core/vesk_clock.h"
#include "core/vesk_guard.h"
#include "engine/eng_temps.h"
#include "sensors/vesk_sensor_service.h"
#include "tests/sensors/sensor_testkit.h"
#include "tests/testkit/rows.h"

using sensorkit::line_of;
using sensorkit::sensor;

// Needed for the std::string columns of the tables below.
Q_DECLARE_METATYPE(std::string)

namespace {

// The same v serves as value, min and max, so a text passed here lands in all three columns of the
// tree.
Rec cpu_temp(const std::string& name, const Rec& v) {
    return sensor("Intel Core i5", "Cpu", "Temperature", name, v, v, v);
}
Rec gpu_temp(const Rec& v) {
    return sensor("NVIDIA GeForce MX450", "GpuNvidia", "Temperature", "GPU Core", v, v, v);
}

const std::string& col(const std::string& state) {
    return ui::STATE_COL[state];
}

}  // namespace

// The usual course of a test is to set up a sensorkit::Window, feed it a line with tick_with,
// which also runs a tick, and read the tile back with tile_texts. Readings there age when
// w.clock.advance() is called, so limits such as 4.5 s and 300 s can be met to a tenth of a
// second. a_reader_that_exits_after_a_few_lines goes without the Window and runs in real time.
class TestSensorTick : public QObject {
    Q_OBJECT
  private slots:
    // Some tests below start a real reader process, which is looked for beside the program, so the
    // program path has to be the app's.
    void initTestCase() { testkit::use_app_exe(); }

    // ---- the Processor tile, its badge and the history ----

    void processor_tile_data() {
        // big, sub and state describe the tile; cpu_points and avg_points are the lengths of the
        // two histories after a single tick.
        QTest::addColumn<Rec>("records");
        QTest::addColumn<Rec>("cooling");  // the "cpu" test result, null for none
        QTest::addColumn<bool>("admin");
        QTest::addColumn<QString>("big");
        QTest::addColumn<QString>("sub");
        QTest::addColumn<std::string>("state");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<int>("cpu_points");
        QTest::addColumn<int>("avg_points");
        QTest::addColumn<int>("reports");  // failures reported by the tick (once each)
        const Rec none = nullptr;
        const Rec cores = Rec::array({cpu_temp("CPU Core #1", 60), cpu_temp("CPU Core #2", 71.4),
                                      cpu_temp("CPU Package", 92), cpu_temp("Core Average", 66.5)});
        // 66.5 shows as 66 because a tie goes to the even number. The hotspot is the hottest core,
        // 71.4, and not the package at 92.
        testkit::row("package, average and hotspot", cores, none, true, "66 \u00b0C",
                     "average of cores\nhotspot 71 \u00b0C", std::string("warn"), " 66 \u00b0C ", 1, 1, 0);
        // 45.5 goes to 46, again the even neighbour. With no average to show, the package takes
        // the large text and the average's history gets no point.
        testkit::row("package alone: named as such, no average point",
                     Rec::array({cpu_temp("CPU Package", 45.5)}), none, true, "46 \u00b0C", "package",
                     std::string("good"), " 46 \u00b0C ", 1, 0, 0);
        // "Core Max" comes before "CPU Package" and is taken as the package, so the hotspot is 98
        // and not 50.
        testkit::row("average without cores: the hotspot is the package",
                     Rec::array({cpu_temp("Core Max", 98.0), cpu_temp("CPU Package", 50),
                                 cpu_temp("Core Average", 80)}),
                     none, true, "80 \u00b0C", "average of cores\nhotspot 98 \u00b0C", std::string("bad"),
                     " 80 \u00b0C ", 1, 1, 0);
        // The two cores would average 51, but without a package value the tile, the badge and both
        // histories treat the processor as having no sensor.
        testkit::row("cores but no package: no point, no sensor",
                     Rec::array({cpu_temp("CPU Core #1", 50), cpu_temp("CPU Core #2", 52)}), none, true,
                     "\u2014", "This PC doesn't report CPU temperature to apps", std::string("unknown"),
                     " No CPU sensor ", 0, 0, 0);
        // With a live value the cooling result is added to the small text, and the large text and
        // the badge stay with the reading.
        testkit::row("live value and a cooling result", cores,
                     testkit::json(R"({"verdict": "good", "short": "Passed, 88 °C"})"), true, "66 \u00b0C",
                     "average of cores\nhotspot 71 \u00b0C \u00b7 cooling Passed, 88 \u00b0C",
                     std::string("warn"), " 66 \u00b0C ", 1, 1, 0);
        // Without a live value the cooling result takes over the large text, and its verdict sets
        // the tile's colour. The badge still says that there is no sensor.
        testkit::row("no value, a cooling result", Rec::array(),
                     testkit::json(R"({"verdict": "warn", "short": "Hot, 97 °C"})"), true, "Hot, 97 \u00b0C",
                     "Cooling test result", std::string("warn"), " No CPU sensor ", 0, 0, 0);
        // Same empty readings as in the case before, but no cooling result to show: the small text
        // then gives the reason, which here is the missing administrator rights.
        testkit::row("no value, no administrator", Rec::array(), none, false, "\u2014",
                     "Run as administrator to see the temperature", std::string("unknown"), " No CPU sensor ",
                     0, 0, 0);
        // "hot" gets through the pump because the sensor has no smoothed number yet. The tile then
        // takes it as no reading, and no point goes into the history.
        testkit::row("a text where the package value belongs", Rec::array({cpu_temp("CPU Package", "hot")}),
                     none, true, "\u2014", "This PC doesn't report CPU temperature to apps",
                     std::string("unknown"), " No CPU sensor ", 0, 0,
                     1);  // the sensor tree cannot show the text
    }
    void processor_tile() {
        QFETCH(Rec, records);
        QFETCH(Rec, cooling);
        QFETCH(bool, admin);
        QFETCH(QString, big);
        QFETCH(QString, sub);
        QFETCH(std::string, state);
        QFETCH(QString, badge);
        QFETCH(int, cpu_points);
        QFETCH(int, avg_points);
        QFETCH(int, reports);
        sensorkit::Window w;
        w.box.set_machine({{"admin", admin}});
        // No thermal zones: the fall-back has nothing to add.
        w.box.write_profile("counters.json", "{}");
        w.box.clear_ps_rules();
        // Set before the tick, because the tick is what puts the result into the tile.
        if (!cooling.is_null()) w.app.results["cpu"] = cooling;
        std::vector<Rec> list(records.begin(), records.end());
        w.tick_with(line_of(list));
        // All three parts are compared: large text, small text and the colour that belongs to the
        // state.
        QCOMPARE(sensorkit::tile_texts(w.app, "cpu"),
                 (QStringList{big, sub, QString::fromStdString(col(state))}));
        QCOMPARE(w.app.c_cpu_live->badge->text(), badge);
        QCOMPARE(int(w.app.hist["cpu"].size()), cpu_points);
        QCOMPARE(int(w.app.hist["cpuavg"].size()), avg_points);
        // The window gathers here what the tick reported as failures, so a row that expects 0 also
        // shows that nothing was swallowed on the way.
        QCOMPARE(int(w.reports.size()), reports);
    }

    void starting_then_no_driver_text() {
        sensorkit::Window w("default", true);
        w.box.write_profile("sensors/lines.jsonl", "");  // a reader that prints nothing
        // sc knows no PawnIO service, and that is the reason the tile has to give in the end.
        w.box.write_profile("sc.json", R"({"services": {}})");
        w.box.write_profile("counters.json", "{}");
        w.box.clear_ps_rules();
        w.app._start_sensors();
        QVERIFY(w.app.sensors->proc);
        w.app._sensor_tick();
        // mid(0, 2) leaves the colour out of the comparison.
        QCOMPARE(sensorkit::tile_texts(w.app, "cpu").mid(0, 2),
                 (QStringList{"\u2026", "Starting the sensors\u2026"}));
        // The reader is still running but has printed nothing. After 25 s the tile stops saying
        // that the sensors are starting and names the missing driver.
        w.clock.advance(25.0);
        w.app._sensor_tick();
        QCOMPARE(sensorkit::tile_texts(w.app, "cpu").mid(0, 2),
                 (QStringList{"\u2014", "Temperature needs the sensor driver (Sensors tab)"}));
        // _start_sensors() above started a real process, which has to be ended here.
        w.app.sensors->stop();
    }

    // ---- the Graphics tile ----

    void graphics_tile_data() {
        QTest::addColumn<Rec>("adapters");  // the inventory's "adapters", null: not read yet
        QTest::addColumn<QString>("sub");
        testkit::row("inventory still missing: the reader's name", Rec(), "NVIDIA GeForce MX450");
        // The limit is 2 GiB, 2147483648 bytes. "Small" is one byte short and the first adapter
        // gives no size; "Big one" then wins by its place in the list although "Bigger" has more.
        testkit::row("the first adapter with 2 GiB",
                     testkit::json(R"([{"name": "Intel Iris Xe"}, {"name": "Small", "vram": 2147483647},
                                 {"name": "Big one", "vram": 2147483648}, {"name": "Bigger", "vram": 8589934592}])"),
                     "Big one");
        // A size of null counts as too small, so the name comes from the reader's record again.
        testkit::row("no adapter that big", testkit::json(R"([{"name": "Intel Iris Xe", "vram": null}])"),
                     "NVIDIA GeForce MX450");
    }
    void graphics_tile() {
        QFETCH(Rec, adapters);
        QFETCH(QString, sub);
        sensorkit::Window w;
        // For null the key is left out altogether, which is how the data looks before the
        // inventory has been read.
        if (!adapters.is_null()) w.app.data["adapters"] = adapters;
        w.tick_with(line_of({gpu_temp(86.0)}));
        QCOMPARE(sensorkit::tile_texts(w.app, "gpu"),
                 (QStringList{"86 \u00b0C", sub, QString::fromStdString(col("warn"))}));
        QCOMPARE(w.app.c_gpu_live->badge->text(), QString(" 86 \u00b0C "));
        QCOMPARE(int(w.app.hist["gpu"].size()), 1);
    }

    void graphics_fall_back_to_the_display_driver() {
        sensorkit::Window w;
        // The driver gives tenths of a degree: the second adapter's 634 is 63.4 and shows as 63.
        // It is asked because the reader's line below has no graphics record.
        w.box.write_profile("display_adapters.json", R"({"adapters": [
            {"luid": [1, 0], "perf": {"temperature": 512, "fan_rpm": 0}},
            {"luid": [2, 0], "perf": {"temperature": 634, "fan_rpm": 2100}}]})");
        w.tick_with(line_of({cpu_temp("CPU Package", 50)}));
        QCOMPARE(sensorkit::tile_texts(w.app, "gpu").mid(0, 2), (QStringList{"63 \u00b0C", "Graphics"}));
        // With the adapters gone there is no source left, and the 63 of the first tick must not
        // stay on the tile.
        w.box.write_profile("display_adapters.json", R"({"adapters": []})");
        w.clock.advance(1.5);
        w.tick_with(line_of({cpu_temp("CPU Package", 50)}));
        QCOMPARE(sensorkit::tile_texts(w.app, "gpu").mid(0, 2),
                 (QStringList{"\u2014", "Temperature not reported by the driver"}));
        QCOMPARE(w.app.c_gpu_live->badge->text(), QString(" No GPU sensor "));
    }

    // ---- readings over time ----

    void history_keeps_five_minutes() {
        sensorkit::Window w;
        const std::string line = line_of({cpu_temp("CPU Package", 50), gpu_temp(40)});
        const double t0 = w.clock.now();
        w.tick_with(line);
        // The line is fed again with each step because readings older than 4.5 s count as absent
        // and would add no point.
        w.clock.advance(299.9);
        w.tick_with(line);
        QCOMPARE(int(w.app.hist["cpu"].size()), 2);
        w.clock.advance(0.1);  // the first point is now exactly 300 s old
        w.tick_with(line);
        // Still two: the third point came in as the first one went out.
        QCOMPARE(int(w.app.hist["cpu"].size()), 2);
        // A point starts with its time, so this shows that the oldest one left is that of the
        // second tick. QCOMPARE allows doubles a tiny relative difference, so the clock's rounding
        // does no harm.
        QCOMPARE(w.app.hist["cpu"][0][0].get<double>(), t0 + 299.9);
        QCOMPARE(int(w.app.hist["gpu"].size()), 2);
        // The charts show the history: the Overview labels the package "CPU °C", the Sensors
        // tab "hotspot °C" in the warning colour.
        auto legends = [](ui::Canvas* c) {
            QStringList out;
            for (const auto& item : c->items())
                if (item.kind == ui::CanvasItem::Text && item.anchor == "nw")
                    out << QString::fromStdString(item.text);
            return out;
        };
        QVERIFY(legends(w.app.ov_chart).contains("CPU \u00b0C 50"));
        QVERIFY(legends(w.app.cpu_chart).contains("hotspot \u00b0C 50"));
        QVERIFY(legends(w.app.gpu_chart).contains("GPU \u00b0C 40"));
    }

    void stale_readings_say_the_reader_stopped() {
        sensorkit::Window w;
        // The counters, the PowerShell rules and the display adapters are all emptied. A
        // temperature from one of these fall-backs would otherwise take the place of the text
        // about the stopped reader.
        w.box.write_profile("counters.json", "{}");
        w.box.clear_ps_rules();
        w.box.write_profile("display_adapters.json", R"({"adapters": []})");
        w.tick_with(sensorkit::default_line());
        QCOMPARE(sensorkit::tile_texts(w.app, "cpu")[0], QString("44 \u00b0C"));
        w.clock.advance(4.5);  // three intervals: still live
        // A tick without a new line, as happens when the reader has gone silent.
        w.app._sensor_tick();
        QCOMPARE(sensorkit::tile_texts(w.app, "cpu")[0], QString("44 \u00b0C"));
        // Now 4.6 s since the line, just past three intervals of 1.5 s.
        w.clock.advance(0.1);
        w.app._sensor_tick();
        QCOMPARE(sensorkit::tile_texts(w.app, "cpu").mid(0, 2),
                 (QStringList{"\u2014", App::READER_STOPPED.c_str()}));
        QCOMPARE(sensorkit::tile_texts(w.app, "gpu").mid(0, 2),
                 (QStringList{"\u2014", App::READER_STOPPED.c_str()}));
        QCOMPARE(w.app.c_cpu_live->badge->text(), QString(" No CPU sensor "));
    }

    void processor_fall_back_runs_off_the_ui_thread() {
        sensorkit::Window w;
        // The WMI thermal zones answer after a long delay; the counter route has nothing.
        w.box.write_profile("counters.json", "{}");
        w.box.clear_ps_rules();
        // The thermal zone reports tenths of a kelvin: 3232 is 323.2 K, and 323.2 - 273.15 = 50.05
        // degrees Celsius.
        w.box.set_ps_rules(
            testkit::json(R"([{"match": "MSAcpi_ThermalZoneTemperature", "delay": 1.0, "json": [3232]}])"));
        eng::_temperature_state_reset();
        // Real time is measured here, since w.clock stands still unless it is advanced.
        QElapsedTimer timer;
        timer.start();
        w.app._sensor_tick();
        // The limit lies below the query's delay of 1.0 s, so a tick that waited for the answer
        // would fail here.
        QVERIFY(timer.elapsed() < 800);  // the tick did not wait for the query
        QVERIFY(w.app._acpi_busy);
        QCOMPARE(sensorkit::tile_texts(w.app, "cpu")[0], QString("\u2014"));
        QTRY_VERIFY_WITH_TIMEOUT(!w.app._acpi_busy, 20000);
        // The tolerance of 0.06 accepts 50.05 itself as well as 50.0 and 50.1, the same value cut
        // to one decimal.
        QVERIFY(w.app._acpi_v && qAbs(*w.app._acpi_v - 50.05) < 0.06);
        // Within 3 seconds of the query its answer is shown again without a new one.
        w.clock.advance(3.0);
        w.app._sensor_tick();
        QVERIFY(!w.app._acpi_busy);
        QCOMPARE(sensorkit::tile_texts(w.app, "cpu").mid(0, 2), (QStringList{"50 \u00b0C", "package"}));
        // 3.1 s after the answer, which is past the 3 s it may be reused for, so the next tick
        // starts a new query.
        w.clock.advance(0.1);
        w.app._sensor_tick();
        QVERIFY(w.app._acpi_busy);
    }

    // ---- odd reader output ----

    void odd_lines_data() {
        QTest::addColumn<std::string>("bytes");
        QTest::addColumn<QString>("big");
        const std::string good = line_of({cpu_temp("CPU Package", 61.0)});
        // Neither the broken text nor the array is an object, so both are skipped and the good
        // line is the first one published.
        testkit::row("junk before a good line", "garbage {\n[1,2]\n" + good, "61 \u00b0C");
        // The error record has no sensors at all, and the readings published before it stay.
        testkit::row("an error record after it", good + "{\"error\": \"Driver busy\"}\n", "61 \u00b0C");
        // substr takes off the line's own "\n" so that CR LF can be put in its place. The "{}" in
        // front publishes an empty list, which the good line then replaces.
        testkit::row("CR LF line ends", "{}\r\n" + good.substr(0, good.size() - 1) + "\r\n", "61 \u00b0C");
        // The sensor already has 61 as its smoothed value, so the text makes the pump give up. The
        // line that was published before it stays in the service and on the tile.
        testkit::row("a text temperature on a smoothed sensor ends the stream at the last good line",
                     good + line_of({cpu_temp("CPU Package", "n/a")}), "61 \u00b0C");
    }
    void odd_lines() {
        QFETCH(std::string, bytes);
        QFETCH(QString, big);
        sensorkit::Window w;
        w.tick_with(bytes);
        QCOMPARE(sensorkit::tile_texts(w.app, "cpu")[0], big);
    }

    void a_bad_value_is_reported_once_and_the_tick_goes_on() {
        sensorkit::Window w;
        // Core #2 holds an ordinary 55 in this first line; the text among the cores comes with
        // Core #3 in the second.
        Rec bad_core = cpu_temp("CPU Core #2", 55);
        const std::string line =
            line_of({cpu_temp("CPU Package", 60), cpu_temp("CPU Core #1", 58), bad_core,
                     sensor("Intel Core i5", "Cpu", "Load", "CPU Total", "12 %", 1, 99),
                     sensor("Intel Core i5", "Cpu", "Clock", "CPU Core #1", 2400, 800, 4200), gpu_temp(45)});
        // The load of "12 %" is a text and no temperature, so the pump passes it on and the tree
        // is the first to fail on it. The second line repeats it, and that must not count again.
        w.tick_with(line);
        // A core that comes as a text the first time it is seen passes the pump unsmoothed; the
        // core average then cannot be taken.
        w.clock.advance(1.5);
        w.tick_with(
            line_of({cpu_temp("CPU Package", 60), cpu_temp("CPU Core #1", 58),
                     sensor("Intel Core i5", "Cpu", "Temperature", "CPU Core #3", "55"),
                     sensor("Intel Core i5", "Cpu", "Load", "CPU Total", "12 %", 1, 99),
                     sensor("Intel Core i5", "Cpu", "Clock", "CPU Core #1", 2500, 800, 4200), gpu_temp(45)}));
        // The rest of the tick ran: the badges and the other rows are up to date.
        QCOMPARE(w.app.c_gpu_live->badge->text(), QString(" 45 \u00b0C "));
        // The clock's row stands behind the failing load in its tree's data, so its new value of
        // 2,500 shows that one bad row does not hold up the others.
        QVERIFY(
            sensorkit::tree_rows(w.app.trees["cpu"]).contains("    CPU Core #1|2,500 MHz|800 MHz|4,200 MHz"));
        // The core average could not be taken (a text among the cores): the tile shows the
        // package as such.
        QCOMPARE(sensorkit::tile_texts(w.app, "cpu").mid(0, 2), (QStringList{"60 \u00b0C", "package"}));
        const int reported = int(w.reports.size());
        QCOMPARE(reported, 2);  // the tree's text load and the core average, once each
        w.clock.advance(1.5);
        // The readings are only 1.5 s old and therefore still live, so this tick meets both bad
        // values again and must stay quiet about them.
        w.app._sensor_tick();
        QCOMPARE(int(w.reports.size()), reported);
    }

    // The real reader plays a few odd lines and exits; the running tick shows the good
    // readings and then that the reader stopped, never the last value frozen.
    void a_reader_that_exits_after_a_few_lines() {
        // Back to the real clock, because a real reader process supplies the lines and the app
        // ticks by itself, without any _sensor_tick() call from the test.
        vclock::set_source({});
        testkit::Sandbox box;
        // Four lines: plain text that is skipped, a good line, an error record, and a good line
        // whose storage load is a text. The last one is published too, as the pump does no
        // arithmetic on loads.
        box.write_profile("sensors/lines.jsonl",
                          "starting up\r\n" + line_of({cpu_temp("CPU Package", 52.0), gpu_temp(44.0)}) +
                              "{\"error\": \"busy\"}\r\n" +
                              line_of({cpu_temp("CPU Package", 52.0), gpu_temp(44.0),
                                       sensor("Disk", "Storage", "Load", "Used Space", "n/a", 1, 2)}));
        // The reader plays its lines once and then ends with code 3, which is checked below.
        box.write_profile("sensors/reader.json", R"({"repeat": false, "exit": 3})");
        box.write_profile("counters.json", "{}");
        box.clear_ps_rules();
        box.write_profile("display_adapters.json", R"({"adapters": []})");
        std::vector<std::string> reports;
        {
            // The App lives in a block of its own, so it is gone before the handler is taken off
            // and before `reports`, which the handler writes to, is destroyed.
            App app;
            guard::set_crash_handler([&](const std::string& t) { reports.push_back(t); });
            app.inventory.clear();
            app.root->show();
            QTRY_COMPARE_WITH_TIMEOUT(sensorkit::tile_texts(app, "cpu").mid(0, 1), QStringList{"52 \u00b0C"},
                                      10000);
            // The tile changes when the last readings pass the stale limit and not at the moment
            // the reader exits, so the wait has to be longer than three intervals.
            QTRY_COMPARE_WITH_TIMEOUT(sensorkit::tile_texts(app, "cpu").mid(0, 2),
                                      (QStringList{"\u2014", App::READER_STOPPED.c_str()}), 15000);
            QCOMPARE(sensorkit::tile_texts(app, "gpu")[1], QString(App::READER_STOPPED.c_str()));
            QCOMPARE(app.sensors->proc->wait(1.0), std::optional<int>(3));
            // The snapshot keeps the text, so tick after tick meets it again; it is still reported
            // a single time.
            QCOMPARE(int(reports.size()), 1);  // the text in the storage row, once
            while (app._acpi_busy) QTest::qWait(10);
        }
        // The handler holds a reference to the local `reports` and must not outlive this function.
        guard::set_crash_handler({});
    }

    // ---- the sensor trees ----

    void value_cells_data() {
        QTest::addColumn<Rec>("value");
        QTest::addColumn<std::string>("type");
        QTest::addColumn<std::string>("cell");
        testkit::row("temperature", Rec(45.26), std::string("Temperature"), std::string("45.3 \u00b0C"));
        testkit::row("clock grouped", Rec(3400), std::string("Clock"), std::string("3,400 MHz"));
        // 99.6 is below 100 and would keep a decimal under another type; a clock is rounded to a
        // whole number regardless, here to 100.
        testkit::row("clock is always whole", Rec(99.6), std::string("Clock"), std::string("100 MHz"));
        // Just below 100 one decimal is kept: 99.94 gives 99.9.
        testkit::row("load", Rec(99.94), std::string("Load"), std::string("99.9 %"));
        testkit::row("100 and more are whole", Rec(123.4), std::string("Power"), std::string("123 W"));
        testkit::row("fan", Rec(1234.4), std::string("Fan"), std::string("1,234 RPM"));
        // 1.25 can be held exactly in binary, so this is a true tie and the result is 1.2, not
        // 1.3.
        testkit::row("a tie goes to even", Rec(1.25), std::string("Voltage"), std::string("1.2 V"));
        // Number and unit are joined by a blank, which stays at the end when the unit is empty.
        testkit::row("no unit keeps its blank", Rec(0.5), std::string("Factor"), std::string("0.5 "));
        testkit::row("unknown type", Rec(2), std::string("Whatever"), std::string("2.0 "));
        // A missing value gives the dash alone, without the unit of its type.
        testkit::row("null", Rec(), std::string("Clock"), std::string("\u2014"));
    }
    void value_cells() {
        QFETCH(Rec, value);
        QFETCH(std::string, type);
        QFETCH(std::string, cell);
        QCOMPARE(App::_cell(value, type), cell);
    }

    void trees_in_rank_order() {
        sensorkit::Window w;
        // Kinds of hardware and types of sensor come mixed, so the order in the trees has to come
        // from their ranks. Ghost has a min and a max but no value.
        const std::string first = line_of({
            sensor("Board", "Motherboard", "Temperature", "System", 35, 30, 40),
            sensor("Disk B", "Storage", "Data", "Data Written", 12.5, 12, 13),
            sensor("Pack", "Battery", "Level", "Charge Level", 80, 79, 81),
            sensor("Disk A", "Storage", "Temperature", "Temperature", 38, 37, 39),
            sensor("DIMM", "Memory", "Data", "Memory Used", 6.2, 6, 7),
            sensor("Wi-Fi", "Network", "Throughput", "Upload", 0.2, 0, 1),
            sensor("Disk B", "Storage", "Energy", "Wear", 3, 3, 3),
            sensor("Disk B", "Storage", "Temperature", "Temperature", 41, nullptr, 44),
            sensor("Disk B", "Storage", "Load", "Used Space", 71, 71, 71),
            sensor("Ghost", "Storage", "Temperature", "Temperature", nullptr, 20, 30),
            sensor("Intel Core i5", "Cpu", "Clock", "CPU Core #1", 2400, 800, 4200),
            sensor("Intel Core i5", "Cpu", "Temperature", "CPU Package", 50, 40, 60),
            sensor("Intel Core i5", "Cpu", "Load", "CPU Total", 4.7, 1, 30),
        });
        w.tick_with(first);
        // Storage comes first, then battery, board, memory and network. Within a kind the first
        // one seen leads, so Disk B precedes Disk A. A group title is the type with an "s" added,
        // hence "Energys"; a min of null shows as a dash, and Ghost gets no row.
        QCOMPARE(sensorkit::tree_rows(w.app.trees["other"]),
                 (QStringList{"Disk B",
                              "  Temperatures",
                              "    Temperature|41.0 \u00b0C|\u2014|44.0 \u00b0C",
                              "  Datas",
                              "    Data Written|12.5 GB|12.0 GB|13.0 GB",
                              "  Loads",
                              "    Used Space|71.0 %|71.0 %|71.0 %",
                              "  Energys",
                              "    Wear|3.0 mWh|3.0 mWh|3.0 mWh",
                              "Disk A",
                              "  Temperatures",
                              "    Temperature|38.0 \u00b0C|37.0 \u00b0C|39.0 \u00b0C",
                              "Pack",
                              "  Levels",
                              "    Charge Level|80.0 %|79.0 %|81.0 %",
                              "Board",
                              "  Temperatures",
                              "    System|35.0 \u00b0C|30.0 \u00b0C|40.0 \u00b0C",
                              "DIMM",
                              "  Datas",
                              "    Memory Used|6.2 GB|6.0 GB|7.0 GB",
                              "Wi-Fi",
                              "  Throughputs",
                              "    Upload|0.2 MB/s|0.0 MB/s|1.0 MB/s"}));
        // The processor's records go to their own tree and do not appear in the other one. Clocks
        // stand below temperatures here, though the clock came first in the line.
        QCOMPARE(sensorkit::tree_rows(w.app.trees["cpu"]),
                 (QStringList{"Intel Core i5", "  Temperatures",
                              "    CPU Package|50.0 \u00b0C|40.0 \u00b0C|60.0 \u00b0C", "  Clocks",
                              "    CPU Core #1|2,400 MHz|800 MHz|4,200 MHz", "  Loads",
                              "    CPU Total|4.7 %|1.0 %|30.0 %"}));
        QTreeWidget* other = w.app.trees["other"];
        // Top-level items follow the list above: 0 is Disk B, 4 is DIMM and 5 is Wi-Fi.
        QTreeWidgetItem* disk_b = other->topLevelItem(0);
        QVERIFY(disk_b->isExpanded());
        QVERIFY(!other->topLevelItem(4)->isExpanded());                         // Memory starts collapsed
        QVERIFY(disk_b->child(0)->isExpanded());                                // Temperatures
        QVERIFY(disk_b->child(1)->isExpanded());                                // Datas
        QVERIFY(!disk_b->child(2)->isExpanded());                               // Loads
        QVERIFY(!w.app.trees["cpu"]->topLevelItem(0)->child(2)->isExpanded());  // Loads in the processor tree
        QCOMPARE(w.app.trees["other"]->tag_of(disk_b), std::string("Storage"));
        // Wi-Fi carries the general tag "grp", where a storage device has one named after its
        // kind.
        QCOMPARE(w.app.trees["other"]->tag_of(other->topLevelItem(5)), std::string("grp"));

        // Rows are made once; later lines only set values. The same sensor twice in a line
        // shows the later record; a collapsed row stays collapsed.
        QTreeWidgetItem* row = disk_b->child(0)->child(0);
        disk_b->child(0)->setExpanded(false);
        w.clock.advance(1.5);
        w.tick_with(line_of({sensor("Disk B", "Storage", "Temperature", "Temperature", 42, 40, 44),
                             sensor("Disk B", "Storage", "Temperature", "Temperature", 43, 40, 45)}));
        QCOMPARE(disk_b->child(0)->child(0), row);
        QVERIFY(!disk_b->child(0)->isExpanded());
        // Column 3 is the max, which is shown as it comes; 45.0 therefore belongs to the second
        // record, as the first has 44. The value itself would be smoothed, from 41 to 41.3 to
        // 41.81.
        QCOMPARE(row->text(3), QString("45.0 \u00b0C"));
        QCOMPARE(disk_b->child(0)->childCount(), 1);
        // An empty line changes nothing; a sensor that left the stream keeps its last values.
        w.clock.advance(1.5);
        w.tick_with("{\"sensors\": []}\n");
        // The same 24 rows as in the list above: nine for Disk B and three for each of the other
        // five devices.
        QCOMPARE(sensorkit::tree_rows(w.app.trees["other"]).size(), 24);
    }

    void trees_are_made_again_after_a_theme_switch() {
        sensorkit::Window w;
        w.tick_with(sensorkit::default_line());
        const QStringList before = sensorkit::tree_rows(w.app.trees["gpu"]);
        QVERIFY(!before.isEmpty());
        w.app._set_theme(w.app.theme == "dark" ? "light" : "dark");
        // The switch leaves new, empty trees behind. The pointer is fetched from w.app.trees on
        // each try, because the widget used before the switch may no longer exist.
        QTRY_VERIFY(w.app.trees["gpu"] && w.app.trees["gpu"]->topLevelItemCount() == 0);
        // No new line is fed: the rows come back from the readings the service still holds, and
        // these are live because the clock has not moved.
        w.app._sensor_tick();
        QCOMPARE(sensorkit::tree_rows(w.app.trees["gpu"]), before);
        QCOMPARE(sensorkit::tile_texts(w.app, "cpu")[0], QString("44 \u00b0C"));
    }
};

// This program has no helper roles to branch off to, so Qt's ready-made main, which also creates
// the application object, is enough.
QTEST_MAIN(TestSensorTick)
#include "test_sensor_tick.moc"
