// The results window: its headline and problems from the overall verdict's lines, the
// detail rows over inventories, its size and place on a screen, and the window itself.
#include <algorithm>

#include <QApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QtTest>

#include "app/App.h"
#include "app/ui.h"
#include "engine/vesk_health_engine.h"
#include "kit/ui_dialogs.h"
#include "runall/vesk_results_popup.h"
#include "tests/runall/runall_kit.h"
#include "tests/testkit/rows.h"

namespace auto_ = vesk_health_auto;
using auto_::findings;
using auto_::ResultRow;
using testkit::json;

namespace {

// Builds the first argument of findings() from pairs such as [["warn", "A"], ["bad", "B"]],
// keeping their order. A pair with fewer than two items, or with an item that is not text, throws,
// so a mistyped row cannot pass as a shorter list.
std::vector<eng::Verdict> lines_of(const Rec& pairs) {
    std::vector<eng::Verdict> out;
    for (const Rec& p : pairs) out.push_back({p.at(0).get<std::string>(), p.at(1).get<std::string>()});
    return out;
}

// Finds a section by its exact title, or gives nullptr. The pointer leads into f.sections, so it
// holds only while `f` lives and is not assigned again; test_rows() therefore looks its section up
// anew after the second findings().
const auto_::ResultSection* section(const auto_::Findings& f, const std::string& title) {
    for (const auto& s : f.sections)
        if (s.title == title) return &s;
    return nullptr;
}

// Keeps the order of the sections, so comparing the list checks where a section stands as well as
// whether it is there.
QStringList titles(const auto_::Findings& f) {
    QStringList out;
    for (const auto& s : f.sections) out << QString::fromStdString(s.title);
    return out;
}

// One row as "state | key | value", so that whole lists compare as text and a failure can be read.
// A row without a key keeps both bars: "warn |  | A".
QString row_text(const ResultRow& r) {
    return QString::fromStdString(r.state + " | " + r.key + " | " + r.value);
}

// A missing section gives an empty list, the same as a section without rows. Where that difference
// matters, as for the battery, the test compares titles() too.
QStringList rows_of(const auto_::ResultSection* s) {
    QStringList out;
    if (s)
        for (const ResultRow& r : s->rows) out << row_text(r);
    return out;
}

// A laptop with nothing to complain about. The window tests change "activation" to "Unlicensed"
// when they need one warning. Two adapters are listed so that joining their names is covered.
Rec system_rec() {
    return json(R"({"maker": "Lenvaro", "model": "ThinkBook 14", "cpu": "Core i5-1135G7", "cores": 4,
        "threads": 8, "gpus": [{"name": "Iris Xe"}, {"name": "MX450"}], "os": "Windows 11 Pro",
        "activation": "Activated"})");
}

}  // namespace

// The slots up to geometry() call findings() and popup_geometry() on plain values and open no
// window. The later ones each build a main window of their own, so data set on one App does not
// reach the next slot. Qt Test runs a slot once for each row of the slot with the same name plus
// "_data".
class TestResultsPopup : public QObject {
    Q_OBJECT
  private slots:
    // The rows fix how the headline counts: "warn" and "bad" lines count together, other states do
    // not, and the worst state present picks the sign, the wording and the state.
    void headline_and_problems_data() {
        QTest::addColumn<QString>("lines");  // the overall verdict's lines as [state, text] pairs
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QStringList>("problems");
        testkit::row("no problems",
                     R"([["good", "Windows activated"], ["info", "16 GB RAM in 2 of 2 slots"]])", "good",
                     "✓  No problems found", QStringList{});
        testkit::row("one warn", R"([["good", "Windows activated"], ["warn", "Windows: Unlicensed"]])",
                     "warn", "!  1 thing to check", QStringList{"warn |  | Windows: Unlicensed"});
        // Three lines but a count of 2: "unknown" is neither a problem nor a thing to check.
        testkit::row("two warn", R"([["warn", "A"], ["unknown", "B"], ["warn", "C"]])", "warn",
                     "!  2 things to check", QStringList{"warn |  | A", "warn |  | C"});
        // The bad line moves to the front while the two warnings keep their order. The count is 1
        // bad + 2 warn = 3, and all three are called problems because one of them is bad.
        testkit::row("warn bad warn",
                     R"([["warn", "Battery 71% of new"], ["bad", "SSD: back up now"], ["info", "RAM"],
                  ["warn", "Keyboard: 80 of 84 keys work"]])",
                     "bad", "✕  3 problems found",
                     QStringList{"bad |  | SSD: back up now", "warn |  | Battery 71% of new",
                                 "warn |  | Keyboard: 80 of 84 keys work"});
        testkit::row("one bad", R"([["bad", "X"]])", "bad", "✕  1 problem found", QStringList{"bad |  | X"});
    }
    void headline_and_problems() {
        QFETCH(QString, lines);
        QFETCH(QString, state);
        QFETCH(QString, headline);
        QFETCH(QStringList, problems);
        // Inventory, drive scores and test results are left empty, so the state, headline and
        // problems can come only from the verdict lines.
        auto f = findings(lines_of(json(lines)), Rec::object(), Rec::object(), Rec::object());
        QCOMPARE(QString::fromStdString(f.state), state);
        QCOMPARE(QString::fromStdString(f.headline), headline);
        QStringList got;
        for (const ResultRow& r : f.problems) got << row_text(r);
        QCOMPARE(got, problems);
    }

    // Covers the computer's name and the "This laptop" rows, including what takes the place of
    // missing values.
    void laptop_rows_data() {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("rows");
        // The column holds text, so the record built from system_rec() is dumped here and parsed
        // again in laptop_rows().
        testkit::row(
            "full",
            QString::fromStdString(
                Rec{{"system", system_rec()}, {"memory", json(R"({"total_gb": 16, "used": 2, "slots": 2})")}}
                    .dump()),
            "Lenvaro ThinkBook 14",
            QStringList{"info | Processor | Core i5-1135G7 · 4 cores / 8 threads",
                        "info | Graphics | Iris Xe, MX450", "info | Memory | 16 GB in 2 of 2 slots",
                        "good | Windows | Windows 11 Pro · Activated"});
        // No system record and no memory: question marks, Windows to check, no memory row.
        testkit::row("nothing", R"({"system": null, "memory": null})", "This computer",
                     QStringList{"info | Processor | ? · ? cores / ? threads", "info | Graphics | ?",
                                 "warn | Windows | ? · ?"});
        // An empty maker leaves no space before "X1". An adapter without a name still takes its
        // place in the list, hence "Radeon, " with nothing after the comma. An empty memory record
        // drops the Memory row just as null does.
        testkit::row(
            "model only, unnamed adapter, unlicensed",
            R"({"system": {"maker": "", "model": "X1", "cpu": "Ryzen 5", "cores": 6, "threads": 12,
                   "gpus": [{"name": "Radeon"}, {}], "os": "Windows 10 Home", "activation": "Unlicensed"},
                   "memory": {}})",
            "X1",
            QStringList{"info | Processor | Ryzen 5 · 6 cores / 12 threads", "info | Graphics | Radeon, ",
                        "warn | Windows | Windows 10 Home · Unlicensed"});
    }
    void laptop_rows() {
        QFETCH(QString, data);
        QFETCH(QString, name);
        QFETCH(QStringList, rows);
        auto f = findings({}, json(data), Rec::object(), Rec::object());
        QCOMPARE(QString::fromStdString(f.name), name);
        QCOMPARE(rows_of(section(f, "This laptop")), rows);
    }

    // The health percentage is rounded and capacities get thousands commas. A cycle count of 0,
    // null or no count at all reads as not reported.
    void battery_rows_data() {
        QTest::addColumn<QString>("battery");
        QTest::addColumn<QStringList>("rows");  // empty: no Battery section
        // 86.5 becomes 86, because a half goes to the even neighbour; rounding halves up would
        // give 87. The second battery, at 40%, must leave no trace in the rows.
        testkit::row(
            "two batteries, the first shown",
            R"({"batteries": [{"health_pct": 86.5, "cycles": 1234, "full_mwh": 43250, "design_mwh": 50000},
                                 {"health_pct": 40.0, "cycles": 9, "full_mwh": 1, "design_mwh": 2}]})",
            QStringList{"good | Health | 86% of its original capacity · Normal wear.",
                        "info | Charge cycles | 1,234", "info | Capacity | 43,250 of 50,000 mWh"});
        // The other side of the rounding rule: 87.5 becomes 88, where cutting off the fraction
        // would give 87. Only this row and the one before it together pin the rule down.
        testkit::row(
            "half to even upwards, no cycle count",
            R"({"batteries": [{"health_pct": 87.5, "cycles": 0, "full_mwh": 43750, "design_mwh": 50000}]})",
            QStringList{"good | Health | 88% of its original capacity · Normal wear.",
                        "info | Charge cycles | Not reported by this battery",
                        "info | Capacity | 43,750 of 50,000 mWh"});
        testkit::row(
            "worn, cycles missing",
            R"({"batteries": [{"health_pct": 55.0, "full_mwh": 27500, "design_mwh": 50000}]})",
            QStringList{"bad | Health | 55% of its original capacity · Heavily worn: replace the battery.",
                        "info | Charge cycles | Not reported by this battery",
                        "info | Capacity | 27,500 of 50,000 mWh"});
        // Without a design capacity there is nothing to measure wear against, so the health state
        // is "unknown" rather than bad, and the full capacity is shown alone.
        testkit::row(
            "no design capacity",
            R"({"batteries": [{"health_pct": null, "cycles": null, "full_mwh": 41000, "design_mwh": null}]})",
            QStringList{
                "unknown | Health | not reported · Windows did not report the battery's design capacity.",
                "info | Charge cycles | Not reported by this battery",
                "info | Capacity | 41,000 mWh · design capacity not reported"});
        testkit::row("no battery", R"({"batteries": []})", QStringList{});
        testkit::row("no report", "null", QStringList{});
    }
    void battery_rows() {
        QFETCH(QString, battery);
        QFETCH(QStringList, rows);
        auto f = findings({}, Rec{{"battery", json(battery)}}, Rec::object(), Rec::object());
        QCOMPARE(rows_of(section(f, "Battery")), rows);
        // Tells a left-out Battery section from an empty one, which rows_of() cannot. The other
        // three sections stay even when there is no data for them.
        QCOMPARE(titles(f), rows.isEmpty() ? (QStringList{"This laptop", "Storage", "Tests"})
                                           : (QStringList{"This laptop", "Battery", "Storage", "Tests"}));
    }

    // Drive rows join size, health and the Windows verdict. Sizes use decimal units: 512110190592
    // bytes are 512 GB and 1000204886016 bytes are 1.0 TB.
    void storage_rows_data() {
        // The sentence for a healthy drive is taken from the engine instead of being written out,
        // so a change of its wording does not break these rows; they check how the row is put
        // together.
        const std::string ok = eng::disk_verdict(json(R"({"health": "Healthy", "smart": true})")).text;
        QTest::addColumn<QString>("disks");
        // The key is the disk's number as text. In the "card entry" row the first two values, 61
        // and "warn", replace what the disk alone would give: 100 - 10 = 90% and "good".
        QTest::addColumn<QString>("detail");  // the drive cards' scores
        QTest::addColumn<QString>("results");
        QTest::addColumn<QStringList>("rows");
        // Without a card the health is what the wear leaves: 100 - 3 = 97%.
        testkit::row(
            "wear, no card; a disk of size 0 left out",
            R"([{"number": 0, "name": "NVMe SSD", "size": 512110190592, "health": "Healthy", "smart": true,
                    "wear": 3},
                   {"number": 1, "name": "Card reader", "size": 0}])",
            "{}", "{}", QStringList{QString::fromStdString("good | NVMe SSD | 512 GB · health 97% · " + ok)});
        testkit::row(
            "no wear value, no name",
            R"([{"number": 0, "size": 1000204886016, "health": "Healthy", "smart": true}])", "{}", "{}",
            QStringList{QString::fromStdString("good | Drive | 1.0 TB · health not reported · " + ok)});
        // The card's state and health, with the Windows verdict's text.
        testkit::row(
            "card entry",
            R"([{"number": 0, "name": "HDD", "size": 500107862016, "health": "Healthy", "smart": true,
                    "wear": 10}])",
            R"({"0": [61, "warn", 41]})", "{}",
            QStringList{QString::fromStdString("warn | HDD | 500 GB · health 61% · " + ok)});
        // The disk number is text here, not a number, and the drive must still get its row. The
        // scan row takes its state from "verdict" and its words from "summary", not from "short".
        testkit::row(
            "scan record last",
            R"([{"number": "0", "name": "SSD", "size": 256060514304, "health": "Healthy", "smart": true,
                    "wear": 1}])",
            "{}",
            R"({"surface": {"verdict": "bad", "short": "3 bad", "summary": "3 unreadable blocks", "ok": true}})",
            QStringList{QString::fromStdString("good | SSD | 256 GB · health 99% · " + ok),
                        "bad | Bad-sector scan | 3 unreadable blocks"});
        // With no drive and no scan a single row without a key says so, and the section is not
        // left blank.
        testkit::row("no disks", "null", "{}", "{}", QStringList{"unknown |  | No storage reported"});
        // A scan record alone is enough to keep the "No storage reported" row away, even though
        // the disk list is empty.
        testkit::row("only a scan", "[]", "{}",
                     R"({"surface": {"verdict": "good", "summary": "No bad sectors"}})",
                     QStringList{"good | Bad-sector scan | No bad sectors"});
    }
    void storage_rows() {
        QFETCH(QString, disks);
        QFETCH(QString, detail);
        QFETCH(QString, results);
        QFETCH(QStringList, rows);
        auto f = findings({}, Rec{{"disks", json(disks)}}, json(detail), json(results));
        QCOMPARE(rows_of(section(f, "Storage")), rows);
    }

    // The bad-sector scan is shown under Storage, so its key "surface" must not add a row to the
    // Tests section, whether it has run or not.
    void test_rows() {
        // Nothing run: eleven rows, the bad-sector scan not among them.
        auto f = findings({}, Rec::object(), Rec::object(), Rec::object());
        // Follows the order of App::TEST_NAMES, so the section must list the tests in that order.
        QStringList expect;
        for (const auto& [key, name] : App::TEST_NAMES)
            if (key != "surface") expect << QString::fromStdString("unknown | " + name + " | Not run");
        // The expected rows come from the same table as the program's names, so a test added or
        // dropped there could go unnoticed. The fixed count makes such a change fail here.
        QCOMPARE(expect.size(), 11);
        QCOMPARE(rows_of(section(f, "Tests")), expect);

        // An idle record goes first; a recorded test shows its verdict and summary.
        Rec results = json(R"({"idle": {"verdict": "warn", "summary": "Idle 58 °C"},
                               "mic": {"verdict": "good", "short": "Records clearly",
                                       "summary": "Microphone records clearly · loudest level 61%", "ok": true},
                               "surface": {"verdict": "good", "summary": "No bad sectors"}})");
        // The assignment replaces the sections, so pointers from the earlier section() call must
        // not be used after it.
        f = findings({}, Rec::object(), Rec::object(), results);
        QStringList got = rows_of(section(f, "Tests"));
        // Eleven tests plus the idle row. The "surface" record adds nothing; with it the count
        // would be 13.
        QCOMPARE(got.size(), 12);
        QCOMPARE(got.first(), QString("warn | Idle temperature | Idle 58 °C"));
        QVERIFY(got.contains("good | Microphone | Microphone records clearly · loudest level 61%"));
        for (const QString& r : got) QVERIFY(!r.contains("Bad sectors"));
    }

    // The expected sizes are at most 760 x 720, and at most the screen less 60 across and 80 down.
    // Half of the spare width goes to the left and a third of the spare height above. For
    // 1366x768: width 760, x = 606 / 2 = 303, height 768 - 80 = 688, y = 80 / 3 = 26.
    void geometry_data() {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QRect>("window");
        testkit::row("1366x768", QSize(1366, 768), QRect(303, 26, 760, 688));
        testkit::row("1920x1080", QSize(1920, 1080), QRect(580, 120, 760, 720));
        testkit::row("narrow", QSize(800, 600), QRect(30, 26, 740, 520));
        testkit::row("short", QSize(1280, 700), QRect(260, 26, 760, 620));
    }
    void geometry() {
        QFETCH(QSize, screen);
        QFETCH(QRect, window);
        // The function takes bare numbers, so screen sizes the test machine does not have can be
        // checked.
        QCOMPARE(auto_::popup_geometry(screen.width(), screen.height()), window);
    }

    // "Show report" opens the window from what the App holds: the headline in the state's
    // colour, the problems box first with the bad problem on top, the details below.
    void window_from_the_app() {
        runkit::Window w;
        App& app = w.app;
        QVERIFY(runkit::windows("results_popup").isEmpty());
        app.show_report();  // the first check has not answered yet
        QCOMPARE(runkit::asked(), QStringList{"Wait a moment until the first check finishes."});
        QVERIFY(runkit::windows("results_popup").isEmpty());

        // Filling the inventories by hand stands in for a finished first check, so the next
        // show_report() opens the window instead of asking to wait.
        app.data["system"] = system_rec();
        // Three problems are set up: this licence warning, the bad drive status and the keyboard
        // warning below. The headline, the box heading and the order checks all rely on these
        // three.
        app.data["system"]["activation"] = "Unlicensed";
        app.data["memory"] = json(R"({"total_gb": 16, "used": 2, "slots": 2})");
        app.data["battery"] = json(R"({"batteries": []})");
        app.data["disks"] = json(R"([{"number": 0, "name": "SSD", "size": 256060514304, "health": "Warning",
                                      "smart": true, "wear": 1}])");
        app._set_test("keyboard", "warn", "80 of 84 keys work", "80 of 84 keys work · not pressed: F1");
        app.show_report();
        QList<QWidget*> wins = runkit::windows("results_popup");
        QCOMPARE(wins.size(), 1);
        QWidget* win = wins.first();
        QCOMPARE(win->windowTitle(), QString("Health check results"));
        QVERIFY(win->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(win->parentWidget(), app.root.data());
        const QRect sg = app.root->screen()->geometry();
        // Only the size is compared with the window on the real screen; the calculated position is
        // covered by geometry().
        QCOMPARE(win->geometry().size(), auto_::popup_geometry(sg.width(), sg.height()).size());

        auto* headline = win->findChild<ui::Label*>("results_headline");
        QVERIFY(headline);
        QCOMPARE(headline->text(), QString("✕  3 problems found"));
        QCOMPARE(headline->text_color(), ui::STATE_COL["bad"]);
        QCOMPARE(win->findChild<ui::Frame*>("results_band")->fill(), ui::tint(ui::STATE_COL["bad"], 0.14));
        auto* box = win->findChild<ui::Frame*>("problems_box");
        QVERIFY(box);
        QVERIFY(!win->findChild<ui::Frame*>("no_problems_box"));
        QStringList box_texts;
        for (ui::Label* l : box->findChildren<ui::Label*>()) box_texts << l->text();
        QCOMPARE(box_texts.first(), QString("PROBLEMS FOUND (3)"));
        // The words after "SSD: " come from the verdict, so only the start is matched. Index 0 is
        // the heading, and a missing text gives -1, so "above 0" rules out both.
        const int ssd = box_texts.indexOf(QRegularExpression("^SSD: .*"));
        QVERIFY(ssd > 0);
        QVERIFY(ssd < box_texts.indexOf("Windows: Unlicensed"));
        // The two warnings keep a fixed order under the bad drive: Windows first, then the test
        // result. A missing text has index -1 and fails these comparisons too.
        QVERIFY(box_texts.indexOf("Windows: Unlicensed") <
                box_texts.indexOf("80 of 84 keys work · not pressed: F1"));

        // Rows without a key wrap wider than rows with one.
        const int W = win->width();
        // Only direct children count, because labels nested deeper would upset the tally: two
        // labels are a row without a key, three a row with one.
        for (ui::Frame* row : win->findChildren<ui::Frame*>("result_row")) {
            auto labels = row->findChildren<ui::Label*>(QString(), Qt::FindDirectChildrenOnly);
            QVERIFY(labels.size() == 2 || labels.size() == 3);
            // The value label is the last one. In a window 760 wide it wraps at 660 without a key
            // and at 510 with one, the difference being the room the key takes.
            QCOMPARE(labels.last()->wrap(), labels.size() == 2 ? W - 100 : W - 250);
        }
        runkit::shot(win, "results_bad");

        // Save report asks for a file; the window stays. Close ends it.
        ui::dialog_seam().shown.clear();
        for (ui::Button* b : win->findChildren<ui::Button*>())
            if (b->text() == "Save report") b->invoke();
        // The seam notes the name suggested for each file question, so one entry means the button
        // asked exactly once.
        QCOMPARE(ui::dialog_seam().suggested_names.size(), std::size_t(1));
        QVERIFY(win->isVisible());
        // A QPointer turns null when the widget is destroyed, so it can be tested after the close,
        // when `win` itself may dangle.
        QPointer<QWidget> gone = win;
        for (ui::Button* b : win->findChildren<ui::Button*>())
            if (b->text() == "Close") b->invoke();
        // Keeps the event loop running while it waits, so a deletion that is put off until then
        // can still happen.
        QTRY_VERIFY(!gone);

        // Every call opens a window of its own.
        app.show_report();
        app.show_report();
        QCOMPARE(runkit::windows("results_popup").size(), 2);
    }

    // The whole road on a laptop with problems: its first check, then "Show report".
    void report_of_a_tired_laptop() {
        runkit::Window w("tired_laptop");
        App& app = w.app;
        // Uses the program's own inventory reader on the named profile, so the values come from a
        // real pass of the checks and are not set by hand.
        app.inventory = App::default_inventory();
        app.run_checks();
        // The report needs the core inventories; asked for too early, show_report() only shows the
        // box about waiting.
        QTRY_VERIFY_WITH_TIMEOUT(app._core_keys_in(), 60000);
        app.show_report();
        QTRY_COMPARE(runkit::windows("results_popup").size(), 1);
        QWidget* win = runkit::windows("results_popup").first();
        // Worked out again from the same App, so the window's headline can be compared with it
        // without writing the text here.
        const auto_::Findings f = findings(app);
        QCOMPARE(f.state, std::string("bad"));
        QCOMPARE(win->findChild<ui::Label*>("results_headline")->text(), QString::fromStdString(f.headline));
        QVERIFY(f.problems.size() >= 3);
        QCOMPARE(f.problems.front().state, std::string("bad"));
        QCOMPARE(f.problems.back().state, std::string("warn"));
        // Fails as soon as a bad item follows a warning. Order within one state is not checked,
        // since such items compare as equal.
        QVERIFY(std::is_sorted(
            f.problems.begin(), f.problems.end(),
            [](const ResultRow& a, const ResultRow& b) { return a.state == "bad" && b.state == "warn"; }));
        // The maker is put before the model as it stands; a model that already starts with the
        // maker's name shows it twice.
        QCOMPARE(QString::fromStdString(f.name), QString("HP HP ProBook 450 G5"));
        // Gives the window time to settle and paint before the pictures are taken.
        QTest::qWait(200);
        runkit::shot(win, "results_tired_laptop");
        runkit::screen_shot(app, "show_report_tired_laptop");
    }

    // The problems box takes the colour of its worst item: amber when every item is a
    // warning, red once one is a problem.
    void problems_box_colour_data() {
        QTest::addColumn<QString>("health");  // the drive's health status in Windows
        QTest::addColumn<QString>("state");
        testkit::row("warnings only", "Healthy", "warn");
        testkit::row("a problem among them", "Warning", "bad");
    }
    // The unlicensed Windows gives a warning in both rows, so the box is always there; only the
    // drive's status decides whether something worse joins it.
    void problems_box_colour() {
        QFETCH(QString, health);
        QFETCH(QString, state);
        runkit::Window w;
        App& app = w.app;
        app.data["system"] = system_rec();
        app.data["system"]["activation"] = "Unlicensed";
        app.data["disks"] =
            json(R"([{"number": 0, "name": "SSD", "size": 256060514304, "smart": true, "wear": 1}])");
        app.data["disks"][0]["health"] = health.toStdString();
        // Built directly, without show_report(), so no first check has to finish and the window
        // can be reached through the object.
        auto_::ResultsPopup popup(app);
        QVERIFY(popup.win);
        auto* box = popup.win->findChild<ui::Frame*>("problems_box");
        QVERIFY(box);
        const std::string col = ui::STATE_COL[state.toStdString()];
        QCOMPARE(box->border_color(), col);
        QCOMPARE(box->fill(), ui::tint(col, 0.1));
        // No name is given, so this takes the first label found in the box, which is its heading.
        QCOMPARE(box->findChild<ui::Label*>()->text_color(), col);
    }

    // The system record is the activated one, and no disks are set. Missing storage counts as
    // unknown and not as a problem, so the headline must stay good and a box of another name takes
    // the place of the problems box.
    void no_problems_window() {
        runkit::Window w;
        App& app = w.app;
        app.data["system"] = system_rec();
        auto_::ResultsPopup popup(app);
        QVERIFY(popup.win);
        QCOMPARE(popup.win->findChild<ui::Label*>("results_headline")->text(),
                 QString("✓  No problems found"));
        QVERIFY(!popup.win->findChild<ui::Frame*>("problems_box"));
        auto* box = popup.win->findChild<ui::Frame*>("no_problems_box");
        QVERIFY(box);
        QCOMPARE(box->findChild<ui::Label*>()->text(),
                 QString("✓  No problems found in the checks that ran"));
        runkit::shot(popup.win, "results_good");
    }
};

// Makes the main() with a QApplication, which widgets need. The class with Q_OBJECT is defined in
// a .cpp file, so the generated moc code has to be included after it.
QTEST_MAIN(TestResultsPopup)
#include "test_results_popup.moc"
