#include "kit/ui_layout.h"

#include <stdexcept>

#include <QBoxLayout>
#include <QGridLayout>
#include <QLayoutItem>

namespace ui {

namespace {

int clamp_add(int a, int b) {
    return a >= QWIDGETSIZE_MAX - b ? QWIDGETSIZE_MAX : a + b;
}

// A layout item for one widget with outer margins: the margins are part of the item, so
// they go away with the widget. It wraps the item the layout itself made for the widget,
// which keeps the widget's size hints cached.
class PadItem : public QLayoutItem {
  public:
    // `grow`: the directions in which the widget asks for spare space (only the packing
    // axis of a widget packed with expand), so a container does not grow just because
    // something inside it may.
    PadItem(QLayoutItem* inner, Pad p, Qt::Orientations grow, Qt::Alignment align)
        : QLayoutItem(align), inner_(inner), pad_(p), grow_(grow) {
        inner_->setAlignment(align);
    }
    ~PadItem() override { delete inner_; }
    QSize sizeHint() const override { return grow(inner_->sizeHint()); }
    QSize minimumSize() const override { return grow(inner_->minimumSize()); }
    QSize maximumSize() const override {
        QSize m = inner_->maximumSize();
        return QSize(clamp_add(m.width(), pad_.l + pad_.r), clamp_add(m.height(), pad_.t + pad_.b));
    }
    Qt::Orientations expandingDirections() const override { return grow_; }
    bool isEmpty() const override { return inner_->isEmpty(); }
    void setGeometry(const QRect& r) override {
        inner_->setGeometry(r.adjusted(pad_.l, pad_.t, -pad_.r, -pad_.b));
    }
    QRect geometry() const override { return inner_->geometry().adjusted(-pad_.l, -pad_.t, pad_.r, pad_.b); }
    bool hasHeightForWidth() const override { return inner_->hasHeightForWidth(); }
    int heightForWidth(int w) const override {
        int h = inner_->heightForWidth(w - pad_.l - pad_.r);
        return h < 0 ? h : h + pad_.t + pad_.b;
    }
    int minimumHeightForWidth(int w) const override {
        int h = inner_->minimumHeightForWidth(w - pad_.l - pad_.r);
        return h < 0 ? h : h + pad_.t + pad_.b;
    }
    QWidget* widget() const override { return inner_->widget(); }
    void invalidate() override { inner_->invalidate(); }
    QSizePolicy::ControlTypes controlTypes() const override { return inner_->controlTypes(); }

  private:
    QSize grow(QSize s) const {
        if (isEmpty()) return QSize(0, 0);
        return QSize(s.width() + pad_.l + pad_.r, s.height() + pad_.t + pad_.b);
    }
    QLayoutItem* inner_;
    Pad pad_;
    Qt::Orientations grow_;
};

// The item `layout` made for `w` when it was added last, taken out of the layout again.
QLayoutItem* take_item(QLayout* layout, QWidget* w) {
    int i = layout->indexOf(w);
    return i < 0 ? nullptr : layout->takeAt(i);
}

// The stacking layout of `parent`: a box whose free space lies in one spacer, the items
// of side top/left before it and those of side right after it.
QBoxLayout* stack_of(QWidget* parent, bool horizontal) {
    if (auto* box = qobject_cast<QBoxLayout*>(parent->layout())) return box;
    delete parent->layout();
    QBoxLayout* box = horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(parent))
                                 : static_cast<QBoxLayout*>(new QVBoxLayout(parent));
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addStretch(0);
    box->setProperty("vesk_split", 0);
    return box;
}

int spacer_index(QBoxLayout* box) {
    for (int i = 0; i < box->count(); ++i)
        if (box->itemAt(i)->spacerItem()) return i;
    return box->count();
}

// Shows a widget just placed. A child of a window that is not shown yet is not hidden and
// appears with the window; showing it now would lay out its subtree at every step of the
// build. One hidden on purpose (an icon chip until it is placed) or added to a window that
// is already on screen is shown here.
void show_placed(QWidget* w) {
    if (w->isHidden()) w->show();
}

}  // namespace

void pack(QWidget* child, const PackOpts& o) {
    QWidget* parent = child->parentWidget();
    if (!parent) throw std::logic_error("pack: the widget has no parent");
    bool horizontal = o.side != Side::top;
    QBoxLayout* box = stack_of(parent, horizontal);
    Qt::Orientations grow{};
    if (o.expand) grow = horizontal ? Qt::Horizontal : Qt::Vertical;
    Qt::Alignment align = o.anchor;
    bool fill_across = horizontal ? (o.fill == Fill::y || o.fill == Fill::both)
                                  : (o.fill == Fill::x || o.fill == Fill::both);
    bool fill_along = horizontal ? (o.fill == Fill::x || o.fill == Fill::both)
                                 : (o.fill == Fill::y || o.fill == Fill::both);
    if (horizontal) {
        if (fill_across)
            align &= ~Qt::AlignVertical_Mask;
        else if (!(align & Qt::AlignVertical_Mask))
            align |= Qt::AlignVCenter;
        if (o.expand && !fill_along && !(align & Qt::AlignHorizontal_Mask)) align |= Qt::AlignHCenter;
        if (fill_along || !o.expand) align &= ~Qt::AlignHorizontal_Mask;
    } else {
        if (fill_across)
            align &= ~Qt::AlignHorizontal_Mask;
        else if (!(align & Qt::AlignHorizontal_Mask))
            align |= Qt::AlignHCenter;
        if (o.expand && !fill_along && !(align & Qt::AlignVertical_Mask)) align |= Qt::AlignVCenter;
        if (fill_along || !o.expand) align &= ~Qt::AlignVertical_Mask;
    }
    box->addWidget(child);
    auto* item = new PadItem(take_item(box, child), o.pad, grow, align);
    int split = spacer_index(box);
    int at = o.side == Side::right ? split + 1 : split;
    box->insertItem(at, item);
    if (o.expand) box->setStretch(at, 1);
    if (o.show) show_placed(child);
}

QGridLayout* grid_of(QWidget* parent) {
    if (auto* g = qobject_cast<QGridLayout*>(parent->layout())) return g;
    delete parent->layout();
    auto* g = new QGridLayout(parent);
    g->setContentsMargins(0, 0, 0, 0);
    g->setSpacing(0);
    return g;
}

void grid(QWidget* child, int row, int column, const std::string& sticky, Pad p, int rowspan,
          int columnspan) {
    QWidget* parent = child->parentWidget();
    if (!parent) throw std::logic_error("grid: the widget has no parent");
    QGridLayout* g = grid_of(parent);
    auto has = [&](char c) { return sticky.find(c) != std::string::npos; };
    Qt::Alignment align{};
    if (!(has('e') && has('w')))
        align |= has('w') ? Qt::AlignLeft : has('e') ? Qt::AlignRight : Qt::AlignHCenter;
    if (!(has('n') && has('s')))
        align |= has('n') ? Qt::AlignTop : has('s') ? Qt::AlignBottom : Qt::AlignVCenter;
    g->addWidget(child, row, column);
    auto* item = new PadItem(take_item(g, child), p, {}, align);
    g->addItem(item, row, column, rowspan, columnspan, align);
    show_placed(child);
}

Batch::Batch(QWidget* w) {
    for (QWidget* p = w; p && p->isVisible(); p = p->isWindow() ? nullptr : p->parentWidget()) {
        QLayout* l = p->layout();
        if (!l || !l->isEnabled()) continue;
        l->setEnabled(false);
        held_.emplace_back(p);
    }
    // Nothing is painted before the batch ends, so the hidden time is never seen.
    if (w && w->isVisible() && !w->isWindow()) {
        hidden_ = w;
        w->hide();
    }
}

Batch::~Batch() {
    for (const QPointer<QWidget>& p : held_)
        if (p && p->layout()) p->layout()->setEnabled(true);
    if (hidden_) hidden_->show();
    // From the window down: each layout then places its children at their final sizes.
    for (auto it = held_.rbegin(); it != held_.rend(); ++it)
        if (*it && (*it)->layout()) (*it)->layout()->activate();
}

void destroy_children(QWidget* parent) {
    const auto kids = parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* w : kids) delete w;
}

}  // namespace ui
