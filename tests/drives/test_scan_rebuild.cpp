// The bad-sector scan's result across a theme switch, on a bench of five real drives, with
// the clicks delivered through the window system: the rings, their verdict line and the
// drive menu show after the switch what they showed before it, judged from the drive's own
// data; and the rings stand only under the disk they belong to.
#include <algorithm>

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "app/App.h"
#include "app/ui.h"
#include "drives/vesk_surface_card.h"
#include "kit/ui_dialogs.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"
#include "tests/views/views_kit.h"

namespace {

// A left click at the middle of `w`, delivered to its window through the window system
// once the window shows `w` there (a window built again lays itself out first).
void click(QWidget* w) {
    QWidget* top = w->window();
    auto at = [w, top] { return w->mapTo(top, w->rect().center()); };
    auto shown_there = [&] {
        QWidget* hit = top->childAt(at());
        return hit && (hit == w || w->isAncestorOf(hit));
    };
    QTRY_VERIFY(shown_there());
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, at());
}

// Opens the option menu `m` with a click and clicks its entry `label` in the pop-up.
void pick(ui::OptionMenu* m, const QString& label) {
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&poll, label] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible()) return;
        poll.stop();
        for (QAction* a : menu->actions())
            if (a->text() == label) {
                QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, menu->actionGeometry(a).center());
                return;
            }
        menu->close();  // no such entry: the test sees the menu unchanged
    });
    poll.start();
    click(m);  // the menu's own loop runs until the entry is clicked
    QTRY_VERIFY(!QApplication::activePopupWidget());
}

// The menu entry of disk `n`.
QString entry(const App& app, int n) {
    for (const std::string& v : app.surf_menu->values())
        if (v.rfind("Disk " + std::to_string(n) + ":", 0) == 0) return QString::fromStdString(v);
    return QString();
}

// What the result rings say: their verdict line, the DISK HEALTH ring's word and reasons.
// Empty while no rings are shown.
QStringList rings(const App& app) {
    QWidget* box = app.rings_box.data();
    if (!box || !box->isVisible()) return {};
    auto text = [box](const char* holder, const char* name) {
        QWidget* h = holder ? box->findChild<QWidget*>(holder) : box;
        ui::Label* l = h ? h->findChild<ui::Label*>(name) : nullptr;
        return l ? l->text() : QString();
    };
    QStringList out{text(nullptr, "verdict"), text("ring_health", "word"), text("ring_health", "sub")};
    return out.join("").isEmpty() ? QStringList{} : out;
}

// Every drive card has its SMART data back.
bool all_back(const App& app, std::size_t n) {
    return app.drive_cards.size() == n && std::all_of(app.drive_cards.begin(), app.drive_cards.end(),
                                                      [](const auto& c) { return c && c->smart; });
}

}  // namespace

class TestScanRebuild : public QObject {
    Q_OBJECT
  private slots:
    // Each row: the disk of the bench that is scanned, and the verdict its rings must keep.
    void the_rings_keep_the_drives_verdict_data() {
        QTest::addColumn<int>("disk");
        QTest::addColumn<QString>("headline");
        testkit::row("an NVMe drive with 7 media errors", 0, "Replace soon");
        testkit::row("a worn SATA SSD", 1, "Watch it");
        testkit::row("a hard disk with one reallocated sector", 2, "Watch it");
    }
    void the_rings_keep_the_drives_verdict() {
        QFETCH(int, disk);
        QFETCH(QString, headline);
        viewkit::Window w("real_drives");
        for (const auto& job : App::default_inventory())
            if (job.first == "disks") w.app.inventory = {job};
        w.app.run_checks();
        QTRY_VERIFY_WITH_TIMEOUT(all_back(w.app, 5), 20000);
        w.app.tabs->set("Storage");

        const QString label = entry(w.app, disk);
        QVERIFY(!label.isEmpty());
        pick(w.app.surf_menu, label);
        QCOMPARE(QString::fromStdString(w.app.surf_menu->get()), label);
        // The closing pop-up is recorded rather than shown.
        ui::dialog_seam().active = true;
        ui::dialog_seam().shown.clear();
        QVERIFY(surfc::start_surface(w.app, "quick", 2, true));
        QTRY_VERIFY_WITH_TIMEOUT(w.app.surf_scan->_reported, 20000);
        const QStringList before = rings(w.app);
        QVERIFY(!before.isEmpty());
        QVERIFY2(before[0].startsWith(headline + "  ·  "), qPrintable(before[0]));
        QCOMPARE(ui::dialog_seam().shown.size(), std::size_t(1));
        QCOMPARE(ui::dialog_seam().shown[0].text.section('\n', 0, 0), "Disk test finished — " + headline);

        // The switch, clicked in the header: the window is built again and its cards fetch
        // their data again. Right after the build, and once the data is back, the rings, their
        // verdict and the menu are what they were.
        const QString other = w.app.theme == "dark" ? "Light" : "Dark";
        QPushButton* button = nullptr;
        for (QPushButton* b : w.app.theme_sw->findChildren<QPushButton*>())
            if (b->text() == other) button = b;
        QVERIFY(button);
        const QPointer<ui::Frame> old_rings = w.app.rings_box.data();
        click(button);
        QTRY_VERIFY(old_rings.isNull() && w.app.rings_box && w.app.surf_menu);
        QCOMPARE(rings(w.app), before);
        QCOMPARE(QString::fromStdString(w.app.surf_menu->get()), label);
        QTRY_VERIFY_WITH_TIMEOUT(all_back(w.app, 5) && viewkit::settled(), 20000);
        QCOMPARE(rings(w.app), before);
        QCOMPARE(QString::fromStdString(w.app.surf_menu->get()), label);

        // Another disk in the menu: no rings of the scanned one under its name. Back on the
        // scanned disk, its rings again.
        const QString next = entry(w.app, (disk + 1) % 5);
        pick(w.app.surf_menu, next);
        QCOMPARE(QString::fromStdString(w.app.surf_menu->get()), next);
        QCOMPARE(rings(w.app), QStringList{});
        pick(w.app.surf_menu, label);
        QCOMPARE(rings(w.app), before);
    }
};

QTEST_MAIN(TestScanRebuild)
#include "test_scan_rebuild.moc"
