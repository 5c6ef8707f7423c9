// Raster images of the widget kit: the ring gauge and the logo. Both are drawn on a
// transparent canvas several times larger than the result and scaled down smoothly.
#include <cmath>
#include <filesystem>
#include <map>
#include <tuple>

#include <QGlyphRun>
#include <QPainter>
#include <QPixmap>
#include <QRawFont>

#include "kit/ui_fonts.h"
#include "kit/ui_images.h"
#include "kit/ui_theme.h"
#include "platform/win_fonts.h"

namespace ui {

std::string RING_FONT_FILE = "segoeuib.ttf";

namespace {

struct RingFont {
    QRawFont raw;           // the TrueType file at the text size
    bool fallback = false;  // the file could not be loaded: the default font stands in
};

std::map<int, RingFont>& ring_fonts() {
    static std::map<int, RingFont> fonts;
    return fonts;
}
std::map<int, bool>& ring_state() {
    static std::map<int, bool> state;
    return state;
}
int g_ring_loads = 0;

// The font of ring texts of size fs: the bold face at fs x 3 pixels, loaded once per size.
const RingFont& ring_font(int fs) {
    auto& fonts = ring_fonts();
    auto it = fonts.find(fs);
    if (it != fonts.end()) return it->second;
    ++g_ring_loads;
    install_fonts();
    namespace fsys = std::filesystem;
    std::error_code ec;
    std::string path = RING_FONT_FILE;
    if (!fsys::exists(path, ec)) path = (fsys::path(win::fonts_dir()) / RING_FONT_FILE).string();
    RingFont f;
    f.raw = QRawFont(QString::fromStdString(path), fs * 3);
    if (!f.raw.isValid()) {
        QFont dflt;
        dflt.setPixelSize(fs * 3);
        f.raw = QRawFont::fromFont(dflt);
        f.fallback = true;
    }
    ring_state()[fs] = f.fallback;
    return fonts.emplace(fs, std::move(f)).first->second;
}

// `text` with the middle of its advance and of its ascent-to-descent band at `at`.
void draw_centred(QPainter& p, const QRawFont& font, const QString& text, QPointF at) {
    QList<quint32> glyphs = font.glyphIndexesForString(text);
    if (glyphs.isEmpty() || !font.isValid()) return;
    QList<QPointF> advances = font.advancesForGlyphIndexes(glyphs);
    QList<QPointF> positions;
    double x = 0;
    for (const QPointF& a : advances) {
        positions << QPointF(x, 0);
        x += a.x();
    }
    double baseline = at.y() + (font.ascent() - font.descent()) / 2.0;
    for (QPointF& pos : positions) pos += QPointF(at.x() - x / 2.0, baseline);
    QGlyphRun run;
    run.setRawFont(font);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    p.drawGlyphRun(QPointF(0, 0), run);
}

}  // namespace

namespace {
// The last rings drawn: the same ring asked for again (every tile starts with the same
// empty one) is not drawn twice. Images are shared copy-on-write, so callers own theirs.
using RingKey =
    std::tuple<std::optional<double>, std::string, std::string, int, double, std::string, std::string>;
std::map<RingKey, QImage>& ring_cache() {
    static std::map<RingKey, QImage> cache;
    return cache;
}
QImage draw_ring(std::optional<double> frac, const std::string& color, const std::string& text, int size,
                 double dpr);

// The device pixels of a side of `size` pixels on a screen of ratio `dpr`, and the painter
// scale that maps the drawing's own coordinates (for ratio 1) onto them.
int device_side(int size, double dpr) {
    return std::max(1, static_cast<int>(std::lround(size * (dpr > 0 ? dpr : 1.0))));
}
}  // namespace

std::map<int, bool>& ring_fonts_state() {
    return ring_state();
}
void ring_fonts_clear() {
    ring_fonts().clear();
    ring_state().clear();
    ring_cache().clear();
}
int ring_font_loads() {
    return g_ring_loads;
}

QImage ring_image(std::optional<double> frac, const std::string& color, const std::string& text, int size,
                  double dpr) {
    if (!(dpr > 0)) dpr = 1.0;
    RingKey key{frac, color, text, size, dpr, C["line"], C["muted"]};
    auto& cache = ring_cache();
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    QImage img = draw_ring(frac, color, text, size, dpr);
    if (cache.size() >= 64) cache.clear();
    cache.emplace(std::move(key), img);
    return img;
}

namespace {
// A ring is drawn in the coordinates of a ring at ratio 1 (S x S, S = size x 3), on a canvas
// three times the device pixels the ring covers on its screen. Its stroke lies inside the
// box (15, 15, S - 15, S - 15): the middle line is half a stroke inside the box's circle.
constexpr double kRingStroke = 27;
QRectF ring_middle(int S) {
    const QRectF box(15, 15, S - 30, S - 30);
    return box.adjusted(kRingStroke / 2, kRingStroke / 2, -kRingStroke / 2, -kRingStroke / 2);
}

void begin_ring(QPainter& p, int size, int side) {
    p.setRenderHint(QPainter::Antialiasing, true);
    if (side != size) p.scale(double(side) / size, double(side) / size);
}

// The canvas with the track alone, for a size, screen ratio and track colour. Every ring
// starts as a copy of it, so the track's wide stroke is drawn once, not for every ring.
QImage track_canvas(int size, double dpr, const std::string& line) {
    static std::map<std::tuple<int, double, std::string>, QImage> canvases;
    auto key = std::make_tuple(size, dpr, line);
    if (auto it = canvases.find(key); it != canvases.end()) return it->second;
    const int side = device_side(size, dpr);
    QImage img(side * 3, side * 3, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    begin_ring(p, size, side);
    QPen track(QColor(QString::fromStdString(line)), kRingStroke);
    track.setCapStyle(Qt::FlatCap);
    p.setPen(track);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring_middle(size * 3));
    p.end();
    if (canvases.size() >= 16) canvases.clear();
    canvases.emplace(std::move(key), img);
    return img;
}

QImage draw_ring(std::optional<double> frac, const std::string& color, const std::string& text, int size,
                 double dpr) {
    const int S = size * 3, side = device_side(size, dpr);
    QImage img = track_canvas(size, dpr, C["line"]);
    QPainter p(&img);
    begin_ring(p, size, side);
    const QRectF mid = ring_middle(S);
    const QColor col(QString::fromStdString(color));
    if (frac && *frac != 0) {
        double f = std::max(0.0, std::min(1.0, *frac));
        QPen arc(col, kRingStroke);
        arc.setCapStyle(Qt::FlatCap);
        p.setPen(arc);
        // Clockwise from 12 o'clock (the painter counts angles anticlockwise in 1/16 degree).
        if (f >= 1.0)
            p.drawEllipse(mid);
        else
            p.drawArc(mid, 90 * 16, -static_cast<int>(std::lround(360.0 * f * 16)));
        const double r = (S - 30) / 2.0, cx = S / 2.0, cy = S / 2.0;
        p.setPen(Qt::NoPen);
        p.setBrush(col);
        for (double deg : {-90.0, -90.0 + 360.0 * f}) {
            double a = deg * M_PI / 180.0;
            double x = cx + r * std::cos(a), y = cy + r * std::sin(a);
            p.drawEllipse(QRectF(x - 13.5, y - 13.5, 27, 27));
        }
    }
    const QString qtext = QString::fromStdString(text);
    const int chars = static_cast<int>(qtext.toStdU32String().size());
    const int fs = chars <= 4 ? 22 : chars <= 6 ? 18 : 15;
    const RingFont& font = ring_font(fs);
    bool placeholder = text == "—" || text == "…";
    p.setPen(placeholder ? QColor(QString::fromStdString(C["muted"])) : col);
    draw_centred(p, font.raw, qtext, QPointF(S / 2.0, S / 2.0));
    p.end();
    QImage out = img.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                     .convertToFormat(QImage::Format_ARGB32);
    out.setDevicePixelRatio(double(side) / size);
    return out;
}
}  // namespace

QImage logo_image(int size, double dpr) {
    const int s = size * 4, side = device_side(size, dpr);
    QImage img(side * 4, side * 4, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    if (side != size) p.scale(double(side) / size, double(side) / size);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(fixed::MAKER_BLUE));
    const double radius = static_cast<int>(s * 0.26);
    p.drawRoundedRect(QRectF(0, 0, s - 1, s - 1), radius, radius);
    QPen pulse(QColor(fixed::LOGO_PULSE), static_cast<int>(s * 0.07));
    pulse.setJoinStyle(Qt::RoundJoin);
    pulse.setCapStyle(Qt::FlatCap);
    p.setPen(pulse);
    p.setBrush(Qt::NoBrush);
    const double xy[][2] = {{0.14, 0.52}, {0.36, 0.52}, {0.45, 0.32},
                            {0.56, 0.72}, {0.64, 0.52}, {0.86, 0.52}};
    QPolygonF line;
    for (const auto& pt : xy) line << QPointF(pt[0] * s, pt[1] * s);
    p.drawPolyline(line);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(fixed::LOGO_DOT));
    p.drawEllipse(QRectF(QPointF(s * 0.72, s * 0.16), QPointF(s * 0.86, s * 0.3)));
    p.end();
    QImage out = img.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                     .convertToFormat(QImage::Format_ARGB32);
    out.setDevicePixelRatio(double(side) / size);
    return out;
}

QPixmap logo_pixmap(int drawn, int shown, double dpr) {
    if (!(dpr > 0)) dpr = 1.0;
    const int side = device_side(shown, dpr);
    QImage img = logo_image(drawn, dpr).scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    img.setDevicePixelRatio(double(side) / shown);
    return QPixmap::fromImage(img);
}

}  // namespace ui
