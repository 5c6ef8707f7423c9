// The report page's sections as functions of their records alone, without a window: the
// storage rows from a drive's own figures or its card's score, the battery section that
// only a listed battery makes, and the failures that stop the page.
#include <stdexcept>

#include <QtTest>

#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"
#include "views/vesk_report_page.h"

namespace pg = vesk_report_page;
using testkit::json;

// Checks the report page's row builders by flattening their key and value pairs into "key | value"
// strings and comparing whole lists, so the order of rows counts as much as their text. The
// storage cases run from a table: storage_data declares four columns and storage fetches them by
// the same names. The other slots call the builders directly with empty, null or incomplete
// records and expect no section, a fallback row or a std::runtime_error. Declaring Rec as a
// metatype lets QtTest hold records in its table columns.
Q_DECLARE_METATYPE(Rec)

namespace {

QStringList rows_of(const pg::Rows& rows) {
    QStringList out;
    for (const auto& [k, v] : rows) out << QString::fromStdString(k + " | " + v);
    return out;
}

}  // namespace

class TestReportPage : public QObject {
    Q_OBJECT
  private slots:
    void storage_data() {
        QTest::addColumn<Rec>("disks");
        QTest::addColumn<Rec>("detail");
        QTest::addColumn<Rec>("speeds");
        QTest::addColumn<QStringList>("rows");
        // The health shown is 100 minus wear, so wear 3 gives 97%, and 512110190592 bytes print as
        // 512 GB because the units are decimal.
        const Rec disk = json(R"([{"number": 0, "name": "Disk A", "size": 512110190592, "health": "Healthy",
            "wear": 3, "read_err": 0, "write_err": 0, "smart": true, "temp": 38}])");
        testkit::row("no disks", Rec::array(), Rec::object(), Rec::object(),
                     QStringList{"Storage | None reported"});
        testkit::row("a disk without a size", json(R"([{"number": 0, "name": "Card reader"}])"),
                     Rec::object(), Rec::object(), QStringList{"Storage | None reported"});
        testkit::row("Windows' wear figure", disk, Rec::object(), Rec::object(),
                     QStringList{"Disk A | 512 GB · health 97% · 38 °C · No errors reported."});
        // The detail record is keyed by disk number as text, and the 41 at its head displaces the
        // 97% that wear would give.
        testkit::row("the card's score first", disk, json(R"({"0": [41, "bad", 38]})"), Rec::object(),
                     QStringList{"Disk A | 512 GB · health 41% · 38 °C · No errors reported."});
        testkit::row(
            "with its speed test", disk, Rec::object(),
            json(
                R"({"0": {"kind": "nvme", "read": 2950, "write": 1480, "rnd_read": 52.7, "rnd_write": 118.4}})"),
            QStringList{
                "Disk A | 512 GB · health 97% · 38 °C · No errors reported.",
                "   speed test | read 2,950 MB/s · write 1,480 MB/s · random 4K read 52.7 / write 118.4 "
                "MB/s · Normal for an NVMe SSD."});
    }
    void storage() {
        QFETCH(Rec, disks);
        QFETCH(Rec, detail);
        QFETCH(Rec, speeds);
        QFETCH(QStringList, rows);
        QCOMPARE(rows_of(pg::storage_rows(disks, detail, speeds)), rows);
    }

    void sections_that_depend_on_their_record() {
        QVERIFY(!pg::battery_rows(json(R"({"batteries": []})")));
        QVERIFY(!pg::battery_rows(Rec(nullptr)));
        // Unlike the battery section, memory keeps its place on a null record and says so in a
        // row.
        QCOMPARE(rows_of(pg::memory_rows(Rec(nullptr))), QStringList{"Installed | Not reported"});
        // The extra parentheses stop the preprocessor from splitting the braced list at its
        // commas.
        QCOMPARE(rows_of(pg::temperature_rows(std::nullopt, std::nullopt, Rec(nullptr), "Laptop")),
                 (QStringList{"Processor | Not available", "Graphics | Not available",
                              "Idle check | Not finished (needs 3 quiet minutes)",
                              "Guide used | Laptop (typical values, not a guarantee)"}));
    }

    void missing_values_stop_the_page() {
        // A stored test without its texts throws, while a test with no record at all is merely
        // "Not run".
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error,
            pg::tests_rows(json(R"({"screen": {"verdict": "good"}})"), {{"screen", "Screen"}}));
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error,
            pg::battery_rows(
                json(R"({"batteries": [{"health_pct": 90.0, "full_mwh": null, "design_mwh": 1}]})")));
        QCOMPARE(rows_of(pg::tests_rows(Rec::object(), {{"screen", "Screen"}})),
                 QStringList{"Screen | Not run"});
    }

    void section_block_is_escaped() {
        // Title, key and value are each escaped, quotes included.
        QCOMPARE(pg::section("A & B", "#123456", {{"<k>", "'v' \"w\""}}),
                 std::string(
                     "<h2 style=\"border-color:#123456\"><span style=\"color:#123456\">●</span> A &amp; "
                     "B</h2><table><tr><th>&lt;k&gt;</th><td>&#x27;v&#x27; &quot;w&quot;</td></tr></table>"));
    }
};

QTEST_MAIN(TestReportPage)
#include "test_report_page.moc"
