// The graphics stress test in the main window: the poll over a worker that the test plays
// (queue, temperatures from both sources, throttle reasons, live texts, the overheat
// cut-off, every way a run ends), the NVIDIA tool off the UI thread, the GPU preference
// around a run, a failed start, the window closed during a run, and a real run.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include <QProgressBar>
#include <QtTest>

#include "core/vesk_clock.h"
#include "platform/win_env.h"
#include "platform/win_registry.h"
#include "sensors/vesk_thermal_profiles.h"
#include "stress/vesk_gpu_stress.h"
#include "stress/vesk_gpu_worker.h"
#include "tests/stress/display_hold.h"
#include "tests/stress/stress_testkit.h"
#include "tests/testkit/rows.h"

namespace {

using stresskit::line;
using Msg = gst::GpuQueueMessage;

// A graphics worker that the test plays: the test writes the worker's messages, and the
// worker process is a stand-in that lives for a given time.
struct Played {
    std::shared_ptr<gst::GpuQueue> q = std::make_shared<gst::GpuQueue>();
    win::HANDLE w = 0;  // the test's own copy of the queue's write end
    Played() {
        win::DuplicateHandle(win::GetCurrentProcess(), q->worker_handle(), win::GetCurrentProcess(), &w, 0, 0,
                             win::DUPLICATE_SAME_ACCESS);
        q->worker_started();
    }
    ~Played() { end(); }
    void put(const Msg& m) {
        const std::string text = gst::encode(m) + "\n";
        win::DWORD done = 0;
        win::WriteFile(w, text.data(), static_cast<win::DWORD>(text.size()), &done, nullptr);
    }
    void fps(int count, double rate = 60) {
        for (int i = 1; i <= count; ++i) put({"fps", "", static_cast<double>(i), rate});
    }
    // The worker's end of the queue closes.
    void end() {
        if (w) win::CloseHandle(w);
        w = 0;
    }
};

// Lets the queue's reader take what was written, without running the event loop (so no
// poll but the test's own runs).
void settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

double now_s() {
    return static_cast<double>(vclock::now().toMSecsSinceEpoch()) / 1000.0;
}

// The main window as start_gpu_stress leaves it, with `p` as its worker and `nvidia` as
// the NVIDIA tool's answer (empty: no NVIDIA card).
void attach(
    App& app, Played& p, double worker_s, std::function<Rec()> nvidia = [] { return Rec::array(); }) {
    app.gq = p.q;
    app.gstop = std::make_shared<win::StopSignal>();
    app.gstress = stresskit::stand_in_worker(worker_s);
    app.g_old = gst::set_gpu_preference(win::program_path());
    app.g_samples.clear();
    app.g_temps.clear();
    app.g_thr.clear();
    app.g_renderer.reset();
    app._gpu_overheat.reset();
    app.g_t0 = now_s();
    app._gpu_secs = 60;
    app._nv = std::make_shared<gst::NvidiaWatch>(std::move(nvidia));
    app._badge_running("gpu");
    app._stress_buttons("gpu");
    app._pp_open("Graphics stress test", "60 s at full load", "#22C55E", [] {});
}

// Waits until the NVIDIA tool's query that the last poll started has answered.
void nvidia_answered(App& app) {
    for (int i = 0; i < 200 && app._nv->busy(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The preference value of the program's executable now, or none.
std::optional<std::string> preference() {
    win::HKEY k = 0;
    if (win::RegOpenKeyExW(win::HKEY_CURRENT_USER, gst::_PREF_KEY, 0, win::KEY_READ, &k) != 0)
        return std::nullopt;
    win::DWORD type = 0;
    std::vector<std::uint8_t> data;
    std::optional<std::string> out;
    if (win::RegQueryValueExW(k, win::program_path(), &type, &data) == 0) out = win::reg_sz_text(data);
    win::RegCloseKey(k);
    return out;
}

// The preference writes of the run: "set <value>" or "delete".
QStringList preference_writes(const testkit::Sandbox& box) {
    QStringList out;
    const QStringList lines =
        QString::fromStdString(testkit::read_file(box.profile() + "/run/registry_log.jsonl"))
            .split('\n', Qt::SkipEmptyParts);
    for (const QString& l : lines) {
        Rec w = testkit::json(l);
        if (rec::str(w["name"]) != win::program_path()) continue;
        QString op = QString::fromStdString(rec::str(w["op"]));
        if (op == "set") op += " " + QString::fromStdString(rec::str(rec::get(w["value"], "value")));
        out << op;
    }
    return out;
}

thp::ThermalProfile profile(std::optional<thp::Range> load_gpu, int gpu_alert) {
    return thp::_profile("Test laptop", {40, 50}, std::pair{45, 55}, 60, {80, 90}, load_gpu, 95, gpu_alert,
                         "model");
}

}  // namespace

class TestGpuRun : public QObject {
    Q_OBJECT
  private slots:
    void a_judged_run() {
        stresskit::Window w;
        App& app = w.app;
        app.thermal = profile(std::pair{65, 80}, 86);
        Played p;
        attach(app, p, 0);
        p.put({"renderer", "llvmpipe (LLVM 15.0.6, 256 bits)"});
        p.fps(8, 60);
        p.end();
        stresskit::set_temps(app, std::nullopt, 71.0);
        settle();
        app._gpu_poll();

        QVERIFY(!app.gstress);
        QCOMPARE(
            app.results.at("gpu"),
            (Rec{
                {"verdict", "good"},
                {"short", "stable, peak 71 \u00b0C"},
                {"summary",
                 "Stable under full load: 60 fps at the end (started at 60), peak 71 \u00b0C. Typical under "
                 "full load for Test laptop: 65-80 \u00b0C, re-paste guide above 86 \u00b0C. (llvmpipe (LLVM "
                 "15.0.6, 256 bits))"},
                {"ok", true}}));
        QCOMPARE(stresskit::card_of(app, "gpu").front(), QString("Passed"));
        QCOMPARE(line(app), QString("Graphics test finished."));
        QCOMPARE(app.pp->w->status->text(),
                 QString("Stable under full load: 60 fps at the end (started at 60), "
                         "peak 71 \u00b0C."));
        QCOMPARE(app.pp->w->pct->text(), QString("Passed"));
        QVERIFY(app.test_btns.at("gpu").front()->isEnabled());
        QVERIFY(!app.stress_stop->isEnabled());
        QCOMPARE(preference(), std::optional<std::string>());  // put back: there was none
    }

    void limits_and_guide_come_from_the_profile() {
        // The profile's graphics alert of 80 makes 82 °C a "warn" (the defaults would not);
        // without a load range there is no guide sentence.
        stresskit::Window w;
        App& app = w.app;
        app.thermal = profile(std::nullopt, 80);
        Played p;
        attach(app, p, 0);
        p.fps(8, 60);
        p.end();
        stresskit::set_temps(app, std::nullopt, 82.0);
        settle();
        app._gpu_poll();
        QCOMPARE(app.results.at("gpu").at("verdict"), Rec("warn"));
        QCOMPARE(app.results.at("gpu").at("short"), Rec("struggling, peak 82 \u00b0C"));
        QCOMPARE(app.results.at("gpu").at("summary"),
                 Rec("Cooling is struggling: peak 82 \u00b0C, 0% fewer frames by the end."));
    }

    void live_texts_and_both_temperature_sources() {
        stresskit::Window w;
        App& app = w.app;
        // The tool's answer outlives this function: the last poll leaves a query running.
        struct Answer {
            std::mutex m;
            Rec rec = Rec::array();
        };
        auto nv = std::make_shared<Answer>();
        Rec& answer = nv->rec;
        std::mutex& m = nv->m;
        Played p;
        attach(app, p, 30, [nv] {
            std::lock_guard<std::mutex> g(nv->m);
            return nv->rec;
        });
        const QString start_line = line(app);
        stresskit::set_temps(app, std::nullopt, 71.0);
        app._gpu_poll();  // before the first "fps": no text changes, the reading is kept
        QCOMPARE(line(app), start_line);
        QCOMPARE(app.g_temps.size(), std::size_t(1));

        p.put({"renderer", "llvmpipe"});
        p.put({"fps", "", 12.0, 1234.4});
        settle();
        nvidia_answered(app);
        app._gpu_poll();
        QCOMPARE(line(app),
                 QString("Graphics test \u00b7 12 s \u00b7 1,234 fps \u00b7 71 \u00b0C \u00b7 llvmpipe"));
        QCOMPARE(stresskit::overlay_status(app), QString("12 of 60 s \u00b7 1,234 fps \u00b7 71 \u00b0C"));
        QCOMPARE(app.pp->w->bar->value() / double(app.pp->w->bar->maximum()), 0.2);

        // The NVIDIA tool's reading wins; its throttle reasons are collected.
        {
            std::lock_guard<std::mutex> g(m);
            answer =
                testkit::json(R"x([{"temperature.gpu": 75, "throttle": ["power limit", "thermal (software)"]
        },
                                       {"temperature.gpu": 99, "throttle": ["power brake"]}])x");
        }
        app._gpu_poll();  // starts the query whose answer the next poll uses
        nvidia_answered(app);
        app._gpu_poll();
        QCOMPARE(line(app),
                 QString("Graphics test \u00b7 12 s \u00b7 1,234 fps \u00b7 75 \u00b0C \u00b7 llvmpipe"));
        QCOMPARE(app.g_thr, (std::set<std::string>{"power limit", "thermal (software)"}));

        // A reading of 0 from the tool keeps the sensor's; a sensor's 0 is kept but not shown.
        {
            std::lock_guard<std::mutex> g(m);
            answer = testkit::json(R"x([{"temperature.gpu": 0, "throttle": []}])x");
        }
        app._gpu_poll();
        nvidia_answered(app);
        stresskit::set_temps(app, std::nullopt, 73.0);
        app._gpu_poll();
        QCOMPARE(app.g_temps.back().second, 73.0);
        {
            std::lock_guard<std::mutex> g(m);
            answer = Rec::array();
        }
        app._gpu_poll();
        nvidia_answered(app);
        stresskit::set_temps(app, std::nullopt, 0.0);
        app._gpu_poll();
        QCOMPARE(app.g_temps.back().second, 0.0);
        QCOMPARE(line(app), QString("Graphics test \u00b7 12 s \u00b7 1,234 fps \u00b7 llvmpipe"));
        QCOMPARE(stresskit::overlay_status(app), QString("12 of 60 s \u00b7 1,234 fps"));
        QVERIFY(app.gstress);
        QVERIFY(!app.gstop->is_set());
    }

    void overheat_at_the_fifth_poll() {
        stresskit::Window w;
        App& app = w.app;
        const Rec earlier{{"verdict", "good"}, {"short", "stable"}, {"summary", "Earlier."}, {"ok", true}};
        app.results["gpu"] = earlier;
        app.thermal = profile(std::nullopt, 86);  // no load range: no guide sentence
        Played p;
        attach(app, p, 30);
        const QString start_line = line(app);
        for (double t : {80.0, 85.0, 88.0, 90.0, 92.0, 95.0}) {
            stresskit::set_temps(app, std::nullopt, t);
            app._gpu_poll();
            QCOMPARE(app.gstop->is_set(), t >= 92);
            QCOMPARE(app._gpu_overheat, t >= 92 ? std::optional<double>(92.0) : std::nullopt);
        }
        QCOMPARE(line(app), start_line);  // no "fps" yet: the texts stay
        QCOMPARE(app.g_temps.size(), std::size_t(6));
        // The worker ends at its next frame; the run was too short to judge, but the
        // overheat result is recorded.
        app.gstress->kill();
        p.end();
        app._gpu_poll();
        QVERIFY(!app.gstress);
        QCOMPARE(app.results.at("gpu"), (Rec{{"verdict", "bad"},
                                             {"short", "overheating, peak 92 \u00b0C"},
                                             {"summary",
                                              "Stopped automatically after the graphics card reached 92 "
                                              "\u00b0C. The cooling isn't keeping "
                                              "up: usually dust, dried thermal paste or a weak fan."},
                                             {"ok", true}}));
        QCOMPARE(stresskit::card_of(app, "gpu").front(), QString("Problem"));
    }

    void runs_that_are_not_judged_data() {
        QTest::addColumn<int>("samples");
        QTest::addColumn<QString>("error");  // the worker's last message, "" for none
        QTest::addColumn<QString>("text");
        testkit::row("stopped after 5 s", 5, "", "The test was stopped too early to judge.");
        testkit::row("no OpenGL 3.3 window", 0, gst::NO_WINDOW, gst::NO_WINDOW);
        testkit::row("an error after samples", 9, "OpenGL is not available on this graphics driver.",
                     "OpenGL is not available on this graphics driver.");
    }

    void runs_that_are_not_judged() {
        QFETCH(int, samples);
        QFETCH(QString, error);
        QFETCH(QString, text);
        stresskit::Window w;
        App& app = w.app;
        const Rec earlier{
            {"verdict", "warn"}, {"short", "struggling"}, {"summary", "Earlier."}, {"ok", true}};
        app.results["gpu"] = earlier;
        Played p;
        attach(app, p, error.isEmpty() ? 0 : 30);
        p.fps(samples);
        if (!error.isEmpty()) p.put({"error", error.toStdString()});
        settle();
        app._gpu_poll();
        QVERIFY(!app.gstress);
        QCOMPARE(app.results.at("gpu"), earlier);
        QCOMPARE(stresskit::card_of(app, "gpu"), (QStringList{"Stopped", text}));
        QCOMPARE(app.test_cards.at("gpu").second->text_color(), ui::C["text2"]);
        QCOMPARE(app.pp->w->pct->text(), QString("Stopped"));
        QCOMPARE(app.pp->w->status->text(), text);
        QCOMPARE(line(app), QString("Graphics test finished."));
        QCOMPARE(preference(), std::optional<std::string>());
    }

    // What the worker put just before it ended is read after the poll saw it gone.
    void the_last_messages_are_not_lost_data() {
        QTest::addColumn<bool>("with_error");
        testkit::row("samples", false);
        testkit::row("samples and a last error", true);
    }

    void the_last_messages_are_not_lost() {
        QFETCH(bool, with_error);
        stresskit::Window w;
        App& app = w.app;
        Played p;
        attach(app, p, 0);
        std::thread late([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            p.fps(8);
            if (with_error) p.put({"error", gst::NO_WINDOW});
            p.end();
        });
        app._gpu_poll();
        late.join();
        if (with_error) {
            QVERIFY(!app.results.contains("gpu"));
            QCOMPARE(stresskit::card_of(app, "gpu").back(), QString(gst::NO_WINDOW));
        } else {
            QVERIFY(app.results.contains("gpu"));
            QCOMPARE(app.results.at("gpu").at("short"), Rec("stable"));
            QCOMPARE(app.g_samples.size(), std::size_t(8));
        }
    }

    // The NVIDIA tool hangs: the poll goes on with its last answer, and the cut-off still
    // works every second.
    void a_hanging_nvidia_tool_holds_nothing_up() {
        stresskit::Window w;
        App& app = w.app;
        std::atomic<bool> release{false};
        std::atomic<int> queries{0};
        Played p;
        attach(app, p, 30, [&] {
            ++queries;
            for (int i = 0; i < 1000 && !release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return testkit::json(R"x([{"temperature.gpu": 50, "throttle": []}])x");
        });
        for (double t : {70.0, 80.0, 93.0}) {
            stresskit::set_temps(app, std::nullopt, t);
            app._gpu_poll();
        }
        QVERIFY(app._nv->busy());  // the first query still hangs
        // Its worker may not have begun yet on a loaded machine; no second query starts.
        QTRY_COMPARE(queries.load(), 1);
        QCOMPARE(app._gpu_overheat, std::optional<double>(93.0));
        QVERIFY(app.gstop->is_set());
        release = true;
        nvidia_answered(app);
    }

    void a_failed_start_leaves_nothing_behind() {
        stresskit::DisplayHold display;
        if (!display.ok()) QSKIP("the graphics worker needs a display (run the tests under xvfb-run)");
        stresskit::Window w;
        App& app = w.app;
        w.box.set_machine({{"process_limit", 0}});
        app.start_gpu_stress(60, false);
        QVERIFY(!app.gstress && !app.gq && !app.gstop);
        QCOMPARE(preference_writes(w.box), (QStringList{"set GpuPreference=2;", "delete"}));
        const QStringList card = stresskit::card_of(app, "gpu");
        QCOMPARE(card.front(), QString("Stopped"));
        QVERIFY2(card.back().startsWith("The test could not run: the graphics worker did not start ("),
                 qPrintable(card.back()));
        QVERIFY(app.test_btns.at("gpu").front()->isEnabled());

        // The next start is not refused: a real worker runs, briefly, on this display.
        w.box.set_machine({{"process_limit", nullptr}});
        app.stress_lbl->set_text_color(ui::C["bad"]);  // as the processor test's cut-off left it
        app.start_gpu_stress(3, false);
        QVERIFY(app.gstress);
        QCOMPARE(app.stress_lbl->text_color(), ui::C["text2"]);
        QCOMPARE(preference(), std::optional<std::string>("GpuPreference=2;"));
        QCOMPARE(stresskit::card_of(app, "gpu").front(), QString("Running"));
        QVERIFY(!app.test_btns.at("gpu").front()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!app.gstress, 30000);
        QVERIFY(app.g_renderer && !app.g_renderer->empty());
        QCOMPARE(stresskit::card_of(app, "gpu"),
                 (QStringList{"Stopped", "The test was stopped too early to judge."}));
        QCOMPARE(preference_writes(w.box),
                 (QStringList{"set GpuPreference=2;", "delete", "set GpuPreference=2;", "delete"}));
        QVERIFY(w.reports.empty());
    }

    // The whole road on a laptop whose graphics chip climbs past the limit: the real worker
    // renders, the sensor reader's readings trip the cut-off, the worker stops and the
    // overheat verdict is recorded; the preference is put back.
    void a_laptop_whose_graphics_overheat() {
        stresskit::DisplayHold display;
        if (!display.ok()) QSKIP("the graphics worker needs a display (run the tests under xvfb-run)");
        stresskit::Window w("hot_laptop", true);
        App& app = w.app;
        app.start_gpu_stress(600, false);
        QVERIFY(app.gstress);
        QTRY_VERIFY_WITH_TIMEOUT(!app.gstress, 90000);
        QVERIFY2(app._gpu_overheat && *app._gpu_overheat >= 92,
                 qPrintable(stresskit::card_of(app, "gpu").join(" | ")));
        const Rec& r = app.results.at("gpu");
        QCOMPARE(r.at("verdict"), Rec("bad"));
        QVERIFY2(rec::str(r.at("short")).rfind("overheating, peak 9", 0) == 0,
                 rec::str(r.at("short")).c_str());
        const std::string summary = rec::str(r.at("summary"));
        QVERIFY2(summary.rfind("Stopped automatically after the graphics card reached 9", 0) == 0,
                 summary.c_str());
        QVERIFY2(summary.find(" (" + *app.g_renderer + ")") != std::string::npos, summary.c_str());
        QVERIFY(!app.g_samples.empty());
        QCOMPARE(preference_writes(w.box), (QStringList{"set GpuPreference=2;", "delete"}));
        QCOMPARE(line(app), QString("Graphics test finished."));
        QVERIFY(w.reports.empty());
    }

    void closing_the_window_puts_the_preference_back() {
        stresskit::Window w;
        App& app = w.app;
        w.box.write_profile("registry.json", Rec{{std::string("HKEY_CURRENT_USER\\") + gst::_PREF_KEY,
                                                  {{win::program_path(), "GpuPreference=1;"}}}}
                                                 .dump());
        Played p;
        attach(app, p, 30);
        QCOMPARE(app.g_old, std::optional<std::string>("GpuPreference=1;"));
        QCOMPARE(preference(), std::optional<std::string>("GpuPreference=2;"));
        std::shared_ptr<win::StopSignal> stop = app.gstop;
        app._close();
        QVERIFY(stop->is_set());
        QCOMPARE(preference(), std::optional<std::string>("GpuPreference=1;"));
    }
};

QTEST_MAIN(TestGpuRun)
#include "test_gpu_run.moc"
