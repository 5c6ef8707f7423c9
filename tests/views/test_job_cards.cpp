// The cell-check card while its work runs: the Battery view keeps a living card instead of
// destroying it, the run lives outside the widget, and what the worker hands back reaches a
// card only while one exists. (The memory-test card has its own tests under tests/stress.)
#include <QtTest>

#include "app/App.h"
#include "app/ui.h"
#include "battery_cells/vesk_battery_cells.h"
#include "tests/views/views_kit.h"

using viewkit::json;

namespace {

Rec battery_value() {
    return json(
        R"({"batteries": [{"name": "B", "design_mwh": 50000, "full_mwh": 45000, "health_pct": 90.0, "cycles": 9,
                    "trend": {"since": "2026-11-01", "days": 48, "first_pct": 91.0, "now_pct": 90.0, "per_month": 0.6,
                              "verdict": "good", "text": "Stable."},
                    "history": [["2026-11-01", 45500, 50000], ["2026-11-20", 45200, 50000], ["2026-12-10", 45000, 50000]]}]})");
}

// A body that reports its phase, then waits for the test to let it finish with `result`.
struct Held {
    std::shared_ptr<viewkit::Gates> gates = std::make_shared<viewkit::Gates>();
    std::function<Rec(job::Job&)> body(Rec result) {
        auto g = gates;
        return [g, result](job::Job& j) {
            j.set_phase("Loading every core…");
            g->wait("end");
            return result;
        };
    }
    void finish() { gates->release("end"); }
};

ui::Label* status_of(std::map<std::string, QPointer<QWidget>>& w) {
    return qobject_cast<ui::Label*>(w["status"].data());
}

}  // namespace

class TestJobCards : public QObject {
    Q_OBJECT
  private slots:
    void cell_card_survives_battery_redraws() {
        viewkit::Window w;
        App& app = w.app;
        app.data["battery"] = battery_value();
        app._show_battery();
        QPointer<QWidget> card = app.cell_w["card"];
        QVERIFY(card);

        Held held;
        cells::_start(
            app,
            held.body(json(
                R"({"verdict": "warn", "short": "check", "summary": "Voltage sags under load.", "ok": true})")));
        QTRY_COMPARE(status_of(app.cell_w)->text(), QString("Loading every core…"));
        QVERIFY(app._cell_test_running());

        // The live readings arrive and the view redraws: the same card, still below the
        // Battery card and above the history.
        app.data["battery_live"] = json(R"({"percent": 70, "voltage_v": 12.0})");
        app._show("battery_live");
        QVERIFY(card);
        QCOMPARE(app.cell_w["card"].data(), card.data());
        QCOMPARE(viewkit::card_titles(app.bat_tab),
                 (QStringList{"Battery", "Cell check", "Capacity history"}));
        QCOMPARE(app.bat_tab->findChildren<ui::Card*>(QString(), Qt::FindDirectChildrenOnly).size(),
                 qsizetype(3));

        held.finish();
        QTRY_COMPARE(status_of(app.cell_w)->text(), QString("Voltage sags under load."));
        QCOMPARE(app.results.at("cells").at("verdict"), Rec("warn"));
        QVERIFY(viewkit::texts(app.c_tests_sum->body).contains("check"));
        QVERIFY(!app._cell_test_running());
    }

    // The card goes (no battery on a new check) while the run goes on: its end is still
    // recorded, and the next card shows it.
    void cell_run_outlives_its_card() {
        viewkit::Window w;
        App& app = w.app;
        app.data = json(R"({"disks": [], "system": {"activation": "Activated"}, "memory": null})");
        app.data["battery"] = battery_value();
        app._show_battery();
        Held held;
        cells::_start(
            app,
            held.body(json(
                R"({"verdict": "bad", "short": "weak cell", "summary": "A cell is weak.", "ok": true})")));
        QPointer<QWidget> card = app.cell_w["card"];
        app.data["battery"] = nullptr;
        app._show_battery();
        QVERIFY(card.isNull());
        QVERIFY(viewkit::card_titles(app.bat_tab).isEmpty());

        held.finish();
        QTRY_VERIFY(app.results.contains("cells"));
        QCOMPARE(app.verdict->text(), QString("✕  Problem found"));  // the core keys are in
        app.data["battery"] = battery_value();
        app._show_battery();
        QCOMPARE(status_of(app.cell_w)->text(), QString("A cell is weak."));
    }

    void run_ending_after_the_window_closed() {
        Held cell;
        {
            viewkit::Window w;
            w.app.data["battery"] = battery_value();
            w.app._show_battery();
            cells::_start(
                w.app,
                cell.body(json(R"({"verdict": "good", "short": "healthy", "summary": "s", "ok": true})")));
        }
        cell.finish();
        QTest::qWait(100);  // the hand-back is dropped: no window, no App
    }
};

QTEST_MAIN(TestJobCards)
#include "test_job_cards.moc"
