// The surface scan engine on simulated drives of the drive_lab profile: image files with a
// fault table, blank drives, paced drives. Read-time classes and the retry rule, full and
// quick scans with their counts, bins, progress and end states, stop requests, failures,
// and that the image is never written.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include "drives/vesk_disk_surface.h"
#include "platform/win_handles.h"
#include "platform/win_memory.h"
#include "tests/testkit/jobs.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

// Runs surf::SurfaceScan against the simulated drive of a Sandbox and checks what it leaves in its
// counts, bins, progress, state and verdict. A drive test writes disks.json first, then starts a
// scan, waits for its end and reads the scan's public figures; the scan opens the drive by number,
// so the profile has to be in place before start(). Two table tests call the classing and retry
// functions directly, without a drive. Several tests also compare handle and memory region counts
// from before the scan with those after it. The paced tests rest on wall-clock time, so they check
// orders and bounds rather than exact block counts.
Q_DECLARE_METATYPE(std::string)

namespace {

// Drive lengths and fault offsets are built from this. The paced drives' 26.2144 MB/s gives 10 ms
// a block for a block of 262,144 bytes, so another block size would shift every timing below.
constexpr std::int64_t B = surf::BLOCK;

// A sparse image of `length` bytes with some data in it, in the profile as disk0.img.
void make_image(const testkit::Sandbox& box, std::int64_t length) {
    // The length must be well over 7 blocks: the data goes to fixed places, and ftruncate leaves
    // the rest as holes that read as zeros.
    std::string path = box.profile() + "/disk0.img";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::ftruncate(fd, length), 0);
    std::string data(B, '\0');
    // 7 is odd, so the bytes run through all 256 values before they repeat.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 3);
    // The write at length - 4096 is cut to 4096 bytes by the min; a whole block there would make
    // the file longer than the drive under test.
    for (std::int64_t at : {std::int64_t(0), 7 * B, length / 2, length - 4096})
        QCOMPARE(::pwrite(fd, data.data(), std::min<std::int64_t>(B, length - at), at),
                 static_cast<ssize_t>(std::min<std::int64_t>(B, length - at)));
    ::close(fd);
}

// Streams the file through the hash, so a large image is not loaded at once. A file that does not
// open gives an empty array.
QByteArray sha256(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result();
}

// disk 0 of the profile: its record's members (JSON object text without braces).
void set_disk(const testkit::Sandbox& box, const std::string& members) {
    // The members follow a comma, so the text needs at least one member; an empty one would leave
    // invalid JSON.
    box.write_profile("disks.json", R"({"disks": [{"number": 0, )" + members + "}]}");
}

// A fault on the first 4096 bytes of a block is enough to mark the whole block's read. The
// attempts are JSON text with one entry per read, and the last entry goes on for later reads:
// "[210]" is slow on the retry as well.
std::string fault(std::int64_t block, const std::string& attempts) {
    return R"({"offset": )" + std::to_string(block * B) + R"(, "length": 4096, "attempts": )" + attempts +
           "}";
}

// Starts a scan of disk 0 and returns without waiting. With stop_first the stop is asked before
// start(), so the scan meets it before its first read instead of racing with it.
std::shared_ptr<surf::SurfaceScan> scan_of(const std::string& mode, double seconds = 60,
                                           bool stop_first = false) {
    auto s = std::make_shared<surf::SurfaceScan>(0, mode, seconds, "Lab SSD");
    if (stop_first) s->stop();
    s->start();
    return s;
}

// The blocks of a disk of `size` bytes whose bin holds a class, from the scan's bins.
std::vector<bool> read_blocks(const surf::SurfaceScan& s) {
    // Rounded up so that a short last block counts. A size of 0 gives an empty vector, and the
    // division by size below is never reached.
    const std::int64_t size = s.size.load(), total = (size + B - 1) / B;
    std::vector<bool> out(static_cast<std::size_t>(total));
    // A block belongs to the bin its first byte falls in: on the 301-block image block 10 gives 10
    // * B * 600 / size = 19.99, so bin 19. -1 marks a bin without a read block. The answer is
    // exact for a disk of up to 600 blocks; on a larger one, neighbours share a bin and cannot be
    // told apart.
    for (std::int64_t k = 0; k < total; ++k)
        out[static_cast<std::size_t>(k)] = s.bins[static_cast<std::size_t>(std::min<std::int64_t>(
                                               surf::BINS - 1, k * B * surf::BINS / size))] >= 0;
    return out;
}

// The counts are taken when the object is made, so it must be declared after the sandbox and
// before the scan.
struct Leaks {
    std::size_t handles = win::handle_counts().open();
    std::size_t regions = win::virtual_regions();
    // Called while the test still holds the scan object: handles and buffers have to be given back
    // by the time wait() returns, not when the scan is destroyed.
    void check() const {
        QCOMPARE(win::handle_counts().open(), handles);
        QCOMPARE(win::virtual_regions(), regions);
    }
};

}  // namespace

// Qt Test runs a slot once for each row of the _data slot of the same name. Slots that scan a
// drive make their own Sandbox, so no profile is shared between them.
class TestSurfaceScan : public QObject {
    Q_OBJECT
  private slots:
    void classes_data() {
        QTest::addColumn<double>("ms");
        QTest::addColumn<int>("cls");
        // Each limit stands beside a value just under it, which pins the limit itself to the upper
        // class: 4.99 ms is class 0, 5 ms is class 1.
        const std::pair<double, int> rows[] = {{0, 0},   {4.99, 0},  {5, 1},   {19.9, 1},
                                               {20, 2},  {49.99, 2}, {50, 3},  {199.9, 3},
                                               {200, 4}, {599.9, 4}, {600, 5}, {30000, 5}};
        for (auto [ms, cls] : rows) QTest::addRow("%g ms", ms) << ms << cls;
    }
    void classes() {
        QFETCH(double, ms);
        QFETCH(int, cls);
        QCOMPARE(surf::_cls(ms), cls);
    }

    void retry_rule_data() {
        QTest::addColumn<QString>("attempts");  // JSON list: a time in ms, or false for a failed read
        QTest::addColumn<int>("cls");
        QTest::addColumn<int>("reads");
        // A read that fails or takes 200 ms or more is repeated once, never twice. The better of
        // the two results counts: 650 then 300 ms is class 4, and 700 ms then a failure stays
        // class 5, since one read did succeed. Class 6 needs two failures.
        testkit::row("fast", "[3]", 0, 1);
        testkit::row("fails once, then 30 ms", "[false, 30]", 2, 2);
        testkit::row("250 ms, then 30 ms", "[250, 30]", 2, 2);
        testkit::row("700 ms, then fails", "[700, false]", 5, 2);
        testkit::row("fails twice", "[false, false]", 6, 2);
        testkit::row("exactly 200 ms is read again", "[200, 250]", 4, 2);
        testkit::row("199.9 ms is not", "[199.9]", 3, 1);
        testkit::row("slow twice, the faster counts", "[650, 300]", 4, 2);
    }
    void retry_rule() {
        QFETCH(QString, attempts);
        QFETCH(int, cls);
        QFETCH(int, reads);
        Rec list = testkit::json(attempts);
        int n = 0;
        // The callback hands out the listed attempts in order, and n ends as the number of reads
        // asked for. This catches a retry too many even where the class would come out the same.
        int got = surf::_judge([&] {
            const Rec& a = list[static_cast<std::size_t>(n++)];
            // The failed attempt carries 1 ms on purpose of the check: if its time were used,
            // "[false, false]" would come out as class 0 instead of 6.
            return a.is_boolean() ? surf::Attempt{false, 1} : surf::Attempt{true, a.get<double>()};
        });
        QCOMPARE(got, cls);
        QCOMPARE(n, reads);
    }

    // A quick scan with time to spare reads every block too, in its own order.
    void scan_of_an_image_data() {
        QTest::addColumn<std::string>("mode");
        QTest::addColumn<QString>("coverage");
        testkit::row("full", std::string("full"), "(whole drive)");
        testkit::row("quick", std::string("quick"), "(100.0% of the drive read, spread over the whole disk)");
    }
    void scan_of_an_image() {
        QFETCH(std::string, mode);
        QFETCH(QString, coverage);
        testkit::Sandbox box("drive_lab");
        // 300 whole blocks, an 8192-byte last block and 100 bytes that are never read.
        const std::int64_t length = 300 * B + 8192 + 100, size = 300 * B + 8192;
        make_image(box, length);
        // What the faults come to: block 10 fails twice, class 6; 20 and 30 are rescued by their
        // second read; 40 takes 210 ms both times, class 4; 50 keeps its 700 ms, class 5; 60 is
        // under 200 ms, so it is read once.
        set_disk(box, R"("image": "disk0.img", "faults": [)" + fault(10, R"(["fail"])") + ", " +
                          fault(20, R"(["fail", "ok"])") + ", " + fault(30, "[250, \"ok\"]") + ", " +
                          fault(40, "[210]") + ", " + fault(50, R"([700, "fail"])") + ", " +
                          fault(60, "[30]") + "]");
        const QByteArray before = sha256(box.profile() + "/disk0.img");
        Leaks leaks;

        auto s = scan_of(mode);
        QVERIFY(s->wait(60));
        TESTKIT_COMPARE_STATE(*s, "done");
        QVERIFY(!s->error());
        QVERIFY(s->t1());
        QCOMPARE(s->size.load(), size);
        QCOMPARE(s->read_bytes.load(), size);  // the short last block counts with its own length
        QCOMPARE(s->blocks(), std::int64_t(301));
        QCOMPARE(s->progress.load(), 1.0);
        QCOMPARE(s->counts[6].load(), std::int64_t(1));
        QCOMPARE(s->counts[5].load(), std::int64_t(1));
        QCOMPARE(s->counts[4].load(), std::int64_t(1));
        // Only the sum is fixed: 301 blocks less the three in classes 4 to 6. How the others
        // spread over the fast classes depends on the host's speed.
        QCOMPARE(s->counts[0] + s->counts[1] + s->counts[2] + s->counts[3], std::int64_t(298));
        // Under 600 blocks: each block has a bin of its own, the rest stay empty.
        int empty = 0;
        for (const auto& b : s->bins) empty += b.load() == -1;
        QCOMPARE(empty, 600 - 301);
        // The index is the same sum as in read_blocks: block 10 is in bin 19, block 50 in bin 99,
        // block 60 in bin 119.
        QCOMPARE(s->bins[static_cast<std::size_t>(10 * B * 600 / size)].load(), 6);
        QCOMPARE(s->bins[static_cast<std::size_t>(50 * B * 600 / size)].load(), 5);
        const int at60 = s->bins[static_cast<std::size_t>(60 * B * 600 / size)].load();
        QVERIFY2(at60 == 2 || at60 == 3, std::to_string(at60).c_str());  // 30 ms, however busy the host

        // One unreadable block decides the verdict, although the scan also holds a very slow and a
        // slow one.
        surf::ScanVerdict v = s->verdict();
        QCOMPARE(v.state, std::string("bad"));
        QCOMPARE(v.short_text, std::string("1 unreadable area"));
        QCOMPARE(
            QString::fromStdString(v.long_text),
            "1 block could not be read (bad sectors). Copy your files off this drive now and replace it. " +
                coverage);

        QCOMPARE(sha256(box.profile() + "/disk0.img"), before);  // read-only
        leaks.check();
    }

    // A quick scan on a drive that reads a block in 10 ms: in 2 s it reads every fourth
    // block first, then those half-way between, so it covers the whole disk without
    // reading all of it.
    void quick_scan_samples_evenly() {
        testkit::Sandbox box("drive_lab");
        make_image(box, 300 * B + 8192);
        // At 10 ms a block, 2 s hold at most 200 of the 301 blocks. The 76 multiples of four take
        // 0.76 s and the other 75 even blocks bring that to 1.51 s, so some odd blocks normally
        // follow.
        set_disk(box, R"("image": "disk0.img", "read_mb_s": 26.2144)");
        auto s = scan_of("quick", 2.0);
        QVERIFY(s->wait(30));
        TESTKIT_COMPARE_STATE(*s, "done");  // the time box ran out
        // A quick scan's progress ends at 1 when its time is used up, whatever share of the disk
        // it read.
        QCOMPARE(s->progress.load(), 1.0);
        QCOMPARE(*s->eta_s(), 0.0);
        std::vector<bool> read = read_blocks(*s);
        std::int64_t n = 0, bytes = 0;
        bool all_even = true, any_odd = false;
        for (std::size_t k = 0; k < read.size(); ++k) {
            if (k % 4 == 0) QVERIFY2(read[k], std::to_string(k).c_str());
            if (k % 2 == 0) all_even = all_even && read[k];
            if (k % 2 == 1) any_odd = any_odd || read[k];
            if (read[k]) {
                ++n;
                // Block 300 is the short last one, so it adds 8192 bytes and not a whole block.
                bytes += k == 300 ? 8192 : B;
            }
        }
        QVERIFY(n < 301);
        // Written as an implication, because a busy host may end the time box before the even
        // blocks are through; then no odd block may have been read.
        QVERIFY(!any_odd || all_even);  // the odd blocks only after every even one
        // With 301 blocks in 600 bins each block has its own bin, so the count taken from the bins
        // must equal the scan's own.
        QCOMPARE(s->blocks(), n);
        QCOMPARE(s->read_bytes.load(), bytes);
        QVERIFY(QString::fromStdString(s->verdict().long_text)
                    .endsWith("% of the drive read, spread over the whole disk)"));
    }

    // Under 128 blocks the quick scan reads them in order, one pass.
    void small_quick_scan_reads_in_order() {
        testkit::Sandbox box("drive_lab");
        // The whole drive would take 1 s, twice the time box, so the scan is cut off part of the
        // way.
        set_disk(box, R"("length": )" + std::to_string(100 * B) + R"(, "read_mb_s": 26.2144)");
        auto s = scan_of("quick", 0.5);
        QVERIFY(s->wait(30));
        std::vector<bool> read = read_blocks(*s);
        std::size_t k = 0;
        while (k < read.size() && read[k]) ++k;
        // k is the first block not read. Under 100 it shows that the time box did end the scan,
        // and with no read block after k, what was read is one unbroken run from the start.
        QVERIFY2(k >= 1 && k < 100, std::to_string(k).c_str());
        for (std::size_t j = k; j < read.size(); ++j) QVERIFY(!read[j]);
    }

    void end_states_data() {
        QTest::addColumn<std::string>("mode");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("stop_first");
        QTest::addColumn<qint64>("blocks");  // the disk's blocks
        QTest::addColumn<std::string>("state");
        QTest::addColumn<double>("progress");
        QTest::addColumn<qint64>("read");  // blocks handled
        // A full scan's progress is the share of blocks handled, so it stays 0 on an empty disk.
        // The quick rows all end at 1, even with nothing read.
        testkit::row("empty disk, full", std::string("full"), 60.0, false, qint64(0), std::string("done"),
                     0.0, qint64(0));
        testkit::row("empty disk, quick", std::string("quick"), 60.0, false, qint64(0), std::string("done"),
                     1.0, qint64(0));
        // With no time at all the scan ends before its first block, and as "done": running out of
        // time is not a stop.
        testkit::row("quick, a time box of 0", std::string("quick"), 0.0, false, qint64(40),
                     std::string("done"), 1.0, qint64(0));
        // 200 blocks is past the 128 under which a quick scan is a single pass, so this covers the
        // end of the last pass.
        testkit::row("quick that reads everything ends early", std::string("quick"), 60.0, false, qint64(200),
                     std::string("done"), 1.0, qint64(200));
        testkit::row("full, stopped before it opened the disk", std::string("full"), 60.0, true, qint64(40),
                     std::string("stopped"), 0.0, qint64(0));
        testkit::row("quick, stopped before it opened the disk", std::string("quick"), 60.0, true, qint64(40),
                     std::string("stopped"), 1.0, qint64(0));
    }
    void end_states() {
        QFETCH(std::string, mode);
        QFETCH(double, seconds);
        QFETCH(bool, stop_first);
        QFETCH(qint64, blocks);
        QFETCH(std::string, state);
        QFETCH(double, progress);
        QFETCH(qint64, read);
        testkit::Sandbox box("drive_lab");
        // A length of 0 is a valid empty disk here; a record without a length is an error, as
        // failures() checks.
        set_disk(box, R"("length": )" + std::to_string(blocks * B));
        Leaks leaks;
        auto s = scan_of(mode, seconds, stop_first);
        // Shorter than the 60 s time box, so a quick scan that sat out its time after the last
        // block would fail here.
        QVERIFY(s->wait(30));
        TESTKIT_COMPARE_STATE(*s, state);
        QCOMPARE(s->progress.load(), progress);
        QCOMPARE(s->blocks(), read);
        QCOMPARE(s->read_bytes.load(), read * B);
        QVERIFY(s->t1());
        leaks.check();
    }

    // Every block of this drive reads in 250 ms, twice: a stop asked during the first
    // block ends the scan once that block and its retry are done.
    void stop_after_the_block_in_hand_data() {
        QTest::addColumn<std::string>("mode");
        QTest::addColumn<double>("progress");
        testkit::row("full", std::string("full"), 1.0 / 40);
        testkit::row("quick", std::string("quick"), 1.0);
    }
    void stop_after_the_block_in_hand() {
        QFETCH(std::string, mode);
        QFETCH(double, progress);
        testkit::Sandbox box("drive_lab");
        // One fault covers all 40 blocks, so the scan would need 40 * 2 * 250 ms = 20 s if left
        // alone.
        set_disk(box, R"("length": )" + std::to_string(40 * B) + R"(, "faults": [{"offset": 0, "length": )" +
                          std::to_string(40 * B) + R"(, "attempts": [250]}])");
        auto s = scan_of(mode);
        QTRY_VERIFY(s->size.load() > 0);  // the disk is open: the first block is being read
        // 100 ms is well inside the first 250 ms read, so the stop arrives with the retry still to
        // come.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        s->stop();
        // A scan that missed the stop would need 20 s, so the 5 s limit tells the two apart.
        QVERIFY(s->wait(5));
        TESTKIT_COMPARE_STATE(*s, "stopped");
        QCOMPARE(s->blocks(), std::int64_t(1));
        QCOMPARE(s->counts[4].load(), std::int64_t(1));
        QVERIFY(s->t1());
        if (mode == "full")
            QCOMPARE(s->progress.load(), progress);
        else
            QCOMPARE(s->progress.load(), 1.0);
    }

    void full_scan_stopped_half_way() {
        testkit::Sandbox box("drive_lab");
        set_disk(box, R"("length": )" + std::to_string(40 * B) + R"(, "read_mb_s": 26.2144)");
        auto s = scan_of("full");
        // eta_s() is an optional and is empty until there is a rate to work from, so callers must
        // test it before they use it.
        QVERIFY(!s->eta_s());  // no rate yet during the first second
        QTRY_VERIFY(s->size.load() > 0);
        // The whole drive takes 40 * 10 ms = 400 ms, so 150 ms in, about 15 blocks are done.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        s->stop();
        QVERIFY(s->wait(5));
        TESTKIT_COMPARE_STATE(*s, "stopped");
        const double p = s->progress.load();
        QVERIFY2(p > 0 && p < 1, std::to_string(p).c_str());
        QCOMPARE(p, static_cast<double>(s->blocks()) / 40);
        QVERIFY(QString::fromStdString(s->verdict().long_text).endsWith("% of the drive read)"));
    }

    // A drive that is a real block device: a read-only loop device over an image, where the
    // host lets the test make one.
    void loop_device() {
        testkit::Sandbox box("drive_lab");
        make_image(box, 32 * B);
        const std::string image = box.profile() + "/disk0.img";
        QProcess attach;
        attach.start("losetup", {"--show", "-f", "-r", QString::fromStdString(image)});
        // waitForFinished is also false when losetup cannot be started, so a host without the tool
        // skips the test just as one that refuses the device.
        if (!attach.waitForFinished(20000) || attach.exitCode() != 0)
            QSKIP("no loop device can be made here");
        const QString dev = QString::fromUtf8(attach.readAllStandardOutput()).trimmed();
        // Detaches on every way out of the slot, including a failed check, which returns early. It
        // is declared after the sandbox and before the scan, so the scan is destroyed first, then
        // the device is detached, then the sandbox goes.
        struct Detach {
            QString dev;
            ~Detach() { QProcess::execute("losetup", {"-d", dev}); }
        } detach{dev};
        const QByteArray before = sha256(image);
        set_disk(box, R"("image": ")" + dev.toStdString() + R"(")");
        auto s = scan_of("full");
        QVERIFY(s->wait(30));
        TESTKIT_COMPARE_STATE(*s, "done");
        // Linux reports a file size of 0 for a block device, so this length has to come from the
        // device itself.
        QCOMPARE(s->size.load(), 32 * B);
        QCOMPARE(s->blocks(), std::int64_t(32));
        QCOMPARE(s->counts[6].load(), std::int64_t(0));
        QCOMPARE(sha256(image), before);
    }

    void failures_data() {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("disk");  // disk 0's members
        QTest::addColumn<int>("number");
        QTest::addColumn<std::string>("error");
        const QString blank = R"("length": 10485760)";
        // Each row stops the scan at a later step: the rights, opening the drive, its size, then
        // the read buffer, whose limit of 65,536 bytes is too small for it.
        testkit::row("no administrator rights", R"({"admin": false})", blank, 0,
                     std::string("Needs administrator rights."));
        testkit::row("no such drive", "{}", blank, 7, std::string("Could not open the drive (error 2)."));
        testkit::row("no length", "{}", R"("nvme_log": {"error": 1})", 0,
                     std::string("Could not read the drive size."));
        testkit::row("no read buffer", R"({"alloc_limit": 65536})", blank, 0,
                     std::string("Could not reserve memory for the scan."));
    }
    void failures() {
        QFETCH(QString, machine);
        QFETCH(QString, disk);
        QFETCH(int, number);
        QFETCH(std::string, error);
        testkit::Sandbox box("drive_lab");
        box.set_machine(testkit::json(machine));
        set_disk(box, disk.toStdString());
        Leaks leaks;
        // Made here and not by scan_of, which is tied to disk 0 and starts the scan before the
        // figures of an unstarted one can be checked.
        auto s = std::make_shared<surf::SurfaceScan>(number, "full");
        QCOMPARE(s->elapsed(), 0.0);
        QCOMPARE(s->speed_mb_s(), 0.0);
        s->start();
        QVERIFY(s->wait(10));
        TESTKIT_COMPARE_STATE(*s, "error");
        QCOMPARE(QString::fromStdString(s->error().value_or("")), QString::fromStdString(error));
        QCOMPARE(s->progress.load(), 0.0);
        QCOMPARE(s->blocks(), std::int64_t(0));
        for (const auto& b : s->bins) QCOMPARE(b.load(), -1);
        QVERIFY(s->t1());
        QVERIFY(s->elapsed() >= 0);
        // The later failures come after the drive was opened, so this checks that the error paths
        // close it too.
        leaks.check();
    }
};

QTEST_GUILESS_MAIN(TestSurfaceScan)
#include "test_surface_scan.moc"
