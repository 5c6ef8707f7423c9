/*
 * Builds framed cards and ring tiles from packed labels, fills two-column tables of keys and
 * values, and colours tree rows by tag. Cards and tiles make their child widgets once, in the
 * constructor; later calls change texts, colours and the ring picture, and a resize sets the wrap
 * width of the sub text anew. kv() instead destroys and rebuilds its rows at each call.
 */
#include "kit/ui_panels.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include <QEvent>
#include <QResizeEvent>

#include "core/vesk_format.h"
#include "kit/ui_images.h"
#include "kit/ui_layout.h"
#include "kit/ui_paint.h"
#include "kit/ui_theme.h"

namespace ui {

namespace {
// Reads two hex digits from `at`, so "1F" gives 1 x 16 + 15 = 31. A short string or any other
// character throws, so tint() takes no colour names and no "transparent".
int hex_pair(const std::string& c, std::size_t at) {
    if (c.size() < at + 2) throw std::invalid_argument("not a colour: " + c);
    int v = 0;
    for (std::size_t i = at; i < at + 2; ++i) {
        char ch = c[i];
        int d = ch >= '0' && ch <= '9'   ? ch - '0'
                : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                         : -1;
        if (d < 0) throw std::invalid_argument("not a colour: " + c);
        v = v * 16 + d;
    }
    return v;
}
}  // namespace

// Mixes `k` of `color` into `base`, channel by channel: with base 20, colour FF and k 0.22, 32 +
// (255 - 32) x 0.22 = 81.06 becomes 81, written 51.
std::string tint(const std::string& color, double k, const std::string& base) {
    const std::string b = base.empty() ? C["panel"] : base;
    static const char* digits = "0123456789ABCDEF";
    std::string out = "#";
    for (std::size_t at : {1u, 3u, 5u}) {
        int b0 = hex_pair(b, at), b1 = hex_pair(color, at);
        auto v = numfmt::round_int(b0 + (b1 - b0) * k);
        // A `k` outside 0..1 can overshoot; the clamp keeps both indexes within `digits`.
        v = std::clamp<std::int64_t>(v, 0, 255);
        out += digits[v / 16];
        out += digits[v % 16];
    }
    return out;
}

Label* icon_chip(QWidget* parent, const std::string& key, const std::string& color, int size,
                 const std::string& bg) {
    auto* chip = new Label(parent, QString::fromStdU16String(icon_glyph(key)).toStdString(),
                           icon_font(static_cast<int>(size * 0.56)), color);
    chip->setFixedSize(size, size);
    chip->setAlignment(Qt::AlignCenter);
    chip->set_radius(8);
    chip->set_fill(tint(color, 0.22, bg));
    chip->hide();
    return chip;
}

Card::Card(QWidget* parent, const std::string& title, const std::string& color, const std::string& sub_text,
           const std::string& icon)
    : Frame(parent, C["panel"], 14, 1, C["line"]) {
    auto* top = new QWidget(this);
    pack(top, {Side::top, Fill::x, false, pad(14, 14, 12, 0)});
    QWidget* mark = nullptr;
    if (!icon.empty())
        mark = icon_chip(top, icon, color);
    else
        mark = new Label(top, "●", ui::font(13), color);
    pack(mark, {Side::left});
    title_lbl = new Label(top, title, ui::font(14, true), C["text"]);
    pack(title_lbl, {Side::left, Fill::none, false, padx(9, 0)});
    badge = new Label(top, "", ui::font(10, true));
    badge->set_radius(8);
    badge->setFixedHeight(22);
    badge->setContentsMargins(8, 0, 8, 0);
    pack(badge, {Side::right});
    if (!sub_text.empty()) {
        sub = new Label(this, sub_text, ui::font(11), C["muted"]);
        sub->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        sub->set_wrap(320);
        pack(sub, {Side::top, Fill::x, false, pad(14, 14, 6, 0)});
    }
    // Left without a layout: the first pack() or grid() into it decides which kind it gets.
    body = new QWidget(this);
    pack(body, {Side::top, Fill::both, true, pad(14, 14, 8, 12)});
}

void Card::set_badge(const std::string& state, const std::string& text) {
    std::string col = STATE_COL.contains(state) ? STATE_COL[state] : C["muted"];
    // A state missing from STATE_COL is tinted with the muted colour, unless it is "unknown".
    const std::string fill = state == "unknown" ? C["panel2"] : tint(col, 0.16);
    badge->set_text(" " + text + " ");
    badge->set_fill(fill);
    // A pale tint of a light palette's state colour would leave its text too faint to read.
    badge->set_text_color(readable_on(col, fill));
}

void Card::resizeEvent(QResizeEvent* e) {
    Frame::resizeEvent(e);
    // The 40 covers the 14 pixel margins on both sides with 12 to spare: a card 400 wide wraps at
    // 360, one below 240 at 200.
    if (sub) sub->set_wrap(std::max(200, e->size().width() - 40));
}

Tile::Tile(QWidget* parent, const std::string& title, const std::string& col, const std::string& icon)
    : Frame(parent, C["panel"], 14, 1, C["line"]), color(col) {
    auto* top = new QWidget(this);
    pack(top, {Side::top, Fill::x, false, pad(12, 12, 12, 4)});
    pack(icon_chip(top, icon.empty() ? "check" : icon, color, 26), {Side::left});
    title_lbl =
        new Label(top, QString::fromStdString(title).toUpper().toStdString(), ui::font(10, true), color);
    title_lbl->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    pack(title_lbl, {Side::left, Fill::none, false, padx(8, 0)});
    row = new QWidget(this);
    pack(row, {Side::top, Fill::both, true, pad(10, 10, 0, 12)});
    ring = new QLabel(row);
    ring->setFixedSize(92, 92);
    pack(ring, {Side::left});
    sub = new Label(row, "Reading…", ui::font(11), C["text2"]);
    sub->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    sub->set_wrap(120);
    pack(sub, {Side::left, Fill::both, true, padx(10, 0)});
    row->installEventFilter(this);
    // A placeholder that leaves `_last` empty, so the first set() draws whatever it is given.
    _ring(std::nullopt, "…", C["muted"]);
}

bool Tile::eventFilter(QObject* watched, QEvent* event) {
    // 112 is the 92 pixel ring, the text's left margin of 10 and 10 to spare: a row of 260 wraps
    // at 148.
    if (watched == row && event->type() == QEvent::Resize && sub)
        sub->set_wrap(std::max(90, static_cast<QResizeEvent*>(event)->size().width() - 112));
    return Frame::eventFilter(watched, event);
}

void Tile::_ring(std::optional<double> frac, const std::string& text, const std::string& col) {
    // As sharp as the screen the ring is on: drawn for its pixel ratio.
    _img = QPixmap::fromImage(ring_image(frac, col, text, 92, ring->devicePixelRatioF()));
    ring->setPixmap(_img);
}

void Tile::set(const std::string& big, const std::string& sub_text, const std::string& state,
               std::optional<double> frac) {
    std::string col = state == "info" ? color : STATE_COL.contains(state) ? STATE_COL[state] : C["muted"];
    // The fraction is compared at two decimals, so going from 0.501 to 0.504 with the same texts
    // and colour redraws nothing. The key holds the colour, not the state, so a changed palette
    // colour does redraw.
    Key key{big, sub_text, col, frac ? std::optional<double>(numfmt::round_to(*frac, 2)) : std::nullopt};
    if (_last && *_last == key) return;
    _last = key;
    _ring(frac, big, col);
    sub->set_text(sub_text);
}

void kv(QWidget* body, const std::vector<KvRow>& rows, int wrap, int start) {
    // The order matters: nothing may be destroyed while the batch lives, and it holds back just
    // the layouts that exist when it starts, so the grid is made before it.
    destroy_children(body);
    grid_of(body);
    Batch batch(body);
    int i = start;
    for (const KvRow& row : rows) {
        auto* k = new Label(body, row.key, ui::font(11), C["text2"]);
        k->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // Top left, so the key stays beside the first line of a value that wraps.
        grid(k, i, 0, "nw", pad(0, 14, 1, 1));
        auto* v = new Label(body, row.value.text, ui::font(11, true), row.value.color.value_or(C["text"]));
        v->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        v->set_wrap(wrap);
        grid(v, i, 1, "w", pad(0, 0, 1, 1));
        ++i;
    }
    // Spare width goes to the values. The batch is still open here and lays the rows out on
    // return.
    grid_of(body)->setColumnStretch(1, 1);
}

Tree::Tree(QWidget* parent) : QTreeWidget(parent) {}

// Recolours a known tag or adds a new one. Items already tagged keep their colour until set_tag()
// is called for them again.
void Tree::tag_configure(const std::string& tag, const std::string& color) {
    for (auto& [t, c] : tags_)
        if (t == tag) {
            c = color;
            return;
        }
    tags_.emplace_back(tag, color);
}

std::string Tree::tag_color(const std::string& tag) const {
    for (const auto& [t, c] : tags_)
        if (t == tag) return c;
    return "";
}

void Tree::set_tag(QTreeWidgetItem* item, const std::string& tag) {
    item->setData(0, Qt::UserRole + 1, QString::fromStdString(tag));
    std::string c = tag_color(tag);
    for (int col = 0; col < columnCount(); ++col) {
        // A tag without a colour clears the brush, so that of an earlier tag does not linger.
        if (c.empty())
            item->setData(col, Qt::ForegroundRole, QVariant());
        else
            item->setForeground(col, qc(c));
    }
}

std::string Tree::tag_of(const QTreeWidgetItem* item) const {
    return item->data(0, Qt::UserRole + 1).toString().toStdString();
}

}  // namespace ui
