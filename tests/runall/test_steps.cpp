// The run's steps: what they record from the microphone, the battery reading and the
// answers, the keyboard step's closing rule, the stress line, and the steps that end at once
// (no battery, no scan) or on a stop (camera, recording).
#include <optional>
#include <string>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <unistd.h>

#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_clock.h"
#include "runall/vesk_activity.h"
#include "runall/vesk_auto_runner.h"
#include "runall/vesk_auto_steps.h"
#include "runall/vesk_health_auto.h"
#include "tests/runall/runall_kit.h"
#include "tests/testkit/processes.h"
#include "tests/testkit/rows.h"

using Runner = auto_::AutoRunner;
using auto_::StepResult;

Q_DECLARE_METATYPE(std::optional<std::string>)
Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(StepResult)

namespace {

// Runs step `key` alone in a run that was stopped, so that its hand-over ends the run
// without a results window.
void run_alone(Runner& r, const std::string& key, const std::string& label) {
    r.steps = {{key, label}};
    r.i = 0;
    r.shown_i = 1;
    r.active = true;
    r.cancelled = true;
    r.ops.at(key)();
}

using testkit::child_processes;

// Ends what a step shows the way a tester would: Escape in a question or the colour test,
// the keyboard window's close.
void answer_windows() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        if (w->objectName() == "timed_ask" || w->cursor().shape() == Qt::BlankCursor)
            QTest::keyClick(w, Qt::Key_Escape);
        else if (w->windowTitle().startsWith("Keyboard test"))
            w->close();
    }
}

// The open camera windows.
QList<QWidget*> camera_windows() {
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle().startsWith("Camera test")) out << w;
    return out;
}

}  // namespace

class TestSteps : public QObject {
    Q_OBJECT

  private slots:
    // The microphone's verdict: what the recording gave, then the answer to the playback
    // question ("ask": none yet, the question is asked).
    void mic_branches_data() {
        QTest::addColumn<std::optional<std::string>>("error");
        QTest::addColumn<double>("peak");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<StepResult>("want");
        const StepResult silent{
            "bad", "Silent",
            "The microphone recorded only silence: it may be muted, disabled or blocked in "
            "Windows privacy settings."};
        testkit::row("failure", std::optional<std::string>("No microphone could be opened (winmm error 2)."),
                     0.0, "-",
                     StepResult{"bad", "No microphone",
                                "No microphone found: No microphone could be opened (winmm error 2)."});
        testkit::row("failure without a message", std::optional<std::string>(""), 0.5, "-", silent);
        testkit::row("just below the silence limit", std::optional<std::string>(), 0.0199, "-", silent);
        testkit::row("at the silence limit: yes", std::optional<std::string>(), 0.02, "yes",
                     StepResult{"good", "Records clearly", "Microphone records clearly · loudest level 2%"});
        testkit::row(
            "no", std::optional<std::string>(), 0.625, "no",
            StepResult{"bad", "Problem heard", "Microphone recorded with a problem · loudest level 62%"});
        testkit::row(
            "no answer", std::optional<std::string>(), 0.4, "none",
            StepResult{"good", "picks up sound",
                       "The microphone picks up sound (loudest level 40%) · nobody answered the playback "
                       "question"});
    }
    void mic_branches() {
        QFETCH(std::optional<std::string>, error);
        QFETCH(double, peak);
        QFETCH(QString, answer);
        QFETCH(StepResult, want);
        const std::optional<StepResult> unheard = auto_::mic_unheard(error, peak);
        if (answer == "-") {
            QVERIFY(unheard);
            QCOMPARE(*unheard, want);
            return;
        }
        QVERIFY(!unheard);
        const std::optional<bool> v = answer == "yes"  ? std::optional<bool>(true)
                                      : answer == "no" ? std::optional<bool>(false)
                                                       : std::nullopt;
        QCOMPARE(auto_::mic_result(v, peak), want);
    }

    // The meter and the status text while recording.
    void mic_meter_data() {
        QTest::addColumn<double>("v");
        QTest::addColumn<double>("el");
        QTest::addColumn<int>("full");
        QTest::addColumn<QString>("text");
        testkit::row("silence", 0.0, 0.2, 0,
                     "Say something for 4 more seconds.\nSound picked up: 0%  (quiet)");
        testkit::row("good", 0.1, 1.0, 9, "Say something for 3 more seconds.\nSound picked up: 40%  (good)");
        testkit::row("loud, last second", 0.3, 3.2, 24, "Almost done…\nSound picked up: 100%  (loud)");
    }
    void mic_meter() {
        QFETCH(double, v);
        QFETCH(double, el);
        QFETCH(int, full);
        QFETCH(QString, text);
        const QString bars = QString::fromStdString(auto_::mic_bars(v));
        QCOMPARE(bars.size(), 24);
        QCOMPARE(bars.count(QChar(0x25AE)), full);
        QCOMPARE(QString::fromStdString(auto_::mic_level_text(v, el)), text);
    }

    // The battery step's row from a live reading.
    void battery_texts_data() {
        QTest::addColumn<Rec>("reading");
        QTest::addColumn<StepResult>("want");
        testkit::row(
            "estimate",
            Rec{{"discharge_w", 12.3}, {"percent", 80}, {"minutes_left", 125}, {"on_charger", false}},
            StepResult{"info", "12.3 W, about 2 h 5 min left",
                       "On battery: using 12.3 W · 80% charge · Windows estimates 2 h 5 min left"});
        testkit::row("no estimate", Rec{{"discharge_w", 12.3}, {"percent", 80}, {"minutes_left", nullptr}},
                     StepResult{"info", "12.3 W", "On battery: using 12.3 W · 80% charge"});
        testkit::row("no discharge value", Rec{{"discharge_w", nullptr}, {"percent", 80}},
                     StepResult{"info", "0.0 W", "On battery: using 0.0 W · 80% charge"});
        testkit::row("no charge estimate", Rec{{"discharge_w", 7.25}, {"percent", nullptr}},
                     StepResult{"info", "7.2 W", "On battery: using 7.2 W · charge not reported"});
        testkit::row(
            "charger connected",
            Rec{{"discharge_w", 12.3}, {"percent", 80}, {"minutes_left", 125}, {"on_charger", true}},
            StepResult{"info", "charger connected",
                       "Charger connected: power use on battery was not measured (unplug it and press 'Check "
                       "now' to measure)."});
        testkit::row("no reading", Rec(), StepResult{"unknown", "No battery", ""});
    }
    void battery_texts() {
        QFETCH(Rec, reading);
        QFETCH(StepResult, want);
        QCOMPARE(auto_::battery_result(reading), want);
    }

    // The keyboard window closes at the first look more than 24 s after the start while
    // nothing is counted, more than 14 s after the last change of the count once keys are
    // counted; a key already counted does not restart that time, and the seconds shown never
    // reach 0.
    void keyboard_closing() {
        auto_::KeyWatch st{100.0, 100.0, 0};
        QCOMPARE(
            *auto_::keyboard_tick(st, 0, 84, 100.0),
            std::string("Keyboard test: press every key · 0 of 84 done · closes in 25 s if no new key is "
                        "pressed"));
        QVERIFY(auto_::keyboard_tick(st, 0, 84, 124.0)->find("closes in 1 s") != std::string::npos);
        auto_::KeyWatch idle = st;
        QVERIFY(!auto_::keyboard_tick(idle, 0, 84, 124.1));
        // A key at 110 s: 15 s from there, whatever repeats of it come later.
        QVERIFY(auto_::keyboard_tick(st, 1, 84, 110.0)->find("1 of 84 done · closes in 15 s") !=
                std::string::npos);
        QVERIFY(auto_::keyboard_tick(st, 1, 84, 124.0));
        QVERIFY(!auto_::keyboard_tick(st, 1, 84, 124.5));
        // Every drawn key counted closes at once; so does the 180 s bound.
        auto_::KeyWatch all{0, 0, 83};
        QVERIFY(!auto_::keyboard_tick(all, 84, 84, 1.0));
        auto_::KeyWatch busy{0, 175, 50};
        QVERIFY(auto_::keyboard_tick(busy, 51, 84, 180.0));
        QVERIFY(!auto_::keyboard_tick(busy, 52, 84, 180.5));
    }

    // The stress line shows the last temperature only while it is less than 5 s old.
    void stress_line() {
        const Rec hist = Rec::array({Rec::array({95.0, 60.0}), Rec::array({100.0, 71.2})});
        QCOMPARE(
            QString::fromStdString(auto_::live_text("cpu", 42.3, hist, 104.9)),
            QString("Processor at full load · 42 s left · 71 °C now\nFans get loud on purpose; it stops by "
                    "itself if it gets too hot."));
        QVERIFY(
            auto_::live_text("gpu", -3, hist, 105.0).starts_with("Graphics chip at full load · 0 s left\n"));
        QVERIFY(
            auto_::live_text("cpu", 10, Rec::array(), 0).starts_with("Processor at full load · 10 s left\n"));
    }

    // The answers of the screen and speaker questions.
    void answers() {
        QCOMPARE(auto_::screen_result(std::nullopt, 3, 8),
                 (StepResult{"info", "shown, no answer",
                             "3 of 8 colour screens shown · nobody answered the question"}));
        QCOMPARE(auto_::screen_result(false, 8, 8).detail,
                 std::string("8 of 8 colour screens checked · the tester saw dead/stuck pixels or marks"));
        QCOMPARE(auto_::speakers_result(std::nullopt).short_text, std::string("played, no answer"));
        QCOMPARE(auto_::speakers_result(true).state, std::string("good"));
    }

    // A battery report that lists no battery: "No battery" without a live reading, the next
    // step 300 ms later.
    void no_battery() {
        runkit::Window w;
        App& app = w.app;
        Runner& r = *app.runner;
        app.data["battery"] = Rec{{"batteries", Rec::array()}};
        run_alone(r, "battery", "Battery");
        QCOMPARE(rec::str(rec::get(rec::get(app.results, "battery"), "short")), std::string("No battery"));
        QVERIFY(!r.act->win || !r.act->win->isVisible());
        QVERIFY(r.active);
        QTRY_VERIFY_WITH_TIMEOUT(!r.active, 1000);
    }

    // No scan running when the wait begins: no readout, the run goes on 800 ms later.
    void no_scan_to_wait_for() {
        runkit::Window w;
        Runner& r = *w.app.runner;
        run_alone(r, "wait_surface", "Bad sectors (storage)");
        QVERIFY(!r.act->win);
        QTest::qWait(500);
        QVERIFY(r.active);
        QTRY_VERIFY_WITH_TIMEOUT(!r.active, 1000);
    }

    // The camera window's keys in a run: Escape stops the run and closes the window with no
    // "camera" record, as does the run's stop from elsewhere; Return is the tester's "Looks
    // good", the run goes on.
    void camera_keys_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QString>("recorded");
        testkit::row("Escape in the camera window", "escape", true, "");
        testkit::row("the run's stop", "stop", true, "");
        testkit::row("Return", "return", false, "good");
        testkit::row("keypad Enter", "enter", false, "good");
    }
    void camera_keys() {
        QFETCH(QString, how);
        QFETCH(bool, stopped);
        QFETCH(QString, recorded);
        runkit::Window w;
        App& app = w.app;
        Runner& r = *app.runner;
        run_alone(r, "camera", "Camera");
        r.cancelled = false;
        QList<QWidget*> cams;
        QTRY_VERIFY(!(cams = camera_windows()).isEmpty() || !r.active);
        QVERIFY(r.active);
        if (how == "escape")
            QTest::keyClick(cams.first(), Qt::Key_Escape);
        else if (how == "return")
            QTest::keyClick(cams.first(), Qt::Key_Return);
        else if (how == "enter")
            QTest::keyClick(cams.first(), Qt::Key_Enter, Qt::KeypadModifier);
        else
            r.stop();
        QCOMPARE(r.cancelled, stopped);
        QTRY_VERIFY(camera_windows().isEmpty());
        QCOMPARE(QString::fromStdString(rec::str(rec::get(rec::get(app.results, "camera"), "verdict"))),
                 recorded);
        QTRY_VERIFY_WITH_TIMEOUT(!r.active, 1500);
    }

    // A run stopped at any step ends, and leaves no process it started and no file in TEMP.
    void stopped_step_leaves_nothing_data() {
        QTest::addColumn<QString>("key");
        for (const char* k : {"surface", "screen", "speakers", "mic", "camera", "keyboard", "battery",
                              "charger", "cpu", "gpu", "wait_surface"})
            testkit::row(k, k);
    }
    void stopped_step_leaves_nothing() {
        QFETCH(QString, key);
        runkit::Window w;
        App& app = w.app;
        Runner& r = *app.runner;
        const QStringList before = child_processes();
        const QDir temp(QString::fromStdString(w.box.temp()));
        const QStringList temp_before = temp.entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
        r.p = Runner::MODES.at("quick");
        run_alone(r, key.toStdString(), key.toStdString());
        r.cancelled = false;
        QTest::qWait(300);
        r.stop();
        QElapsedTimer clock;
        clock.start();
        while (r.active && clock.elapsed() < 30000) {
            answer_windows();
            QTest::qWait(200);
        }
        QVERIFY(!r.active);
        QCOMPARE(app.runall_lbl->text(), QString("Run all stopped."));
        QTRY_COMPARE_WITH_TIMEOUT(child_processes(), before, 8000);
        QCOMPARE(temp.entryList(QDir::NoDotAndDotDot | QDir::AllEntries), temp_before);
        QVERIFY(!app.stress && !app.gstress);
    }

    // A stop while the microphone records cuts the recording short: no verdict, no question,
    // and the run ends.
    void recording_stopped() {
        runkit::Window w;
        App& app = w.app;
        Runner& r = *app.runner;
        run_alone(r, "mic", "Microphone");
        r.cancelled = false;
        QVERIFY(r.act->win && r.act->win->isVisible());
        QTest::qWait(600);
        r.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!r.active, 2500);
        QVERIFY(!app.results.contains("mic"));
        // Its card shows what it showed before the recording.
        QCOMPARE(app.test_cards.at("mic").first->badge->text(), QString(" Not run "));
        QCOMPARE(app.test_cards.at("mic").second->text(), QString("Not run yet"));
        QVERIFY(runkit::windows("timed_ask").isEmpty());
        QCOMPARE(app.runall_lbl->text(), QString("Run all stopped."));
    }
};

QTEST_MAIN(TestSteps)
#include "test_steps.moc"
