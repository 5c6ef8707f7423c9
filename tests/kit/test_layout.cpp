// Placing widgets: what pack and grid show, and a batch of placements into a window on
// screen, which must end laid out exactly as the same placements made one by one.
#include <QtTest>

#include "kit/ui_controls.h"
#include "kit/ui_layout.h"
#include "kit/ui_panels.h"
#include "kit/ui_theme.h"

namespace {

// A shown window with a body on a stacking layout, as a card's body sits in a page.
struct Window {
    QWidget root;
    QWidget* body;
    Window() {
        root.resize(500, 400);
        auto* page = new QWidget(&root);
        ui::pack(page, {ui::Side::top, ui::Fill::both, true, ui::pad(8, 8, 8, 8)});
        body = new QWidget(page);
        ui::pack(body, {ui::Side::top, ui::Fill::x, false, ui::pady(4, 0)});
        ui::pack(new ui::Label(page, "below the body", ui::font(11)), {ui::Side::top});
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
    }
};

// Rows of wrapped labels into `body`.
void add_rows(QWidget* body, int n) {
    for (int i = 0; i < n; ++i) {
        auto* row = new QWidget(body);
        ui::pack(row, {ui::Side::top, ui::Fill::x, false, ui::pady(1, 1)});
        ui::pack(new ui::Label(row, "●", ui::font(11)), {ui::Side::left});
        auto* text = new ui::Label(
            row, "A finding of row " + std::to_string(i) + " that is long enough to wrap", ui::font(11));
        text->set_wrap(200);
        ui::pack(text, {ui::Side::left, ui::Fill::x, true});
    }
}

std::vector<QRect> geometries(QWidget* root) {
    std::vector<QRect> out;
    for (QWidget* w : root->findChildren<QWidget*>())
        out.push_back(QRect(w->mapTo(root, QPoint(0, 0)), w->size()));
    return out;
}

}  // namespace

class TestLayout : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { ui::apply_theme("dark"); }

    // Children placed while the window is built appear with it; one placed into a window on
    // screen, and one hidden until placed (an icon chip), appear at once.
    void placed_widgets_are_shown() {
        QWidget root;
        auto* early = new ui::Label(&root, "early", ui::font(11));
        ui::pack(early);
        QVERIFY(!early->isHidden());
        QLabel* chip = ui::icon_chip(&root, "cpu", "#F97316");
        QVERIFY(chip->isHidden());
        ui::pack(chip, {ui::Side::top});
        QVERIFY(!chip->isHidden());
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        QVERIFY(early->isVisible() && chip->isVisible());
        auto* late = new ui::Label(&root, "late", ui::font(11));
        ui::grid(late, 0, 0);
        QVERIFY(late->isVisible());
    }

    // The same rows placed in a batch and one by one end at the same places, at once.
    void batch_ends_laid_out_as_without_it() {
        Window plain, batched;
        add_rows(plain.body, 5);
        {
            ui::Batch batch(batched.body);
            add_rows(batched.body, 5);
        }
        QCOMPARE(geometries(&batched.root), geometries(&plain.root));
        QVERIFY(batched.body->height() > 5 * 15);
    }

    // A batch on a widget that is not on screen leaves its layouts alone.
    void batch_off_screen_does_nothing() {
        QWidget root;
        auto* body = new QWidget(&root);
        ui::pack(body);
        {
            ui::Batch batch(body);
            QVERIFY(root.layout()->isEnabled());
            add_rows(body, 2);
        }
        QVERIFY(root.layout()->isEnabled() && body->layout()->isEnabled());
    }
};

QTEST_MAIN(TestLayout)
#include "test_layout.moc"
