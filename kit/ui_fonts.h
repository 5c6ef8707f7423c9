#pragma once
// Fonts of the widget kit: the font description the screens use, the installed stand-ins of
// the Windows families, the one-time font set-up, and the icon font with its glyph table.
#include <string>
#include <utility>
#include <vector>

#include <QFont>

namespace ui {

// A font as the screens name it: family, size and weight. Widget text sizes are pixels;
// canvas and tree texts are points (`points` set), as the toolkit of the original screens
// counted them.
struct Font {
    std::string family;
    int size = 11;
    bool bold = false;
    bool points = false;
};
QFont qfont(const Font& f);
// The installed family that stands for `family` on this system (itself where it is installed).
QString installed_family(const std::string& family);
// (F, size) and (F, size, "bold") in pixels.
Font font(int size, bool bold = false);

// Makes the platform's fonts available to the toolkit (private font files and family
// substitutes). Runs once; later calls return at once.
void install_fonts();

// Icon key to its one-character glyph of the Windows icon font, in table order.
extern const std::vector<std::pair<std::string, std::u16string>> ICONS;
// The glyph of `key`, the "check" glyph for a key that is not in ICONS.
std::u16string icon_glyph(const std::string& key);
// The icon font family among `families`: "Segoe Fluent Icons", else "Segoe MDL2 Assets",
// else "" (compared exactly).
std::string pick_icon_family(const std::vector<std::string>& families);
// (icon family, size); the text family F when no icon font is installed. The installed
// families are asked for once per process.
Font icon_font(int size);
// How often icon_font asked the toolkit for the installed families (once per process).
int icon_font_lookups();

}  // namespace ui
