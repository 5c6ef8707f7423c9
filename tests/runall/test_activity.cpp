// The run status window: its step line, title colour and bar, where it stands, and its
// life from the first show to close.
#include <optional>

#include <QProgressBar>
#include <QtTest>

#include "app/App.h"
#include "app/ui.h"
#include "runall/vesk_activity.h"
#include "runall/vesk_auto_runner.h"
#include "tests/runall/runall_kit.h"
#include "tests/testkit/rows.h"

namespace auto_ = vesk_health_auto;

class TestActivity : public QObject {
    Q_OBJECT
  private slots:
    void step_line_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("line");
        testkit::row("full", "full", 3, "STEP 3 OF 10  ·  RUN ALL");
        testkit::row("quick", "quick", 10, "STEP 10 OF 10  ·  QUICK CHECK");
        testkit::row("before the first step", "full", 0, "STEP 0 OF 10  ·  RUN ALL");
    }
    void step_line() {
        QFETCH(QString, mode);
        QFETCH(int, shown);
        QFETCH(QString, line);
        runkit::Window w;
        auto_::AutoRunner& r = *w.app.runner;
        r.mode = mode.toStdString();
        r.steps = auto_::AutoRunner::step_list(auto_::AutoRunner::MODES.at(r.mode));
        r.shown_i = shown;
        r.act->show("🔊  Speakers", "Playing a tone from the LEFT speaker now.", 1.0 / 3, "#14B8A6");
        QCOMPARE(r.act->step->text(), line);
    }

    // The bar: none runs the animation, a number is kept within 0 to 1; the title takes the
    // caller's colour, else the palette's text colour.
    void bar_and_title_colour_data() {
        QTest::addColumn<double>("frac");  // < -5: none
        QTest::addColumn<QString>("col");
        QTest::addColumn<int>("percent");  // -1: running
        QTest::addColumn<QString>("title_colour");
        testkit::row("empty", 0.0, "#84CC16", 0, "#84CC16");
        testkit::row("below 0", -0.5, "", 0, "text");
        testkit::row("above 1", 1.5, "", 100, "text");
        testkit::row("two thirds", 2.0 / 3, "#14B8A6", 66, "#14B8A6");
        testkit::row("none", -9.0, "", -1, "text");
    }
    void bar_and_title_colour() {
        QFETCH(double, frac);
        QFETCH(QString, col);
        QFETCH(int, percent);
        QFETCH(QString, title_colour);
        runkit::Window w;
        auto_::Activity& act = *w.app.runner->act;
        act.show("T", "text", 0.5);  // a number first, so that none has something to switch from
        act.show("Title", "Text", frac < -5 ? std::nullopt : std::optional<double>(frac), col.toStdString());
        QProgressBar* bar = act.bar;
        if (percent < 0) {
            QCOMPARE(bar->maximum(), 0);
        } else {
            QVERIFY(bar->maximum() > 0);
            QCOMPARE(bar->value() * 100 / bar->maximum(), percent);
        }
        QCOMPARE(QString::fromStdString(act.title->text_color()),
                 title_colour == "text" ? QString::fromStdString(ui::C["text"]) : title_colour);
        QCOMPARE(act.title->text(), QString("Title"));
        QCOMPARE(act.text->text(), QString("Text"));
    }

    void life() {
        runkit::Window w;
        auto_::AutoRunner& r = *w.app.runner;
        auto_::Activity& act = *r.act;
        // Nothing to hide or close before the first show.
        act.hide();
        act.close();
        QVERIFY(!act.win);
        QVERIFY(runkit::windows("run_status").isEmpty());

        act.show("💽  Bad-sector scan (storage)",
                 "Reading the SSD / hard disk, nothing is written · 812 MB/s\n0 "
                 "unreadable blocks so far",
                 0.4, ui::C["drives"]);
        QPointer<QWidget> first = act.win;
        QVERIFY(first && first->isVisible());
        QVERIFY(first->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(first->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(first->parentWidget(), w.app.root.data());
        const QRect host(w.app.root->mapToGlobal(QPoint(0, 0)), w.app.root->size());
        QCOMPARE(first->pos(), auto_::place_over(host, first->size(), 2));
        runkit::shot(first, "status_window");

        // The same window again after hide, placed over the main window where it is now.
        act.hide();
        QVERIFY(!first->isVisible());
        w.app.root->move(w.app.root->pos() + QPoint(40, 30));
        QTest::qWait(20);
        act.show("T",
                 "a longer explanation than before, so the window grows taller as it wraps onto more "
                 "lines than one or two",
                 std::nullopt);
        QCOMPARE(act.win.data(), first.data());
        QVERIFY(first->isVisible());
        const QRect moved(w.app.root->mapToGlobal(QPoint(0, 0)), w.app.root->size());
        QCOMPARE(first->pos(), auto_::place_over(moved, first->size(), 2));

        // The Stop button stops the run.
        for (ui::Button* b : first->findChildren<ui::Button*>())
            if (b->text() == "Stop Run all") b->invoke();
        QVERIFY(r.cancelled);

        // After close a new window is built.
        act.close();
        QVERIFY(!act.win);
        QTRY_VERIFY(!first);
        act.show("T", "x", 0.0);
        QVERIFY(act.win);
        QCOMPARE(runkit::windows("run_status").size(), 1);
    }
};

QTEST_MAIN(TestActivity)
#include "test_activity.moc"
