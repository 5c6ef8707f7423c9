#pragma once
// The kit's drawing canvas and the two charts drawn on it: the live line chart and the
// battery capacity chart.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QPointF>
#include <QWidget>

#include "kit/ui_fonts.h"

namespace ui {

// One drawn item of a canvas, in the canvas' pixel coordinates.
struct CanvasItem {
    enum Kind { Line, Text, Polygon, Oval };
    Kind kind = Line;
    std::vector<QPointF> pts;  // line and polygon points; oval: the two corners of its box
    std::string color;         // line colour, text colour, fill of polygons and ovals
    double width = 1.0;
    bool smooth = false;
    std::vector<double> dash;  // empty: solid
    std::string text;
    std::string anchor;  // "center", "e", "w", "nw", ...
    Font font;
};

// A plain drawing surface that keeps its items and paints them; `height` is its configured
// height (the one the charts draw for), its real height may be larger.
class Canvas : public QWidget {
    Q_OBJECT
  public:
    Canvas(QWidget* parent, int height, const std::string& bg);
    int cfg_height() const { return height_; }
    void delete_all();
    void create_line(std::vector<QPointF> pts, const std::string& color, double width = 1.0,
                     bool smooth = false, std::vector<double> dash = {});
    void create_text(QPointF at, const std::string& text, const std::string& anchor, const std::string& color,
                     const Font& font);
    void create_polygon(std::vector<QPointF> pts, const std::string& fill);
    void create_oval(QPointF a, QPointF b, const std::string& fill);
    const std::vector<CanvasItem>& items() const { return items_; }
    // Called after every size change (the battery view redraws its chart then).
    std::function<void()> on_resize;
    const std::string& bg() const { return bg_; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

  private:
    int height_;
    std::string bg_;
    std::vector<CanvasItem> items_;
};

// One series of the live line chart: points (t, v) in time order, colour, label.
struct ChartSeries {
    std::vector<std::pair<double, double>> points;
    std::string color;
    std::string label;
};
// Redraws `canvas` as a line chart of `series` over the value range lo..hi.
void chart(Canvas* canvas, const std::vector<ChartSeries>& series, double lo, double hi);

// One capacity reading: ISO date, full-charge capacity and design capacity in mWh.
struct CapacityPoint {
    std::string date;
    double full = 0;
    double design = 0;
};
// Redraws `c` as the full-charge capacity over time in percent of `design`.
void cap_chart(Canvas* c, const std::vector<CapacityPoint>& pts, double design, const std::string& col = "");

}  // namespace ui
