// The closing pop-up texts of the disk test and of the battery drain check.
#include <QtTest>

#include "drives/vesk_disk_rings.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

// Needed for the std::string columns below, whose cells pass through Qt's meta-type system.
Q_DECLARE_METATYPE(std::string)

class TestDiskPopups : public QObject {
    Q_OBJECT
  private slots:
    void disk_text_data() {
        QTest::addColumn<std::string>("name");
        QTest::addColumn<std::string>("type_name");
        QTest::addColumn<QString>("text");
        testkit::row("named NVMe drive", std::string("SAMSUNG MZVLB512"), std::string("NVMe SSD"),
                     QString("Disk test finished — Good\n\nSAMSUNG MZVLB512 (NVMe SSD)\n\nDisk health: 97%\n"
                             "Performance: 88%\n\nThis disk is healthy. Nothing to do."));
        // An empty name falls back to the word "Disk", with the type still in brackets.
        testkit::row(
            "a hard disk without a name", std::string(), std::string("hard disk"),
            QString("Disk test finished — Good\n\nDisk (hard disk)\n\nDisk health: 97%\nPerformance: 88%\n\n"
                    "This disk is healthy. Nothing to do."));
    }
    void disk_text() {
        QFETCH(std::string, name);
        QFETCH(std::string, type_name);
        QFETCH(QString, text);
        // The fields are filled by position: 97 is the health and 88 the performance. Both are
        // ints under 100, so swapping them would still compile and only the text comparison would
        // show it.
        disk_rings::RingsResult res{97,       88, "good", "Good", "This disk is healthy. Nothing to do.",
                                    type_name};
        QCOMPARE(QString::fromStdString(disk_rings::disk_popup_text(name, res)), text);
    }

    void battery_text_data() {
        // The JSON is kept as text and parsed in the test slot. The word "null" in this column
        // means that the inventory has no battery member at all.
        QTest::addColumn<QString>("battery");  // the inventory's "battery" entry
        QTest::addColumn<QString>("live");
        // `has` tells whether a pop-up text is expected; `ok` is the flag that comes with it. The
        // two are separate from the headline, as the trend rows show.
        QTest::addColumn<bool>("has");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        const QString good = "\n\nNormal wear.";
        // 87.5 goes to the even 88 and 86.5 to the even 86. The wear shown beside them, 12 and 14,
        // still adds up to 100 with the health.
        testkit::row("half rounds to even: 87.5", R"({"batteries": [{"health_pct": 87.5}]})", "null", true,
                     true, "Battery test finished — Good\n\nBattery health: 88% (wear 12%)" + good);
        testkit::row("half rounds to even: 86.5", R"({"batteries": [{"health_pct": 86.5}]})", "null", true,
                     true, "Battery test finished — Good\n\nBattery health: 86% (wear 14%)" + good);
        // 100 - 103 would give a wear of -3, so the wear stops at 0 while the health is shown as
        // reported.
        testkit::row("more than new: wear 0", R"({"batteries": [{"health_pct": 103}]})", "null", true, true,
                     "Battery test finished — Good\n\nBattery health: 103% (wear 0%)" + good);
        // Capacities arrive in mWh and are shown in Wh with one decimal: 45200 / 1000 = 45.2. The
        // health of 86.9 rounds to 87, with 13 left for the wear.
        testkit::row(
            "capacity and cycles",
            R"({"batteries": [{"health_pct": 86.9, "design_mwh": 52000, "full_mwh": 45200, "cycles": 312}]})",
            "null", true, true,
            "Battery test finished — Good\n\nBattery health: 87% (wear 13%)\nHolds 45.2 Wh of the 52.0 Wh "
            "it had when new\nCharge cycles: 312" +
                good);
        // A design capacity of 0 drops the whole "Holds" line, although the full capacity is
        // known, and 0 cycles drops the cycle line.
        testkit::row(
            "zero design, zero or no cycles: no lines",
            R"({"batteries": [{"health_pct": 90, "design_mwh": 0, "full_mwh": 45200, "cycles": 0}]})", "null",
            true, true, "Battery test finished — Good\n\nBattery health: 90% (wear 10%)" + good);
        // A worn battery changes the headline and the advice but still counts as ok; the next row,
        // at 59.9, does not.
        testkit::row(
            "warn", R"({"batteries": [{"health_pct": 70}]})", "null", true, true,
            "Battery test finished — Watch it\n\nBattery health: 70% (wear 30%)\n\nWorn: shorter runtime "
            "than new. Plan a replacement.");
        testkit::row(
            "bad", R"({"batteries": [{"health_pct": 59.9}]})", "null", true, false,
            "Battery test finished — Replace soon\n\nBattery health: 60% (wear 40%)\n\nHeavily worn: "
            "replace the battery.");
        // Without a health figure there is no health line and no judgement, so the headline is
        // "Checked". The cycles are still shown, and ok stays true.
        testkit::row("no design capacity", R"({"batteries": [{"health_pct": null, "cycles": 12}]})", "null",
                     true, true,
                     "Battery test finished — Checked\n\nCharge cycles: 12\n\nWindows did not report the "
                     "battery's design capacity.");
        // The headline follows the health and `ok` also follows the trend, so a bad trend turns it
        // false under "Good". The loss of 2.5 is a tie and rounds to the even 2.
        testkit::row("good health, bad trend: headline stays, not ok",
                     R"({"batteries": [{"health_pct": 90, "trend": {"verdict": "bad", "per_month": 2.5}}]})",
                     "null", true, false,
                     "Battery test finished — Good\n\nBattery health: 90% (wear 10%)\nLosing about 2% of its "
                     "capacity a month" +
                         good);
        // 1.51 rounds up to 2. A warn trend adds the same line as a bad one but leaves ok true.
        testkit::row(
            "warn trend",
            R"({"batteries": [{"health_pct": 90, "trend": {"verdict": "warn", "per_month": 1.51}}]})", "null",
            true, true,
            "Battery test finished — Good\n\nBattery health: 90% (wear 10%)\nLosing about 2% of its "
            "capacity a month" +
                good);
        // The verdict decides whether the line appears, not the size of the loss: even 9 a month
        // stays unmentioned under "info".
        testkit::row("info and good trends: no line",
                     R"({"batteries": [{"health_pct": 90, "trend": {"verdict": "info", "per_month": 9}}]})",
                     "null", true, true,
                     "Battery test finished — Good\n\nBattery health: 90% (wear 10%)" + good);
        // 192 minutes split into 3 × 60 + 12. Under an hour, as in the next row, the hours are
        // still written, as "0 h".
        testkit::row(
            "on battery: 192 minutes", R"({"batteries": [{"health_pct": 90}]})",
            R"({"on_charger": false, "discharge_w": 7.9, "minutes_left": 192})", true, true,
            "Battery test finished — Good\n\nBattery health: 90% (wear 10%)\nUsing 7.9 W now · about 3 h "
            "12 min left" +
                good);
        testkit::row(
            "on battery: 45 minutes", R"({"batteries": [{"health_pct": 90}]})",
            R"({"on_charger": false, "discharge_w": 12, "minutes_left": 45})", true, true,
            "Battery test finished — Good\n\nBattery health: 90% (wear 10%)\nUsing 12.0 W now · about 0 h "
            "45 min left" +
                good);
        // Unknown minutes remove only the time part; the power in use is still shown.
        testkit::row(
            "no time left", R"({"batteries": [{"health_pct": 90}]})",
            R"({"on_charger": false, "discharge_w": 9.1, "minutes_left": null})", true, true,
            "Battery test finished — Good\n\nBattery health: 90% (wear 10%)\nUsing 9.1 W now" + good);
        // On the charger the whole line goes, even though both power and minutes are given.
        testkit::row("on the charger, or no power: no line", R"({"batteries": [{"health_pct": 90}]})",
                     R"({"on_charger": true, "discharge_w": 9.1, "minutes_left": 100})", true, true,
                     "Battery test finished — Good\n\nBattery health: 90% (wear 10%)" + good);
        // A discharge of 0 W also removes the line, along with the 100 minutes that were reported.
        testkit::row("no discharge power", R"({"batteries": [{"health_pct": 90}]})",
                     R"({"on_charger": false, "discharge_w": 0, "minutes_left": 100})", true, true,
                     "Battery test finished — Good\n\nBattery health: 90% (wear 10%)" + good);
        // The second battery, at 40%, is worse than the one that failed at 59.9, so ok staying
        // true shows that it is not looked at.
        testkit::row("two batteries: the first", R"({"batteries": [{"health_pct": 90}, {"health_pct": 40}]})",
                     "null", true, true,
                     "Battery test finished — Good\n\nBattery health: 90% (wear 10%)" + good);
        // The last three rows are the ways to have no battery: no member, an empty list, and a
        // record without a list. Each must give no text at all, not an empty one.
        testkit::row("no battery entry", "null", "null", false, false, "");
        testkit::row("an empty list", R"({"batteries": []})", "null", false, false, "");
        testkit::row("no list", R"({})", "null", false, false, "");
    }
    void battery_text() {
        QFETCH(QString, battery);
        QFETCH(QString, live);
        QFETCH(bool, has);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        Rec data = Rec::object();
        // The member is left out, not set to null, so this row covers an inventory that never
        // mentions a battery.
        if (battery != "null") data["battery"] = testkit::json(battery);
        auto got = disk_rings::battery_popup_text_of(data, testkit::json(live));
        QCOMPARE(got.has_value(), has);
        // An empty optional must not be dereferenced, so rows without a battery end here.
        if (!has) return;
        // The pair holds the ok flag first and the text second.
        QCOMPARE(QString::fromStdString(got->second), text);
        QCOMPARE(got->first, ok);
    }
};

QTEST_GUILESS_MAIN(TestDiskPopups)
#include "test_disk_popups.moc"
