// Live sensor updates of the main window.
// placeholder: the sensor tick and the sensor trees come with the live sensor work.
#include "app/App.h"
#include "app/ui.h"

void App::_start_sensors() {}

// placeholder: the note row of the Sensors tab shows `text` in the warn colour; the
// installer button comes with the sensor work.
void App::_pawn_note(const std::string& text, bool) {
    if (!pawn_row) return;
    ui::destroy_children(pawn_row);
    auto* note = new ui::Label(pawn_row, text, ui::font(11, true), ui::C["warn"]);
    note->setWordWrap(true);
    ui::pack(note, {ui::Side::top, ui::Fill::x});
}
