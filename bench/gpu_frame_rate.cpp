// gpu_frame_rate: the graphics stress worker's frame rate against glmark2's, on the same
// OpenGL renderer and window size (1280 x 720), in one run.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/gpu_frame_rate [seconds=10] [rounds=2]
//
// Each round runs the worker (the built program in worker mode, its "fps" messages read
// from its queue) for `seconds`, and glmark2 over four of its scenes (terrain, refract,
// jellyfish, phong shading) for `seconds` each; odd rounds start with the worker, even
// rounds with glmark2. The worker's rate is the mean of its "fps" messages after the first
// (the first second holds the shader's compilation), as the verdict counts it. Printed: the
// renderer, both figures of every round, and the ratios worker / glmark2 of the medians,
// against glmark2's score and against its heaviest scene. A ratio below 1 means that a
// worker frame costs more than a glmark2 frame on the same renderer; the worker's load is
// meant to be the heavier one.
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/win_env.h"
#include "platform/win_process.h"
#include "stress/vesk_gpu_worker.h"

namespace {

const char* const GLMARK2 = "/usr/bin/glmark2";
const std::vector<std::string> SCENES = {"terrain", "refract", "jellyfish", "shading:shading=phong"};

struct WorkerRun {
    double fps = 0.0;
    std::string renderer;
    int samples = 0;
};

std::optional<WorkerRun> run_worker(int seconds) {
    gst::GpuQueue q;
    win::StopSignal stop;
    win::DWORD error = 0;
    std::unique_ptr<win::Child> child = gst::start_worker(seconds, q, stop, &error);
    q.worker_started();
    if (!child) {
        std::fprintf(stderr, "the worker did not start: %s\n", win::system_message(error).c_str());
        return std::nullopt;
    }
    child->wait(seconds + 60.0);
    q.wait_closed(10.0);
    WorkerRun r;
    std::vector<double> fps;
    while (auto m = q.get_nowait()) {
        if (m->kind == "renderer") r.renderer = m->text;
        if (m->kind == "fps") fps.push_back(m->fps);
        if (m->kind == "error") {
            std::fprintf(stderr, "the worker failed: %s\n", m->text.c_str());
            return std::nullopt;
        }
    }
    if (fps.size() < 2) {
        std::fprintf(stderr, "the worker gave %zu frame rates\n", fps.size());
        return std::nullopt;
    }
    double sum = 0.0;
    for (std::size_t i = 1; i < fps.size(); ++i) sum += fps[i];
    r.fps = sum / static_cast<double>(fps.size() - 1);
    r.samples = static_cast<int>(fps.size() - 1);
    return r;
}

struct GlmarkRun {
    double score = 0.0;
    std::map<std::string, double> scenes;  // scene name -> FPS
};

std::optional<GlmarkRun> run_glmark2(int seconds) {
    std::vector<std::string> argv = {GLMARK2, "--size", "1280x720"};
    for (const std::string& s : SCENES) {
        argv.push_back("-b");
        argv.push_back(s + ":duration=" + std::to_string(seconds));
    }
    win::RunOptions opts;
    opts.timeout_s = 60.0 + 3.0 * seconds * static_cast<double>(SCENES.size());
    win::RunResult r = win::run_process(argv, opts);
    if (!r.started || r.exit_code != 0) {
        std::fprintf(stderr, "glmark2 failed (exit %d):\n%s%s\n", r.exit_code, r.out.c_str(), r.err.c_str());
        return std::nullopt;
    }
    GlmarkRun g;
    std::smatch m;
    const std::regex scene(R"(\[(\w+)\][^\n]*FPS: ([0-9.]+))");
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), scene); it != std::sregex_iterator();
         ++it)
        g.scenes[(*it)[1]] = std::stod((*it)[2]);
    if (std::regex_search(r.out, m, std::regex(R"(glmark2 Score: ([0-9.]+))"))) g.score = std::stod(m[1]);
    if (g.score <= 0 || g.scenes.empty()) {
        std::fprintf(stderr, "no score in glmark2's output:\n%s\n", r.out.c_str());
        return std::nullopt;
    }
    return g;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 10;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "no display: run under xvfb-run -a -s \"-screen 0 1920x1080x24\"\n");
        return 2;
    }
    if (::access(GLMARK2, X_OK) != 0) {
        std::fprintf(stderr, "%s is missing: scripts/setup.sh bench/packages.txt\n", GLMARK2);
        return 2;
    }
    // A bare X server resets when its last client leaves; holding a connection keeps it up
    // between the runs.
    xcb_connection_t* hold = xcb_connect(nullptr, nullptr);
    win::set_program_path(VESK_APP_EXE);

    std::vector<double> ours, score, heaviest;
    std::string renderer, heaviest_name;
    for (int round = 1; round <= rounds; ++round) {
        std::optional<WorkerRun> w;
        std::optional<GlmarkRun> g;
        if (round % 2) {
            w = run_worker(seconds);
            g = run_glmark2(seconds);
        } else {
            g = run_glmark2(seconds);
            w = run_worker(seconds);
        }
        if (!w || !g) {
            xcb_disconnect(hold);
            return 1;
        }
        renderer = w->renderer;
        auto low = std::min_element(g->scenes.begin(), g->scenes.end(),
                                    [](const auto& a, const auto& b) { return a.second < b.second; });
        heaviest_name = low->first;
        std::printf("round %d: worker %.2f fps (%d samples); glmark2 score %.0f,", round, w->fps, w->samples,
                    g->score);
        for (const auto& [name, fps] : g->scenes) std::printf(" %s %.0f", name.c_str(), fps);
        std::printf(" fps\n");
        ours.push_back(w->fps);
        score.push_back(g->score);
        heaviest.push_back(low->second);
    }
    xcb_disconnect(hold);
    std::printf("renderer: %s, window 1280x720\n", renderer.c_str());
    std::printf("worker %.2f fps = %.1f ms per frame; glmark2 score %.0f, its heaviest scene (%s) %.1f fps\n",
                median(ours), 1000.0 / median(ours), median(score), heaviest_name.c_str(), median(heaviest));
    std::printf("ratio worker / glmark2 score: %.3f\n", median(ours) / median(score));
    std::printf("ratio worker / glmark2 %s: %.3f\n", heaviest_name.c_str(), median(ours) / median(heaviest));
    return 0;
}
