// Opening the camera on the profile's cameras: a recorded one, none, one without frames,
// one that stops after its first frame, synthetic ones on one back end or the other;
// every capture is released.
#include <chrono>

#include <opencv2/core.hpp>

#include <QtTest>

#include "handson/vesk_health_camera.h"
#include "platform/win_handles.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

Q_DECLARE_METATYPE(Rec)

class TestCamera : public QObject {
    Q_OBJECT
  private slots:
    void recorded_camera_delivers_paced_frames() {
        testkit::Sandbox box;  // the default laptop's camera: a 1280 x 720 recording at 15 frames a second
        auto before = win::handle_counts().open();
        auto cap = vesk_health_camera::open_camera(0);
        QVERIFY(cap);
        QVERIFY(cap->isOpened());
        QCOMPARE(cap->get(win::CAP_PROP_FPS), 15.0);
        cv::Mat frame;
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 20; ++i) {  // past the end of the six-frame recording: it loops
            QVERIFY(cap->read(frame));
            QCOMPARE(frame.rows, 720);
            QCOMPARE(frame.cols, 1280);
            QCOMPARE(frame.channels(), 3);
        }
        // Twenty frames at 15 a second take at least 19/15 s after the first.
        QVERIFY(std::chrono::steady_clock::now() - t0 >= std::chrono::milliseconds(1200));
        QCOMPARE(win::handle_counts().open(), before + 1);
        cap->release();
        QVERIFY(!cap->isOpened());
        QVERIFY(!cap->read(frame));
        QVERIFY(frame.empty());
        QCOMPARE(win::handle_counts().open(), before);
    }

    void no_usable_camera_data() {
        QTest::addColumn<Rec>("camera");
        QTest::addColumn<int>("index");
        testkit::row("none", Rec("none"), 0);
        testkit::row("opens without frames", Rec("no_frame"), 0);
        testkit::row("second index of one camera", Rec{{"video", "camera/webcam.avi"}}, 1);
        testkit::row("missing recording", Rec{{"video", "camera/gone.avi"}}, 0);
        testkit::row("no host device", Rec("host"), 7);
    }
    void no_usable_camera() {
        QFETCH(Rec, camera);
        QFETCH(int, index);
        testkit::Sandbox box;
        box.set_machine({{"camera", camera}});
        auto before = win::handle_counts();
        QVERIFY(!vesk_health_camera::open_camera(index));
        QCOMPARE(win::handle_counts().open(), before.open());  // what opened was released
    }

    void a_camera_per_index() {
        testkit::Sandbox box;
        box.set_machine({{"camera", Rec::array({"none", {{"video", "camera/webcam.avi"}}})}});
        QVERIFY(!vesk_health_camera::open_camera(0));
        QVERIFY(vesk_health_camera::open_camera(1));
        QVERIFY(!vesk_health_camera::open_camera(2));
    }

    // DirectShow first, Media Foundation second: a camera that does not open on the first,
    // or opens there but fails its first read, is released and taken from the second.
    void back_end_fall_back_data() {
        QTest::addColumn<Rec>("camera");
        QTest::addColumn<QString>("backend");
        testkit::row("both open", Rec{{"synthetic", Rec::object()}}, "DSHOW");
        testkit::row("only Media Foundation", Rec{{"synthetic", {{"backends", {"msmf"}}}}}, "MSMF");
        testkit::row("first read fails on DirectShow", Rec{{"synthetic", {{"first_read_fails", "dshow"}}}},
                     "MSMF");
        testkit::row("first read fails everywhere", Rec{{"synthetic", {{"first_read_fails", true}}}}, "");
        testkit::row("no back end", Rec{{"synthetic", {{"backends", Rec::array()}}}}, "");
    }
    void back_end_fall_back() {
        QFETCH(Rec, camera);
        QFETCH(QString, backend);
        testkit::Sandbox box;
        box.set_machine({{"camera", camera}});
        auto before = win::handle_counts().open();
        auto cap = vesk_health_camera::open_camera(0);
        QCOMPARE(cap ? QString::fromStdString(cap->getBackendName()) : QString(), backend);
        QCOMPARE(win::handle_counts().open(), before + (cap ? 1 : 0));  // the failed tries were released
        if (!cap) return;
        cv::Mat frame;
        QVERIFY(cap->read(frame));
        QCOMPARE(frame.cols, 1280);
        QCOMPARE(frame.rows, 720);
    }

    // The synthetic camera's frames: its size, brightness and evenly spread dark frames.
    void synthetic_frames() {
        testkit::Sandbox box;
        box.set_machine({{"camera",
                          {{"synthetic",
                            {{"width", 320},
                             {"height", 240},
                             {"fps", 120},
                             {"brightness", 90},
                             {"dark_share", 0.25},
                             {"frames", 9}}}}}});
        auto cap = vesk_health_camera::open_camera(0);  // takes frame 0
        QVERIFY(cap);
        QCOMPARE(cap->get(win::CAP_PROP_FPS), 120.0);
        std::vector<bool> dark;
        cv::Mat frame;
        while (cap->read(frame)) {
            QCOMPARE(frame.cols, 320);
            QCOMPARE(frame.rows, 240);
            const cv::Scalar m = cv::mean(frame);
            const double mean = (m[0] + m[1] + m[2]) / 3;
            dark.push_back(mean < 6);
            if (mean >= 6) QVERIFY(std::abs(mean - 90) < 6);
        }
        // frames 1 to 8 of 0 to 8; every fourth frame is dark (3 and 7)
        QCOMPARE(dark, (std::vector<bool>{false, false, true, false, false, false, true, false}));
    }

    void camera_that_stops_after_its_first_frame() {
        testkit::Sandbox box;
        box.set_machine({{"camera", {{"video", "camera/webcam.avi"}, {"frames", 1}}}});
        auto cap = vesk_health_camera::open_camera(0);
        QVERIFY(cap);  // the first frame came, and was the opener's test frame
        cv::Mat frame;
        QVERIFY(!cap->read(frame));
        QVERIFY(frame.empty());
    }
};

QTEST_GUILESS_MAIN(TestCamera)
#include "test_camera.moc"
