// The run-all sequencer: its two modes and the confirmation, the refusals, the step
// counter and the card outline, a step that fails, stopping (button, Escape, the status
// window), a new run after a stop, the waits, and a whole run over the steps as built.
#include <functional>
#include <map>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QtTest>

#include "app/App.h"
#include "app/ui.h"
#include "battery_cells/vesk_battery_cells.h"
#include "core/vesk_clock.h"
#include "drives/vesk_disk_surface.h"
#include "engine/vesk_health_engine.h"
#include "kit/ui_dialogs.h"
#include "platform/win_process.h"
#include "runall/vesk_activity.h"
#include "runall/vesk_health_auto.h"
#include "runall/vesk_timed_ask.h"
#include "tests/runall/runall_kit.h"
#include "tests/testkit/rows.h"

namespace auto_ = vesk_health_auto;
using Runner = auto_::AutoRunner;

namespace {

const QStringList kKeys = {"surface", "screen",  "speakers", "mic", "camera",      "keyboard",
                           "battery", "charger", "cpu",      "gpu", "wait_surface"};

// The key of the one card outlined as running ("" for none), checking that every other
// card has its plain border.
QString outlined(App& app) {
    QString found;
    for (auto& [key, pair] : app.test_cards) {
        ui::Card* c = pair.first;
        if (!c) continue;
        if (c->border_width() == 3 && c->border_color() == ui::C["accent"])
            found = QString::fromStdString(key);
        else if (c->border_width() != 1 || c->border_color() != ui::C["line"])
            return "bad border on " + QString::fromStdString(key);
    }
    return found;
}

// Steps of the test's own: each notes the status line, the outlined card and the Run all
// button, then runs `then` (handing on at once when none is given for its key).
struct Steps {
    App& app;
    Runner& r;
    QStringList status, cards, buttons, ran;
    std::map<std::string, std::function<void()>> then;

    explicit Steps(App& a) : app(a), r(*a.runner) {
        for (const QString& k : kKeys) {
            const std::string key = k.toStdString();
            r.ops[key] = [this, key] {
                ran << QString::fromStdString(key);
                status << app.runall_lbl->text();
                cards << outlined(app);
                buttons << app.runall_btn->text() +
                               (app.runall_btn->style_opts().fill == ui::C["bad"] ? " in bad" : " in ?") +
                               (app.quick_btn->isEnabled() ? " +quick" : " -quick");
                auto it = then.find(key);
                if (it != then.end())
                    it->second();
                else
                    r._later(0);
            };
        }
    }
};

// The visible top-level window whose title begins with `title`, or null.
QWidget* shown_window(const QString& title) {
    for (QWidget* t : QApplication::topLevelWidgets())
        if (t->isVisible() && t->windowTitle().startsWith(title)) return t;
    return nullptr;
}

// Confirms the next question with OK.
void ok_next() {
    ui::dialog_seam().answers.push_back(true);
}

}  // namespace

class TestSequencer : public QObject {
    Q_OBJECT
  private slots:
    void modes_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("stress_label");
        testkit::row("full", "full",
                     "Run all tests\n\nEvery test runs by itself, one after another (about 5 minutes):\n\n"
                     "  • Storage bad-sector scan (60 s, in the background)\n"
                     "  • Screen colours, speakers, microphone, camera, keyboard\n"
                     "  • Battery power use and the charger\n"
                     "  • Processor and graphics at full load, 60 seconds each\n\n"
                     "Questions close themselves after 10 seconds if nobody answers.\n"
                     "The stress tests make the laptop hot and the fans loud on purpose; they stop "
                     "themselves at 98 °C / 92 °C. Keep the vents free.\n\n"
                     "At the end you get a report with every problem found.\n\nStart?",
                     "Processor under full load (60 s)");
        testkit::row("quick", "quick",
                     "Quick check\n\nEvery test runs by itself, one after another (about 3 minutes):\n\n"
                     "  • Storage bad-sector scan (30 s, in the background)\n"
                     "  • Screen colours, speakers, microphone, camera, keyboard\n"
                     "  • Battery power use and the charger\n"
                     "  • Processor and graphics at full load, 30 seconds each\n\n"
                     "Questions close themselves after 8 seconds if nobody answers.\n"
                     "The stress tests make the laptop hot and the fans loud on purpose; they stop "
                     "themselves at 98 °C / 92 °C. Keep the vents free.\n\n"
                     "At the end you get a report with every problem found.\n\nStart?",
                     "Processor under full load (30 s)");
    }
    void modes() {
        QFETCH(QString, mode);
        QFETCH(QString, confirm);
        QFETCH(QString, stress_label);
        runkit::Window w;
        Runner& r = *w.app.runner;
        r.start(mode.toStdString());  // the seam answers Cancel
        QCOMPARE(runkit::asked(), QStringList{confirm});
        QCOMPARE(ui::dialog_seam().shown.at(0).title, QString::fromStdString(ui::APP_NAME));
        QVERIFY(!r.active);

        const auto steps = Runner::step_list(Runner::MODES.at(mode.toStdString()));
        QStringList keys, labels;
        for (const auto& [k, l] : steps) {
            keys << QString::fromStdString(k);
            labels << QString::fromStdString(l);
        }
        QCOMPARE(keys, kKeys);
        QCOMPARE(labels.at(8), stress_label);
        QCOMPARE(labels.at(9), QString(stress_label).replace("Processor", "Graphics"));
        QCOMPARE(Runner::counted(steps), 10);
    }

    // A run does not start while work that would fight it goes on, and asks nothing.
    void refused_data() {
        QTest::addColumn<QString>("work");
        testkit::row("processor stress", "stress");
        testkit::row("graphics stress", "gstress");
        testkit::row("a run", "run");
        testkit::row("cell load test", "cells");
        testkit::row("surface scan", "scan");
    }
    void refused() {
        QFETCH(QString, work);
        runkit::Window w;
        App& app = w.app;
        Runner& r = *app.runner;
        std::atomic<bool> release{false};
        if (work == "stress") app.stress = std::make_shared<eng::StressTest>(60);
        if (work == "gstress") app.gstress = win::Child::start({"/bin/sleep", "5"}, {});
        if (work == "run") r.active = true;
        if (work == "cells") {
            app.cell_test = std::make_shared<vesk_battery_cells::LoadTest>(std::nullopt, 60, 30, [&release] {
                while (!release) QThread::msleep(10);
                return Rec(nullptr);
            });
            app.cell_test->start();
            QTRY_VERIFY(app._cell_test_running());
        }
        if (work == "scan") {
            app.surf_scan = std::make_shared<vesk_disk_surface::SurfaceScan>(0, "quick", 30);
            app.surf_scan->start();
            QVERIFY(auto_::surface_running(app));
        }
        for (const char* m : {"full", "quick"}) {
            ok_next();
            r.start(m);
            QVERIFY(runkit::asked().isEmpty());
            QCOMPARE(r.active, work == "run");
            QVERIFY(r.steps.empty());
        }
        release = true;
        if (app.surf_scan) {
            app.surf_scan->stop();
            QVERIFY(app.surf_scan->wait(10));
        }
        QTRY_VERIFY(!app._cell_test_running());
        app.stress.reset();
        app.gstress.reset();
        r.active = false;
    }

    // The counter reads step 1 for the scan start and the screen, then counts to 10 for the
    // scan wait, which outlines the surface card; the buttons show the run; the end opens
    // the results window 400 ms after the last status line.
    void counts_marks_and_ends() {
        runkit::Window w;
        App& app = w.app;
        Runner& r = *app.runner;
        Steps s(app);
        // The last step ends the run at once, so what the end leaves can be seen before any
        // timer runs.
        bool active_at_end = true;
        qsizetype popups_at_end = -1;
        s.then["wait_surface"] = [&] {
            r._next();
            active_at_end = r.active;
            popups_at_end = runkit::windows("results_popup").size();
        };
        app.tabs->set("Overview");
        ok_next();
        r.start();
        QCOMPARE(app.tabs->get(), std::string("Tests"));
        QCOMPARE(r.i, 0);
        QTRY_COMPARE(s.ran.size(), 11);
        const auto steps = Runner::step_list(Runner::MODES.at("full"));
        QStringList want_status, want_cards;
        for (int k = 0; k < 11; ++k) {
            want_status << QString::fromStdString("Step " + std::to_string(std::max(1, k)) + " of 10 · " +
                                                  steps[static_cast<std::size_t>(k)].second + "…");
            const QString key = kKeys[k];
            want_cards << (key == "surface" ? "" : key == "wait_surface" ? "surface" : key);
        }
        QCOMPARE(s.status, want_status);
        QCOMPARE(s.cards, want_cards);
        QCOMPARE(s.buttons, QStringList(11, "Stop in bad -quick"));

        QVERIFY(!active_at_end);
        QCOMPARE(popups_at_end, qsizetype(0));
        QCOMPARE(app.runall_lbl->text(), QString("Run all finished · report below and in the pop-up."));
        QCOMPARE(app.runall_lbl->text_color(), ui::C["text2"]);
        QCOMPARE(app.runall_btn->text(), QString("▶  Run all tests"));
        QCOMPARE(app.runall_btn->style_opts().fill, ui::C["tests"]);
        QVERIFY(app.quick_btn->isEnabled());
        QCOMPARE(outlined(app), QString());
        QTRY_COMPARE_WITH_TIMEOUT(runkit::windows("results_popup").size(), 1, 1500);
    }

    // A step that raises is logged once with its key and the run goes on 200 ms later;
    // its card keeps its earlier result.
    void failing_step() {
        runkit::Window w;
        App& app = w.app;
        Runner& r = *app.runner;
        Steps s(app);
        app._set_test("camera", "good", "Works", "Camera works · 1280×720, 30 fps");
        QElapsedTimer clock;
        qint64 raised_at = -1, next_at = -1;
        s.then["camera"] = [&] {
            raised_at = clock.elapsed();
            throw std::runtime_error("no camera driver");
        };
        s.then["keyboard"] = [&] { next_at = clock.elapsed(); };  // holds the run here
        ok_next();
        clock.start();
        r.start();
        QTRY_COMPARE(s.ran.last(), QString("keyboard"));
        QCOMPARE(s.ran.mid(3), (QStringList{"mic", "camera", "keyboard"}));
        QVERIFY2(next_at - raised_at >= 190, qPrintable(QString::number(next_at - raised_at)));
        const QStringList logged = runkit::log_lines("run all step ");
        QCOMPARE(logged.size(), 1);
        QVERIFY(logged.first().startsWith("run all step camera: "));
        QVERIFY(logged.first().contains("runtime_error"));
        QVERIFY(logged.first().contains("no camera driver"));
        QCOMPARE(app.results.at("camera").at("verdict"), Rec("good"));
        QCOMPARE(app.test_cards.at("camera").first->badge->text(), QString(" Passed "));
    }

    // A stop asked for in the middle of a step waits for the step to hand back, then ends
    // the run without a results window; the steps after it do not run. A new run starts at
    // step 1 again.
    void stop_mid_step_and_restart_data() {
        QTest::addColumn<QString>("how");
        testkit::row("Run all button", "button");
        testkit::row("Escape in the main window", "escape");
        testkit::row("status window", "status");
    }
    void stop_mid_step_and_restart() {
        QFETCH(QString, how);
        runkit::Window w;
        App& app = w.app;
        Runner& r = *app.runner;
        Steps s(app);
        std::function<void()> hand_back;
        s.then["mic"] = [&] {
            r.act->show("🎙  Recording — speak now", "Say something for 4 seconds.", 0.0, "#84CC16");
            hand_back = [&r] { r._later(); };
        };
        ok_next();
        r.start("quick");
        QTRY_VERIFY(hand_back);
        QCOMPARE(s.ran.last(), QString("mic"));
        r.start("quick");  // ignored during a run: no question
        QCOMPARE(ui::dialog_seam().shown.size(), std::size_t(1));

        if (how == "button") app.runall_btn->invoke();
        if (how == "escape") QTest::keyClick(app.root, Qt::Key_Escape);
        if (how == "status")
            for (ui::Button* b : r.act->win->findChildren<ui::Button*>())
                if (b->text() == "Stop Run all") b->invoke();
        QVERIFY(r.cancelled);
        QVERIFY(r.active);
        QCOMPARE(app.runall_lbl->text(), QString("Stopping after this step…"));
        QTest::qWait(100);
        QCOMPARE(s.ran.last(), QString("mic"));

        hand_back();
        QTRY_VERIFY(!r.active);
        QCOMPARE(s.ran.last(), QString("mic"));
        QCOMPARE(app.runall_lbl->text(), QString("Run all stopped."));
        QCOMPARE(app.runall_lbl->text_color(), ui::C["text2"]);
        QCOMPARE(app.runall_btn->text(), QString("▶  Run all tests"));
        QVERIFY(app.quick_btn->isEnabled());
        QCOMPARE(outlined(app), QString());
        QVERIFY(!r.act->win);
        QTest::qWait(600);
        QVERIFY(runkit::windows("results_popup").isEmpty());

        // Escape with no run going does nothing.
        QTest::keyClick(app.root, Qt::Key_Escape);
        QCOMPARE(app.runall_lbl->text(), QString("Run all stopped."));

        // Again, from the start.
        s.ran.clear();
        s.status.clear();
        s.then.clear();
        s.then["screen"] = [] {};  // holds
        ok_next();
        r.start();
        QVERIFY(r.active);
        QVERIFY(!r.cancelled);
        QCOMPARE(r.mode, std::string("full"));
        QTRY_COMPARE(s.ran, (QStringList{"surface", "screen"}));
        QCOMPARE(r.shown_i, 1);
        QCOMPARE(s.status.first(), QString("Step 1 of 10 · Bad-sector scan (runs in the background)…"));
    }

    // After the run's real camera step, answered in its window, the run still stops from
    // the main window's Run all button and from the status window's Stop Run all, both
    // clicked through the window system (which drops clicks on a window a modal one blocks).
    void stop_after_the_camera_step_data() {
        QTest::addColumn<QString>("how");
        testkit::row("Run all button", "button");
        testkit::row("status window", "status");
    }
    void stop_after_the_camera_step() {
        QFETCH(QString, how);
        runkit::Window w;
        App& app = w.app;
        Runner& r = *app.runner;
        const std::function<void()> camera = r.ops.at("camera");
        Steps s(app);
        r.ops["camera"] = camera;
        std::function<void()> hand_back;
        s.then["keyboard"] = [&] {
            r.act->show("Keyboard", "Press every key.");
            hand_back = [&r] { r._later(); };
        };
        ok_next();
        r.start("full");
        QWidget* cam = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((cam = shown_window("Camera test")), 10000);
        ui::Button* good = nullptr;
        for (ui::Button* b : cam->findChildren<ui::Button*>())
            if (b->text() == "Looks good") good = b;
        QVERIFY(good);
        QTest::mouseClick(cam->windowHandle(), Qt::LeftButton, {}, good->mapTo(cam, good->rect().center()));
        QTRY_VERIFY(hand_back);
        QCOMPARE(s.ran.last(), QString("keyboard"));
        QCOMPARE(rec::str(app.results.at("camera").at("verdict")), std::string("good"));

        QWidget* target = nullptr;
        ui::Button* stop = nullptr;
        if (how == "button") {
            target = app.root;
            stop = app.runall_btn;
        } else {
            target = r.act->win;
            for (ui::Button* b : target->findChildren<ui::Button*>())
                if (b->text() == "Stop Run all") stop = b;
        }
        QVERIFY(stop && stop->isVisible());
        QTest::mouseClick(target->windowHandle(), Qt::LeftButton, {},
                          stop->mapTo(target, stop->rect().center()));
        QVERIFY(r.cancelled);
        hand_back();
        QTRY_VERIFY(!r.active);
        QCOMPARE(app.runall_lbl->text(), QString("Run all stopped."));
    }

    // A question of a step answers by itself when nobody answers and the run goes on;
    // Escape in a question stops the run and ends the question at once with no answer.
    void questions_in_a_run() {
        runkit::Window w;
        App& app = w.app;
        Runner& r = *app.runner;
        Steps s(app);
        QStringList answers;
        auto ask = [&](int seconds) {
            return [&, seconds] {
                auto_::TimedAsk::open(
                    app,
                    "Did the screen look right?\nNo dead or stuck dots, no stripes, patches or light leaking "
                    "at the edges.",
                    [&](std::optional<bool> v) {
                        answers << (!v ? "-" : *v ? "yes" : "no");
                        r._later();
                    },
                    seconds, "Yes, looks right", "No, I saw a problem", [&r] { r.stop(); });
            };
        };
        s.then["screen"] = ask(2);
        s.then["speakers"] = ask(r.ASK_S());
        ok_next();
        r.start();
        QTRY_COMPARE(runkit::windows("timed_ask").size(), 1);
        QList<QWidget*> q = runkit::windows("timed_ask");
        runkit::screen_shot(app, "run_question_2s");
        QTRY_COMPARE_WITH_TIMEOUT(answers, QStringList{"-"}, 3500);
        QTRY_COMPARE(s.ran.last(), QString("speakers"));
        q = runkit::windows("timed_ask");
        QCOMPARE(q.size(), 1);
        QVERIFY(r.active);
        runkit::screen_shot(app, "run_question_speakers");

        QTest::keyClick(q.first(), Qt::Key_Escape);
        QCOMPARE(answers, (QStringList{"-", "-"}));
        QVERIFY(r.cancelled);
        QTRY_VERIFY(!r.active);
        QCOMPARE(s.ran.last(), QString("speakers"));
        QCOMPARE(app.runall_lbl->text(), QString("Run all stopped."));
        runkit::screen_shot(app, "run_stopped");
        QTest::qWait(600);
        QVERIFY(runkit::windows("results_popup").isEmpty());
    }

    // A cancelled confirmation keeps what the last run left.
    void cancelled_confirmation() {
        runkit::Window w;
        Runner& r = *w.app.runner;
        Steps s(w.app);
        ok_next();
        r.start("quick");
        QTRY_VERIFY(!r.active);
        const auto steps = r.steps;
        r.start("full");  // Cancel
        QVERIFY(!r.active);
        QCOMPARE(r.mode, std::string("quick"));
        QCOMPARE(r.p.stress, 30);
        QCOMPARE(r.steps, steps);
        QCOMPARE(w.app.runall_lbl->text(), QString("Run all finished · report below and in the pop-up."));
    }

    // A wait tests its condition at once, then polls; with a limit it gives up once more
    // than that many seconds have passed, and `then` runs in place of the next step.
    void waits() {
        runkit::Window w;
        Runner& r = *w.app.runner;
        Steps s(w.app);
        s.then["surface"] = [] {};  // holds the run at its first step
        ok_next();
        r.start();
        QCOMPARE(s.ran.size(), 1);

        int thens = 0;
        r._wait([] { return true; }, [&thens] { ++thens; });
        QCOMPARE(thens, 1);

        QDateTime now = QDateTime::fromString("2025-03-04T10:00:00", Qt::ISODate);
        vclock::set_source([&now] { return now; });
        int polls = 0;
        r._wait([&polls] { return ++polls, false; }, [&thens] { ++thens; }, 20, 5);
        QCOMPARE(polls, 1);
        QTRY_VERIFY(polls >= 3);
        QCOMPARE(thens, 1);
        now = now.addSecs(5);  // not more than the limit yet
        QTest::qWait(60);
        QCOMPARE(thens, 1);
        now = now.addMSecs(100);
        QTRY_COMPARE(thens, 2);
        const int at_end = polls;
        QTest::qWait(80);
        QCOMPARE(polls, at_end);  // no further polls

        // Without `then` the next step follows.
        r._wait([] { return true; });
        QCOMPARE(s.ran.size(), 2);
        vclock::set_source({});
    }

    // The cards are looked up at each write: a Tests tab rebuilt in the middle of a run
    // gets the outline on its new card, and the run goes on.
    void rebuilt_tab_mid_run() {
        runkit::Window w;
        App& app = w.app;
        Runner& r = *app.runner;
        Steps s(app);
        std::function<void()> hand_back;
        s.then["speakers"] = [&] { hand_back = [&r] { r._later(0); }; };
        s.then["mic"] = [] {};
        ok_next();
        r.start();
        QTRY_VERIFY(hand_back);
        QPointer<ui::Card> old = app.test_cards.at("speakers").first;
        app._rebuild();
        QTRY_VERIFY(!old);
        QCOMPARE(app.runall_btn->text(), QString("Stop"));
        hand_back();
        QTRY_COMPARE(s.ran.last(), QString("mic"));
        QCOMPARE(outlined(app), QString("mic"));
        QCOMPARE(app.runall_lbl->text(), QString("Step 3 of 10 · Microphone…"));
    }
};

QTEST_MAIN(TestSequencer)
#include "test_sequencer.moc"
