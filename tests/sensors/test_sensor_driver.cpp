// The sensor driver note on the Sensors tab and its installer: when the note shows, the
// installer run as a program of its own, the reader restarted once the driver is there,
// and the ways an installation can fail.
#include <filesystem>

#include <QtTest>

#include "kit/ui_dialogs.h"
#include "sensors/vesk_sensor_driver.h"
#include "sensors/vesk_sensor_service.h"
#include "sim/vesk_sim.h"
#include "tests/sensors/sensor_testkit.h"
#include "tests/testkit/rows.h"

namespace fs = std::filesystem;

namespace {

// Labels come out as they are and buttons in brackets, so one list shows text, kind and order. An
// empty list means that no note is shown.
QStringList note_texts(App& app) {
    QStringList out;
    // Direct children only, so labels nested inside another widget of the row are not listed as
    // notes.
    for (QWidget* w : app.pawn_row->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (auto* l = qobject_cast<QLabel*>(w)) out << l->text();
        if (auto* b = qobject_cast<QPushButton*>(w)) out << "[" + b->text() + "]";
    }
    return out;
}

// Starts the sensors and lets the driver query (a worker running the service manager) be
// answered: it has been asked, and its answer has had time to come back.
void start_sensors(App& app) {
    // Counted before the start, because the log may already hold calls from earlier in the same
    // test.
    const std::size_t before = sim::calls("sc").size();
    app._start_sensors();
    // Without administrator rights no driver query is waited for; the wait below would otherwise
    // run into its time limit.
    if (!ui::is_admin()) return;
    // A failure here leaves only this helper, not the test that called it. The pause that follows
    // keeps the event loop turning, so the worker's answer can reach the window.
    QTRY_VERIFY(sim::calls("sc").size() > before);
    QTest::qWait(300);
}

// Null when the note has no button; the tests that invoke the result must have set up a missing
// driver first.
ui::Button* install_button(App& app) {
    auto buttons = app.pawn_row->findChildren<ui::Button*>();
    return buttons.isEmpty() ? nullptr : buttons.first();
}

const QString QUESTION =
    "Install the PawnIO sensor driver?\n\nIt's a small Microsoft-signed driver that lets the app read CPU "
    "temperatures (the same one LibreHardwareMonitor uses). Its own installer will open; you can remove it "
    "later "
    "from Windows Settings > Apps.";

bool has_cpu_temperature(const std::vector<Rec>& snap) {
    for (const Rec& r : snap)
        if (r["hwtype"] == "Cpu" && r["type"] == "Temperature") return true;
    return false;
}

// A program folder of its own whose sensors folder links to the built reader and installer.
std::string own_program_folder(testkit::Sandbox& box) {
    // Lets a test take the installer away: removing a link leaves the built file in place for the
    // other tests.
    fs::path bin = box.path("bin");
    fs::create_directories(bin / "sensors");
    fs::path built = fs::path(testkit::app_exe()).parent_path() / "sensors";
    for (const char* f : {"vesk_sensors.exe", "PawnIO_setup.exe"})
        fs::create_symlink(built / f, bin / "sensors" / f);
    // Only the path is made up, no such file is created; what counts is the sensors folder next to
    // it.
    return (bin / "Kelvaro_Ombrel").string();
}

}  // namespace

class TestSensorDriver : public QObject {
    Q_OBJECT
  private slots:
    // The last test opens no window and still looks up the installer, so the program path must be
    // set before any test runs.
    void initTestCase() { testkit::use_app_exe(); }
    // Runs before each data row as well, so queued answers and recorded boxes never carry over
    // from one row to the next.
    void init() {
        ui::dialog_seam() = ui::DialogSeam{};
        ui::dialog_seam().active = true;
    }
    void cleanup() { ui::dialog_seam() = ui::DialogSeam{}; }

    void note_by_rights_and_driver_data() {
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("driver");
        QTest::addColumn<QStringList>("note");
        testkit::row("driver installed", true, true, QStringList{});
        testkit::row("driver missing, installer shipped", true, false,
                     QStringList{App::PAWN_NOTE.c_str(), "[Install sensor driver]"});
        // The driver is present in this row, which shows that the missing rights decide the note
        // by themselves.
        testkit::row("no administrator rights", false, true,
                     QStringList{"Run as administrator to read CPU temperature and all sensors."});
    }
    void note_by_rights_and_driver() {
        QFETCH(bool, admin);
        QFETCH(bool, driver);
        QFETCH(QStringList, note);
        sensorkit::Window w("default", true);
        w.box.set_machine({{"admin", admin}});
        // An empty service list makes the driver query find nothing. It has to be written before
        // the sensors start, since that is when the query is made.
        if (!driver) w.box.write_profile("sc.json", R"({"services": {}})");
        start_sensors(w.app);
        QCOMPARE(note_texts(w.app), note);
        // Without the rights no reader process is started and the start time stays unset.
        QCOMPARE(bool(w.app.sensors->proc), admin);
        QCOMPARE(w.app._sens_t0 > 0, admin);
        // A theme switch shows the same note again.
        QPointer<QWidget> old_row = w.app.pawn_row;
        w.app._set_theme(w.app.theme == "dark" ? "light" : "dark");
        // Waits for the old row to be destroyed first; otherwise the comparison below could pass
        // on the old note.
        QTRY_VERIFY(old_row.isNull() && w.app.pawn_row);
        QTRY_COMPARE(note_texts(w.app), note);
        w.app.sensors->stop();
    }

    void installing_restarts_the_reader() {
        sensorkit::Window w("default", true);
        w.box.write_profile("sc.json", R"({"services": {}})");
        start_sensors(w.app);
        // Keeps the first service alive after the window has replaced it, so that its process can
        // still be checked further down.
        std::shared_ptr<sens::SensorService> first = w.app.sensors;
        const double t0 = w.app._sens_t0;
        // Without the driver the reader leaves the processor temperatures out.
        QTRY_VERIFY_WITH_TIMEOUT(first->updated() > 0, 10000);
        // Means something only after the first reading has arrived: an empty snapshot would pass
        // as well.
        QVERIFY(!has_cpu_temperature(first->snapshot()));

        // Queued before the press, because invoke returns only when the question, the installer
        // and the restart are through; the checks below rely on that and do not wait.
        ui::dialog_seam().answers = {true};
        install_button(w.app)->invoke();

        QCOMPARE(ui::dialog_seam().shown.size(), std::size_t(1));
        QCOMPARE(ui::dialog_seam().shown[0].title, QString("Kelvaro Ombrel"));
        QCOMPARE(ui::dialog_seam().shown[0].text, QUESTION);
        std::vector<Rec> calls = sim::calls("PawnIO_setup.exe");
        QCOMPARE(calls.size(), std::size_t(1));
        QCOMPARE(calls[0]["argv"], Rec::array({*sens::pawnio_setup_path()}));  // no arguments
        QVERIFY(note_texts(w.app).isEmpty());
        QVERIFY(w.app.sensors != first);
        QVERIFY(w.app.sensors->proc);
        // The old reader may take a moment to end, so this is polled.
        QTRY_VERIFY(!first->proc->running());
        QTRY_VERIFY_WITH_TIMEOUT(has_cpu_temperature(w.app.sensors->snapshot()), 10000);
        // The restart keeps the original start time instead of counting from the new reader.
        QCOMPARE(w.app._sens_t0, t0);
        w.app.sensors->stop();
    }

    void installs_that_change_nothing_data() {
        QTest::addColumn<bool>("answer");
        QTest::addColumn<std::string>("installer");  // sensors/installer.json
        QTest::addColumn<bool>("remove_installer");  // taken away after the note was shown
        QTest::addColumn<int>("runs");
        QTest::addColumn<QString>("error");  // the error box's text, "" for none
        testkit::row("the user says no", false, std::string("{}"), false, 0, "");
        // The installer does run once here, yet a cancelled run brings up no error box.
        testkit::row("the installer is cancelled", true,
                     std::string(R"({"outcome": "cancel", "exit": 1602})"), false, 1, "");
        testkit::row("the installer was removed", true, std::string("{}"), true, 0,
                     "Couldn't start the installer:\nThe installer is no longer in the program's folder.");
    }
    void installs_that_change_nothing() {
        QFETCH(bool, answer);
        QFETCH(std::string, installer);
        QFETCH(bool, remove_installer);
        QFETCH(int, runs);
        QFETCH(QString, error);
        sensorkit::Window w("default", true);
        // Replaces the path the window was opened with; the window's destructor sets the usual one
        // again.
        win::set_program_path(own_program_folder(w.box));
        w.box.write_profile("sc.json", R"({"services": {}})");
        w.box.write_profile("sensors/installer.json", installer);
        start_sensors(w.app);
        std::shared_ptr<sens::SensorService> first = w.app.sensors;
        const QStringList note = note_texts(w.app);
        QCOMPARE(note.size(), 2);
        // Removed only after the note was shown, so the press itself has to notice that the file
        // is gone.
        if (remove_installer) fs::remove(w.box.path("bin/sensors/PawnIO_setup.exe"));
        ui::dialog_seam().answers = {answer};
        install_button(w.app)->invoke();
        QCOMPARE(int(sim::calls("PawnIO_setup.exe").size()), runs);
        QCOMPARE(note_texts(w.app), note);
        // The very same service, still running: an installation that did not happen must not
        // interrupt the readings.
        QCOMPARE(w.app.sensors, first);
        QVERIFY(first->proc->running());
        const auto& shown = ui::dialog_seam().shown;
        // The question is always the first box; an error adds a second one after it.
        QCOMPARE(shown.size(), std::size_t(error.isEmpty() ? 1 : 2));
        if (!error.isEmpty()) {
            QCOMPARE(shown[1].kind, ui::BoxKind::Error);
            QCOMPARE(shown[1].text, error);
        }
        first->stop();
    }

    void an_installer_past_its_time_is_ended() {
        testkit::Sandbox box;
        // The installer would take 30 s against a limit of 0.6 s, so returning in under 10 s
        // proves that it was not waited out.
        box.write_profile("sensors/installer.json", R"({"delay": 30})");
        QElapsedTimer t;
        t.start();
        const std::string why = sdrv::run_installer(*sens::pawnio_setup_path(), 0.6);
        QVERIFY(t.elapsed() < 10000);
        QVERIFY2(QString::fromStdString(why).startsWith("The installer did not finish within"), why.c_str());
        // A program that cannot be started is also reported as a non-empty reason, not as an
        // exception.
        QVERIFY(!sdrv::run_installer(box.path("no/such/setup.exe"), 5.0).empty());
    }
};

QTEST_MAIN(TestSensorDriver)
#include "test_sensor_driver.moc"
