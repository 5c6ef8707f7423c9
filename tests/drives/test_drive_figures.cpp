// The drive card's figures: worked hours, wear, the day and year texts, the life-left
// estimate, the health with and without a bad-sector scan, the condition word, the key-number
// chips and the byte-count text.
#include <memory>

#include <QtTest>

#include "app/App.h"
#include "drives/vesk_disk_surface.h"
#include "drives/vesk_disk_view.h"
#include "tests/testkit/jobs.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

// Checks the figures and texts a drive card shows by feeding small JSON records through the
// disk_view functions and comparing the results with literals. Most tests come in pairs: a _data
// slot fills a table, and the slot of the same name runs once per row, fetching the columns by
// name. The tests that need application state share one App, so those that put scan or speed
// results into it take them out again before they end. Declaring std::string to Qt's meta-type
// system lets it serve as a column type beside QString.
Q_DECLARE_METATYPE(std::string)

using testkit::json;

namespace {

// Turns a table's int into the optional that disk_view takes and returns. A negative number stands
// for "none", while 0 stays a real value, so opt(0) and opt(-1) are different expectations: zero
// hours reported is not the same as no hours reported.
std::optional<std::int64_t> opt(int v) {
    return v < 0 ? std::nullopt : std::optional<std::int64_t>(v);
}

// Flattens chips to one line each, in the form "label = value [state] hint", so that one
// comparison covers content, state and order together, and a failure prints readable text. No
// chips give an empty string, which is what the test for a missing speed result compares with.
QString chips_text(const std::vector<disk_view::StatChip>& chips) {
    QStringList out;
    for (const auto& c : chips)
        out << QString::fromStdString(c.label + " = " + c.value + " [" + c.state + "] " + c.hint);
    return out.join("\n");
}

}  // namespace

// QTest calls the private slots as tests in the order they are declared, with initTestCase before
// the first and cleanupTestCase after the last. The object lives through the whole run, so the App
// it holds carries its state from one slot to the next.
class TestDriveFigures : public QObject {
    Q_OBJECT
    std::unique_ptr<testkit::Sandbox> box;
    // Declared after the sandbox, so that even without the explicit resets the App would be
    // destroyed first, while the sandbox still exists.
    std::unique_ptr<App> app;

  private slots:
    // The sandbox has to exist before the App is constructed inside it. Clearing the inventory
    // then leaves the tests with only the records they pass in or store themselves.
    void initTestCase() {
        box = std::make_unique<testkit::Sandbox>("drive_lab");
        app = std::make_unique<App>();
        app->inventory.clear();
    }
    // Takes things down in the reverse order of initTestCase: the App goes while its sandbox is
    // still there.
    void cleanupTestCase() {
        app.reset();
        box.reset();
    }

    // Each row holds the Windows record (dk), the kind of the drive's own data and that data (d),
    // then the expected hours and percentage used. The same record gives different answers
    // depending on kind, which selects the source that is read.
    void hours_and_wear_data() {
        QTest::addColumn<QString>("dk");
        QTest::addColumn<std::string>("kind");
        QTest::addColumn<QString>("d");
        QTest::addColumn<int>("hours");  // -1: none
        QTest::addColumn<int>("used");
        // Both sources hold usable numbers here, and the log wins although its figures are 0. A
        // check that treats 0 as missing would return 5000 and 4 instead.
        testkit::row("NVMe log's 0 hours count, Windows' are not asked",
                     R"({"hours": 5000, "wear": 4, "smart": true})", std::string("nvme"),
                     R"({"power_on_hours": 0, "percentage_used": 0})", 0, 0);
        testkit::row("NVMe without percentage used counts as 0", "{}", std::string("nvme"),
                     R"({"power_on_hours": 12})", 12, 0);
        testkit::row("NVMe above 100 % used passes", "{}", std::string("nvme"),
                     R"({"power_on_hours": 12, "percentage_used": 120})", 12, 120);
        // With no data from the drive itself the Windows counters are used. The fraction is cut
        // off, not rounded: 6212.9 hours become 6212.
        testkit::row("Windows' hours and wear", R"({"hours": 6212.9, "wear": 3, "smart": true})",
                     std::string(""), "null", 6212, 3);
        testkit::row("Windows' wear without its counter record is not used",
                     R"({"hours": 0, "wear": 3, "smart": false})", std::string(""), "null", -1, -1);
        // The raw value is 5 × 4,294,967,296 + 8000, so dropping everything above 32 bits leaves
        // 8000 hours. Attribute 231 gives the life left, and the wear is its complement: 100 - 88
        // = 12.
        testkit::row("ATA attribute 9: its low 32 bits", R"({"bus": "SATA", "media": "SSD"})",
                     std::string("ata"),
                     R"({"attrs": [{"id": 9, "raw": 21474844480}, {"id": 231, "value": 88}]})", 8000, 12);
        testkit::row("SATA hard disk: no wear", R"({"bus": "SATA", "media": "HDD"})", std::string("ata"),
                     R"({"attrs": [{"id": 9, "raw": 100}, {"id": 231, "value": 88}]})", 100, -1);
        // A raw 0 in attribute 9 means no hours at all, unlike the 0 in an NVMe log, which the
        // first row accepts as a figure.
        testkit::row("SATA SSD without a life attribute", R"({"bus": "SATA", "media": "SSD"})",
                     std::string("ata"), R"({"attrs": [{"id": 9, "raw": 0}]})", -1, -1);
    }
    void hours_and_wear() {
        QFETCH(QString, dk);
        QFETCH(std::string, kind);
        QFETCH(QString, d);
        QFETCH(int, hours);
        QFETCH(int, used);
        QCOMPARE(disk_view::worked_hours(json(dk), kind, json(d)), opt(hours));
        QCOMPARE(disk_view::wear_used(json(dk), kind, json(d)), opt(used));
    }

    // Each number of days is checked in both texts, because they round differently: the day text
    // rounds to whole days, and the year text picks its unit from the unrounded number.
    void day_and_year_texts_data() {
        QTest::addColumn<double>("days");
        QTest::addColumn<QString>("day_text");
        QTest::addColumn<QString>("year_text");
        testkit::row("1", 1.0, "1 day", "less than a month");
        testkit::row("0.6", 0.6, "1 day", "less than a month");
        // Halves go to the even neighbour, so 2.5 becomes 2 and not 3. The singular "day" depends
        // on the rounded number, which is why 0.6 above reads "1 day".
        testkit::row("2.5 to even", 2.5, "2 days", "less than a month");
        testkit::row("0.4", 0.4, "0 days", "less than a month");
        // The day text rounds up to 30, but 29.9 itself is still below 30, so the other text stays
        // at "less than a month".
        testkit::row("29.9", 29.9, "30 days", "less than a month");
        testkit::row("30", 30.0, "30 days", "about 1 month");
        // This pins the length of a month: 45.6 / 30.4 is 1.5, which rounds to 2, while a month of
        // 30.44 days would give 1.498 and "about 1 month".
        testkit::row("45.6", 45.6, "46 days", "about 2 months");
        testkit::row("364", 364.0, "364 days", "about 12 months");
        testkit::row("365", 365.0, "365 days", "about 1.0 years");
        testkit::row("1234.7", 1234.7, "1,235 days", "about 3.4 years");
        // 3649 / 365 is 9.997, shown with one decimal as 10.0. From 3,650 days on, the next row,
        // the decimal is dropped.
        testkit::row("3649", 3649.0, "3,649 days", "about 10.0 years");
        testkit::row("3650", 3650.0, "3,650 days", "about 10 years");
    }
    void day_and_year_texts() {
        QFETCH(double, days);
        QFETCH(QString, day_text);
        QFETCH(QString, year_text);
        QCOMPARE(QString::fromStdString(disk_view::days_text(days)), day_text);
        QCOMPARE(QString::fromStdString(disk_view::years_text(days)), year_text);
    }

    // The estimate extends past use: hours × (100 - used) / used gives the hours left, and
    // dividing by 24 gives days. For 10,000 hours at 20 % that is 40,000 hours, or 1,667 days. The
    // state is good from 730 days, warn from 180 and bad below, and the drive's own state can make
    // it worse.
    void life_left_data() {
        QTest::addColumn<int>("hours");
        QTest::addColumn<int>("used");
        QTest::addColumn<bool>("hdd");
        QTest::addColumn<int>("parkings");
        QTest::addColumn<std::string>("st");
        QTest::addColumn<QString>("big");
        QTest::addColumn<QString>("small");
        QTest::addColumn<std::string>("state");
        const std::string good = "good", warn = "warn", bad = "bad";
        const QString same = " of powered-on time at the same use";
        testkit::row("failing, whatever the numbers", 100, 1, false, -1, bad, "Replace now",
                     "It is failing: copy your files to another disk first.", bad);
        testkit::row("20 % of 10,000 h", 10000, 20, false, -1, good, "1,667 days", "about 4.6 years" + same,
                     good);
        testkit::row("50 %", 10000, 50, false, -1, good, "417 days", "about 1.1 years" + same, warn);
        testkit::row("10 %: 3,750 days", 10000, 10, false, -1, good, "10+ years",
                     "more than 3,650 days" + same, good);
        // The same 1,667 days are good on a good drive. The drive's warn lowers that to warn but
        // never lifts a worse result, as the next row shows with 42 days.
        testkit::row("warn drive, 20 %", 10000, 20, false, -1, warn, "1,667 days", "about 4.6 years" + same,
                     warn);
        testkit::row("warn drive under 180 days stays bad", 1000, 50, false, -1, warn, "42 days",
                     "about 1 month" + same, bad);
        // 21,900 × 4 / 24 is exactly 3,650 days, the last value still written as a number. One
        // more hour worked gives 3,650.2 days and switches the text to "10+ years".
        testkit::row("exactly 3,650 days", 21900, 20, false, -1, good, "3,650 days", "about 10 years" + same,
                     good);
        testkit::row("one hour more", 21901, 20, false, -1, good, "10+ years", "more than 3,650 days" + same,
                     good);
        testkit::row("730 days: good", 17520, 50, false, -1, good, "730 days", "about 2.0 years" + same,
                     good);
        // 4,318 hours at 50 % leave 179.9 days. The text rounds to 180, but the state is taken
        // from the unrounded number, so this row is bad while the next, with the same text, is
        // warn.
        testkit::row("179.9 days: bad", 4318, 50, false, -1, good, "180 days", "about 6 months" + same, bad);
        testkit::row("180 days: warn", 4320, 50, false, -1, good, "180 days", "about 6 months" + same, warn);
        testkit::row("all of its life used", 10, 100, false, -1, good, "0 days",
                     "It has used all of its rated life. It can still work, but replace "
                     "it soon.",
                     bad);
        // With 0 % used there is nothing to divide by, so this case needs its own answer before
        // the estimate is calculated.
        testkit::row("like new, without hours", 0, 0, false, -1, good, "Like new",
                     "Less than 1% of its rated life used so far.", good);
        // Zero hours cannot be extended into days, so the card falls back to the share left, 100 -
        // 37 = 63, with the neutral state "info".
        testkit::row("no hours: the share left", 0, 37, false, -1, good, "63% left",
                     "Power-on time isn't reported, so it can't be turned into days.",
                     QString("info").toStdString());
        testkit::row("no wear", 100, -1, false, -1, good, "No estimate",
                     "This drive doesn't report how much of its life it has used.", std::string("info"));
        testkit::row("hard disk without parkings", 100, -1, true, -1, good, "No estimate",
                     "This hard disk doesn't report head parkings, its "
                     "only wear counter. Its health drops as soon as a "
                     "sector goes bad, so check the sector numbers below.",
                     std::string("info"));
        // Hard disks have no percentage used, so the share comes from head parkings: 300,000 of
        // 600,000 is half, which leaves as many hours as were worked, 20,000 / 24 = 833 days. At
        // 600,000 parkings, in the last row, nothing is left.
        testkit::row("hard disk, 300,000 parkings in 20,000 h", 20000, -1, true, 300000, good, "833 days",
                     "about 2.3 years · from head parkings: 300,000 of about 600,000 rated, at the same use",
                     good);
        testkit::row("the same on a warn drive", 20000, -1, true, 300000, warn, "833 days",
                     "about 2.3 years · from head parkings: 300,000 of about "
                     "600,000 rated, at the same use; bad sectors "
                     "can shorten this a lot",
                     warn);
        testkit::row("parked as often as rated", 20000, -1, true, 600000, good, "0 days",
                     "its heads parked 600,000 times, past the about 600,000 it is rated for", bad);
    }
    void life_left() {
        QFETCH(int, hours);
        QFETCH(int, used);
        QFETCH(bool, hdd);
        QFETCH(int, parkings);
        QFETCH(std::string, st);
        QFETCH(QString, big);
        QFETCH(QString, small);
        QFETCH(std::string, state);
        // The -1 cells for hours, wear and parkings become empty optionals here, which is how a
        // row says that the drive does not report that figure.
        const disk_view::LifeLeft l = disk_view::life_left(opt(hours), opt(used), hdd, opt(parkings), st);
        QCOMPARE(QString::fromStdString(l.big), big);
        QCOMPARE(QString::fromStdString(l.small), small);
        QCOMPARE(l.state, state);
    }

    // The lowest health for each word is 90, 75, 55 and 35, and anything below 35 is Failing. The
    // state only matters when it is bad: then even 95 is Failing, whereas the last row is Failing
    // by its number alone.
    void words_data() {
        QTest::addColumn<int>("h");
        QTest::addColumn<std::string>("st");
        QTest::addColumn<std::string>("word");
        testkit::row("95 failing", 95, std::string("bad"), std::string("Failing"));
        testkit::row("90", 90, std::string("good"), std::string("Excellent"));
        testkit::row("75", 75, std::string("good"), std::string("Good"));
        testkit::row("55", 55, std::string("warn"), std::string("Fair"));
        testkit::row("35", 35, std::string("warn"), std::string("Poor"));
        testkit::row("34", 34, std::string("good"), std::string("Failing"));
    }
    void words() {
        QFETCH(int, h);
        QFETCH(std::string, st);
        QFETCH(std::string, word);
        QCOMPARE(disk_view::word_for(h, st), word);
    }

    // The counts are JSON text and not a numeric column, so that a row can also hold null or a
    // number too large for a 64-bit integer. Units are decimal: a TB is 10^12 bytes.
    void byte_counts_data() {
        QTest::addColumn<QString>("n");
        QTest::addColumn<QString>("text");
        testkit::row("2 TB", "2000398934016", "2.00 TB");
        testkit::row("512 GB", "512110190592", "512 GB");
        // The unit is chosen before rounding. One byte short of 10^12 is still GB, and rounding
        // then gives 1,000 GB instead of 1.00 TB.
        testkit::row("just under a TB rounds up in GB", "999999999999", "1,000 GB");
        testkit::row("10^12", "1000000000000", "1.00 TB");
        // The count is a quoted string because it exceeds what 64 bits can hold, about 1.8 ×
        // 10^19. The division by 10^12 must still keep its digits.
        testkit::row("past 64 bits", R"("21316100000000000000000")", "21,316,100,000.00 TB");
        testkit::row("not a count", "null", "not reported");
    }
    void byte_counts() {
        QFETCH(QString, n);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(App::_tb(json(n))), text);
    }

    // The expected text lists the chips in display order, one line each, so a chip too many, a
    // missing one or a swapped pair fails the row.
    void chips_data() {
        QTest::addColumn<QString>("dk");
        QTest::addColumn<std::string>("kind");
        QTest::addColumn<QString>("d");
        QTest::addColumn<int>("perf");  // -1: none
        QTest::addColumn<QString>("chips");
        testkit::row("NVMe", R"({"bus": "NVMe", "temp": 30})", std::string("nvme"),
                     R"({"temp_c": 41, "data_written_bytes": 15043355136000, "data_read_bytes": 512110190592,
                  "available_spare": 10, "spare_threshold": 10, "power_cycles": 2841, "unsafe_shutdowns": 1097,
                  "media_errors": 0})",
                     -1,
                     "Temperature = 41 °C [good] now · SSDs are fine under 70 °C\n"
                     "Data written = 15.04 TB [info] in its whole life\n"
                     "Data read = 512 GB [info] in its whole life\n"
                     "Spare blocks = 10% [good] reserve for worn cells · limit 10%\n"
                     "Power-ons = 2,841 [info] 1,097 without a clean shutdown\n"
                     "Errors = 0 [good] data it could not read or write");
        // Without a temperature in the log there is no chip, although Windows' record says 30.
        // Spare blocks turn bad only below the limit: 9 of 10 is bad here, while 10 of 10 in the
        // row above is good.
        testkit::row("NVMe temperature 0: no chip, Windows' is not used", R"({"bus": "NVMe", "temp": 30})",
                     std::string("nvme"),
                     R"({"temp_c": null, "available_spare": 9, "spare_threshold": 10, "media_errors": 2})",
                     -1,
                     "Data written = not reported [info] in its whole life\n"
                     "Data read = not reported [info] in its whole life\n"
                     "Spare blocks = 9% [bad] reserve for worn cells · limit 10%\n"
                     "Power-ons = not reported [info] not reported without a clean shutdown\n"
                     "Errors = 2 [bad] data it could not read or write");
        testkit::row("NVMe figures that are not counts are not judged", R"({"bus": "NVMe"})",
                     std::string("nvme"), R"({"available_spare": "x", "media_errors": [1]})", -1,
                     "Data written = not reported [info] in its whole life\n"
                     "Data read = not reported [info] in its whole life\n"
                     "Spare blocks = not reported [info] reserve for worn cells\n"
                     "Power-ons = not reported [info] not reported without a clean shutdown\n"
                     "Errors = not reported [info] data it could not read or write");
        // The bad sectors are the sum of replaced and waiting, 8 + 3 = 11, and waiting sectors
        // make the chip bad. Attribute 192 is absent, so the 3 shutdowns come from 174. The limits
        // belong to the hard disk: 50 °C is already a warning.
        testkit::row(
            "hard disk", R"({"bus": "SATA", "media": "HDD", "temp": 0})", std::string("ata"),
            R"({"attrs": [{"id": 5, "raw": 8}, {"id": 12, "raw": 4210}, {"id": 174, "raw": 3},
                             {"id": 187, "raw": 0}, {"id": 193, "raw": 450000}, {"id": 194, "raw": 50},
                             {"id": 197, "raw": 3}]})",
            49,
            "Temperature = 50 °C [warn] now · hard disks like under 50 °C\n"
            "Bad sectors = 11 [bad] replaced 8 · waiting 3\n"
            "Read errors = 0 [good] data it could not read\n"
            "Power-ons = 4,210 [info] 3 without a clean shutdown\n"
            "Head parkings = 450,000 [warn] laptop hard disks are rated for about 600,000\n"
            "Read speed = 49% [bad] 90 MB/s average (a healthy hard disk reaches about 110 MB/s in this "
            "test) "
            "in the bad-sector scan");
        // The data offers both candidates with different numbers, so the result shows which one
        // was read: 1 read error from 198 instead of 0 from 187, and 5 shutdowns from 192 instead
        // of 3 from 174. Replaced sectors with none waiting are only a warning, and attribute 193
        // gives no parkings chip on an SSD.
        testkit::row(
            "SATA SSD: 198 before 187, 192 before 174, 190 when 194 is missing",
            R"({"bus": "SATA", "media": "SSD"})", std::string("ata"),
            R"({"attrs": [{"id": 5, "raw": 10}, {"id": 12, "raw": 7}, {"id": 174, "raw": 3}, {"id": 187, "raw": 0},
                             {"id": 190, "raw": 60}, {"id": 192, "raw": 5}, {"id": 193, "raw": 700000},
                             {"id": 198, "raw": 1}]})",
            75,
            "Temperature = 60 °C [warn] now · SSDs are fine under 70 °C\n"
            "Bad sectors = 10 [warn] replaced 10 · waiting 0\n"
            "Read errors = 1 [bad] data it could not read\n"
            "Power-ons = 7 [info] 5 without a clean shutdown\n"
            "Read speed = 75% [good] 90 MB/s average (a healthy hard disk reaches about 110 MB/s in this "
            "test) "
            "in the bad-sector scan");
        // Chips appear only for attributes that are there: with neither sector nor error
        // attributes, just the power-ons remain, and without a shutdown count their hint changes.
        testkit::row("a temperature attribute of 120 or 0 is no temperature",
                     R"({"bus": "SATA", "media": "SSD"})", std::string("ata"),
                     R"({"attrs": [{"id": 194, "raw": 120}, {"id": 12, "raw": 7}]})", -1,
                     "Power-ons = 7 [info] times it was switched on");
        testkit::row("no SMART data: Windows' temperature only", R"({"bus": "USB", "temp": 70})",
                     std::string(""), "null", -1,
                     "Temperature = 70 °C [bad] now · SSDs are fine under 70 °C");
    }
    void chips() {
        QFETCH(QString, dk);
        QFETCH(std::string, kind);
        QFETCH(QString, d);
        QFETCH(int, perf);
        QFETCH(QString, chips);
        // The note has two parts separated by a middle dot. The read-speed chip keeps only the
        // first and adds "in the bad-sector scan", so the share of fast reads must not show up in
        // the expected text.
        const std::string note =
            "90 MB/s average (a healthy hard disk reaches about 110 MB/s in this test) · 95% of reads under "
            "20 ms";
        QCOMPARE(chips_text(disk_view::stats(*app, json(dk), kind, json(d), opt(perf), perf < 0 ? "" : note)),
                 chips);
    }

    // Results are stored under the drive's number as text. The record passed in selects one of
    // them, and its bus and media say how to judge a result that has no kind.
    void speed_chip() {
        app->speed_results =
            json(R"({"0": {"read": 2412, "write": 1490, "kind": "nvme"}, "1": {"read": 300, "write": 280}})");
        QCOMPARE(chips_text(disk_view::speed_chip(*app, json(R"({"number": "0", "bus": "NVMe"})"))),
                 QString("Speed test = 2,412 MB/s [good] read · write 1,490 MB/s"));
        // A result without its kind is judged as the drive's own kind.
        QCOMPARE(chips_text(
                     disk_view::speed_chip(*app, json(R"({"number": "1", "bus": "SATA", "media": "SSD"})"))),
                 QString("Speed test = 300 MB/s [warn] read · write 280 MB/s"));
        // A drive that was never tested gets no chip at all, not one with an empty value.
        QCOMPARE(chips_text(disk_view::speed_chip(*app, json(R"({"number": "2"})"))), QString());
        // Later slots use the same App and should not find these results in it.
        app->speed_results.reset();
    }

    // With a finished scan of the same disk the health is the scan's scores; a running scan,
    // one of another disk and one that classified no block leave it to the SMART rule.
    void health_with_and_without_a_scan() {
        const Rec dk =
            json(R"({"number": "0", "bus": "NVMe", "health": "Healthy", "smart": true, "size": 78643200})");
        app->data["disks"] = Rec::array({dk});
        const Rec log = json(R"({"percentage_used": 8, "media_errors": 0})");

        // Without a scan the health is 100 minus the 8 % used, and perf stays empty, which is how
        // the test tells that no scan took part.
        auto clean = disk_view::health(*app, dk, "nvme", log);
        QCOMPARE(clean.h, std::int64_t{92});
        QCOMPARE(clean.reasons,
                 (std::vector<std::string>{"8% of its rated life used", "no errors reported"}));
        QVERIFY(!clean.perf);

        // Stopping before starting makes the run end at once, so the scan reaches a final state
        // without classifying a block. Waiting for it matters: the counts are written by hand
        // below and must not change under the test.
        auto scan = std::make_shared<surf::SurfaceScan>(0, "quick", 5);
        scan->stop();
        scan->start();
        QVERIFY(scan->wait(10));
        TESTKIT_COMPARE_STATE(*scan, "stopped");
        app->surf_scan = scan;
        QVERIFY(!disk_view::health(*app, dk, "nvme", log).perf);  // no block classified

        // Index 0 holds the fastest reads and index 6 the unreadable blocks. A single unreadable
        // one caps the health at 15, far below the 92 that the log alone gives, and its reason
        // comes last.
        scan->counts[0] = 95;
        scan->counts[6] = 1;
        auto scanned = disk_view::health(*app, dk, "nvme", log);
        QCOMPARE(scanned.h, std::int64_t{15});
        QCOMPARE(scanned.reasons.back(), std::string("1 unreadable block (bad sectors)"));
        QVERIFY(scanned.perf);

        // The stored scan belongs to disk 0, so asking about disk 1 must ignore it, although that
        // scan now has counts.
        QVERIFY(!disk_view::health(*app, json(R"({"number": "1", "smart": true})"), "", nullptr).perf);
        // Drops the scan and the disk list, which would otherwise affect the slots that follow.
        app->surf_scan.reset();
        app->data.erase("disks");
    }

    // Without a scan the lowest cap is the health and every cap's reason follows the start's,
    // in the order found; no cap ends the reasons with "no errors reported" (above).
    void health_caps_in_order() {
        const Rec dk = json(
            R"({"number": "5", "bus": "SATA", "media": "SSD", "health": "Healthy", "wear": 8, "smart": true})");
        const Rec d = json(R"({"predict_failure": true, "attrs": [
                                 {"id": 5, "name": "Reallocated sectors", "raw": 2, "critical": true},
                                 {"id": 197, "name": "Pending sectors", "raw": 4, "critical": true}]})");
        // The start is 100 - 8 = 92, and the failure prediction's cap of 10 is the lowest limit,
        // so it is the result. The sector counts change nothing in the number but still have to be
        // named in the reasons.
        auto h = disk_view::health(*app, dk, "ata", d);
        QCOMPARE(h.h, std::int64_t{10});
        QCOMPARE(h.reasons, (std::vector<std::string>{"8% of its rated life used",
                                                      "its own failure prediction says FAILING",
                                                      "Reallocated sectors 2, Pending sectors 4"}));
    }
};

// Generates main with an application object and runs the slots. Since the Q_OBJECT class is
// defined in a .cpp file, its moc output has to be included after it.
QTEST_MAIN(TestDriveFigures)
#include "test_drive_figures.moc"
