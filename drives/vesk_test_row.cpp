/*
 * Builds the drive menu and the buttons of a test card's control row from shared styles and the
 * palette. Each helper also packs its widget at the left, so the order of the calls is the order
 * on screen.
 */
#include "drives/vesk_test_row.h"

#include "kit/ui_core.h"
#include "kit/ui_theme.h"

namespace drive_row {

ui::OptionMenu* menu(QWidget* row) {
    ui::OptionMenuStyle ms;
    ms.width = 330;
    ms.font = ui::font(11);
    ms.fill = ui::C["panel2"];
    ms.arrow = ui::C["line"];
    ms.text_color = ui::C["text"];
    auto* m = new ui::OptionMenu(row, ms, {"Reading drives…"});
    ui::pack(m, {ui::Side::left, ui::Fill::none, false});
    return m;
}

ui::Button* button(QWidget* row, const std::string& text, int width, const std::string& fill,
                   const std::string& hover, const std::string& fg, ui::Pad pad, std::function<void()> cmd) {
    // Height, radius and font are fixed here; a card chooses only width, colours and padding.
    ui::ButtonStyle s;
    s.width = width;
    s.height = 30;
    s.radius = 8;
    s.font = ui::font(11, true);
    s.fill = fill;
    s.hover = hover;
    s.text_color = fg;
    s.text_disabled = ui::C["muted"];
    auto* b = new ui::Button(row, text, s, std::move(cmd));
    ui::pack(b, {ui::Side::left, ui::Fill::none, false, pad});
    return b;
}

}  // namespace drive_row
