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
extern const ColorTable DARK;
extern const ColorTable LIGHT;
extern ColorTable STATE_COL;

// The palette of the theme `name`: LIGHT for "light", DARK for any other word. Surfaces that
// keep one look whatever the window's theme (the progress panel, the HTML report) read
// their colours from here.
const ColorTable& palette(std::string_view name);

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
