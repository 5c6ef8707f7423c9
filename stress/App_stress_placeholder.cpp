// placeholder: the processor and graphics stress tests come with their own work; until
// then their buttons only say so in the log.
#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_format.h"

void App::start_stress(int seconds, bool) {
    ui::log("Processor stress test (" + numfmt::integer(seconds) + " s): not built yet");
}

void App::start_gpu_stress(int seconds, bool) {
    ui::log("Graphics stress test (" + numfmt::integer(seconds) + " s): not built yet");
}

void App::stop_stress() {}
