// The graphics stress worker's render loop on this machine's OpenGL (Mesa's software
// renderer on the test display): the messages of every way in and out of the loop.
#include <cstdlib>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <QtTest>

#include "platform/win_process.h"
#include "stress/vesk_gpu_stress.h"
#include "stress/vesk_gpu_worker.h"
#include "tests/stress/display_hold.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

namespace {

using Messages = std::vector<gst::GpuQueueMessage>;

QStringList kinds(const Messages& ms) {
    QStringList out;
    for (const auto& m : ms) out << QString::fromStdString(m.kind);
    return out;
}

// Everything on the queue until the worker's end of it closes.
Messages drain(gst::GpuQueue& q, double timeout_s = 60) {
    Messages out;
    // Waiting for the close comes first because get_nowait does not wait: an empty queue would end
    // the loop below while the worker could still be writing. The result of the wait is not looked
    // at, so after a timeout the caller gets whatever has arrived by then.
    q.wait_closed(timeout_s);
    while (auto m = q.get_nowait()) out.push_back(*m);
    return out;
}

// Sets an environment variable for one scope (none: removes it), then puts it back.
class EnvScope {
  public:
    EnvScope(const char* name, const char* value) : name_(name) {
        // The old value is copied into a string, since the pointer from getenv may no longer be
        // valid once setenv or unsetenv has run.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvScope() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name must outlive the scope; the callers here pass string
    // literals.
    const char* name_;
    // Empty when the variable did not exist, which the destructor must tell apart from a variable
    // set to "".
    std::optional<std::string> old_;
};

}  // namespace

// The cases up to the one with wrong handles start the worker as a process of its own and judge
// its exit code and queue. The later ones call gst::run in the test's own thread, with one lambda
// that collects the messages and one that answers the stop question, so they can count the loop's
// checks and act in the middle of it.
class TestGpuWorker : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        // A skip in initTestCase skips all the cases of the class, so none of them runs without a
        // display.
        if (!display_.ok()) QSKIP("the render loop needs a display (run the tests under xvfb-run)");
        testkit::use_app_exe();
    }

    // The worker process at its full size, through its queue, to the end of its time.
    void worker_process_runs_its_time() {
        gst::GpuQueue q;
        win::StopSignal stop;
        win::DWORD error = 0;
        std::unique_ptr<win::Child> worker = gst::start_worker(3, q, stop, &error);
        q.worker_started();
        QVERIFY2(worker, win::system_message(error).c_str());
        QCOMPARE(worker->wait(60), std::optional<int>(0));
        Messages got = drain(q);
        // At least "renderer", one "fps" and "done" in a run of three seconds.
        QVERIFY(got.size() >= 3);
        QCOMPARE(QString::fromStdString(got.front().kind), QString("renderer"));
        QVERIFY(!got.front().text.empty());
        QCOMPARE(QString::fromStdString(got.back().kind), QString("done"));
        QVERIFY(got.back().elapsed >= 3.0);
        for (std::size_t i = 1; i + 1 < got.size(); ++i)
            QCOMPARE(QString::fromStdString(got[i].kind), QString("fps"));
    }

    // The stop signal set while the worker renders: it ends after the frame under way.
    void worker_process_stops() {
        gst::GpuQueue q;
        win::StopSignal stop;
        std::unique_ptr<win::Child> worker = gst::start_worker(600, q, stop);
        q.worker_started();
        QVERIFY(worker);
        std::optional<gst::GpuQueueMessage> first;
        // Waits at most 400 x 50 ms = 20 s for the worker's first message.
        for (int i = 0; i < 400 && !first; ++i) {
            QTest::qWait(50);
            first = q.get_nowait();
        }
        QVERIFY(first);  // the renderer: the set-up is done and the loop runs
        stop.set();
        QCOMPARE(worker->wait(30), std::optional<int>(0));
        // The first message was already taken off the queue above, so only the end of this list is
        // checked.
        Messages got = drain(q, 5);
        QVERIFY(!got.empty());
        QCOMPARE(QString::fromStdString(got.back().kind), QString("done"));
        // Less than the 600 s asked for shows that the signal ended the run, not the clock.
        QVERIFY(got.back().elapsed < 600);
    }

    // Each row has one thing wrong. The limits are tried just past the edge: 86401 is one second
    // more than a day, and 4294967296 is 2^32, the first number that does not fit in 32 bits.
    void worker_arguments_data() {
        QTest::addColumn<QStringList>("args");
        testkit::row("no arguments", QStringList{});
        testkit::row("seconds only", QStringList{"60"});
        testkit::row("seconds not whole", QStringList{"1.5", "3", "4"});
        testkit::row("seconds as a word", QStringList{"sixty", "3", "4"});
        testkit::row("negative seconds", QStringList{"-1", "3", "4"});
        testkit::row("more than a day", QStringList{"86401", "3", "4"});
        testkit::row("handle 0", QStringList{"60", "0", "4"});
        testkit::row("handle too large", QStringList{"60", "3", "4294967296"});
        testkit::row("a fourth argument", QStringList{"60", "3", "4", "5"});
    }

    void worker_arguments() {
        QFETCH(QStringList, args);
        std::vector<std::string> argv = {testkit::app_exe(), win::WORKER_MARKER, gst::WORKER_TASK};
        for (const QString& a : args) argv.push_back(a.toStdString());
        win::RunResult r = win::run_process(argv, {});
        QVERIFY(r.started);
        QCOMPARE(r.exit_code, 2);
    }

    // Handles that are no open channels: the stop reads as set, so nothing is drawn.
    void worker_with_handles_it_does_not_have() {
        // 3 and 4 are well-formed handle numbers, so the arguments are accepted and the exit code
        // is 0, not the 2 of the refused rows above.
        win::RunResult r =
            win::run_process({testkit::app_exe(), win::WORKER_MARKER, gst::WORKER_TASK, "60", "3", "4"}, {});
        QVERIFY(r.started);
        QVERIFY(!r.timed_out);
        QCOMPARE(r.exit_code, 0);
    }

    void stop_set_before_the_loop() {
        Messages got;
        // The renderer is reported during set-up, before the stop is first read, so it arrives
        // even though no frame is drawn.
        gst::run(
            60, [&](const gst::GpuQueueMessage& m) { got.push_back(m); }, [] { return true; });
        QCOMPARE(kinds(got), (QStringList{"renderer", "done"}));
        QVERIFY(!got[0].text.empty());
        QVERIFY2(got[0].text != "?", got[0].text.c_str());
        QCOMPARE(got[1].elapsed, 0.0);
    }

    void time_runs_out() {
        Messages got;
        int checks = 0;
        gst::run(
            2.5, [&](const gst::GpuQueueMessage& m) { got.push_back(m); },
            [&] {
                ++checks;
                return false;
            },
            64, 36, 16);
        QVERIFY(got.size() >= 3);
        QCOMPARE(QString::fromStdString(got.front().kind), QString("renderer"));
        const gst::GpuQueueMessage& done = got.back();
        QCOMPARE(QString::fromStdString(done.kind), QString("done"));
        QVERIFY2(done.elapsed >= 2.5 && done.elapsed < 3.5, std::to_string(done.elapsed).c_str());
        // "fps" at most once a second, whole frames counted, the stop read once per frame.
        double last = 0.0;
        long frames = 0;
        for (std::size_t i = 1; i + 1 < got.size(); ++i) {
            QCOMPARE(QString::fromStdString(got[i].kind), QString("fps"));
            QVERIFY2(got[i].elapsed - last >= 0.9, std::to_string(got[i].elapsed).c_str());
            QVERIFY(got[i].fps > 0);
            // Rate times interval gives back the frames of that interval: 60 fps over 1.02 s is
            // 61.2, rounded to 61.
            frames += std::lround(got[i].fps * (got[i].elapsed - last));
            last = got[i].elapsed;
        }
        QVERIFY2(done.elapsed - last <= 1.1, std::to_string(done.elapsed - last).c_str());
        // Not an equality: frames drawn after the last "fps" message are checked too but are
        // missing from the sum.
        QVERIFY(checks >= frames);
    }

    void the_window_is_closed() {
        Messages got;
        int checks = 0;
        // The user closes the window during the third frame.
        gst::run(
            60, [&](const gst::GpuQueueMessage& m) { got.push_back(m); },
            [&] {
                // The loop runs in this thread, so the current context is its own window. The flag
                // is what GLFW sets when a user closes a window; the loop must see it before
                // asking for a fourth check.
                if (++checks == 3) glfwSetWindowShouldClose(glfwGetCurrentContext(), GLFW_TRUE);
                return false;
            },
            64, 36, 16);
        QCOMPARE(kinds(got), (QStringList{"renderer", "done"}));
        QCOMPARE(checks, 3);
    }

    void stop_set_during_the_loop() {
        Messages got;
        int checks = 0;
        // The first five checks answer no and the sixth yes, so five frames are drawn.
        gst::run(
            60, [&](const gst::GpuQueueMessage& m) { got.push_back(m); }, [&] { return ++checks > 5; }, 64,
            36, 16);
        QCOMPARE(kinds(got).back(), QString("done"));
        QCOMPARE(checks, 6);  // the frame after the request is not drawn
    }

    void no_display() {
        // Both variables have to go, or GLFW could still reach a display through the other one.
        EnvScope display("DISPLAY", nullptr);
        EnvScope wayland("WAYLAND_DISPLAY", nullptr);
        Messages got;
        gst::run(
            60, [&](const gst::GpuQueueMessage& m) { got.push_back(m); }, [] { return false; });
        QCOMPARE(got, (Messages{{"error", gst::NO_OPENGL}}));
    }

    void no_opengl_3_3_core() {
        // Mesa reads this variable when a context is made, so it must be set before run() opens
        // its window. With 3.0 on offer, a 3.3 core context is refused.
        EnvScope version("MESA_GL_VERSION_OVERRIDE", "3.0");
        Messages got;
        gst::run(
            60, [&](const gst::GpuQueueMessage& m) { got.push_back(m); }, [] { return false; });
        QCOMPARE(got, (Messages{{"error", gst::NO_WINDOW}}));
    }

  private:
    // A member, so the display is held from before initTestCase until after the last case.
    stresskit::DisplayHold display_;
};

QTEST_APPLESS_MAIN(TestGpuWorker)
#include "test_gpu_worker.moc"
