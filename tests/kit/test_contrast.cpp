// Contrast of what the palettes draw: the tab strip's edge against the page and the text of
// state pills against their fill stand at 3 : 1 at least (WCAG's ratio for graphics and
// large text), in their own hues, in both themes.
#include <QtTest>

#include "kit/ui_panels.h"
#include "kit/ui_theme.h"
#include "tests/testkit/rows.h"

namespace {

int hue_of(const std::string& c) {
    return QColor(QString::fromStdString(c)).hslHue();
}

}  // namespace

class TestContrast : public QObject {
    Q_OBJECT
  private slots:
    void cleanup() { ui::apply_theme("dark"); }

    void ratio_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<double>("want");
        testkit::row("black on white", "#000000", "#FFFFFF", 21.0);
        testkit::row("either order", "#FFFFFF", "#000000", 21.0);
        testkit::row("same colour", "#2563EB", "#2563EB", 1.0);
        testkit::row("mid grey on white", "#777777", "#FFFFFF", 4.48);
        testkit::row("light strip on light page", "#F1F5F9", "#EEF2F7", 1.03);
    }
    void ratio() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(double, want);
        QVERIFY2(std::abs(ui::contrast_ratio(a.toStdString(), b.toStdString()) - want) < 0.01,
                 qPrintable(QString::number(ui::contrast_ratio(a.toStdString(), b.toStdString()))));
    }

    // A readable colour is kept as it is; a faint one moves in lightness only, the shortest
    // way that reaches the ratio, and a colour between the two ends of a background goes
    // whichever way can reach it.
    void readable_on_keeps_hue_and_readable_colours() {
        QCOMPARE(ui::readable_on("#22C55E", "#16233B"), std::string("#22C55E"));
        for (const auto& [colour, bg] :
             std::vector<std::pair<std::string, std::string>>{{"#16A34A", "#DCF1E4"},
                                                              {"#D97706", "#F9EEDA"},
                                                              {"#F1F5F9", "#EEF2F7"},
                                                              {"#16233B", "#0B1220"}}) {
            const std::string got = ui::readable_on(colour, bg);
            QVERIFY2(ui::contrast_ratio(got, bg) >= 3.0, got.c_str());
            QVERIFY2(std::abs(hue_of(got) - hue_of(colour)) <= 3, got.c_str());
            QVERIFY2(ui::contrast_ratio(got, bg) < 3.2, got.c_str());  // no darker than needed
        }
    }

    void palettes_data() {
        QTest::addColumn<QString>("theme");
        testkit::row("light", "light");
        testkit::row("dark", "dark");
    }
    void palettes() {
        QFETCH(QString, theme);
        ui::apply_theme(theme.toStdString());
        const std::string edge = ui::readable_on(ui::C["panel2"], ui::C["bg"]);
        QVERIFY(ui::contrast_ratio(edge, ui::C["bg"]) >= 3.0);
        QVERIFY(std::abs(hue_of(edge) - hue_of(ui::C["panel2"])) <= 3);
        QWidget parent;
        ui::Card card(&parent, "Battery", ui::C["battery"]);
        for (const char* state : {"good", "warn", "bad", "info", "unknown", "not a state"}) {
            card.set_badge(state, "Passed");
            const std::string fg = card.badge->text_color(), fill = card.badge->fill();
            QVERIFY2(ui::contrast_ratio(fg, fill) >= 3.0, state);
            const std::string own = ui::STATE_COL.get(state, ui::C["muted"]);
            QVERIFY2(std::abs(hue_of(fg) - hue_of(own)) <= 3, state);
            if (theme == "dark") QCOMPARE(fg, own);  // already readable: unchanged
        }
    }

    // What the light palette gives without help: the reason for the edge and the darker text.
    void light_palette_alone_falls_short() {
        QVERIFY(ui::contrast_ratio(ui::LIGHT["panel2"], ui::LIGHT["bg"]) < 1.1);
        for (const char* state : {"good", "warn"})
            QVERIFY(ui::contrast_ratio(ui::LIGHT[state],
                                       ui::tint(ui::LIGHT[state], 0.16, ui::LIGHT["panel"])) < 3.0);
    }
};

QTEST_MAIN(TestContrast)
#include "test_contrast.moc"
