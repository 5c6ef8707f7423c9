// The overall verdict (its lines and counted states, the banner and the Summary card), the
// Tests done grid and the test-result store.
#include <stdexcept>

#include <QtTest>

#include "app/App.h"
#include "app/ui.h"
#include "tests/testkit/rows.h"
#include "tests/views/views_kit.h"

using viewkit::json;

// Drives one application window through its summary code and reads back both the returned values
// and the painted widgets. The window is built once and shared by all slots, while init empties
// the stored records before each slot and each table row, so a case sees just the data it sets.
// The cases follow the data's path: _summary_lines turns records into lines and counted states,
// _summary_draw paints them, _refresh_tests_summary fills the grid, and _set_test stores one
// result and then triggers the others. Widgets keep what was drawn last, so a case draws before it
// reads them.
Q_DECLARE_METATYPE(Rec)

namespace {

// The capacities stay fixed at 40000 of 50000 mWh, which would be 80%, whatever health is passed;
// the expected lines follow health_pct instead. A null trend_verdict leaves the trend field out
// altogether, which is not the same as a trend with an empty verdict.
Rec battery(double health, const char* trend_verdict = nullptr, const char* trend_text = "") {
    Rec b = json(R"({"name": "B", "design_mwh": 50000, "full_mwh": 40000, "cycles": 300})");
    b["health_pct"] = health;
    if (trend_verdict) b["trend"] = Rec{{"verdict", trend_verdict}, {"text", trend_text}, {"per_month", 3.0}};
    return Rec{{"batteries", Rec::array({b})}};
}

// Gives a drive that earns a good verdict, so a case can change one field and see the effect of
// that field alone. The number is text here, matching the keys of the problem and speed records.
Rec good_disk(const char* number, const char* name) {
    Rec d = json(
        R"({"health": "Healthy", "size": 512000000000, "wear": 3, "read_err": 0, "write_err": 0, "smart": true})");
    d["number"] = number;
    d["name"] = name;
    return d;
}

QStringList as_lines(const std::vector<eng::Verdict>& lines) {
    QStringList out;
    for (const auto& l : lines) out << QString::fromStdString(l.state + "|" + l.text);
    return out;
}

QStringList as_strings(const std::vector<std::string>& v) {
    QStringList out;
    for (const auto& s : v) out << QString::fromStdString(s);
    return out;
}

// A card and result label for `key` on the window's Tests tab (which comes with the
// hands-on tests), as the Tests tab builds them.
void add_test_card(App& app, const std::string& key) {
    // The card must be registered under its key before _set_test is called, because that method
    // looks it up in test_cards and throws std::out_of_range when it is absent.
    auto* card = new ui::Card(app.tabs->tab("Tests"), key, ui::C["tests"], "", "tests");
    auto* lbl = new ui::Label(card->body, "", ui::font(11));
    card->set_badge("unknown", "Not run");
    app.test_cards[key] = {card, lbl};
}

// Takes the row first, then the column. It returns null if the body has no grid layout, the
// position is empty or the widget there is not a Frame, so a caller that reads on without checking
// relies on the grid having been drawn.
ui::Frame* grid_cell(App& app, int row, int column) {
    auto* g = qobject_cast<QGridLayout*>(app.c_tests_sum->body->layout());
    QLayoutItem* it = g ? g->itemAtPosition(row, column) : nullptr;
    return it ? qobject_cast<ui::Frame*>(it->widget()) : nullptr;
}

}  // namespace

class TestSummary : public QObject {
    Q_OBJECT

    std::unique_ptr<viewkit::Window> w;

  private slots:
    void initTestCase() { w = std::make_unique<viewkit::Window>(); }
    void init() {
        App& app = w->app;
        app.data = Rec::object();
        app.results = Rec::object();
        // This goes back to holding no value, not to an empty map; summary_lines fills it just for
        // rows that bring problems.
        app.drive_problems.reset();
        app.speed_results = Rec::object();
        app.test_cards.clear();
    }
    void cleanupTestCase() { w.reset(); }

    void summary_lines_data() {
        QTest::addColumn<Rec>("data");
        QTest::addColumn<Rec>("problems");  // disk number to [state, text]
        QTest::addColumn<Rec>("speed");
        QTest::addColumn<Rec>("results");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("states");
        const Rec none = Rec::object();

        testkit::row("nothing stored", none, none, none, none, QStringList{}, QStringList{});
        // A null record means the reader has finished without a result. Battery, disks and system
        // then add nothing, while memory adds an info line. That line has no entry in the states,
        // since info lines are not counted.
        testkit::row("all four core readers failed",
                     json(R"({"battery": null, "disks": null, "system": null, "memory": null})"), none, none,
                     none, QStringList{"info|Memory not reported"}, QStringList{});

        // One record for each core reader, so the row also fixes the order of the lines: battery,
        // its trend, drive, Windows, memory. The trend's text is joined to the word "Battery" with
        // its first letter lowered. The drive is bad because of its "Warning" health, although
        // both error counts are 0. Five lines give four states, as the memory line is info.
        Rec tired = Rec::object();
        tired["battery"] =
            battery(58.0, "warn", "Wearing faster than normal: lost 9% in 60 days (about 4.6% a month).");
        tired["disks"] =
            json(R"([{"number": "0", "name": "INTEL SSDPEKNW512G8", "health": "Warning", "size": 512110190592,
                                  "wear": 100, "read_err": 0, "write_err": 0, "smart": true}])");
        tired["system"] = json(R"({"activation": "Notification mode"})");
        tired["memory"] = json(R"({"total_gb": 8, "used": 1, "slots": 2})");
        testkit::row(
            "failing drive, worn battery, unactivated Windows", tired, none, none, none,
            QStringList{"bad|Battery 58% of new · Heavily worn: replace the battery.",
                        "warn|Battery wearing faster than normal: lost 9% in 60 days (about 4.6% a "
                        "month).",
                        "bad|INTEL SSDPEKNW512G8: Windows reports the drive as Warning. Back up now.",
                        "warn|Windows: Notification mode", "info|8 GB RAM in 1 of 2 slots"},
            QStringList{"bad", "warn", "bad", "warn"});

        // 59.6 prints as 60% yet still counts as heavily worn, because the verdict is taken before
        // rounding. Rounding first could move a battery across a limit.
        testkit::row("health judged unrounded, shown rounded",
                     Rec{{"battery", battery(59.6, "bad", "Failing fast: lost 20%.")}}, none, none, none,
                     QStringList{"bad|Battery 60% of new · Heavily worn: replace the battery.",
                                 "bad|Battery failing fast: lost 20%."},
                     QStringList{"bad", "bad"});
        // With health_pct null the trend is dropped as well, even though its verdict is bad: the
        // trend line depends on there being a health line.
        Rec no_health = battery(0, "bad", "Failing fast.");
        no_health["batteries"][0]["health_pct"] = nullptr;
        testkit::row("no health, no battery lines", Rec{{"battery", no_health}}, none, none, none,
                     QStringList{}, QStringList{});
        // The second battery, at 40%, would be judged worse than the first but is ignored. The
        // good trend adds neither a line nor a state, so a single "good" remains.
        Rec two = battery(85.0, "good", "Stable.");
        two["batteries"].push_back(battery(40.0)["batteries"][0]);
        testkit::row("only the first battery", Rec{{"battery", two}}, none, none, none,
                     QStringList{"good|Battery 85% of new · Normal wear."}, QStringList{"good"});
        // 86.5 lies exactly halfway and goes to the even 86; rounding halves up would print 87.
        testkit::row("health ties to even", Rec{{"battery", battery(86.5)}}, none, none, none,
                     QStringList{"good|Battery 86% of new · Normal wear."}, QStringList{"good"});

        // Three drives for this case and the speed case below: a normal one, one whose size of 0
        // keeps it out of the drive verdicts, and one with no health word and no SMART data. The
        // last still counts as "unknown", which is enough to keep the banner from claiming that
        // all is well.
        Rec disks = Rec::array({good_disk("0", "NVME ONE"), good_disk("1", "EMPTY READER")});
        disks[1]["size"] = 0;
        Rec unknown =
            json(R"({"number": "2", "name": "NO COUNTERS", "health": "", "size": 1000, "smart": false})");
        disks.push_back(unknown);
        testkit::row("drives: sizeless left out, unknown counted without a line", Rec{{"disks", disks}}, none,
                     none, none, QStringList{"good|NVME ONE: No errors reported."},
                     QStringList{"good", "unknown"});
        // The drive itself is "Healthy", so the bad line can come from nowhere but the problem
        // stored under its number "0". It takes the place of the good line rather than joining it.
        testkit::row("a drive problem replaces Windows' verdict",
                     Rec{{"disks", Rec::array({good_disk("0", "NVME ONE")})}},
                     json(R"({"0": ["bad", "FAILING, back up now: media errors 12"]})"), none, none,
                     QStringList{"bad|NVME ONE: FAILING, back up now: media errors 12"}, QStringList{"bad"});

        // Drive 1 reads 240, under the SATA limit of 250, so its speed text is the bad one, yet
        // the line counts as warn. Its size of 0 hides it from the drive verdicts but its name is
        // still found. Number 7 is not among the disks and falls back to "Disk 7"; 1234 lies
        // between 800 and 1500, hence warn. The good NVMe result and the USB result, which is
        // info, add no line and no state.
        testkit::row(
            "speed: a bad result counts warn; sizeless disk names it; unnamed disk by number",
            Rec{{"disks", disks}}, none,
            json(R"({"1": {"kind": "ssd", "read": 240}, "0": {"kind": "nvme", "read": 1600},
                        "7": {"kind": "nvme", "read": 1234}, "2": {"kind": "usb", "read": 20}})"),
            none,
            QStringList{"good|NVME ONE: No errors reported.",
                        "warn|EMPTY READER: reads 240 MB/s. Slow for a SATA SSD (most read 400+ MB/s). "
                        "Check that it "
                        "isn't nearly full; if it stays slow the drive may be failing or running in a "
                        "slow mode.",
                        "warn|Disk 7: reads 1,234 MB/s. A bit slow for an NVMe SSD (most read 1,500+ "
                        "MB/s). A nearly "
                        "full drive, a budget model or a power-saving mode can do this."},
            QStringList{"good", "unknown", "warn", "warn"});

        // The word "Unknown" gets no special treatment: any of the tested texts other than
        // "Activated" is a warning and is shown as it stands.
        testkit::row("activation unknown", Rec{{"system", json(R"({"activation": "Unknown"})")}}, none, none,
                     none, QStringList{"warn|Windows: Unknown"}, QStringList{"warn"});
        testkit::row("activated", Rec{{"system", json(R"({"activation": "Activated"})")}}, none, none, none,
                     QStringList{"good|Windows activated"}, QStringList{"good"});
        // A record full of zeros gives the same line as a null one, so no "0 GB RAM in 0 of 0
        // slots" appears.
        testkit::row(
            "memory of zeros: not reported",
            Rec{{"memory",
                 json(R"({"slots": 0, "used": 0, "free": 0, "max_gb": 0, "total_gb": 0, "modules": []})")}},
            none, none, none, QStringList{"info|Memory not reported"}, QStringList{});

        // The lines do not follow the order of the record: idle is stored last but comes out
        // first. Verdicts of unknown and info are neither shown nor counted, and cpu's good counts
        // without a line. The battery test's bad result is left out of both lists, so four states
        // remain from seven results.
        testkit::row(
            "tests: judged ones count, passed ones have no line", none, none, none,
            json(R"({"keyboard": {"verdict": "unknown", "summary": "Not tested: no keys were pressed."},
                        "camera": {"verdict": "info", "summary": "Camera shown."},
                        "cpu": {"verdict": "good", "summary": "No throttling."},
                        "mic": {"verdict": "bad", "summary": "The microphone records nothing."},
                        "battery": {"verdict": "bad", "summary": "Drains fast."},
                        "speakers": {"verdict": "warn", "summary": "Left speaker quiet."},
                        "idle": {"verdict": "warn", "summary": "Idle CPU 74 °C."}})"),
            QStringList{"warn|Idle CPU 74 °C.", "bad|The microphone records nothing.",
                        "warn|Left speaker quiet."},
            QStringList{"warn", "good", "bad", "warn"});
    }
    void summary_lines() {
        QFETCH(Rec, data);
        QFETCH(Rec, problems);
        QFETCH(Rec, speed);
        QFETCH(Rec, results);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, states);
        App& app = w->app;
        app.data = data;
        app.results = results;
        app.speed_results = speed;
        // The optional is filled just when the row has problems; otherwise it stays as init left
        // it, without a value. Each stored pair is the state followed by the text.
        if (!problems.empty()) {
            app.drive_problems.emplace();
            for (const auto& item : problems.items())
                (*app.drive_problems)[item.key()] = {item.value()[0].get<std::string>(),
                                                     item.value()[1].get<std::string>()};
        }
        auto [got_lines, got_states] = app._summary_lines();
        QCOMPARE(as_lines(got_lines), lines);
        QCOMPARE(as_strings(got_states), states);
    }

    void banner_and_card_data() {
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QString>("banner");
        QTest::addColumn<QString>("colour_state");
        QTest::addColumn<QString>("badge");
        // An empty list of states reads as good, not as unknown.
        testkit::row("nothing counted", QStringList{}, "✓  No problems found", "good", " Good ");
        // One unknown among good states is enough to withhold the good banner: the text is empty
        // and the badge shows a question mark.
        testkit::row("a drive without counters", QStringList{"good", "unknown"}, "", "unknown", " ? ");
        testkit::row("worst of three", QStringList{"good", "warn", "bad"}, "✕  Problem found", "bad",
                     " Problem ");
        // The info state does not weaken the warn; the worst judged state decides.
        testkit::row("needs attention", QStringList{"good", "warn", "info"}, "!  Needs attention", "warn",
                     " Check ");
        testkit::row("info alone", QStringList{"info"}, "", "info", " ? ");
    }
    void banner_and_card() {
        QFETCH(QStringList, states);
        QFETCH(QString, banner);
        QFETCH(QString, colour_state);
        QFETCH(QString, badge);
        App& app = w->app;
        std::vector<std::string> st;
        for (const QString& s : states) st.push_back(s.toStdString());
        // The lines are the same for every row while the states vary, which shows that banner and
        // badge follow the states and not the lines drawn below them.
        app._summary_draw({{"good", "First line"}, {"info", "16 GB RAM in 2 of 2 slots"}}, st);
        QCOMPARE(app.verdict->text(), banner);
        QCOMPARE(app.verdict->text_color(), ui::STATE_COL[colour_state.toStdString()]);
        QCOMPARE(app.verdict->fill(), ui::C["panel2"]);
        QCOMPARE(app.c_sum->badge->text(), badge);
        QCOMPARE(app.c_sum->badge->text_color(), ui::STATE_COL[colour_state.toStdString()]);
        // One packed row for each line, in the order given. Within a row the first label is the
        // coloured dot and the second is the text.
        auto rows = viewkit::packed(app.c_sum->body);
        QCOMPARE(rows.size(), std::size_t(2));
        auto dot = rows[1]->findChildren<ui::Label*>()[0];
        QCOMPARE(dot->text(), QString("●"));
        QCOMPARE(dot->text_color(), ui::C["accent"]);  // the memory line's "info" dot
    }

    // "Check again" empties the banner and keeps its colours: no blank pill stays behind.
    void emptied_banner_paints_nothing() {
        App& app = w->app;
        app._summary_draw({}, {"good"});
        // Geometry settles in the event loop, so the width is polled. The pixel read below is
        // meaningful only once the banner has its padded size.
        QTRY_VERIFY(app.verdict->width() > 24);
        // Reads the colour actually painted, 6 pixels in from the left at half height. The fill()
        // value cannot settle the question, because it stays at panel2 after the text is emptied.
        // The name is put in upper case to match the way the palette writes its colours.
        auto left_edge = [&] {
            QImage img = app.verdict->grab().toImage();
            return img.pixelColor(6, img.height() / 2).name(QColor::HexRgb).toUpper().toStdString();
        };
        QCOMPARE(left_edge(), ui::C["panel2"]);
        // Starting the checks is what empties the banner text; the colour is left for the next
        // verdict.
        app.run_checks();
        QCOMPARE(app.verdict->text(), QString());
        QCOMPARE(app.verdict->fill(), ui::C["panel2"]);
        QVERIFY(left_edge() != ui::C["panel2"]);
    }

    void summary_rows_replaced_and_wrapped() {
        App& app = w->app;
        // Three rows are drawn first so that leftovers would show: the second draw has a single
        // line, and the body must then hold exactly one row.
        app._summary_draw({{"bad", "One"}, {"warn", "Two"}, {"good", "Three"}}, {"bad"});
        std::string longer;
        for (int i = 0; i < 40; ++i) longer += " word" + std::to_string(i);
        app._summary_draw({{"warn", "Only" + longer}}, {"warn"});
        auto rows = viewkit::packed(app.c_sum->body);
        QCOMPARE(rows.size(), std::size_t(1));
        auto labels = rows[0]->findChildren<ui::Label*>();
        QCOMPARE(labels[0]->text_color(), ui::STATE_COL["warn"]);
        QCOMPARE(labels[1]->wrap(), 640);
        // The height follows once the layout has run, hence the polling. More than twice the font
        // height means that the forty words went over at least three lines' worth of room or close
        // to it, not one clipped line.
        QTRY_VERIFY(labels[1]->height() > labels[0]->fontMetrics().height() * 2);  // wrapped over lines
        QCOMPARE(labels[0]->y(), labels[1]->y());  // the dot stays beside the first line
    }

    void tests_grid_data() {
        QTest::addColumn<Rec>("results");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("badge_state");
        testkit::row("nothing run", Rec::object(), " 0/12 done ", "info");
        // Every verdict is bad, yet the badge turns good: it reports how many tests have been run,
        // not how they ended.
        Rec all = Rec::object();
        for (const auto& [key, name] : App::TEST_NAMES) all[key] = Rec{{"verdict", "bad"}, {"short", "x"}};
        testkit::row("all twelve, whatever their verdicts", all, " 12/12 done ", "good");
        // The idle check is not one of the twelve names, so its result leaves the count at 0.
        testkit::row("idle alone changes nothing", json(R"({"idle": {"verdict": "good", "short": "41 °C"}})"),
                     " 0/12 done ", "info");
        // A record counts as done as soon as it has content. Here "cells" lacks a verdict and
        // "ram" lacks a short text, and keyboard's verdict is unknown, but all of them are in the
        // five.
        testkit::row("five",
                     json(R"({"screen": {"verdict": "good", "short": "ok"}, "keyboard": {"verdict": "unknown",
                                          "short": "not tested"}, "cells": {"short": "weak cell"}, "ram": {"verdict": "good"},
                                          "charger": {"verdict": "warn", "short": "slow"}})"),
                     " 5/12 done ", "info");
    }
    void tests_grid() {
        QFETCH(Rec, results);
        QFETCH(QString, badge);
        QFETCH(QString, badge_state);
        App& app = w->app;
        app.results = results;
        app._refresh_tests_summary();
        QCOMPARE(app.c_tests_sum->badge->text(), badge);
        QCOMPARE(app.c_tests_sum->badge->text_color(), ui::STATE_COL[badge_state.toStdString()]);
        for (int i = 0; i < 12; ++i) {
            const auto& [key, name] = App::TEST_NAMES[static_cast<std::size_t>(i)];
            // The grid fills down its first column and then down the second, six rows each: test 7
            // sits at row 1, column 1. The grid_cell calls with fixed positions elsewhere depend
            // on this order.
            ui::Frame* cell = grid_cell(app, i % 6, i / 6);
            QVERIFY(cell);
            auto labels = cell->findChildren<ui::Label*>();
            QCOMPARE(labels.size(), qsizetype(3));
            QCOMPARE(labels[1]->text(), QString::fromStdString(name));
            QCOMPARE(labels[1]->text_color(), ui::C["text2"]);
            const Rec& r = rec::get(results, key);
            // The three labels are dot, name and value. An empty record mutes the dot and the
            // value, while the name keeps its colour either way.
            if (rec::is_empty(r)) {
                QCOMPARE(labels[0]->text_color(), ui::C["muted"]);
                QCOMPARE(labels[2]->text(), QString("not run"));
                QCOMPARE(labels[2]->text_color(), ui::C["muted"]);
            } else {
                // The defaults matter for partial records: "cells" without a verdict gets the info
                // colour, and "ram" without a short text shows "done".
                const std::string state = rec::str(rec::get(r, "verdict"), "info");
                QCOMPARE(labels[0]->text_color(), ui::STATE_COL[state]);
                QCOMPARE(labels[2]->text(), QString::fromStdString(rec::str(rec::get(r, "short"), "done")));
                QCOMPARE(labels[2]->text_color(), ui::C["text"]);
            }
        }
    }

    void tests_grid_columns_equal() {
        App& app = w->app;
        // One long value beside eleven short "not run" texts would widen its column if the columns
        // were sized by their content.
        app.results =
            json(R"({"surface": {"verdict": "good", "short": "no bad or slow blocks in the quick scan"}})");
        app._refresh_tests_summary();
        // The widths are 0 or stale until the layout has run, and two equal zeros would pass the
        // comparison below without proving anything.
        QTRY_VERIFY(grid_cell(app, 0, 0)->width() > 0);
        QCOMPARE(grid_cell(app, 0, 0)->width(), grid_cell(app, 0, 1)->width());
        QCOMPARE(grid_cell(app, 3, 1)->width(), grid_cell(app, 0, 1)->width());
    }

    // At the window's default size every value shows whole, the longest texts the tests
    // record included.
    void tests_grid_values_fit() {
        App& app = w->app;
        app.results = json(R"({"cpu": {"verdict": "good", "short": "no throttling, peak 47 °C"},
            "gpu": {"verdict": "good", "short": "steady frame rate, peak 71 °C"},
            "surface": {"verdict": "good", "short": "no bad or slow blocks in the quick scan"},
            "charger": {"verdict": "good", "short": "Charging at 45.2 W"},
            "keyboard": {"verdict": "warn", "short": "101 of 104 keys work"}})");
        app._refresh_tests_summary();
        // Gives the event loop time to lay out the new cells before their geometry and shortened
        // texts are measured.
        QTest::qWait(50);
        // Saves a picture of the window when the variable names a folder; the checks run the same
        // with or without it.
        if (const QByteArray dir = qgetenv("VESK_SHOT_DIR"); !dir.isEmpty())
            app.root->grab().save(QString::fromLocal8Bit(dir) + "/tests_grid.png");
        // Counts the shortened values so that the checks on them cannot pass merely because no
        // text was ever cut.
        int shortened = 0;
        for (int i = 0; i < 12; ++i) {
            ui::Frame* cell = grid_cell(app, i % 6, i / 6);
            auto labels = cell->findChildren<ui::Label*>();
            for (qsizetype k = 0; k < labels.size(); ++k) {
                ui::Label* l = labels[k];
                // What is drawn fits the label, and the label its cell.
                const QString shown = l->shown_text();
                QVERIFY2(l->fontMetrics().horizontalAdvance(shown) <= l->contentsRect().width(),
                         qPrintable(shown));
                QVERIFY(l->geometry().left() >= 0 && l->geometry().right() < cell->width());
                // The labels come in order from left to right, so comparing each with the one
                // before it is enough to rule out overlap within a cell.
                if (k > 0) QVERIFY(l->geometry().left() > labels[k - 1]->geometry().right());
                // A text drawn whole needs nothing further. Past this point the label has been
                // shortened, which is allowed for the value alone, so a test's name may not be
                // cut.
                if (shown == l->text()) continue;
                // A value too long for its room keeps its start and ends in "…".
                QCOMPARE(l, labels.back());
                QVERIFY2(shown.endsWith(u'…') && l->text().startsWith(shown.chopped(1)), qPrintable(shown));
                // The full text must stay reachable through the tooltip once part of it is hidden.
                QCOMPARE(l->toolTip(), l->text());
                ++shortened;
            }
        }
        QVERIFY(shortened > 0);  // the longest texts do not fit at this size
    }

    // _set_test: the record, the card's badge and result line, the grid, and the verdict
    // once the four core keys are in.
    void set_test_data() {
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("short_text");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<Rec>("extra");
        QTest::addColumn<Rec>("record");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("line");
        testkit::row(
            "not tested is done, muted", "unknown", "not tested", "Not tested: no keys were pressed.",
            Rec::object(),
            json(
                R"({"verdict": "unknown", "short": "not tested", "summary": "Not tested: no keys were pressed.", "ok": true})"),
            " Done ", "Not tested: no keys were pressed.");
        // With no detail, the short text stands in for it in two places: the stored summary and
        // the card's result line.
        testkit::row("empty detail shows short", "good", "all keys", "", Rec::object(),
                     json(R"({"verdict": "good", "short": "all keys", "summary": "all keys", "ok": true})"),
                     " Passed ", "all keys");
        // The extra values are merged last. A known key such as "ok" is overwritten where it
        // stands, in fourth place, and a new key such as "missing" is added at the end.
        testkit::row(
            "extra values, ok replaced", "bad", "3 keys dead", "Three keys do not work.",
            json(R"({"ok": false, "missing": ["F1", "F2", "Esc"]})"),
            json(
                R"({"verdict": "bad", "short": "3 keys dead", "summary": "Three keys do not work.", "ok": false,
                        "missing": ["F1", "F2", "Esc"]})"),
            " Problem ", "Three keys do not work.");
        // The extra summary changes the record but not the card: the line is taken from the
        // caller's detail, or from the short text when that is empty, as here.
        testkit::row(
            "summary replaced, the line keeps the caller's text", "warn", "sticky", "",
            json(R"({"summary": "Two keys stick."})"),
            json(R"({"verdict": "warn", "short": "sticky", "summary": "Two keys stick.", "ok": true})"),
            " Check ", "sticky");
        // A verdict outside the known words is stored as given and shown as "Done" rather than
        // refused.
        testkit::row("another word is done", "skipped", "skipped", "", Rec::object(),
                     json(R"({"verdict": "skipped", "short": "skipped", "summary": "skipped", "ok": true})"),
                     " Done ", "skipped");
    }
    void set_test() {
        QFETCH(QString, verdict);
        QFETCH(QString, short_text);
        QFETCH(QString, detail);
        QFETCH(Rec, extra);
        QFETCH(Rec, record);
        QFETCH(QString, badge);
        QFETCH(QString, line);
        App& app = w->app;
        add_test_card(app, "keyboard");
        // An older result with a field of its own is put in place first; if the new values were
        // merged into it, "stale" would survive and the comparison below would fail.
        app.results["keyboard"] =
            json(R"({"verdict": "good", "short": "old", "summary": "old", "ok": true, "stale": 1})");
        app._set_test("keyboard", verdict.toStdString(), short_text.toStdString(), detail.toStdString(),
                      extra);
        QCOMPARE(app.results.at("keyboard").dump(), record.dump());  // replaced whole, fields in order
        auto& [card, lbl] = app.test_cards.at("keyboard");
        // For a verdict that has no entry in STATE_COL the two fallbacks differ: the result line
        // uses the normal text colour and the badge the muted one.
        const std::string colour = ui::STATE_COL.get(verdict.toStdString(), ui::C["text"]);
        QCOMPARE(card->badge->text(), badge);
        QCOMPARE(card->badge->text_color(), ui::STATE_COL.get(verdict.toStdString(), ui::C["muted"]));
        QCOMPARE(lbl->text(), line);
        QCOMPARE(lbl->text_color(), colour);
        // Keyboard is the fifth of the twelve names, so it sits at row 4 of the first column. Its
        // value label shows the short text, not the detail that the card shows.
        auto cell = grid_cell(app, 4, 0)->findChildren<ui::Label*>();
        QCOMPARE(cell[2]->text(), short_text);
        QCOMPARE(app.c_tests_sum->badge->text(), QString(" 1/12 done "));
    }

    void set_test_paints_banner_only_with_the_inventory() {
        App& app = w->app;
        add_test_card(app, "mic");
        // Draws a verdict and then clears its text by hand, so that a repaint by _set_test would
        // be visible at once.
        app._summary_draw({}, {"good"});
        app.verdict->set_text("");
        // Three of the four core keys are present. The null battery and the empty disk list count
        // as delivered, so memory is the one still awaited.
        app.data = json(R"({"battery": null, "disks": [], "system": {"activation": "Activated"}})");
        app._set_test("mic", "bad", "silent", "The microphone records nothing.");
        QCOMPARE(app.verdict->text(), QString());  // memory still out: grid only
        QCOMPARE(grid_cell(app, 2, 0)->findChildren<ui::Label*>()[2]->text(), QString("silent"));
        // A null is enough: the check is for the key's presence, not for a usable value. The same
        // result is then stored again, and this time the banner is painted.
        app.data["memory"] = nullptr;
        app._set_test("mic", "bad", "silent", "The microphone records nothing.");
        QCOMPARE(app.verdict->text(), QString("✕  Problem found"));
        QVERIFY(viewkit::texts(app.c_sum->body).contains("The microphone records nothing."));
        // The new result replaces the old one, so the bad line goes. What remains is good: Windows
        // is activated, the microphone passed, and the null and empty records add no states.
        app._set_test("mic", "good", "works", "");
        QCOMPARE(app.verdict->text(), QString("✓  No problems found"));
        QVERIFY(!viewkit::texts(app.c_sum->body).contains("The microphone records nothing."));
    }

    void set_test_without_a_card() {
        App& app = w->app;
        app._refresh_tests_summary();
        // The guarded pointer turns null when its widget is deleted, so it reveals whether the
        // grid was rebuilt during the failing call.
        QPointer<QWidget> first_cell = grid_cell(app, 0, 0);
        // The exception comes from the missing card, after the record is stored and before the
        // grid is refreshed. A caller that catches it is left with the new result in place and the
        // old grid on screen.
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, app._set_test("nosuch", "good", "x", ""));
        QCOMPARE(app.results.at("nosuch").at("short"), Rec("x"));  // stored before the look-up failed
        QVERIFY(first_cell);                                       // the grid was not redrawn
    }
};

QTEST_MAIN(TestSummary)
#include "test_summary.moc"
