// placeholder: the processor and graphics stress tests come with their own work; until
// then their buttons only say so in the log. The running look of a test card is here
// already (the webcam test uses it).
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

void App::_badge_running(const std::string& k, const std::string& text) {
    auto it = test_cards.find(k);
    if (it == test_cards.end()) return;
    auto& [card, label] = it->second;
    if (card) card->set_badge("info", "Running");
    if (label) {
        label->set_text(text);
        label->set_text_color(ui::C["text2"]);
    }
}
