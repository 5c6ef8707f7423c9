// UI latency benchmark: the longest stall of the main window's event loop during the first
// inventory, on a copy of the default laptop whose readers each take several seconds, as a
// ratio to the same probe in a bare Qt window over the same time.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/ui_latency [rounds] [reader delay s]
//
// The probe is a 1 ms precise timer on the UI thread; a stall is the time between two of its
// ticks beyond the 1 ms. In the main window it runs from the first paint until every reader
// has answered and the views have been drawn (300 ms after the last answer); the bare
// window runs it for as long from its own first paint. Each round starts both as child
// processes. The goal is one frame at 60 Hz: no stall of 17 ms or more in any round.
//
// VESK_BENCH_STALLS=1: the main window's child also samples the UI thread's stack every
// 2 ms while it is stalled past 4 ms, and prints each stall's frames (module and offset) to
// standard error, for bench/ui_latency/stalls.py to name.
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_record.h"
#include "platform/win_process.h"

namespace fs = std::filesystem;

namespace {

// Samples of the UI thread's stack, taken by a signal that a watchdog sends while the
// probe has not ticked for a while.
namespace stalls {

constexpr int kDepth = 48;
std::atomic<qint64> last_tick{-1};
std::atomic<bool> taking{false};
void* frames[kDepth];
std::atomic<int> depth{0};

void on_signal(int) {
    depth.store(backtrace(frames, kDepth));
    taking.store(false);
}

struct Sample {
    qint64 stall_start;
    std::vector<void*> frames;
};

std::string where(void* address) {
    Dl_info info{};
    char line[512];
    if (dladdr(address, &info) && info.dli_fname) {
        std::snprintf(
            line, sizeof line, "%s+0x%lx", info.dli_fname,
            static_cast<unsigned long>(static_cast<char*>(address) - static_cast<char*>(info.dli_fbase) - 1));
        return line;
    }
    std::snprintf(line, sizeof line, "?+%p", address);
    return line;
}

// Runs until `stop`; `clock` is the probe's clock, shared read-only.
void watch(pthread_t ui, const QElapsedTimer* clock, std::atomic<bool>* stop, std::vector<Sample>* out) {
    while (!stop->load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        qint64 last = last_tick.load();
        if (last < 0) continue;
        qint64 now = clock->nsecsElapsed();
        if (now - last < 4000000) continue;
        taking.store(true);
        pthread_kill(ui, SIGPROF);
        for (int i = 0; i < 200 && taking.load(); ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        if (taking.load()) continue;
        out->push_back({last, std::vector<void*>(frames, frames + depth.load())});
    }
}

void print(const std::vector<Sample>& samples) {
    for (const Sample& s : samples) {
        std::fprintf(stderr, "stall %.1f", s.stall_start / 1e6);
        for (void* f : s.frames) std::fprintf(stderr, " %s", where(f).c_str());
        std::fprintf(stderr, "\n");
    }
}

}  // namespace stalls

// Ticks every millisecond and keeps the longest gap between two ticks.
class Probe : public QObject {
  public:
    Probe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        connect(&timer_, &QTimer::timeout, this, [this] {
            qint64 now = clock_.nsecsElapsed();
            if (last_ >= 0) worst_ns_ = std::max(worst_ns_, now - last_ - 1000000);
            if (now - last_ > 16000000 && last_ >= 0) ++over_frame_;
            last_ = now;
            stalls::last_tick.store(now);
        });
    }
    void start() {
        clock_.start();
        last_ = -1;
        timer_.start();
    }
    bool running() const { return timer_.isActive(); }
    double worst_ms() const { return std::max<qint64>(0, worst_ns_) / 1e6; }
    int over_frame() const { return over_frame_; }
    double elapsed_ms() const { return clock_.nsecsElapsed() / 1e6; }
    const QElapsedTimer* clock() const { return &clock_; }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = -1, worst_ns_ = 0;
    int over_frame_ = 0;
};

// Starts the probe when `w` has been painted the first time: the window's first paint is
// start-up, which bench/startup measures.
class FromFirstPaint : public QObject {
  public:
    FromFirstPaint(QWidget* w, Probe* probe, std::function<void()> then = {})
        : w_(w), probe_(probe), then_(std::move(then)) {
        w->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == w_ && e->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, this, [this] {
                probe_->start();
                if (then_) then_();
            });
        }
        return false;
    }

  private:
    QWidget* w_;
    Probe* probe_;
    std::function<void()> then_;
    bool seen_ = false;
};

int child(int argc, char** argv, const std::string& mode, double run_ms) {
    QApplication qapp(argc, argv);
    Probe probe;
    if (mode == "bare") {
        QWidget w;
        w.resize(1320, 880);
        FromFirstPaint start(&w, &probe, [&] {
            QTimer::singleShot(static_cast<int>(run_ms), [&] {
                std::printf("%.3f %d %.1f\n", probe.worst_ms(), probe.over_frame(), probe.elapsed_ms());
                QCoreApplication::exit(0);
            });
        });
        w.show();
        return qapp.exec();
    }
    ui::init_paths();
    std::vector<stalls::Sample> samples;
    std::atomic<bool> stop_watch{false};
    std::thread watchdog;
    if (std::getenv("VESK_BENCH_STALLS")) {
        void* warm[4];
        backtrace(warm, 4);  // loads the unwinder before the first signal
        struct sigaction sa {};
        sa.sa_handler = stalls::on_signal;
        sa.sa_flags = SA_RESTART;
        sigaction(SIGPROF, &sa, nullptr);
        watchdog = std::thread(stalls::watch, pthread_self(), probe.clock(), &stop_watch, &samples);
    }
    App app;
    FromFirstPaint start(app.root, &probe);
    app.root->show();
    QTimer done;
    double all_in = -1;
    QObject::connect(&done, &QTimer::timeout, [&] {
        if (!probe.running()) return;
        if (all_in < 0 && app.data.size() == app.inventory.size()) all_in = probe.elapsed_ms();
        if (all_in >= 0 && probe.elapsed_ms() > all_in + 300) {
            std::printf("%.3f %d %.1f\n", probe.worst_ms(), probe.over_frame(), probe.elapsed_ms());
            std::fflush(stdout);
            if (watchdog.joinable()) {
                stop_watch.store(true);
                watchdog.join();
                stalls::print(samples);
            }
            QCoreApplication::exit(0);
        }
    });
    done.start(20);
    return qapp.exec();
}

struct Run {
    double worst_ms = 0;
    int over_frame = 0;
    double ms = 0;
};

Run start_child(const std::string& self, const std::string& mode, double run_ms) {
    win::RunOptions opts;
    opts.timeout_s = 180;
    win::RunResult r = win::run_process({self, "--child", mode, std::to_string(run_ms)}, opts);
    Run out;
    std::istringstream in(r.out);
    if (!(in >> out.worst_ms >> out.over_frame >> out.ms)) {
        std::fprintf(stderr, "child %s failed: %s\n", mode.c_str(), r.err.c_str());
        std::exit(1);
    }
    if (std::getenv("VESK_BENCH_STALLS")) {
        std::istringstream lines(r.err);
        std::string line;
        while (std::getline(lines, line))
            if (line.rfind("stall ", 0) == 0) std::fprintf(stderr, "%s\n", line.c_str());
    }
    return out;
}

std::string read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void write(const fs::path& p, const std::string& text) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << text;
}

// The default laptop with every PowerShell answer and the NVIDIA tool slowed to `delay` s.
void slow_profile(const fs::path& to, double delay) {
    fs::copy(fs::path(VESK_PROFILES) / "default", to, fs::copy_options::recursive);
    fs::remove_all(to / "run");
    for (const auto& e : fs::directory_iterator(to / "powershell" / "rules")) {
        auto rules = rec::parse(read(e.path()));
        if (!rules || !rules->is_array()) continue;
        for (Rec& rule : *rules) rule["delay"] = delay;
        write(e.path(), rules->dump(2));
    }
    auto nv = rec::parse(read(to / "nvidia-smi.json"));
    if (nv && nv->is_object()) {
        (*nv)["delay"] = delay;
        write(to / "nvidia-smi.json", nv->dump(2));
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "--child") return child(argc, argv, argv[2], std::atof(argv[3]));
    int rounds = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 5;
    double delay = argc >= 3 ? std::max(0.5, std::atof(argv[2])) : 3.0;
    std::string self = fs::canonical("/proc/self/exe").string();

    char tmpl[] = "/tmp/vesk-latency-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const fs::path base(tmpl);
    slow_profile(base / "profile", delay);
    fs::create_directories(base / "local");
    fs::create_directories(base / "temp");
    setenv("VESK_SIM_MACHINE", (base / "profile").c_str(), 1);
    setenv("LOCALAPPDATA", (base / "local").c_str(), 1);
    setenv("TEMP", (base / "temp").c_str(), 1);

    std::vector<double> app_ms, bare_ms, took;
    int app_frames = 0, bare_frames = 0;
    for (int i = 0; i < rounds; ++i) {
        Run a = start_child(self, "app", 0);
        Run b = start_child(self, "bare", a.ms);
        app_ms.push_back(a.worst_ms);
        bare_ms.push_back(b.worst_ms);
        took.push_back(a.ms);
        app_frames += a.over_frame;
        bare_frames += b.over_frame;
    }
    const double a = median(app_ms), b = median(bare_ms);
    const double a_worst = *std::max_element(app_ms.begin(), app_ms.end());
    std::printf(
        "first inventory with readers of %.1f s each: %.1f s from the first paint to the last view (median "
        "of %d)\n",
        delay, median(took) / 1000, rounds);
    std::printf(
        "longest event-loop stall: main window %.1f ms (worst round %.1f ms), bare Qt window %.1f ms\n", a,
        a_worst, b);
    std::printf(
        "stall ratio (main window / bare Qt window): %.2f; gaps over 16 ms per round: %.1f vs %.1f  "
        "(goal: every round's longest stall under 17 ms)\n",
        b > 0 ? a / b : 0.0, double(app_frames) / rounds, double(bare_frames) / rounds);
    fs::remove_all(base);
    return a_worst < 17 ? 0 : 2;
}
