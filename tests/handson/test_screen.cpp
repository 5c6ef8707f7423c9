// The screen colour test: the monitor of the main window (a layout with a monitor left of
// the primary one included), the eight screens with their hints and keys, how the test
// ends, and the question of the Tests tab.
#include <functional>
#include <memory>
#include <optional>

#include <QApplication>
#include <QScreen>
#include <QtTest>

#include "app/App.h"
#include "handson/vesk_health_tests.h"
#include "handson/vesk_test_canvas.h"
#include "tests/handson/handson_kit.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

// Lets a QVariant hold a Rec, which is how a data column travels from a _data slot to QFETCH. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Rec)

namespace {

// Rectangles are given as left, top, right and bottom edges, not as a size: the third monitor runs
// from 1920 to 4480 and is 2560 wide. The primary's work area ends 40 pixels above its lower edge.
const Rec kThreeMonitors = Rec::array({
    {{"monitor", {-1920, 0, 0, 1080}}},
    {{"monitor", {0, 0, 1920, 1080}}, {"work", {0, 0, 1920, 1040}}, {"primary", true}},
    {{"monitor", {1920, 0, 4480, 1440}}},
});
// A fixed width of 1920 for the tests whose expected numbers depend on the size of the window.
const Rec kOneMonitor = Rec::array({{{"monitor", {0, 0, 1920, 1080}}, {"primary", true}}});

// An open test over a plain master window, and what it reported.
struct Opened {
    QWidget master;
    std::shared_ptr<tests::ScreenTest> t;
    // Gets one entry per finished test, so its size shows whether an end was reported once, twice
    // or not at all.
    std::vector<tests::ScreenResult> reports;
    Opened() {
        master.resize(600, 400);
        master.move(100, 100);
        master.show();
        // The callback keeps a pointer to this object, so an Opened must not be copied or moved
        // while its test is open.
        t = tests::ScreenTest::open(&master, [this](const tests::ScreenResult& r) { reports.push_back(r); });
    }
    // Closing an open test calls the callback, which writes to `reports`. Doing it in the
    // destructor's body means that all members still exist at that point.
    ~Opened() {
        if (t) t->close();
    }
    // The hint's text on the canvas now ("" when none).
    QString hint() const {
        if (!t->c) return "";
        for (const auto& it : t->c->items())
            if (it.kind == tests::TestCanvas::Item::Text) return it.text;
        return "";
    }
    // Reads the canvas without the null check that hint() has, so call it while the test is open.
    QString hint_colour() const {
        for (const auto& it : t->c->items())
            if (it.kind == tests::TestCanvas::Item::Text) return it.fill;
        return "";
    }
    // Keys go to the test's own window, not to the master, and are handled before this returns.
    // That is why most checks after a key compare directly.
    void key(Qt::Key k) { QTest::keyClick(t->win.data(), k); }
};

QString manual_hint(int n, const char* label) {
    return QString("%1 / 8   %2\n").arg(n).arg(label) + QString::fromStdString(tests::SCREEN_KEYS_MANUAL);
}

}  // namespace

class TestScreen : public QObject {
    Q_OBJECT
  private slots:
    // The window is 600 x 400 in each row, so its position alone selects the monitor.
    void monitor_of_the_window_data() {
        QTest::addColumn<Rec>("layout");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QRect>("want");
        testkit::row("left of the primary", kThreeMonitors, QPoint(-1500, 100), QRect(-1920, 0, 1920, 1080));
        // The expected height is the full 1080, not the 1040 of the work area: a colour screen has
        // to cover the task bar too.
        testkit::row("primary, task bar included", kThreeMonitors, QPoint(100, 100), QRect(0, 0, 1920, 1080));
        // From x = -250 the window has 250 pixels on the left monitor and 350 on the primary, so
        // the primary wins.
        testkit::row("across two: the larger part", kThreeMonitors, QPoint(-250, 50),
                     QRect(0, 0, 1920, 1080));
        // x = 6000 lies past the right edge of the last monitor at 4480, so there is no overlap to
        // compare and the nearest one is taken.
        testkit::row("on none: the nearest", kThreeMonitors, QPoint(6000, 200), QRect(1920, 0, 2560, 1440));
    }
    void monitor_of_the_window() {
        QFETCH(Rec, layout);
        QFETCH(QPoint, at);
        QFETCH(QRect, want);
        testkit::Sandbox box;
        box.set_machine({{"monitors", layout}});
        QWidget w;
        w.resize(600, 400);
        w.move(at);
        w.show();
        const tests::MonitorRect r = tests::monitor_rect(&w);
        // The edges of the layout have become a position and a size here, so 1920 to 4480 is
        // compared as a width of 2560.
        QCOMPARE(QRect(r.x, r.y, r.w, r.h), want);
    }

    void monitor_from_the_toolkit_and_the_fall_back() {
        testkit::Sandbox box;
        QWidget w;
        w.show();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        tests::MonitorRect r = tests::monitor_rect(&w);
        QCOMPARE(QRect(r.x, r.y, r.w, r.h), screen);
        // When the monitor list can't be read, the result keeps the primary screen's size but
        // starts at 0, 0.
        box.set_machine({{"monitors", "fails"}});
        r = tests::monitor_rect(&w);
        QCOMPARE(QRect(r.x, r.y, r.w, r.h), QRect(QPoint(0, 0), screen.size()));
    }

    void covers_a_monitor_left_of_the_primary() {
        testkit::Sandbox box;
        box.set_machine({{"monitors", kThreeMonitors}});
        Opened o;
        o.master.move(-1500, 100);
        // Opened has already started a test with the master at its first position. That one is
        // closed and its report dropped, then a new test is opened from the moved master.
        o.t->close();
        o.reports.clear();
        o.t =
            tests::ScreenTest::open(&o.master, [&](const tests::ScreenResult& r) { o.reports.push_back(r); });
        QTRY_COMPARE(o.t->win->geometry(), QRect(-1920, 0, 1920, 1080));
        QTest::qWait(450);  // past the cover check
        QCOMPARE(o.t->win->geometry(), QRect(-1920, 0, 1920, 1080));
        QCOMPARE(o.t->c->size(), QSize(1920, 1080));
        handkit::shot(o.t->win, "screen_1_black");
    }

    // Keys, clicks and how far the tester went.
    void keys_data() {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("seen");
        // Click is -1, which is no Qt key code, so the loop in keys() can tell a mouse click from
        // a key press.
        const int Esc = Qt::Key_Escape, R = Qt::Key_Right, L = Qt::Key_Left, Ret = Qt::Key_Return,
                  Sp = Qt::Key_Space, Bs = Qt::Key_Backspace, Click = -1;
        testkit::row("Escape on the first screen", QList<int>{Esc}, 1);
        testkit::row("Escape on screen 3", QList<int>{R, R, Esc}, 3);
        // Seven steps lead from screen 1 to screen 8 and the eighth ends the test. No Escape is
        // needed, and the count stays at 8.
        testkit::row("next past screen 8", QList<int>{R, R, R, R, R, R, R, R}, 8);
        testkit::row("back on screen 1 stays", QList<int>{L, L, Esc}, 1);
        testkit::row("Return, Space, BackSpace", QList<int>{Ret, Sp, Bs, Esc}, 2);
        testkit::row("clicks", QList<int>{Click, Click, Esc}, 3);
    }
    void keys() {
        QFETCH(QList<int>, keys);
        QFETCH(int, seen);
        testkit::Sandbox box;
        Opened o;
        for (int k : keys) {
            // Stops if the test ends sooner than the row expects, so no event is sent to a closed
            // window.
            if (!o.t->exists()) break;
            if (k == -1)
                QTest::mouseClick(o.t->win.data(), Qt::LeftButton);
            else
                o.key(static_cast<Qt::Key>(k));
        }
        QCOMPARE(o.reports.size(), std::size_t(1));
        QCOMPARE(o.reports[0].screens_seen, seen);
        QCOMPARE(o.reports[0].total, 8);
        QVERIFY(!o.t->exists());
        // exists() turns false at once, but the window itself goes away later through the event
        // loop, hence the retry.
        QTRY_VERIFY(o.t->win.isNull());  // the window is destroyed
        o.t->close();                    // a second close reports nothing
        QCOMPARE(o.reports.size(), std::size_t(1));
    }

    void hints_of_the_manual_variant() {
        testkit::Sandbox box;
        Opened o;
        // The first hint is drawn from the event loop and has to be waited for. Later ones are
        // there as soon as the key has been handled.
        QTRY_COMPARE(o.hint(), manual_hint(1, "Black: look for bright dots (stuck pixels)"));
        QCOMPARE(o.hint_colour(), QString("#FFFFFF"));
        o.key(Qt::Key_Right);
        QCOMPARE(o.hint(), manual_hint(2, "White: look for dark dots (dead pixels) and uneven brightness"));
        QCOMPARE(o.t->c->background(), QString("#FFFFFF"));
        QCOMPARE(o.hint_colour(), QString("#000000"));
        handkit::shot(o.t->win, "screen_2_white");
        o.key(Qt::Key_Left);
        o.key(Qt::Key_Left);  // back on screen 1: its hint again
        QCOMPARE(o.t->i, 0);
        QCOMPARE(o.hint(), manual_hint(1, "Black: look for bright dots (stuck pixels)"));
        // Counted from screen 1, seven steps reach screen 8.
        for (int k = 0; k < 7; ++k) o.key(Qt::Key_Right);
        QCOMPARE(o.t->c->background(), QString("#000000"));  // screen 8 paints black again
        // Screen 8 is as black as screen 1, but its hint is grey instead of white, so the colour
        // can't be derived from the background alone.
        QCOMPARE(o.hint_colour(), QString("#606060"));
        QVERIFY(o.hint().startsWith("8 / 8   Black in a dark room"));
        handkit::shot(o.t->win, "screen_8_bleed");
    }

    void pause_of_the_run_all_variant() {
        testkit::Sandbox box;
        Opened o;
        // This works because opening the test does not draw yet: the flag is in place when the
        // event loop draws the first screen with its hint.
        o.t->auto_ = true;  // set by the sequencer before the first screen is drawn
        const QString keys = QString::fromStdString(tests::SCREEN_KEYS_AUTO);
        QTRY_COMPARE(o.hint(), "1 / 8   Black: look for bright dots (stuck pixels)\n" + keys);
        for (int k = 0; k < 3; ++k) o.key(Qt::Key_Right);
        o.key(Qt::Key_Space);
        // The index starts at 0, so 3 is screen 4. In this variant Space pauses and leaves the
        // index alone.
        QCOMPARE(o.t->i, 3);
        QVERIFY(o.t->paused);
        QCOMPARE(o.hint(), "4 / 8   Green\nPAUSED  -  " + keys);
        o.key(Qt::Key_Space);
        QCOMPARE(o.hint(), "4 / 8   Green\n" + keys);
        QVERIFY(!o.t->paused);
        // The sequencer's own Escape stops its run, then closes.
        bool stopped = false;
        // With this callback set, closing is its own job. Exactly one report must still come out
        // of it, for screen 4.
        o.t->on_escape = [&] {
            stopped = true;
            o.t->close();
        };
        o.key(Qt::Key_Escape);
        QVERIFY(stopped);
        QCOMPARE(o.reports.size(), std::size_t(1));
        QCOMPARE(o.reports[0].screens_seen, 4);
    }

    void gradient_lines() {
        testkit::Sandbox box;
        box.set_machine({{"monitors", kOneMonitor}});
        Opened o;
        // The number of lines on screen 7 follows from the width, so the window must have its
        // final size before the keys are sent.
        QTRY_COMPARE(o.t->win->width(), 1920);
        for (int k = 0; k < 6; ++k) o.key(Qt::Key_Right);
        std::vector<tests::TestCanvas::Item> lines;
        for (const auto& it : o.t->c->items())
            if (it.kind == tests::TestCanvas::Item::Line) lines.push_back(it);
        // One line every 2 pixels over 1920 gives 960 lines, at x = 0, 2 and so on up to 1918.
        // Each is 2 wide, so they leave no gaps.
        QCOMPARE(lines.size(), std::size_t(960));
        QCOMPARE(lines.front().a.x(), 0.0);
        QCOMPARE(lines.front().fill, QString("#000000"));
        QCOMPARE(lines.back().a.x(), 1918.0);
        // The shade follows the position: 255 * 1918 / 1920 is 254.7, cut to 254, which is fe in
        // hex. Pure white is therefore not reached.
        QCOMPARE(lines.back().fill, QString("#fefefe"));
        QCOMPARE(lines.back().width, 2.0);
        QCOMPARE(lines.back().b.y(), 1080.0);
        QVERIFY(o.hint().startsWith("7 / 8   Gradient: should be smooth, no stripes"));
        // What the window shows: every column from the left edge to the right one.
        const QImage img = o.t->win->grab().toImage();
        QCOMPARE(img.pixelColor(0, 500), QColor(0, 0, 0));
        // Near the middle, 255 * 960 / 1920 is 127.5, cut to 127. The pixel at 1919 lies past the
        // last line's x of 1918 and shows that its width reaches the right edge.
        QCOMPARE(img.pixelColor(961, 500), QColor(127, 127, 127));
        QCOMPARE(img.pixelColor(1919, 500), QColor(254, 254, 254));
        handkit::shot(o.t->win, "screen_7_gradient");
    }

    void size_change_drops_the_hint() {
        testkit::Sandbox box;
        box.set_machine({{"monitors", kOneMonitor}});
        Opened o;
        QTRY_VERIFY(!o.hint().isEmpty());
        // Lets the cover check pass first, so that it can't mix with the resize under test.
        QTest::qWait(450);
        o.t->win->resize(1000, 700);
        QTRY_COMPARE(o.t->c->size(), QSize(1000, 700));
        // The resize removes the hint but keeps the current screen: the background is still the
        // black of screen 1.
        QCOMPARE(o.hint(), QString());
        QCOMPARE(o.t->c->background(), QString("#000000"));
    }

    void each_hint_stays_its_full_time() {
        testkit::Sandbox box;
        Opened o;
        QTRY_VERIFY(!o.hint().isEmpty());
        o.key(Qt::Key_Right);
        QTest::qWait(1000);
        o.key(Qt::Key_Right);  // screen 3's hint; screen 2's timer comes due in 1.5 s
        // Now 3 s have passed since screen 2's hint, so its timer, due at 2.5 s, has run out.
        // Screen 3's hint is 2 s old and must have survived that; it goes at 3.5 s, inside the
        // retry below.
        QTest::qWait(2000);
        QVERIFY(o.hint().startsWith("3 / 8   Red"));
        QTRY_COMPARE_WITH_TIMEOUT(o.hint(), QString(), 2000);
    }

    void closed_by_the_system_reports_like_its_own_close() {
        testkit::Sandbox box;
        Opened o;
        o.key(Qt::Key_Right);
        o.t->win->close();  // the window manager's close (Alt+F4)
        // The report is made during close() itself, so it is checked without waiting.
        QCOMPARE(o.reports.size(), std::size_t(1));
        QCOMPARE(o.reports[0].screens_seen, 2);
        QTRY_VERIFY(o.t->win.isNull());
    }

    void question_of_the_tests_tab_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("short_text");
        QTest::addColumn<QString>("summary");
        testkit::row("yes", int(ui::Answer::Yes), "good", "No dead pixels seen",
                     "3 of 8 colour screens checked · no problem seen by the tester");
        testkit::row("no", int(ui::Answer::No), "bad", "Problem seen",
                     "3 of 8 colour screens checked · the tester saw dead/stuck pixels or marks");
        // The empty verdict marks the row in which nothing may be stored; the test body branches
        // on it.
        testkit::row("cancel", int(ui::Answer::Cancel), "", "", "");
    }
    void question_of_the_tests_tab() {
        QFETCH(int, answer);
        QFETCH(QString, verdict);
        QFETCH(QString, short_text);
        QFETCH(QString, summary);
        handkit::Window w;
        App& app = w.app;
        // The answer is queued before the start because the question comes up while the Escape key
        // is being handled, with no chance to reply in between.
        ui::dialog_seam().choices = {static_cast<ui::Answer>(answer)};
        app.run_screen();
        QWidget* win = nullptr;
        // run_screen returns with the colour window still open but hands out no pointer to it. It
        // is found as the visible top-level window, other than the main one, that stays on top.
        for (QWidget* t : QApplication::topLevelWidgets())
            if (t != app.root && t->isVisible() && (t->windowFlags() & Qt::WindowStaysOnTopHint)) win = t;
        QVERIFY(win);
        QTest::keyClick(win, Qt::Key_Right);
        QTest::keyClick(win, Qt::Key_Right);
        QTest::keyClick(win, Qt::Key_Escape);
        // Two steps and Escape end the test on screen 3, which gives the "3 of 8" in the
        // summaries. The question must have been asked exactly once.
        QCOMPARE(handkit::asked(),
                 QStringList{"Did the screen look right?\n\nYes = no dead or stuck pixels, no "
                             "stripes or patches\nNo = I saw a problem"});
        QCOMPARE(ui::dialog_seam().shown[0].title, QString("Kelvaro Ombrel"));
        auto& [card, label] = app.test_cards.at("screen");
        if (verdict.isEmpty()) {
            // Cancel leaves no record, and the card keeps the badge of a test that has not run.
            QVERIFY(!app.results.contains("screen"));
            QCOMPARE(card->badge->text(), QString(" Not run "));
            return;
        }
        const Rec& r = app.results.at("screen");
        QCOMPARE(QString::fromStdString(r.at("verdict")), verdict);
        QCOMPARE(QString::fromStdString(r.at("short")), short_text);
        QCOMPARE(QString::fromStdString(r.at("summary")), summary);
        QCOMPARE(label->text(), summary);
        QCOMPARE(card->badge->text(), verdict == "good" ? QString(" Passed ") : QString(" Problem "));
        // The results are already checked; switching the tab and waiting serve the screenshot.
        app.tabs->set("Tests");
        QTest::qWait(100);
        handkit::shot(app.root, "tests_tab_screen_" + verdict);
    }
};

QTEST_MAIN(TestScreen)
#include "test_screen.moc"
