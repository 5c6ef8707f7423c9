// Start-up benchmark: the time from process start to the first painted main window, as a
// ratio to a bare Qt window started the same way, and the time of one ring gauge draw, as
// a ratio to the smooth downscale alone that every ring draw ends with.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/startup [rounds]
//
// Each round starts this program twice as a child ("--child bare" and "--child app"); the
// child notes the monotonic clock once its window has been painted and prints it, so the
// figure covers loading the program, starting Qt and building the window.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include "app/App.h"
#include "app/ui.h"
#include "platform/win_env.h"
#include "platform/win_fonts.h"
#include "platform/win_process.h"

namespace {

long long now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Prints the clock when `w` has had its first paint and the event loop has run once more.
class FirstPaint : public QObject {
  public:
    explicit FirstPaint(QWidget* w) : w_(w) { w->installEventFilter(this); }

  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == w_ && e->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, [] {
                std::printf("%lld\n", now_ns());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

  private:
    QWidget* w_;
    bool seen_ = false;
};

int child(int argc, char** argv, const std::string& mode) {
    if (mode == "bare") {
        QApplication app(argc, argv);
        QWidget w;
        w.setWindowTitle("bare");
        w.resize(1320, 880);
        FirstPaint probe(&w);
        w.show();
        return app.exec();
    }
    // VESK_BENCH_PHASES=1: the child also prints when each phase ended (to standard error).
    bool phases = std::getenv("VESK_BENCH_PHASES") != nullptr;
    auto mark = [phases](const char* what) {
        if (phases) std::fprintf(stderr, "%s %lld\n", what, now_ns());
    };
    ui::init_paths();
    win::begin_font_setup();
    QApplication qapp(argc, argv);
    mark("qapplication");
    App app;
    mark("app");
    FirstPaint probe(app.root);
    app.root->show();
    mark("show");
    return qapp.exec();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Milliseconds from starting a child to its first painted window.
double start_child(const std::string& self, const std::string& mode) {
    long long t0 = now_ns();
    win::RunOptions opts;
    opts.timeout_s = 60;
    win::RunResult r = win::run_process({self, "--child", mode}, opts);
    long long t1 = std::atoll(r.out.c_str());
    if (std::getenv("VESK_BENCH_PHASES")) {
        std::istringstream in(r.err);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string what;
            long long at = 0;
            if (words >> what >> at && at > t0)
                std::fprintf(stderr, "  %s %s at %.1f ms\n", mode.c_str(), what.c_str(), (at - t0) / 1e6);
        }
    }
    if (t1 <= t0) {
        std::fprintf(stderr, "child %s failed: %s\n", mode.c_str(), r.err.c_str());
        std::exit(1);
    }
    return (t1 - t0) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--child") return child(argc, argv, argv[2]);
    int rounds = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 9;
    std::string self = std::filesystem::canonical("/proc/self/exe").string();

    // The main window's files go to a folder of its own, not the user's.
    char tmpl[] = "/tmp/vesk-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    setenv("LOCALAPPDATA", tmpl, 1);

    std::vector<double> bare, app;
    start_child(self, "bare");  // warm the file cache for both
    start_child(self, "app");
    for (int i = 0; i < rounds; ++i) {
        bare.push_back(start_child(self, "bare"));
        app.push_back(start_child(self, "app"));
    }
    double b = median(bare), a = median(app);
    std::printf("start to first painted window (median of %d): bare Qt window %.1f ms, main window %.1f ms\n",
                rounds, b, a);
    std::printf("startup ratio (main window / bare Qt window): %.2f  (goal: at most 1.5)\n", a / b);

    // One ring draw against the downscale it ends with.
    QApplication qapp(argc, argv);
    ui::ring_image(0.5, "#22C55E", "87%");  // loads the ring font once
    const int n = 200;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i) ui::ring_image(0.3 + i * 0.003, "#22C55E", "87%");
    double ring_us = t.nsecsElapsed() / 1e3 / n;
    QImage big(276, 276, QImage::Format_ARGB32_Premultiplied);
    big.fill(Qt::transparent);
    t.restart();
    for (int i = 0; i < n; ++i) {
        QImage small = big.scaled(92, 92, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        (void)small;
    }
    double scale_us = t.nsecsElapsed() / 1e3 / n;
    std::printf("ring_image(92): %.0f us per draw, %.1f x the 276-to-92 smooth downscale alone (%.0f us)\n",
                ring_us, ring_us / scale_us, scale_us);
    std::filesystem::remove_all(tmpl);
    return 0;
}
