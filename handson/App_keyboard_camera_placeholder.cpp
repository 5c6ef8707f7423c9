// placeholder: the keyboard and webcam tests come next; until then their buttons only say
// so in the log.
#include "app/App.h"
#include "app/ui.h"

void App::run_keyboard() {
    ui::log("Keyboard test: not built yet");
}

void App::run_camera() {
    ui::log("Webcam test: not built yet");
}
