#pragma once
// The widget kit every screen is built from: layout helpers (pack and grid with outer
// margins), painted frames and labels, buttons, the theme switch, the tab view, icon
// glyphs and chips, tints, Card and Tile panels, key/value rows, sensor trees, drawing
// canvases with the live line chart and the battery capacity chart, and message boxes.
// Everything here is created and changed on the UI thread only; colours are read from
// the live palette when a widget is made.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTreeWidget>

namespace ui {

// ---- fonts ----

// A font as the screens name it: family, size and weight. Widget text sizes are pixels;
// canvas and tree texts are points (`points` set), as the toolkit of the original screens
// counted them.
struct Font {
    std::string family;
    int size = 11;
    bool bold = false;
    bool points = false;
};
QFont qfont(const Font& f);
// The installed family that stands for `family` on this system (itself where it is installed).
QString installed_family(const std::string& family);
// (F, size) and (F, size, "bold") in pixels.
Font font(int size, bool bold = false);

// Makes the platform's fonts available to the toolkit (private font files and family
// substitutes). Runs once; later calls return at once.
void install_fonts();

// ---- layout: pack and grid with outer margins ----

struct Pad {
    int l = 0, r = 0, t = 0, b = 0;
};
inline Pad padx(int l, int r) {
    return Pad{l, r, 0, 0};
}
inline Pad pady(int t, int b) {
    return Pad{0, 0, t, b};
}
inline Pad pad(int l, int r, int t, int b) {
    return Pad{l, r, t, b};
}

enum class Side { top, left, right };
enum class Fill { none, x, y, both };

struct PackOpts {
    Side side = Side::top;
    Fill fill = Fill::none;
    bool expand = false;
    Pad pad{};
    // Where a widget that does not fill its cell sits: Qt::AlignLeft for "west" and so on;
    // empty centres it.
    Qt::Alignment anchor{};
};
// Adds `child` to its parent's stacking layout (made on first use): side top stacks
// downwards from the top, side left and right fill a row from each end with free space
// between them. The outer margins stay with the widget and vanish with it.
void pack(QWidget* child, const PackOpts& opts = {});
// Adds `child` to its parent's grid (made on first use). `sticky` holds the sides ("n",
// "s", "e", "w") the widget sticks to; a widget sticking to both sides of an axis fills it.
void grid(QWidget* child, int row, int column, const std::string& sticky = "nsew", Pad pad = {},
          int rowspan = 1, int columnspan = 1);
// The grid of `parent`, made on first use.
QGridLayout* grid_of(QWidget* parent);
// Destroys every child widget of `parent` (now, not later).
void destroy_children(QWidget* parent);

// ---- painted frames and labels ----

// A frame with a fill colour (empty: transparent), corner radius and border.
class Frame : public QFrame {
    Q_OBJECT
  public:
    explicit Frame(QWidget* parent, std::string fill = "", int radius = 0, int border_width = 0,
                   std::string border_color = "");
    void set_fill(const std::string& c);
    void set_border_color(const std::string& c);
    void set_border_width(int w);
    const std::string& fill() const { return fill_; }
    const std::string& border_color() const { return border_color_; }
    int border_width() const { return border_width_; }
    int radius() const { return radius_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    std::string fill_, border_color_;
    int radius_ = 0, border_width_ = 0;
};

// A text label with its own font, text colour and an optional rounded fill behind it.
class Label : public QLabel {
    Q_OBJECT
  public:
    Label(QWidget* parent, const std::string& text, const Font& font, const std::string& text_color = "");
    void set_text(const std::string& t);
    std::string text_str() const { return text().toStdString(); }
    void set_text_color(const std::string& c);
    const std::string& text_color() const { return text_color_; }
    void set_fill(const std::string& c);  // empty: no fill
    const std::string& fill() const { return fill_; }
    void set_radius(int r);
    // Wraps lines longer than `px` pixels (0: no wrapping).
    void set_wrap(int px);
    int wrap() const { return wrap_; }
    // A wrapped label is never wider than its wrap length, so it needs the height of that.
    int heightForWidth(int w) const override;
    // As wide as the text on one line, up to the wrap length.
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    std::string text_color_, fill_;
    int radius_ = 0, wrap_ = 0;
};

// ---- buttons ----

struct ButtonStyle {
    int width = 0;  // 0: natural width
    int height = 28;
    int radius = 8;
    Font font{"Segoe UI", 11, false};
    std::string fill;  // empty: the palette's accent; "transparent" for none
    std::string hover;
    std::string text_color = "#FFFFFF";
    std::string text_disabled;
    int border_width = 0;
    std::string border_color;
    // A checkable button (a segment of a switch): its colours while checked.
    std::string checked_fill, checked_hover;
};

class Button : public QPushButton {
    Q_OBJECT
  public:
    Button(QWidget* parent, const std::string& text, const ButtonStyle& style,
           std::function<void()> command = {});
    const ButtonStyle& style_opts() const { return style_; }
    void set_fill(const std::string& c);
    void set_hover(const std::string& c);
    void set_text_color(const std::string& c);
    void set_command(std::function<void()> command);
    // Runs the command as a click does.
    void invoke();

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

  public:
    QSize sizeHint() const override;

  private:
    ButtonStyle style_;
    std::function<void()> command_;
    bool hover_ = false;
};

// The two-segment switch ("Dark" / "Light").
struct SegmentStyle {
    int height = 30;
    Font font{"Segoe UI", 11, true};
    std::string fill, text_color, selected, selected_hover, unselected, unselected_hover;
};

class Segmented : public Frame {
    Q_OBJECT
  public:
    Segmented(QWidget* parent, const std::vector<std::string>& values, const SegmentStyle& style,
              std::function<void(const std::string&)> command = {});
    // Selects `value` without running the command.
    void set(const std::string& value);
    std::string get() const;
    // A click on the segment `value`: selects it and runs the command.
    void click(const std::string& value);
    QPushButton* segment(const std::string& value) const;

  private:
    std::vector<std::pair<std::string, QPushButton*>> buttons_;
    std::function<void(const std::string&)> command_;
};

// The tab view: a centred strip of equally wide tab buttons over the pages; tabs and
// pages by name.
class TabView : public QWidget {
    Q_OBJECT
  public:
    explicit TabView(QWidget* parent);
    QWidget* add(const std::string& name);
    QWidget* tab(const std::string& name) const;
    std::string get() const;
    // Shows the tab `name`; throws std::out_of_range for a name that is not a tab.
    void set(const std::string& name);
    std::vector<std::string> names() const;
    QTabBar* bar() const { return bar_; }
    QStackedWidget* pages() const { return pages_; }

  private:
    QTabBar* bar_;
    QStackedWidget* pages_;
};

// ---- icon glyphs, tints, chips ----

// Icon key to its one-character glyph of the Windows icon font, in table order.
extern const std::vector<std::pair<std::string, std::u16string>> ICONS;
// The glyph of `key`, the "check" glyph for a key that is not in ICONS.
std::u16string icon_glyph(const std::string& key);
// The icon font family among `families`: "Segoe Fluent Icons", else "Segoe MDL2 Assets",
// else "" (compared exactly).
std::string pick_icon_family(const std::vector<std::string>& families);
// (icon family, size); the text family F when no icon font is installed. The installed
// families are asked for once per process.
Font icon_font(int size);
// How often icon_font asked the toolkit for the installed families (once per process).
int icon_font_lookups();

// `color` blended into `base` (the palette's panel when empty) by the share `k`; each
// channel rounded half to even; "#RRGGBB" in upper case. Throws std::invalid_argument
// for a colour that is not "#" and six hexadecimal digits.
std::string tint(const std::string& color, double k = 0.18, const std::string& base = "");

// A rounded square label with the glyph of `key` in `color` on a tint of it (not placed).
Label* icon_chip(QWidget* parent, const std::string& key, const std::string& color, int size = 28,
                 const std::string& bg = "");

// ---- panels ----

// The rounded panel with an icon chip (or a dot), a title, a status badge, an optional
// sub text and a body frame that the caller fills.
class Card : public Frame {
    Q_OBJECT
  public:
    Card(QWidget* parent, const std::string& title, const std::string& color, const std::string& sub = "",
         const std::string& icon = "");
    // `text` in the colours of the verdict state `state` (muted for a word that is no state).
    void set_badge(const std::string& state, const std::string& text);

    QPointer<Label> badge;
    QPointer<Label> sub;  // null when the card has no sub text
    QPointer<QWidget> body;
    QPointer<Label> title_lbl;

  protected:
    void resizeEvent(QResizeEvent* e) override;
};

// The Overview tile: icon and title, a ring gauge with the value and a short explanation.
class Tile : public Frame {
    Q_OBJECT
  public:
    Tile(QWidget* parent, const std::string& title, const std::string& color, const std::string& icon = "");
    // Redraws the ring only when what it shows changed (the fraction compared at two decimals).
    void set(const std::string& big, const std::string& sub, const std::string& state,
             std::optional<double> frac = std::nullopt);
    void _ring(std::optional<double> frac, const std::string& text, const std::string& col);

    using Key = std::tuple<std::string, std::string, std::string, std::optional<double>>;
    std::string color;
    QPointer<QLabel> ring;
    QPointer<Label> sub;
    QPixmap _img;
    std::optional<Key> _last;
    QPointer<Label> title_lbl;
    QPointer<QWidget> row;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// ---- key/value rows ----

struct KvValue {
    KvValue(std::string t) : text(std::move(t)) {}
    KvValue(const char* t) : text(t) {}
    KvValue(std::string t, std::string c) : text(std::move(t)), color(std::move(c)) {}
    std::string text;
    std::optional<std::string> color;  // the palette's text colour when missing
};
struct KvRow {
    std::string key;
    KvValue value;
};
// Draws the rows into `body` as a two-column table, replacing what it held.
void kv(QWidget* body, const std::vector<KvRow>& rows, int wrap = 380, int start = 0);

// ---- sensor trees ----

// A tree view whose rows carry colour tags.
class Tree : public QTreeWidget {
    Q_OBJECT
  public:
    explicit Tree(QWidget* parent);
    void tag_configure(const std::string& tag, const std::string& color);
    void set_tag(QTreeWidgetItem* item, const std::string& tag);
    std::string tag_of(const QTreeWidgetItem* item) const;
    std::string tag_color(const std::string& tag) const;
    int visible_rows = 0;  // 0: grows with its frame

  private:
    std::vector<std::pair<std::string, std::string>> tags_;
};

// ---- drawing canvas and charts ----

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

// ---- images ----

// A ring gauge: grey track, the arc of `frac` (clamped to 0..1; none or 0: no arc) with a
// dot at each end, and `text` in the middle. Drawn at 3x and scaled down.
QImage ring_image(std::optional<double> frac, const std::string& color, const std::string& text,
                  int size = 92);
// The program's logo: a blue rounded square with a white pulse line and an orange dot.
QImage logo_image(int size = 40);
// The file the ring texts load (looked for in the Windows fonts folder when it is not
// found under that name). Tests change it to play a missing font.
extern std::string RING_FONT_FILE;
// Text size to whether that size fell back to the default font; filled on first use of
// each size, never cleared (tests may clear it).
std::map<int, bool>& ring_fonts_state();
void ring_fonts_clear();
// How often a ring font was loaded (once per text size).
int ring_font_loads();

}  // namespace ui
