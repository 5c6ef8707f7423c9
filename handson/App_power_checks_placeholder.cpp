// placeholder: the battery drain and charger checks come with their own work; until then
// their buttons only say so in the log.
#include "app/App.h"
#include "app/ui.h"

void App::check_drain() {
    ui::log("Battery drain check: not built yet");
}

void App::check_charger(std::function<void()> on_done) {
    ui::log("Charger check: not built yet");
    (void)on_done;
}
