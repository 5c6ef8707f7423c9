// The surface scan's verdict from its counts, mode, end state and coverage. Each case ends
// a real scan of an empty drive in the wanted state on a clock that puts 10 s between its
// start and its end, then sets the figures the verdict reads.
#include <QtTest>

#include "core/vesk_clock.h"
#include "drives/vesk_disk_surface.h"
#include "tests/testkit/jobs.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

// Checks how SurfaceScan::verdict() turns seven class counts, a size, the bytes read, a progress
// and an end state into a state, a short text and a long text. ended() first runs a scan under a
// replaced clock, which fixes the end state and an elapsed time of 10 s; rules() then overwrites
// the scan's public figures and asks for the verdict. The order matters: the profile with the
// empty drive comes before the scan, and the figures are set after the scan has ended. The empty
// drive keeps the run short and its own counts at zero.
Q_DECLARE_METATYPE(std::string)

namespace {

// A scan of an empty drive that ended "done" or "stopped", 10 s after its start.
std::shared_ptr<surf::SurfaceScan> ended(const std::string& mode, bool stopped) {
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1700000000);
    // Shared, so that copies of the callback count on one counter, and atomic, because the clock
    // may be read from more than one thread.
    auto calls = std::make_shared<std::atomic<int>>(0);
    // The first reading gives t0 and all later ones t0 + 10 s, so the elapsed time is 10 s however
    // often the scan looks at the clock in between.
    vclock::set_source([t0, calls] { return (*calls)++ == 0 ? t0 : t0.addSecs(10); });
    auto s = std::make_shared<surf::SurfaceScan>(0, mode, 5);
    if (stopped) s->stop();
    s->start();
    // The scan has to end before the clock is put back, or its end would be stamped with the
    // ordinary time.
    s->wait(10);
    // The clock source is shared by the whole process; left in place, it would also serve the next
    // row.
    vclock::set_source({});
    return s;
}

}  // namespace

class TestSurfaceVerdict : public QObject {
    Q_OBJECT
  private slots:
    void rules_data() {
        QTest::addColumn<std::string>("mode");
        QTest::addColumn<bool>("stopped");
        // In class order: the fifth figure counts slow blocks (200-600 ms), the sixth very slow
        // ones, the seventh unreadable ones.
        QTest::addColumn<QString>("counts");  // JSON list of seven
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("read_bytes");
        QTest::addColumn<double>("progress");
        QTest::addColumn<std::string>("state");
        QTest::addColumn<std::string>("short_text");
        QTest::addColumn<QString>("long_text");  // the whole text, or its start when it ends in "…"
        const std::string full = "full", quick = "quick";
        // Decimal units, as in the texts: 10 * G bytes in 10 s read as 1,000 MB/s.
        const qint64 G = 1000000000;
        testkit::row(
            "one unreadable block", full, false, "[900, 0, 0, 0, 0, 0, 1]", 10 * G, 10 * G, 1.0,
            std::string("bad"), std::string("1 unreadable area"),
            "1 block could not be read (bad sectors). Copy your files off this drive now and replace it. "
            "(whole "
            "drive)");
        testkit::row("two", full, false, "[900, 0, 0, 0, 0, 0, 2]", 10 * G, 10 * G, 1.0, std::string("bad"),
                     std::string("2 unreadable areas"), "2 blocks could not be read\u2026");
        testkit::row("unreadable beats very slow", full, false, "[900, 0, 0, 0, 0, 50, 1]", 10 * G, 10 * G,
                     1.0, std::string("bad"), std::string("1 unreadable area"),
                     "1 block could not be read\u2026");
        // Five very slow blocks are bad whatever their share of the total; the next row shows that
        // four are only a warning.
        testkit::row(
            "five very slow", full, false, "[900, 0, 0, 0, 0, 5, 0]", 10 * G, 10 * G, 1.0, std::string("bad"),
            std::string("5 very slow areas"),
            "5 blocks took 600 ms or more and 0 took 200-600 ms, even when read twice. That is a disk "
            "struggling "
            "to read some of its blocks: back up and plan to replace it. (whole drive)");
        testkit::row(
            "four very slow, few blocks", full, false, "[100, 0, 0, 0, 0, 4, 0]", 10 * G, 10 * G, 1.0,
            std::string("warn"), std::string("4 slow areas"),
            "4 blocks were slow to read (200 ms or more, checked twice). Not failing yet, but keep a "
            "backup and "
            "scan again in a few weeks. (whole drive)");
        // 21 of 10,000 is 0.21 %. Slow blocks need both a number past 20 and a large enough share
        // to be bad; the row with 20,000 blocks has the same 21 at about 0.1 % and is a warning.
        testkit::row("21 slow of 10,000: past 20, and the short text counts them", full, false,
                     "[9979, 0, 0, 0, 21, 0, 0]", 10 * G, 10 * G, 1.0, std::string("bad"),
                     std::string("21 very slow areas"),
                     "0 blocks took 600 ms or more and 21 took 200-600 ms\u2026");
        // The six very slow blocks alone make it bad, but the short text adds up both classes: 6 +
        // 3 = 9.
        testkit::row("very slow and slow together", full, false, "[900, 0, 0, 0, 3, 6, 0]", 10 * G, 10 * G,
                     1.0, std::string("bad"), std::string("9 very slow areas"),
                     "6 blocks took 600 ms or more and 3 took 200-600 ms\u2026");
        testkit::row("21 slow of 20,000: under 0.2 %", full, false, "[19979, 0, 0, 0, 21, 0, 0]", 10 * G,
                     10 * G, 1.0, std::string("warn"), std::string("21 slow areas"),
                     "21 blocks were slow to read\u2026");
        testkit::row("three slow", full, false, "[100, 0, 0, 0, 3, 0, 0]", 10 * G, 10 * G, 1.0,
                     std::string("warn"), std::string("3 slow areas"), "3 blocks were\u2026");
        // A single very slow block is enough for a warning, while the two slow ones in the next
        // row still pass as good.
        testkit::row("one very slow: no singular", full, false, "[100, 0, 0, 0, 0, 1, 0]", 10 * G, 10 * G,
                     1.0, std::string("warn"), std::string("1 slow areas"),
                     "1 blocks were slow to read\u2026");
        // 100 + 5 + 3 + 1 + 2 = 111 blocks, and 12,346,000,000 bytes in 10 s is 1,234.6 MB/s,
        // shown as 1,235.
        testkit::row("two slow are still good", full, false, "[100, 5, 3, 1, 2, 0, 0]", 10 * G,
                     qint64(12346000000), 1.0, std::string("good"), std::string("no bad sectors"),
                     "No unreadable or slow areas found \u00b7 111 blocks read at 1,235 MB/s average. (whole "
                     "drive)");
        // 30 of 40 GB still reads "whole drive": the coverage of a finished full scan is not
        // worked out from the bytes.
        testkit::row(
            "thousands grouped in the block total", full, false, "[123456, 0, 0, 0, 0, 0, 0]", 40 * G, 30 * G,
            1.0, std::string("good"), std::string("no bad sectors"),
            "No unreadable or slow areas found \u00b7 123,456 blocks read at 3,000 MB/s average. (whole "
            "drive)");
        // The bytes would give 40 %, the progress 42 %, so this shows that a stopped full scan
        // takes its coverage from progress.
        testkit::row(
            "full scan stopped at 42 %", full, true, "[100, 0, 0, 0, 0, 0, 0]", 10 * G, 4 * G, 0.42,
            std::string("good"), std::string("no bad sectors"),
            "No unreadable or slow areas found \u00b7 100 blocks read at 400 MB/s average. (42% of the "
            "drive read)");
        // A quick scan ends with progress 1.0, so its coverage has to come from the bytes: 3 / 512
        // = 0.586 %, shown as 0.6 %.
        testkit::row(
            "quick scan of 512 GB that read 3 GB", quick, false, "[100, 0, 0, 0, 0, 0, 1]", 512 * G, 3 * G,
            1.0, std::string("bad"), std::string("1 unreadable area"),
            "1 block could not be read (bad sectors). Copy your files off this drive now and replace it. "
            "(0.6% of "
            "the drive read, spread over the whole disk)");
        // 1 / 400 is 0.25 % exactly, a true tie at one decimal, which goes to the even 0.2 and not
        // to 0.3.
        testkit::row(
            "quick coverage: half-way goes to even", quick, true, "[0, 0, 0, 0, 3, 0, 0]", qint64(400),
            qint64(1), 1.0, std::string("warn"), std::string("3 slow areas"),
            "3 blocks were slow to read (200 ms or more, checked twice). Not failing yet, but keep a "
            "backup and "
            "scan again in a few weeks. (0.2% of the drive read, spread over the whole disk)");
        // No counted block means "unknown", not "good", and the text leaves out the coverage.
        testkit::row("quick scan that read nothing", quick, false, "[0, 0, 0, 0, 0, 0, 0]", 512 * G,
                     qint64(0), 1.0, std::string("unknown"), std::string("nothing read"),
                     "No block was read, so this scan says nothing about the drive's surface.");
        // With a size of 0 as well, the verdict must not divide by it.
        testkit::row("full scan of an empty disk", full, false, "[0, 0, 0, 0, 0, 0, 0]", qint64(0), qint64(0),
                     0.0, std::string("unknown"), std::string("nothing read"), "No block was read\u2026");
    }
    void rules() {
        QFETCH(std::string, mode);
        QFETCH(bool, stopped);
        QFETCH(QString, counts);
        QFETCH(qint64, size);
        QFETCH(qint64, read_bytes);
        QFETCH(double, progress);
        QFETCH(std::string, state);
        QFETCH(std::string, short_text);
        QFETCH(QString, long_text);
        testkit::Sandbox box("drive_lab");
        // Must be written before ended(), which opens disk 0 of this profile.
        box.write_profile("disks.json", R"({"disks": [{"number": 0, "length": 0}]})");
        auto s = ended(mode, stopped);
        TESTKIT_COMPARE_STATE(*s, stopped ? "stopped" : "done");
        // Confirms the replaced clock took effect; the MB/s figures in the rows rest on these 10
        // s.
        QCOMPARE(s->elapsed(), 10.0);
        Rec c = testkit::json(counts);
        // The scan has ended by now, so nothing of its own run overwrites these figures.
        for (std::size_t i = 0; i < 7; ++i) s->counts[i] = c[i].get<std::int64_t>();
        s->size = size;
        s->read_bytes = read_bytes;
        s->progress = progress;

        surf::ScanVerdict v = s->verdict();
        QCOMPARE(v.state, state);
        QCOMPARE(v.short_text, short_text);
        const QString got = QString::fromStdString(v.long_text);
        // chopped(1) takes off the ellipsis, which only marks the expected text as a start and is
        // no part of the verdict.
        if (long_text.endsWith(QChar(0x2026)))
            QVERIFY2(got.startsWith(long_text.chopped(1)), v.long_text.c_str());
        else
            QCOMPARE(got, long_text);
        QCOMPARE(s->verdict(), v);  // it changes nothing
    }
};

QTEST_GUILESS_MAIN(TestSurfaceVerdict)
#include "test_surface_verdict.moc"
