#pragma once
// Panels of the widget kit: tints and icon chips, the Card and Tile panels, key/value rows
// and the sensor trees.
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QTreeWidget>

#include "kit/ui_controls.h"

namespace ui {

// `color` blended into `base` (the palette's panel when empty) by the share `k`; each
// channel rounded half to even; "#RRGGBB" in upper case. Throws std::invalid_argument
// for a colour that is not "#" and six hexadecimal digits.
std::string tint(const std::string& color, double k = 0.18, const std::string& base = "");

// A rounded square label with the glyph of `key` in `color` on a tint of it (not placed).
Label* icon_chip(QWidget* parent, const std::string& key, const std::string& color, int size = 28,
                 const std::string& bg = "");

// The rounded panel with an icon chip (or a dot), a title, a status badge, an optional
// sub text and a body frame that the caller fills.
class Card : public Frame {
    Q_OBJECT
  public:
    Card(QWidget* parent, const std::string& title, const std::string& color, const std::string& sub = "",
         const std::string& icon = "");
    // `text` in the colours of the verdict state `state` (muted for a word that is no state).
    void set_badge(const std::string& state, const std::string& text);

    QPointer<Label> badge;
    QPointer<Label> sub;  // null when the card has no sub text
    QPointer<QWidget> body;
    QPointer<Label> title_lbl;

  protected:
    void resizeEvent(QResizeEvent* e) override;
};

// The Overview tile: icon and title, a ring gauge with the value and a short explanation.
class Tile : public Frame {
    Q_OBJECT
  public:
    Tile(QWidget* parent, const std::string& title, const std::string& color, const std::string& icon = "");
    // Redraws the ring only when what it shows changed (the fraction compared at two decimals).
    void set(const std::string& big, const std::string& sub, const std::string& state,
             std::optional<double> frac = std::nullopt);
    void _ring(std::optional<double> frac, const std::string& text, const std::string& col);

    using Key = std::tuple<std::string, std::string, std::string, std::optional<double>>;
    std::string color;
    QPointer<QLabel> ring;
    QPointer<Label> sub;
    QPixmap _img;
    std::optional<Key> _last;
    QPointer<Label> title_lbl;
    QPointer<QWidget> row;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

struct KvValue {
    KvValue(std::string t) : text(std::move(t)) {}
    KvValue(const char* t) : text(t) {}
    KvValue(std::string t, std::string c) : text(std::move(t)), color(std::move(c)) {}
    std::string text;
    std::optional<std::string> color;  // the palette's text colour when missing
};
struct KvRow {
    std::string key;
    KvValue value;
};
// Draws the rows into `body` as a two-column table, replacing what it held.
void kv(QWidget* body, const std::vector<KvRow>& rows, int wrap = 380, int start = 0);

// A tree view whose rows carry colour tags.
class Tree : public QTreeWidget {
    Q_OBJECT
  public:
    explicit Tree(QWidget* parent);
    void tag_configure(const std::string& tag, const std::string& color);
    void set_tag(QTreeWidgetItem* item, const std::string& tag);
    std::string tag_of(const QTreeWidgetItem* item) const;
    std::string tag_color(const std::string& tag) const;
    int visible_rows = 0;  // 0: grows with its frame

  private:
    std::vector<std::pair<std::string, std::string>> tags_;
};

}  // namespace ui
