/*
 * Keeps the two fixed palettes, the live tables C and STATE_COL, and the arithmetic that judges
 * how well colours stand apart. On a theme switch, apply_theme copies a fixed palette into C,
 * derives STATE_COL from C and then fills the Qt palette from C, so C has to be complete before
 * the other two steps. The contrast functions work on colour strings passed in and do not touch
 * the live tables.
 */
#include "kit/ui_theme.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace ui {

namespace {
// The palettes as constants, so that palette() can build them at any time, also while the
// globals of other files are being made.
struct Entry {
    const char* key;
    const char* colour;
};
// Both tables carry the same keys. A key added to just one of them would come back from C as
// "#FF00FF" while the other theme is on.
constexpr Entry kDark[] = {
    {"bg", "#0B1220"},     {"panel", "#111B2E"},  {"panel2", "#16233B"},  {"line", "#22314F"},
    {"text", "#EAF0FA"},   {"text2", "#A9B6CC"},  {"muted", "#6B7A94"},   {"good", "#22C55E"},
    {"warn", "#F59E0B"},   {"bad", "#EF4444"},    {"battery", "#22C55E"}, {"drives", "#A855F7"},
    {"gpu", "#06B6D4"},    {"cpu", "#F97316"},    {"memory", "#3B82F6"},  {"tests", "#EC4899"},
    {"system", "#94A3B8"}, {"accent", "#3B82F6"},
};
constexpr Entry kLight[] = {
    {"bg", "#EEF2F7"},     {"panel", "#FFFFFF"},  {"panel2", "#F1F5F9"},  {"line", "#D6DEEA"},
    {"text", "#0F172A"},   {"text2", "#475569"},  {"muted", "#7B879A"},   {"good", "#16A34A"},
    {"warn", "#D97706"},   {"bad", "#DC2626"},    {"battery", "#16A34A"}, {"drives", "#9333EA"},
    {"gpu", "#0891B2"},    {"cpu", "#EA580C"},    {"memory", "#2563EB"},  {"tests", "#DB2777"},
    {"system", "#64748B"}, {"accent", "#2563EB"},
};

// The tables must be two different objects, because `states` is emptied before `c` is read.
// "unknown" borrows the muted colour and "info" the accent.
void fill_states(ColorTable& states, const ColorTable& c) {
    states.clear();
    states.set("good", c["good"]);
    states.set("warn", c["warn"]);
    states.set("bad", c["bad"]);
    states.set("unknown", c["muted"]);
    states.set("info", c["accent"]);
}

// N is deduced from the array, so a new palette entry needs no count to be updated. The order of
// the entries is kept.
template <std::size_t N>
ColorTable table_of(const Entry (&entries)[N]) {
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(N);
    for (const Entry& e : entries) out.emplace_back(e.key, e.colour);
    return ColorTable(std::move(out));
}

// Built on the first call instead of at start-up, so a global in another file can use it whatever
// the order of initialisation.
const ColorTable& dark_table() {
    static const ColorTable t = table_of(kDark);
    return t;
}

const ColorTable& light_table() {
    static const ColorTable t = table_of(kLight);
    return t;
}

ColorTable dark_states() {
    ColorTable s;
    fill_states(s, dark_table());
    return s;
}

}  // namespace

// Starts as a separate copy of the dark colours, so lookups work before the first apply_theme and
// refilling C leaves DARK unchanged.
ColorTable C = table_of(kDark);
const ColorTable& DARK = dark_table();
const ColorTable& LIGHT = light_table();
ColorTable STATE_COL = dark_states();

const ColorTable& palette(std::string_view name) {
    return name == "light" ? light_table() : dark_table();
}

// The result refers to the table's own storage. Copy the string to keep it across a theme switch,
// since clear() destroys the entries it points into.
const std::string& ColorTable::operator[](std::string_view key) const {
    static const std::string missing = "#FF00FF";
    for (const auto& e : entries_)
        if (e.first == key) return e.second;
    return missing;
}

std::string ColorTable::get(std::string_view key, const std::string& dflt) const {
    for (const auto& e : entries_)
        if (e.first == key) return e.second;
    return dflt;
}

bool ColorTable::contains(std::string_view key) const {
    for (const auto& e : entries_)
        if (e.first == key) return true;
    return false;
}

// An existing key keeps its place and gets the new colour; a new one goes to the end, so set()
// adds no duplicates.
void ColorTable::set(const std::string& key, const std::string& colour) {
    for (auto& e : entries_)
        if (e.first == key) {
            e.second = colour;
            return;
        }
    entries_.emplace_back(key, colour);
}

namespace {
// Undoes the sRGB curve of each channel, then weights them. The weights add up to 1, so black
// gives 0 and white gives 1.
double luminance(const QColor& c) {
    auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}
// The order of the arguments does not matter. The 0.05 keeps the divisor above zero: white against
// black is 1.05 / 0.05 = 21.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
}  // namespace

double contrast_ratio(const std::string& a, const std::string& b) {
    return contrast(QColor(QString::fromStdString(a)), QColor(QString::fromStdString(b)));
}

std::string readable_on(const std::string& colour, const std::string& background, double ratio) {
    const QColor bg(QString::fromStdString(background));
    const QColor start(QString::fromStdString(colour));
    if (contrast(start, bg) >= ratio) return start.name(QColor::HexRgb).toUpper().toStdString();
    int h = 0, s = 0, l0 = 0;
    // Qt gives a grey the hue -1 and setHsl accepts it back, so greys stay grey.
    start.getHsl(&h, &s, &l0);
    // The nearest lightness, darker or lighter, that reaches the ratio; else the one that
    // comes closest to it.
    QColor best = start;
    // Larger than the longest possible walk of 255 steps, so 256 also means that no lightness has
    // reached the ratio yet.
    int best_step = 256;
    double best_contrast = contrast(start, bg);
    // Each direction stops at its first success and the shorter walk wins. From lightness 100,
    // success at 70 takes 30 steps and at 112 takes 12, so 112 is kept; a tie stays with the
    // darker one.
    for (int dir : {-1, 1}) {
        QColor c = start;
        for (int l = l0 + dir, step = 1; l >= 0 && l <= 255; l += dir, ++step) {
            c.setHsl(h, s, l);
            c = QColor(c.name(QColor::HexRgb));  // judged as it will be written
            const double k = contrast(c, bg);
            if (k >= ratio) {
                if (step < best_step) best = c, best_step = step, best_contrast = k;
                break;
            }
            if (best_step == 256 && k > best_contrast) best = c, best_contrast = k;
        }
    }
    return best.name(QColor::HexRgb).toUpper().toStdString();
}

void apply_theme(const std::string& mode) {
    C.clear();
    for (const auto& e : palette(mode).entries()) C.set(e.first, e.second);
    fill_states(STATE_COL, C);
    // The widget layer's appearance: Fusion with a palette filled from C.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        app->setStyle(QStyleFactory::create("Fusion"));
        QPalette p;
        // A role set without a group applies to all groups, so the Disabled colours below must
        // come after these.
        p.setColor(QPalette::Window, C.q("bg"));
        p.setColor(QPalette::WindowText, C.q("text"));
        p.setColor(QPalette::Base, C.q("panel"));
        p.setColor(QPalette::AlternateBase, C.q("panel2"));
        p.setColor(QPalette::Text, C.q("text"));
        p.setColor(QPalette::Button, C.q("panel2"));
        p.setColor(QPalette::ButtonText, C.q("text"));
        p.setColor(QPalette::Highlight, C.q("accent"));
        p.setColor(QPalette::HighlightedText, QColor(fixed::ON_FILL));
        p.setColor(QPalette::ToolTipBase, C.q("panel"));
        p.setColor(QPalette::ToolTipText, C.q("text"));
        p.setColor(QPalette::PlaceholderText, C.q("muted"));
        p.setColor(QPalette::Mid, C.q("line"));
        p.setColor(QPalette::Dark, C.q("line"));
        p.setColor(QPalette::Light, C.q("panel2"));
        p.setColor(QPalette::Disabled, QPalette::Text, C.q("muted"));
        p.setColor(QPalette::Disabled, QPalette::WindowText, C.q("muted"));
        p.setColor(QPalette::Disabled, QPalette::ButtonText, C.q("muted"));
        app->setPalette(p);
    }
}

}  // namespace ui
