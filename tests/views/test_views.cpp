// The Battery, System, Memory and Graphics views, drawn from stored inventory values.
#include <QtTest>

#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_clock.h"
#include "core/vesk_text.h"
#include "sensors/vesk_thermal_profiles.h"
#include "tests/testkit/rows.h"
#include "tests/views/views_kit.h"

using viewkit::json;
using viewkit::kv_value;

// Makes Rec known to Qt's meta-type system, which addColumn<Rec> and QFETCH(Rec, ...) need to
// carry records through the data tables below. The macro has to stand at global scope, so it comes
// before the anonymous namespace.
Q_DECLARE_METATYPE(Rec)

namespace {

// Builds a new record on each call, so a test can override fields without touching another test's
// copy. The figures agree with one another: 43640 of 50450 mWh is 86.5%. Live readings, a trend
// and a history are left out, and tests that need them add them.
Rec base_battery() {
    return json(
        R"({"name": "5B10W51867", "maker": "SMP", "chemistry": "LiP", "design_mwh": 50450, "full_mwh": 43640,
                    "health_pct": 86.5, "cycles": 312})");
}

// The headline boxes of the Battery card: key, value and note texts of each.
ui::Card* card_titled(QWidget* tab, const QString& title) {
    // The search goes through the whole subtree of the tab and takes the first card whose title
    // matches exactly.
    for (ui::Card* c : tab->findChildren<ui::Card*>())
        if (c->title_lbl->text() == title) return c;
    // Null means that no such card is drawn. The helpers below dereference the result at once, so
    // they need a Battery card on the tab before they are called.
    return nullptr;
}

QList<QStringList> boxes(App& app) {
    QList<QStringList> out;
    // The card body is read by position: the first packed widget is the row of headline boxes, the
    // second holds the key/value rows that battery_rows() returns.
    QWidget* row = viewkit::packed(card_titled(app.bat_tab, "Battery")->body)[0];
    auto* g = qobject_cast<QGridLayout*>(row->layout());
    // The four boxes sit in grid row 0 in a fixed order: health, charge cycles, charge now,
    // voltage. Tests index the result by that order and then by label, so boxes(app)[2][1] is the
    // value text of the charge box.
    for (int c = 0; c < 4; ++c) out << viewkit::texts(g->itemAtPosition(0, c)->widget());
    return out;
}

// Gives the label itself where boxes() gives only texts, so that a test can check its colour.
// Index i counts the boxes as boxes() does.
ui::Label* box_value(App& app, int i) {
    auto* g =
        qobject_cast<QGridLayout*>(viewkit::packed(card_titled(app.bat_tab, "Battery")->body)[0]->layout());
    // Label 0 of a box is its key and label 1 its value; a note, where there is one, follows them.
    return g->itemAtPosition(0, i)->widget()->findChildren<ui::Label*>()[1];
}

QWidget* battery_rows(App& app) {
    return viewkit::packed(card_titled(app.bat_tab, "Battery")->body)[1];
}

}  // namespace

// Runs the view code of one App against hand-made records and reads the resulting widgets back. A
// typical test stores records in app.data, or passes one straight to the _show_ method, draws, and
// then compares tile, badge, row texts and colours. The window is shared by all tests, and between
// them only the data is reset. A test that changes the clock, the current tab, the window size or
// the administrator flag therefore puts it back at its end.
class TestViews : public QObject {
    Q_OBJECT

    std::unique_ptr<viewkit::Window> w;

  private slots:
    // The window is built once for the whole run, so widgets drawn by one test are still there
    // when the next one starts.
    void initTestCase() { w = std::make_unique<viewkit::Window>(); }
    // Qt Test calls this before each test function and again before each data row. Replacing the
    // whole object makes keys absent, which the views tell apart from keys that hold null.
    void init() { w->app.data = Rec::object(); }
    // The widgets have to go while the application object made by QTEST_MAIN still exists.
    void cleanupTestCase() { w.reset(); }

    // ---- Battery view ----

    void battery_before_the_report() {
        // With no "battery" key the report counts as not read yet: drawing must leave the tab
        // empty and the tile on its waiting text, even though a live reading has already arrived.
        // The empty-tab check counts on nothing having been drawn there before. Qt Test runs slots
        // in declaration order, so this test belongs ahead of the other battery tests.
        App& app = w->app;
        app.tile["bat"]->set("…", "Reading…", "unknown");
        app.data["battery_live"] = json(R"({"percent": 80})");
        app._show_battery();
        QVERIFY(app.bat_tab->findChildren<QWidget*>().isEmpty());
        QCOMPARE(app.tile["bat"]->sub->text(), QString("Reading…"));
    }

    // A null record and an empty battery list must look the same to the user. Both differ from the
    // absent key of the test above, which means that the answer is still to come.
    void battery_missing_data() {
        QTest::addColumn<Rec>("value");
        testkit::row("the read failed", Rec());
        testkit::row("no batteries", json(R"({"batteries": []})"));
    }
    void battery_missing() {
        QFETCH(Rec, value);
        App& app = w->app;
        app.data["battery"] = value;
        app._show_battery();
        QCOMPARE(app.tile["bat"]->sub->text(), QString("No battery found"));
        // _last keeps what the tile was last given, as a tuple: 0 is the large text, 1 the line
        // below it, 2 the colour and 3 an optional fraction.
        QCOMPARE(std::get<0>(*app.tile["bat"]->_last), std::string("—"));
        QCOMPARE(std::get<2>(*app.tile["bat"]->_last), ui::C["muted"]);
        auto* msg =
            viewkit::label_with(app.bat_tab, "No battery detected (desktop PC or battery not connected).");
        QVERIFY(msg);
        QCOMPARE(msg->text_color(), ui::C["muted"]);
        // Exactly one widget means that the message stands alone, with no card beside it.
        QCOMPARE(app.bat_tab->findChildren<QWidget*>().size(), qsizetype(1));
    }

    // Draws a battery that has no live reading and no trend, so the boxes and rows that depend on
    // those show their placeholders. A second battery with a much lower health is in the list to
    // prove that the first one alone decides what is shown.
    void battery_card() {
        App& app = w->app;
        Rec second = base_battery();
        second["name"] = "SECOND";
        second["health_pct"] = 40.0;
        Rec b = base_battery();
        // An empty serial must not produce a row, while a temperature of 0.0 is a real reading and
        // must. The list of row keys further down checks both.
        b["serial"] = "";
        b["temp_c"] = 0.0;
        b["manufactured"] = "2020-09-14";
        app.data["battery"] = Rec{{"batteries", Rec::array({b, second})}};
        app._show_battery();
        auto& last = *app.tile["bat"]->_last;
        // The large text is rounded to whole percent, with halves going to the even neighbour:
        // 86.5 becomes 86. The "Capacity now" row keeps the decimal and shows 86.5%.
        QCOMPARE(std::get<0>(last), std::string("86%"));
        QCOMPARE(std::get<1>(last), std::string("Normal wear. · 312 cycles"));
        QCOMPARE(std::get<2>(last), ui::STATE_COL["good"]);
        QCOMPARE(*std::get<3>(last), 0.86);  // 0.865 at two decimals, to even
        QCOMPARE(viewkit::card_titles(app.bat_tab), (QStringList{"Battery", "Cell check"}));
        auto* card = card_titled(app.bat_tab, "Battery");
        QCOMPARE(card->badge->text(), QString(" Good "));
        QCOMPARE(card->sub->text(), QString("From Windows' own battery report and the battery driver."));
        QCOMPARE(boxes(app),
                 (QList<QStringList>{
                     {"HEALTH", "86%"}, {"CHARGE CYCLES", "312"}, {"CHARGE NOW", "—"}, {"VOLTAGE", "—"}}));
        QCOMPARE(box_value(app, 0)->text_color(), ui::STATE_COL["good"]);
        QWidget* rows = battery_rows(app);
        // The complete list is compared, in order, so an extra row for the empty serial fails here
        // just as a missing row would.
        QCOMPARE(
            viewkit::kv_keys(rows),
            (QStringList{"Model", "Chemistry", "Manufactured", "Battery temperature", "Capacity when new",
                         "Capacity now", "Energy left now", "Power", "Estimated runtime", "Verdict"}));
        QCOMPARE(kv_value(rows, "Model")->text(), QString("SMP 5B10W51867"));
        QCOMPARE(kv_value(rows, "Battery temperature")->text(), QString("0.0 °C"));
        QCOMPARE(kv_value(rows, "Capacity when new")->text(), QString("50,450 mWh"));
        QCOMPARE(kv_value(rows, "Capacity now")->text(), QString("43,640 mWh  (86.5% of new)"));
        QCOMPARE(kv_value(rows, "Energy left now")->text(), QString("—"));
        QCOMPARE(kv_value(rows, "Power")->text(), QString("—"));
        // Without a live reading there is no estimate, and the row explains when one appears
        // instead of showing a dash.
        QCOMPARE(kv_value(rows, "Estimated runtime")->text(), QString("Shown when running on battery"));
        QCOMPARE(kv_value(rows, "Verdict")->text(), QString("Normal wear."));
        QCOMPARE(kv_value(rows, "Verdict")->wrap(), 620);
        // Searches the texts of the whole tab, so the second battery may not turn up in any card.
        QVERIFY(!viewkit::texts(app.bat_tab).contains("SECOND"));
    }

    // The columns are the live record and the texts expected from it. charge_volts holds two
    // values, first the charge box and then the voltage box.
    void battery_live_rows_data() {
        QTest::addColumn<Rec>("live");
        QTest::addColumn<QStringList>("charge_volts");
        QTest::addColumn<QString>("power");
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<QString>("energy");
        // 205 minutes are 3 × 60 + 25, hence "3 h 25 min". The voltage is cut to two decimals,
        // 12.104 to 12.10, and the energy gets a thousands separator.
        testkit::row("on battery",
                     json(R"({"percent": 79, "voltage_v": 12.104, "charging": false, "discharge_w": 7.9,
                                               "on_charger": false, "remaining_mwh": 33870, "minutes_left": 205})"),
                     QStringList{"79%", "12.10 V"}, "Using 7.9 W", "3 h 25 min", "33,870 mWh");
        // Zero means different things by field. A voltage of 0 and 0 minutes left count as not
        // reported, but a charge rate of 0.0 W is shown, because the charging flag is what selects
        // that text.
        testkit::row("charging at no rate",
                     json(R"({"percent": 50, "voltage_v": 0, "charging": true, "charge_w": 0.0,
                                                        "minutes_left": 0})"),
                     QStringList{"50%", "—"}, "Charging at 0.0 W", "Shown when running on battery", "—");
        // Neither charging nor discharging while on the charger reads as full. The charge
        // percentage plays no part in that: it is absent here and its box shows a dash.
        testkit::row("full on the charger",
                     json(R"({"charging": false, "discharge_w": 0, "on_charger": true})"),
                     QStringList{"—", "—"}, "On charger, full", "Shown when running on battery", "—");
    }
    void battery_live_rows() {
        QFETCH(Rec, live);
        QFETCH(QStringList, charge_volts);
        QFETCH(QString, power);
        QFETCH(QString, runtime);
        QFETCH(QString, energy);
        App& app = w->app;
        app.data["battery"] = Rec{{"batteries", Rec::array({base_battery()})}};
        app.data["battery_live"] = live;
        app._show_battery();
        QCOMPARE(boxes(app)[2][1], charge_volts[0]);
        QCOMPARE(boxes(app)[3][1], charge_volts[1]);
        QWidget* rows = battery_rows(app);
        QCOMPARE(kv_value(rows, "Power")->text(), power);
        QCOMPARE(kv_value(rows, "Estimated runtime")->text(), runtime);
        QCOMPARE(kv_value(rows, "Energy left now")->text(), energy);
    }

    // The battery column holds only the fields that differ from base_battery(), and a null system
    // column stands for a system record that was never stored.
    void battery_cycles_box_data() {
        QTest::addColumn<Rec>("battery");
        QTest::addColumn<Rec>("system");
        QTest::addColumn<QStringList>("box");
        // The model is in capitals while the note is still chosen, so the match on the model name
        // must ignore case. The maker and model come from the system record, not from the battery.
        testkit::row("not reported, Dell Precision", json(R"({"cycles": null})"),
                     json(R"({"maker": "Dell Inc.", "model": "PRECISION 5560"})"),
                     QStringList{"CHARGE CYCLES", "N/A",
                                 "Not reported to Windows. Install Dell Precision "
                                 "Optimizer to read it"});
        // A count of 0 is treated like null, as a figure the battery doesn't report. This model is
        // from the same maker as the one above but outside the named line, so it gets the general
        // note.
        testkit::row("not reported elsewhere", json(R"({"cycles": 0})"),
                     json(R"({"maker": "Dell Inc.", "model": "Latitude"})"),
                     QStringList{"CHARGE CYCLES", "N/A", "This laptop's battery doesn't report it"});
        testkit::row("no system record", json(R"({"cycles": null})"), Rec(),
                     QStringList{"CHARGE CYCLES", "N/A", "This laptop's battery doesn't report it"});
        // When the count comes from another source than the battery report, the note under the
        // number names that source.
        testkit::row("from the vendor tool",
                     json(R"({"cycles": 77, "cycles_source": "Dell Precision Optimizer"})"), Rec(),
                     QStringList{"CHARGE CYCLES", "77", "From Dell Precision Optimizer"});
    }
    void battery_cycles_box() {
        QFETCH(Rec, battery);
        QFETCH(Rec, system);
        QFETCH(QStringList, box);
        App& app = w->app;
        Rec b = base_battery();
        // Copies the row's fields over the base record. A null in the row replaces the 312 cycles
        // of the base, while fields the row doesn't mention stay as they were.
        for (const auto& item : battery.items()) b[item.key()] = item.value();
        app.data["battery"] = Rec{{"batteries", Rec::array({b})}};
        // Storing the null would create the key; skipping it tests the view with no system record
        // at all.
        if (!system.is_null()) app.data["system"] = system;
        app._show_battery();
        QCOMPARE(boxes(app)[1], box);
        QCOMPARE(box_value(app, 1)->text_color(), box[1] == "N/A" ? ui::C["muted"] : ui::C["text"]);
        // Without a count the tile drops the cycles part altogether. The 77 is written out here,
        // so a new row with another number needs this line changed too.
        QCOMPARE(std::get<1>(*app.tile["bat"]->_last),
                 std::string(box[1] == "N/A" ? "Normal wear." : "Normal wear. · 77 cycles"));
    }

    // final_state is the state expected once the health and the trend are taken together. The
    // health of 86.5% is "good" by itself; a trend of "warn" or "bad" pulls it down, while "info"
    // leaves it alone. An empty history_badge says that no history card is expected.
    void battery_trend_and_history_data() {
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<int>("points");
        QTest::addColumn<QString>("final_state");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("history_badge");
        testkit::row("faster than normal", "warn", 5, "warn", " Worn ", " Faster than normal ");
        testkit::row("failing fast", "bad", 5, "bad", " Replace ", " Failing fast ");
        // Three readings are enough for a chart and the row below, with two, is not, so these two
        // rows fix the limit from both sides.
        testkit::row("too early", "info", 3, "good", " Good ", " Too early ");
        testkit::row("two readings: no chart", "good", 2, "good", " Good ", "");
    }
    void battery_trend_and_history() {
        QFETCH(QString, verdict);
        QFETCH(int, points);
        QFETCH(QString, final_state);
        QFETCH(QString, badge);
        QFETCH(QString, history_badge);
        App& app = w->app;
        Rec b = base_battery();
        b["trend"] = Rec{{"since", "2026-11-01"},     {"days", 48},       {"first_pct", 90.5},
                         {"now_pct", 86.5},           {"per_month", 2.5}, {"verdict", verdict.toStdString()},
                         {"text", "Some trend text."}};
        b["history"] = Rec::array();
        // The day is a "0" followed by one digit, so points must stay at 9 or less for the dates
        // to be valid. Capacity falls by 100 mWh per reading, starting from 45000.
        for (int i = 0; i < points; ++i)
            b["history"].push_back(Rec::array({"2026-11-0" + std::to_string(i + 1), 45000 - i * 100, 50450}));
        app.data["battery"] = Rec{{"batteries", Rec::array({b})}};
        app._show_battery();
        auto* card = card_titled(app.bat_tab, "Battery");
        QCOMPARE(card->badge->text(), badge);
        // The monthly loss is put on the tile only for the two verdicts that call for action; for
        // the others the tile reads as if there were no trend.
        const bool worrying = verdict == "warn" || verdict == "bad";
        QCOMPARE(std::get<1>(*app.tile["bat"]->_last),
                 std::string("Normal wear. · 312 cycles") +
                     (worrying ? " · losing ~2%/month" : ""));  // 2.5 to even
        QCOMPARE(box_value(app, 0)->text_color(), ui::STATE_COL[final_state.toStdString()]);
        // The trend changes the colour of the verdict row but not its words, which still describe
        // the health alone.
        ui::Label* verdict_row = kv_value(battery_rows(app), "Verdict");
        QCOMPARE(verdict_row->text(), QString("Normal wear."));
        QCOMPARE(verdict_row->text_color(), ui::STATE_COL[final_state.toStdString()]);
        // The row without a chart ends here, since the checks below need the history card.
        if (history_badge.isEmpty()) {
            QCOMPARE(viewkit::card_titles(app.bat_tab), (QStringList{"Battery", "Cell check"}));
            return;
        }
        QCOMPARE(viewkit::card_titles(app.bat_tab),
                 (QStringList{"Battery", "Cell check", "Capacity history"}));
        auto* hc = card_titled(app.bat_tab, "Capacity history");
        QCOMPARE(hc->badge->text(), history_badge);
        QCOMPARE(hc->sub->text(),
                 QString("Full-charge capacity as Windows recorded it since 2026-11-01 (48 days). The "
                         "cycle count isn't needed to see how fast a battery is wearing."));
        auto* line = hc->body->findChildren<ui::Label*>()[0];
        QCOMPARE(line->text(), QString("90% → 86% of new  ·  Some trend text."));  // 90.5 and 86.5 to even
        // This line takes the colour of the trend's own verdict, not of the combined state. In the
        // "info" row the Battery card is therefore coloured as good while this line has the info
        // colour.
        QCOMPARE(line->text_color(), ui::STATE_COL[verdict.toStdString()]);
    }

    // Ten readings are well past the number needed for a chart, so the missing trend is the one
    // reason left for not drawing it.
    void battery_without_trend_has_no_chart() {
        App& app = w->app;
        Rec b = base_battery();
        b["history"] = Rec::array();
        for (int i = 0; i < 10; ++i)
            b["history"].push_back(Rec::array({"2026-11-1" + std::to_string(i), 45000, 50450}));
        app.data["battery"] = Rec{{"batteries", Rec::array({b})}};
        app._show_battery();
        QCOMPARE(viewkit::card_titles(app.bat_tab), (QStringList{"Battery", "Cell check"}));
    }

    // Health isn't worked out again from the two capacities, although both are still in the
    // record: a null stays unknown in the tile, the box, the badge and the verdict.
    void battery_null_health() {
        App& app = w->app;
        Rec b = base_battery();
        b["health_pct"] = nullptr;
        app.data["battery"] = Rec{{"batteries", Rec::array({b})}};
        app._show_battery();
        QCOMPARE(std::get<0>(*app.tile["bat"]->_last), std::string("—"));
        // An absent fraction and a fraction of zero are both accepted, as the test asks only that
        // the tile claims no health.
        QVERIFY(!std::get<3>(*app.tile["bat"]->_last) || *std::get<3>(*app.tile["bat"]->_last) == 0);
        QCOMPARE(boxes(app)[0][1], QString("—"));
        QCOMPARE(card_titled(app.bat_tab, "Battery")->badge->text(), QString(" ? "));
        // The share of the new capacity is left off when the health is unknown, and the measured
        // capacity is still shown.
        QCOMPARE(kv_value(battery_rows(app), "Capacity now")->text(), QString("43,640 mWh"));
        QCOMPARE(kv_value(battery_rows(app), "Verdict")->text(),
                 QString("Windows did not report the battery's design capacity."));
    }

    // The chart is drawn at every size change from the points captured with the card:
    // the history, then today; against the last reading's design capacity when the
    // battery reports none.
    void capacity_chart_redraws_on_resize() {
        App& app = w->app;
        // The chart labels its last point with the current date, so the clock is fixed before
        // anything is drawn.
        vclock::set_fixed(QDateTime(QDate(2026, 12, 19), QTime(10, 0)));
        Rec b = base_battery();
        // A design capacity of 0 forces the fallback to the last reading's 50000 mWh. Then 45000 /
        // 50000 gives 90% and today's 40000 / 50000 gives 80%, two labels that a division by
        // another figure would not produce.
        b["design_mwh"] = 0;
        b["full_mwh"] = 40000;
        b["trend"] =
            Rec{{"since", "2026-11-19"}, {"days", 30},       {"first_pct", 90.0},      {"now_pct", 80.0},
                {"per_month", 10.1},     {"verdict", "bad"}, {"text", "Failing fast."}};
        b["history"] = json(
            R"([["2026-11-19", 45000, 50000], ["2026-12-01", 43000, 50000], ["2026-12-10", 41000, 50000]])");
        app.data["battery"] = Rec{{"batteries", Rec::array({b})}};
        app._show_battery();
        // The drawing follows size changes, so the tab is brought to the front first and the
        // canvas items are waited for below instead of being read at once.
        app.tabs->set("Battery");
        ui::Canvas* c = app.bat_tab->findChild<ui::Canvas*>();
        QVERIFY(c);
        QCOMPARE(c->cfg_height(), 190);
        QCOMPARE(c->bg(), ui::C["panel2"]);
        QTRY_VERIFY(!c->items().empty());
        // Reads the canvas anew on each call, because a redraw replaces the items; a list taken
        // once would describe an earlier size.
        auto texts_of = [&] {
            QStringList t;
            for (const ui::CanvasItem& it : c->items())
                if (it.kind == ui::CanvasItem::Text) t << QString::fromStdString(it.text);
            return t;
        };
        QVERIFY(texts_of().contains("2026-12-19 (today)"));
        QVERIFY(texts_of().contains("90%"));  // 45000 of the last reading's 50000
        QVERIFY(texts_of().contains("80%"));  // today's 40000
        // The largest x among the points of all lines, used as the place where the drawing ends on
        // the right.
        auto right_end = [&] {
            double x = 0;
            for (const ui::CanvasItem& it : c->items())
                if (it.kind == ui::CanvasItem::Line)
                    for (const QPointF& p : it.pts) x = std::max(x, p.x());
            return x;
        };
        // The reading points take the colour of the trend verdict, which is "bad" in this record.
        for (const ui::CanvasItem& it : c->items())
            if (it.kind == ui::CanvasItem::Oval) QCOMPARE(it.color, ui::STATE_COL["bad"]);
        // The tab is taller than the window, so its scroll bar may come in after this first
        // drawing: the chart keeps its distance from the canvas's right edge at every width.
        const double before = right_end(), margin = c->width() - before;
        // The window gets 200 narrower, and a shift of more than 150 proves that the chart was
        // drawn again. The exact shift isn't checked, since a scroll bar can change the width of
        // the canvas as well; the margin is what must match exactly.
        app.root->resize(app.root->width() - 200, app.root->height());
        QTRY_VERIFY(right_end() < before - 150);
        QCOMPARE(c->width() - right_end(), margin);
        // Back to the size the other tests use. The slack of 20 allows for a scroll bar that has
        // come in since the first measurement.
        app.root->resize(1320, 880);
        QTRY_VERIFY(right_end() > before - 20);
        QCOMPARE(c->width() - right_end(), margin);
        // The fixed time and the selected tab are shared with later tests, so both are undone
        // here.
        vclock::set_source({});
        app.tabs->set("Overview");
    }

    // ---- System view ----

    void system_rows_data() {
        QTest::addColumn<Rec>("system");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QStringList>("values");  // Processor, Graphics, Windows, TPM chip, BitLocker, BIOS
        QTest::addColumn<QString>("badge");
        // Covers the full record. Graphics names are joined with commas, the TPM version keeps
        // just the part before its first comma, so "2.0, 0, 1.59" becomes 2.0, and the BitLocker
        // row lists the drives whose prot is 1.
        testkit::row(
            "the default laptop",
            json(R"({"maker": "LENOVO", "model": "20TDS0A700", "cpu": "Intel i5", "cores": 4, "threads": 8,
                        "gpus": [{"name": "Iris Xe"}, {"name": "MX450"}], "os": "Windows 11 Pro", "activation": "Activated",
                        "tpm_present": true, "tpm_version": "2.0, 0, 1.59", "bitlocker": [{"drive": "C:", "prot": 1},
                        {"drive": "D:", "prot": 0}], "bios": "R1EET62W"})"),
            true, "LENOVO 20TDS0A700",
            QStringList{"Intel i5 · 4 cores / 8 threads", "Iris Xe, MX450", "Windows 11 Pro · Activated",
                        "Present (TPM 2.0)", "On for C:", "R1EET62W"},
            " Activated ");
        // An empty model leaves the maker alone in the header, with no trailing space. An adapter
        // without a name still takes its place in the list, which gives "A, ". Drives with prot 0
        // and prot 2 both count as off, and any activation text other than "Activated" turns the
        // badge to a warning.
        testkit::row(
            "gaps",
            json(R"({"maker": "ACME", "model": "", "cpu": "CPU", "threads": 8, "gpus": [{"name": "A"}, {}],
                        "os": "Windows 10", "activation": "Grace period", "tpm_present": false,
                        "bitlocker": [{"drive": "C:", "prot": 0}, {"drive": "D:", "prot": 2}], "bios": ""})"),
            true, "ACME",
            QStringList{"CPU · ? cores / 8 threads", "A, ", "Windows 10 · Grace period",
                        "Off in BIOS or not present", "Off on all drives", "?"},
            " Check Windows ");
        // Without administrator rights a tpm_present of false says nothing about the chip, so the
        // row names the missing rights instead of calling it absent. The empty BitLocker list is
        // handled in the same way.
        testkit::row(
            "no administrator",
            json(R"({"os": "Windows 11", "activation": "Activated", "tpm_present": false, "tpm_enabled": null,
                        "tpm_version": null, "bitlocker": []})"),
            false, "This computer",
            QStringList{"? · ? cores / ? threads", "?", "Windows 11 · Activated", "Needs administrator",
                        "Needs administrator", "?"},
            " Activated ");
        // Here the fields are missing altogether. That is reported as a failed read and not blamed
        // on the missing rights, even though admin is false in this row too.
        testkit::row(
            "failed read", Rec::object(), false, "This computer",
            QStringList{"? · ? cores / ? threads", "?", "? · ?", "Not reported", "Not reported", "?"},
            " Check Windows ");
        // With administrator rights an empty volume list can't be explained by rights, so it
        // counts as not reported. It must not be read as "off", which would be a statement about
        // the drives.
        testkit::row(
            "security query failed",
            json(
                R"({"maker": "LENOVO", "model": "20TDS0A700", "os": "Windows 11 Pro", "activation": "Activated",
                        "bitlocker": []})"),
            true, "LENOVO 20TDS0A700",
            QStringList{"? · ? cores / ? threads", "?", "Windows 11 Pro · Activated", "Not reported",
                        "Not reported", "?"},
            " Activated ");
        // The volume has prot 1 but no drive letter, so it can't be listed as on. Since volumes
        // were returned, the answer is "Not in use" and not "Not reported".
        testkit::row("volumes without a letter count as none",
                     json(R"({"model": "Book", "tpm_present": false, "bitlocker": [{"drive": "", "prot": 1}],
                        "activation": "Activated"})"),
                     true, "Book",
                     QStringList{"? · ? cores / ? threads", "?", "? · Activated",
                                 "Off in BIOS or not present", "Not in use", "?"},
                     " Activated ");
    }
    void system_rows() {
        QFETCH(Rec, system);
        QFETCH(bool, admin);
        QFETCH(QString, header);
        QFETCH(QStringList, values);
        QFETCH(QString, badge);
        App& app = w->app;
        // The flag decides between the texts for missing rights and for missing data, so it has to
        // be set before the drawing.
        w->box.set_machine({{"admin", admin}});
        app._show_system(system);
        app._show_system(system);  // twice: the rows are replaced, not added
        QCOMPARE(app.model_lbl->text(), header);
        QCOMPARE(viewkit::kv_keys(app.c_sys->body),
                 (QStringList{"Processor", "Graphics", "Windows", "TPM chip", "BitLocker", "BIOS"}));
        QStringList got;
        for (auto& [k, v] : viewkit::kv_rows(app.c_sys->body)) got << v->text();
        QCOMPARE(got, values);
        // Six keys and six values make 12 labels; rows added by the second drawing would bring
        // this to 24.
        QCOMPARE(app.c_sys->body->findChildren<ui::Label*>().size(), qsizetype(12));
        const bool activated = badge == " Activated ";
        // The colour of the Windows row and the state of the badge both follow from the activation
        // text. The BIOS row below stands for the rows that keep the plain text colour.
        QCOMPARE(kv_value(app.c_sys->body, "Windows")->text_color(), ui::C[activated ? "good" : "warn"]);
        QCOMPARE(kv_value(app.c_sys->body, "BIOS")->text_color(), ui::C["text"]);
        QCOMPARE(kv_value(app.c_sys->body, "BIOS")->wrap(), 900);
        QCOMPARE(app.c_sys->badge->text(), badge);
        QCOMPARE(app.c_sys->badge->text_color(), ui::STATE_COL[activated ? "good" : "warn"]);
        // A system record of no known model gets a generic profile and the suffix.
        QCOMPARE(app.guide_lbl->text(),
                 QString::fromStdString(thp::describe(thp::match(system)) + App::GUIDE_GENERIC_SUFFIX));
        QCOMPARE(app.thermal.source, std::string("generic"));
        // init() doesn't reset the machine settings, so the administrator flag is restored here.
        w->box.set_machine({{"admin", true}});
    }

    // ---- Memory view ----

    void memory_slots_data() {
        QTest::addColumn<Rec>("memory");
        QTest::addColumn<QString>("tile");
        QTest::addColumn<double>("frac");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QStringList>("first_lines");  // the texts of each box, first line
        // The tile's fraction is installed over maximum memory: 8 of 16 GB gives 0.5.
        testkit::row(
            "one slot, one module",
            json(
                R"({"slots": 1, "used": 1, "free": 0, "total_gb": 8, "max_gb": 16, "modules": [{"slot": "DIMM 1",
                        "size_gb": 8, "type": "DDR4", "form": "SO-DIMM", "speed": 3200, "rated": 3200, "maker": "Samsung",
                        "part": "M471"}]})"),
            "1 of 1 slots used · all full", 0.5, " 1/1 used ", 1, QStringList{"DIMM 1"});
        // A maximum of 0 means unknown. With memory installed the fraction is then 1.0 and not a
        // division by zero. The empty slot has no name in the record and is labelled by its
        // position, "Slot 2".
        testkit::row(
            "two slots, one module",
            json(R"({"slots": 2, "used": 1, "free": 1, "total_gb": 8, "max_gb": 0, "modules": [{"slot": "A",
                        "size_gb": 8, "type": "", "form": "", "speed": 2400, "rated": 0, "maker": "Hynix", "part": ""}]})"),
            "1 of 2 slots used · 1 free", 1.0, " 1/2 used ", 2, QStringList{"A", "Slot 2"});
        // Nothing is installed and no maximum is known, so the fraction is 0.0. Six boxes don't
        // fit in one row: four columns are the most used here, and two boxes go to a second row.
        testkit::row("six slots",
                     json(R"({"slots": 6, "used": 0, "free": 6, "total_gb": 0, "max_gb": 0, "modules": []})"),
                     "0 of 6 slots used · 6 free", 0.0, " 0/6 used ", 4,
                     QStringList{"Slot 1", "Slot 2", "Slot 3", "Slot 4", "Slot 5", "Slot 6"});
        // Boxes follow the larger of the two counts, so the third module is still shown on a board
        // that claims two slots. The fraction isn't capped: 24 / 16 is 1.5.
        testkit::row("more modules than slots, board maximum below",
                     json(R"({"slots": 2, "used": 3, "free": 0, "total_gb": 24, "max_gb": 16, "modules": [
                        {"slot": "A", "size_gb": 8}, {"slot": "B", "size_gb": 8}, {"slot": "C", "size_gb": 8}]})"),
                     "3 of 2 slots used · all full", 1.5, " 3/2 used ", 3, QStringList{"A", "B", "C"});
    }
    void memory_slots() {
        QFETCH(Rec, memory);
        QFETCH(QString, tile);
        QFETCH(double, frac);
        QFETCH(QString, badge);
        QFETCH(int, columns);
        QFETCH(QStringList, first_lines);
        App& app = w->app;
        app._show_memory(memory);
        app._show_memory(memory);  // twice: one slots card, one memory-test card
        QCOMPARE(app.tile["mem"]->sub->text(), tile);
        QCOMPARE(std::get<2>(*app.tile["mem"]->_last), ui::C["memory"]);
        // An absent fraction turns into -1, which no row expects, so it fails the comparison
        // instead of passing as 0.
        QCOMPARE(std::get<3>(*app.tile["mem"]->_last).value_or(-1), frac);
        QCOMPARE(viewkit::card_titles(app.mem_tab), (QStringList{"Memory slots", "Memory test"}));
        auto* card = card_titled(app.mem_tab, "Memory slots");
        QCOMPARE(card->badge->text(), badge);
        QVERIFY(card->sub->text().startsWith(QString::number(memory.at("slots").get<int>()) +
                                             " slots on the board · "));
        QWidget* grid = viewkit::packed(card->body)[0];
        auto* g = qobject_cast<QGridLayout*>(grid->layout());
        QStringList got;
        int cols = 0;
        // Boxes fill the grid row by row: with four columns, box 5 is at row 1, column 1. Because
        // cols is counted from the boxes visited, a data row may not expect more columns than it
        // has boxes.
        for (int i = 0; i < first_lines.size(); ++i) {
            QLayoutItem* it = g->itemAtPosition(i / columns, i % columns);
            QVERIFY(it);
            auto* box = qobject_cast<ui::Frame*>(it->widget());
            got << box->findChildren<ui::Label*>()[0]->text();
            cols = std::max(cols, i % columns + 1);
            // Modules take the first boxes and the free slots follow, so the index alone tells
            // which colours a box should have.
            const bool filled = i < static_cast<int>(memory.at("modules").size());
            QCOMPARE(box->border_color(), ui::C[filled ? "memory" : "line"]);
            QCOMPARE(box->fill(), ui::C[filled ? "panel2" : "bg"]);
        }
        QCOMPARE(got, first_lines);
        QCOMPARE(cols, columns);
        // Counts the frames in the whole grid, which catches boxes beyond those listed in
        // first_lines.
        QCOMPARE(grid->findChildren<ui::Frame*>().size(), qsizetype(first_lines.size()));
        if (memory.at("slots") == 6)
            QCOMPARE(g->itemAtPosition(1, 1)->widget()->findChildren<ui::Label*>()[0]->text(),
                     QString("Slot 6"));
    }

    void memory_module_lines_data() {
        QTest::addColumn<Rec>("module");
        QTest::addColumn<QStringList>("lines");
        // The rated speed is added because 3200 is above the 2666 the module runs at; in the next
        // row the two are equal and it is left out.
        testkit::row(
            "rated above its speed",
            json(
                R"({"slot": "ChannelA-DIMM0", "size_gb": 8, "type": "DDR4", "form": "SO-DIMM", "speed": 2666, "rated": 3200,
                        "maker": "Samsung", "part": "K4AAG165WA-BCWE"})"),
            QStringList{"ChannelA-DIMM0", "8 GB", "DDR4 SO-DIMM · 2666 MT/s (rated 3200)",
                        "Samsung · K4AAG165WA-BCWE"});
        testkit::row("rated as its speed",
                     json(R"({"slot": "B", "size_gb": 16, "type": "DDR5", "form": "DIMM", "speed": 4800,
                                                       "rated": 4800, "maker": "Corsair", "part": "CMK"})"),
                     QStringList{"B", "16 GB", "DDR5 DIMM · 4800 MT/s", "Corsair · CMK"});
        // Empty parts leave their separators in place, which explains the two spaces before the
        // dot and the one after it in the last line.
        testkit::row("empty type, form and part",
                     json(R"({"slot": "C", "size_gb": 4, "type": "", "form": "", "speed": 2133,
                                                              "rated": null, "maker": "Kingston", "part": ""})"),
                     QStringList{"C", "4 GB", "  · 2133 MT/s", "Kingston · "});
        // With no configured speed there is nothing to compare the rating with, so the 1600 isn't
        // shown in its place.
        testkit::row("no configured speed",
                     json(R"({"slot": "D", "size_gb": 4, "type": "DDR3", "form": "SO-DIMM",
                                                        "speed": null, "rated": 1600, "maker": "Micron", "part": "X"})"),
                     QStringList{"D", "4 GB", "DDR3 SO-DIMM · ? MT/s", "Micron · X"});
    }
    void memory_module_lines() {
        QFETCH(Rec, module);
        QFETCH(QStringList, lines);
        App& app = w->app;
        // One slot and one module give a grid with a single box, so the first frame found is the
        // one under test.
        Rec m = json(R"({"slots": 1, "used": 1, "free": 0, "total_gb": 8, "max_gb": 8, "note": ""})");
        m["modules"] = Rec::array({module});
        app._show_memory(m);
        auto* card = card_titled(app.mem_tab, "Memory slots");
        QWidget* grid = viewkit::packed(card->body)[0];
        QCOMPARE(viewkit::texts(grid->findChildren<ui::Frame*>()[0]), lines);
        QCOMPARE(viewkit::packed(card->body).size(), std::size_t(1));  // an empty note draws nothing
    }

    void memory_note_and_missing() {
        App& app = w->app;
        Rec m = json(R"({"slots": 2, "used": 2, "free": 0, "total_gb": 16, "max_gb": 64, "modules": [],
                         "note": "1 module rated for 3200 MT/s runs at 2666 MT/s."})");
        app._show_memory(m);
        auto* card = card_titled(app.mem_tab, "Memory slots");
        // The note is packed after the grid, at index 1; the cast gives null if another kind of
        // widget stands there.
        auto* note = qobject_cast<ui::Label*>(viewkit::packed(card->body)[1]);
        QVERIFY(note);
        QCOMPARE(note->text(), QString("1 module rated for 3200 MT/s runs at 2666 MT/s."));
        QCOMPARE(note->text_color(), ui::C["warn"]);
        QCOMPARE(note->wrap(), 1100);

        // A failed reading, and a record that reports neither a slot nor a module.
        for (const Rec& nothing :
             {Rec(), json(R"({"slots": 0, "used": 0, "free": 0, "max_gb": 0, "total_gb": 0,
                                                    "modules": [], "soldered": 0})")}) {
            // A filled card is drawn first in each round, so the drawing that follows has
            // something to remove.
            app._show_memory(m);
            app._show_memory(nothing);
            QCOMPARE(app.tile["mem"]->sub->text(), QString("Not reported"));
            QCOMPARE(std::get<0>(*app.tile["mem"]->_last), std::string("—"));
            QCOMPARE(std::get<2>(*app.tile["mem"]->_last), ui::C["muted"]);
            // The memory test doesn't depend on the inventory and must stay available when the
            // slots can't be read.
            QCOMPARE(viewkit::card_titles(app.mem_tab), QStringList{"Memory test"});
        }
    }

    // A board that reports thousands of slots: a bounded number of boxes, and how many were
    // reported.
    void memory_slot_count_is_bounded() {
        App& app = w->app;
        Rec m = json(R"({"slots": 65535, "used": 1, "free": 65534, "total_gb": 8, "max_gb": 0,
                         "modules": [{"slot": "A", "size_gb": 8}]})");
        app._show_memory(m);
        auto* card = card_titled(app.mem_tab, "Memory slots");
        // The line under the title gives the reported number, 65535, and not the number of boxes
        // drawn.
        QCOMPARE(card->sub->text().left(30), QString("65535 slots on the board · 1 u"));
        QWidget* grid = viewkit::packed(card->body)[0];
        QCOMPARE(grid->findChildren<ui::Frame*>().size(), qsizetype(32));
        auto* more = qobject_cast<ui::Label*>(viewkit::packed(card->body)[1]);
        QVERIFY(more);
        QCOMPARE(more->text(), QString("65535 slots reported; the first 32 are shown."));
        // At the bound nothing is left out and nothing is said.
        m["slots"] = 32;
        // Exactly 32 slots is the largest count without a remark; the body then holds the grid and
        // nothing else.
        app._show_memory(m);
        // The card is looked up again because the redraw puts a new one in place of the old, which
        // leaves the earlier pointer out of date.
        card = card_titled(app.mem_tab, "Memory slots");
        QCOMPARE(viewkit::packed(card->body).size(), std::size_t(1));
        QCOMPARE(viewkit::packed(card->body)[0]->findChildren<ui::Frame*>().size(), qsizetype(32));
    }

    // ---- Graphics view ----

    void graphics_cards_data() {
        QTest::addColumn<Rec>("adapters");
        QTest::addColumn<Rec>("nvidia");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("badges");
        QTest::addColumn<QList<QStringList>>("values");
        // 134217728 bytes are 128 × 1024 × 1024, shown as 128 MB.
        const Rec intel =
            json(R"({"name": "Intel(R) Iris(R) Xe Graphics", "vendor": "Intel Corporation", "vram": 134217728,
                                   "driver": "31.0.101.4502", "date": "2023-03-22", "res": "1920 x 1080", "hz": 60})");
        // A resolution of " x " with a null refresh rate is what the record holds for an adapter
        // without a display. The empty date leaves "()" after the driver version.
        const Rec nv = json(
            R"({"name": "NVIDIA GeForce MX450", "vendor": "NVIDIA", "vram": 1073741824, "driver": "31.0.15.3640",
                                "date": "", "res": " x ", "hz": null})");
        const Rec smi = json(
            R"([{"name": "NVIDIA GeForce MX450", "vbios_version": "90.17.4C.00.5C", "clocks.max.gr": 1575,
                                  "clocks.max.mem": 5001, "pcie.link.gen.max": 4, "pcie.link.width.max": 4,
                                  "pcie.link.gen.current": 1, "pcie.link.width.current": 4, "power.limit": 28.5}])");
        // The second adapter has 1 GB, too little to count as dedicated by size; the matching
        // record from the vendor's tool makes it so and adds four rows. The power limit of 28.5 is
        // rounded to even, giving 28 W.
        testkit::row(
            "integrated and NVIDIA", Rec::array({intel, nv}), smi,
            QStringList{"Intel(R) Iris(R) Xe Graphics", "NVIDIA GeForce MX450"},
            QStringList{" Integrated ", " Dedicated "},
            QList<QStringList>{
                {"Intel Corporation", "128 MB", "31.0.101.4502 (2023-03-22)", "1920 x 1080 @ 60 Hz"},
                {"NVIDIA", "1 GB", "31.0.15.3640 ()", "Not driving a display", "90.17.4C.00.5C",
                 "GPU 1575 MHz · memory 5001 MHz", "Gen 4 x4 (now Gen 1 x4, idle saves power)", "28 W"}});
        // The same adapter without a tool record falls back to the memory size, so its badge
        // changes and the four extra rows are gone.
        testkit::row("without the NVIDIA tool", Rec::array({nv}), Rec::array(),
                     QStringList{"NVIDIA GeForce MX450"}, QStringList{" Integrated "},
                     QList<QStringList>{{"NVIDIA", "1 GB", "31.0.15.3640 ()", "Not driving a display"}});
        Rec big = intel;
        big["vram"] = 2147483648LL;
        Rec other = json(
            R"({"name": "", "vendor": "", "vram": null, "driver": "1.2", "date": "2020-01-01", "res": "800 x 600", "hz": 0})");
        // 2147483648 bytes are exactly 2 GiB, so the limit for "Dedicated" includes that value. A
        // refresh rate of 0 means no display even when a resolution is given. The tool's record
        // matches neither adapter here and adds no rows.
        testkit::row("2 GiB counts as dedicated; a nameless adapter without memory", Rec::array({big, other}),
                     smi, QStringList{"Intel(R) Iris(R) Xe Graphics", "Graphics"},
                     QStringList{" Dedicated ", " Integrated "},
                     QList<QStringList>{
                         {"Intel Corporation", "2 GB", "31.0.101.4502 (2023-03-22)", "1920 x 1080 @ 60 Hz"},
                         {"?", "Shared with system RAM", "1.2 (2020-01-01)", "Not driving a display"}});
        Rec sparse =
            json(R"([{"name": "MX450", "vbios_version": null, "clocks.max.gr": 0, "pcie.link.gen.max": null,
                               "power.limit": null}])");
        // The record carries a shorter name, "MX450", and still goes with the adapter. Its four
        // rows stay in place with substitutes, and a maximum clock of 0 counts as missing just
        // like null.
        testkit::row("NVIDIA figures missing", Rec::array({nv}), sparse, QStringList{"NVIDIA GeForce MX450"},
                     QStringList{" Dedicated "},
                     QList<QStringList>{{"NVIDIA", "1 GB", "31.0.15.3640 ()", "Not driving a display", "?",
                                         "?", "?", "Set by the laptop"}});
        Rec four = Rec::array();
        for (const char* n : {"A", "B", "C", "D"}) {
            Rec a = intel;
            a["name"] = n;
            four.push_back(a);
        }
        // The fourth adapter is dropped. The empty values list makes the test check titles and
        // badges alone.
        testkit::row("four adapters, three cards", four, Rec::array(), QStringList{"A", "B", "C"},
                     QStringList{" Integrated ", " Integrated ", " Integrated "}, QList<QStringList>{});
        // Cards come from the adapter list; the tool's records can add to a card but don't create
        // one.
        testkit::row("NVIDIA records alone draw nothing", Rec::array(), smi, QStringList{}, QStringList{},
                     QList<QStringList>{});
    }
    void graphics_cards() {
        QFETCH(Rec, adapters);
        QFETCH(Rec, nvidia);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, badges);
        QFETCH(QList<QStringList>, values);
        App& app = w->app;
        app.data["adapters"] = adapters;
        app.data["nvidia"] = nvidia;
        app._show_graphics();
        app._show_graphics();  // twice: one set of cards
        // The widths and positions compared below need a tab that has been laid out on screen.
        app.tabs->set("Graphics");
        auto cards = app.gpu_cards->findChildren<ui::Card*>();
        QStringList got_titles, got_badges;
        for (ui::Card* c : cards) got_titles << c->title_lbl->text(), got_badges << c->badge->text();
        QCOMPARE(got_titles, titles);
        QCOMPARE(got_badges, badges);
        // Runs over the expected values and not over the cards, so rows with an empty list skip
        // the texts. The order of both lists is the order of the adapters.
        for (int i = 0; i < values.size(); ++i) {
            QStringList got;
            for (auto& [k, v] : viewkit::kv_rows(cards[i]->body)) got << v->text();
            QCOMPARE(got, values[i]);
            QCOMPARE(viewkit::kv_rows(cards[i]->body)[0].second->wrap(), 330);
        }
        if (cards.size() > 1) {
            // Layout happens in the event loop, so the test waits for a real width before it
            // compares the shares.
            QTRY_VERIFY(cards[0]->width() > 100);
            for (ui::Card* c : cards) QVERIFY(std::abs(c->width() - cards[0]->width()) <= 1);  // equal shares
            QCOMPARE(cards[0]->y(), cards[1]->y());
        }
        app.tabs->set("Overview");
    }

    // Every value of a card fits its row: nothing wraps into the row below.
    void graphics_rows_do_not_overlap() {
        // Uses the longest kind of texts, such as the PCIe line, because those are the ones that
        // wrap in a narrow card.
        App& app = w->app;
        app.data["adapters"] =
            json(R"([{"name": "Intel(R) Iris(R) Xe Graphics", "vendor": "Intel Corporation", "vram": 0,
                                          "driver": "31.0.101.4255", "date": "03/22/2023", "res": "1920 x 1080", "hz": 60},
                                         {"name": "NVIDIA GeForce MX450", "vendor": "NVIDIA", "vram": 2147483648,
                                          "driver": "31.0.15.3667", "date": "07/12/2023", "res": " x ", "hz": null}])");
        app.data["nvidia"] = json(
            R"([{"name": "NVIDIA GeForce MX450", "vbios_version": "90.17.4C.00.5C", "clocks.max.gr": 1575,
                                       "clocks.max.mem": 5001, "pcie.link.gen.max": 4, "pcie.link.width.max": 4,
                                       "pcie.link.gen.current": 1, "pcie.link.width.current": 4, "power.limit": 28.5}])");
        app._show_graphics();
        app.tabs->set("Graphics");
        // Checks the usual width and a narrower one, where the cards shrink and more of the values
        // need a second line.
        for (int width : {1320, 1120}) {
            app.root->resize(width, 880);
            // Gives the event loop time to lay out the cards again; geometry read straight after
            // the resize could still be the old one.
            QTest::qWait(100);
            for (ui::Card* c : app.gpu_cards->findChildren<ui::Card*>()) {
                auto rows = viewkit::kv_rows(c->body);
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    ui::Label* v = rows[i].second;
                    // heightForWidth gives the height the wrapped text needs at the label's
                    // present width. A label lower than that would cut its text off or let it run
                    // into the next row.
                    QVERIFY2(v->height() >= v->heightForWidth(v->width()), qPrintable(v->text()));
                    if (i + 1 < rows.size())
                        QVERIFY(v->geometry().bottom() < rows[i + 1].second->geometry().top());
                    QCOMPARE(v->y() <= rows[i].second->y(), true);
                }
                // The key and its value start on the same line.
                for (auto& [k, v] : rows) {
                    // The rows hold the key as text, so its label is looked up again to compare
                    // the positions; a difference of one pixel is accepted.
                    auto* key = viewkit::label_with(c->body, k);
                    QVERIFY(std::abs(key->y() - v->y()) <= 1);
                }
            }
        }
        // Restores the shared window's size and tab for whatever runs next.
        app.root->resize(1320, 880);
        app.tabs->set("Overview");
    }
};

// Creates the QApplication that widgets need and runs the slots of TestViews. The moc output has
// to be included after it because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(TestViews)
#include "test_views.moc"
