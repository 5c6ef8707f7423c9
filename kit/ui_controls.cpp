/*
 * Builds the kit's basic controls on Qt widgets, with frames and buttons painting themselves from
 * stored colour strings. Setters change the stored value and ask for a repaint, and the paint code
 * then picks the colours for the current state. The segmented switch is a frame holding checkable
 * buttons in an exclusive group, so Qt's checked state is its single record of the choice. The tab
 * view pairs a tab bar with a stack of pages and relies on both having the same order, since an
 * index in one is used directly in the other. User actions arrive as Qt signals and are passed to
 * the stored commands through guard::run.
 */
#include "kit/ui_controls.h"

#include <algorithm>
#include <stdexcept>

#include <QBoxLayout>
#include <QButtonGroup>
#include <QPainter>

#include "core/vesk_guard.h"
#include "kit/ui_paint.h"
#include "kit/ui_theme.h"

namespace ui {

// A null bar is ignored, and fractions outside 0 to 1 are clamped, so callers can pass raw ratios.
void set_fraction(QProgressBar* bar, double f) {
    if (!bar) return;
    // A range of 0 to 0 is Qt's busy display, in which a value would show nothing. The first real
    // fraction therefore switches the bar to measured progress.
    if (bar->maximum() == 0) bar->setRange(0, BAR_STEPS);
    bar->setValue(static_cast<int>(std::clamp(f, 0.0, 1.0) * BAR_STEPS));
}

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
    // A border needs both a positive width and a valid colour. With neither fill nor border
    // nothing is painted, and the parent shows through.
    bool fill = is_colour(fill_), border = border_width_ > 0 && is_colour(border_color_);
    if (!fill && !border) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, radius_ > 0);
    double half = border ? border_width_ / 2.0 : 0.0;
    // Qt centres a pen on the outline, so the rectangle is inset by half the border to keep all of
    // it inside the widget. A border of 2 moves each side in by 1.
    QRectF r = QRectF(rect()).adjusted(half, half, -half, -half);
    p.setPen(border ? QPen(qc(border_color_), border_width_) : Qt::NoPen);
    p.setBrush(fill ? QBrush(qc(fill_)) : Qt::NoBrush);
    if (radius_ > 0)
        p.drawRoundedRect(r, std::max(0.0, radius_ - half), std::max(0.0, radius_ - half));
    else
        p.drawRect(r);
}

Button::Button(QWidget* parent, const std::string& text, const ButtonStyle& style,
               std::function<void()> command)
    : QPushButton(QString::fromStdString(text), parent), style_(style), command_(std::move(command)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFont(qfont(style_.font));
    // A width or height of zero or less leaves that side to the layout, which then goes by
    // sizeHint.
    if (style_.width > 0) setFixedWidth(style_.width);
    if (style_.height > 0) setFixedHeight(style_.height);
    connect(this, &QPushButton::clicked, this, [this] { invoke(); });
}

void Button::invoke() {
    // A button without a command is valid: Segmented creates its buttons that way and listens to
    // their clicked signal itself.
    if (!command_) return;
    auto cmd = command_;  // the command may destroy this button
    guard::run("button command", cmd);
}

void Button::set_fill(const std::string& c) {
    style_.fill = c;
    update();
}
void Button::set_text_color(const std::string& c) {
    style_.text_color = c;
    update();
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

QSize Button::sizeHint() const {
    QFontMetrics fm(font());
    // Without a set width the text gets 14 pixels on either side, so a 60-pixel text asks for 88.
    // Segmented uses this width as the minimum for its buttons.
    return QSize(style_.width > 0 ? style_.width : fm.horizontalAdvance(text()) + 28,
                 style_.height > 0 ? style_.height : fm.height() + 10);
}

// Painted by hand (rounded fill, optional border, centred text) instead of a style sheet,
// which keeps the window quick to build.
void Button::paintEvent(QPaintEvent*) {
    const ButtonStyle& s = style_;
    bool checked = isCheckable() && isChecked();
    bool hover = hover_ && isEnabled();
    // Checked and unchecked states have separate hover colours, and an empty hover colour falls
    // back to the plain fill of the same state. A disabled button does not react to the pointer,
    // because `hover` is false for it.
    std::string fill = checked ? (hover && !s.checked_hover.empty() ? s.checked_hover : s.checked_fill)
                               : (hover && !s.hover.empty() ? s.hover : s.fill);
    if (fill.empty()) fill = C["accent"];
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    bool border = s.border_width > 0 && is_colour(s.border_color);
    double half = border ? s.border_width / 2.0 : 0.0;
    QRectF r = QRectF(rect()).adjusted(half, half, -half, -half);
    p.setPen(border ? QPen(qc(s.border_color), s.border_width) : Qt::NoPen);
    // Only an empty fill was replaced by the accent colour above. A non-empty value that is not a
    // colour means no fill, so such a button shows its text and perhaps a border.
    p.setBrush(is_colour(fill) ? QBrush(qc(fill)) : Qt::NoBrush);
    if (is_colour(fill) || border) p.drawRoundedRect(r, s.radius, s.radius);
    std::string fg = isEnabled() ? s.text_color : (s.text_disabled.empty() ? C["muted"] : s.text_disabled);
    // A text colour that is_colour rejects is replaced by the theme's text colour, so the label is
    // still drawn in a defined colour.
    p.setPen(qc(is_colour(fg) ? fg : C["text"]));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

Segmented::Segmented(QWidget* parent, const std::vector<std::string>& values, const SegmentStyle& s,
                     std::function<void(const std::string&)> command)
    : Frame(parent, s.fill, 6, 0, ""), command_(std::move(command)) {
    // The buttons are 4 pixels lower than the switch, which makes room for the 2-pixel margins
    // above and below: a height of 28 gives buttons of 24.
    setFixedHeight(s.height);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    ButtonStyle seg;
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
        // Stops the layout from squeezing a segment below the width of its text.
        b->setMinimumWidth(b->sizeHint().width());
        group->addButton(b);
        row->addWidget(b);
        buttons_.emplace_back(v, b);
        // The value is captured by copy because the loop variable refers to the constructor's
        // argument, which is gone by the time of a click.
        connect(b, &QPushButton::clicked, this, [this, v] { click(v); });
    }
}

// Checking one button makes the exclusive group uncheck the previous one. setChecked does not emit
// clicked, so a change from code does not run the command. An unknown value leaves the selection
// as it was.
void Segmented::set(const std::string& value) {
    for (auto& [v, b] : buttons_)
        if (v == value) b->setChecked(true);
}

std::string Segmented::get() const {
    for (const auto& [v, b] : buttons_)
        if (b->isChecked()) return v;
    // Reached when no segment is checked, which is the state after construction until the first
    // set() or click.
    return "";
}

void Segmented::click(const std::string& value) {
    set(value);
    // The selection is set before the command runs, so get() already returns the new value inside
    // it. Clicking the segment that is already selected runs the command again.
    if (!command_) return;
    auto cmd = command_;
    guard::run("switch command", [&] { cmd(value); });
}

namespace {
// The pages of a tab view, sized by the page on show. A stacked widget asks every page for
// its size, so each change on a hidden page would measure all of its texts again; the
// window's size never comes from its pages, and a page is laid out when it is shown.
class PageStack : public QStackedWidget {
  public:
    explicit PageStack(QWidget* parent) : QStackedWidget(parent) {
        // The size hints depend on the current page, so a page change has to tell the parent
        // layout to ask for them again.
        connect(this, &QStackedWidget::currentChanged, this, [this] { updateGeometry(); });
    }
    QSize sizeHint() const override {
        QWidget* w = currentWidget();
        // An empty stack returns an invalid size, which in Qt means that there is no preference.
        return w ? w->sizeHint() : QSize();
    }
    QSize minimumSizeHint() const override {
        QWidget* w = currentWidget();
        return w ? w->minimumSizeHint() : QSize();
    }
    bool hasHeightForWidth() const override {
        QWidget* w = currentWidget();
        return w && w->hasHeightForWidth();
    }
    int heightForWidth(int width) const override {
        QWidget* w = currentWidget();
        return w ? w->heightForWidth(width) : -1;
    }
};
}  // namespace

TabView::TabView(QWidget* parent) : QWidget(parent) {
    // Created without a parent; adding the bar to the strip's layout below makes the strip its
    // owner.
    bar_ = new QTabBar;
    bar_->setDrawBase(false);
    bar_->setExpanding(false);
    bar_->setFocusPolicy(Qt::NoFocus);
    // Without scroll buttons all tabs must fit, which is why add() fixes the bar at its full size.
    bar_->setUsesScrollButtons(false);
    pages_ = new PageStack(this);
    // The strip around the tab buttons: a one-pixel edge, so that it stands out from a
    // background of nearly its own colour.
    strip_ = new Frame(this, "", 8, 1, "");
    auto* edge = new QHBoxLayout(strip_);
    edge->setContentsMargins(1, 1, 1, 1);
    edge->addWidget(bar_);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(6);
    box->addWidget(strip_, 0, Qt::AlignHCenter);
    box->addWidget(pages_, 1);
    // The link runs one way: the bar leads and the stack follows. Changing the stack alone would
    // leave the wrong tab highlighted.
    connect(bar_, &QTabBar::currentChanged, pages_, &QStackedWidget::setCurrentIndex);
}

// Returns an empty page owned by the stack, for the caller to fill. The page goes in before its
// tab because the bar reports its first tab as current at once, and the stack must hold that index
// by then.
QWidget* TabView::add(const std::string& name) {
    auto* page = new QWidget;
    pages_->addWidget(page);
    bar_->addTab(QString::fromStdString(name));
    // Applies the style and font before measuring, so that the size fixed on the next line fits
    // the tabs as they will be drawn. It is measured again for each added tab.
    bar_->ensurePolished();
    bar_->setFixedSize(bar_->sizeHint());
    return page;
}

// The visible label is the key, so with equal labels the first tab is found. An unknown name gives
// null here, whereas set() throws.
QWidget* TabView::tab(const std::string& name) const {
    for (int i = 0; i < bar_->count(); ++i)
        if (bar_->tabText(i).toStdString() == name) return pages_->widget(i);
    return nullptr;
}

std::string TabView::get() const {
    int i = bar_->currentIndex();
    return i < 0 ? "" : bar_->tabText(i).toStdString();
}

void TabView::set(const std::string& name) {
    for (int i = 0; i < bar_->count(); ++i)
        if (bar_->tabText(i).toStdString() == name) {
            bar_->setCurrentIndex(i);
            // The bar sends no signal when the index is already current, so the stack is also set
            // directly to keep the two in step.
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

}  // namespace ui
