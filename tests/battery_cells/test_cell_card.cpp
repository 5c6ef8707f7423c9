// The "Cell check" card: its rows, banner and badge from the inventory, and a load test run
// from it on short phases with scripted battery readings: the record under "cells" once
// per run across rebuilds, none for a run that failed or was stopped, the refusal while a
// stress test runs, and the load's workers ending when the window closes.
#include <atomic>
#include <filesystem>
#include <sstream>

#include <QtTest>

#include "app/App.h"
#include "app/ui.h"
#include "battery_cells/vesk_battery_cells_card.h"
#include "engine/eng_cpu.h"
#include "kit/ui_dialogs.h"
#include "tests/testkit/jobs.h"
#include "tests/testkit/processes.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

using testkit::json;
namespace fs = std::filesystem;

namespace {

// A worn battery with a usage log holding one charge cliff (12 % in 0.5 min).
Rec battery_value() {
    return json(R"({"batteries": [{"name": "B", "design_mwh": 50000, "full_mwh": 45000, "health_pct": 90.0,
        "cycles": 9, "usage": [["2026-12-17T10:00:00", "Active", false, 40000, 50000, 30],
                               ["2026-12-17T10:00:30", "Active", false, 34000, 50000, 600]]}]})");
}
Rec live_value() {
    return json(
        R"({"voltage_v": 11.40, "percent": 50, "discharge_w": 7.0, "charging": false, "on_charger": false})");
}

Rec reading(double volts, double watts, bool on_ac = false) {
    return Rec{{"voltage_v", volts}, {"rate_w", watts},   {"capacity_mwh", 30000},
               {"on_ac", on_ac},     {"charging", false}, {"critical", false}};
}

// Battery readings for a run: the n-th call's answer, from any thread.
struct Script {
    std::function<Rec(int)> answer;
    std::atomic<int> calls{0};
};
cells::LoadTest::Reader reader(const std::shared_ptr<Script>& s) {
    return [s] { return s->answer(s->calls++); };
}
// Readings of healthy cells: 3.8 V per cell at rest, 3.7 V under 20 W more.
cells::LoadTest::Reader healthy(int rest) {
    auto s = std::make_shared<Script>();
    s->answer = [rest](int n) { return n < rest ? reading(11.4, 6) : reading(11.1, 26); };
    return reader(s);
}

// Live processor-load workers of this process.
int burn_workers() {
    return static_cast<int>(testkit::burn_workers().size());
}

// A shown main window on a sandboxed profile with the battery in its inventory and the
// dialog seam answering.
struct Window {
    testkit::Sandbox box;
    App app;
    Window() {
        box.set_machine({{"logical_processors", 1}});
        ui::dialog_seam() = ui::DialogSeam{};
        ui::dialog_seam().active = true;
        app.inventory.clear();
        app.root->resize(1320, 880);
        app.root->show();
        QTest::qWait(260);
        app.data["battery"] = battery_value();
        app.data["battery_live"] = live_value();
        app._show_battery();
        // The event log's answer (one unclean boot) before the test goes on, so that no
        // query writes into a removed sandbox.
        QTRY_VERIFY_WITH_TIMEOUT(!app.cell_boots.empty(), 20000);
    }
    ~Window() {
        if (app.cell_test) {
            app.cell_test->stop();
            QTRY_VERIFY_WITH_TIMEOUT(!app.cell_test->running(), 15000);
        }
        ui::dialog_seam() = ui::DialogSeam{};
    }

    template <class W>
    W* w(const char* key) {
        return qobject_cast<W*>(app.cell_w[key].data());
    }
    QString status() { return w<ui::Label>("status")->text(); }
    QStringList row_texts() {
        QStringList out;
        for (ui::Label* l : w<QWidget>("rows")->findChildren<ui::Label*>()) out << l->text();
        return out;
    }
    void wait_end() { QTRY_VERIFY_WITH_TIMEOUT(app.cell_test && !app.cell_test->running(), 15000); }
};

}  // namespace

class TestCellCard : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { testkit::use_app_exe(); }

    void rows_banner_and_badge() {
        Window win;
        const QStringList rows = win.row_texts();
        for (const char* want : {"Cells in series", "3 cells · 11.40 V now", "Voltage for its charge",
                                 "Sudden drops in charge", "Switched off with charge left"})
            QVERIFY2(rows.contains(want), want);
        QVERIFY(!rows.contains("Under load"));
        QCOMPARE(win.w<ui::Label>("head")->text(), QString("⚠  A cell may be getting weak"));
        QVERIFY(
            win.w<ui::Label>("why")->text().startsWith("sudden drops in charge: 12% in 0.5 min on 17 Dec"));
        QCOMPARE(win.w<ui::Card>("card")->badge->text().trimmed(), QString("Check"));
        QVERIFY(win.w<ui::Button>("run")->isEnabled());
        QVERIFY(!win.w<ui::Button>("stop")->isEnabled());
        QVERIFY(win.status().startsWith("Unplug the charger, then run it"));
    }

    // A run through a rebuild of the window and a live reading's redraw: every card shows it, the
    // Stop button of the card built last is live, and the end is recorded once with the
    // verdict over every row.
    void a_run_is_recorded_once_across_rebuilds() {
        Window win;
        App& app = win.app;
        cells::_start(app, 2, 3, healthy(2));
        QVERIFY(app._cell_test_running());
        QTRY_COMPARE(win.status(), QString("Reading the battery at rest…"));
        QVERIFY(!win.w<ui::Button>("run")->isEnabled());
        QVERIFY(win.w<ui::Button>("stop")->isEnabled());

        app._rebuild();
        app.data["battery_live"] = live_value();
        app._show("battery_live");
        QTRY_COMPARE_WITH_TIMEOUT(win.status(), QString("Every processor core busy…"), 8000);
        QVERIFY(!win.w<QWidget>("bar")->isHidden());
        QVERIFY(app._cell_test_running());  // for the whole run, also under load

        win.wait_end();
        TESTKIT_COMPARE_STATE(*app.cell_test, "done");
        QTRY_VERIFY(app.results.contains("cells"));
        QVERIFY(!app._cell_test_running());
        QVERIFY(win.w<QWidget>("bar")->isHidden());
        QVERIFY(win.row_texts().contains("Under load"));
        // Healthy under load, yet the charge cliff stands: recorded as the card's verdict.
        const Rec cellsrec = app.results["cells"];
        QCOMPARE(cellsrec["verdict"], Rec("warn"));
        QCOMPARE(cellsrec["short"], Rec("check"));
        QVERIFY(
            rec::str(cellsrec["summary"]).starts_with("A cell may be getting weak: sudden drops in charge"));

        // Later builds and paints write nothing again.
        app.results["cells"]["summary"] = "as recorded";
        app._show("battery_live");
        app._rebuild();
        cells::_paint(app);
        QTest::qWait(500);
        QCOMPARE(app.results["cells"]["summary"], Rec("as recorded"));
        QVERIFY(win.status().startsWith("Unplug the charger, then run it"));
    }

    // A load test that ended without a verdict on the cells never counts them as healthy.
    void a_verdict_only_from_a_judged_load() {
        Window win;
        App& app = win.app;
        app.data["battery"] = json(R"({"batteries": [{"name": "B", "health_pct": 90.0, "cycles": 9}]})");
        app._show_battery();
        auto s = std::make_shared<Script>();
        s->answer = [](int) { return reading(11.4, 6); };  // no extra power under load: "info"
        cells::_start(app, 2, 5, reader(s));
        win.wait_end();
        TESTKIT_COMPARE_STATE(*app.cell_test, "done");
        QTRY_VERIFY(app.results.contains("cells"));
        QCOMPARE(app.results["cells"]["verdict"], Rec("info"));
        QCOMPARE(app.results["cells"]["short"], Rec("not judged"));
        QVERIFY(rec::str(app.results["cells"]["summary"]).find("all look normal") == std::string::npos);
        QCOMPARE(win.w<ui::Card>("card")->badge->text().trimmed(), QString("Not judged"));
    }

    void error_and_stop_are_not_recorded_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("status");
        testkit::row("charger plugged in at start", "charger", cells::LoadTest::ON_CHARGER);
        testkit::row("no reading from the driver", "none", cells::LoadTest::NO_READING);
        testkit::row("stopped at rest", "stop", "Stopped.");
    }
    void error_and_stop_are_not_recorded() {
        QFETCH(QString, how);
        QFETCH(QString, status);
        Window win;
        App& app = win.app;
        const Rec earlier =
            Rec{{"verdict", "good"}, {"short", "healthy"}, {"summary", "earlier"}, {"ok", true}};
        app.results["cells"] = earlier;
        auto s = std::make_shared<Script>();
        s->answer = [how](int) {
            if (how == "none") return Rec(nullptr);
            return reading(11.4, 6, how == "charger");
        };
        cells::_start(app, how == "stop" ? 10 : 2, 3, reader(s));
        if (how == "stop") {
            QTRY_VERIFY(s->calls > 0);
            win.w<ui::Button>("stop")->click();
        }
        win.wait_end();
        QTRY_COMPARE(win.status(), status);
        QCOMPARE(app.results["cells"], earlier);
        QVERIFY(!win.row_texts().contains("Under load") || how != "stop");
        QVERIFY(win.w<ui::Button>("run")->isEnabled());
    }

    // Stop under load: the workers end first, then "Stopped." and no record.
    void stop_under_load() {
        Window win;
        App& app = win.app;
        cells::_start(app, 1, 30, healthy(1));
        QTRY_VERIFY_WITH_TIMEOUT(burn_workers() > 0, 10000);
        QTRY_COMPARE(win.status(), QString("Every processor core busy…"));
        win.w<ui::Button>("stop")->click();
        QTRY_COMPARE_WITH_TIMEOUT(win.status(), QString("Stopped."), 10000);
        QCOMPARE(burn_workers(), 0);
        QVERIFY(!app.results.contains("cells"));
        QVERIFY(!win.row_texts().contains("Under load"));
    }

    void refused_while_a_stress_test_runs() {
        Window win;
        App& app = win.app;
        app.stress = std::make_shared<eng::StressTest>(1);
        cells::_start(app, 2, 3, healthy(2));
        QVERIFY(!app.cell_test);
        QCOMPARE(ui::dialog_seam().shown.size(), std::size_t(1));
        QCOMPARE(ui::dialog_seam().shown[0].text, QString("Wait for the stress test to finish first."));
        app.stress.reset();
        cells::_start(app, 2, 3, healthy(2));
        QVERIFY(app._cell_test_running());
        // A second press while it runs changes nothing.
        const auto first = app.cell_test;
        cells::_start(app, 2, 3, healthy(2));
        QCOMPARE(app.cell_test, first);
    }

    // Closing the window under load stops the run and ends its worker processes.
    void closing_the_window_ends_the_load() {
        std::shared_ptr<cells::LoadTest> t;
        {
            Window win;
            cells::_start(win.app, 1, 30, healthy(1));
            t = win.app.cell_test;
            QTRY_VERIFY_WITH_TIMEOUT(burn_workers() > 0, 10000);
            win.app._close();
            QTRY_VERIFY_WITH_TIMEOUT(!t->running(), 15000);
        }
        TESTKIT_COMPARE_STATE(*t, "stopped");
        QTRY_COMPARE_WITH_TIMEOUT(burn_workers(), 0, 10000);
    }
};

QTEST_MAIN(TestCellCard)
#include "test_cell_card.moc"
