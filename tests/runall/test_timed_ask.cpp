// The timed question: its answers and keys, the one callback, the countdown that answers
// by itself, and where it opens over the main window.
#include <optional>
#include <vector>

#include <QProgressBar>
#include <QtTest>

#include "app/App.h"
#include "app/ui.h"
#include "runall/vesk_activity.h"
#include "runall/vesk_timed_ask.h"
#include "tests/runall/runall_kit.h"
#include "tests/testkit/rows.h"

namespace auto_ = vesk_health_auto;

namespace {

// What the callback received, in order; "-" for no answer.
struct Answers {
    // One entry per callback call, so comparing this with a one-entry list checks the answer and
    // also that it came only once.
    QStringList got;
    // The returned callback keeps a bare pointer to this object, so an Answers has to outlive the
    // question it is given to and stay where it is.
    auto_::TimedAsk::Callback cb() {
        return [this](std::optional<bool> v) { got << (!v ? "-" : *v ? "yes" : "no"); };
    }
};

// Searches all depths below the widget; the tests only ask whether a text is contained, so the
// order does not matter.
QStringList texts(QWidget* w) {
    QStringList out;
    for (ui::Label* l : w->findChildren<ui::Label*>()) out << l->text();
    return out;
}

// Matches the start of the caption because the key hint follows the words: "Yes" finds "Yes, clear
// ⏎". Gives null when nothing matches, and callers use the result unchecked.
ui::Button* button(QWidget* w, const QString& starts) {
    for (ui::Button* b : w->findChildren<ui::Button*>())
        if (b->text().startsWith(starts)) return b;
    return nullptr;
}

}  // namespace

class TestTimedAsk : public QObject {
    Q_OBJECT
  private slots:
    // Whatever comes after the first answer is ignored: one callback, the first answer.
    void answers_once_data() {
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QString>("answer");
        testkit::row("Return then N", QStringList{"Return", "N"}, "yes");
        testkit::row("keypad Enter", QStringList{"Enter", "Return"}, "yes");
        testkit::row("N then Return", QStringList{"N", "Return"}, "no");
        testkit::row("Shift+N", QStringList{"Shift+N"}, "no");
        testkit::row("yes button then no button", QStringList{"yes", "no"}, "yes");
        testkit::row("no button then close", QStringList{"no", "close"}, "no");
        testkit::row("close box then Return", QStringList{"close", "Return"}, "-");
        // Y and Space must leave the question open and unanswered; if either counted as an answer,
        // the Return after them would come too late to give "yes".
        testkit::row("other keys are ignored", QStringList{"Y", "Space", "Return"}, "yes");
    }
    void answers_once() {
        QFETCH(QStringList, actions);
        QFETCH(QString, answer);
        runkit::Window w;
        Answers a;
        auto ask = auto_::TimedAsk::open(w.app, "Did the screen look right?", a.cb(), 10);
        // A guarded pointer, since answering destroys the window at some later moment and the loop
        // below still looks at it.
        QPointer<QWidget> win = ask->win;
        QVERIFY(win && win->isVisible());
        for (const QString& act : actions) {
            if (act == "Return")
                QTest::keyClick(win, Qt::Key_Return);
            else if (act == "Enter")
                QTest::keyClick(win, Qt::Key_Enter, Qt::KeypadModifier);
            else if (act == "N")
                QTest::keyClick(win, Qt::Key_N);
            else if (act == "Shift+N")
                QTest::keyClick(win, Qt::Key_N, Qt::ShiftModifier);
            else if (act == "Y")
                QTest::keyClick(win, Qt::Key_Y);
            else if (act == "Space")
                QTest::keyClick(win, Qt::Key_Space);
            else if (act == "yes" || act == "no") {
                // In the row that presses both buttons, the second press reaches a window that is
                // already hidden, or gone if it has been destroyed by then.
                if (win) button(win, act == "yes" ? "Yes" : "No")->invoke();
            } else if (act == "close" && win)
                win->close();
            // Each action except Y and Space must have closed the question at once, without a turn
            // of the event loop.
            if (act != "Y" && act != "Space") QVERIFY(!win || !win->isVisible());
        }
        // The whole list is compared, so a second callback would fail here even if it repeated the
        // same answer.
        QCOMPARE(a.got, QStringList{answer});
        QVERIFY(ask->done);
        QTRY_VERIFY(!win);  // the window is destroyed
    }

    void window_and_keys_line() {
        runkit::Window w;
        Answers a;
        auto ask = auto_::TimedAsk::open(w.app, "Did you hear your own voice clearly?", a.cb(), 10,
                                         "Yes, clear", "No, a problem");
        QWidget* win = ask->win;
        QCOMPARE(win->windowTitle(), QString::fromStdString(ui::APP_NAME));
        QVERIFY(win->windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(win->parentWidget(), w.app.root.data());
        // The key line keeps its fixed words although both captions were replaced. Its last part
        // depends on the escape action: none was passed here, so it reads "skip".
        QVERIFY(texts(win).contains("Keys:  Enter = yes   ·   N = problem   ·   Esc = skip"));
        QVERIFY(button(win, "Yes, clear  ⏎"));
        QVERIFY(button(win, "No, a problem  (N)"));
        QCOMPARE(button(win, "Yes")->style_opts().fill, ui::C["good"]);
        QCOMPARE(button(win, "No")->style_opts().fill, ui::C["bad"]);
        // Centred across the main window, a third of the way down.
        const QRect host(w.app.root->mapToGlobal(QPoint(0, 0)), w.app.root->size());
        // Only the call's arguments are checked here; the arithmetic of place_over has its own
        // rows in placement_data.
        QCOMPARE(win->pos(), auto_::place_over(host, win->size(), 3));
        QCOMPARE(win->size(), win->sizeHint());
        QVERIFY(win->minimumSize() == win->maximumSize());  // not resizable
        runkit::shot(win, "timed_ask");

        // Escape without an action of its own only skips.
        QTest::keyClick(win, Qt::Key_Escape);
        QCOMPARE(a.got, QStringList{"-"});
    }

    // Escape runs its action first, then the question ends with no answer; the close box
    // answers none without the action.
    void escape_and_close() {
        runkit::Window w;
        QStringList order;
        // Shares one list with the escape action, so the order of the two calls can be compared.
        auto cb = [&order](std::optional<bool> v) { order << (v ? "answer" : "none"); };
        auto ask = auto_::TimedAsk::open(w.app, "Q", cb, 10, "Yes", "No", [&order] { order << "escape"; });
        QVERIFY(texts(ask->win).contains("Keys:  Enter = yes   ·   N = problem   ·   Esc = stop the run"));
        QTest::keyClick(ask->win, Qt::Key_Escape);
        // The second Escape must add nothing: neither the action nor the callback may run again.
        QTest::keyClick(ask->win, Qt::Key_Escape);
        QCOMPARE(order, (QStringList{"escape", "none"}));

        order.clear();
        auto other = auto_::TimedAsk::open(w.app, "Q", cb, 10, "Yes", "No", [&order] { order << "escape"; });
        other->win->close();
        QCOMPARE(order, QStringList{"none"});
    }

    // The label counts the seconds down and the bar falls with it, never to empty; the tick
    // after the last second answers none.
    void countdown_answers_by_itself() {
        runkit::Window w;
        Answers a;
        auto ask = auto_::TimedAsk::open(w.app, "Q", a.cb(), 2);
        QVERIFY(a.got.isEmpty());
        // The bar goes away with the window, so it is held by a guarded pointer too.
        QPointer<QProgressBar> bar = ask->bar;
        QCOMPARE(ask->lbl->text(), QString("Closes by itself in 2 s if nobody answers"));
        QCOMPARE(bar->value(), bar->maximum());
        // The step is due after one second; the limit leaves half a second to spare.
        QTRY_COMPARE_WITH_TIMEOUT(ask->lbl->text(), QString("Closes by itself in 1 s if nobody answers"),
                                  1500);
        // One of two seconds is left, hence half of the bar's range.
        QCOMPARE(bar->value(), bar->maximum() / 2);
        QTRY_COMPARE_WITH_TIMEOUT(a.got, QStringList{"-"}, 1500);
        QVERIFY(!ask->win);
        // Longer than one tick, so a countdown still running after the answer would show up as a
        // second entry.
        QTest::qWait(1200);
        QCOMPARE(a.got, QStringList{"-"});
    }

    // With no time at all the question ends before it is handed back.
    void zero_seconds() {
        runkit::Window w;
        Answers a;
        // The callback already runs inside open, so whatever it captures must be ready before the
        // call. The returned object is still valid, but it is done and has no window.
        auto ask = auto_::TimedAsk::open(w.app, "Q", a.cb(), 0);
        QCOMPARE(a.got, QStringList{"-"});
        QVERIFY(ask->done);
        QVERIFY(!ask->win);
    }

    void placement_data() {
        QTest::addColumn<QRect>("host");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("down");
        QTest::addColumn<QPoint>("at");
        // Across: (1320 - 488) / 2 = 416, plus 100 gives 516. Down: (880 - 221) / 3 = 219 rounded
        // down, plus 50 gives 269.
        testkit::row("a third down", QRect(100, 50, 1320, 880), QSize(488, 221), 3, QPoint(516, 269));
        testkit::row("halfway down", QRect(100, 50, 1320, 880), QSize(472, 201), 2, QPoint(524, 389));
        // The room left is 51 each way, and half of it is cut to 25.
        testkit::row("odd room floors", QRect(0, 0, 101, 101), QSize(50, 50), 2, QPoint(25, 25));
        // The room is negative: (300 - 488) / 2 + 10 = -84 across, and the height comes out below
        // zero as well, so both are raised to 0.
        testkit::row("larger than a window at the edge", QRect(10, 5, 300, 100), QSize(488, 221), 3,
                     QPoint(0, 0));
        // The plain sums would be 416 - 1900 = -1484 and 219 - 1000 = -781; both are raised to 0,
        // so the window does not follow its host onto that monitor.
        testkit::row("monitor left of and above the primary", QRect(-1900, -1000, 1320, 880), QSize(488, 221),
                     3, QPoint(0, 0));
    }
    void placement() {
        QFETCH(QRect, host);
        QFETCH(QSize, size);
        QFETCH(int, down);
        QFETCH(QPoint, at);
        QCOMPARE(auto_::place_over(host, size, down), at);
    }
};

QTEST_MAIN(TestTimedAsk)
#include "test_timed_ask.moc"
