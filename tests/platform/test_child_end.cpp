// The end of this process's children at a request from outside to end it: those that end
// with the process go first, with everything in their process groups, and no child starts
// until the process is kept after all.
#include <signal.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include <QtTest>

#include "platform/win_process.h"
#include "tests/testkit/testkit.h"

namespace fs = std::filesystem;

namespace {
// The state letter of the process `pid` (R, S, Z...); empty when it is gone.
std::string state_of(int pid) {
    const std::string line = testkit::read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t name_end = line.rfind(')');
    if (name_end == std::string::npos) return "";
    std::istringstream rest(line.substr(name_end + 1));
    std::string state;
    rest >> state;
    return state;
}
// Still at work: neither gone nor ended and waiting to be reaped.
bool runs(int pid) {
    const std::string s = state_of(pid);
    return !s.empty() && s != "Z" && s != "X";
}
// The number a shell wrote into `file`, once it is there; 0 when it never comes.
int pid_from(const std::string& file) {
    for (int waited = 0; waited < 60000; waited += 10) {
        const std::string text = testkit::read_file(file);
        if (!text.empty() && text.back() == '\n') return std::stoi(text);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}
}  // namespace

class TestChildEnd : public QObject {
    Q_OBJECT
  private slots:
    void children_end_before_the_end_handlers() {
        testkit::Sandbox box;
        // A long-lived child with a process of its own in its group, one that does not end
        // with this process, and a run to its end that is still at work on another thread.
        const std::string group_file = box.path("group.pid"), run_file = box.path("run.pid");
        win::Child::Options tied;
        tied.pipe_stdout = false;
        auto leader =
            win::Child::start({"/bin/sh", "-c", "sleep 60 & echo $! > " + group_file + "; wait"}, tied);
        QVERIFY(leader);
        win::Child::Options loose = tied;
        loose.end_with_parent = false;
        auto untied = win::Child::start({"/bin/sleep", "60"}, loose);
        QVERIFY(untied);
        win::RunResult run;
        std::thread runner([&] {
            win::RunOptions o;
            o.timeout_s = 120;
            run = win::run_process({"/bin/sh", "-c", "echo $$ > " + run_file + "; exec sleep 60"}, o);
        });
        const int member = pid_from(group_file), run_pid = pid_from(run_file);
        QVERIFY(member > 0 && run_pid > 0);

        win::end_child_processes();
        // The children that end with this process have ended by now; the rest of a group was
        // killed with its leader.
        QVERIFY(!runs(static_cast<int>(leader->pid())));
        QVERIFY(!runs(run_pid));
        QVERIFY(!leader->running());
        QCOMPARE(leader->exit_code(), std::optional<int>(-1));
        runner.join();
        QVERIFY(run.started && !run.timed_out);
        QCOMPARE(run.exit_code, -1);
        QTRY_VERIFY_WITH_TIMEOUT(!runs(member), 10000);
        // One that does not end with this process is left alone.
        QVERIFY(untied->running());

        // Meanwhile no child starts.
        const win::RunResult refused = win::run_process({"/bin/true"});
        QVERIFY(!refused.started);
        QCOMPARE(refused.error, win::ERROR_SHUTDOWN_IN_PROGRESS);
        win::DWORD error = 0;
        QVERIFY(!win::Child::start({"/bin/sleep", "60"}, tied, &error));
        QCOMPARE(error, win::ERROR_SHUTDOWN_IN_PROGRESS);

        // The process is kept after all: children start again.
        win::resume_child_processes();
        const win::RunResult again = win::run_process({"/bin/true"});
        QVERIFY(again.started);
        QCOMPARE(again.exit_code, 0);
        QVERIFY(untied->running());
        untied->kill();
    }
};

QTEST_GUILESS_MAIN(TestChildEnd)
#include "test_child_end.moc"
