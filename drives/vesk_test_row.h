#pragma once
// The control row of the drive test cards (bad-sector scan, speed test): the drive menu
// and the card's buttons, in one look for both cards.
#include <functional>
#include <string>

#include "kit/ui_controls.h"
#include "kit/ui_layout.h"
#include "kit/ui_option_menu.h"

namespace drive_row {

// The drive menu packed at the left of `row`, showing "Reading drives…" until it is filled.
ui::OptionMenu* menu(QWidget* row);

// A button of the row, packed left of what follows it.
ui::Button* button(QWidget* row, const std::string& text, int width, const std::string& fill,
                   const std::string& hover, const std::string& fg, ui::Pad pad, std::function<void()> cmd);

}  // namespace drive_row
