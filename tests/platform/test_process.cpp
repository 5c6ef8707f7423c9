/*
 * Runs real host programs through the process layer and checks what comes back. One-shot cases go
 * through run_process, which hands back a finished result with output, exit code and timeout flag.
 * Cases that need a live process hold the child object from Child::start or start_worker and wait
 * for it or kill it themselves. The last case checks the pipe-based stop signal that a worker
 * polls.
 */
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <QtTest>

#include "platform/win_env.h"
#include "platform/win_handles.h"
#include "platform/win_pipes.h"
#include "platform/win_process.h"
#include "tests/testkit/testkit.h"

using namespace std::chrono;

namespace {
// Signal 0 delivers nothing and only asks whether the pid can be signalled. A process that has
// ended but was not yet waited for still answers, so false for one of our own children means it
// was reaped too.
bool alive(int pid) {
    return ::kill(pid, 0) == 0;
}
}  // namespace

class TestProcess : public QObject {
    Q_OBJECT
  private slots:
    void captures_output_and_exit_code() {
        auto r = win::run_process({"/bin/sh", "-c", "printf 'out'; printf 'err' >&2; exit 3"});
        QVERIFY(r.started);
        QVERIFY(!r.timed_out);
        QCOMPARE(r.exit_code, 3);
        QCOMPARE(r.out, std::string("out"));
        QCOMPARE(r.err, std::string("err"));
    }

    void feeds_standard_input() {
        win::RunOptions o;
        // The default Linux pipe holds 65536 bytes, so the input has to be fed while wc is already
        // reading. wc prints its count only at end of input, so the result also shows that the
        // child's input was closed.
        o.input = std::string(200000, 'x');  // more than a pipe holds
        auto r = win::run_process({"/usr/bin/wc", "-c"}, o);
        QCOMPARE(std::stol(r.out), 200000L);
    }

    void missing_program_does_not_start() {
        auto r = win::run_process({"/nonexistent/powershell", "-Command", "x"});
        QVERIFY(!r.started);
        QVERIFY(r.error != 0);
        // a bare name is never searched for on the path
        auto bare = win::run_process({"sh", "-c", "echo hi"});
        QVERIFY(!bare.started);
    }

    void deadline_kills_the_whole_group() {
        testkit::Sandbox box;
        std::string pidfile = box.path("grandchild.pid");
        win::RunOptions o;
        o.timeout_s = 0.5;
        auto t0 = steady_clock::now();
        // The shell starts the sleep in the background, notes its pid and then waits, so both
        // processes are still there when the deadline comes. Killing the shell alone would leave
        // the sleep running.
        auto r = win::run_process({"/bin/sh", "-c", "sleep 30 & echo $! > " + pidfile + "; wait"}, o);
        double took = duration<double>(steady_clock::now() - t0).count();
        QVERIFY(r.started);
        QVERIFY(r.timed_out);
        // Not before the deadline, and long before the child's own end.
        QVERIFY2(took >= 0.5 && took < 25.0, std::to_string(took).c_str());
        int grandchild = std::stoi(testkit::read_file(pidfile));
        // The sleep is the shell's child, not ours, so whoever adopts it does the reaping. That
        // can come a little after run_process returns, hence polling instead of a single check.
        QTRY_VERIFY_WITH_TIMEOUT(!alive(grandchild), 2000);
    }

    void many_threads_at_once() {
        std::atomic<int> ok{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 16; ++i) {
            threads.emplace_back([i, &ok] {
                auto r = win::run_process({"/bin/echo", std::to_string(i)});
                // A thread counts only if its child printed that thread's own number, so output
                // mixed up between children leaves the total below 16.
                if (r.started && r.exit_code == 0 && r.out == std::to_string(i) + "\n") ++ok;
            });
        }
        for (auto& t : threads) t.join();
        QCOMPARE(ok.load(), 16);
    }

    void child_can_be_killed() {
        auto c = win::Child::start({"/bin/sleep", "30"}, {});
        QVERIFY(c);
        int pid = c->pid();
        QVERIFY(c->running());
        QVERIFY(!c->wait(0.05));
        c->kill();
        QVERIFY(!c->running());
        // Checked at once, without polling: kill() has to reap the child as well, since a zombie
        // would still count as alive.
        QVERIFY(!alive(pid));
    }

    void worker_task_runs_in_the_program() {
        testkit::use_app_exe();
        auto c = win::start_worker("ping", {"a", "b c"}, {});
        QVERIFY(c);
        // An empty result means the wait ran out; -9 stands in for it so that a timeout fails the
        // comparison.
        QCOMPARE(c->wait(10).value_or(-9), 0);
        char buf[64] = {};
        win::DWORD n = 0;
        QVERIFY(win::ReadFile(c->stdout_pipe(), buf, sizeof buf - 1, &n, nullptr));
        QCOMPARE(std::string(buf, n), std::string("pong a b c\n"));

        auto unknown = win::start_worker("format_disk", {}, {});
        QVERIFY(unknown);
        // An unknown task name does not stop the start. The worker itself refuses it, with exit
        // code 2.
        QCOMPARE(unknown->wait(10).value_or(-9), 2);
    }

    void stop_signal_reaches_a_child_and_ends_with_its_owner() {
        auto sig = std::make_unique<win::StopSignal>();
        win::HANDLE h = sig->worker_handle();
        QVERIFY(!win::StopSignal::is_set_handle(h));
        sig->set();
        QVERIFY(sig->is_set());
        QVERIFY(win::StopSignal::is_set_handle(h));

        // the read end of a signal whose owner is gone also reads as set
        win::HANDLE r = 0, w = 0;
        QVERIFY(win::CreatePipe(&r, &w, nullptr, 0));
        // Nothing was written and the write end is still open, so this is not set. Closing that
        // end alone changes the answer, which lets a worker stop even if its owner ended without
        // calling set().
        QVERIFY(!win::StopSignal::is_set_handle(r, 20));
        win::CloseHandle(w);
        QVERIFY(win::StopSignal::is_set_handle(r));
        win::CloseHandle(r);
    }
};

QTEST_GUILESS_MAIN(TestProcess)
#include "test_process.moc"
