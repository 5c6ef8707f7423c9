#pragma once
// Raster images of the widget kit: the ring gauge and the program's logo.
#include <map>
#include <optional>
#include <string>

#include <QImage>

namespace ui {

// A ring gauge: grey track, the arc of `frac` (clamped to 0..1; none or 0: no arc) with a
// dot at each end, and `text` in the middle. Drawn at 3x and scaled down.
QImage ring_image(std::optional<double> frac, const std::string& color, const std::string& text,
                  int size = 92);
// The program's logo: a blue rounded square with a white pulse line and an orange dot.
QImage logo_image(int size = 40);
// The file the ring texts load (looked for in the Windows fonts folder when it is not
// found under that name). Tests change it to play a missing font.
extern std::string RING_FONT_FILE;
// Text size to whether that size fell back to the default font; filled on first use of
// each size, never cleared (tests may clear it).
std::map<int, bool>& ring_fonts_state();
void ring_fonts_clear();
// How often a ring font was loaded (once per text size).
int ring_font_loads();

}  // namespace ui
