// The webcam test window on the profile's synthetic cameras: its live status line and frame
// rate (on a clock the test holds), the black-picture rule at its limit, the camera menu
// from Windows' names, camera switches (also while an earlier camera still opens), auto
// mode, and the verdicts it records.
#include <QApplication>
#include <QtTest>

#include <atomic>
#include <memory>

#include "app/App.h"
#include "core/vesk_clock.h"
#include "handson/vesk_health_camera.h"
#include "platform/win_handles.h"
#include "sim/vesk_sim.h"
#include "tests/handson/handson_kit.h"
#include "tests/testkit/rows.h"

Q_DECLARE_METATYPE(Rec)

namespace {

QStringList menu_items(const cam::CameraTest& t) {
    QStringList out;
    for (int i = 0; i < t.cam_menu->count(); ++i) out << t.cam_menu->itemText(i);
    return out;
}

// A camera window opened without the App, on a parent of its own, with its reports collected in
// order. The callback keeps a pointer to this object, which therefore must not be moved. The
// handle count is taken by the member initializer, before the constructor body opens the window,
// so it excludes this window's camera.
struct Opened {
    QWidget master;
    std::shared_ptr<cam::CameraTest> t;
    std::vector<Rec> reports;
    std::size_t handles = win::handle_counts().open();
    explicit Opened(std::optional<int> auto_ = std::nullopt) {
        master.show();
        t = cam::CameraTest::open(
            &master, [this](const Rec& r) { reports.push_back(r); }, auto_);
    }
    // The capture worker releases its camera at its next step: the next test starts after.
    ~Opened() {
        // Closes the window with no answer, also after a test that already called finish. This has
        // to happen in the body, while reports is still alive: the members are destroyed
        // afterwards, and reports goes before t.
        if (t) t->finish(std::nullopt);
        // Waits up to 100 times 20 ms, 2 seconds, with the event loop running, then gives up
        // silently; the test's cleanup is what fails on a camera still open.
        for (int i = 0; i < 100 && win::handle_counts().open() > handles; ++i) QTest::qWait(20);
    }
    QString status() const { return t->status->text(); }
    QString status_css() const { return t->status->styleSheet(); }
};

}  // namespace

// The camera is read by a worker while the window lives on the test's thread, so a picture or a
// release shows up some time after the call that caused it. The QTRY macros and qWait run the
// event loop meanwhile; a plain QCOMPARE right after a call checks what must already hold when it
// returns.
class TestCameraWindow : public QObject {
    Q_OBJECT
    std::size_t handles_ = 0;
  private slots:
    void init() { handles_ = win::handle_counts().open(); }
    // A closed window's capture worker releases its camera at its next step.
    void cleanup() { QTRY_VERIFY(win::handle_counts().open() <= handles_); }

    // Black needs more than 20 frames and more than 80 % of them dark. 17 of 21 is 81 % and counts
    // as black, 16 of 21 is 76 % and does not; 20 of 25 is the limit itself and still not black.
    void black_rule_data() {
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("dark");
        QTest::addColumn<bool>("black");
        testkit::row("20 frames, all dark", 20, 20, false);
        testkit::row("21 frames, 17 dark", 21, 17, true);
        testkit::row("21 frames, 16 dark", 21, 16, false);
        testkit::row("exactly 80 %", 25, 20, false);
        testkit::row("just over 80 %", 25, 21, true);
        testkit::row("nothing yet", 0, 0, false);
    }
    void black_rule() {
        QFETCH(int, frames);
        QFETCH(int, dark);
        QFETCH(bool, black);
        QCOMPARE(cam::is_black(frames, dark), black);
    }

    void names_in_an_answer() {
        // Each line is trimmed, blank ones are skipped, and a name seen before is dropped, so the
        // first occurrence sets the order.
        QCOMPARE(
            cam::names_of("  Integrated Camera  \r\n\r\nUSB Video Device\r\n Integrated Camera\r\n   \r\n"),
            (std::vector<std::string>{"Integrated Camera", "USB Video Device"}));
        QCOMPARE(cam::names_of(""), std::vector<std::string>{});
        QCOMPARE(cam::names_of("Only\n"), std::vector<std::string>{"Only"});
    }

    void names_from_powershell() {
        testkit::Sandbox box("cameras");
        QCOMPARE(cam::camera_names(), (std::vector<std::string>{"Integrated Camera", "USB Video Device"}));
        const std::vector<Rec> calls = sim::calls("powershell");
        QCOMPARE(calls.size(), std::size_t(1));
        const Rec& argv = calls[0].at("argv");
        QCOMPARE(argv.size(), std::size_t(4));
        QCOMPARE(argv[1], Rec("-NoProfile"));
        QCOMPARE(argv[2], Rec("-Command"));
        QCOMPARE(
            argv[3],
            Rec("Get-PnpDevice -Class Camera,Image -Status OK | Select-Object -ExpandProperty FriendlyName"));
        // With PowerShell missing, the result is an empty list rather than an error.
        box.set_machine({{"absent_programs", {"powershell"}}});
        QCOMPARE(cam::camera_names(), std::vector<std::string>{});
    }

    void live_picture_and_menu() {
        testkit::Sandbox box("cameras");
        const auto handles = win::handle_counts().open();
        Opened o;
        QCOMPARE(o.t->win->windowTitle(), QString("Camera test"));
        QCOMPARE(o.status(), QString("Starting the camera…"));
        QTRY_VERIFY(o.status().startsWith("1280×720 · "));
        QVERIFY(o.status_css().contains(QString::fromStdString(cam::GOOD)));
        QTRY_COMPARE(menu_items(*o.t), (QStringList{"1. Integrated Camera", "2. USB Video Device"}));
        QCOMPARE(o.t->cam_menu->currentIndex(), 0);
        QTRY_VERIFY(o.t->frames() > 1);
        QVERIFY(!o.t->_tk.isNull());
        QCOMPARE(win::handle_counts().open(), handles + 1);
        handkit::shot(o.t->win, "camera_live");

        // A QComboBox sends activated for a user's choice, not for setCurrentIndex, so the signal
        // is sent by hand.
        emit o.t->cam_menu->activated(1);  // the tester picks the USB camera
        QCOMPARE(o.status(), QString("Starting the camera…"));
        QTRY_VERIFY(o.status().startsWith("640×480 · "));
        QCOMPARE(o.t->index, 1);
        // The old worker lets go at its own next step, so for a moment both cameras may be open.
        QTRY_COMPARE(win::handle_counts().open(), handles + 1);  // the first camera was released
        o.t->finish(true);
        QCOMPARE(o.reports.size(), std::size_t(1));
        const Rec& r = o.reports[0];
        QCOMPARE(r.at("ok"), Rec(true));
        QCOMPARE(r.at("width"), Rec(640));
        QCOMPARE(r.at("height"), Rec(480));
        QCOMPARE(r.at("name"), Rec("USB Video Device"));
        QCOMPARE(r.at("black"), Rec(false));
        QVERIFY(r.at("frames").get<long>() > 0);
        QStringList keys;
        for (const auto& item : r.items()) keys << QString::fromStdString(item.key());
        QCOMPARE(keys, (QStringList{"ok", "frames", "fps", "width", "height", "black", "name"}));
        QTRY_COMPARE(win::handle_counts().open(), handles);  // the worker released its capture
    }

    // The live rate: the frames read since the camera opened over the time since then on the
    // program's clock, which the test holds and moves on. The camera delivers its frames
    // and then no more, so the count stands while the clock moves.
    void live_rate_data() {
        QTest::addColumn<int>("frames");      // read after the test frame of the opening
        QTest::addColumn<int>("elapsed_ms");  // since the camera opened
        QTest::addColumn<double>("fps");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("recorded");  // the result's whole frame rate
        // At exactly 500 ms the rate is still 0, though 45 frames over 0.5 s would make 90; it
        // counts from just past that, as 45 / 0.6 = 75 shows.
        testkit::row("the first half second: no rate", 45, 500, 0.0, "1280×720 · 0 fps", 0);
        testkit::row("45 frames in 1.5 s", 45, 1500, 30.0, "1280×720 · 30 fps", 30);
        testkit::row("just past half a second", 45, 600, 75.0, "1280×720 · 75 fps", 75);
        // 10 frames in 4 s are 2.5: fps() keeps the fraction, while the status and the result show
        // 2, the even neighbour.
        testkit::row("a slow camera", 10, 4000, 2.5, "1280×720 · 2 fps", 2);
        testkit::row("a half goes to the even neighbour", 25, 2000, 12.5, "1280×720 · 12 fps", 12);
    }
    void live_rate() {
        QFETCH(int, frames);
        QFETCH(int, elapsed_ms);
        QFETCH(double, fps);
        QFETCH(QString, status);
        QFETCH(int, recorded);
        testkit::Sandbox box("cameras");
        // One frame more than wanted, since the opening uses up one as its test.
        box.set_machine({{"camera", {{"synthetic", {{"frames", frames + 1}}}}}});
        const QDateTime start(QDate(2026, 12, 19), QTime(10, 0));
        // Atomic, because the clock may be read off the test's thread while the test moves it;
        // shared, so that the copy in the source keeps the value alive.
        auto now = std::make_shared<std::atomic<qint64>>(start.toMSecsSinceEpoch());
        vclock::set_source([now] { return QDateTime::fromMSecsSinceEpoch(now->load()); });
        // Takes the clock source away on every return, a failed QCOMPARE included. It is declared
        // before the window, so the window is closed first, still on the held clock.
        struct Restore {
            ~Restore() { vclock::set_source({}); }
        } restore;
        Opened o;
        // The frames must be counted in full before the clock moves, or the rate would be taken
        // over a smaller count.
        QTRY_COMPARE_WITH_TIMEOUT(o.t->frames(), long(frames), 10000);
        // No time has passed on the program's clock: no rate yet, however long that took.
        QTRY_COMPARE(o.status(), QString("1280×720 · 0 fps"));
        now->store(start.toMSecsSinceEpoch() + elapsed_ms);
        QTRY_COMPARE(o.status(), status);
        QCOMPARE(o.t->fps().value_or(-1), fps);
        QCOMPARE(o.t->result(true).at("fps"), Rec(recorded));
    }

    void switch_before_names_restarts_camera_one() {
        testkit::Sandbox box("cameras");
        // The delay holds the names back, so the switch below happens while the menu has none of
        // them.
        box.set_ps_rules(
            Rec::array({{{"match", "Get-PnpDevice"}, {"text", "Integrated Camera\r\n"}, {"delay", 3}}}));
        Opened o;
        QTRY_VERIFY(o.status().startsWith("1280×720"));
        // Switching to the camera already shown still starts it afresh: the status goes back to
        // the starting text and the index stays 0.
        o.t->_switch("Camera 1");
        QCOMPARE(o.status(), QString("Starting the camera…"));
        QCOMPARE(o.t->index, 0);
        QTRY_VERIFY(o.status().startsWith("1280×720"));
    }

    // Camera 1 takes a second to open; camera 2 is chosen meanwhile: camera 2 is shown and
    // the late camera 1 is released unseen.
    void the_camera_chosen_last_wins() {
        testkit::Sandbox box("cameras");
        box.set_machine({{"camera", Rec::array({{{"synthetic", {{"open_delay", 1.0}}}},
                                                {{"synthetic", {{"width", 640}, {"height", 480}}}}})}});
        const auto handles = win::handle_counts().open();
        Opened o;
        // Time for camera 1 to begin opening, well short of the second that takes.
        QTest::qWait(100);
        o.t->_switch("2. USB Video Device");
        QTRY_VERIFY(o.status().startsWith("640×480"));
        QTest::qWait(1500);  // camera 1's open has returned by now
        QVERIFY(o.status().startsWith("640×480"));
        // One handle means the late capture was released rather than kept open in the background.
        QCOMPARE(win::handle_counts().open(), handles + 1);
        o.t->finish(false);
        QTRY_COMPARE(win::handle_counts().open(), handles);
    }

    void shutter_closed() {
        testkit::Sandbox box("cameras");
        // Brightness 2 counts as dark, and at 60 frames a second the 21 frames the black rule
        // needs take about a third of a second.
        box.set_machine({{"camera", {{"synthetic", {{"brightness", 2}, {"fps", 60}}}}}});
        Opened o;
        QTRY_COMPARE(o.status(), QString::fromStdString(cam::BLACK_PICTURE));
        QVERIFY(o.status_css().contains(QString::fromStdString(cam::WARN)));
        handkit::shot(o.t->win, "camera_black");
    }

    void no_camera() {
        testkit::Sandbox box("cameras");
        box.set_machine({{"camera", "none"}});
        Opened o;
        QTRY_COMPARE(o.status(), QString::fromStdString(cam::NO_PICTURE));
        QVERIFY(o.status_css().contains(QString::fromStdString(cam::BAD)));
        handkit::shot(o.t->win, "camera_none");
    }

    // The Tests tab's camera card: the tester's answer, or in auto mode the picture itself.
    void verdicts_data() {
        QTest::addColumn<Rec>("camera");
        QTest::addColumn<int>("auto_seconds");  // 0: the tester answers
        QTest::addColumn<int>("answer");        // 1 looks good, 0 problem
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("short_text");
        QTest::addColumn<QString>("summary");  // a trailing "*" matches any rest
        const Rec none("none");
        const Rec fine{{"synthetic", {{"fps", 30}}}};
        // The tester's answer settles the verdict, picture or not: without a camera the same state
        // gives bad here and good in the next row.
        testkit::row("no camera: problem", none, 0, 0, "bad", "Problem", "Camera problem: no picture");
        testkit::row("no camera: looks good", none, 0, 1, "good", "Works · no picture",
                     "Camera works · no picture · Integrated Camera");
        testkit::row("tester says problem", fine, 0, 0, "bad", "Problem",
                     "Camera problem: the tester saw a problem");
        testkit::row("auto: a live picture", fine, 2, -1, "good", "Works · 1280×720, *",
                     "Camera works · 1280×720, * fps · Integrated Camera");
        // Of the 4 frames the opening takes one, which leaves 3: a picture arrived, but too few
        // frames for auto mode to call it good.
        testkit::row("auto: only 3 frames", Rec{{"synthetic", {{"frames", 4}}}}, 2, -1, "bad", "Problem",
                     "Camera problem: the tester saw a problem");
        testkit::row("auto: no camera", none, 2, -1, "bad", "Problem", "Camera problem: no picture");
        testkit::row("auto: black picture", Rec{{"synthetic", {{"brightness", 2}, {"fps", 60}}}}, 2, -1,
                     "bad", "Problem", "Camera problem: black picture (shutter closed or camera off)");
    }
    void verdicts() {
        QFETCH(Rec, camera);
        QFETCH(int, auto_seconds);
        QFETCH(int, answer);
        QFETCH(QString, verdict);
        QFETCH(QString, short_text);
        QFETCH(QString, summary);
        handkit::Window w("cameras");
        w.box.set_machine({{"camera", camera}});
        App& app = w.app;
        auto t = app.run_camera(auto_seconds ? std::optional<int>(auto_seconds) : std::nullopt);
        auto& [card, line] = app.test_cards.at("camera");
        QCOMPARE(card->badge->text(), QString(" Running "));
        QCOMPARE(line->text(), QString("Look at the camera window, then answer Looks good or Problem."));
        // The second gives the camera and the names time to arrive, as the summaries quote them.
        // With answer -1 nothing is called, and auto mode ends the test by itself.
        if (answer >= 0) {
            QTest::qWait(1000);
            t->finish(answer == 1);
        }
        QTRY_VERIFY_WITH_TIMEOUT(app.results.contains("camera"), 8000);
        const Rec& r = app.results.at("camera");
        // The text before the first star and after the last must match; the frame rate between
        // them varies from run to run. A trailing star leaves an empty end, which fits anything.
        auto matches = [](const QString& got, const QString& want) {
            if (!want.contains('*')) return got == want;
            const QStringList parts = want.split('*');
            return got.startsWith(parts.front()) && got.endsWith(parts.back());
        };
        QCOMPARE(QString::fromStdString(r.at("verdict")), verdict);
        QVERIFY2(matches(QString::fromStdString(r.at("short")), short_text), r.dump().c_str());
        QVERIFY2(matches(QString::fromStdString(r.at("summary")), summary), r.dump().c_str());
        QVERIFY(!t->exists());
    }

    void auto_mode_counts_down_from_8() {
        handkit::Window w("cameras");
        App& app = w.app;
        auto t = app.run_camera(8);
        QCOMPARE(t->win->windowTitle(), QString("Camera test · closes by itself in 8 s"));
        // Under a second in, the title still says 8; the change to 7 is due some 0.2 s later,
        // within the 1.5 s allowed.
        QTest::qWait(800);
        QCOMPARE(t->win->windowTitle(), QString("Camera test · closes by itself in 8 s"));
        handkit::shot(t->win, "camera_auto_8");
        QTRY_COMPARE_WITH_TIMEOUT(t->win->windowTitle(), QString("Camera test · closes by itself in 7 s"),
                                  1500);
        QTRY_COMPARE_WITH_TIMEOUT(t->win->windowTitle(), QString("Camera test · closes by itself in 1 s"),
                                  8000);
        // A title of 1 s is the last full second, not the end: the window is still there and
        // closes about a second later.
        QVERIFY(t->exists());
        QTRY_VERIFY_WITH_TIMEOUT(!t->exists(), 2500);
        QCOMPARE(app.results.at("camera").at("verdict"), Rec("good"));
    }

    // Closed without an answer: nothing recorded, the card shows the test has not run.
    void closed_without_an_answer() {
        handkit::Window w("cameras");
        App& app = w.app;
        auto t = app.run_camera();
        QTest::qWait(300);
        // Closing is dealt with before close returns, so the checks below need no wait; it ends as
        // a test without an answer.
        t->win->close();
        QVERIFY(!t->exists());
        QVERIFY(!app.results.contains("camera"));
        QCOMPARE(app.test_cards.at("camera").first->badge->text(), QString(" Not run "));
    }
};

QTEST_MAIN(TestCameraWindow)
#include "test_camera_window.moc"
