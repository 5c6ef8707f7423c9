// Every window the program opens over the main window, closed by each of its ways of
// closing (and the graphics worker's window, which is another process's): afterwards the main window is not
// blocked by a modal window, a click delivered through the window system switches its tab, and its close
// request closes it. Clicks, keys and close requests go through the window system (QWindowSystemInterface),
// which drops what a modal window blocks, as a real desktop does.
#include <functional>

#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qwindowsysteminterface.h>
#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTabBar>
#include <QTimer>
#include <QtTest>

#include "app/App.h"
#include "handson/vesk_health_camera.h"
#include "handson/vesk_health_tests.h"
#include "kit/ui_controls.h"
#include "kit/ui_dialogs.h"
#include "platform/win_handles.h"
#include "runall/vesk_activity.h"
#include "runall/vesk_auto_runner.h"
#include "runall/vesk_results_popup.h"
#include "runall/vesk_timed_ask.h"
#include "shared_panels/vesk_report.h"
#include "shared_panels/vesk_report_form.h"
#include "tests/stress/display_hold.h"
#include "tests/testkit/app_window.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

namespace {

using testkit::json;

bool blocked(QWidget* w) {
    return w && w->windowHandle() && QGuiApplicationPrivate::instance()->isWindowBlocked(w->windowHandle());
}

// The visible top-level window other than `root`, or null.
QWidget* other_window(QWidget* root) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != root && w->isVisible() && w->isWindow() && w->windowHandle()) return w;
    return nullptr;
}

QAbstractButton* button(QWidget* window, const QString& starts) {
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (b->isVisible() && b->text().startsWith(starts)) return b;
    return nullptr;
}

// A left click at the middle of `w`, delivered to its window as the window system does.
void click(QWidget* w) {
    QWidget* top = w->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, w->mapTo(top, w->rect().center()));
    QTest::qWait(30);
}

void key(QWidget* window, Qt::Key k) {
    QTest::keyClick(window->windowHandle(), k);
    QTest::qWait(30);
}

// The close box of `window`, as the window manager asks.
void close_box(QWidget* window) {
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
        window->windowHandle());
    QTest::qWait(30);
}

// The main window takes clicks and its close request: a click on another tab selects it,
// and the close request closes the window.
void main_window_answers(App& app) {
    QTRY_VERIFY(!other_window(app.root));
    QVERIFY(app.root);
    QVERIFY(!blocked(app.root));
    QTabBar* bar = app.tabs->bar();
    const int before = bar->currentIndex();
    const int next = before == 0 ? 1 : 0;
    QTest::mouseClick(app.root->windowHandle(), Qt::LeftButton, {},
                      bar->mapTo(app.root.data(), bar->tabRect(next).center()));
    QTRY_COMPARE(bar->currentIndex(), next);
    QPointer<QWidget> root = app.root;
    close_box(root);
    QTRY_VERIFY(root.isNull());
}

Rec ready_inventory() {
    return json(R"({"battery": null, "disks": [], "memory": null,
        "system": {"maker": "Lenvaro", "model": "ThinkBook 14", "os": "Windows 11 Pro"}})");
}

}  // namespace

class TestSecondaryWindows : public QObject {
    Q_OBJECT
  private slots:
    void camera_data() {
        QTest::addColumn<QString>("how");
        testkit::row("Looks good", "Looks good");
        testkit::row("Problem", "Problem");
        testkit::row("close box", "");
    }
    void camera() {
        QFETCH(QString, how);
        const std::size_t handles = win::handle_counts().open();
        testkit::AppWindow w;
        auto t = w.app.run_camera();
        QTRY_VERIFY(t->win && t->win->isVisible());
        QVERIFY(blocked(w.app.root));  // the tester answers here first
        // The tester answers once the picture is there.
        QTRY_VERIFY(t->status && t->status->text() != "Starting the camera…");
        if (how.isEmpty())
            close_box(t->win);
        else
            click(button(t->win, how));
        QTRY_VERIFY(!t->win || !t->win->isVisible());
        main_window_answers(w.app);
        // The capture worker lets its camera go before the profile it reads is removed.
        QTRY_VERIFY(win::handle_counts().open() <= handles);
    }

    // Closed by its close box, the camera test stores nothing: its card no longer says it
    // runs, but shows the earlier result again, or that the test has not run.
    void camera_close_box_leaves_the_card_as_before_data() {
        QTest::addColumn<QString>("earlier");  // the verdict of an earlier run; "": none
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");  // a palette key
        testkit::row("no earlier result", "", " Not run ", "Not run yet", "muted");
        testkit::row("an earlier good result", "good", " Passed ", "Camera works · 1280×720, 30 fps", "good");
        testkit::row("an earlier problem", "bad", " Problem ", "Camera problem: black picture", "bad");
    }
    void camera_close_box_leaves_the_card_as_before() {
        QFETCH(QString, earlier);
        QFETCH(QString, badge);
        QFETCH(QString, text);
        QFETCH(QString, colour);
        testkit::AppWindow w;
        App& app = w.app;
        if (!earlier.isEmpty()) app._set_test("camera", earlier.toStdString(), "earlier", text.toStdString());
        const Rec stored = rec::get(app.results, "camera");
        auto t = app.run_camera();
        QTRY_VERIFY(t->win && t->win->isVisible());
        auto& [card, line] = app.test_cards.at("camera");
        QCOMPARE(card->badge->text(), QString(" Running "));
        QTRY_VERIFY(t->status && t->status->text() != "Starting the camera…");
        close_box(t->win);
        QTRY_VERIFY(!t->win || !t->win->isVisible());
        QCOMPARE(rec::get(app.results, "camera"), stored);
        QCOMPARE(card->badge->text(), badge);
        QCOMPARE(line->text(), text);
        QCOMPARE(line->text_color(), ui::C[colour.toStdString()]);
        main_window_answers(app);
    }

    void report_form_data() {
        QTest::addColumn<QString>("how");
        testkit::row("Don't send", "Don't send");
        testkit::row("close box", "");
    }
    void report_form() {
        QFETCH(QString, how);
        testkit::AppWindow w;
        vesk_report::open_form(w.app.root);
        QTRY_VERIFY(vesk_report::current_form() && vesk_report::current_form()->isVisible());
        QWidget* form = vesk_report::current_form();
        QVERIFY(blocked(w.app.root));
        if (how.isEmpty())
            close_box(form);
        else
            click(button(form, how));
        QTRY_VERIFY(!vesk_report::current_form());
        main_window_answers(w.app);
    }

    void screen_test_data() {
        QTest::addColumn<QString>("how");
        testkit::row("Escape", "escape");
        testkit::row("every colour", "keys");
        testkit::row("close box", "");
    }
    void screen_test() {
        QFETCH(QString, how);
        testkit::AppWindow w;
        w.app.run_screen();
        QWidget* win = nullptr;
        QTRY_VERIFY((win = other_window(w.app.root)));
        if (how == "escape") {
            key(win, Qt::Key_Escape);
        } else if (how == "keys") {
            for (int i = 0; i < 40 && other_window(w.app.root); ++i) key(win, Qt::Key_Right);
        } else {
            close_box(win);
        }
        main_window_answers(w.app);
    }

    void keyboard_test_data() {
        QTest::addColumn<QString>("how");
        testkit::row("Done", "Done");
        testkit::row("close box", "");
    }
    void keyboard_test() {
        QFETCH(QString, how);
        testkit::AppWindow w;
        auto t = w.app.run_keyboard();
        QTRY_VERIFY(t->win && t->win->isVisible());
        if (how.isEmpty())
            close_box(t->win);
        else
            click(button(t->win, how));
        main_window_answers(w.app);
    }

    void timed_question_data() {
        QTest::addColumn<QString>("how");
        testkit::row("Yes button", "Yes");
        testkit::row("No button", "No");
        testkit::row("Enter", "enter");
        testkit::row("N key", "n");
        testkit::row("close box", "");
        testkit::row("time out", "wait");
    }
    void timed_question() {
        QFETCH(QString, how);
        testkit::AppWindow w;
        int answers = 0;
        auto t = vesk_health_auto::TimedAsk::open(
            w.app, "Did it work?", [&](std::optional<bool>) { ++answers; }, how == "wait" ? 1 : 30, "Yes",
            "No");
        QTRY_VERIFY(t->win && t->win->isVisible());
        if (how == "Yes" || how == "No")
            click(button(t->win, how));
        else if (how == "enter")
            key(t->win, Qt::Key_Return);
        else if (how == "n")
            key(t->win, Qt::Key_N);
        else if (how.isEmpty())
            close_box(t->win);
        QTRY_COMPARE_WITH_TIMEOUT(answers, 1, 5000);
        main_window_answers(w.app);
    }

    void results_window_data() {
        QTest::addColumn<QString>("how");
        testkit::row("Close", "Close");
        testkit::row("close box", "");
        testkit::row("Save report, then Close", "Save report");
    }
    void results_window() {
        QFETCH(QString, how);
        testkit::AppWindow w;
        w.app.data = ready_inventory();
        w.app.show_report();
        QWidget* win = nullptr;
        QTRY_VERIFY((win = other_window(w.app.root)));
        if (how.isEmpty()) {
            close_box(win);
        } else {
            click(button(win, how));
            if (how != "Close") {
                QVERIFY(win->isVisible());  // saving keeps the window
                click(button(win, "Close"));
            }
        }
        main_window_answers(w.app);
    }

    void run_status_data() {
        QTest::addColumn<bool>("destroyed");
        testkit::row("hidden between steps", false);
        testkit::row("closed at the end", true);
    }
    void run_status() {
        QFETCH(bool, destroyed);
        testkit::AppWindow w;
        vesk_health_auto::Activity a(w.app.runner.get());
        a.show("Screen", "Look at the screen");
        QTRY_VERIFY(a.win && a.win->isVisible());
        if (destroyed)
            a.close();
        else
            a.hide();
        main_window_answers(w.app);
    }

    // The graphics stress window belongs to the worker process: the main window answers
    // while it renders, and its Stop button, clicked through the window system, ends it.
    void graphics_stress_data() {
        QTest::addColumn<bool>("stop");
        testkit::row("stopped from the main window", true);
        testkit::row("run to its end", false);
    }
    void graphics_stress() {
        QFETCH(bool, stop);
        stresskit::DisplayHold display;
        if (!display.ok()) QSKIP("the graphics worker needs a display (run the tests under xvfb-run)");
        testkit::AppWindow w;
        w.app.tabs->set("Tests");
        w.app.start_gpu_stress(stop ? 60 : 3, false);
        QVERIFY(w.app.gstress);
        QVERIFY(!blocked(w.app.root));
        if (stop) {
            QTRY_VERIFY(w.app.stress_stop && w.app.stress_stop->isEnabled() &&
                        w.app.stress_stop->isVisible());
            click(w.app.stress_stop);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!w.app.gstress, 30000);
        // The finished run's card lies over the tabs until it is closed.
        QAbstractButton* close = nullptr;
        QTRY_VERIFY((close = button(w.app.root, "Close")));
        click(close);
        main_window_answers(w.app);
    }

    // The real save dialog and message boxes (no seam), answered through the window system.
    void save_dialog_data() {
        QTest::addColumn<QString>("how");
        testkit::row("dialog cancelled", "cancel");
        testkit::row("dialog closed", "close");
        testkit::row("report saved", "save");
        testkit::row("wait box", "wait");
    }
    void save_dialog() {
        QFETCH(QString, how);
        testkit::AppWindow w;
        ui::dialog_seam().active = false;
        if (how != "wait") w.app.data = ready_inventory();
        QString path;
        bool answered = false;
        // Whatever modal window comes up next is answered from a timer, as a person would.
        std::function<void()> answer = [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->windowHandle()) {
                QTimer::singleShot(50, answer);
                return;
            }
            answered = true;
            if (auto* d = qobject_cast<QFileDialog*>(modal)) {
                if (how == "save") {
                    path = d->selectedFiles().value(0);  // the suggested name
                    key(d, Qt::Key_Return);
                } else if (how == "cancel") {
                    key(d, Qt::Key_Escape);
                } else {
                    close_box(d);
                }
            } else {
                close_box(modal);
            }
            // The shell's failure to open the saved page may raise one more box.
            QTimer::singleShot(200, [] {
                if (QWidget* m = QApplication::activeModalWidget()) close_box(m);
            });
        };
        QTimer::singleShot(50, answer);
        w.app.save_report();
        QVERIFY(answered);
        QTest::qWait(400);
        if (how == "save") {
            QVERIFY2(QFile::exists(path), qPrintable(path));
            QFile::remove(path);
        }
        ui::dialog_seam().active = true;
        main_window_answers(w.app);
    }
};

QTEST_MAIN(TestSecondaryWindows)
#include "test_secondary_windows.moc"
