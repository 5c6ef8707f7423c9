/*
 * Paints a flat drop-down button by hand and, on a click, opens a menu of its values below it. The
 * picked value goes through set(), which stores it and asks for a repaint, and then to on_pick.
 * Painting reads the stored text and style afresh, with a theme colour for each style colour left
 * empty.
 */
#include "kit/ui_option_menu.h"

#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include "kit/ui_theme.h"

namespace ui {

OptionMenu::OptionMenu(QWidget* parent, const OptionMenuStyle& style, std::vector<std::string> values)
    : QPushButton(parent), style_(style), values_(std::move(values)) {
    if (!values_.empty()) text_ = values_.front();
    setFont(qfont(style_.font));
    if (style_.width > 0) setFixedWidth(style_.width);
    setFixedHeight(style_.height);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QString::fromStdString(text_));
    connect(this, &QPushButton::clicked, this, [this] { open_menu(); });
}

void OptionMenu::set_values(std::vector<std::string> values) {
    values_ = std::move(values);
}

void OptionMenu::set(const std::string& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(QString::fromStdString(text_));
    update();
}

void OptionMenu::open_menu() {
    if (values_.empty()) return;
    QMenu menu(this);
    menu.setFont(font());
    for (const std::string& v : values_) {
        QAction* a = menu.addAction(QString::fromStdString(v));
        a->setCheckable(true);
        a->setChecked(v == text_);
    }
    // exec() blocks until the menu closes and gives null when it is dismissed without a choice;
    // text and callback are then left alone.
    QAction* picked = menu.exec(mapToGlobal(QPoint(0, height())));
    if (!picked) return;
    const std::string v = picked->text().toStdString();
    set(v);
    // Runs after set(), so get() already gives the new value here. Picking the ticked value again
    // calls it too, though set() then returns early.
    if (on_pick) on_pick(v);
}

void OptionMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, 6, 6);
    p.fillPath(path, QColor(QString::fromStdString(style_.fill.empty() ? C["panel2"] : style_.fill)));
    // The arrow button at the right end.
    const int aw = height();
    QPainterPath arrow_box;
    arrow_box.addRoundedRect(QRectF(width() - aw, 0, aw, height()).adjusted(2.5, 2.5, -2.5, -2.5), 5, 5);
    p.fillPath(arrow_box, QColor(QString::fromStdString(style_.arrow.empty() ? C["line"] : style_.arrow)));
    const QColor text(QString::fromStdString(style_.text_color.empty() ? C["text"] : style_.text_color));
    const double cx = width() - aw / 2.0, cy = height() / 2.0;
    QPainterPath tri;
    tri.moveTo(cx - 4, cy - 2);
    tri.lineTo(cx + 4, cy - 2);
    tri.lineTo(cx, cy + 3);
    tri.closeSubpath();
    p.fillPath(tri, text);
    p.setPen(text);
    p.setFont(font());
    // Keeps the text clear of the arrow: a button of 200 by 30 pixels leaves it 200 - 10 - 36 =
    // 154 before it is elided.
    const QRect tr = rect().adjusted(10, 0, -aw - 6, 0);
    p.drawText(tr, Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(QString::fromStdString(text_), Qt::ElideRight, tr.width()));
}

}  // namespace ui
