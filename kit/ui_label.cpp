// The kit's text label: its colours and fill, wrapping, and its size, which it measures as
// QLabel does but only once for each text, font and width while its window is laid out.
#include <algorithm>

#include <QEvent>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QPointer>
#include <QStyle>

#include "kit/ui_controls.h"
#include "kit/ui_paint.h"

namespace ui {

Label::Label(QWidget* parent, const std::string& text, const Font& f, const std::string& text_color)
    : QLabel(QString::fromStdString(text), parent) {
    setFont(qfont(f));
    setTextFormat(Qt::PlainText);
    set_text_color(text_color);
}

void Label::set_text(const std::string& t) {
    setText(QString::fromStdString(t));
}

void Label::set_text_color(const std::string& c) {
    text_color_ = c;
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

void Label::set_wrap(int px) {
    // The same length again changes nothing; setting it would drop the label's measured
    // size and lay its window out once more (cards and tiles set it on every resize).
    if (px == wrap_ && wordWrap() == (px > 0)) return;
    wrap_ = px;
    setWordWrap(px > 0);
    setMaximumWidth(px > 0 ? px : QWIDGETSIZE_MAX);
}

bool Label::plain() const {
    // An empty label is left to QLabel: what it reserves then depends on its history.
    return !text().isEmpty() && textFormat() == Qt::PlainText && margin() == 0 && indent() < 0 &&
           frameWidth() == 0 && !buddy() && pixmap().isNull() && focusPolicy() == Qt::NoFocus &&
           !(textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard));
}

bool Label::measured_for(const Measured& m) const {
    return m.wrap == wrap_ && m.text == text() && m.margins == contentsMargins() &&
           m.minimum == minimumSize() && m.maximum == maximumSize() && m.font == font() &&
           m.align == alignment();
}

void Label::remember(Measured& m, QSize size) const {
    m.text = text();
    m.font = font();
    m.margins = contentsMargins();
    m.minimum = minimumSize();
    m.maximum = maximumSize();
    m.align = alignment();
    m.wrap = wrap_;
    m.size = size;
}

namespace {

// Text sizes measured for any label, by font, flags, width and text. A card that is painted
// again makes the same labels again, and laying text out is most of what measuring them
// costs. Without word wrapping the width changes no size, so it is not part of the key.
struct MeasureKey {
    QFont font;
    QString text;
    int width, height, flags;
    bool operator==(const MeasureKey& o) const {
        return width == o.width && height == o.height && flags == o.flags && text == o.text && font == o.font;
    }
};

size_t qHash(const MeasureKey& k, size_t seed = 0) {
    return qHashMulti(seed, k.text, k.font, k.width, k.height, k.flags);
}

QSize measure(const QFont& font, const QString& text, int width, int height, int flags) {
    static QHash<MeasureKey, QSize> sizes;
    MeasureKey key{font, text, (flags & Qt::TextWordWrap) ? width : 0, height, flags};
    if (auto it = sizes.constFind(key); it != sizes.constEnd()) return *it;
    const QSize size = QFontMetrics(font).boundingRect(QRect(0, 0, width, height), flags, text).size();
    if (sizes.size() >= 4096) sizes.clear();
    sizes.insert(std::move(key), size);
    return size;
}

}  // namespace

QSize Label::text_box(int width, int flags) const {
    return measure(font(), text(), width, 2000, flags);
}

// The size QLabel gives a plain text label for the width `w` (below 0: its preferred
// shape), measured the same way.
QSize Label::size_for_width(int w) const {
    if (minimumWidth() > 0) w = std::max(w, minimumWidth());
    const QMargins m = contentsMargins();
    const int extra_w = m.left() + m.right(), extra_h = m.top() + m.bottom();
    const Qt::LayoutDirection dir = text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    int flags = QStyle::visualAlignment(dir, alignment()) | Qt::TextExpandTabs;
    if (wordWrap()) flags |= Qt::TextWordWrap;
    // Centred texts are measured as left-aligned ones: only the size is wanted.
    flags &= ~(Qt::AlignVCenter | Qt::AlignHCenter);
    const QFontMetrics fm(font());
    const bool try_width = w < 0 && wordWrap();
    if (try_width)
        w = std::min(fm.averageCharWidth() * 80, maximumSize().width());
    else if (w < 0)
        w = 2000;
    w -= extra_w;
    QSize br = text_box(w, flags);
    if (try_width && br.height() < 4 * fm.lineSpacing() && br.width() > w / 2) br = text_box(w / 2, flags);
    if (try_width && br.height() < 2 * fm.lineSpacing() && br.width() > w / 4) br = text_box(w / 4, flags);
    return QSize(br.width() + extra_w, br.height() + extra_h).expandedTo(minimumSize());
}

QSize Label::sizeHint() const {
    if (!plain()) return QLabel::sizeHint();
    ensurePolished();
    if (measured_for(measured_)) return measured_.size;
    QSize size;
    if (wrap_ > 0) {
        // The width the wrapping layout itself needs for the text: a plain advance can fall a
        // pixel short of it, and the label would then break its last word onto a second line.
        const QMargins m = contentsMargins();
        const QSize text_box = measure(font(), text(), wrap_, 1 << 20, Qt::TextWordWrap);
        int line = text_box.width() + m.left() + m.right() + 1;
        int w = std::min(line, wrap_);
        size = QSize(w, heightForWidth(w));
    } else {
        size = size_for_width(-1);
    }
    remember(measured_, size);
    return size;
}

QSize Label::minimumSizeHint() const {
    if (!plain()) return QLabel::minimumSizeHint();
    ensurePolished();
    if (measured_for(measured_min_)) return measured_min_.size;
    // As QLabel sizes a text label at its least: its widest word (all of a line that does
    // not wrap) and the height of its text without a width limit. (QLabel also caps that
    // height by its preferred shape, which is never lower: more lines, none of them lower.)
    QSize size(size_for_width(0).width(), size_for_width(QWIDGETSIZE_MAX).height());
    remember(measured_min_, size);
    return size;
}

int Label::heightForWidth(int w) const {
    if (wrap_ > 0) w = std::min(w, wrap_);
    if (!plain()) return QLabel::heightForWidth(w);
    if (!measured_for(measured_hfw_)) {
        remember(measured_hfw_, QSize());
        heights_.clear();
    }
    for (const auto& [width, height] : heights_)
        if (width == w) return height;
    const int h = size_for_width(w).height();
    if (heights_.size() >= 4) heights_.erase(heights_.begin());
    heights_.emplace_back(w, h);
    return h;
}

void Label::set_elide(bool on) {
    if (elide_ == on) return;
    elide_ = on;
    setToolTip(shown_text() != text() ? text() : QString());
    update();
}

QString Label::shown_text() const {
    if (!elide_ || !plain() || wordWrap()) return text();
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

void Label::resizeEvent(QResizeEvent* e) {
    QLabel::resizeEvent(e);
    if (elide_) setToolTip(shown_text() != text() ? text() : QString());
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
    const QString shown = shown_text();
    if (shown == text()) {
        QLabel::paintEvent(e);
        return;
    }
    // Drawn as QLabel draws a plain text, with the shortened text in its place.
    QPainter p(this);
    style()->drawItemText(&p, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), shown, foregroundRole());
}

namespace {

class RoomKeeper : public QObject {
  public:
    RoomKeeper(Label* label, std::function<int()> room)
        : QObject(label), label_(label), room_(std::move(room)) {}

    void fit() {
        const int want = room_();
        if (label_ && want > 0) label_->set_wrap(want);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move) fit();
        return QObject::eventFilter(watched, event);
    }

  private:
    QPointer<Label> label_;
    std::function<int()> room_;
};

}  // namespace

void wrap_to_room(Label* label, std::initializer_list<QWidget*> watched, std::function<int()> room,
                  bool now) {
    auto* keeper = new RoomKeeper(label, std::move(room));
    for (QWidget* w : watched) w->installEventFilter(keeper);
    if (now && watched.size() > 0 && (*watched.begin())->isVisible()) keeper->fit();
}

}  // namespace ui
