// The process modes, run as the real program: self-test, worker, main window, and how the
// process ends: at the close, at a request from outside to end, with jobs still at work.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include <QPushButton>
#include <QWindow>
#include <QtTest>

#include "app/App.h"
#include "app/ui.h"
#include "app/vesk_main.h"
#include "core/vesk_text.h"
#include "platform/win_env.h"
#include "platform/win_memory.h"
#include "platform/win_process.h"
#include "platform/win_shell.h"
#include "sim/vesk_sim.h"
#include "tests/testkit/rows.h"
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

// The program started offscreen with every signal at its default but `ignored` (0: none),
// which it starts ignored, as nohup starts it with SIGHUP; unlike win::Child, the end tells
// the signal that ended the process.
class Signalled {
  public:
    Signalled(const std::vector<std::string>& argv, int ignored) {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen"};
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0) env.push_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        // Between fork and exec only calls that are safe in a signal handler.
        pid_ = ::fork();
        if (pid_ != 0) return;
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        for (int s = 1; s < NSIG; ++s) {
            sa.sa_handler = s == ignored ? SIG_IGN : SIG_DFL;
            ::sigaction(s, &sa, nullptr);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ~Signalled() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status_, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // Waits up to `ms` for the end; false when the program still runs.
    bool wait(int ms) {
        for (int waited = 0; !ended_ && waited < ms; waited += 20) {
            if (::waitpid(pid_, &status_, WNOHANG) == pid_)
                ended_ = true;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return ended_;
    }
    // The signal that ended the program; 0 when it exited.
    int signal() const { return ended_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }
    // Whether the running program ignores `sig` (the system drops it at once).
    bool ignores(int sig) const {
        const std::string status = testkit::read_file("/proc/" + std::to_string(pid_) + "/status");
        const std::size_t at = status.find("\nSigIgn:");
        if (at == std::string::npos) return false;
        const unsigned long long mask = std::strtoull(status.c_str() + at + 9, nullptr, 16);
        return (mask >> (sig - 1)) & 1;
    }

  private:
    pid_t pid_ = -1;
    int status_ = 0;
    bool ended_ = false;
};

// A process that the program started, known by its id and its start time (field 22 of
// /proc/<pid>/stat), so that a later process under the same id is never taken for it. It
// is killed at the end of the test if it still runs.
class Started {
  public:
    explicit Started(pid_t pid) : pid_(pid), start_(field(pid, 22)) {}
    ~Started() {
        if (running()) ::kill(pid_, SIGKILL);
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    // True while it runs: it has neither ended (a zombie has) nor given its id away.
    bool running() const {
        const std::string state = field(pid_, 3);
        return !start_.empty() && field(pid_, 22) == start_ && state != "Z" && state != "X";
    }

  private:
    // Field `n` (from 1) of the process's stat line; empty when the process is gone.
    static std::string field(pid_t pid, int n) {
        const std::string line = testkit::read_file("/proc/" + std::to_string(pid) + "/stat");
        // The name, field 2, is in parentheses and may hold blanks and parentheses itself.
        const std::size_t name_end = line.rfind(')');
        if (name_end == std::string::npos) return "";
        std::istringstream rest(line.substr(name_end + 1));
        std::string f;
        for (int i = 3; i <= n && rest >> f; ++i)
            if (i == n) return f;
        return "";
    }
    pid_t pid_;
    std::string start_;
};

// The id of the process of the first logged call of the stand-in `program`; 0 while none.
pid_t first_call_pid(const std::string& program) {
    const std::vector<Rec> calls = sim::calls(program);
    return calls.empty() ? 0 : static_cast<pid_t>(rec::whole(rec::get(calls.front(), "pid")).value_or(0));
}

// Whether `f` holds within about `ms` milliseconds, asked every 20 ms.
bool wait_until(const std::function<bool()>& f, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// This test program in the role of the whole program (its entry with the main window),
// whose window is closed as a user would once the battery report tool has begun to write,
// or, when `late`, once the tool has started and waits before writing anything.
int window_role(int argc, char** argv, bool late) {
    std::string file = battery_file(win::env("TEMP").value_or("."), win::GetCurrentProcessId());
    std::thread([file, late] {
        const bool begun = late ? wait_until([] { return first_call_pid("powercfg") != 0; }, 60000)
                                : wait_for_file(file, 60000);
        if (!begun) std::_Exit(3);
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

// ---- the whole program with a job at work when its window closes ----

const QString kMainTitle = "Kelvaro Ombrel 2.6";

// Runs `f` on the UI thread and returns its answer; false while there is no application.
bool on_ui(const std::function<bool()>& f) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    bool answer = false;
    QMetaObject::invokeMethod(
        app, [&] { answer = f(); }, Qt::BlockingQueuedConnection);
    return answer;
}
QWidget* window_titled(const QString& title) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title) return w;
    return nullptr;
}
// Clicks the enabled button whose text starts with `text` in the window `title`.
bool press(const QString& title, const QString& text) {
    return on_ui([&] {
        QWidget* w = window_titled(title);
        for (QPushButton* b : w ? w->findChildren<QPushButton*>() : QList<QPushButton*>())
            if (b->text().startsWith(text) && b->isEnabled()) {
                b->click();
                return true;
            }
        return false;
    });
}
// Asks the window `title` to close as its close button does: through the window system.
// UI thread.
bool close_window(const QString& title) {
    QWidget* w = window_titled(title);
    if (!w || !w->windowHandle()) return false;
    w->windowHandle()->close();
    return true;
}

// Registered before the program starts, this exit handler runs after every other one. It
// holds the end of the process for a while, so that a job's thread still at work meets
// whatever the other exit handlers destroyed (the sanitizer build reports such an access on
// standard error). A process that ends without running its exit handlers never gets here.
void hold_the_end() {
    std::this_thread::sleep_for(std::chrono::seconds(5));
}

// This test program in the role of the whole program, whose window the tester closes while
// the job `job` works on its own thread, which ends within a few seconds:
//   memory  a quick memory test on a few blocks runs (the close does not stop it), ends and
//           gives its blocks back;
//   camera  the camera test shows a picture of a camera that delivers one frame a second;
//           its window and then the main window are closed at once, and the capture ends
//           and releases its camera at the next frame.
// A step that does not come about ends the role with status 3.
int busy_window_role(int argc, char** argv, const std::string& job) {
    std::atexit(hold_the_end);
    std::thread([job] {
        auto step = [](bool ok, const char* what) {
            if (ok) return;
            std::fprintf(stderr, "role: %s did not come about\n", what);
            std::_Exit(3);
        };
        // Said before the close: the process may end before the close call returns here.
        auto closing = [&job] { std::fprintf(stderr, "role: closing during %s\n", job.c_str()); };
        if (job == "camera") {
            step(wait_until([] { return press(kMainTitle, "Open camera"); }, 90000), "the camera test");
            step(wait_until(
                     [] {
                         return on_ui([] {
                             QWidget* w = window_titled("Camera test");
                             if (!w) return false;
                             for (QLabel* l : w->findChildren<QLabel*>())
                                 if (!l->pixmap().isNull()) return true;
                             return false;
                         });
                     },
                     60000),
                 "a camera frame");
            closing();
            step(on_ui([] { return close_window("Camera test") && close_window(kMainTitle); }), "the close");
        } else {
            step(wait_until([] { return press(kMainTitle, "Quick test"); }, 90000), "the memory test");
            step(wait_until([] { return win::virtual_regions() > 0; }, 60000), "the reservation");
            closing();
            step(on_ui([] { return close_window(kMainTitle); }), "the close");
        }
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
        testkit::row("1920x1080", QRect(0, 0, 1920, 1080), QRect(300, 66, 1320, 880), QSize(1120, 720));
        testkit::row("1366x768", QRect(0, 0, 1366, 768), QRect(23, 23, 1320, 698), QSize(1120, 698));
        testkit::row("1280x720", QRect(0, 0, 1280, 720), QRect(20, 23, 1240, 650), QSize(1120, 650));
        testkit::row("1280x720, taskbar below", QRect(0, 0, 1280, 672), QRect(20, 23, 1240, 602),
                     QSize(1120, 602));
        testkit::row("1920x1080, taskbar above", QRect(0, 48, 1920, 1032), QRect(300, 48 + 50, 1320, 880),
                     QSize(1120, 720));
        testkit::row("second screen on the right", QRect(1920, 0, 1024, 768), QRect(1920 + 20, 23, 984, 698),
                     QSize(984, 698));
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

    // The window closes while the report tool has started but written nothing yet: the
    // tool is ended before this run's files go, so it writes no report after the program.
    void window_close_ends_a_late_report_tool() {
        testkit::Sandbox box;
        box.write_profile("powercfg/mode.json", R"({"mode": "report", "write_delay": 120})");
        win::Child::Options o;
        o.pipe_stdout = false;
        o.env = {{"QT_QPA_PLATFORM", "offscreen"}, {"VESK_TEST_ROLE", "window-late"}};
        auto closed = win::Child::start({fs::read_symlink("/proc/self/exe").string()}, o);
        QVERIFY(closed);
        QVERIFY(wait_until([] { return first_call_pid("powercfg") != 0; }, 60000));
        Started tool(first_call_pid("powercfg"));
        QVERIFY2(closed->wait(90), "the program did not end at its close");
        QCOMPARE(closed->exit_code().value_or(-1), 0);
        QVERIFY2(!tool.running(), "the report tool outlived the program");
        QVERIFY(!fs::exists(battery_file(box.temp(), closed->pid())));
    }

    // A request from outside to end while the report tool still works (SIGTERM, Ctrl+C's
    // SIGINT, the closed terminal's SIGHUP): the report, with the computer's name and the
    // battery's serial, goes as at a close, the tool is ended with the program, and the
    // program ends by the signal it was sent. A signal the program was started with ignored
    // (nohup's SIGHUP) stays ignored and leaves it running: the SIGTERM sent after it ends
    // it. `late`: the tool has written nothing yet when the signal comes, and would write
    // its report after the program's end if the program did not end the tool first.
    void end_request_takes_the_battery_report_away_data() {
        QTest::addColumn<bool>("selftest");
        QTest::addColumn<int>("sig");
        QTest::addColumn<bool>("ignored");
        QTest::addColumn<int>("ends_by");
        QTest::addColumn<bool>("late");
        testkit::row("self-test, SIGTERM", true, int(SIGTERM), false, int(SIGTERM), false);
        testkit::row("main window, SIGTERM", false, int(SIGTERM), false, int(SIGTERM), false);
        testkit::row("self-test, SIGINT", true, int(SIGINT), false, int(SIGINT), false);
        testkit::row("main window, SIGINT", false, int(SIGINT), false, int(SIGINT), false);
        testkit::row("self-test, SIGHUP", true, int(SIGHUP), false, int(SIGHUP), false);
        testkit::row("main window, SIGHUP", false, int(SIGHUP), false, int(SIGHUP), false);
        testkit::row("main window under nohup, SIGHUP", false, int(SIGHUP), true, int(SIGTERM), false);
        testkit::row("self-test, SIGTERM, report written late", true, int(SIGTERM), false, int(SIGTERM),
                     true);
        testkit::row("main window, SIGINT, report written late", false, int(SIGINT), false, int(SIGINT),
                     true);
        testkit::row("main window, SIGHUP, report written late", false, int(SIGHUP), false, int(SIGHUP),
                     true);
    }
    void end_request_takes_the_battery_report_away() {
        QFETCH(bool, selftest);
        QFETCH(int, sig);
        QFETCH(bool, ignored);
        QFETCH(int, ends_by);
        QFETCH(bool, late);
        testkit::Sandbox box;
        box.write_profile("powercfg/mode.json", late ? R"({"mode": "report", "write_delay": 120})"
                                                     : R"({"mode": "hang", "delay": 120})");
        std::vector<std::string> argv = {testkit::app_exe()};
        if (selftest) argv.insert(argv.end(), {"--selftest", box.path("out.json")});
        Signalled child(argv, ignored ? sig : 0);
        QVERIFY(child.pid() > 0);
        const std::string file = battery_file(box.temp(), static_cast<win::DWORD>(child.pid()));
        // The signal comes while the tool has begun to write its report, or, when it writes
        // late, once it has logged its call: it then waits before writing anything.
        if (late)
            QVERIFY(wait_until([] { return first_call_pid("powercfg") != 0; }, 60000));
        else
            QVERIFY(wait_for_file(file, 60000));
        Started tool(first_call_pid("powercfg"));
        QVERIFY(tool.running());
        // Its handlers are in place before the report tool starts.
        QCOMPARE(child.ignores(sig), ignored);
        QCOMPARE(::kill(child.pid(), sig), 0);
        if (ends_by != sig) QCOMPARE(::kill(child.pid(), ends_by), 0);
        QVERIFY2(child.wait(60000), "the program did not end");
        QCOMPARE(child.signal(), ends_by);
        // The tool ended before the program did: nothing writes the report any more.
        QVERIFY2(!tool.running(), "the report tool outlived the program");
        QVERIFY(!fs::exists(file));
    }

    // The window closes while a job still works on its own thread: the process ends with
    // status 0, and nothing of it touches memory that the end freed (the sanitizer build
    // reports any such access on standard error).
    void closing_with_a_job_at_work_data() {
        QTest::addColumn<QString>("job");
        testkit::row("memory test", "memory");
        testkit::row("camera capture", "camera");
    }
    void closing_with_a_job_at_work() {
        QFETCH(QString, job);
        testkit::Sandbox box;
        // Two blocks of memory; a camera that delivers one frame a second.
        box.write_profile("ram.json", R"({"total_mb": 15700, "avail_mb": 8960, "budget_mb": 128})");
        box.set_machine(testkit::json(R"({"camera": {"synthetic": {"fps": 1}}})"));
        win::RunOptions o;
        o.timeout_s = 240;
        o.env = {{"QT_QPA_PLATFORM", "offscreen"},
                 {"VESK_TEST_ROLE", "busy-window"},
                 {"VESK_TEST_JOB", job.toStdString()}};
        win::RunResult r = win::run_process({fs::read_symlink("/proc/self/exe").string()}, o);
        QVERIFY(!r.timed_out);
        QVERIFY2(vtext::contains(r.err, "role: closing during " + job.toStdString()), r.err.c_str());
        QVERIFY2(r.exit_code == 0, r.err.c_str());
        for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:"})
            QVERIFY2(!vtext::contains(r.err, report), r.err.c_str());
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
        return window_role(argc, argv, false);
    if (const char* role = std::getenv("VESK_TEST_ROLE"); role && std::string(role) == "window-late")
        return window_role(argc, argv, true);
    if (const char* role = std::getenv("VESK_TEST_ROLE"); role && std::string(role) == "busy-window")
        return busy_window_role(argc, argv, std::getenv("VESK_TEST_JOB") ? std::getenv("VESK_TEST_JOB") : "");
    QApplication app(argc, argv);
    TestEntry t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_entry.moc"
