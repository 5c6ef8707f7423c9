/*
 * Builds the program's widgets on Qt, largely painted by hand from colour strings. pack and grid
 * place a child in its parent's layout and wrap the layout item in a PadItem that carries the
 * margins; Card, Tile and kv are assembled with them from Frame and Label. Card and Tile copy
 * panel and line colours from the palette C in their constructors, so a changed palette reaches
 * those only when they are built again. Canvas stores drawing items and replays them on each
 * paint; chart and cap_chart clear that list and fill it anew.
 */
#include "app/ui_widgets.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QDate>
#include <QEvent>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>

#include "app/ui_theme.h"
#include "core/vesk_format.h"
#include "core/vesk_guard.h"
#include "platform/win_fonts.h"

namespace ui {

// ---------------------------------------------------------------- fonts

QString installed_family(const std::string& family) {
    // The family as the font database knows it: a family this system lacks is replaced by
    // its first installed stand-in, so text layout never runs the system's fallback search.
    static std::map<std::string, QString> cache;
    // The answer for a family is worked out once and then reused for the life of the process.
    auto it = cache.find(family);
    if (it != cache.end()) return it->second;
    QString want = QString::fromStdString(family);
    QString use = want;
    // The font database can be asked only while a QGuiApplication exists; without one the
    // requested name is used as it stands.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && !QFontDatabase::hasFamily(want)) {
        for (const auto& [name, subs] : win::font_substitutes()) {
            if (name != family) continue;
            for (const std::string& sub : subs)
                if (QFontDatabase::hasFamily(QString::fromStdString(sub))) {
                    use = QString::fromStdString(sub);
                    break;
                }
        }
    }
    cache[family] = use;
    return use;
}

// A size counts as points or pixels depending on the flag in Font. Qt rejects pixel sizes of zero
// and below, so those become 1.
QFont qfont(const Font& f) {
    QFont q(installed_family(f.family));
    if (f.points)
        q.setPointSize(f.size);
    else
        q.setPixelSize(std::max(1, f.size));
    q.setBold(f.bold);
    return q;
}

// The result is measured in pixels, so it does not follow the point scaling that the chart texts
// use.
Font font(int size, bool bold) {
    return Font{F, size, bold, false};
}

// Runs once per process. A call made before the application object exists returns without setting
// the flag, so a later call can still do the work.
void install_fonts() {
    static bool done = false;
    if (done || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    done = true;
    for (const std::string& file : win::private_font_files())
        QFontDatabase::addApplicationFont(QString::fromStdString(file));
    // These substitutions serve fonts that are requested from Qt by name without passing through
    // installed_family.
    for (const auto& [family, subs] : win::font_substitutes()) {
        QStringList list;
        for (const std::string& s : subs) list << QString::fromStdString(s);
        QFont::insertSubstitutions(QString::fromStdString(family), list);
    }
}

// ---------------------------------------------------------------- pack and grid

namespace {

// QWIDGETSIZE_MAX is Qt's value for "no limit". Adding margins of 28 to it must still give
// QWIDGETSIZE_MAX, not a larger number that Qt does not accept as a size.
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
        // The alignment is needed twice: the layout reads it from this wrapper, while the inner
        // item uses its own copy to place the widget inside the rectangle it is given.
        inner_->setAlignment(align);
    }
    // The wrapper owns the inner layout item. Deleting that item does not delete the widget, which
    // belongs to its parent.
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
        // The layout hands out the outer rectangle and the widget gets what the margins leave: a
        // cell 100 wide with 14 on both sides gives it 72. geometry() adds the margins back, so
        // the layout reads the rectangle it set.
        inner_->setGeometry(r.adjusted(pad_.l, pad_.t, -pad_.r, -pad_.b));
    }
    QRect geometry() const override { return inner_->geometry().adjusted(-pad_.l, -pad_.t, pad_.r, pad_.b); }
    bool hasHeightForWidth() const override { return inner_->hasHeightForWidth(); }
    int heightForWidth(int w) const override {
        // The side margins come off the width before asking, and the top and bottom margins go
        // onto the answer. A negative answer means the height does not depend on the width and is
        // passed on as it is; with margins of 20 added, -1 would look like a real height of 19.
        int h = inner_->heightForWidth(w - pad_.l - pad_.r);
        return h < 0 ? h : h + pad_.t + pad_.b;
    }
    int minimumHeightForWidth(int w) const override {
        int h = inner_->minimumHeightForWidth(w - pad_.l - pad_.r);
        return h < 0 ? h : h + pad_.t + pad_.b;
    }
    // When a child widget is deleted, Qt finds its layout item by comparing widget(). Forwarding
    // it lets the layout drop this wrapper, and the margins with it.
    QWidget* widget() const override { return inner_->widget(); }
    // The inner item caches its size hints, so a change in the widget must reach it or the layout
    // would keep using old sizes.
    void invalidate() override { inner_->invalidate(); }
    QSizePolicy::ControlTypes controlTypes() const override { return inner_->controlTypes(); }

  private:
    QSize grow(QSize s) const {
        // A hidden widget makes the item empty, and its margins must vanish too or a gap would
        // stay in its place.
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
    // takeAt gives up ownership of the item, which then passes to the PadItem built around it.
    return i < 0 ? nullptr : layout->takeAt(i);
}

// The stacking layout of `parent`: a box whose free space lies in one spacer, the items
// of side top/left before it and those of side right after it.
QBoxLayout* stack_of(QWidget* parent, bool horizontal) {
    // The first pack into a parent fixes its direction: an existing box is reused whatever
    // `horizontal` says. Children of one parent should therefore not mix side top with left or
    // right.
    if (auto* box = qobject_cast<QBoxLayout*>(parent->layout())) return box;
    delete parent->layout();
    QBoxLayout* box = horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(parent))
                                 : static_cast<QBoxLayout*>(new QVBoxLayout(parent));
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    // This spacer divides the two groups of items. With stretch 0 it takes the free space until
    // some item is packed with expand.
    box->addStretch(0);
    box->setProperty("vesk_split", 0);
    return box;
}

// Searched afresh on each call, because every item inserted before the spacer moves it along. A
// PadItem does not report a spacer, so it cannot be mistaken for one.
int spacer_index(QBoxLayout* box) {
    for (int i = 0; i < box->count(); ++i)
        if (box->itemAt(i)->spacerItem()) return i;
    return box->count();
}

}  // namespace

// Works out the alignment from anchor and fill, lets Qt create the layout item, wraps it with the
// margins and inserts it next to the spacer. Throws logic_error when the child has no parent, as
// there is then no layout to use.
void pack(QWidget* child, const PackOpts& o) {
    QWidget* parent = child->parentWidget();
    if (!parent) throw std::logic_error("pack: the widget has no parent");
    bool horizontal = o.side != Side::top;
    QBoxLayout* box = stack_of(parent, horizontal);
    Qt::Orientations grow{};
    if (o.expand) grow = horizontal ? Qt::Horizontal : Qt::Vertical;
    // In Qt an item with an alignment on an axis keeps its preferred size there, and one without
    // fills its slot. The branches below therefore express "fill" by clearing the alignment of
    // that axis.
    Qt::Alignment align = o.anchor;
    bool fill_across = horizontal ? (o.fill == Fill::y || o.fill == Fill::both)
                                  : (o.fill == Fill::x || o.fill == Fill::both);
    bool fill_along = horizontal ? (o.fill == Fill::x || o.fill == Fill::both)
                                 : (o.fill == Fill::y || o.fill == Fill::both);
    // In a row, height is the cross axis: filling it clears the vertical alignment, otherwise the
    // anchor or the centre applies. Along the row an alignment matters only for an expanding item
    // that does not fill; without expand the slot has no spare width to align in.
    if (horizontal) {
        if (fill_across)
            align &= ~Qt::AlignVertical_Mask;
        else if (!(align & Qt::AlignVertical_Mask))
            align |= Qt::AlignVCenter;
        if (o.expand && !fill_along && !(align & Qt::AlignHorizontal_Mask)) align |= Qt::AlignHCenter;
        if (fill_along || !o.expand) align &= ~Qt::AlignHorizontal_Mask;
    } else {
        // The same rules with the axes swapped. Side top with Fill::x ends without a horizontal
        // alignment and spans the column; with Fill::none and no anchor it is centred.
        if (fill_across)
            align &= ~Qt::AlignHorizontal_Mask;
        else if (!(align & Qt::AlignHorizontal_Mask))
            align |= Qt::AlignHCenter;
        if (o.expand && !fill_along && !(align & Qt::AlignVertical_Mask)) align |= Qt::AlignVCenter;
        if (fill_along || !o.expand) align &= ~Qt::AlignVertical_Mask;
    }
    // The widget is added at the end only so that Qt creates its item; that item is taken out at
    // once and returns inside the PadItem.
    box->addWidget(child);
    auto* item = new PadItem(take_item(box, child), o.pad, grow, align);
    int split = spacer_index(box);
    // Left items go in just before the spacer and keep their packing order; right items go in just
    // after it, so the first one packed ends up outermost. Packing left A, left B, right C, right
    // D gives A, B, spacer, D, C.
    int at = o.side == Side::right ? split + 1 : split;
    box->insertItem(at, item);
    // Stretch 1 lets the item take free space ahead of the spacer, whose stretch is 0; several
    // expanding items share it equally.
    if (o.expand) box->setStretch(at, 1);
    // Qt keeps a child hidden if it is created after its parent was shown, and icon_chip hides its
    // label on purpose, so placing a widget also shows it.
    child->show();
}

// Returns the parent's grid, creating it on first use. Any other kind of layout is deleted first,
// since a widget can hold just one.
QGridLayout* grid_of(QWidget* parent) {
    if (auto* g = qobject_cast<QGridLayout*>(parent->layout())) return g;
    delete parent->layout();
    auto* g = new QGridLayout(parent);
    g->setContentsMargins(0, 0, 0, 0);
    g->setSpacing(0);
    return g;
}

// The letters in `sticky` name the cell edges the widget holds on to. Both letters of an axis make
// it fill that axis, one aligns it there, none centres it: "nw" is top left, "w" is left and
// vertically centred, "ew" spans the width.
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
    // Added to a single cell first to obtain Qt's item; the row and column spans are applied when
    // the wrapped item goes back in.
    g->addWidget(child, row, column);
    auto* item = new PadItem(take_item(g, child), p, {}, align);
    g->addItem(item, row, column, rowspan, columnspan, align);
    child->show();
}

// Deletes at once instead of through deleteLater, so the parent is empty on return and can be
// refilled straight away. The parent's layout object stays.
void destroy_children(QWidget* parent) {
    const auto kids = parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* w : kids) delete w;
}

// ---------------------------------------------------------------- frames and labels

namespace {
QColor qc(const std::string& c) {
    return QColor(QString::fromStdString(c));
}
// An empty string and "transparent" both mean that nothing is painted; neither may reach qc as if
// it were a colour.
bool is_colour(const std::string& c) {
    return !c.empty() && c != "transparent";
}
}  // namespace

Frame::Frame(QWidget* parent, std::string fill, int radius, int border_width, std::string border_color)
    : QFrame(parent),
      fill_(std::move(fill)),
      border_color_(std::move(border_color)),
      radius_(radius),
      border_width_(border_width) {}

void Frame::set_fill(const std::string& c) {
    fill_ = c;
    update();
}
void Frame::set_border_color(const std::string& c) {
    border_color_ = c;
    update();
}
void Frame::set_border_width(int w) {
    border_width_ = w;
    update();
}

void Frame::paintEvent(QPaintEvent*) {
    bool fill = is_colour(fill_), border = border_width_ > 0 && is_colour(border_color_);
    if (!fill && !border) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, radius_ > 0);
    // A pen is centred on the outline, so the rectangle shrinks by half the border to keep the
    // stroke inside the widget. A border of 1 insets it by 0.5 and turns a radius of 14 into 13.5.
    double half = border ? border_width_ / 2.0 : 0.0;
    QRectF r = QRectF(rect()).adjusted(half, half, -half, -half);
    p.setPen(border ? QPen(qc(border_color_), border_width_) : Qt::NoPen);
    p.setBrush(fill ? QBrush(qc(fill_)) : Qt::NoBrush);
    if (radius_ > 0)
        p.drawRoundedRect(r, std::max(0.0, radius_ - half), std::max(0.0, radius_ - half));
    else
        p.drawRect(r);
}

Label::Label(QWidget* parent, const std::string& text, const Font& f, const std::string& text_color)
    : QLabel(QString::fromStdString(text), parent) {
    setFont(qfont(f));
    // Without this Qt guesses the format, and a text containing tags would be shown as markup.
    setTextFormat(Qt::PlainText);
    set_text_color(text_color);
}

void Label::set_text(const std::string& t) {
    setText(QString::fromStdString(t));
}

void Label::set_text_color(const std::string& c) {
    text_color_ = c;
    // An empty colour leaves the palette alone, so the label keeps the colour it already has.
    if (c.empty()) return;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, qc(c));
    p.setColor(QPalette::Text, qc(c));
    setPalette(p);
}

void Label::set_fill(const std::string& c) {
    fill_ = c;
    update();
}

void Label::set_radius(int r) {
    radius_ = r;
    update();
}

// Sets the greatest width in pixels before the text wraps; zero or less turns wrapping off and
// lifts the width limit.
void Label::set_wrap(int px) {
    wrap_ = px;
    setWordWrap(px > 0);
    setMaximumWidth(px > 0 ? px : QWIDGETSIZE_MAX);
}

// The label is not laid out wider than wrap_, so its height must be computed for that width:
// offered 500 with a wrap of 320, it answers for 320.
int Label::heightForWidth(int w) const {
    return QLabel::heightForWidth(wrap_ > 0 ? std::min(w, wrap_) : w);
}

// A wrapping label asks for the width its text needs, up to wrap_, and for the height that goes
// with that width.
QSize Label::sizeHint() const {
    if (wrap_ <= 0) return QLabel::sizeHint();
    QMargins m = contentsMargins();
    // The width the wrapping layout itself needs for the text: a plain advance can fall a
    // pixel short of it, and the label would then break its last word onto a second line.
    QRect text_box = QFontMetrics(font()).boundingRect(QRect(0, 0, wrap_, 1 << 20), Qt::TextWordWrap, text());
    // One spare pixel is added to the measured width. Without margins a text 100 wide asks for
    // 101, while a longer one stops at wrap_.
    int line = text_box.width() + m.left() + m.right() + 1;
    int w = std::min(line, wrap_);
    return QSize(w, heightForWidth(w));
}

void Label::paintEvent(QPaintEvent* e) {
    // A label whose text is empty shows no fill either: no blank pill in its place.
    if (is_colour(fill_) && !text().isEmpty()) {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, radius_ > 0);
        p.setPen(Qt::NoPen);
        p.setBrush(qc(fill_));
        if (radius_ > 0)
            p.drawRoundedRect(QRectF(rect()), radius_, radius_);
        else
            p.drawRect(rect());
    }
    // The text is drawn last, over the fill.
    QLabel::paintEvent(e);
}

// ---------------------------------------------------------------- buttons

Button::Button(QWidget* parent, const std::string& text, const ButtonStyle& style,
               std::function<void()> command)
    : QPushButton(QString::fromStdString(text), parent), style_(style), command_(std::move(command)) {
    setCursor(Qt::PointingHandCursor);
    // Clicking a button leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setFont(qfont(style_.font));
    if (style_.width > 0) setFixedWidth(style_.width);
    if (style_.height > 0) setFixedHeight(style_.height);
    connect(this, &QPushButton::clicked, this, [this] { invoke(); });
}

void Button::invoke() {
    if (!command_) return;
    auto cmd = command_;  // the command may destroy this button
    // The local copy keeps the function alive while it runs. No member may be used after this
    // call, because the button can be gone by then.
    guard::run("button command", cmd);
}

void Button::set_fill(const std::string& c) {
    style_.fill = c;
    update();
}
void Button::set_hover(const std::string& c) {
    style_.hover = c;
    update();
}
void Button::set_text_color(const std::string& c) {
    style_.text_color = c;
    update();
}
void Button::set_command(std::function<void()> command) {
    command_ = std::move(command);
}

void Button::enterEvent(QEnterEvent* e) {
    hover_ = true;
    update();
    QPushButton::enterEvent(e);
}

void Button::leaveEvent(QEvent* e) {
    hover_ = false;
    update();
    QPushButton::leaveEvent(e);
}

// A fixed width or height from the style wins; otherwise room is added around the text, so one 60
// pixels wide gives a button of 88.
QSize Button::sizeHint() const {
    QFontMetrics fm(font());
    return QSize(style_.width > 0 ? style_.width : fm.horizontalAdvance(text()) + 28,
                 style_.height > 0 ? style_.height : fm.height() + 10);
}

// Painted by hand (rounded fill, optional border, centred text) instead of a style sheet,
// which keeps the window quick to build.
void Button::paintEvent(QPaintEvent*) {
    const ButtonStyle& s = style_;
    bool checked = isCheckable() && isChecked();
    bool hover = hover_ && isEnabled();
    // The checked state is decided first, then hover, and a hover colour counts only if the style
    // sets one. A disabled button shows no hover. An empty result becomes the accent colour, while
    // "transparent" stays and paints no fill.
    std::string fill = checked ? (hover && !s.checked_hover.empty() ? s.checked_hover : s.checked_fill)
                               : (hover && !s.hover.empty() ? s.hover : s.fill);
    if (fill.empty()) fill = C["accent"];
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    bool border = s.border_width > 0 && is_colour(s.border_color);
    double half = border ? s.border_width / 2.0 : 0.0;
    QRectF r = QRectF(rect()).adjusted(half, half, -half, -half);
    p.setPen(border ? QPen(qc(s.border_color), s.border_width) : Qt::NoPen);
    p.setBrush(is_colour(fill) ? QBrush(qc(fill)) : Qt::NoBrush);
    if (is_colour(fill) || border) p.drawRoundedRect(r, s.radius, s.radius);
    // A disabled button without a colour of its own uses the muted one, and a text colour that
    // cannot be painted falls back to the normal text colour.
    std::string fg = isEnabled() ? s.text_color : (s.text_disabled.empty() ? C["muted"] : s.text_disabled);
    p.setPen(qc(is_colour(fg) ? fg : C["text"]));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

// Lays out a row of checkable buttons in an exclusive group, so checking one unchecks the others.
// No segment is selected until set is called or the user clicks.
Segmented::Segmented(QWidget* parent, const std::vector<std::string>& values, const SegmentStyle& s,
                     std::function<void(const std::string&)> command)
    : Frame(parent, s.fill, 6, 0, ""), command_(std::move(command)) {
    setFixedHeight(s.height);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    ButtonStyle seg;
    // The row has margins of 2 above and below, so a control 30 high holds buttons 26 high.
    seg.height = s.height - 4;
    seg.radius = 5;
    seg.font = s.font;
    seg.fill = s.unselected;
    seg.hover = s.unselected_hover;
    seg.checked_fill = s.selected;
    seg.checked_hover = s.selected_hover;
    seg.text_color = s.text_color;
    for (const std::string& v : values) {
        auto* b = new Button(this, v, seg);
        b->setCheckable(true);
        b->setMinimumWidth(b->sizeHint().width());
        group->addButton(b);
        row->addWidget(b);
        buttons_.emplace_back(v, b);
        // The segments are built without a command of their own; a click reaches the owner through
        // click, which passes on the segment's value.
        connect(b, &QPushButton::clicked, this, [this, v] { click(v); });
    }
}

// Moves the selection without running the command, so code can correct the switch without setting
// off its action. An unknown value leaves the selection as it was.
void Segmented::set(const std::string& value) {
    for (auto& [v, b] : buttons_)
        if (v == value) b->setChecked(true);
}

std::string Segmented::get() const {
    for (const auto& [v, b] : buttons_)
        if (b->isChecked()) return v;
    return "";
}

void Segmented::click(const std::string& value) {
    set(value);
    // Clicking the segment that is already selected gets here too, so the command must cope with
    // receiving the current value again.
    if (!command_) return;
    auto cmd = command_;
    guard::run("switch command", [&] { cmd(value); });
}

QPushButton* Segmented::segment(const std::string& value) const {
    for (const auto& [v, b] : buttons_)
        if (v == value) return b;
    return nullptr;
}

// A tab and its page share the same index in the bar and the stack, and the connection below
// relies on that to turn the page with the tab.
TabView::TabView(QWidget* parent) : QWidget(parent) {
    bar_ = new QTabBar(this);
    bar_->setDrawBase(false);
    bar_->setExpanding(false);
    bar_->setFocusPolicy(Qt::NoFocus);
    bar_->setUsesScrollButtons(false);
    pages_ = new QStackedWidget(this);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(6);
    box->addWidget(bar_, 0, Qt::AlignHCenter);
    box->addWidget(pages_, 1);
    connect(bar_, &QTabBar::currentChanged, pages_, &QStackedWidget::setCurrentIndex);
}

QWidget* TabView::add(const std::string& name) {
    auto* page = new QWidget;
    // The page goes in before its tab: adding the first tab emits currentChanged, and the stack
    // must already have a page to show. The stack also becomes the owner of the page, which was
    // created without a parent.
    pages_->addWidget(page);
    bar_->addTab(QString::fromStdString(name));
    // The bar is measured again after each added tab. Polishing first makes sure that the style
    // and font are applied before the size is read.
    bar_->ensurePolished();
    bar_->setFixedSize(bar_->sizeHint());
    return page;
}

// Looks the page up by its tab text; with two equal names the first one is found, and an unknown
// name gives nullptr.
QWidget* TabView::tab(const std::string& name) const {
    for (int i = 0; i < bar_->count(); ++i)
        if (bar_->tabText(i).toStdString() == name) return pages_->widget(i);
    return nullptr;
}

std::string TabView::get() const {
    int i = bar_->currentIndex();
    return i < 0 ? "" : bar_->tabText(i).toStdString();
}

// The name must match the tab text exactly, and an unknown one throws out_of_range, so a caller
// with a remembered name has to be ready to catch it.
void TabView::set(const std::string& name) {
    for (int i = 0; i < bar_->count(); ++i)
        if (bar_->tabText(i).toStdString() == name) {
            bar_->setCurrentIndex(i);
            pages_->setCurrentIndex(i);
            return;
        }
    throw std::out_of_range("no tab named " + name);
}

std::vector<std::string> TabView::names() const {
    std::vector<std::string> out;
    for (int i = 0; i < bar_->count(); ++i) out.push_back(bar_->tabText(i).toStdString());
    return out;
}

// ---------------------------------------------------------------- icons and tints

const std::vector<std::pair<std::string, std::u16string>> ICONS = {
    {"battery", u"\uEBA7"},  {"drives", u"\uEDA2"}, {"cpu", u"\uE950"},      {"gpu", u"\uF211"},
    {"memory", u"\uE964"},   {"tests", u"\uE9D5"},  {"system", u"\uEA18"},   {"temp", u"\uE9CA"},
    {"keyboard", u"\uE765"}, {"screen", u"\uE7F4"}, {"speakers", u"\uE767"}, {"camera", u"\uE722"},
    {"mic", u"\uE720"},      {"flame", u"\uECAD"},  {"check", u"\uE73E"},
};

// An unknown key gets the same glyph as "check", so a caller has something to draw for any key.
std::u16string icon_glyph(const std::string& key) {
    for (const auto& [k, g] : ICONS)
        if (k == key) return g;
    return u"\uE73E";
}

// The order of preference is the one written here, not the order of `families`. An empty result
// means that neither icon font is present.
std::string pick_icon_family(const std::vector<std::string>& families) {
    for (const char* want : {"Segoe Fluent Icons", "Segoe MDL2 Assets"})
        if (std::find(families.begin(), families.end(), want) != families.end()) return want;
    return "";
}

namespace {
// Counts the searches through the installed families. icon_font keeps its answer, so the number
// stays at 1 after the first call.
int g_icon_lookups = 0;
}

Font icon_font(int size) {
    static std::optional<std::string> fam;
    if (!fam) {
        // The private font files must be registered before the families are listed, or an icon
        // font among them would be missed.
        install_fonts();
        ++g_icon_lookups;
        std::vector<std::string> families;
        for (const QString& f : QFontDatabase::families()) families.push_back(f.toStdString());
        fam = pick_icon_family(families);
    }
    // Without an icon font the normal text family is used.
    return Font{fam->empty() ? F : *fam, size, false, false};
}

int icon_font_lookups() {
    return g_icon_lookups;
}

namespace {
// Reads two hex digits starting at `at`, in either case: "1A" gives 1 * 16 + 10 = 26. A string
// that is too short or has another character there throws, so words such as "transparent" must not
// be passed in.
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

std::string tint(const std::string& color, double k, const std::string& base) {
    const std::string b = base.empty() ? C["panel"] : base;
    static const char* digits = "0123456789ABCDEF";
    std::string out = "#";
    for (std::size_t at : {1u, 3u, 5u}) {
        int b0 = hex_pair(b, at), b1 = hex_pair(color, at);
        auto v = numfmt::round_int(b0 + (b1 - b0) * k);
        // Keeps the digit lookup within range when k lies outside 0 to 1.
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
    // The glyph is set at 0.56 of the chip's side, cut to a whole number: a chip of 26 uses size
    // 14.
    chip->setFixedSize(size, size);
    chip->setAlignment(Qt::AlignCenter);
    chip->set_radius(8);
    chip->set_fill(tint(color, 0.22, bg));
    // Stays hidden until pack or grid places it, so it does not appear at the parent's corner
    // first.
    chip->hide();
    return chip;
}

// ---------------------------------------------------------------- Card and Tile

Card::Card(QWidget* parent, const std::string& title, const std::string& color, const std::string& sub_text,
           const std::string& icon)
    : Frame(parent, C["panel"], 14, 1, C["line"]) {
    // The card is a column of header row, optional sub line and body. The caller puts its own
    // widgets into body.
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
    // The badge starts with an empty text, and Label paints no fill for that, so nothing shows
    // until set_badge is called.
    badge = new Label(top, "", ui::font(10, true));
    badge->set_radius(8);
    badge->setFixedHeight(22);
    badge->setContentsMargins(8, 0, 8, 0);
    pack(badge, {Side::right});
    // Without a sub text no label is created, which is why resizeEvent tests `sub` before using
    // it.
    if (!sub_text.empty()) {
        sub = new Label(this, sub_text, ui::font(11), C["muted"]);
        sub->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        sub->set_wrap(320);
        pack(sub, {Side::top, Fill::x, false, pad(14, 14, 6, 0)});
    }
    body = new QWidget(this);
    // The body alone is packed with expand, so spare height goes there and the header keeps its
    // size.
    pack(body, {Side::top, Fill::both, true, pad(14, 14, 8, 12)});
}

// A state missing from STATE_COL is shown in the muted colour. "unknown" gets a plain panel fill,
// and other states get a faint tint of their own colour.
void Card::set_badge(const std::string& state, const std::string& text) {
    std::string col = STATE_COL.contains(state) ? STATE_COL[state] : C["muted"];
    badge->set_text(" " + text + " ");
    badge->set_fill(state == "unknown" ? C["panel2"] : tint(col, 0.16));
    badge->set_text_color(col);
}

void Card::resizeEvent(QResizeEvent* e) {
    Frame::resizeEvent(e);
    // The wrap width follows the card: 40 covers the side margins of 14 + 14 and leaves 12 to
    // spare. A card 360 wide wraps at 320, and below 240 the limit stays at 200.
    if (sub) sub->set_wrap(std::max(200, e->size().width() - 40));
}

// Builds a header with icon and title above a row that holds the ring on the left and the text on
// the right. `color` is the tile's own colour, which set uses again for the state "info".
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
    // The same side length as the image that _ring draws, so the ring is neither cut nor padded.
    ring->setFixedSize(92, 92);
    pack(ring, {Side::left});
    sub = new Label(row, "Reading…", ui::font(11), C["text2"]);
    sub->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    sub->set_wrap(120);
    pack(sub, {Side::left, Fill::both, true, padx(10, 0)});
    // The text's wrap width depends on the width of the row, not of the tile, so the tile watches
    // the row's resize events.
    row->installEventFilter(this);
    // Draws a placeholder without filling _last, so the first call of set is sure to draw.
    _ring(std::nullopt, "…", C["muted"]);
}

bool Tile::eventFilter(QObject* watched, QEvent* event) {
    if (watched == row && event->type() == QEvent::Resize && sub)
        sub->set_wrap(std::max(90, static_cast<QResizeEvent*>(event)->size().width() - 112));
    return Frame::eventFilter(watched, event);
}

void Tile::_ring(std::optional<double> frac, const std::string& text, const std::string& col) {
    _img = QPixmap::fromImage(ring_image(frac, col, text, 92));
    ring->setPixmap(_img);
}

void Tile::set(const std::string& big, const std::string& sub_text, const std::string& state,
               std::optional<double> frac) {
    std::string col = state == "info" ? color : STATE_COL.contains(state) ? STATE_COL[state] : C["muted"];
    // Holds what is visible, with the fraction rounded to two places. Moving from 0.501 to 0.504
    // with the same texts and colour leaves the key equal, and the ring is not drawn again.
    Key key{big, sub_text, col, frac ? std::optional<double>(numfmt::round_to(*frac, 2)) : std::nullopt};
    if (_last && *_last == key) return;
    _last = key;
    _ring(frac, big, col);
    sub->set_text(sub_text);
}

// ---------------------------------------------------------------- key/value rows

void kv(QWidget* body, const std::vector<KvRow>& rows, int wrap, int start) {
    // The old rows are deleted first, so kv can be called again on the same body to replace its
    // content; the grid layout itself is reused.
    destroy_children(body);
    grid_of(body);
    int i = start;
    for (const KvRow& row : rows) {
        auto* k = new Label(body, row.key, ui::font(11), C["text2"]);
        k->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // The key sticks to the top of its cell, so it stands beside the first line of a value
        // that wraps.
        grid(k, i, 0, "nw", pad(0, 14, 1, 1));
        auto* v = new Label(body, row.value.text, ui::font(11, true), row.value.color.value_or(C["text"]));
        v->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        v->set_wrap(wrap);
        grid(v, i, 1, "w", pad(0, 0, 1, 1));
        ++i;
    }
    // The value column takes the spare width, which keeps the keys together at the left.
    grid_of(body)->setColumnStretch(1, 1);
}

// ---------------------------------------------------------------- trees

Tree::Tree(QWidget* parent) : QTreeWidget(parent) {}

// Sets the colour of a tag, replacing an earlier one. Items already tagged keep their painted
// colour until set_tag is called for them again.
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
    // The tag is stored in column 0 under a role of its own, where tag_of reads it back; the
    // colour alone would not tell which tag was set.
    item->setData(0, Qt::UserRole + 1, QString::fromStdString(tag));
    std::string c = tag_color(tag);
    for (int col = 0; col < columnCount(); ++col) {
        if (c.empty())
            item->setData(col, Qt::ForegroundRole, QVariant());
        else
            item->setForeground(col, qc(c));
    }
}

std::string Tree::tag_of(const QTreeWidgetItem* item) const {
    return item->data(0, Qt::UserRole + 1).toString().toStdString();
}

// ---------------------------------------------------------------- canvas

Canvas::Canvas(QWidget* parent, int height, const std::string& bg)
    : QWidget(parent), height_(height), bg_(bg) {
    setMinimumHeight(height);
    setFocusPolicy(Qt::NoFocus);
}

void Canvas::delete_all() {
    items_.clear();
    update();
}

// Records the line and asks for a repaint. Items are painted in the order they were added, so
// later ones cover earlier ones. An empty `dash` means a solid line.
void Canvas::create_line(std::vector<QPointF> pts, const std::string& color, double width, bool smooth,
                         std::vector<double> dash) {
    CanvasItem it;
    it.kind = CanvasItem::Line;
    it.pts = std::move(pts);
    it.color = color;
    it.width = width;
    it.smooth = smooth;
    it.dash = std::move(dash);
    items_.push_back(std::move(it));
    update();
}

void Canvas::create_text(QPointF at, const std::string& text, const std::string& anchor,
                         const std::string& color, const Font& f) {
    CanvasItem it;
    it.kind = CanvasItem::Text;
    it.pts = {at};
    it.text = text;
    it.anchor = anchor;
    it.color = color;
    it.font = f;
    items_.push_back(std::move(it));
    update();
}

void Canvas::create_polygon(std::vector<QPointF> pts, const std::string& fill) {
    CanvasItem it;
    it.kind = CanvasItem::Polygon;
    it.pts = std::move(pts);
    it.color = fill;
    items_.push_back(std::move(it));
    update();
}

// The points `a` and `b` are opposite corners of the box that encloses the oval.
void Canvas::create_oval(QPointF a, QPointF b, const std::string& fill) {
    CanvasItem it;
    it.kind = CanvasItem::Oval;
    it.pts = {a, b};
    it.color = fill;
    items_.push_back(std::move(it));
    update();
}

void Canvas::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (on_resize) {
        // Running a copy keeps the function alive even if the callback assigns a new one to
        // on_resize.
        auto f = on_resize;
        guard::run("canvas resize", f);
    }
}

namespace {
// The toolkit's spline smoothing: quadratic pieces between the midpoints of the segments,
// starting at the first point and ending at the last.
QPainterPath smooth_path(const std::vector<QPointF>& p) {
    QPainterPath path(p.front());
    // A curve needs three points; with two the path is a straight line. The list must not be
    // empty, which paintEvent ensures by skipping lines of fewer than two points.
    if (p.size() < 3) {
        for (std::size_t i = 1; i < p.size(); ++i) path.lineTo(p[i]);
        return path;
    }
    for (std::size_t i = 0; i + 2 < p.size(); ++i) {
        // Inner points act as control points, so the curve bends towards them without having to
        // pass through them. Four points give two pieces: p0 to the middle of p1 and p2,
        // controlled by p1, then on to p3, controlled by p2.
        QPointF end = i + 3 == p.size() ? p[i + 2] : (p[i + 1] + p[i + 2]) / 2.0;
        path.quadTo(p[i + 1], end);
    }
    return path;
}
}  // namespace

void Canvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (is_colour(bg_)) p.fillRect(rect(), qc(bg_));
    p.setRenderHint(QPainter::Antialiasing, true);
    for (const CanvasItem& it : items_) {
        switch (it.kind) {
            case CanvasItem::Line: {
                if (it.pts.size() < 2) break;
                QPen pen(qc(it.color), it.width);
                pen.setCapStyle(Qt::FlatCap);
                pen.setJoinStyle(Qt::RoundJoin);
                if (!it.dash.empty()) {
                    QVector<qreal> pattern;
                    // Qt measures dashes in pen widths while callers give pixels, hence the
                    // division: {4, 3} at width 2 becomes 2 and 1.5. Widths below 1 count as 1,
                    // which also rules out dividing by zero.
                    for (double d : it.dash) pattern << d / std::max(1.0, it.width);
                    pen.setDashPattern(pattern);
                }
                p.setPen(pen);
                p.setBrush(Qt::NoBrush);
                if (it.smooth)
                    p.drawPath(smooth_path(it.pts));
                else
                    p.drawPolyline(it.pts.data(), static_cast<int>(it.pts.size()));
                break;
            }
            case CanvasItem::Polygon:
                p.setPen(Qt::NoPen);
                p.setBrush(qc(it.color));
                p.drawPolygon(it.pts.data(), static_cast<int>(it.pts.size()));
                break;
            case CanvasItem::Oval:
                p.setPen(Qt::NoPen);
                p.setBrush(qc(it.color));
                p.drawEllipse(QRectF(it.pts[0], it.pts[1]));
                break;
            case CanvasItem::Text: {
                QFont f = qfont(it.font);
                p.setFont(f);
                p.setPen(qc(it.color));
                QFontMetricsF fm(f);
                QString s = QString::fromStdString(it.text);
                double w = fm.horizontalAdvance(s), h = fm.height();
                QPointF at = it.pts[0];
                // Starts from text centred on the point and lets the anchor letters override an
                // axis: "w" puts the point at the left edge, "e" at the right, "n" at the top and
                // "s" at the bottom. With "e" alone the text stays vertically centred.
                double x = at.x() - w / 2, y = at.y() - h / 2;
                if (it.anchor.find('w') != std::string::npos) x = at.x();
                if (it.anchor.find('e') != std::string::npos) x = at.x() - w;
                if (it.anchor.find('n') != std::string::npos) y = at.y();
                if (it.anchor.find('s') != std::string::npos) y = at.y() - h;
                // drawText expects the baseline, so the ascent is added to the top edge.
                p.drawText(QPointF(x, y + fm.ascent()), s);
                break;
            }
        }
    }
}

// ---------------------------------------------------------------- charts

void chart(Canvas* canvas, const std::vector<ChartSeries>& series, double lo, double hi) {
    canvas->delete_all();
    // Before the first layout a canvas may be very narrow; the lower bound keeps the drawing area
    // positive.
    const double w = std::max(200, canvas->width());
    const double h = canvas->cfg_height();
    // Written as a negation so that a limit that is not a number is refused too. The canvas has
    // been cleared by now and stays empty.
    if (!(hi > lo)) return;  // no range to draw against
    // Aims at five steps, but none smaller than 10: a range of 20 to 100 has lines at 20, 36, 52,
    // 68, 84 and 100, while 0 to 30 has them at 0, 10, 20 and 30.
    int step = std::max(10, static_cast<int>((hi - lo) / 5));
    for (long gv = static_cast<long>(lo); gv <= static_cast<long>(hi); gv += step) {
        // Maps `lo` to 12 pixels above the bottom and `hi` to 18 below the top, which leaves room
        // for the series labels. At a height of 150 these are 138 and 18. Y further down must use
        // the same formula, or curves and grid would disagree.
        double y = h - 12 - (h - 30) * (gv - lo) / (hi - lo);
        canvas->create_line({{34, y}, {w - 8, y}}, C["line"]);
        canvas->create_text({30, y}, std::to_string(gv), "e", C["muted"], Font{F, 8, false, true});
    }
    // The time range spans the points of all series together, so their curves share one axis.
    std::size_t total = 0;
    double t0 = 0, tmax = 0;
    bool first = true;
    for (const ChartSeries& s : series)
        for (const auto& [t, v] : s.points) {
            ++total;
            if (first || t < t0) t0 = t;
            if (first || t > tmax) tmax = t;
            first = false;
        }
    if (total < 2) return;
    // The range is at least 1 wide, so points with equal times do not cause a division by zero in
    // X.
    const double t1 = std::max(tmax, t0 + 1);
    auto X = [&](double t) { return 36 + (w - 46) * (t - t0) / (t1 - t0); };
    // Values outside the limits are drawn on the nearest edge instead of leaving the plot.
    auto Y = [&](double v) { return h - 12 - (h - 30) * (std::min(std::max(v, lo), hi) - lo) / (hi - lo); };
    double lx = 40;
    for (const ChartSeries& s : series) {
        // A series with a single point has no line to draw but still gets its label with the
        // latest value.
        if (s.points.size() > 1) {
            std::vector<QPointF> pts;
            for (const auto& [t, v] : s.points) pts.emplace_back(X(t), Y(v));
            canvas->create_line(std::move(pts), s.color, 2.5, true);
        }
        if (!s.points.empty()) {
            std::string txt = s.label + " " + numfmt::fixed(s.points.back().second, 0);
            canvas->create_text({lx, 10}, txt, "nw", s.color, Font{F, 9, true, true});
            // The label width is estimated at 7 pixels per character plus a gap of 8: "CPU 54"
            // moves the next label from 40 to 90.
            lx += 7.0 * QString::fromStdString(txt).size() + 8;
        }
    }
}

void cap_chart(Canvas* c, const std::vector<CapacityPoint>& pts, double design, const std::string& col_in) {
    c->delete_all();
    const std::string col = col_in.empty() ? C["battery"] : col_in;
    const double w = std::max(300, c->width()), h = c->cfg_height();
    const double L = 44, R = 14, T = 12, B = 26;
    // Turns a percentage into a height, limited to 0 to 100. With a canvas 180 high the plot is
    // 142 high, so 80 % lies at 12 + 142 * 20 / 100 = 40.4.
    auto Y = [&](double pct) { return T + (h - T - B) * (100 - std::min(std::max(pct, 0.0), 100.0)) / 100; };
    for (int g : {100, 80, 60, 40, 20, 0}) {
        double y = Y(g);
        if (g == 80)
            c->create_line({{L, y}, {w - R, y}}, C["warn"], 1.0, false, {4, 3});
        else
            c->create_line({{L, y}, {w - R, y}}, C["line"]);
        c->create_text({L - 6, y}, std::to_string(g) + "%", "e", C["muted"], Font{F, 8, false, true});
    }
    c->create_text({w - R, Y(80) - 7}, "replace below 80%", "e", C["warn"], Font{F, 8, false, true});
    // Fewer than two readings, no design capacity or an unreadable date: the grid alone.
    if (pts.size() < 2 || !(design > 0)) return;
    std::vector<QDate> dates;
    for (const CapacityPoint& p : pts) {
        QDate d = QDate::fromString(QString::fromStdString(p.date), Qt::ISODate);
        if (!d.isValid()) return;
        dates.push_back(d);
    }
    // Counts at least one day, so readings that share a date do not divide by zero.
    const double span = std::max<qint64>(1, dates.front().daysTo(dates.back()));
    // Points are spaced by days, not by position in the list: readings on days 0, 10 and 40 put
    // the second at a quarter of the width. The list must be in date order for this to hold.
    auto X = [&](const QDate& d) { return L + (w - L - R) * dates.front().daysTo(d) / span; };
    std::vector<QPointF> curve;
    for (std::size_t i = 0; i < pts.size(); ++i)
        curve.emplace_back(X(dates[i]), Y(pts[i].full * 100 / design));
    // The filled area runs from the zero line at the left edge, where the first reading lies,
    // along the curve and back down to zero under the last one. It is created before the line and
    // dots so that they are painted over it.
    std::vector<QPointF> area{{L, Y(0)}};
    area.insert(area.end(), curve.begin(), curve.end());
    area.emplace_back(curve.back().x(), Y(0));
    c->create_polygon(std::move(area), tint(col, 0.22, C["panel2"]));
    c->create_line(curve, col, 2.5, false);
    for (const QPointF& p : curve) c->create_oval({p.x() - 3, p.y() - 3}, {p.x() + 3, p.y() + 3}, col);
    c->create_text({L, h - 10}, pts.front().date, "w", C["muted"], Font{F, 8, false, true});
    c->create_text({w - R, h - 10}, pts.back().date + " (today)", "e", C["muted"], Font{F, 8, false, true});
    // Uses the unlimited value: a reading of 104 % is labelled so, while its dot sits on the 100 %
    // line.
    auto pct = [&](const CapacityPoint& p) { return numfmt::fixed(p.full * 100 / design, 0) + "%"; };
    c->create_text({curve.front().x() + 6, curve.front().y() - 10}, pct(pts.front()), "w", C["text"],
                   Font{F, 9, true, true});
    c->create_text({curve.back().x() - 6, curve.back().y() - 10}, pct(pts.back()), "e", C["text"],
                   Font{F, 9, true, true});
}

// ---------------------------------------------------------------- message boxes

}  // namespace ui
