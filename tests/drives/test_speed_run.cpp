// The drive speed test run against the volumes of the drive_lab profile: the result and its
// keys, progress, the pass rule and the time budget on a throttled volume, stop requests,
// the refusal and error forms, links in the test folder's place, and that nothing is left
// behind after success, failure, a stop or a killed process (the next start sweeps what
// older runs left).
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <QProcess>
#include <QtTest>

#include "drives/vesk_disk_speed.h"
#include "platform/win_handles.h"
#include "platform/win_memory.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

namespace fs = std::filesystem;

Q_DECLARE_METATYPE(std::string)

namespace {

constexpr std::uint64_t MiB = 1048576;
const char* kChildVar = "VESK_SPEED_TEST_CHILD";

// C: on disk 0 with room for the test, plus any settings given (a JSON object's members).
void set_c(const testkit::Sandbox& box, const std::string& extra = "") {
    box.write_profile("volumes.json", R"({"volumes": [{"letter": "C", "disks": [0], "free": 2000000000)" +
                                          (extra.empty() ? "" : ", " + extra) + "}]}");
}

// The host folder of C: (made by the first look at the volumes).
std::string c_host(const testkit::Sandbox& box) {
    win::GetLogicalDrives();
    return box.profile() + "/run/volumes/C";
}

// Everything under C:'s host folder, relative to it.
QStringList on_c(const testkit::Sandbox& box) {
    QStringList out;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(c_host(box), ec))
        out << QString::fromStdString(fs::relative(e.path(), c_host(box)).string());
    out.sort();
    return out;
}

QStringList keys(const Rec& r) {
    QStringList out;
    for (auto it = r.begin(); it != r.end(); ++it) out << QString::fromStdString(it.key());
    return out;
}

// The test file that process `pid` holds open: its entry under /proc (which reaches the
// file whether or not it has a name) and what the entry points to ("... (deleted)" once
// the name is gone); both empty when it holds none.
struct Held {
    std::string proc, target;
};
Held held_test_file(const std::string& pid = "self") {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + pid + "/fd", ec)) {
        std::error_code rc;
        const std::string to = fs::read_symlink(e.path(), rc).string();
        if (to.find("/Kelvaro_speed_test.tmp") != std::string::npos) return {e.path().string(), to};
    }
    return {};
}

bool without_name(const Held& h) {
    const std::string mark = " (deleted)";
    return h.target.size() > mark.size() &&
           h.target.compare(h.target.size() - mark.size(), mark.size(), mark) == 0;
}

struct Report {
    std::string text;
    double fraction;
};

// Counts the handles and memory regions of a run, so that a test can show both came back.
struct Leaks {
    std::size_t handles = win::handle_counts().open();
    std::size_t regions = win::virtual_regions();
    void check() const {
        QCOMPARE(win::handle_counts().open(), handles);
        QCOMPARE(win::virtual_regions(), regions);
    }
};

// The child of the kill test: a slow run on the profile it is given, until it is killed.
int child_run() {
    spd::run(0, std::nullopt, 256 * MiB, {}, {}, 30, 3);
    return 0;
}

}  // namespace

class TestSpeedRun : public QObject {
    Q_OBJECT
  private slots:
    void full_run() {
        testkit::Sandbox box("drive_lab");
        set_c(box);
        Leaks leaks;
        std::vector<Report> reports;
        spd::SpeedResult r = spd::run(
            0, std::nullopt, 8 * MiB,
            [&](const std::string& t, double f) {
                reports.push_back({t, f});
            },
            {}, 2.0, 0.3);
        QVERIFY2(!r.error, r.error.value_or("").c_str());
        const Rec rec = r.record();
        QCOMPARE(keys(rec), QStringList({"letter", "write", "tested_mb", "read", "rnd_read", "iops_read",
                                         "rnd_write", "iops_write", "secs"}));
        QCOMPARE(rec["letter"], Rec("C"));
        QCOMPARE(*r.tested_mb, std::int64_t(8));  // 8,388,608 bytes
        QVERIFY(*r.write > 0 && *r.read > 0);
        QVERIFY(*r.iops_read > 0 && *r.iops_write > 0);
        // MB/s of the random phases agree with their operation rates, to one decimal.
        QVERIFY(std::abs(*r.rnd_read - *r.iops_read * 4096 / 1e6) <= 0.05 + 4096 / 1e6);
        QVERIFY(*r.secs > 0);

        // A fast drive makes every pass of both directions; progress never goes back.
        int writes = 0, readbacks = 0;
        for (std::size_t i = 0; i < reports.size(); ++i) {
            writes += reports[i].text == "Writing a 1 GB test file\u2026";
            readbacks += reports[i].text == "Reading it back\u2026";
            if (i) QVERIFY(reports[i].fraction >= reports[i - 1].fraction);
        }
        QCOMPARE(writes, 3);
        QCOMPARE(readbacks, 3);
        QCOMPARE(reports.front().fraction, 0.0);
        auto first = [&](const std::string& text) {
            for (const Report& rp : reports)
                if (rp.text == text) return rp.fraction;
            return -1.0;
        };
        QCOMPARE(first("Reading it back\u2026"), 0.35);
        QCOMPARE(first("Small random reads\u2026"), 0.65);
        QCOMPARE(first("Small random writes\u2026"), 0.82);
        QCOMPARE(reports.back().text, std::string("Done"));
        QCOMPARE(reports.back().fraction, 1.0);

        QCOMPARE(on_c(box), QStringList());  // the file and the folder it made are gone
        leaks.check();
    }

    void pass_rule_data() {
        QTest::addColumn<double>("pass_secs");
        QTest::addColumn<int>("passes");
        testkit::row("1.5 s passes: all three", 1.5, 3);
        testkit::row("8 s: 8 + 8 > 12, one", 8.0, 1);
        testkit::row("5 s: a second, no third", 5.0, 2);
        testkit::row("4 s: 8 + 4 is not more than 12", 4.0, 3);
    }
    void pass_rule() {
        QFETCH(double, pass_secs);
        QFETCH(int, passes);
        int made = 0;
        double spent = 0;
        for (int pass = 0; pass < spd::PASSES; ++pass) {
            ++made;
            spent += pass_secs;
            if (!spd::_another_pass(spent, pass_secs, spd::SEQ_SECS)) break;
        }
        QCOMPARE(made, passes);
    }

    // On a volume that moves 40 MB/s, the first 32 MiB block of a 0.5 s pass already takes
    // 0.84 s: the pass ends after it, that block is all that every later phase covers, and
    // no second pass fits the budget (0.84 + 0.84 > 0.75).
    void time_budget() {
        testkit::Sandbox box("drive_lab");
        set_c(box, R"("throttle_mb_s": 40)");
        std::vector<std::string> texts;
        std::uintmax_t size_in_random_writes = 0;
        spd::SpeedResult r = spd::run(
            0, std::nullopt, 96 * MiB,
            [&](const std::string& t, double) {
                texts.push_back(t);
                if (t == "Small random writes\u2026")
                    size_in_random_writes = fs::file_size(held_test_file().proc);
            },
            {}, 0.5, 0.2);
        QVERIFY2(!r.error, r.error.value_or("").c_str());
        QCOMPARE(*r.tested_mb, std::int64_t(34));  // 33,554,432 bytes
        QCOMPARE(std::count(texts.begin(), texts.end(), "Writing a 1 GB test file\u2026"), 1);
        QVERIFY(*r.write <= 40);
        QCOMPARE(size_in_random_writes, std::uintmax_t(32 * MiB));  // the random writes stay inside
        QCOMPARE(on_c(box), QStringList());
    }

    void stop_points_data() {
        QTest::addColumn<std::string>("at");  // the progress text at which stop is asked
        QTest::addColumn<QStringList>("keys");
        testkit::row("first write pass", std::string("Writing a 1 GB test file\u2026"),
                     QStringList({"error", "letter"}));
        testkit::row("read passes", std::string("Reading it back\u2026"),
                     QStringList({"error", "letter", "write", "tested_mb"}));
        testkit::row("random reads", std::string("Small random reads\u2026"),
                     QStringList({"error", "letter", "write", "tested_mb", "read", "rnd_read", "iops_read",
                                  "rnd_write", "iops_write"}));
    }
    void stop_points() {
        QFETCH(std::string, at);
        QFETCH(QStringList, keys);
        testkit::Sandbox box("drive_lab");
        set_c(box);
        Leaks leaks;
        std::atomic<bool> stop{false};
        spd::SpeedResult r = spd::run(
            0, std::nullopt, 8 * MiB, [&](const std::string& t, double) { stop = stop || t == at; },
            [&] { return stop.load(); }, 2.0, 0.3);
        Rec rec = r.record();
        QCOMPARE(::keys(rec), keys);
        QCOMPARE(QString::fromStdString(rec::str(rec["error"])), QString("Stopped."));
        QCOMPARE(rec["letter"], Rec("C"));
        if (rec.contains("rnd_read")) {
            // Stopped during the random reads: the writes open the file and end at once.
            QCOMPARE(rec["rnd_read"], Rec(0.0));
            QCOMPARE(rec["rnd_write"], Rec(0.0));
            QCOMPARE(rec["iops_write"], Rec(0));
        }
        QCOMPARE(on_c(box), QStringList());
        leaks.check();
    }

    // A stop asked while a slow 32 MiB block is written ends the run after that block, not
    // at the end of the pass; and likewise for the readers' 1 MiB blocks.
    void stop_within_a_block_data() {
        QTest::addColumn<std::string>("phase");
        QTest::addColumn<qulonglong>("size");
        QTest::addColumn<double>("seq_secs");
        QTest::addColumn<double>("block_secs");  // one block's time on the throttled volume
        // Unstopped, the write pass would go on for three more blocks and the read pass for
        // about 3 s more.
        testkit::row("writing", std::string("Writing a 1 GB test file\u2026"), qulonglong(128 * MiB), 10.0,
                     32 * MiB / 20e6);
        testkit::row("reading", std::string("Reading it back\u2026"), qulonglong(64 * MiB), 4.0,
                     4 * MiB / 20e6);
    }
    void stop_within_a_block() {
        QFETCH(std::string, phase);
        QFETCH(qulonglong, size);
        QFETCH(double, seq_secs);
        QFETCH(double, block_secs);
        testkit::Sandbox box("drive_lab");
        set_c(box, R"("throttle_mb_s": 20)");
        std::atomic<bool> stop{false};
        std::atomic<double> asked{0};
        std::thread asker;
        auto clock = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
        spd::SpeedResult r = spd::run(
            0, std::nullopt, size,
            [&](const std::string& t, double) {
                if (t == phase && !asker.joinable())
                    asker = std::thread([&] {
                        std::this_thread::sleep_for(std::chrono::milliseconds(150));
                        asked = clock();
                        stop = true;
                    });
            },
            [&] { return stop.load(); }, seq_secs, 0.3);
        const double ended = clock();
        asker.join();
        QCOMPARE(QString::fromStdString(r.error.value_or("")), QString("Stopped."));
        // Honoured after the block in hand (the four readers' blocks together when
        // reading), with a second for the flush and the clean-up.
        QVERIFY2(ended - asked.load() < block_secs + 1.0, std::to_string(ended - asked.load()).c_str());
        QCOMPARE(on_c(box), QStringList());
    }

    void errors_data() {
        QTest::addColumn<QString>("volume");  // extra settings of C:, or a whole volumes list
        QTest::addColumn<QString>("machine");
        QTest::addColumn<std::string>("error");
        QTest::addColumn<QStringList>("keys");
        const QStringList short_form = {"error", "letter"};
        testkit::row(
            "no drive letter", "[]", "{}",
            std::string("This drive has no drive letter (no partition Windows uses), so its speed can't be "
                        "tested without erasing it."),
            short_form);
        testkit::row("too little free space", R"([{"letter": "C", "disks": [0], "free": 900000000}])", "{}",
                     std::string("Drive C: needs about 1.5 GB free for the test file (it has 0.8 GB)."),
                     short_form);
        testkit::row("read-only volume", R"("read_only": true)", "{}",
                     std::string("Couldn't make a test folder on C: (The media is write protected)."),
                     short_form);
        testkit::row("access denied", R"("open_error": 5)", "{}",
                     std::string("The test couldn't use drive C: (5) couldn't open the test file"),
                     short_form);
        testkit::row("disk full", R"("full_at": 4194304)", "{}",
                     std::string("The test couldn't use drive C: (112) writing the test file failed"),
                     short_form);
        testkit::row("no buffer", "", R"({"alloc_limit": 16777216})",
                     std::string("couldn't reserve memory for the test"), short_form);
        const QStringList after_writes = {"error", "letter", "write", "tested_mb"};
        testkit::row("every reader denied", R"("read_open_error": 5)", "{}",
                     std::string("The test couldn't use drive C: (5) couldn't open the test file"),
                     after_writes);
        testkit::row("every reader's read fails", R"("read_error": 23)", "{}",
                     std::string("The test couldn't use drive C: (23) reading the test file failed"),
                     after_writes);
    }
    void errors() {
        QFETCH(QString, volume);
        QFETCH(QString, machine);
        QFETCH(std::string, error);
        QFETCH(QStringList, keys);
        testkit::Sandbox box("drive_lab");
        if (volume.startsWith("["))
            box.write_profile("volumes.json", R"({"volumes": )" + volume.toStdString() + "}");
        else
            set_c(box, volume.toStdString());
        box.set_machine(testkit::json(machine));
        Leaks leaks;
        spd::SpeedResult r = spd::run(0, std::nullopt, 8 * MiB, {}, {}, 2.0, 0.3);
        Rec rec = r.record();
        QCOMPARE(QString::fromStdString(rec::str(rec["error"])), QString::fromStdString(error));
        QCOMPARE(::keys(rec), keys);
        QCOMPARE(rec["letter"], volume == "[]" ? Rec(nullptr) : Rec("C"));
        QCOMPARE(on_c(box), QStringList());
        leaks.check();
    }

    void folders_that_stay() {
        testkit::Sandbox box("drive_lab");
        set_c(box, R"("free": 0)");
        // A folder given: no volume lookup, no free-space check, its letter upper-cased.
        QVERIFY(win::CreateDirectoryW("C:\\given", nullptr));
        spd::SpeedResult r = spd::run(nullptr, std::string("c:\\given"), 4 * MiB, {}, {}, 0.5, 0.1);
        QVERIFY2(!r.error, r.error.value_or("").c_str());
        QCOMPARE(*r.letter, std::string("C"));
        // A test folder that was there before the run stays; its file goes.
        QVERIFY(win::CreateDirectoryW("C:\\Kelvaro_speed_test", nullptr));
        r = spd::run(nullptr, std::string("C:\\Kelvaro_speed_test"), 4 * MiB, {}, {}, 0.5, 0.1);
        QVERIFY2(!r.error, r.error.value_or("").c_str());
        QCOMPARE(on_c(box), QStringList({"Kelvaro_speed_test", "given"}));
        // A folder whose parents are missing is made with them and removed alone.
        r = spd::run(nullptr, std::string("C:\\given\\deeper\\test"), 4 * MiB, {}, {}, 0.5, 0.1);
        QVERIFY2(!r.error, r.error.value_or("").c_str());
        QCOMPARE(on_c(box), QStringList({"Kelvaro_speed_test", "given", "given/deeper"}));
    }

    void temp_on_the_volume() {
        testkit::Sandbox box("drive_lab");
        set_c(box);
        QVERIFY(win::CreateDirectoryW("C:\\Temp", nullptr));
        qputenv("TEMP", "C:\\Temp");
        Held seen;
        spd::SpeedResult r = spd::run(
            0, std::nullopt, 4 * MiB,
            [&](const std::string& t, double) {
                if (t == "Reading it back\u2026") seen = held_test_file();
            },
            {}, 0.5, 0.1);
        QVERIFY2(!r.error, r.error.value_or("").c_str());
        QCOMPARE(QString::fromStdString(seen.target),
                 QString::fromStdString(fs::canonical(c_host(box)).string() +
                                        "/Temp/Kelvaro_speed_test.tmp (deleted)"));
        QCOMPARE(on_c(box), QStringList({"Temp"}));
    }

    // Links in the test folder's or the test file's place are refused, never followed.
    void links() {
        testkit::Sandbox box("drive_lab");
        set_c(box);
        const std::string host = c_host(box);
        const std::string victim = box.path("victim");
        fs::create_directories(victim);
        testkit::write_file(victim + "/precious", "keep me");

        fs::create_directory_symlink(victim, host + "/Kelvaro_speed_test");
        spd::SpeedResult r = spd::run(0, std::nullopt, 4 * MiB, {}, {}, 0.5, 0.1);
        QCOMPARE(QString::fromStdString(r.error.value_or("")),
                 QString("Couldn't make a test folder on C: (The create operation stopped "
                         "after reaching a symbolic link)."));
        QVERIFY(fs::is_symlink(host + "/Kelvaro_speed_test"));
        fs::remove(host + "/Kelvaro_speed_test");

        fs::create_directories(host + "/Temp");
        fs::create_symlink(victim + "/precious", host + "/Temp/Kelvaro_speed_test.tmp");
        qputenv("TEMP", "C:\\Temp");
        r = spd::run(0, std::nullopt, 4 * MiB, {}, {}, 0.5, 0.1);
        QCOMPARE(QString::fromStdString(r.error.value_or("")),
                 QString("The test couldn't use drive C: (681) couldn't open the test file"));
        QCOMPARE(testkit::read_file(victim + "/precious"), std::string("keep me"));
        QCOMPARE(QDir(QString::fromStdString(victim)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList({"precious"}));

        // A hard link left under the file's name loses only that name; its other name keeps
        // its content.
        fs::remove(host + "/Temp/Kelvaro_speed_test.tmp");
        fs::create_hard_link(victim + "/precious", host + "/Temp/Kelvaro_speed_test.tmp");
        r = spd::run(0, std::nullopt, 4 * MiB, {}, {}, 0.5, 0.1);
        QVERIFY2(!r.error, r.error.value_or("").c_str());
        QCOMPARE(testkit::read_file(victim + "/precious"), std::string("keep me"));
        QVERIFY(!fs::exists(host + "/Temp/Kelvaro_speed_test.tmp"));
    }

    // The test file is deleted by the system with its last handle: a run that is killed
    // mid-run (SIGTERM or SIGKILL) leaves neither its file nor the folder it made.
    void a_killed_run_leaves_nothing_data() {
        QTest::addColumn<int>("signal");
        testkit::row("SIGTERM", int(SIGTERM));
        testkit::row("SIGKILL", int(SIGKILL));
    }
    void a_killed_run_leaves_nothing() {
        QFETCH(int, signal);
        testkit::Sandbox box("drive_lab");
        set_c(box, R"("throttle_mb_s": 40)");
        const std::string c = c_host(box);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildVar, "1");
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        const std::string pid = std::to_string(child.processId());
        // Mid-run: the child holds its test file, with data written.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const Held h = held_test_file(pid);
                std::error_code ec;
                return !h.proc.empty() && fs::file_size(h.proc, ec) > 0 && !ec;
            }(),
            20000);
        // Another start's sweep meanwhile leaves the run alone.
        spd::remove_leftovers();
        QVERIFY(!held_test_file(pid).proc.empty());
        ::kill(static_cast<pid_t>(child.processId()), signal);
        QVERIFY(child.waitForFinished());
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(on_c(box).join(", "), QString());
    }

    // What runs that ended without their clean-up left (a run killed before its file was
    // made, or one of an older version) goes at the next start: on every fixed volume and in
    // TEMP; a removable volume is not swept, nor a test folder that holds something else.
    void older_leftovers_are_swept() {
        testkit::Sandbox box("drive_lab");
        box.write_profile("volumes.json", R"({"volumes": [{"letter": "C", "disks": [0], "free": 2000000000},
                                          {"letter": "D", "disks": [0], "free": 5},
                                          {"letter": "E", "type": "removable", "disks": [1], "free": 5}]})");
        const std::string c = c_host(box);
        const std::string d = box.profile() + "/run/volumes/D", e = box.profile() + "/run/volumes/E";
        fs::create_directories(c + "/Kelvaro_speed_test");  // empty: killed before its file was made
        for (const std::string& v : {d, e}) {
            fs::create_directories(v + "/Kelvaro_speed_test");
            testkit::write_file(v + "/Kelvaro_speed_test/Kelvaro_speed_test.tmp", "old");
        }
        testkit::write_file(d + "/Kelvaro_speed_test/notes.txt", "mine");
        testkit::write_file(box.temp() + "/Kelvaro_speed_test.tmp", "old");

        spd::remove_leftovers();
        QVERIFY(!fs::exists(c + "/Kelvaro_speed_test"));
        QVERIFY(!fs::exists(d + "/Kelvaro_speed_test/Kelvaro_speed_test.tmp"));
        QVERIFY(fs::exists(d + "/Kelvaro_speed_test/notes.txt"));
        QVERIFY(fs::exists(e + "/Kelvaro_speed_test/Kelvaro_speed_test.tmp"));
        QVERIFY(!fs::exists(box.temp() + "/Kelvaro_speed_test.tmp"));
    }

    // The sweep leaves the file of a run of this process alone.
    void sweep_during_a_run() {
        testkit::Sandbox box("drive_lab");
        set_c(box);
        bool there = false;
        spd::SpeedResult r = spd::run(
            0, std::nullopt, 4 * MiB,
            [&](const std::string& t, double) {
                if (t != "Reading it back\u2026") return;
                spd::remove_leftovers();
                there = without_name(held_test_file());  // open, and under no name
            },
            {}, 0.5, 0.1);
        QVERIFY2(!r.error, r.error.value_or("").c_str());
        QVERIFY(there);
        QVERIFY(held_test_file().proc.empty());  // gone with its last handle
    }
};

int main(int argc, char** argv) {
    if (std::getenv(kChildVar)) return child_run();
    QCoreApplication app(argc, argv);
    TestSpeedRun test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_speed_run.moc"
