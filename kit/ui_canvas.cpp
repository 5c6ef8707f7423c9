/*
 * Keeps drawing commands as a list of items and replays them in order on each paint, so the order
 * of the create calls decides what lies on top. The two chart functions use a canvas as their
 * output: they clear it, turn data values into pixel positions and add lines, shapes and labels.
 * Positions are fixed when an item is created and do not follow a later resize; the owner has to
 * draw the chart again, for which the resize callback serves. Vertical positions come from the
 * configured height, horizontal ones from the current width.
 */
#include "kit/ui_canvas.h"

#include <algorithm>
#include <string>

#include <QDate>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>

#include "core/vesk_format.h"
#include "core/vesk_guard.h"
#include "kit/ui_paint.h"
#include "kit/ui_panels.h"
#include "kit/ui_theme.h"

namespace ui {

Canvas::Canvas(QWidget* parent, int height, const std::string& bg)
    : QWidget(parent), height_(height), bg_(bg) {
    // The configured height is also the least real height, so a chart laid out for it is not cut
    // off at the bottom by a layout.
    setMinimumHeight(height);
    setFocusPolicy(Qt::NoFocus);
}

void Canvas::delete_all() {
    items_.clear();
    // Qt merges pending updates, so clearing and adding many items in one go normally ends in a
    // single repaint.
    update();
}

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
        // The handler runs from a copy, so it may replace on_resize while it is running.
        auto f = on_resize;
        guard::run("canvas resize", f);
    }
}

namespace {
// The toolkit's spline smoothing: quadratic pieces between the midpoints of the segments,
// starting at the first point and ending at the last.
QPainterPath smooth_path(const std::vector<QPointF>& p) {
    QPainterPath path(p.front());
    if (p.size() < 3) {
        for (std::size_t i = 1; i < p.size(); ++i) path.lineTo(p[i]);
        return path;
    }
    for (std::size_t i = 0; i + 2 < p.size(); ++i) {
        // Inner points serve as control points, so the curve bends towards them without passing
        // through. With points 0 to 3, the first piece ends midway between 1 and 2, and the second
        // is pulled by 2 and ends exactly on 3.
        QPointF end = i + 3 == p.size() ? p[i + 2] : (p[i + 1] + p[i + 2]) / 2.0;
        path.quadTo(p[i + 1], end);
    }
    return path;
}
}  // namespace

void Canvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A background that is_colour rejects is not painted, which lets the parent show through.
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
                    // Qt measures dashes in pen widths, while the items give them in pixels. A {4,
                    // 3} pattern at width 2 becomes {2, 1.5}; below width 1 the values are used
                    // unscaled.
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
                // Both corners can be read unchecked because create_oval always stores two points.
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
                double x = at.x() - w / 2, y = at.y() - h / 2;
                if (it.anchor.find('w') != std::string::npos) x = at.x();
                if (it.anchor.find('e') != std::string::npos) x = at.x() - w;
                if (it.anchor.find('n') != std::string::npos) y = at.y();
                if (it.anchor.find('s') != std::string::npos) y = at.y() - h;
                // drawText expects the baseline, while y is the top of the text, hence the added
                // ascent.
                p.drawText(QPointF(x, y + fm.ascent()), s);
                break;
            }
        }
    }
}

// Starts from an empty canvas on each call. Points are expected in time order, since the line
// joins them as they come and the legend shows the last one as the current value.
void chart(Canvas* canvas, const std::vector<ChartSeries>& series, double lo, double hi) {
    canvas->delete_all();
    // The lower limit keeps the layout usable when the widget is still very narrow, as before its
    // first layout.
    const double w = std::max(200, canvas->width());
    const double h = canvas->cfg_height();
    // Written as a negation so that a NaN limit also stops here. The canvas then stays empty, and
    // the divisions by hi - lo below are never reached with zero.
    if (!(hi > lo)) return;  // no range to draw against
    // Aims at five steps but never goes below 10: a range of 0 to 100 gets lines every 20, a range
    // of 0 to 20 every 10.
    int step = std::max(10, static_cast<int>((hi - lo) / 5));
    for (long gv = static_cast<long>(lo); gv <= static_cast<long>(hi); gv += step) {
        // Leaves 12 pixels below the plot and 18 above it, where the legend goes. With a height of
        // 130 and a range of 0 to 100, the value 50 lands at 118 - 50 = 68.
        double y = h - 12 - (h - 30) * (gv - lo) / (hi - lo);
        canvas->create_line({{34, y}, {w - 8, y}}, C["line"]);
        canvas->create_text({30, y}, std::to_string(gv), "e", C["muted"], Font{F, 8, false, true});
    }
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
    // Counts the points of all series together, so one point in each of two series is enough to go
    // on. They get legend entries but no lines.
    if (total < 2) return;
    // At least one unit of time is spanned, so points that share a single time do not divide by
    // zero.
    const double t1 = std::max(tmax, t0 + 1);
    auto X = [&](double t) { return 36 + (w - 46) * (t - t0) / (t1 - t0); };
    // Values outside the range are drawn on its edge instead of running out of the plot; the
    // legend still shows the real value.
    auto Y = [&](double v) { return h - 12 - (h - 30) * (std::min(std::max(v, lo), hi) - lo) / (hi - lo); };
    double lx = 40;
    for (const ChartSeries& s : series) {
        if (s.points.size() > 1) {
            std::vector<QPointF> pts;
            for (const auto& [t, v] : s.points) pts.emplace_back(X(t), Y(v));
            canvas->create_line(std::move(pts), s.color, 2.5, true);
        }
        if (!s.points.empty()) {
            std::string txt = s.label + " " + numfmt::fixed(s.points.back().second, 0);
            canvas->create_text({lx, 10}, txt, "nw", s.color, Font{F, 9, true, true});
            // Estimates the label's width at 7 pixels a character plus a gap of 8, so a
            // 6-character label moves the next one by 50. The QString length is used because the
            // UTF-8 string would count a character such as a degree sign twice.
            lx += 7.0 * QString::fromStdString(txt).size() + 8;
        }
    }
}

// Expects the readings oldest first: the first date sets the left edge and the last one the right.
// Percentages refer to the `design` argument, not to the design value stored in each reading.
void cap_chart(Canvas* c, const std::vector<CapacityPoint>& pts, double design, const std::string& col_in) {
    c->delete_all();
    const std::string col = col_in.empty() ? C["battery"] : col_in;
    const double w = std::max(300, c->width()), h = c->cfg_height();
    const double L = 44, R = 14, T = 12, B = 26;
    // Maps 100 % to the top margin and 0 % to h - 26, with other values clamped. At a height of
    // 138 the plot is 100 pixels high, and 80 % lies at 12 + 20 = 32.
    auto Y = [&](double pct) { return T + (h - T - B) * (100 - std::min(std::max(pct, 0.0), 100.0)) / 100; };
    for (int g : {100, 80, 60, 40, 20, 0}) {
        double y = Y(g);
        // The 80 % line is left to replace_line, which draws it dashed and at a later point in the
        // stacking order.
        if (g != 80) c->create_line({{L, y}, {w - R, y}}, C["line"]);
        c->create_text({L - 6, y}, std::to_string(g) + "%", "e", C["muted"], Font{F, 8, false, true});
    }
    // The replace line lies over the area fill and its note over the curve too, so that a
    // battery above 80 % hides neither; the other grid lines lie under the fill.
    auto replace_line = [&] { c->create_line({{L, Y(80)}, {w - R, Y(80)}}, C["warn"], 1.0, false, {4, 3}); };
    auto replace_note = [&] {
        c->create_text({w - R, Y(80) - 7}, "replace below 80%", "e", C["warn"], Font{F, 8, false, true});
    };
    // Fewer than two readings, no design capacity or an unreadable date: the grid alone.
    std::vector<QDate> dates;
    for (const CapacityPoint& p : pts) {
        QDate d = QDate::fromString(QString::fromStdString(p.date), Qt::ISODate);
        // Stopping at the first bad date leaves `dates` shorter than `pts`, and the size
        // comparison below detects that.
        if (!d.isValid()) break;
        dates.push_back(d);
    }
    if (pts.size() < 2 || !(design > 0) || dates.size() != pts.size()) {
        replace_line();
        replace_note();
        return;
    }
    // At least one day, so readings that all carry the same date do not divide by zero; they all
    // end up at the left edge.
    const double span = std::max<qint64>(1, dates.front().daysTo(dates.back()));
    auto X = [&](const QDate& d) { return L + (w - L - R) * dates.front().daysTo(d) / span; };
    std::vector<QPointF> curve;
    for (std::size_t i = 0; i < pts.size(); ++i)
        curve.emplace_back(X(dates[i]), Y(pts[i].full * 100 / design));
    // The outline starts on the zero line below the first reading, follows the curve and returns
    // to the zero line below the last, so the polygon closes along the bottom.
    std::vector<QPointF> area{{L, Y(0)}};
    area.insert(area.end(), curve.begin(), curve.end());
    area.emplace_back(curve.back().x(), Y(0));
    c->create_polygon(std::move(area), tint(col, 0.22, C["panel2"]));
    replace_line();
    // The curve is copied here, not moved, because the dots and the labels below still need its
    // points.
    c->create_line(curve, col, 2.5, false);
    for (const QPointF& p : curve) c->create_oval({p.x() - 3, p.y() - 3}, {p.x() + 3, p.y() + 3}, col);
    replace_note();
    c->create_text({L, h - 10}, pts.front().date, "w", C["muted"], Font{F, 8, false, true});
    c->create_text({w - R, h - 10}, pts.back().date + " (today)", "e", C["muted"], Font{F, 8, false, true});
    // The label is not clamped, unlike the curve: a reading of 104 % is drawn at the 100 % line
    // but still labelled with its true percentage.
    auto pct = [&](const CapacityPoint& p) { return numfmt::fixed(p.full * 100 / design, 0) + "%"; };
    c->create_text({curve.front().x() + 6, curve.front().y() - 10}, pct(pts.front()), "w", C["text"],
                   Font{F, 9, true, true});
    c->create_text({curve.back().x() - 6, curve.back().y() - 10}, pct(pts.back()), "e", C["text"],
                   Font{F, 9, true, true});
}

}  // namespace ui
