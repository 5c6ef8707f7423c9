// The steps of a run, one operation each: it starts its test, records or lets the test
// record its verdict, and hands control back exactly once (_later, _wait or _next).
// placeholder: the steps come with their own work; until then each one says in the log and
// in the status window that it is not built yet and hands on to the next step.
#include <string>

#include "app/ui.h"
#include "runall/vesk_activity.h"
#include "runall/vesk_auto_runner.h"

namespace vesk_health_auto {

namespace {

// placeholder: what every step does until it is built.
void placeholder(AutoRunner& r, const std::string& key, int ms) {
    ui::log("run all step " + key + ": not built yet");
    std::string label = key;
    for (const AutoRunner::Step& s : r.steps)
        if (s.first == key) label = s.second;
    if (key != "surface")
        r.act->show(label, "This step is not built yet; the run goes on with the next one.", 1.0);
    r._later(ms);
}

}  // namespace

void AutoRunner::_s_surface() {
    placeholder(*this, "surface", 300);
}
void AutoRunner::_s_screen() {
    placeholder(*this, "screen", 600);
}
void AutoRunner::_s_speakers() {
    placeholder(*this, "speakers", 600);
}
void AutoRunner::_s_mic() {
    placeholder(*this, "mic", 600);
}
void AutoRunner::_s_camera() {
    placeholder(*this, "camera", 600);
}
void AutoRunner::_s_keyboard() {
    placeholder(*this, "keyboard", 600);
}
void AutoRunner::_s_battery() {
    placeholder(*this, "battery", 600);
}
void AutoRunner::_s_charger() {
    placeholder(*this, "charger", 600);
}
void AutoRunner::_s_cpu() {
    placeholder(*this, "cpu", 600);
}
void AutoRunner::_s_gpu() {
    placeholder(*this, "gpu", 600);
}
void AutoRunner::_s_wait_surface() {
    placeholder(*this, "wait_surface", 600);
}

}  // namespace vesk_health_auto
