// The card's rows from the battery records, the event log and a finished load test, and
// the one verdict over them.
#include <QtTest>

#include "battery_cells/vesk_battery_cells.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

using testkit::json;

namespace {

// One line per row: "state | label | value".
QStringList lines(const std::vector<cells::CheckRow>& rows) {
    // Notes are left out of these lines, so a test that cares about one has to compare it
    // separately.
    QStringList out;
    for (const auto& r : rows) out << QString::fromStdString(r.state + " | " + r.label + " | " + r.value);
    return out;
}

// A usage log with `n` sudden drops (10 % in a minute each, an hour apart), ending on the
// charger.
Rec drops(int n) {
    // Each pair falls from 50000 to 45000 within its 60 s, which counts as a sudden drop. Its
    // second record is on the charger, so the stretch to the next pair can't count as another. The
    // hour is 10 + i, which stays a real hour up to i = 13.
    Rec u = Rec::array();
    for (int i = 0; i < n; ++i) {
        const QString h = QString("%1").arg(10 + i, 2, 10, QChar('0'));
        u.push_back(json(QString(R"(["2025-03-05T%1:00:00", "Active", false, 50000, 50000, 60])").arg(h)));
        u.push_back(json(QString(R"(["2025-03-05T%1:01:00", "Active", true, 45000, 50000, 60])").arg(h)));
    }
    return u;
}

// Each hour takes 4000 of 40000, so 10 %, but at about 4 W, far too slow for a sudden drop. A boot
// at 10:30 finds 90 % in the record after it, and one at 11:30 finds 80 %.
const char* const QUIET_LOG = R"([["2025-03-05T10:00:00", "Active", false, 40000, 40000, 600],
                                  ["2025-03-05T11:00:00", "Active", false, 36000, 40000, 600],
                                  ["2025-03-05T12:00:00", "Active", false, 32000, 40000, 600]])";

// The note stays at "n" where the expected verdict must not quote it. Only the load tests that
// judged nothing pass a real one.
cells::CheckRow row(const char* state, const char* label, const char* value, const char* note = "n") {
    return {state, label, value, note};
}

}  // namespace

using Rows = std::vector<cells::CheckRow>;
// addColumn and QFETCH need Rows to be a type known to Qt's meta-type system. The macro
// specializes a Qt template, so it can't stand inside the unnamed namespace above.
Q_DECLARE_METATYPE(Rows)

class TestRowsVerdict : public QObject {
    Q_OBJECT
  private slots:
    void rows_data() {
        QTest::addColumn<QString>("battery");
        QTest::addColumn<QString>("live");
        QTest::addColumn<int>("s");          // 0: no count
        QTest::addColumn<QString>("boots");  // JSON
        QTest::addColumn<QStringList>("want");
        testkit::row("nothing to judge", "{}", "{}", 0, "null", QStringList{});
        // 11.52 V / 3 is 3.84 V, close to the 3.82 V expected at 50 %, so the voltage is good. The
        // cell count is a row of its own with the state info, which judges nothing.
        testkit::row("cell count and voltage", "{}", R"({"voltage_v": 11.52, "percent": 50})", 3, "null",
                     QStringList{"info | Cells in series | 3 cells · 11.52 V now",
                                 "good | Voltage for its charge | 3.84 V per cell at 50%"});
        testkit::row("wear", R"({"health_pct": 85.0, "cycles": 312})", "{}", 0, "null",
                     QStringList{"good | Wear for its cycles | 85% after 312 cycles"});
        // An empty log doesn't prove a quiet fortnight, so neither "None" nor "Never" is claimed,
        // even with a boot to look at.
        testkit::row("empty usage log, boots known", R"({"usage": []})", "{}", 0,
                     R"(["2025-03-05T11:30:00"])", QStringList{});
        // Null boots mean no answer so far and [] an answer without boots. Both read as "Never"
        // once the usage log has records.
        testkit::row("quiet usage log, event log not answered yet",
                     QString(R"({"usage": %1})").arg(QUIET_LOG), "{}", 0, "null",
                     QStringList{"good | Sudden drops in charge | None in the last 14 days",
                                 "good | Switched off with charge left | Never in the last 14 days"});
        // "garbage" is dropped, which leaves one loss, and one loss is a warning. The 80 % is the
        // 32000 of 40000 in the record after the boot, while the time shown is that of the record
        // before it.
        testkit::row("one power loss", QString(R"({"usage": %1})").arg(QUIET_LOG), "{}", 0,
                     R"(["2025-03-05T11:30:00", "garbage"])",
                     QStringList{"good | Sudden drops in charge | None in the last 14 days",
                                 "warn | Switched off with charge left | at 80% on 5 Mar 11:00"});
        // A second loss turns the warning into bad. The sudden drops below step up in the same
        // way, from one to two.
        testkit::row(
            "two power losses", QString(R"({"usage": %1})").arg(QUIET_LOG), "{}", 0,
            R"(["2025-03-05T10:30:00", "2025-03-05T11:30:00"])",
            QStringList{
                "good | Sudden drops in charge | None in the last 14 days",
                "bad | Switched off with charge left | at 90% on 5 Mar 10:00, at 80% on 5 Mar 11:00"});
        testkit::row("one drop", QString(R"({"usage": %1})").arg(QString::fromStdString(drops(1).dump())),
                     "{}", 0, "[]",
                     QStringList{"warn | Sudden drops in charge | 10% in 1 min on 5 Mar 10:00",
                                 "good | Switched off with charge left | Never in the last 14 days"});
        testkit::row("two drops", QString(R"({"usage": %1})").arg(QString::fromStdString(drops(2).dump())),
                     "{}", 0, "[]",
                     QStringList{"bad | Sudden drops in charge | 10% in 1 min on 5 Mar 10:00, 10% "
                                 "in 1 min on 5 Mar 11:00",
                                 "good | Switched off with charge left | Never in the last 14 days"});
        // The text stops after the first three drops in the order of the log, so a long list can't
        // swell the row.
        testkit::row(
            "five drops list three", QString(R"({"usage": %1})").arg(QString::fromStdString(drops(5).dump())),
            "{}", 0, "[]",
            QStringList{
                "bad | Sudden drops in charge | 10% in 1 min on 5 Mar 10:00, 10% in 1 min on 5 Mar 11:00, "
                "10% in 1 min on 5 Mar 12:00",
                "good | Switched off with charge left | Never in the last 14 days"});
    }
    void rows() {
        QFETCH(QString, battery);
        QFETCH(QString, live);
        QFETCH(int, s);
        QFETCH(QString, boots);
        QFETCH(QStringList, want);
        // The table's 0 becomes a missing cell count. The empty last argument means that no load
        // test has finished, so none of these rows may include "Under load".
        QCOMPARE(lines(cells::checks(json(battery), json(live), s ? std::optional<int>(s) : std::nullopt,
                                     json(boots), std::nullopt)),
                 want);
    }

    // A finished load test adds its result as the last row.
    void under_load_row() {
        // No usage log and no boots are given, so wear is the only other row and the order of the
        // two is plain to see. The load result's state, value and note are taken over unchanged.
        const auto rows =
            cells::checks(json(R"({"health_pct": 85.0, "cycles": 312})"), Rec::object(), std::nullopt, Rec(),
                          cells::CheckResult{"unknown", "Could not run", "why"});
        // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
        // commas inside the braces.
        QCOMPARE(lines(rows), (QStringList{"good | Wear for its cycles | 85% after 312 cycles",
                                           "unknown | Under load | Could not run"}));
        QCOMPARE(rows.back().note, std::string("why"));
        // A null pointer stands for no load test and gives no result.
        QVERIFY(!cells::under_load(nullptr));
    }

    void verdict_data() {
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<QString>("want");  // "state | head | why"
        // The reason given when nothing speaks against the pack and no "Under load" row is
        // present. Once there is one, the advice to run the test has to go.
        const QString ask =
            "The voltage and the charge history look normal. Run the load test on battery for the "
            "full picture.";
        testkit::row("no rows", Rows{}, "good | No sign of a weak cell | " + ask);
        // An info row doesn't count for or against the cells, so the verdict is the same as with
        // no rows.
        testkit::row("a lone cell count", Rows{row("info", "Cells in series", "3 cells · 11.40 V now")},
                     "good | No sign of a weak cell | " + ask);
        testkit::row(
            "one warn row",
            Rows{row("good", "Wear for its cycles", "85% after 312 cycles"),
                 row("warn", "Sudden drops in charge", "12% in 0.5 min on 5 Mar 14:22")},
            "warn | A cell may be getting weak | sudden drops in charge: 12% in 0.5 min on 5 Mar 14:22. "
            "Run the "
            "load test on battery to confirm, and keep an eye on sudden drops.");
        // The bad row is last in the list but first in the reason, and it sets the head. The
        // warnings follow in their own order, and each label starts with a small letter because it
        // stands inside a sentence.
        testkit::row(
            "bad before warn",
            Rows{row("warn", "Voltage for its charge", "3.64 V per cell at 63%"),
                 row("warn", "Wear for its cycles", "43% after 310 cycles"),
                 row("bad", "Sudden drops in charge", "11% in 1 min on 16 Dec 10:00")},
            "bad | One or more cells is weak | sudden drops in charge: 11% in 1 min on 16 Dec 10:00; "
            "voltage for "
            "its charge: 3.64 V per cell at 63%; wear for its cycles: 43% after 310 cycles. Replace the "
            "battery. "
            "A battery shop can test each cell, but rebuilding a laptop pack is rarely worth it.");
        testkit::row(
            "a good load test",
            Rows{row("info", "Cells in series", "3 cells"), row("good", "Under load", "3.94 V per cell")},
            "good | No sign of a weak cell | The voltage, the charge history and the load test all look "
            "normal.");
        // A good load test doesn't outweigh a bad row, and it isn't mentioned in the reason.
        testkit::row(
            "a good load test on a weak pack",
            Rows{row("bad", "Sudden drops in charge", "a, b"), row("good", "Under load", "3.94 V per cell")},
            "bad | One or more cells is weak | sudden drops in charge: a, b. Replace the battery. A "
            "battery shop "
            "can test each cell, but rebuilding a laptop pack is rarely worth it.");
        // A load test that could not judge the cells does not make them healthy.
        testkit::row(
            "a load test that judged nothing",
            Rows{row("good", "Wear for its cycles", "85%"),
                 row("info", "Under load", "3.99 V per cell under 12 W (was 4.03 V at 8 W)",
                     "The processor didn't draw enough extra power to judge the cells (the laptop may "
                     "limit "
                     "power on battery).")},
            "info | The load test couldn't judge the cells | The voltage and the charge history look "
            "normal. The "
            "processor didn't draw enough extra power to judge the cells (the laptop may limit power on "
            "battery).");
        // With nothing else wrong, the load row's own state becomes the verdict's, info in the row
        // above and unknown here, and its note is quoted as the reason.
        testkit::row(
            "a load test without enough readings",
            Rows{row("unknown", "Under load", "Not enough readings",
                     "The battery driver didn't update during the test.")},
            "unknown | The load test couldn't judge the cells | The voltage and the charge history look "
            "normal. "
            "The battery driver didn't update during the test.");
    }
    void verdict() {
        QFETCH(Rows, rows);
        QFETCH(QString, want);
        const cells::CellVerdict v = cells::verdict(rows);
        QCOMPARE(QString::fromStdString(v.state + " | " + v.head + " | " + v.why), want);
    }

    void badge_words() {
        using P = std::pair<std::string, std::string>;
        QCOMPARE(cells::badge_of("good"), (P{"Healthy", "healthy"}));
        QCOMPARE(cells::badge_of("warn"), (P{"Check", "check"}));
        QCOMPARE(cells::badge_of("bad"), (P{"Weak cell", "weak cell"}));
        // Both states in which the load test judged nothing share one badge, so neither can be
        // mistaken for "Healthy".
        QCOMPARE(cells::badge_of("info"), (P{"Not judged", "not judged"}));
        QCOMPARE(cells::badge_of("unknown"), (P{"Not judged", "not judged"}));
    }
};

QTEST_GUILESS_MAIN(TestRowsVerdict)
#include "test_rows_verdict.moc"
