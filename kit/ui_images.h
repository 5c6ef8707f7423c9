#pragma once
// Raster images of the widget kit: the ring gauge and the program's logo.
#include <map>
#include <optional>
#include <string>

#include <QImage>
#include <QPixmap>

namespace ui {

// A ring gauge: grey track, the arc of `frac` (clamped to 0..1; none or 0: no arc) with a
// dot at each end, and `text` in the middle. Drawn at 3x and scaled down, for a screen of
// pixel ratio `dpr`: `size` pixels wide on that screen, round(size x dpr) device pixels
// in the image, whose device pixel ratio says so.
QImage ring_image(std::optional<double> frac, const std::string& color, const std::string& text,
                  int size = 92, double dpr = 1.0);
// The program's logo: a blue rounded square with a white pulse line and an orange dot;
// `size` pixels wide on a screen of pixel ratio `dpr`, as the ring is.
QImage logo_image(int size = 40, double dpr = 1.0);
// The logo drawn at `drawn` pixels and shown at `shown` pixels on a screen of ratio `dpr`
// (the header draws it at 80 and shows it at 34).
QPixmap logo_pixmap(int drawn, int shown, double dpr);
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
