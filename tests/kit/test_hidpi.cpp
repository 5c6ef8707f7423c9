// Rings and the logo on a screen at 200 % (QT_SCALE_FACTOR=2): drawn for the screen's pixel
// ratio, so each of their pixels is one device pixel and they stay as sharp as the text.
#include <QtTest>

#include "kit/ui_images.h"
#include "kit/ui_panels.h"
#include "kit/ui_theme.h"
#include "tests/testkit/rows.h"

class TestHiDpi : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        ui::apply_theme("dark");
        QWidget probe;
        QCOMPARE(probe.devicePixelRatioF(), 2.0);
    }

    void tile_ring_has_the_screens_pixels() {
        QWidget parent;
        ui::Tile tile(&parent, "Battery health", ui::C["battery"], "battery");
        tile.set("85%", "Normal wear.", "good", 0.85);
        const QPixmap ring = tile.ring->pixmap();
        QCOMPARE(ring.devicePixelRatio(), 2.0);
        QCOMPARE(ring.size(), QSize(184, 184));
        QCOMPARE(ring.deviceIndependentSize(), QSizeF(92, 92));
    }

    void header_logo_has_the_screens_pixels() {
        const QPixmap logo = ui::logo_pixmap(80, 34, 2.0);
        QCOMPARE(logo.size(), QSize(68, 68));
        QCOMPARE(logo.deviceIndependentSize(), QSizeF(34, 34));
    }

    void images_for_a_given_ratio_data() {
        QTest::addColumn<double>("dpr");
        QTest::addColumn<int>("side");
        testkit::row("100 %", 1.0, 92);
        testkit::row("150 %", 1.5, 138);
        testkit::row("200 %", 2.0, 184);
    }
    void images_for_a_given_ratio() {
        QFETCH(double, dpr);
        QFETCH(int, side);
        const QImage ring = ui::ring_image(0.5, "#22C55E", "50%", 92, dpr);
        QCOMPARE(ring.size(), QSize(side, side));
        QCOMPARE(ring.deviceIndependentSize(), QSizeF(92, 92));
        // The same ring wherever it is drawn: the arc ends at 6 o'clock, the track shows at 9.
        auto at = [&](double x, double y) { return ring.pixelColor(int(x * side / 92), int(y * side / 92)); };
        QVERIFY(at(46, 86).green() > 150);
        QVERIFY(at(6, 46).green() < 100);
        const QImage logo = ui::logo_image(40, dpr);
        QCOMPARE(logo.deviceIndependentSize(), QSizeF(40, 40));
        QCOMPARE(logo.pixelColor(0, 0).alpha(), 0);  // rounded corners stay transparent
    }
};

int main(int argc, char** argv) {
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestHiDpi test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_hidpi.moc"
