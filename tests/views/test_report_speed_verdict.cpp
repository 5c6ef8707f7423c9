// The speed verdict that the report shows under a tested drive: limits by drive kind.
#include <QtTest>

#include "drives/vesk_disk_speed.h"
#include "tests/testkit/rows.h"

// Feeds drive kinds and speed results through spd::verdict and checks the state and the opening
// words of the text. The rows sit on and just under each limit, which shows that both limits of a
// kind are inclusive: at 1500 an NVMe drive is good, at 800 it is still warn and at 799 it is bad.
// Kinds without limits and results without a measurement come back as info.
Q_DECLARE_METATYPE(std::string)

class TestReportSpeedVerdict : public QObject {
    Q_OBJECT
  private slots:
    void by_kind_data() {
        QTest::addColumn<QString>("kind");    // JSON
        QTest::addColumn<QString>("result");  // JSON
        QTest::addColumn<std::string>("state");
        QTest::addColumn<QString>("start");
        const std::string nvme_warn = "A bit slow for an NVMe SSD (most read 1,500+ MB/s).";
        testkit::row("nvme at good", "\"nvme\"", R"({"read": 1500})", std::string("good"),
                     "Normal for an NVMe SSD.");
        testkit::row("nvme just below", "\"nvme\"", R"({"read": 1499.9})", std::string("warn"),
                     QString::fromStdString(nvme_warn));
        testkit::row("nvme at slow", "\"nvme\"", R"({"read": 800})", std::string("warn"),
                     QString::fromStdString(nvme_warn));
        testkit::row("nvme below slow", "\"nvme\"", R"({"read": 799})", std::string("bad"),
                     "Slow for an NVMe SSD (most read 1,500+ MB/s). Check that it");
        testkit::row("ssd", "\"ssd\"", R"({"read": 400})", std::string("good"), "Normal for a SATA SSD.");
        testkit::row("ssd at slow", "\"ssd\"", R"({"read": 250})", std::string("warn"),
                     "A bit slow for a SATA SSD (most read 400+");
        testkit::row("ssd below", "\"ssd\"", R"({"read": 249})", std::string("bad"),
                     "Slow for a SATA SSD (most read 400+");
        testkit::row("hdd", "\"hdd\"", R"({"read": 80})", std::string("good"),
                     "Normal for a laptop hard disk.");
        testkit::row("hdd at slow", "\"hdd\"", R"({"read": 50})", std::string("warn"),
                     "A bit slow for a laptop hard disk (most read 80+");
        testkit::row("hdd below", "\"hdd\"", R"({"read": 49})", std::string("bad"),
                     "Slow for a laptop hard disk");
        // A result that has no read figure lands in the lowest band instead of being skipped, even
        // with a write speed of 500.
        testkit::row("no read", "\"ssd\"", R"({"write": 500})", std::string("bad"), "Slow for a SATA SSD");
        const QString usb = "USB drives and memory cards vary a lot; compare with what the box says.";
        testkit::row("usb", "\"usb\"", R"({"read": 5000})", std::string("info"), usb);
        testkit::row("unknown kind", "\"tape\"", R"({"read": 5000})", std::string("info"), usb);
        testkit::row("no kind", "null", R"({"read": 5000})", std::string("info"), usb);
        // An error or a null result wins over the kind: no advice is given, although nvme has
        // limits.
        testkit::row("stopped", "\"nvme\"", R"({"error": "Stopped."})", std::string("info"), "");
        testkit::row("no result", "\"nvme\"", "null", std::string("info"), "");
    }
    void by_kind() {
        QFETCH(QString, kind);
        QFETCH(QString, result);
        QFETCH(std::string, state);
        QFETCH(QString, start);
        // Both texts are parsed as JSON, so a kind needs its inner quotes and a bare null gives a
        // null record. The dereference relies on each row holding valid JSON.
        eng::Verdict v = spd::verdict(*rec::parse(kind.toStdString()), *rec::parse(result.toStdString()));
        QCOMPARE(v.state, state);
        QVERIFY2(QString::fromStdString(v.text).startsWith(start), v.text.c_str());
        // Every string starts with the empty string, so the check above proves nothing for these
        // rows and the text has to be compared exactly.
        if (start.isEmpty()) QCOMPARE(v.text, std::string());
    }
};

QTEST_MAIN(TestReportSpeedVerdict)
#include "test_report_speed_verdict.moc"
