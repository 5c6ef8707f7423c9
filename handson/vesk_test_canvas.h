#pragma once
// The drawing surface of the hands-on test windows (screen colours, keyboard): items with
// numbers that are never reused, so one item can be changed or removed later, and a
// background colour of its own. Changing an item's fill repaints only that item's box.
#include <functional>
#include <map>
#include <vector>

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include "kit/ui_theme.h"

namespace vesk_health_tests {

class TestCanvas : public QWidget {
    Q_OBJECT
  public:
    struct Item {
        enum Kind { Line, Rectangle, Text };
        int id = 0;
        Kind kind = Line;
        QPointF a, b;     // line ends; rectangle corners; text centre (a)
        QString fill;     // rectangle fill; line and text colour
        QString outline;  // rectangle outline ("" for none)
        double width = 1.0;
        QString text;  // lines centred on each other
        QFont font;
    };

    explicit TestCanvas(QWidget* parent, const QString& background = ui::fixed::CANVAS_BG);

    // A vertical line covers the pixel columns from its x to x + width.
    int create_line(QPointF a, QPointF b, const QString& color, double width = 1.0);
    int create_rectangle(QRectF box, const QString& fill, const QString& outline, double width = 1.0);
    int create_text(QPointF centre, const QString& text, const QString& color, const QFont& font);
    // Sets the fill of a rectangle (the colour of a line or text); an unknown id does nothing.
    void set_fill(int id, const QString& fill);
    void delete_item(int id);
    void delete_all();
    void set_background(const QString& color);
    const QString& background() const { return bg_; }

    const std::vector<Item>& items() const { return items_; }
    const Item* item(int id) const;
    // Called with the new width and height after every size change.
    std::function<void(int, int)> on_resize;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

  private:
    int add(Item it);
    QRect box_of(const Item& it) const;
    std::vector<Item> items_;
    std::map<int, std::size_t> index_;
    int next_ = 1;
    QString bg_;
};

}  // namespace vesk_health_tests
