// The graphics stress test as the main window runs it: the GPU preference set and put back,
// the worker started with its queue and stop signal, the once-a-second poll (queue,
// temperature, throttle reasons, live texts, overheat cut-off) and the verdict.
#include <exception>
#include <memory>
#include <string>

#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_clock.h"
#include "core/vesk_format.h"
#include "core/vesk_guard.h"
#include "engine/vesk_health_details.h"
#include "platform/win_env.h"
#include "platform/win_process.h"
#include "sensors/vesk_sensor_service.h"
#include "sensors/vesk_thermal_profiles.h"
#include "stress/vesk_gpu_stress.h"
#include "stress/vesk_gpu_worker.h"

using ui::C;

namespace {

constexpr int POLL_MS = 1000;
// How long the end waits for the worker to exit, and then for the last of its messages.
constexpr double WORKER_WAIT_S = 2.0;
constexpr double QUEUE_WAIT_S = 1.0;

std::string whole(double v) {
    return numfmt::fixed(v, 0);
}

double now_s() {
    return static_cast<double>(vclock::now().toMSecsSinceEpoch()) / 1000.0;
}

void set_line(App& app, const std::string& text) {
    if (app.stress_lbl) app.stress_lbl->set_text(text);
}

// Takes every message the queue holds now; the text of the last "error" among them.
std::optional<std::string> drain(App& app) {
    std::optional<std::string> error;
    if (!app.gq) return error;
    while (true) {
        std::optional<gst::GpuQueueMessage> m;
        try {
            m = app.gq->get_nowait();
        } catch (...) {
            break;
        }
        if (!m) break;
        if (m->kind == "fps")
            app.g_samples.emplace_back(m->elapsed, m->fps);
        else if (m->kind == "renderer")
            app.g_renderer = m->text;
        else if (m->kind == "error")
            error = m->text;
    }
    return error;
}

// A run that cannot be judged: the card says "Stopped" with the reason; nothing is recorded.
void not_judged(App& app, std::string text) {
    if (text.empty()) text = "Stopped.";
    auto it = app.test_cards.find("gpu");
    if (it != app.test_cards.end()) {
        auto& [card, lbl] = it->second;
        if (card) card->set_badge("unknown", "Stopped");
        if (lbl) {
            lbl->set_text(text);
            lbl->set_text_color(C["text2"]);
        }
    }
    app._pp_finish("unknown", "stopped", QString::fromStdString(text));
}

}  // namespace

void App::start_gpu_stress(int seconds, bool confirm) {
    // One stress test at a time, and none during the battery cell check's load test.
    if (stress || gstress || _cell_test_running()) return;
    if (confirm && !_stress_ok("Graphics", seconds)) return;
    _gpu_overheat.reset();
    g_samples.clear();
    g_temps.clear();
    g_thr.clear();
    g_renderer.reset();

    try {
        gq = std::make_shared<gst::GpuQueue>();
        gstop = std::make_shared<win::StopSignal>();
    } catch (...) {
        ui::log(guard::trace_of(std::current_exception(), "graphics stress test"));
        gq = nullptr;
        gstop = nullptr;
        not_judged(*this, "The test could not run: " + guard::message_of(std::current_exception()));
        return;
    }
    const std::string exe = win::program_path();
    g_old = gst::set_gpu_preference(exe, true);
    win::DWORD error = 0;
    std::unique_ptr<win::Child> worker = gst::start_worker(seconds, *gq, *gstop, &error);
    gq->worker_started();
    if (!worker) {
        // Nothing runs: the preference goes back at once and no worker is kept, so the next
        // start is not refused.
        gst::restore_gpu_preference(exe, g_old);
        ui::log("graphics stress worker did not start: " + win::system_message(error));
        gq = nullptr;
        gstop = nullptr;
        not_judged(*this, "The test could not run: the graphics worker did not start (" +
                              win::system_message(error) + ").");
        set_line(*this, "Graphics test finished.");
        return;
    }
    gstress = std::move(worker);
    g_t0 = now_s();
    _nv = std::make_shared<gst::NvidiaWatch>([] { return det::nvidia_info(); });
    _nv->request();  // the first poll, a second from now, has an answer to use

    _badge_running("gpu");
    _stress_buttons("gpu");
    // The line starts in its plain colour, whatever the processor test's cut-off left there.
    if (stress_lbl) stress_lbl->set_text_color(C["text2"]);
    _gpu_secs = seconds;
    _pp_open(
        "Graphics stress test",
        QString::fromStdString(numfmt::integer(seconds) + " s at full load \u00b7 fans get loud on purpose"),
        QString::fromStdString(C["gpu"]), [this] { stop_stress(); });
    guard::after(POLL_MS, root, [this] { _gpu_poll(); });
}

void App::_gpu_poll() {
    if (!gstress) return;
    std::optional<std::string> error = drain(*this);

    // The NVIDIA tool's reading, where there is one, wins over the sensor reader's.
    std::optional<double> temp;
    if (sensors) {
        if (std::optional<Rec> g = sensors->gpu_temp()) temp = rec::num(rec::get(*g, "value"));
    }
    Rec gpus = Rec::array();
    if (_nv) {
        gpus = _nv->last();
        _nv->request();
    }
    if (gpus.is_array() && !gpus.empty()) {
        const Rec& first = gpus[0];
        std::optional<double> t = rec::num(rec::get(first, "temperature.gpu"));
        if (t && *t != 0) temp = t;
        for (const Rec& reason : rec::as_list(rec::get(first, "throttle")))
            if (reason.is_string()) g_thr.insert(reason.get<std::string>());
    }

    if (temp) {
        g_temps.emplace_back(now_s() - g_t0, *temp);
        if (*temp >= GPU_LIMIT && !_gpu_overheat) {
            _gpu_overheat = *temp;
            if (gstop) gstop->set();
        }
    }

    if (!g_samples.empty()) {
        const auto [secs, fps] = g_samples.back();
        const std::string deg = temp && *temp != 0 ? " \u00b7 " + whole(*temp) + " \u00b0C" : "";
        std::string line =
            "Graphics test \u00b7 " + whole(secs) + " s \u00b7 " + numfmt::grouped(fps, 0) + " fps" + deg;
        if (g_renderer) line += " \u00b7 " + *g_renderer;
        set_line(*this, line);
        const int total = _gpu_secs;
        std::optional<double> frac;
        if (total != 0) frac = std::min(1.0, secs / total);
        _pp_upd(frac, QString::fromStdString(whole(secs) + " of " + numfmt::integer(total) + " s \u00b7 " +
                                             numfmt::grouped(fps, 0) + " fps" + deg));
    }

    if (error || !gstress->running()) {
        _gpu_finish(error);
        return;
    }
    guard::after(POLL_MS, root, [this] { _gpu_poll(); });
}

void App::_gpu_finish(std::optional<std::string> error) {
    if (gstress) gstress->wait(WORKER_WAIT_S);
    // What the worker put just before it ended may still be on its way: read it all.
    if (gq) {
        gq->wait_closed(QUEUE_WAIT_S);
        if (std::optional<std::string> last = drain(*this)) error = last;
    }
    gstress = nullptr;
    _stress_buttons();
    gst::restore_gpu_preference(win::program_path(), g_old);

    Rec r;
    if (error) {
        r = Rec{{"ok", false}, {"summary", *error}};
    } else {
        const auto [warn_at, bad_at] = thp::gpu_limits(thermal);
        r = gst::judge(g_samples, g_temps, g_thr, warn_at, bad_at);
    }
    if (_gpu_overheat && *_gpu_overheat != 0) {
        r = Rec{
            {"ok", true},
            {"verdict", "bad"},
            {"peak_temp", *_gpu_overheat},
            {"summary",
             "Stopped automatically after the graphics card reached " + whole(*_gpu_overheat) +
                 " \u00b0C. The cooling isn't keeping up: usually dust, dried thermal paste or a weak fan."}};
    }

    if (rec::truthy(rec::get(r, "ok"))) {
        const std::string verdict = rec::str(rec::get(r, "verdict"));
        const std::string summary = rec::str(rec::get(r, "summary"));
        const std::optional<double> peak = rec::num(rec::get(r, "peak_temp"));
        std::string short_text = gst::short_word(verdict);
        if (peak && *peak != 0) short_text += ", peak " + whole(*peak) + " \u00b0C";
        std::string guide;
        if (thermal.load_gpu && peak && *peak != 0)
            guide = " Typical under full load for " + thermal.label + ": " + thp::rng(thermal.load_gpu) +
                    ", re-paste guide above " + numfmt::integer(thermal.gpu_alert) + " \u00b0C.";
        const std::string renderer = g_renderer ? " (" + *g_renderer + ")" : "";
        _set_test("gpu", verdict, short_text, summary + guide + renderer);
        _pp_finish(verdict, QString::fromStdString(short_text), QString::fromStdString(summary));
    } else {
        not_judged(*this, rec::str(rec::get(r, "summary")));
    }
    set_line(*this, "Graphics test finished.");
}

void App::_gpu_close() {
    if (!gstress) return;
    if (gstop) gstop->set();
    gst::restore_gpu_preference(win::program_path(), g_old);
}
