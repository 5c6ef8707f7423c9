// The process modes, run as the real program: self-test, worker, main window, and how the
// process ends: at the close and at a request from outside to end.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <QtTest>

#include "app/App.h"
#include "app/ui.h"
#include "app/vesk_main.h"
#include "core/vesk_text.h"
#include "platform/win_env.h"
#include "platform/win_process.h"
#include "platform/win_shell.h"
#include "tests/testkit/testkit.h"

namespace fs = std::filesystem;

namespace {
win::RunResult run_app(const std::vector<std::string>& args, double timeout = 120) {
    std::vector<std::string> argv = {testkit::app_exe()};
    argv.insert(argv.end(), args.begin(), args.end());
    win::RunOptions o;
    o.timeout_s = timeout;
    o.env = {{"QT_QPA_PLATFORM", "offscreen"}};
    return win::run_process(argv, o);
}

std::string battery_file(const std::string& temp, win::DWORD pid) {
    return temp + "/vesk_battery_" + std::to_string(pid) + ".xml";
}
bool wait_for_file(const std::string& path, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (fs::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// This test program in the role of the whole program (its entry with the main window),
// whose window is closed as a user would once the battery report tool has begun to write.
int window_role(int argc, char** argv) {
    std::string file = battery_file(win::env("TEMP").value_or("."), win::GetCurrentProcessId());
    std::thread([file] {
        if (!wait_for_file(file, 60000)) std::_Exit(3);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        QMetaObject::invokeMethod(
            qApp,
            [] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->isVisible() && w->windowTitle() == "Kelvaro Ombrel 2.6") w->close();
            },
            Qt::QueuedConnection);
    }).detach();
    return ui::start(argc, argv);
}
}  // namespace

class TestEntry : public QObject {
    Q_OBJECT
  private slots:
    void selftest_writes_its_report() {
        testkit::Sandbox box;
        std::string out = box.path("out.json");
        auto r = run_app({"--selftest", out, "ignored"});
        QCOMPARE(r.exit_code, 0);
        std::string text = testkit::read_file(out);
        QVERIFY(vtext::starts_with(text, "{\r\n \"admin\": true"));
        QVERIFY(text.back() == '}');
        std::string log = testkit::read_file(box.local() + "/Kelvaro/ombrel.log");
        QVERIFY(vtext::contains(log, "selftest start argv=['" + testkit::app_exe() + "', '--selftest', '" +
                                         out + "', 'ignored']\r\n"));
        QVERIFY(vtext::contains(log, "\r\nselftest ok\r\n"));
    }

    void selftest_to_a_missing_folder_crashes_quietly() {
        testkit::Sandbox box;
        auto r = run_app({"--selftest", box.path("no/such/folder/out.json")});
        QCOMPARE(r.exit_code, 0);
        std::string log = testkit::read_file(box.local() + "/Kelvaro/ombrel.log");
        QVERIFY(vtext::contains(log, "\r\nselftest crash\r\n"));
        QVERIFY(!vtext::contains(log, "selftest ok"));
    }

    void worker_mode_writes_no_log() {
        testkit::Sandbox box;
        auto r = run_app({"--multiprocessing-fork", "ping", "x"});
        QCOMPARE(r.exit_code, 0);
        QCOMPARE(r.out, std::string("pong x\n"));
        QVERIFY(!QFile::exists(QString::fromStdString(box.local() + "/Kelvaro/ombrel.log")));
    }

    void geometry_data() {
        QTest::addColumn<QRect>("avail");
        QTest::addColumn<QRect>("want");
        QTest::addColumn<QSize>("minimum");
        QTest::newRow("1920x1080") << QRect(0, 0, 1920, 1080) << QRect(300, 66, 1320, 880)
                                   << QSize(1120, 720);
        QTest::newRow("1366x768") << QRect(0, 0, 1366, 768) << QRect(23, 23, 1320, 698) << QSize(1120, 698);
        QTest::newRow("1280x720") << QRect(0, 0, 1280, 720) << QRect(20, 23, 1240, 650) << QSize(1120, 650);
        QTest::newRow("1280x720, taskbar below")
            << QRect(0, 0, 1280, 672) << QRect(20, 23, 1240, 602) << QSize(1120, 602);
        QTest::newRow("1920x1080, taskbar above")
            << QRect(0, 48, 1920, 1032) << QRect(300, 48 + 50, 1320, 880) << QSize(1120, 720);
        QTest::newRow("second screen on the right")
            << QRect(1920, 0, 1024, 768) << QRect(1920 + 20, 23, 984, 698) << QSize(984, 698);
    }
    void geometry() {
        QFETCH(QRect, avail);
        QFETCH(QRect, want);
        QFETCH(QSize, minimum);
        const QRect got = App::window_geometry(avail);
        QCOMPARE(got, want);
        QCOMPARE(App::window_minimum(avail), minimum);
        // The whole window lies on the screen, and so does a window at its least size.
        QVERIFY(avail.contains(got));
        QVERIFY(got.width() >= minimum.width() && got.height() >= minimum.height());
    }

    void main_window_opens_and_closes() {
        testkit::Sandbox box;
        App app;
        QCOMPARE(app.root->windowTitle(), QString("Kelvaro Ombrel 2.6"));
        const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(app.root->minimumSize(), App::window_minimum(avail));
        QVERIFY(avail.contains(QRect(app.root->pos(), app.root->size())));
        QCOMPARE(win::current_app_user_model_id(), std::u16string());  // only the entry sets it
        std::string log = testkit::read_file(ui::LOG_PATH());
        QVERIFY(vtext::contains(log, "===== run "));
        QVERIFY(vtext::contains(log, "app start\r\n"));
        QPointer<QWidget> root = app.root;
        QVERIFY(app.root->close() == false || root.isNull());  // the close request runs _close
        QVERIFY(root.isNull());
    }

    void battery_report_file_goes_with_the_program() {
        testkit::Sandbox box;
        box.write_profile("powercfg/mode.json", R"({"mode": "hang", "delay": 120})");
        win::Child::Options o;
        o.pipe_stdout = false;
        o.env = {{"QT_QPA_PLATFORM", "offscreen"}};

        // The window closes while the report tool still writes: the file goes at the close.
        win::Child::Options role = o;
        role.env.push_back({"VESK_TEST_ROLE", "window"});
        auto closed = win::Child::start({fs::read_symlink("/proc/self/exe").string()}, role);
        QVERIFY(closed);
        QVERIFY(closed->wait(90));
        QVERIFY(vtext::contains(testkit::read_file(ui::LOG_PATH()), "app start\r\n"));
        QVERIFY(!fs::exists(battery_file(box.temp(), closed->pid())));

        // A program that is killed meanwhile leaves it behind; the next start sweeps it away.
        auto killed = win::Child::start({testkit::app_exe()}, o);
        QVERIFY(killed);
        std::string left = battery_file(box.temp(), killed->pid());
        QVERIFY(wait_for_file(left, 60000));
        killed->kill();
        QVERIFY(fs::exists(left));
        box.write_profile("powercfg/mode.json", R"({"mode": "report"})");
        auto r = run_app({"--selftest", box.path("out.json")});
        QCOMPARE(r.exit_code, 0);
        QVERIFY(!fs::exists(left));
        for (const auto& e : fs::directory_iterator(box.temp()))
            QVERIFY2(!vtext::starts_with(e.path().filename().string(), "vesk_battery_"), e.path().c_str());
    }

    // A request from outside to end (SIGTERM) while the report tool still writes: the report,
    // with the computer's name and the battery's serial, goes as at a close, and the
    // program ends.
    void end_request_takes_the_battery_report_away_data() {
        QTest::addColumn<bool>("selftest");
        QTest::newRow("self-test") << true;
        QTest::newRow("main window") << false;
    }
    void end_request_takes_the_battery_report_away() {
        QFETCH(bool, selftest);
        testkit::Sandbox box;
        box.write_profile("powercfg/mode.json", R"({"mode": "hang", "delay": 120})");
        std::vector<std::string> argv = {testkit::app_exe()};
        if (selftest) argv.insert(argv.end(), {"--selftest", box.path("out.json")});
        win::Child::Options o;
        o.pipe_stdout = false;
        o.env = {{"QT_QPA_PLATFORM", "offscreen"}};
        auto child = win::Child::start(argv, o);
        QVERIFY(child);
        const std::string file = battery_file(box.temp(), child->pid());
        QVERIFY(wait_for_file(file, 60000));
        QCOMPARE(::kill(static_cast<pid_t>(child->pid()), SIGTERM), 0);
        QVERIFY2(child->wait(60).has_value(), "the program did not end");
        QVERIFY(!fs::exists(file));
    }

    void one_failing_stop_does_not_skip_the_rest() {
        std::vector<int> ran;
        App::run_each_quietly({
            [&] {
                ran.push_back(1);
                throw std::runtime_error("sensor stop failed");
            },
            [&] { ran.push_back(2); },
            [&] { throw 42; },
            [&] { ran.push_back(4); },
        });
        QCOMPARE(ran, (std::vector<int>{1, 2, 4}));
    }
};

int main(int argc, char** argv) {
    if (const char* role = std::getenv("VESK_TEST_ROLE"); role && std::string(role) == "window")
        return window_role(argc, argv);
    QApplication app(argc, argv);
    TestEntry t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_entry.moc"
