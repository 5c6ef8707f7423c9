// The microphone question left without an answer (its Cancel button, Escape, its close
// box) on the real message box, answered through the window system while the box blocks the
// main window: nothing is stored, and the microphone card, which showed the playback, shows
// the earlier result again, or that the test has not run.
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qwindowsysteminterface.h>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include "app/App.h"
#include "app/ui.h"
#include "tests/handson/handson_kit.h"
#include "tests/testkit/rows.h"

namespace {

const QString kMicQuestion = "Did you hear your own voice clearly, without noise or crackling?";

bool blocked(QWidget* w) {
    return w && w->windowHandle() && QGuiApplicationPrivate::instance()->isWindowBlocked(w->windowHandle());
}

// A left click at the middle of `w`, delivered to its window as the window system does.
void click(QWidget* w) {
    QWidget* top = w->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, w->mapTo(top, w->rect().center()));
}

void key(QWidget* window, Qt::Key k) {
    QTest::keyClick(window->windowHandle(), k);
}

// The close box of `window`, as the window manager asks.
void close_box(QWidget* window) {
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
        window->windowHandle());
}

}  // namespace

class TestMicUnanswered : public QObject {
    Q_OBJECT
  private slots:
    void mic_question_left_unanswered_data() {
        QTest::addColumn<QString>("earlier");  // the verdict of an earlier result; "": none
        QTest::addColumn<QString>("how");      // "cancel", "escape" or "close"
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");  // a palette key
        const QString good = "Microphone records clearly · loudest level 62%";
        const QString bad = "Microphone recorded with a problem · loudest level 40%";
        testkit::row("first run, Cancel", "", "cancel", " Not run ", "Not run yet", "muted");
        testkit::row("first run, close box", "", "close", " Not run ", "Not run yet", "muted");
        testkit::row("after a good result, Cancel", "good", "cancel", " Passed ", good, "good");
        testkit::row("after a problem, Escape", "bad", "escape", " Problem ", bad, "bad");
    }
    void mic_question_left_unanswered() {
        QFETCH(QString, earlier);
        QFETCH(QString, how);
        QFETCH(QString, badge);
        QFETCH(QString, text);
        QFETCH(QString, colour);
        handkit::Window w;
        App& app = w.app;
        ui::dialog_seam().active = false;
        if (!earlier.isEmpty()) app._set_test("mic", earlier.toStdString(), "earlier", text.toStdString());
        const Rec stored = rec::get(app.results, "mic");
        auto& [card, line] = app.test_cards.at("mic");

        // The box is answered from a timer, as a person would, while its own loop runs.
        QString asked, during_badge, during_text;
        bool main_blocked = false;
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->windowHandle() || !box->isVisible()) return;
            poll.stop();
            asked = box->text();
            during_badge = card->badge->text();
            during_text = line->text();
            main_blocked = blocked(app.root);
            if (how == "cancel")
                click(box->button(QMessageBox::Cancel));
            else if (how == "escape")
                key(box, Qt::Key_Escape);
            else
                close_box(box);
        });
        poll.start();
        app.run_mic();
        QTRY_COMPARE_WITH_TIMEOUT(asked, kMicQuestion, 14000);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(during_badge, QString(" Recording "));
        QCOMPARE(during_text, QString("Playing back what you said…"));
        QVERIFY(main_blocked);
        QVERIFY(!blocked(app.root));

        QCOMPARE(rec::get(app.results, "mic"), stored);
        QCOMPARE(card->badge->text(), badge);
        QCOMPARE(line->text(), text);
        QCOMPARE(line->text_color(), ui::C[colour.toStdString()]);
    }
};

QTEST_MAIN(TestMicUnanswered)
#include "test_mic_unanswered.moc"
