#pragma once
// The two palettes, the live palette C, the state colours, the font family and the
// widget layer's appearance.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QColor>

namespace ui {

// An ordered table of named colours ("#RRGGBB"). C and STATE_COL are single objects for the
// life of the process, refilled in place by a theme switch, so references stay valid.
class ColorTable {
  public:
    ColorTable() = default;
    explicit ColorTable(std::vector<std::pair<std::string, std::string>> entries)
        : entries_(std::move(entries)) {}

    // The colour of `key`; "#FF00FF" for a key the table does not hold.
    const std::string& operator[](std::string_view key) const;
    // The colour of `key`, or `dflt` when the table does not hold it.
    std::string get(std::string_view key, const std::string& dflt) const;
    bool contains(std::string_view key) const;
    QColor q(std::string_view key) const { return QColor(QString::fromStdString((*this)[key])); }
    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    void clear() { entries_.clear(); }
    void set(const std::string& key, const std::string& colour);

  private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

extern ColorTable C;
extern const ColorTable& DARK;
extern const ColorTable& LIGHT;
extern ColorTable STATE_COL;

// The palette of the theme `name`: LIGHT for "light", DARK for any other word. Surfaces that
// keep one look whatever the window's theme (the progress panel, the problem-report form,
// the HTML report, the camera and keyboard windows) read their colours from here. Safe to
// call while the globals of other files are being made (DARK and LIGHT may not be yet).
const ColorTable& palette(std::string_view name);

// Colours that are the same in both themes, so the palettes do not hold them. Each is named
// for what it does; a value that does two unrelated jobs has a name for each. They are
// constants, so they may be read at any time, from the globals of other files too.
namespace fixed {

// Text and marks on a filled colour: the text of filled buttons (ButtonStyle's default),
// the failing drive's banner, the cross on an unreadable block of the bad-sector map, the
// selected text of the widget palette.
inline constexpr const char* ON_FILL = "#FFFFFF";

// Hovers of buttons, a darker shade than their fill in both themes.
// The Stop buttons, "No" of a timed question, the camera's "Problem".
inline constexpr const char* STOP_HOVER = "#B91C1C";
// "Yes" of a timed question, the camera's "Looks good", the progress panel's green button.
inline constexpr const char* GOOD_HOVER = "#15803D";
// "Show report", "Save report" and the selected tab.
inline constexpr const char* ACCENT_HOVER = "#2563EB";
// "Run all tests".
inline constexpr const char* RUN_ALL_HOVER = "#BE185D";
// "Install sensor driver".
inline constexpr const char* SENSOR_DRIVER_HOVER = "#EA580C";

// The maker's blue: the logo's square, the links of the HTML report, the accent of the
// problem-report form and of the progress panel's own look.
inline constexpr const char* MAKER_BLUE = "#1473E6";
// A button filled with the maker's blue: hovered, and its text while it is disabled (the
// form's "Send report" while a report is sent).
inline constexpr const char* MAKER_BLUE_HOVER = "#0D5FC4";
inline constexpr const char* MAKER_BLUE_DISABLED_TEXT = "#DCE7F7";
// The rest of the logo: the pulse line across the square and the dot in its corner.
inline constexpr const char* LOGO_PULSE = "#FFFFFF";
inline constexpr const char* LOGO_DOT = "#FF8A3D";

// The light panels that keep their look in both themes (the progress panel's own look and
// the problem-report form); their other colours are the light palette's.
// Their borders, bar tracks and the hovers of their plain buttons.
inline constexpr const char* LIGHT_PANEL_BORDER = "#E2E8F0";
// Behind the progress panel's full-size card.
inline constexpr const char* PROGRESS_BACKDROP = "#F3F6FB";
// The progress panel's result that needs attention.
inline constexpr const char* PROGRESS_ATTENTION = "#B45309";
// A key that neither the progress panel's palette nor its default holds.
inline constexpr const char* PROGRESS_NO_COLOUR = "#000000";

// Each hands-on test's own colour: the icon and first button of its card on the Tests tab,
// and what the run of all tests shows while it runs that test (the microphone's also for
// its level while it records).
namespace test {
inline constexpr const char* SCREEN = "#8B5CF6";
inline constexpr const char* SPEAKERS = "#14B8A6";
inline constexpr const char* MIC = "#84CC16";
inline constexpr const char* CAMERA = "#F59E0B";
inline constexpr const char* KEYBOARD = "#EC4899";
inline constexpr const char* CHARGER = "#F97316";
}  // namespace test

// The blocks of the bad-sector map and its legend, by read time (the block classes). The
// two fastest classes have a shade for each theme; "<50 ms", "Unreadable" and the blocks
// not read yet take the palette's good, bad and panel2.
namespace block_map {
inline constexpr const char* UNDER_5MS_DARK = "#4B5B73";
inline constexpr const char* UNDER_5MS_LIGHT = "#B6C2D3";
inline constexpr const char* UNDER_20MS_DARK = "#7C8BA3";
inline constexpr const char* UNDER_20MS_LIGHT = "#8C9AAE";
inline constexpr const char* UNDER_200MS = "#EAB308";
inline constexpr const char* UNDER_600MS = "#F59E0B";
inline constexpr const char* FROM_600MS = "#F97316";
}  // namespace block_map

// The camera window keeps a dark look in both themes: the dark palette's bg, good, bad and
// warn, its system colour for the status line and the question, and these.
namespace camera {
// The question bar.
inline constexpr const char* PANEL = "#111A2E";
// The camera menu and the "Mirror" button.
inline constexpr const char* PANEL2 = "#16213A";
// The menu's arrow button and selection, the "Mirror" button's hover.
inline constexpr const char* LINE = "#22304F";
// The heading and the menu's text.
inline constexpr const char* TEXT = "#F1F5F9";
// Around the picture.
inline constexpr const char* VIEW = "#000000";
}  // namespace camera

// The keyboard test window keeps a dark look in both themes. Its colours are constants (a
// held key takes the dark palette's accent, a tested one the light palette's good): the
// window's colour table is a global that other files' globals read.
namespace keyboard {
// The window and the drawn keyboard's ground.
inline constexpr const char* BG = "#0F172A";
// A key not pressed yet, the "Reset" button.
inline constexpr const char* KEY = "#1E293B";
// The edges of the keys.
inline constexpr const char* EDGE = "#334155";
// The key labels and the texts.
inline constexpr const char* TEXT = "#E2E8F0";
// A key held down.
inline constexpr const char* HELD = "#3B82F6";
// A key pressed and let go: tested.
inline constexpr const char* TESTED = "#16A34A";
// The hints and the count.
inline constexpr const char* FAINT = "#94A3B8";
}  // namespace keyboard

// A full-screen test canvas before its test gives it a colour.
inline constexpr const char* CANVAS_BG = "#000000";

}  // namespace fixed

// The font family of all text.
inline const std::string F = "Segoe UI";

// The WCAG contrast ratio of two "#RRGGBB" colours, from 1 (the same) to 21 (black and white).
double contrast_ratio(const std::string& a, const std::string& b);
// `colour` made darker (on a lighter background) or lighter (on a darker one), its hue and
// saturation kept, until it stands at least `ratio` : 1 against `background`; unchanged when
// it already does. "#RRGGBB" in upper case.
std::string readable_on(const std::string& colour, const std::string& background, double ratio = 3.0);

// Refills C and STATE_COL for `mode` and sets the widget layer's appearance.
void apply_theme(const std::string& mode);

}  // namespace ui
