// The Storage tab's drive speed test card: the bar's scale and the note, the drive menu and
// its default, the refusals of "Test speed", a test from the button to its stored result and
// the drive card's chip (through a rebuild of the window while it runs), the ends that store
// nothing, and a window closed during a real test leaving no test file.
#include <condition_variable>
#include <mutex>

#include <QDirIterator>
#include <QtTest>

#include "app/App.h"
#include "app/ui.h"
#include "drives/vesk_disk_surface.h"
#include "drives/vesk_speed_panel.h"
#include "drives/vesk_surface_card.h"
#include "kit/ui_dialogs.h"
#include "runall/vesk_health_auto.h"
#include "shared_panels/vesk_progress.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"
#include "tests/views/views_kit.h"

using testkit::json;

namespace {

// A stand-in for the engine's run: reports one step, then waits until the test lets it end
// (or the card asks it to stop) and returns what the test chose.
struct FakeRun {
    std::mutex m;
    std::condition_variable cv;
    bool go = false;
    bool throws = false;
    spd::SpeedResult result;

    speedp::RunFn fn() {
        return [this](const Rec&, spd::Progress progress, spd::StopTest stop) {
            progress("Writing a 1 GB test file…", 0.357);
            std::unique_lock<std::mutex> l(m);
            while (!go && !stop()) cv.wait_for(l, std::chrono::milliseconds(10));
            if (throws) throw std::runtime_error("boom");
            if (stop() && !go) {
                spd::SpeedResult r;
                r.error = "Stopped.";
                r.letter = "C";
                return r;
            }
            return result;
        };
    }
    void release() {
        {
            std::lock_guard<std::mutex> g(m);
            go = true;
        }
        cv.notify_all();
    }
};

spd::SpeedResult measured(std::int64_t read) {
    spd::SpeedResult r;
    r.letter = "C";
    r.write = 2870;
    r.tested_mb = 1024;
    r.read = read;
    r.rnd_read = 61.44;
    r.iops_read = 15000;
    r.rnd_write = 150.25;
    r.iops_write = 36682;
    r.secs = 19.6;
    return r;
}

const char* const VOLUMES = R"({"volumes": [
    {"letter": "C", "disks": [1], "free": 100000000000},
    {"letter": "D", "disks": [1], "free": 200000000000},
    {"letter": "E", "type": "removable", "disks": [0], "free": 8000000000}]})";

const char* const TWO_DISKS = R"([
    {"number": 0, "name": "STICK", "bus": "USB", "size": 31914983424},
    {"number": "1", "name": "INT", "bus": "NVMe", "size": 512110190592}])";

const char* const LAB_DISK =
    R"([{"number": 0, "name": "LAB", "bus": "NVMe", "size": 512110190592, "health": "Healthy", "smart": false}])";

QStringList values_of(const App& app) {
    QStringList out;
    for (const std::string& v : app.speed_menu->values()) out << QString::fromStdString(v);
    return out;
}

}  // namespace

class TestSpeedCard : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        ui::dialog_seam() = {};
        ui::dialog_seam().active = true;
        speedp::run_seam() = {};
    }
    void cleanup() { speedp::run_seam() = {}; }

    void bar_positions_data() {
        QTest::addColumn<double>("v");
        QTest::addColumn<double>("x");
        // A 616 px canvas: the bar starts at 8 and is 600 px long.
        testkit::row("hard disk", 120.0, 223.8);
        testkit::row("SATA SSD", 550.0, 356.1);
        testkit::row("NVMe Gen 3", 3500.0, 516.8);
        testkit::row("NVMe Gen 4", 7000.0, 577.0);
        testkit::row("10 MB/s or less sits at the start", 3.0, 8.0);
        testkit::row("10,000 MB/s or more at the end", 25000.0, 608.0);
    }
    void bar_positions() {
        QFETCH(double, v);
        QFETCH(double, x);
        QVERIFY2(std::abs(speedp::_x(v, 8, 600) - x) < 0.05,
                 qPrintable(QString::number(speedp::_x(v, 8, 600))));
    }

    void note_data() {
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QString>("res");
        QTest::addColumn<QString>("note");
        const QString base = R"({"letter": "C", "tested_mb": 1024, "secs": 19.5, "when": %1})";
        testkit::row("59 s ago: no age", "Normal for an NVMe SSD.", base.arg(941),
                     "Normal for an NVMe SSD.  Tested on C: with a 1,024 MB "
                     "test file in 20 s.");
        testkit::row("60 s ago: one minute", "Normal.", base.arg(940),
                     "Normal.  Tested on C: with a 1,024 MB test file in 20 s, 1 min ago.");
        testkit::row("no sentence, no time, no size", "", R"({"letter": "E", "secs": 20.5})",
                     "Tested on E: with a 0 MB test file in 20 s.");
    }
    void note() {
        QFETCH(QString, sentence);
        QFETCH(QString, res);
        QFETCH(QString, note);
        QCOMPARE(QString::fromStdString(speedp::note_text(sentence.toStdString(), json(res), 1000.0)), note);
    }

    // Labels with sorted letters, the system drive's disk as the default, a choice kept while
    // its label is offered again, and no letters for a disk whose look-up fails.
    void the_drive_menu_data() {
        QTest::addColumn<QString>("system");  // "-": SystemDrive unset
        QTest::addColumn<QString>("chosen");
        testkit::row("SystemDrive C: on disk 1, listed second", "C:", "Disk 1: INT · 512 GB · C: D:");
        testkit::row("SystemDrive unset: C", "-", "Disk 1: INT · 512 GB · C: D:");
        testkit::row("system drive on no disk: the lowest number", "X:", "Disk 0: STICK · 32 GB · E:");
        testkit::row("lower-case SystemDrive", "e:", "Disk 0: STICK · 32 GB · E:");
    }
    void the_drive_menu() {
        QFETCH(QString, system);
        QFETCH(QString, chosen);
        viewkit::Window w("drive_lab");
        w.box.write_profile("volumes.json", VOLUMES);
        const QByteArray old = qgetenv("SystemDrive");
        if (system == "-")
            qunsetenv("SystemDrive");
        else
            qputenv("SystemDrive", system.toUtf8());
        w.app.data["disks"] = json(TWO_DISKS);
        w.app.data["disks"].push_back(json(R"({"number": "2", "name": "ZERO", "size": 0})"));
        w.app.data["disks"].push_back(json(R"({"number": "two", "name": "ODD", "size": 1000000000})"));
        speedp::fill_menu(w.app);
        qputenv("SystemDrive", old);
        QCOMPARE(values_of(w.app), (QStringList{"Disk 0: STICK · 32 GB · E:", "Disk 1: INT · 512 GB · C: D:",
                                                "Disk two: ODD · 1 GB · no drive letter"}));
        QCOMPARE(QString::fromStdString(w.app.speed_menu->get()), chosen);
        // The cache keeps the engine's order, most free space first.
        QCOMPARE(w.app.data["disks"][1]["_letters"], json(R"(["D", "C"])"));

        // The tester's choice stays while its label is unchanged, and falls back once it changes.
        w.app.speed_menu->set("Disk two: ODD · 1 GB · no drive letter");
        speedp::fill_menu(w.app);
        QCOMPARE(QString::fromStdString(w.app.speed_menu->get()),
                 QString("Disk two: ODD · 1 GB · no drive letter"));
        w.app.data["disks"][3]["size"] = 2000000000;
        speedp::fill_menu(w.app);
        QVERIFY(w.app.speed_menu->get() != "Disk two: ODD · 2 GB · no drive letter");
    }

    // A disk whose letters could not be read says so in the menu; one with letters of its
    // own shows them although another volume's query failed, and a disk without a usable
    // number has no drive letter.
    void letters_that_could_not_be_read() {
        viewkit::Window w("drive_lab");
        w.box.write_profile("volumes.json",
                            R"({"volumes": [{"letter": "C", "disks": [1], "free": 100000000000},
                                                            {"letter": "D", "disks": [0], "extents_error": 1}]})");
        w.app.data["disks"] = json(TWO_DISKS);
        w.app.data["disks"].push_back(json(R"({"number": "two", "name": "ODD", "size": 1000000000})"));
        speedp::fill_menu(w.app);
        QCOMPARE(values_of(w.app),
                 (QStringList{"Disk 0: STICK · 32 GB · drive letters could not be read",
                              "Disk 1: INT · 512 GB · C:", "Disk two: ODD · 1 GB · no drive letter"}));
    }

    // Every refusal creates no job; the scan and the folder reasons show a message, a disk
    // with no usable number a clear one; no drive and a running test show nothing.
    void refusals_data() {
        QTest::addColumn<QString>("disks");
        QTest::addColumn<QString>("volumes");
        QTest::addColumn<QString>("busy");  // "scan", "runner", "scan+runner" or ""
        QTest::addColumn<QString>("message");
        const QString disk0 =
            R"([{"number": %1, "name": "LAB", "bus": "SATA", "media": "SSD", "size": 78643200}])";
        const QString c = R"({"volumes": [{"letter": "C", "disks": [0], "free": %1}]})";
        testkit::row("no drive yet", "[]", c.arg(2000000000), "", "");
        testkit::row(
            "a scan runs (and run-all too): only the scan message", disk0.arg(0), c.arg(2000000000),
            "scan+runner",
            "The bad-sector scan is running. Test the speed when it has finished: both at once slow each "
            "other "
            "down and the numbers would be wrong.");
        testkit::row("run-all active", disk0.arg(0), c.arg(2000000000), "runner",
                     "Run all is still running. Test the speed when it has finished.");
        testkit::row("no drive letter", disk0.arg(0), R"({"volumes": []})", "",
                     "Drive speed test\n\nThis drive has no drive letter (no "
                     "partition Windows uses), so its speed can't "
                     "be tested without erasing it.");
        testkit::row(
            "letters that could not be read", disk0.arg(0),
            R"({"volumes": [{"letter": "C", "disks": [0], "device_error": 5}]})", "",
            "Drive speed test\n\nCouldn't read this drive's letters (Access is denied), so its speed "
            "can't "
            "be tested.");
        testkit::row(
            "free space that could not be read", disk0.arg(0),
            R"({"volumes": [{"letter": "C", "disks": [0], "free_error": 21}]})", "",
            "Drive speed test\n\nCouldn't read how much space is free on drive C: (The device is not "
            "ready).");
        testkit::row(
            "one byte short of 1.5 GiB free", disk0.arg(0), c.arg(1610612735), "",
            "Drive speed test\n\nDrive C: needs about 1.5 GB free for the test file (it has 1.4 GB).");
        testkit::row("no usable disk number", disk0.arg("null"), c.arg(2000000000), "",
                     "Drive speed test\n\nWindows gives this drive no usable "
                     "disk number, so its speed can't be tested.");
    }
    void refusals() {
        QFETCH(QString, disks);
        QFETCH(QString, volumes);
        QFETCH(QString, busy);
        QFETCH(QString, message);
        viewkit::Window w("drive_lab");
        w.box.write_profile("volumes.json", volumes.toStdString());
        w.box.write_profile("disks.json",
                            R"({"disks": [{"number": 0, "length": 78643200, "throttle_mb_s": 5}]})");
        w.app.data["disks"] = json(disks);
        speedp::fill_menu(w.app);
        if (busy.contains("scan")) QVERIFY(surfc::start_surface(w.app, "quick", 30, true));
        if (busy.contains("runner")) w.app.runner->active = true;
        FakeRun fake;
        speedp::run_seam() = fake.fn();
        w.app.speed_btn->click();
        QVERIFY(!w.app.speed_job);
        QCOMPARE(ui::dialog_seam().shown.size(), std::size_t(message.isEmpty() ? 0 : 1));
        if (!message.isEmpty()) QCOMPARE(ui::dialog_seam().shown[0].text, message);
        QVERIFY(w.app.speed_btn->isEnabled() && !w.app.speed_stop->isEnabled());
        w.app.runner->active = false;
        surfc::stop_surface(w.app);
        if (w.app.surf_scan) QTRY_VERIFY(!w.app.surf_scan->running());
    }

    // Exactly 1.5 GiB free is enough; a second press while the test runs does nothing; the
    // progress shows on the card and the overlay; a rebuild of the window keeps the run, its
    // buttons and its poll; the end stores the result, draws it and repaints the drive card.
    void a_test_from_the_button_to_its_result() {
        viewkit::Window w("drive_lab");
        w.box.write_profile("volumes.json",
                            R"({"volumes": [{"letter": "C", "disks": [0], "free": 1610612736}]})");
        w.app.data["disks"] = json(LAB_DISK);
        w.app._show_drives(w.app.data["disks"]);
        QCOMPARE(QString::fromStdString(w.app.speed_menu->get()), QString("Disk 0: LAB · 512 GB · C:"));
        FakeRun fake;
        fake.result = measured(3512);
        speedp::run_seam() = fake.fn();
        w.app.speed_btn->click();
        QVERIFY(w.app.speed_job && speedp::running(w.app));
        auto job = w.app.speed_job;
        QCOMPARE(QString::fromStdString(job->disk), QString("0"));
        QCOMPARE(QString::fromStdString(job->kind), QString("nvme"));
        QVERIFY(w.app.pp);
        w.app.speed_btn->invoke();
        QCOMPARE(w.app.speed_job, job);
        QTRY_COMPARE(w.app.speed_status->text(), QString("Writing a 1 GB test file…  35%"));
        QVERIFY(!w.app.speed_btn->isEnabled() && !w.app.speed_menu->isEnabled() &&
                w.app.speed_stop->isEnabled());

        // The window is built again while the test runs (the theme switch's rebuild).
        QPointer<ui::Card> old = w.app.speed_card;
        w.app._rebuild();
        QTRY_VERIFY(!old);
        QVERIFY(w.app.speed_card && speedp::running(w.app) && w.app.speed_job == job);
        QVERIFY(!w.app.speed_btn->isEnabled() && !w.app.speed_menu->isEnabled() &&
                w.app.speed_stop->isEnabled());
        QTRY_COMPARE(w.app.speed_status->text(), QString("Writing a 1 GB test file…  35%"));

        fake.release();
        QTRY_VERIFY(job->_reported);
        QVERIFY(w.app.speed_btn->isEnabled() && w.app.speed_menu->isEnabled() &&
                !w.app.speed_stop->isEnabled());
        QCOMPARE(w.app.speed_status->text(), QString());
        const Rec& stored = (*w.app.speed_results)["0"];
        QCOMPARE(stored["read"], Rec(3512));
        QCOMPARE(stored["kind"], Rec("nvme"));
        QVERIFY(stored["when"].is_number());
        QStringList values;
        for (auto* l : w.app.speed_res->findChildren<ui::Label*>("value")) values << l->text();
        QCOMPARE(values, (QStringList{"3,512", "2,870", "61.4", "150.2"}));
        QCOMPARE(w.app.speed_res->findChildren<ui::Label*>("value")[0]->text_color(), ui::C["good"]);
        auto* bar = w.app.speed_res->findChild<speedp::SpeedBar*>("speed_bar");
        QVERIFY(bar && bar->read() == 3512 && bar->color() == ui::C["drives"]);
        QCOMPARE(w.app.speed_res->findChild<ui::Label*>("speed_note")->text(),
                 QString("Normal for an NVMe SSD.  Tested on C: with a 1,024 MB test file in 20 s."));
        // The drive card's chip shows the new speed.
        QStringList shown;
        for (auto& c : w.app.drive_cards)
            if (c)
                for (auto* l : c->findChildren<ui::Label*>()) shown << l->text();
        QVERIFY2(shown.contains("3,512 MB/s"), qPrintable(shown.join(" | ")));

        // A slower second test of the same disk replaces its entry, rated "warn" in its colour.
        fake.go = false;
        fake.result = measured(900);
        w.app.speed_btn->click();
        QVERIFY(w.app.speed_job != job);
        fake.release();
        QTRY_VERIFY(w.app.speed_job->_reported);
        QCOMPARE((*w.app.speed_results)["0"]["read"], Rec(900));
        QVERIFY(w.app.pp && w.app.pp->done());
        QCOMPARE(w.app.speed_results->size(), std::size_t(1));
        QCOMPARE(w.app.speed_res->findChild<ui::Label*>("speed_note")->text_color(), ui::C["warn"]);
    }

    // The ends that store nothing: stopped, failed, and a worker that died without a result.
    // Once the inventory is in, a finished test counts in the overall verdict at once: a slow
    // drive gets its line in the summary.
    void a_slow_result_counts_in_the_verdict() {
        viewkit::Window w("drive_lab");
        w.box.write_profile("volumes.json",
                            R"({"volumes": [{"letter": "C", "disks": [0], "free": 100000000000}]})");
        w.app.data["disks"] = json(LAB_DISK);
        for (const char* k : {"battery", "system", "memory"}) w.app.data[k] = nullptr;
        w.app._show_drives(w.app.data["disks"]);
        w.app._summary();
        auto listed = [&] {
            for (const eng::Verdict& line : w.app._sum_lines)
                if (line.state == "warn" && line.text.rfind("LAB: reads 900 MB/s.", 0) == 0) return true;
            return false;
        };
        QVERIFY(!listed());
        FakeRun fake;
        fake.result = measured(900);
        speedp::run_seam() = fake.fn();
        w.app.speed_btn->click();
        fake.release();
        QTRY_VERIFY(w.app.speed_job && w.app.speed_job->_reported);
        QTRY_VERIFY(viewkit::settled());  // the verdict is drawn in its own turn
        QVERIFY(listed());
        QVERIFY(w.app.verdict->text() != QString("✓  No problems found"));
    }

    // The overlay's big word says what the status line says: only a test the tester stopped
    // says "Stopped".
    void ends_that_store_nothing_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("warn");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("head");
        testkit::row("stopped", "stop", "Stopped.", false, "Stopped", "Drive speed test — not finished");
        testkit::row("engine error", "error", "Couldn't make a test folder on C: (Access is denied).", true,
                     "Couldn't run", "Drive speed test — couldn't run");
        testkit::row("worker died", "throw", "The test didn't run.", true, "Couldn't run",
                     "Drive speed test — couldn't run");
        testkit::row("write-protected volume (the engine itself)", "read-only",
                     "Couldn't make a test folder on C: (The media is write protected).", true,
                     "Couldn't run", "Drive speed test — couldn't run");
    }
    void ends_that_store_nothing() {
        QFETCH(QString, how);
        QFETCH(QString, status);
        QFETCH(bool, warn);
        QFETCH(QString, word);
        QFETCH(QString, head);
        viewkit::Window w("drive_lab");
        if (how == "read-only")
            w.box.write_profile(
                "volumes.json",
                R"({"volumes": [{"letter": "C", "disks": [0], "free": 2000000000, "read_only": true}]})");
        w.app.data["disks"] = json(R"([{"number": "0", "name": "LAB", "bus": "SATA", "size": 78643200}])");
        (*w.app.speed_results)["0"] = json(R"({"read": 500, "write": 400, "kind": "ssd", "letter": "C"})");
        speedp::fill_menu(w.app);
        FakeRun fake;
        fake.throws = how == "throw";
        fake.result.error = status.toStdString();
        if (how != "read-only") speedp::run_seam() = fake.fn();
        w.app.speed_btn->click();
        QVERIFY(w.app.speed_job);
        if (how == "stop") {
            QVERIFY(speedp::running(w.app));
            w.app.speed_stop->click();
            speedp::stop(w.app);
        } else {
            fake.release();
        }
        QTRY_VERIFY(w.app.speed_job->_reported);
        QCOMPARE(w.app.speed_status->text(), status);
        QCOMPARE(w.app.speed_status->text_color(), warn ? ui::C["warn"] : ui::C["text2"]);
        QVERIFY(w.app.pp && w.app.pp->done());
        QCOMPARE(w.app.pp->w->pct->text(), word);
        QCOMPARE(w.app.pp->w->head->text(), head);
        QCOMPARE(w.app.pp->w->status->text(), status);
        QCOMPARE((*w.app.speed_results)["0"]["read"], Rec(500));
        QCOMPARE(w.app.speed_res->findChildren<ui::Label*>("value")[0]->text(), QString("500"));
        QVERIFY(w.app.speed_btn->isEnabled() && !w.app.speed_stop->isEnabled());
    }

    // The window closed during a real test: the test stops within the wait and its file is gone.
    void closing_during_a_test_leaves_no_file() {
        viewkit::Window w("drive_lab");
        w.box.write_profile(
            "volumes.json",
            R"({"volumes": [{"letter": "C", "disks": [0], "free": 2000000000, "throttle_mb_s": 40}]})");
        w.app.data["disks"] = json(R"([{"number": "0", "name": "LAB", "bus": "SATA", "size": 78643200}])");
        speedp::fill_menu(w.app);
        speedp::stop_and_wait(w.app);  // no test: returns at once
        w.app.speed_btn->click();
        QVERIFY(speedp::running(w.app));
        auto job = w.app.speed_job;
        QTRY_VERIFY_WITH_TIMEOUT(job->progress().second > 0, 10000);
        speedp::stop_and_wait(w.app);
        QVERIFY(!job->running());
        QDirIterator it(QString::fromStdString(w.box.root()), QDirIterator::Subdirectories);
        while (it.hasNext()) QVERIFY2(!it.next().endsWith(spd::FILE_NAME), qPrintable(it.filePath()));
        QCOMPARE(QString::fromStdString(rec::str(job->result()["error"])), QString("Stopped."));
    }
};

QTEST_MAIN(TestSpeedCard)
#include "test_speed_card.moc"
