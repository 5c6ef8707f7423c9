// The widget kit, checked by what it draws: tints, badges, tiles, rings, charts, rows.
#include <QtTest>

#include <cmath>

#include <QRawFont>

#include "kit/ui_theme.h"
#include "kit/ui_widgets.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

namespace {

// Draws the widget kit's parts and checks what comes out. Images are read back with px and
// compared through near, charts are checked through the items a canvas records, picked out by
// of_kind, and widgets through their properties and geometry. The palette, the ring font cache and
// the icon font lookup are shared by the whole process, so a test that depends on one of them sets
// it first. Tests that wait for layout show a real window and let the event loop run before they
// compare.
QColor px(const QImage& img, double x, double y) {
    return img.pixelColor(int(x), int(y));
}

// Compares channel by channel, since antialiasing shifts edge pixels a little: with the default
// 40, a red of 215 still passes for #FF0000. The alpha test comes on top, so a transparent pixel
// fails whatever its colour channels hold.
bool near(const QColor& a, const QString& b, int tol = 40) {
    QColor c(b);
    return std::abs(a.red() - c.red()) <= tol && std::abs(a.green() - c.green()) <= tol &&
           std::abs(a.blue() - c.blue()) <= tol && a.alpha() > 200;
}

// Keeps the order of the canvas's items, which the chart tests index by position. The pointers
// lead into the canvas's own storage, so fetch them again after each new drawing, as chart_edges
// does.
std::vector<const ui::CanvasItem*> of_kind(const ui::Canvas& c, ui::CanvasItem::Kind k) {
    std::vector<const ui::CanvasItem*> out;
    for (const auto& it : c.items())
        if (it.kind == k) out.push_back(&it);
    return out;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// supplies the rows for the slot of the same name without the ending.
class TestWidgets : public QObject {
    Q_OBJECT
  private slots:
    // Called before each test function and again before each data row, so a switch to the light
    // theme in one test does not reach the next. It is not called before a _data function.
    void init() { ui::apply_theme("dark"); }

    void tint_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("color");
        QTest::addColumn<double>("k");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("want");
        testkit::row("dark default share", "dark", "#22C55E", 0.18, "", "#143A37");
        testkit::row("dark chip", "dark", "#22C55E", 0.22, "", "#154039");
        testkit::row("dark badge", "dark", "#22C55E", 0.16, "", "#143636");
        // The empty base stands for the panel colour, white in the light theme. Red comes out as
        // 22 * 0.22 + 255 * 0.78 = 203.74, rounded to 204, which is CC.
        testkit::row("light chip", "light", "#16A34A", 0.22, "", "#CCEBD7");
        testkit::row("light badge", "light", "#DC2626", 0.16, "", "#F9DCDC");
        testkit::row("k 0 gives the base in upper case", "dark", "#22c55e", 0.0, "#abcdef", "#ABCDEF");
        testkit::row("k 1 gives the colour in upper case", "dark", "#22c55e", 1.0, "#000000", "#22C55E");
        // Each channel is 255 * 0.5 = 127.5, halfway between 127 and 128. The even one is 128, hex
        // 80.
        testkit::row("half goes to even", "dark", "#FFFFFF", 0.5, "#000000", "#808080");
        // Here the base is given, so the theme plays no part: green is 130 * 0.35 + 35 * 0.65 =
        // 68.25, which gives 68, hex 44.
        testkit::row("given base", "dark", "#3B82F6", 0.35, "#16233B", "#23447C");
    }
    void tint() {
        QFETCH(QString, theme);
        QFETCH(QString, color);
        QFETCH(double, k);
        QFETCH(QString, base);
        QFETCH(QString, want);
        // Has to come before tint, which looks up an empty base in the palette in force at the
        // time of the call.
        ui::apply_theme(theme.toStdString());
        QCOMPARE(QString::fromStdString(ui::tint(color.toStdString(), k, base.toStdString())), want);
    }

    void tint_follows_the_palette_and_rejects_non_colours() {
        // Pins the default arguments: a share of 0.18 and an empty base.
        QCOMPARE(ui::tint("#22C55E", 0.18, ""), ui::tint("#22C55E"));
        ui::apply_theme("light");
        QCOMPARE(ui::tint("#22C55E", 0.0), std::string("#FFFFFF"));  // no cache: the new panel colour
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ui::tint("transparent"));
        // The three-digit form is refused although QColor would accept it, so palette entries
        // passed to tint need all six digits.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ui::tint("#FFF"));
    }

    void set_badge_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("fg");
        QTest::addColumn<QString>("bg");
        // The rows read the palette while they are built, before init runs for the first of them,
        // and the test function before this one ends in the light theme. Without this line the
        // expected colours would be the light ones.
        ui::apply_theme("dark");
        auto s = [](const char* k) { return QString::fromStdString(ui::STATE_COL[k]); };
        testkit::row("good", "good", s("good"),
                     QString::fromStdString(ui::tint(ui::STATE_COL["good"], 0.16)));
        testkit::row("bad", "bad", s("bad"), QString::fromStdString(ui::tint(ui::STATE_COL["bad"], 0.16)));
        // The text takes the state's own colour, but the background is mixed from the accent
        // colour.
        testkit::row("info", "info", s("info"), QString::fromStdString(ui::tint(ui::C["accent"], 0.16)));
        // The one state with a flat background: panel2 as it is, with no tint.
        testkit::row("unknown on panel2", "unknown", s("unknown"), QString::fromStdString(ui::C["panel2"]));
        // "ok" is not a key of the state colours, so text and background both fall back to the
        // muted colour.
        testkit::row("not a state", "ok", QString::fromStdString(ui::C["muted"]),
                     QString::fromStdString(ui::tint(ui::C["muted"], 0.16)));
    }
    void set_badge() {
        QFETCH(QString, state);
        QFETCH(QString, fg);
        QFETCH(QString, bg);
        // Declared before the card so that it is destroyed after it. The card then takes itself
        // off the parent's list of children, and the parent does not try to delete an object on
        // the stack.
        QWidget parent;
        ui::Card card(&parent, "Battery", ui::C["battery"], "", "battery");
        QCOMPARE(card.badge->text(), QString());  // empty until first set
        card.set_badge(state.toStdString(), "Passed");
        // The badge adds a space on each side of the text it is given, so a comparison with the
        // bare word would fail.
        QCOMPARE(card.badge->text(), QString(" Passed "));
        QCOMPARE(QString::fromStdString(card.badge->text_color()), fg);
        QCOMPARE(QString::fromStdString(card.badge->fill()), bg);
    }

    void card_parts() {
        QWidget parent;
        ui::Card plain(&parent, "Summary", ui::C["accent"]);
        // A card made without sub text has no label for it at all, so code that uses sub has to
        // check it first.
        QVERIFY(plain.sub.isNull());
        QVERIFY(plain.body);
        QCOMPARE(plain.fill(), ui::C["panel"]);
        QCOMPARE(plain.radius(), 14);
        QCOMPARE(plain.border_color(), ui::C["line"]);

        ui::Card with_sub(&parent, "Drive speed test", ui::C["drives"],
                          "How fast the drive reads and writes.", "drives");
        QVERIFY(with_sub.sub);
        QCOMPARE(with_sub.sub->wrap(), 320);  // until the card is first laid out
        // Without a parent the card is a window of its own, which can be shown and resized without
        // showing the parent. Taking the parent away hides a widget, so show has to follow.
        with_sub.setParent(nullptr);
        with_sub.show();
        QVERIFY(QTest::qWaitForWindowExposed(&with_sub));
        with_sub.resize(700, 300);
        // The wrap is the card's width less 40, here 700 - 40 = 660. It is set when the resize
        // reaches the card through the event loop, hence the retrying comparison.
        QTRY_COMPARE(with_sub.sub->wrap(), 660);
        with_sub.resize(150, 300);
        // The width less 40 would be 110 here; the wrap does not go below 200.
        QTRY_COMPARE(with_sub.sub->wrap(), 200);
        // Header line, then sub text, then body.
        with_sub.resize(700, 300);
        QTRY_COMPARE(with_sub.width(), 700);
        QVERIFY(with_sub.sub->y() < with_sub.body->y());
        QVERIFY(with_sub.badge->x() > with_sub.title_lbl->x());
    }

    void tile_redraws_only_on_change() {
        QWidget parent;
        ui::Tile t(&parent, "Battery health", ui::C["battery"], "battery");
        QCOMPARE(t.title_lbl->text(), QString("BATTERY HEALTH"));
        QCOMPARE(t.sub->text(), QString("Reading…"));
        // Nothing has been set yet, but the tile already shows a ring image of the full size.
        QVERIFY(!t._last);
        QCOMPARE(t._img.size(), QSize(92, 92));

        // The cache key changes when the image is replaced or painted on, so an equal key later on
        // means that the tile did not draw again.
        qint64 first = t._img.cacheKey();
        t.set("87%", "Good battery", "good", 0.501);
        qint64 drawn = t._img.cacheKey();
        QVERIFY(drawn != first);
        // 0.501 and 0.503 both round to 0.50, and the other three arguments are the same, so the
        // call has nothing new to show.
        t.set("87%", "Good battery", "good", 0.503);  // same at two decimals
        QCOMPARE(t._img.cacheKey(), drawn);
        t.set("87%", "Worn", "good", 0.503);  // only the text changed: the ring is drawn again
        QVERIFY(t._img.cacheKey() != drawn);
        QCOMPARE(t.sub->text(), QString("Worn"));

        t.set("87%", "Worn", "info", 0.5);
        // _last holds what was last set, as a tuple: the colour at index 2 and the fraction at
        // index 3, which is itself optional.
        QCOMPARE(std::get<2>(*t._last), ui::C["battery"]);  // the tile's own colour, not the info colour
        // No fraction is passed, so the stored one is empty, and a state the tile does not know
        // gives the muted colour.
        t.set("?", "Worn", "nonsense");
        QCOMPARE(std::get<2>(*t._last), ui::C["muted"]);
        QVERIFY(!std::get<3>(*t._last));
        t.set("?", "Worn", "warn", 1.7);  // drawn clamped, the key keeps the value
        QCOMPARE(*std::get<3>(*t._last), 1.7);
    }

    void ring_geometry() {
        const std::string red = "#FF0000";
        const QString track = QString::fromStdString(ui::C["line"]);
        // Middle of the 9 px stroke at the final size: 5 px inside the edge plus 4.5.
        const double m = 9.5;
        QImage none = ui::ring_image(std::nullopt, red, "");
        QCOMPARE(none.size(), QSize(92, 92));
        QVERIFY(near(px(none, 46, m), track));
        QVERIFY(near(px(none, 92 - m, 46), track));
        QCOMPARE(px(none, 0, 0).alpha(), 0);  // corners stay transparent
        QCOMPARE(px(none, 46, 46).alpha(), 0);

        QImage zero = ui::ring_image(0.0, red, "");
        // A fraction of zero draws neither arc nor end dot, so it cannot be told from no fraction
        // at all.
        QCOMPARE(zero, none);

        QImage quarter = ui::ring_image(0.25, red, "");
        // A quarter runs clockwise from 12 to 3 o'clock, and this looks at its middle, 45 degrees
        // round. The radius is 46 - 9.5 = 36.5, so the point is about (71.8, 20.2), which px cuts
        // to (71, 20).
        QVERIFY(near(px(quarter, 46 + 36.5 * std::sin(M_PI / 4), 46 - 36.5 * std::cos(M_PI / 4)), "#FF0000"));
        QVERIFY(near(px(quarter, 46, 92 - m), track));  // 6 o'clock: track only
        QVERIFY(near(px(quarter, m, 46), track));       // 9 o'clock: track only
        // The end dot at 3 o'clock is centred on the box's circle, so it reaches past the stroke.
        QVERIFY(near(px(quarter, 92 - 5, 46), "#FF0000"));
        // The stroke's outer edge is at 46 + 36.5 + 4.5 = 87, so this pixel lies just outside it,
        // and 2 px below the end of the arc. Red here comes from the round dot.
        QVERIFY(near(px(quarter, 92 - 5, 48), "#FF0000"));

        QImage full = ui::ring_image(1.0, red, "");
        QImage over = ui::ring_image(1.7, red, "");
        // Fractions above 1 are clamped before drawing, so the two images match pixel for pixel.
        QCOMPARE(over, full);
        // The middle of the stroke at 12, 3, 6 and 9 o'clock, in that order.
        for (auto [x, y] : {std::pair{46.0, m}, {92 - m, 46.0}, {46.0, 92 - m}, {m, 46.0}})
            QVERIFY(near(px(full, x, y), "#FF0000"));

        QCOMPARE(ui::ring_image(0.5, red, "50%", 124).size(), QSize(124, 124));
    }

    void ring_text() {
        // The fonts are kept between draws and between tests, so the cache is emptied first. The
        // load counter is a running total and is compared by difference.
        ui::ring_fonts_clear();
        int loads = ui::ring_font_loads();
        ui::ring_image(0.5, "#FF0000", "100%");
        ui::ring_image(0.5, "#FF0000", "12 GB");
        ui::ring_image(0.5, "#FF0000", "1,024 GB");
        ui::ring_image(0.5, "#FF0000", "100%", 124);  // the size of the text does not follow the ring
        // Three lengths of text need three font sizes. The fourth draw repeats the first text in a
        // larger ring and has to find its font in the cache.
        QCOMPARE(ui::ring_fonts_state().size(), std::size_t(3));
        for (int fs : {22, 18, 15}) {
            // Asked before the flag is read, because operator[] on a missing size would give false
            // and the next check would pass for a font that was never cached.
            QVERIFY(ui::ring_fonts_state().count(fs));
            QVERIFY(!ui::ring_fonts_state()[fs]);  // the bold face was loaded
        }
        QCOMPARE(ui::ring_font_loads() - loads, 3);

        // The text is drawn in the ring's colour, the placeholders in the muted colour.
        auto count = [](const QImage& img, const QString& colour) {
            int n = 0;
            // The window is 32 px square around the centre. Its far corner is about 22.6 px out,
            // well inside the stroke's inner edge at 36.5 - 4.5 = 32, so pixels of the ring itself
            // are not counted.
            for (int y = 30; y < 62; ++y)
                for (int x = 30; x < 62; ++x) n += near(img.pixelColor(x, y), colour, 60);
            return n;
        };
        QImage value = ui::ring_image(std::nullopt, "#FF0000", "87%");
        QVERIFY(count(value, "#FF0000") > 20);
        // The dash is a placeholder, so it leaves the ring's colour unused. It covers few pixels,
        // which is why the count below asks for only 5 where the number above needs 20.
        QImage dash = ui::ring_image(std::nullopt, "#FF0000", "—");
        QCOMPARE(count(dash, "#FF0000"), 0);
        QVERIFY(count(dash, QString::fromStdString(ui::C["muted"])) > 5);
    }

    void ring_without_font_file() {
        // The file name is a global that other draws use too, so it is put back at the end.
        std::string saved = ui::RING_FONT_FILE;
        ui::RING_FONT_FILE = "no-such-face.ttf";
        // Faces loaded by earlier tests would be used again without a look at the changed name.
        ui::ring_fonts_clear();
        int loads = ui::ring_font_loads();
        QImage a = ui::ring_image(0.5, "#FF0000", "87%");
        QImage b = ui::ring_image(0.7, "#FF0000", "91%");
        // Two draws but one attempt: a failed load is remembered for its size just as a good one
        // is.
        QCOMPARE(ui::ring_font_loads() - loads, 1);  // looked for once for this size
        QVERIFY(ui::ring_fonts_state()[22]);         // the default font stands in
        QCOMPARE(a.size(), QSize(92, 92));
        ui::RING_FONT_FILE = saved;
        ui::ring_fonts_clear();
    }

    void logo() {
        QImage small = ui::logo_image();
        QCOMPARE(small.size(), QSize(40, 40));
        QCOMPARE(px(small, 0, 0).alpha(), 0);
        QCOMPARE(px(small, 39, 39).alpha(), 0);
        // A point clear of both the dot and the pulse line, so it shows the background colour.
        QVERIFY(near(px(small, 8, 32), "#1473E6"));
        QVERIFY(near(px(small, 32, 9), "#FF8A3D"));   // the dot
        QVERIFY(near(px(small, 10, 21), "#FFFFFF"));  // the pulse line
        QCOMPARE(ui::logo_image(64).size(), QSize(64, 64));
    }

    void icons() {
        QCOMPARE(ui::ICONS.size(), std::size_t(15));
        QCOMPARE(ui::icon_glyph("cpu"), std::u16string(u"\uE950"));
        // An unknown key gives a fixed fallback glyph instead of an error. The chip made from
        // "unknown-key" below shows the same one.
        QCOMPARE(ui::icon_glyph("nope"), std::u16string(u"\uE73E"));
        // The preferred family wins although it comes last in the list: the order of the installed
        // fonts does not matter.
        QCOMPARE(ui::pick_icon_family({"Arial", "Segoe MDL2 Assets", "Segoe Fluent Icons"}),
                 std::string("Segoe Fluent Icons"));
        QCOMPARE(ui::pick_icon_family({"Segoe MDL2 Assets"}), std::string("Segoe MDL2 Assets"));
        // Names are matched with their case, so the lower-case one does not count, and no match
        // gives an empty string.
        QCOMPARE(ui::pick_icon_family({"segoe mdl2 assets", "Noto Sans"}), std::string());
        // This platform's stand-in icon font is found, once.
        QCOMPARE(ui::icon_font(15).family, std::string("Segoe MDL2 Assets"));
        QCOMPARE(ui::icon_font(20).size, 20);
        // Fonts of two sizes were asked for and the system was searched once: the family is kept
        // and the size applied to it afterwards.
        QCOMPARE(ui::icon_font_lookups(), 1);
        // A raw font stands for one physical face. A QFont could borrow a missing glyph from
        // another family and hide the gap.
        QRawFont raw = QRawFont::fromFont(ui::qfont(ui::icon_font(15)));
        for (const auto& [key, glyph] : ui::ICONS) QVERIFY2(raw.supportsCharacter(glyph[0]), key.c_str());

        QWidget parent;
        ui::Label* chip = ui::icon_chip(&parent, "unknown-key", ui::C["cpu"], 26);
        QCOMPARE(chip->text(), QString(QChar(0xE73E)));
        QCOMPARE(chip->size(), QSize(26, 26));
        // The glyph's size follows the chip's: 14 px in a chip of 26, against 15 px at the default
        // size below.
        QCOMPARE(chip->font().pixelSize(), 14);
        QCOMPARE(chip->fill(), ui::tint(ui::C["cpu"], 0.22));
        QCOMPARE(chip->text_color(), ui::C["cpu"]);
        QCOMPARE(ui::icon_chip(&parent, "cpu", ui::C["cpu"])->font().pixelSize(), 15);
        // The last argument is the colour behind the chip. It goes to tint as the base, so the
        // chip blends with panel2 rather than with the panel.
        QCOMPARE(ui::icon_chip(&parent, "cpu", ui::C["cpu"], 28, ui::C["panel2"])->fill(),
                 ui::tint(ui::C["cpu"], 0.22, ui::C["panel2"]));
    }

    void chart_grid_data() {
        QTest::addColumn<double>("lo");
        QTest::addColumn<double>("hi");
        QTest::addColumn<QList<int>>("values");
        testkit::row("20..110 steps 18", 20.0, 110.0, QList<int>{20, 38, 56, 74, 92, 110});
        testkit::row("0..100 steps 20", 0.0, 100.0, QList<int>{0, 20, 40, 60, 80, 100});
        // A fifth of this range would be 6, and the step does not go below 10. In the first row a
        // fifth of 90 gives the 18.
        testkit::row("narrow range steps 10", 30.0, 60.0, QList<int>{30, 40, 50, 60});
        // The limits are cut to whole numbers before stepping, so the first line is at 20, a
        // little below the real lower limit of 20.5.
        testkit::row("fractional limits", 20.5, 70.9, QList<int>{20, 30, 40, 50, 60, 70});
    }
    void chart_grid() {
        QFETCH(double, lo);
        QFETCH(double, hi);
        QFETCH(QList<int>, values);
        ui::Canvas c(nullptr, 150, ui::C["panel2"]);
        // The chart takes its measures from the canvas's current size, so the size is set before
        // drawing; the canvas is never shown.
        c.resize(400, 150);
        ui::chart(&c, {}, lo, hi);
        auto lines = of_kind(c, ui::CanvasItem::Line);
        auto texts = of_kind(c, ui::CanvasItem::Text);
        QCOMPARE(int(lines.size()), values.size());
        for (int i = 0; i < values.size(); ++i) {
            // The plot leaves 12 px at the bottom and 18 at the top. In a range of 20 to 110, the
            // value 20 is at 138, 56 at 138 - 120 * 36 / 90 = 90, and 110 at 18. Grid lines are
            // not clamped: 20 in the row from 20.5 falls just below 138.
            double y = 150 - 12 - (150 - 30) * (values[i] - lo) / (hi - lo);
            QCOMPARE(lines[i]->pts.front(), QPointF(34, y));
            QCOMPARE(lines[i]->pts.back(), QPointF(392, y));
            QCOMPARE(lines[i]->color, ui::C["line"]);
            QCOMPARE(QString::fromStdString(texts[i]->text), QString::number(values[i]));
            QCOMPARE(texts[i]->anchor, std::string("e"));
            QCOMPARE(texts[i]->pts.front(), QPointF(30, y));
        }
    }

    void chart_series() {
        ui::Canvas c(nullptr, 150, ui::C["panel2"]);
        c.resize(100, 150);  // drawn as if 200 wide
        // One series with a value above the range and a latest value ending in .5, one with a
        // single point, and one with none.
        std::vector<ui::ChartSeries> s = {
            {{{10, 50}, {12, 130}, {14, 60.5}}, "#F97316", "CPU"},
            {{{13, 40}}, "#06B6D4", "GPU"},
            {{}, "#3B82F6", "Avg"},
        };
        ui::chart(&c, s, 20, 110);
        auto lines = of_kind(c, ui::CanvasItem::Line);
        auto texts = of_kind(c, ui::CanvasItem::Text);
        // 6 grid lines plus one series line: the one-point series has none, the empty one nothing.
        QCOMPARE(lines.size(), std::size_t(7));
        const ui::CanvasItem* cpu = lines.back();
        QVERIFY(cpu->smooth);
        QCOMPARE(cpu->width, 2.5);
        QCOMPARE(cpu->color, std::string("#F97316"));
        QCOMPARE(cpu->pts.size(), std::size_t(3));
        // The time axis is shared by all series. It runs from 10 to 14 here, so the middle point
        // of this one, at 12, would lie at 36 + 154 / 2 = 113.
        QCOMPARE(cpu->pts[0].x(), 36.0);               // earliest time at the left
        QCOMPARE(cpu->pts[2].x(), 36.0 + (200 - 46));  // latest at the right of a 200 px plot
        QCOMPARE(cpu->pts[1].y(), 18.0);               // 130 is above the range: on the top edge
        QCOMPARE(lines.front()->pts.back().x(), 192.0);
        // Legend: real latest values, rounded half to even, 7 px a character plus 8.
        QCOMPARE(texts.size(), std::size_t(6 + 2));
        QCOMPARE(texts[6]->text, std::string("CPU 60"));
        QCOMPARE(texts[6]->pts.front(), QPointF(40, 10));
        QCOMPARE(texts[6]->anchor, std::string("nw"));
        QCOMPARE(texts[7]->text, std::string("GPU 40"));
        // "CPU 60" has 6 characters, so the next entry starts at 40 + 42 + 8 = 90.
        QCOMPARE(texts[7]->pts.front(), QPointF(40 + 7 * 6 + 8, 10));
        QVERIFY(texts[7]->font.bold);
    }

    void chart_edges() {
        ui::Canvas c(nullptr, 120, ui::C["panel2"]);
        c.resize(300, 120);
        ui::chart(&c, {{{{5, 50}}, "#F97316", "CPU"}}, 0, 100);  // one point in all: grid only
        // The six texts are the grid labels: with fewer than two points in all, the legend is left
        // out as well.
        QCOMPARE(of_kind(c, ui::CanvasItem::Text).size(), std::size_t(6));
        // Equal times would make the span zero and the division for x meaningless. With a span of
        // 1 both points lie at the left edge.
        ui::chart(&c, {{{{5, 50}, {5, 70}}, "#F97316", "CPU"}}, 0, 100);  // same time: axis spans 1 s
        auto lines = of_kind(c, ui::CanvasItem::Line);
        QCOMPARE(lines.back()->pts[0].x(), 36.0);
        QCOMPARE(lines.back()->pts[1].x(), 36.0);
        // 50 is halfway up a plot of 90 px that ends at 108, so y is 63.
        QCOMPARE(lines.back()->pts[0].y(), 120 - 12 - (120 - 30) * 0.5);
        ui::chart(&c, {{{{0, -20}, {1, 70}}, "#F97316", "CPU"}}, 0, 100);
        QCOMPARE(of_kind(c, ui::CanvasItem::Line).back()->pts[0].y(), 120.0 - 12);  // below lo: bottom edge
        QCOMPARE(of_kind(c, ui::CanvasItem::Text).back()->text, std::string("CPU 70"));
    }

    void cap_chart() {
        ui::Canvas c(nullptr, 160, ui::C["panel2"]);
        c.resize(200, 160);  // drawn as if 300 wide
        const double design = 50000;
        ui::cap_chart(
            &c, {{"2023-01-10", 51500, 50000}, {"2023-01-10", 45000, 50000}, {"2023-07-09", 40000, 50000}},
            design);
        // Repeats the chart's own scale: 100 % at 12 and 0 % at 134, with values outside clamped.
        // Y(90) is 24.2 and Y(80) is 36.4.
        auto Y = [](double pct) {
            return 12 + (160 - 12 - 26) * (100 - std::min(std::max(pct, 0.0), 100.0)) / 100;
        };
        auto lines = of_kind(c, ui::CanvasItem::Line);
        // The 6 takes in the dashed line, which is the last of them at index 5; the one added is
        // the curve.
        QCOMPARE(lines.size(), std::size_t(6 + 1));
        const ui::CanvasItem* eighty = lines[5];  // over the area fill, under the curve
        QCOMPARE(eighty->color, ui::C["warn"]);
        QCOMPARE(eighty->dash, (std::vector<double>{4, 3}));
        QCOMPARE(eighty->pts.front(), QPointF(44, Y(80)));
        // The right end is 300 - 14 = 286, from the least drawing width and not from the canvas's
        // 200.
        QCOMPARE(eighty->pts.back(), QPointF(286, Y(80)));
        QVERIFY(lines[0]->dash.empty());
        auto texts = of_kind(c, ui::CanvasItem::Text);
        QCOMPARE(texts[6]->text, std::string("replace below 80%"));
        QCOMPARE(texts[6]->pts.front(), QPointF(286, Y(80) - 7));
        QCOMPARE(texts[6]->anchor, std::string("e"));
        // Curve: two readings on one day share x = L; above design sits on the 100 % line.
        const ui::CanvasItem* curve = lines.back();
        QVERIFY(!curve->smooth);
        QCOMPARE(curve->pts[0], QPointF(44, Y(100)));
        QCOMPARE(curve->pts[1], QPointF(44, Y(90)));
        QCOMPARE(curve->pts[2], QPointF(286, Y(80)));
        auto poly = of_kind(c, ui::CanvasItem::Polygon);
        QCOMPARE(poly.size(), std::size_t(1));
        QCOMPARE(poly[0]->color, ui::tint(ui::C["battery"], 0.22, ui::C["panel2"]));
        // The area starts and ends on the 0 % line, under the first and the last reading, so that
        // it closes along the bottom.
        QCOMPARE(poly[0]->pts.front(), QPointF(44, Y(0)));
        QCOMPARE(poly[0]->pts.back(), QPointF(286, Y(0)));
        auto dots = of_kind(c, ui::CanvasItem::Oval);
        QCOMPARE(dots.size(), std::size_t(3));
        // An oval's first point is its top left corner: 3 px left of and above the reading at
        // (286, Y(80)), so the dot has a radius of 3.
        QCOMPARE(dots[2]->pts[0], QPointF(283, Y(80) - 3));
        QCOMPARE(texts[7]->text, std::string("2023-01-10"));
        QCOMPARE(texts[8]->text, std::string("2023-07-09 (today)"));
        QCOMPARE(texts[9]->text, std::string("103%"));  // the label keeps the real percentage
        QCOMPARE(texts[10]->text, std::string("80%"));
        // The last percentage is anchored at its right end, so it grows away from the canvas's
        // edge.
        QCOMPARE(texts[10]->anchor, std::string("e"));
    }

    // A battery above 80 %: the area fill covers the 80 % height, and the dashed replace line
    // and its note are drawn over it, where they can be seen.
    void cap_chart_replace_line_over_fill() {
        ui::Canvas c(nullptr, 160, ui::C["panel2"]);
        c.resize(400, 160);
        // The readings are 95 % and 90 %, so the curve stays above the 80 % line and the fill
        // covers that height over the whole width.
        ui::cap_chart(&c, {{"2023-01-10", 47500, 50000}, {"2023-07-09", 45000, 50000}}, 50000);
        const auto& items = c.items();
        // Gives the first match. Items are painted in list order, so a higher index lies on top.
        auto index_of = [&](auto pred) {
            for (std::size_t i = 0; i < items.size(); ++i)
                if (pred(items[i])) return static_cast<int>(i);
            return -1;
        };
        const int fill =
            index_of([](const ui::CanvasItem& it) { return it.kind == ui::CanvasItem::Polygon; });
        const int line = index_of([](const ui::CanvasItem& it) { return !it.dash.empty(); });
        const int note = index_of([](const ui::CanvasItem& it) { return it.text == "replace below 80%"; });
        // A missing line or note gives -1 and fails here too, because the fill's index is at least
        // 0.
        QVERIFY(fill >= 0 && line > fill && note > fill);
        // On screen: the line's row, left of the note, shows the warning colour through the fill.
        QImage img = c.grab().toImage();
        // 12 + 122 * 0.2 = 36.4, so row 36. The rows above and below are read too, as antialiasing
        // can spread the line over two.
        const int y = static_cast<int>(std::lround(12 + (160 - 12 - 26) * 0.2));
        int warm = 0;
        for (int x = 44; x < 200; ++x)
            for (int dy : {-1, 0, 1}) {
                QColor p = img.pixelColor(x, y + dy);
                if (p.red() > 150 && p.red() > p.blue() + 80) ++warm;
            }
        // The dashes leave gaps and edge pixels are paler, so 40 of the 468 pixels looked at are
        // enough.
        QVERIFY2(warm > 40, qPrintable(QString("warm pixels on the 80 % line: %1").arg(warm)));
    }

    void kv_rows() {
        QWidget body;
        // This row is there to be replaced: the next call has to clear it before adding its own
        // two.
        ui::kv(&body, {{"Old", "row"}});
        ui::kv(&body, {{"Model", "Elite 840"}, {"BitLocker", {"Off", ui::C["bad"]}}}, 620, 3);
        auto labels = body.findChildren<ui::Label*>(QString(), Qt::FindDirectChildrenOnly);
        // Two rows of two labels. The event loop has not run since the second call, so the old
        // labels must leave the body at once and not by a deferred delete.
        QCOMPARE(labels.size(), qsizetype(4));
        QGridLayout* g = ui::grid_of(&body);
        QCOMPARE(g->columnStretch(1), 1);
        // For filled cells only, as it follows the item without a check. Row 0, empty because the
        // rows start at 3, is therefore tested through the item itself.
        auto at = [&](int r, int col) {
            return qobject_cast<ui::Label*>(g->itemAtPosition(r, col)->widget());
        };
        QVERIFY(!g->itemAtPosition(0, 0));
        QCOMPARE(at(3, 0)->text(), QString("Model"));
        QCOMPARE(at(3, 0)->text_color(), ui::C["text2"]);
        QCOMPARE(at(3, 1)->text_color(), ui::C["text"]);
        QCOMPARE(at(3, 1)->wrap(), 620);
        QVERIFY(at(3, 1)->font().bold());
        QCOMPARE(at(4, 1)->text(), QString("Off"));
        QCOMPARE(at(4, 1)->text_color(), ui::C["bad"]);
        QCOMPARE(at(4, 0)->text_color(), ui::C["text2"]);
        QVERIFY(g->itemAtPosition(3, 0)->alignment() & Qt::AlignTop);  // the key stays on the first line

        ui::kv(&body, {});
        QVERIFY(body.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).isEmpty());
        // Clearing the rows keeps the value column's stretch, ready for the next call.
        QCOMPARE(ui::grid_of(&body)->columnStretch(1), 1);
    }

    void pack_keeps_margins_with_the_widget() {
        QWidget page;
        page.resize(400, 300);
        auto* a = new ui::Frame(&page, "#FF0000");
        a->setFixedHeight(40);
        // The padding is left 10, right 20, top 5, bottom 8. In a page 400 wide that leaves 370
        // for this frame, and the next one starts at 5 + 40 + 8 = 53.
        ui::pack(a, {ui::Side::top, ui::Fill::x, false, ui::pad(10, 20, 5, 8)});
        auto* b = new ui::Frame(&page, "#00FF00");
        b->setFixedHeight(30);
        ui::pack(b, {ui::Side::top, ui::Fill::x});
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(a->geometry(), QRect(10, 5, 370, 40));
        QCOMPARE(b->geometry(), QRect(0, 53, 400, 30));  // stacked at the top, free space below
        delete a;
        // The layout closes the gap when the event loop next runs, so the comparison retries.
        // Padding left behind by the deleted frame would keep this one below 0.
        QTRY_COMPARE(b->geometry(), QRect(0, 0, 400, 30));  // the margins went with the widget
    }
};

// Starts a full application object, which widgets need. The class is declared in a .cpp file, so
// its generated meta-object code has to be included below.
QTEST_MAIN(TestWidgets)
#include "test_widgets.moc"
