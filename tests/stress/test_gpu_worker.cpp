// The graphics stress worker's render loop on this machine's OpenGL (Mesa's software
// renderer on the test display): the messages of every way in and out of the loop.
#include <cstdlib>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <QtTest>

#include "stress/vesk_gpu_stress.h"
#include "tests/stress/display_hold.h"

namespace {

using Messages = std::vector<gst::GpuQueueMessage>;

QStringList kinds(const Messages& ms) {
    QStringList out;
    for (const auto& m : ms) out << QString::fromStdString(m.kind);
    return out;
}

// Sets an environment variable for one scope (none: removes it), then puts it back.
class EnvScope {
  public:
    EnvScope(const char* name, const char* value) : name_(name) {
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
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

class TestGpuWorker : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        if (!display_.ok()) QSKIP("the render loop needs a display (run the tests under xvfb-run)");
    }

    void stop_set_before_the_loop() {
        Messages got;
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
            frames += std::lround(got[i].fps * (got[i].elapsed - last));
            last = got[i].elapsed;
        }
        QVERIFY2(done.elapsed - last <= 1.1, std::to_string(done.elapsed - last).c_str());
        QVERIFY(checks >= frames);
    }

    void the_window_is_closed() {
        Messages got;
        int checks = 0;
        // The user closes the window during the third frame.
        gst::run(
            60, [&](const gst::GpuQueueMessage& m) { got.push_back(m); },
            [&] {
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
        gst::run(
            60, [&](const gst::GpuQueueMessage& m) { got.push_back(m); }, [&] { return ++checks > 5; }, 64,
            36, 16);
        QCOMPARE(kinds(got).back(), QString("done"));
        QCOMPARE(checks, 6);  // the frame after the request is not drawn
    }

    void no_display() {
        EnvScope display("DISPLAY", nullptr);
        EnvScope wayland("WAYLAND_DISPLAY", nullptr);
        Messages got;
        gst::run(
            60, [&](const gst::GpuQueueMessage& m) { got.push_back(m); }, [] { return false; });
        QCOMPARE(got, (Messages{{"error", gst::NO_OPENGL}}));
    }

    void no_opengl_3_3_core() {
        EnvScope version("MESA_GL_VERSION_OVERRIDE", "3.0");
        Messages got;
        gst::run(
            60, [&](const gst::GpuQueueMessage& m) { got.push_back(m); }, [] { return false; });
        QCOMPARE(got, (Messages{{"error", gst::NO_WINDOW}}));
    }

  private:
    stresskit::DisplayHold display_;
};

QTEST_APPLESS_MAIN(TestGpuWorker)
#include "test_gpu_worker.moc"
