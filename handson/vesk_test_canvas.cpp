/*
 * Keeps a list of drawn items and paints them in the order they were added, so later ones cover
 * earlier ones. The create methods fill in an item and pass it to one common method, which gives
 * it a number and records its position in a map. That map must match the list at all times, so
 * removing an item also shifts the positions stored for those behind it. Changes only mark an area
 * as stale; the drawing happens when Qt delivers the paint event, which redraws the items whose
 * boxes touch that area.
 */
#include "handson/vesk_test_canvas.h"

#include <cmath>

#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

namespace vesk_health_tests {

TestCanvas::TestCanvas(QWidget* parent, const QString& background) : QWidget(parent), bg_(background) {
    // Tells Qt not to clear the widget before painting, so paintEvent has to fill the whole stale
    // area itself or old pixels would remain.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

int TestCanvas::add(Item it) {
    it.id = next_++;
    // The size before the push is the position the item is about to take, so this line must come
    // before push_back.
    index_[it.id] = items_.size();
    items_.push_back(std::move(it));
    update(box_of(items_.back()));
    return items_.back().id;
}

int TestCanvas::create_line(QPointF a, QPointF b, const QString& color, double width) {
    Item it;
    it.kind = Item::Line;
    it.a = a;
    it.b = b;
    it.fill = color;
    it.width = width;
    return add(std::move(it));
}

int TestCanvas::create_rectangle(QRectF box, const QString& fill, const QString& outline, double width) {
    Item it;
    it.kind = Item::Rectangle;
    it.a = box.topLeft();
    it.b = box.bottomRight();
    it.fill = fill;
    it.outline = outline;
    it.width = width;
    return add(std::move(it));
}

int TestCanvas::create_text(QPointF centre, const QString& text, const QString& color, const QFont& font) {
    Item it;
    it.kind = Item::Text;
    it.a = centre;
    it.fill = color;
    it.text = text;
    it.font = font;
    return add(std::move(it));
}

// The pointer leads into the item vector, so adding or removing an item can invalidate it. An
// unknown id gives null.
const TestCanvas::Item* TestCanvas::item(int id) const {
    auto it = index_.find(id);
    return it == index_.end() ? nullptr : &items_[it->second];
}

void TestCanvas::set_fill(int id, const QString& fill) {
    auto it = index_.find(id);
    if (it == index_.end()) return;
    Item& item = items_[it->second];
    // An unchanged colour causes no repaint, so callers may set the same fill repeatedly at little
    // cost.
    if (item.fill == fill) return;
    item.fill = fill;
    update(box_of(item));
}

void TestCanvas::delete_item(int id) {
    auto it = index_.find(id);
    if (it == index_.end()) return;
    std::size_t at = it->second;
    // The box is taken while the item still exists; afterwards nothing would tell which area to
    // clear.
    update(box_of(items_[at]));
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
    index_.erase(it);
    // Erasing moves the later items down by one. With ids 1, 2, 3 at positions 0, 1, 2, removing
    // id 2 puts id 3 at position 1.
    for (auto& [key, pos] : index_)
        if (pos > at) --pos;
}

// The id counter is left alone, so an id from before the clearing stays unknown instead of naming
// a new item.
void TestCanvas::delete_all() {
    items_.clear();
    index_.clear();
    update();
}

void TestCanvas::set_background(const QString& color) {
    if (bg_ == color) return;
    bg_ = color;
    update();
}

// Must enclose everything paintEvent draws for the item, or changes would leave remnants. The text
// is measured in a square of 65536 units, large enough not to limit it, and the result is then
// moved onto its centre, just as in the painting code.
QRect TestCanvas::box_of(const Item& it) const {
    if (it.kind == Item::Text) {
        QFontMetricsF fm(it.font);
        QRectF r = fm.boundingRect(QRectF(0, 0, 1 << 16, 1 << 16), Qt::AlignCenter, it.text);
        r.moveCenter(it.a);
        return r.toAlignedRect().adjusted(-2, -2, 2, 2);
    }
    // The margin covers the pen's width and edge smoothing, and also a vertical line's columns to
    // the right of its x. It keeps the box of a line without width or height from being empty: a
    // width of 2.5 gives a margin of 4.
    int m = static_cast<int>(it.width) + 2;
    return QRectF(it.a, it.b).normalized().toAlignedRect().adjusted(-m, -m, m, m);
}

void TestCanvas::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    p.fillRect(e->rect(), QColor(bg_));
    // This is the bounding rectangle of the stale region, so items between two separate stale
    // spots are redrawn as well. That matches the background fill, which has just covered them.
    const QRect dirty = e->rect();
    for (const Item& it : items_) {
        if (!box_of(it).intersects(dirty)) continue;
        switch (it.kind) {
            case Item::Line: {
                if (it.a.x() == it.b.x()) {
                    // A vertical line covers the pixel columns x to x + width, so lines
                    // `width` apart leave no column between them or at the edges.
                    p.fillRect(QRectF(it.a.x(), std::min(it.a.y(), it.b.y()), it.width,
                                      std::abs(it.b.y() - it.a.y())),
                               QColor(it.fill));
                    break;
                }
                QPen pen(QColor(it.fill), it.width);
                pen.setCapStyle(Qt::FlatCap);
                p.setPen(pen);
                p.drawLine(it.a, it.b);
                break;
            }
            case Item::Rectangle: {
                p.setPen(it.outline.isEmpty() ? QPen(Qt::NoPen) : QPen(QColor(it.outline), it.width));
                p.setBrush(QColor(it.fill));
                p.drawRect(QRectF(it.a, it.b));
                break;
            }
            case Item::Text: {
                p.setPen(QColor(it.fill));
                p.setFont(it.font);
                QFontMetricsF fm(it.font);
                QRectF r = fm.boundingRect(QRectF(0, 0, 1 << 16, 1 << 16), Qt::AlignCenter, it.text);
                r.moveCenter(it.a);
                p.drawText(r, Qt::AlignCenter, it.text);
                break;
            }
        }
    }
}

void TestCanvas::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Runs after the base class has handled the event, with the new size passed along, so the
    // handler can clear and rebuild the items for it.
    if (on_resize) on_resize(e->size().width(), e->size().height());
}

}  // namespace vesk_health_tests
