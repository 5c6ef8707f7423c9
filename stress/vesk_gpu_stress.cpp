/*
 * Loads the graphics card with a ray-marched scene, reports its frame rate as messages, and later
 * judges the collected figures. The render loop hands its messages to a callback; the wire
 * functions turn such messages into JSON lines and back, so the two ends can sit in different
 * processes. The verdict works on plain samples and needs neither a window nor OpenGL. The
 * registry functions work as a pair: what the first returns is what the second expects once the
 * run is over.
 */
#include "stress/vesk_gpu_stress.h"

#include <epoxy/gl.h>
// GLFW after the OpenGL loader, and without its own OpenGL header.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include <QString>

#include "core/vesk_format.h"
#include "platform/win_registry.h"
#include "stress/vesk_gl.h"

namespace vesk_gpu_stress {

// The corners are already in clip space, so they pass straight through; uv runs from -1 to 1
// across the window.
const char* const VERT = R"(#version 330 core
in vec2 p;
out vec2 uv;
void main() {
    uv = p;
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// A metallic gyroid lattice inside a ball, lit by a molten glow: every pixel marches up to
// `steps` times, then takes a normal, a soft shadow and an occlusion estimate.
const char* const FRAG = R"(#version 330 core
in vec2 uv;
out vec4 col;
uniform float t;
uniform vec2 res;
uniform int steps;

float gyroid(vec3 p, float s) {
    p *= s;
    return abs(dot(sin(p), cos(p.zxy))) / s - 0.03;
}

float map(vec3 p) {
    return 0.6 * max(max(gyroid(p, 1.6), gyroid(p + vec3(0.15 * t), 3.7) - 0.02), length(p) - 4.2);
}

vec3 normal_at(vec3 p) {
    const float e = 0.0015;
    return normalize(vec3(map(p + vec3(e, 0.0, 0.0)) - map(p - vec3(e, 0.0, 0.0)),
                          map(p + vec3(0.0, e, 0.0)) - map(p - vec3(0.0, e, 0.0)),
                          map(p + vec3(0.0, 0.0, e)) - map(p - vec3(0.0, 0.0, e))));
}

float shadow(vec3 ro, vec3 rd) {
    float r = 1.0;
    float d = 0.03;
    for (int i = 0; i < 48; ++i) {
        float h = map(ro + rd * d);
        r = min(r, 10.0 * h / d);
        d += clamp(h, 0.02, 0.4);
        if (h < 0.001 || d > 8.0) break;
    }
    return clamp(r, 0.0, 1.0);
}

float ao(vec3 p, vec3 n) {
    float o = 0.0;
    float w = 1.0;
    for (int i = 1; i <= 6; ++i) {
        float h = 0.06 * float(i);
        o += w * (h - map(p + n * h));
        w *= 0.7;
    }
    return clamp(1.0 - 2.5 * o, 0.0, 1.0);
}

void main() {
    vec2 q = vec2(uv.x * res.x / res.y, uv.y);
    float a = 0.25 * t;
    vec3 ro = vec3(6.5 * sin(a), 2.2 + sin(0.3 * t), 6.5 * cos(a));
    vec3 fw = normalize(-ro);
    vec3 rt = normalize(cross(vec3(0.0, 1.0, 0.0), fw));
    vec3 up = cross(fw, rt);
    vec3 rd = normalize(1.6 * fw + q.x * rt + q.y * up);

    float d = 0.0;
    for (int i = 0; i < steps; ++i) {
        float h = map(ro + rd * d);
        if (h < 0.0005 || d > 20.0) break;
        d += h;
    }

    vec3 c = mix(vec3(0.02, 0.04, 0.09), vec3(0.06, 0.12, 0.25), uv.y * 0.5 + 0.5);
    if (d < 20.0) {
        vec3 p = ro + rd * d;
        vec3 n = normal_at(p);
        vec3 l1 = normalize(vec3(0.6, 0.8, 0.3));
        vec3 l2 = normalize(vec3(-0.7, -0.2, -0.6));
        float sh = shadow(p + 0.01 * n, l1);
        float oc = ao(p, n);
        float heat = 0.5 + 0.5 * sin(2.0 * p.y - 1.5 * t + length(p.xz));
        vec3 metal = mix(vec3(0.55, 0.62, 0.75), vec3(0.08, 0.45, 1.0), 0.35);
        vec3 glow = mix(vec3(1.0, 0.35, 0.05), vec3(1.0, 0.75, 0.2), heat);
        float spec = pow(max(dot(reflect(rd, n), l1), 0.0), 48.0);
        c = metal * (0.15 + 0.85 * max(dot(n, l1), 0.0) * sh) * oc
          + glow * max(dot(n, l2), 0.0) * 0.9 * oc
          + spec * sh
          + glow * pow(1.0 - abs(dot(n, -rd)), 4.0) * 0.6;
        c = mix(c, vec3(0.02, 0.04, 0.09), 1.0 - exp(-0.02 * d * d));
    }
    col = vec4(pow(c, vec3(0.4545)), 1.0);
}
)";

namespace {

const char* const TOO_EARLY = "The test was stopped too early to judge.";

double clock_s() {
    using namespace std::chrono;
    // A steady clock keeps durations right when the system time is changed during a run.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The window and the library, given back in this order however the worker leaves.
struct Session {
    GLFWwindow* window = nullptr;
    ~Session() {
        // The window goes before glfwTerminate, which shuts down the library that owns it.
        if (window) glfwDestroyWindow(window);
        glfwTerminate();
    }
};

std::string whole(double v) {
    return numfmt::fixed(v, 0);
}

}  // namespace

// Example: with t0 and the last report at 100 s, the 180th frame finishing at 101.2 s yields
// elapsed 1.2 and 180 / 1.2 = 150 fps. Dividing by the real interval keeps the rate right when a
// slow frame stretches it past one second. Elapsed counts from the start, the rate only from the
// previous report.
std::optional<GpuQueueMessage> FrameRate::frame(double now) {
    ++frames_;
    if (now - last_ < 1.0) return std::nullopt;
    GpuQueueMessage m{"fps", "", numfmt::round_to(now - t0_, 1),
                      static_cast<double>(frames_) / (now - last_)};
    frames_ = 0;
    last_ = now;
    return m;
}

void run(double seconds, const Put& q, const StopSet& stop, int width, int height, int steps) {
    if (!glfwInit()) {
        q({"error", NO_OPENGL});
        return;
    }
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    GLFWwindow* window = glfwCreateWindow(width, height, WINDOW_TITLE, nullptr, nullptr);
    if (!window) {
        // No Session exists yet on this path, so the library is shut down by hand.
        glfwTerminate();
        q({"error", NO_WINDOW});
        return;
    }
    // Declared before the program, buffer and vertex array so that it is destroyed after them:
    // their destructors call OpenGL and need the context of this window.
    Session session{window};
    glfwMakeContextCurrent(window);
    glfwSwapInterval(0);  // swaps never wait for the display: no frame cap
    // The loader binds its entry points to the context current now, on first use.

    const gl::Program program(VERT, FRAG);
    // Corner order for a triangle strip: bottom left, bottom right, top left, top right. Two
    // triangles cover the whole window, so the fragment shader runs for each pixel.
    const float corners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    const gl::VertexBuffer buffer(corners, std::size(corners));
    gl::VertexArray vao;
    vao.attribute(program.attribute("p"), buffer, 2);
    // The step count stays the same for the whole run, so it is set once; time and resolution are
    // set per frame.
    program.set("steps", steps);
    const std::string name = gl::renderer();
    q({"renderer", name.empty() ? "?" : name});

    // Taken after the set-up, so opening the window and building the program do not use up the
    // requested seconds.
    const double t0 = clock_s();
    FrameRate rate(t0);
    try {
        // The conditions are checked between frames, so a run can last up to one frame longer than
        // asked.
        while (!glfwWindowShouldClose(window) && !stop() && clock_s() - t0 < seconds) {
            int w = 0, h = 0;
            glfwGetFramebufferSize(window, &w, &h);
            gl::viewport(0, 0, w, h);
            program.set("t", static_cast<float>(clock_s() - t0));
            // A minimised window can have a 0 by 0 framebuffer, and the shader divides by res.y,
            // so both sides are kept at 1 or more.
            program.set("res", static_cast<float>(std::max(1, w)), static_cast<float>(std::max(1, h)));
            vao.draw_strip(4);
            glfwSwapBuffers(window);
            glfwPollEvents();
            if (auto m = rate.frame(clock_s())) q(*m);
        }
    } catch (...) {
        // The reader gets its closing message even when the loop throws; the exception then
        // carries on to the caller.
        q({"done", "", numfmt::round_to(clock_s() - t0, 1)});
        throw;
    }
    q({"done", "", numfmt::round_to(clock_s() - t0, 1)});
}

// ---- the per-application GPU preference ----

std::optional<std::string> set_gpu_preference(const std::string& exe_path, bool high_performance) {
    std::optional<std::string> old;
    try {
        win::HKEY key = 0;
        if (win::RegCreateKeyExW(win::HKEY_CURRENT_USER, _PREF_KEY, win::KEY_READ | win::KEY_WRITE, &key) !=
            static_cast<win::LONG>(win::ERROR_SUCCESS))
            return old;
        win::DWORD type = 0;
        std::vector<std::uint8_t> data;
        // The old value is read before the write below replaces it, and only a string type counts
        // as a previous preference.
        if (win::RegQueryValueExW(key, exe_path, &type, &data) ==
                static_cast<win::LONG>(win::ERROR_SUCCESS) &&
            (type == win::REG_SZ || type == win::REG_EXPAND_SZ))
            old = win::reg_sz_text(data);
        // Gives "GpuPreference=2;" for high performance and "GpuPreference=1;" for power saving.
        const std::string value = std::string("GpuPreference=") + (high_performance ? "2" : "1") + ";";
        win::RegSetValueExW(key, exe_path, win::REG_SZ, win::reg_sz_bytes(value));
        win::RegCloseKey(key);
    } catch (...) {
    }
    return old;
}

void restore_gpu_preference(const std::string& exe_path, const std::optional<std::string>& old) {
    try {
        win::HKEY key = 0;
        if (win::RegOpenKeyExW(win::HKEY_CURRENT_USER, _PREF_KEY, 0, win::KEY_SET_VALUE, &key) !=
            static_cast<win::LONG>(win::ERROR_SUCCESS))
            return;
        // The test is whether a value was held, not what it says: an old empty string is written
        // back, while none deletes the entry.
        if (old)
            win::RegSetValueExW(key, exe_path, win::REG_SZ, win::reg_sz_bytes(*old));
        else
            win::RegDeleteValueW(key, exe_path);
        win::RegCloseKey(key);
    } catch (...) {
    }
}

// ---- the verdict ----

std::string short_word(const std::string& verdict) {
    // Any verdict other than "good" or "warn" falls through to the last word.
    if (verdict == "good") return "stable";
    if (verdict == "warn") return "struggling";
    return "overheating";
}

Rec judge(const std::vector<std::pair<double, double>>& samples,
          const std::vector<std::pair<double, double>>& temps, const std::set<std::string>& throttles,
          double warn_at, double bad_at) {
    // The averages below read fps[1] to fps[5] and the last five entries, so a short list would
    // put them out of range. At exactly 8 samples the windows are 1 to 5 and 3 to 7 and still
    // overlap; from 11 samples on they are separate.
    if (samples.size() < 8) return Rec{{"ok", false}, {"summary", TOO_EARLY}};
    std::vector<double> fps;
    for (const auto& s : samples) fps.push_back(s.second);
    // The very first second is left out: it holds the shader's compilation and warm-up.
    double first = 0.0, last = 0.0;
    for (std::size_t i = 1; i <= 5; ++i) first += fps[i];
    for (std::size_t i = fps.size() - 5; i < fps.size(); ++i) last += fps[i];
    first /= 5;
    last /= 5;
    // Percentage lost: 120 fps falling to 90 gives 25. A run that speeds up gives a negative drop,
    // and a start of 0 fps gives 0 instead of a division by zero.
    const double drop = first != 0 ? (first - last) * 100 / first : 0.0;
    // Stays empty when no temperature was read, so the temperature rules below are skipped rather
    // than fed a false 0.
    std::optional<double> peak;
    for (const auto& [when, deg] : temps) peak = peak ? std::max(*peak, deg) : deg;

    // Reasons count as thermal when they contain "thermal" in lower case; the others are still
    // listed in the record but do not affect the verdict.
    std::vector<std::string> thermal;
    for (const std::string& r : throttles)
        if (r.find("thermal") != std::string::npos) thermal.push_back(r);

    Rec r = Rec::object();
    r["ok"] = true;
    r["seconds"] = samples.back().first;
    r["fps_start"] = numfmt::round_to(first, 1);
    r["fps_end"] = numfmt::round_to(last, 1);
    r["fps_drop"] = numfmt::round_to(drop, 1);
    r["peak_temp"] = peak ? Rec(*peak) : Rec(nullptr);
    Rec thr = Rec::array();
    for (const std::string& t : throttles) thr.push_back(t);  // a set iterates in sorted order
    r["throttle"] = thr;

    std::string verdict = "good";
    // With the default limits, a peak of 93 is bad on its own. A drop needs a thermal reason to be
    // bad and must exceed 20: exactly 20 with one is a warning, and so is 30 without one. With
    // neither heat nor a thermal reason, a drop of 15 still passes as good.
    if ((peak && *peak >= bad_at) || (!thermal.empty() && drop > 20))
        verdict = "bad";
    else if (!thermal.empty() || drop > 15 || (peak && *peak >= warn_at))
        verdict = "warn";
    r["verdict"] = verdict;

    std::string summary;
    if (verdict == "bad" && peak) {
        summary = "The graphics card overheats: " + whole(*peak) + " \u00b0C and " + whole(drop) +
                  "% fewer frames by the end. Clean the fans and heatsink; old thermal paste or pads may "
                  "need replacing.";
    } else if (verdict == "bad") {
        // Without a temperature, only a thermal reason together with a drop over 20 can have led
        // to "bad", so the text speaks of throttling alone.
        summary = "Thermal throttling cut performance by " + whole(drop) + "%.";
    } else if (verdict == "warn") {
        summary = "Cooling is struggling: ";
        if (peak) summary += "peak " + whole(*peak) + " \u00b0C, ";
        summary += whole(drop) + "% fewer frames by the end";
        if (!thermal.empty()) {
            summary += " (";
            for (std::size_t i = 0; i < thermal.size(); ++i) summary += (i ? ", " : "") + thermal[i];
            summary += ").";
        } else {
            summary += ".";
        }
    } else {
        summary =
            "Stable under full load: " + whole(last) + " fps at the end (started at " + whole(first) + ")";
        summary += peak ? ", peak " + whole(*peak) + " \u00b0C." : std::string(".");
    }
    r["summary"] = summary;
    return r;
}

// ---- the wire form ----

std::string encode(const GpuQueueMessage& m) {
    Rec line = Rec::array({m.kind});
    if (m.kind == "error" || m.kind == "renderer") {
        line.push_back(m.text);
    } else if (m.kind == "fps") {
        line.push_back(m.elapsed);
        line.push_back(m.fps);
    } else {
        line.push_back(m.elapsed);
    }
    return line.dump(-1, ' ', false, Rec::error_handler_t::replace);
}

// Kind, element count and element types must match together: ["done",30.0] is accepted, while
// ["done"] or ["done",30.0,1] gives none. Nothing is returned half filled.
std::optional<GpuQueueMessage> decode(const std::string& line) {
    std::optional<Rec> v = rec::parse(line);
    if (!v || !v->is_array() || v->empty() || !(*v)[0].is_string()) return std::nullopt;
    const Rec& a = *v;
    GpuQueueMessage m;
    m.kind = a[0].get<std::string>();
    // Gives none for an index past the end and for infinities or NaN, so later arithmetic sees
    // finite numbers only.
    auto number = [&](std::size_t i) -> std::optional<double> {
        std::optional<double> x = i < a.size() ? rec::num(a[i]) : std::nullopt;
        if (x && !std::isfinite(*x)) return std::nullopt;
        return x;
    };
    if ((m.kind == "error" || m.kind == "renderer") && a.size() == 2 && a[1].is_string()) {
        // Cutting through QString counts UTF-16 units rather than bytes, so the limit cannot fall
        // inside a multi-byte UTF-8 sequence.
        m.text = QString::fromStdString(a[1].get<std::string>()).left(MAX_TEXT).toStdString();
        return m;
    }
    if (m.kind == "fps" && a.size() == 3 && number(1) && number(2)) {
        m.elapsed = *number(1);
        m.fps = *number(2);
        return m;
    }
    if (m.kind == "done" && a.size() == 2 && number(1)) {
        m.elapsed = *number(1);
        return m;
    }
    return std::nullopt;
}

}  // namespace vesk_gpu_stress
