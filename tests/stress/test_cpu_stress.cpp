// The processor stress test in the main window: the warning, the refusals, the live line
// and overlay of each sample with the overheat cut-off, the verdict of every way a run
// ends, the shared stop and button states, and a real run on a laptop that overheats.
#include <QtTest>

#include "battery_cells/vesk_battery_cells_card.h"
#include "core/vesk_job.h"
#include "engine/eng_cpu.h"
#include "sensors/vesk_thermal_profiles.h"
#include "tests/stress/stress_testkit.h"
#include "tests/testkit/rows.h"

// Drives the window's processor stress test through App's own methods and checks what the tester
// would see: the card line, overlay, stored result, badge and buttons. Apart from the last test,
// the processor run is an idle object placed in App::stress, and samples or finished results are
// handed in by hand. A sample goes through _cpu_sample, which updates the peak and may record an
// overheat; _cpu_done then turns the run's result, that peak and that overheat into the verdict.
// So a test sets the run and the temperature before it hands over a sample.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

using stresskit::line;

// A typed empty optional, so it can stand in a data column and beside another optional<double> in
// a comparison.
const std::optional<double> NONE;

// A laptop model whose processor re-paste guide is 95 °C.
thp::ThermalProfile guide_95() {
    // With 95 as the guide, the verdict rows below get a plain pass at 90, a warning at 96 and a
    // bad verdict at 100. The name and the 80-90 range come back word for word in the summary that
    // verdict_detail_with_the_guide expects.
    return thp::_profile("Test laptop", {40, 50}, std::nullopt, 60, {80, 90}, std::nullopt, 95, std::nullopt,
                         "model");
}

// The other expected warnings are made from this text by replacing phrases such as "the processor
// at" and "at 98 C". A replace that finds nothing changes nothing, so rewording one of those
// phrases here also means changing the rows that search for it.
const char* const WARNING_60 =
    "Processor stress test - please read\n"
    "\n"
    "This runs the processor at 100% and makes it hot on purpose. On a used laptop with dust inside, dried "
    "thermal paste or a weak fan, a long run can overheat and damage it.\n"
    "\n"
    "- 60 seconds is enough to judge the cooling. Don't repeat it again and again.\n"
    "- Watch the temperature; press Stop if anything looks wrong (smell, noise, very hot case).\n"
    "- The test stops itself at 98 C.\n"
    "- Keep the laptop on a hard, flat surface with the vents free.\n"
    "\n"
    "Start the test?";

// Starts with its own blank line because it is inserted directly before "\n\nStart the test?",
// which makes it a separate paragraph.
const char* const LONG_RUN =
    "\n\nYou chose a LONG run. Only do this on a laptop whose short test already passed.";

// A run that was never started, as App::stress holds it while a run goes on.
std::shared_ptr<eng::StressTest> idle_run() {
    // The object only has to exist and carry its stopped flag: App takes a non-null stress as a
    // running test, and the tests read the flag to see whether the cut-off or a Stop reached the
    // run.
    return std::make_shared<eng::StressTest>(60);
}

eng::StressSample sample(double t, double load, std::optional<double> mhz) {
    // No temperature is passed here. It comes from the window's sensor service, which the tests
    // fill with stresskit::set_temps before they hand the sample over.
    eng::StressSample s;
    s.t = t;
    s.load = load;
    s.mhz = mhz;
    return s;
}

// The state of every stress button as "text:on|off:fill".
QStringList buttons(App& app) {
    QStringList out;
    // The fixed order, cpu, gpu, then the shared stop, lets a whole list be compared with an
    // earlier one. The colons on both sides let filter(":on:") pick out the enabled buttons. Both
    // keys must be present and each button alive, because at() throws on a missing key and each
    // entry is dereferenced.
    for (const char* key : {"cpu", "gpu"})
        for (const auto& b : app.test_btns.at(key))
            out << QString("%1 %2:%3:%4")
                       .arg(key, b->text(), b->isEnabled() ? "on" : "off",
                            QString::fromStdString(b->style_opts().fill));
    out << QString("stress %1:%2:%3")
               .arg(app.stress_stop->text(), app.stress_stop->isEnabled() ? "on" : "off",
                    QString::fromStdString(app.stress_stop->style_opts().fill));
    return out;
}

}  // namespace

// A slot ending in _data fills the rows for the slot of the same name, which then runs once per
// row. Every test builds its own Window, so results, peaks and queued dialog answers don't carry
// over from one test or row to the next.
class TestCpuStress : public QObject {
    Q_OBJECT
  private slots:
    void warning_texts_data() {
        QTest::addColumn<std::string>("what");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        const QString base = WARNING_60;
        // Used as the search text for the long-run rows: the tail is replaced by LONG_RUN plus the
        // tail, which slips the extra paragraph in before the question. The replace works on a
        // copy, as base is shared by all rows.
        const QString tail = "\n\nStart the test?";
        testkit::row("processor 60 s", std::string("Processor"), 60, base);
        testkit::row("processor 5 min", std::string("Processor"), 300,
                     QString(base).replace(tail, LONG_RUN + tail));
        // This row and the next pin the limit for the extra paragraph: 90 s is still a short run,
        // 91 s is a long one.
        testkit::row("exactly 90 s is not long", std::string("Processor"), 90, base);
        testkit::row("91 s is long", std::string("Processor"), 91,
                     QString(base).replace(tail, LONG_RUN + tail));
        // The graphics warning differs in the two names and in the limit, 92 instead of 98; the
        // advice around them is the same.
        testkit::row("graphics 60 s", std::string("Graphics"), 60,
                     QString(base)
                         .replace("Processor stress", "Graphics stress")
                         .replace("the processor at", "the graphics at")
                         .replace("at 98 C", "at 92 C"));
        testkit::row("graphics 10 min", std::string("Graphics"), 600,
                     QString(base)
                         .replace("Processor stress", "Graphics stress")
                         .replace("the processor at", "the graphics at")
                         .replace("at 98 C", "at 92 C")
                         .replace(tail, LONG_RUN + tail));
    }

    void warning_texts() {
        QFETCH(std::string, what);
        QFETCH(int, seconds);
        QFETCH(QString, text);
        stresskit::Window w;
        // Answers are used up in order: the first box is accepted, the second is cancelled, and
        // the third finds none left.
        ui::dialog_seam().answers = {true, false};
        QVERIFY(w.app._stress_ok(what, seconds));
        QVERIFY(!w.app._stress_ok(what, seconds));
        QVERIFY(!w.app._stress_ok(what, seconds));  // a closed box counts as Cancel
        const auto& shown = ui::dialog_seam().shown;
        // Three calls give three boxes, so an earlier yes is not remembered and the warning is
        // asked each time.
        QCOMPARE(shown.size(), std::size_t(3));
        QCOMPARE(shown[0].kind, ui::BoxKind::Warning);
        QCOMPARE(shown[0].title, QString("Kelvaro Ombrel"));
        QCOMPARE(shown[0].text, text);
    }

    void starts_that_do_nothing() {
        stresskit::Window w;
        App& app = w.app;
        // Taken before any start, so the comparison at the end shows that no refused start left a
        // button or the card changed.
        const QStringList idle = buttons(app);
        const QStringList card = stresskit::card_of(app, "cpu");

        // Cancelled at the warning.
        app.start_stress(60);
        // No answer was queued, so the box counted as Cancel. This one box is also the baseline
        // for the count at the end.
        QCOMPARE(ui::dialog_seam().shown.size(), std::size_t(1));
        QVERIFY(!app.stress && !app.pp);

        // Another stress test, or the cell check's load test, runs: no warning either.
        app.stress = idle_run();
        app.start_stress(60);
        app.start_gpu_stress(60);
        app.stress = nullptr;
        app.gstress = stresskit::stand_in_worker(30);
        app.start_stress(60);
        app.start_gpu_stress(60);
        app.gstress = nullptr;
        std::atomic<bool> release{false};
        // A load test whose first battery reading waits for the release, then finds none.
        cells::_start(app, 1, 1, [&] {
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return Rec(nullptr);
        });
        // The load test must be seen running before the starts are tried; otherwise they could
        // slip in ahead of it and the refusal would not be tested.
        QTRY_VERIFY(app._cell_test_running());
        app.start_stress(60);
        app.start_gpu_stress(60);
        release = true;
        // The reading callback holds a reference to the local release flag, so the test waits here
        // for the load test to end before that flag goes out of scope.
        QTRY_VERIFY(!app._cell_test_running());

        // Still the one box from the cancelled start: the six refused calls since then asked
        // nothing.
        QCOMPARE(ui::dialog_seam().shown.size(), std::size_t(1));
        QVERIFY(!app.stress && !app.gstress && !app.pp);
        QCOMPARE(buttons(app), idle);
        QCOMPARE(stresskit::card_of(app, "cpu"), card);
    }

    void each_sample_data() {
        QTest::addColumn<double>("t");
        QTest::addColumn<double>("load");
        QTest::addColumn<std::optional<double>>("mhz");
        QTest::addColumn<std::optional<double>>("pkg");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("overlay");
        QTest::addColumn<bool>("cut_off");

        // Numbers are shown whole, and exact halves go to the even neighbour: a load of 99.5 shows
        // as 100 and 2345.5 MHz as 2,346, while 98.5 °C further down shows as 98.
        testkit::row("all pieces", 12.0, 99.5, std::optional<double>(2345.5), std::optional<double>(71.2),
                     "Processor test \u00b7 12/60 s \u00b7 load 100% \u00b7 2,346 MHz \u00b7 71 \u00b0C",
                     "12 of 60 s \u00b7 load 100% \u00b7 2,346 MHz \u00b7 71 \u00b0C", false);
        testkit::row("no clock, no temperature", 1.0, 87.25, NONE, NONE,
                     "Processor test \u00b7 1/60 s \u00b7 load 87%", "1 of 60 s \u00b7 load 87%", false);
        // A clock or temperature of 0 counts as no reading, so its piece is left out just as in
        // the row before.
        testkit::row("clock and temperature of 0", 2.5, 100.0, std::optional<double>(0),
                     std::optional<double>(0), "Processor test \u00b7 2/60 s \u00b7 load 100%",
                     "2 of 60 s \u00b7 load 100%", false);
        // The cut-off compares the raw reading and not the shown one: 97.9 is displayed as 98 and
        // the run still goes on.
        testkit::row("97.9 °C goes on", 3.0, 100.0, NONE, std::optional<double>(97.9),
                     "Processor test \u00b7 3/60 s \u00b7 load 100% \u00b7 98 \u00b0C",
                     "3 of 60 s \u00b7 load 100% \u00b7 98 \u00b0C", false);
        // The limit itself is included. On a cut-off the card line is replaced by the reason,
        // while the overlay still gets the normal line for that sample.
        testkit::row("98.0 °C stops", 3.0, 100.0, NONE, std::optional<double>(98.0),
                     "Stopped automatically: the processor reached 98 \u00b0C.",
                     "3 of 60 s \u00b7 load 100% \u00b7 98 \u00b0C", true);
        testkit::row("98.5 °C shows as 98 and stops", 4.0, 100.0, NONE, std::optional<double>(98.5),
                     "Stopped automatically: the processor reached 98 \u00b0C.",
                     "4 of 60 s \u00b7 load 100% \u00b7 98 \u00b0C", true);
    }

    void each_sample() {
        QFETCH(double, t);
        QFETCH(double, load);
        QFETCH(std::optional<double>, mhz);
        QFETCH(std::optional<double>, pkg);
        QFETCH(QString, card);
        QFETCH(QString, overlay);
        QFETCH(bool, cut_off);
        stresskit::Window w;
        App& app = w.app;
        // The run has to be in place before the sample arrives, since a reading over the limit
        // stops nothing when App::stress is empty.
        app.stress = idle_run();
        app._pp_open("Processor stress test", "60 s", "#3B82F6", [] {});
        stresskit::set_temps(app, pkg);
        app._cpu_sample(sample(t, load, mhz), 60);
        QCOMPARE(line(app), card);
        QCOMPARE(stresskit::overlay_status(app), overlay);
        QCOMPARE(app.stress->stopped.load(), cut_off);
        // The overheat keeps the unrounded reading, for example 98.5, though the line shows 98. It
        // stays empty when the run was not cut off.
        QCOMPARE(app._cpu_overheat, cut_off ? pkg : NONE);
        QCOMPARE(app.stress_lbl->text_color(), cut_off ? ui::C["bad"] : ui::C["text2"]);
        // A peak of 0 means that no temperature has been seen, so a missing reading and a reading
        // of 0 leave the same value.
        QCOMPARE(app.cpu_peak, pkg.value_or(0));
    }

    void cut_off_fires_once() {
        stresskit::Window w;
        App& app = w.app;
        app.stress = idle_run();
        stresskit::set_temps(app, 99.0);
        app._cpu_sample(sample(5, 100, 2000), 60);
        QCOMPARE(app._cpu_overheat, std::optional<double>(99.0));
        // The sample that was under way still arrives, hotter: it rewrites the line, which
        // keeps its colour, and does not fire again.
        stresskit::set_temps(app, 101.0);
        // App::stress is still set at this point: the cut-off only flags the run as stopped, and
        // it is _cpu_done that clears it.
        app._cpu_sample(sample(6, 100, 2000), 60);
        QCOMPARE(app._cpu_overheat, std::optional<double>(99.0));
        QCOMPARE(
            line(app),
            QString("Processor test \u00b7 6/60 s \u00b7 load 100% \u00b7 2,000 MHz \u00b7 101 \u00b0C"));
        QCOMPARE(app.stress_lbl->text_color(), ui::C["bad"]);
        // The peak goes on following the readings to 101 while the overheat stays at 99, the value
        // that caused the stop.
        QCOMPARE(app.cpu_peak, 101.0);
        // Without a running test the reading stops nothing.
        stresskit::Window other;
        stresskit::set_temps(other.app, 99.0);
        other.app._cpu_sample(sample(1, 100, 2000), 60);
        QCOMPARE(other.app._cpu_overheat, NONE);
    }

    void verdicts_data() {
        QTest::addColumn<std::string>("run_verdict");
        QTest::addColumn<double>("peak");
        QTest::addColumn<bool>("user_stop");
        QTest::addColumn<std::string>("verdict");
        QTest::addColumn<std::string>("short_text");

        // The peak can make the run's verdict worse but not better. With the guide at 95, a good
        // run becomes warn at 96 and bad at 100, and its text changes to "runs hot"; a warn run
        // keeps "struggling" in both cases. A peak of 0 drops the temperature from the text.
        testkit::row("good, no temperature", std::string("good"), 0.0, false, std::string("good"),
                     std::string("no throttling"));
        testkit::row("good, cool", std::string("good"), 90.0, false, std::string("good"),
                     std::string("no throttling, peak 90 \u00b0C"));
        testkit::row("good, above the guide", std::string("good"), 96.0, false, std::string("warn"),
                     std::string("runs hot, peak 96 \u00b0C"));
        testkit::row("good, far above", std::string("good"), 100.0, false, std::string("bad"),
                     std::string("runs hot, peak 100 \u00b0C"));
        testkit::row("warn, cool", std::string("warn"), 90.0, false, std::string("warn"),
                     std::string("struggling, peak 90 \u00b0C"));
        testkit::row("warn, above the guide", std::string("warn"), 96.0, false, std::string("warn"),
                     std::string("struggling, peak 96 \u00b0C"));
        // 100.5 is shown as 100, by the same rounding of halves as in the live line.
        testkit::row("warn, far above", std::string("warn"), 100.5, false, std::string("bad"),
                     std::string("struggling, peak 100 \u00b0C"));
        testkit::row("bad, cool", std::string("bad"), 80.0, false, std::string("bad"),
                     std::string("throttling, peak 80 \u00b0C"));
        // A run the tester stopped is still judged as long as its result says ok; the stop is
        // mentioned in the summary, not in the short text.
        testkit::row("bad, stopped by the tester", std::string("bad"), 0.0, true, std::string("bad"),
                     std::string("throttling"));
    }

    void verdicts() {
        QFETCH(std::string, run_verdict);
        QFETCH(double, peak);
        QFETCH(bool, user_stop);
        QFETCH(std::string, verdict);
        QFETCH(std::string, short_text);
        stresskit::Window w;
        App& app = w.app;
        app.thermal = guide_95();
        app.stress = idle_run();
        // Puts the buttons in their running state first, so the check for four enabled buttons at
        // the end shows that _cpu_done released them.
        app._stress_buttons("cpu");
        app._pp_open("Processor stress test", "60 s", "#3B82F6", [] {});
        app.cpu_peak = peak;
        app._cpu_user_stop = user_stop;
        app._cpu_done(Rec{{"ok", true},
                          {"seconds", 23.4},
                          {"verdict", run_verdict},
                          {"summary", "The load run's sentence."}});

        QVERIFY(!app.stress);
        const Rec& r = app.results.at("cpu");
        QCOMPARE(rec::str(r["verdict"]), verdict);
        QCOMPARE(rec::str(r["short"]), short_text);
        // Turns the peak of 0 back into "no temperature", the form that cpu_load_check takes.
        const std::optional<double> seen = peak ? std::optional<double>(peak) : NONE;
        const std::string stop_text = user_stop ? " Stopped by the tester after 23 s." : "";
        // The summary is joined in a fixed order: the run's own sentence, the tester's stop, then
        // the temperature check. That last text is taken from cpu_load_check itself, so this row
        // checks the joining; its wording is spelled out in verdict_detail_with_the_guide.
        QCOMPARE(rec::str(r["summary"]),
                 "The load run's sentence." + stop_text + thp::cpu_load_check(app.thermal, seen).text);
        QCOMPARE(line(app), QString("Processor test finished."));
        QCOMPARE(app.pp->w->head->text().contains(QString::fromStdString(short_text)), true);
        QCOMPARE(buttons(app).filter(":on:").size(), 4);  // the four run buttons
    }

    void verdict_detail_with_the_guide() {
        stresskit::Window w;
        App& app = w.app;
        app.thermal = guide_95();
        app.stress = idle_run();
        app.cpu_peak = 96.4;
        app._cpu_done(Rec{{"ok", true},
                          {"seconds", 60.2},
                          {"verdict", "good"},
                          {"summary", "No thermal throttling: 2,400 MHz after 60 s at full load."}});
        // The whole record is compared, so an added field would fail here too. The run's seconds
        // are not kept, and the peak of 96.4 appears as 96 in both texts.
        QCOMPARE(
            app.results.at("cpu"),
            (Rec{
                {"verdict", "warn"},
                {"short", "runs hot, peak 96 \u00b0C"},
                {"summary",
                 "No thermal throttling: 2,400 MHz after 60 s at full load. Peak 96 \u00b0C is above the "
                 "re-paste guide of 95 \u00b0C (typical under full load for Test laptop: 80-90 \u00b0C); new "
                 "thermal paste and a fan clean are recommended."},
                {"ok", true}}));
        // The badge follows the raised verdict: the run itself said good, but the stored warn
        // shows as "Check".
        QCOMPARE(stresskit::card_of(app, "cpu").front(), QString("Check"));
    }

    void runs_that_are_not_judged_data() {
        QTest::addColumn<Rec>("result");
        QTest::addColumn<QString>("text");
        testkit::row("too few samples",
                     Rec{{"ok", false}, {"summary", "The test was stopped too early to judge."}},
                     "The test was stopped too early to judge.");
        testkit::row("the run failed", Rec{{"ok", false}, {"summary", "The test could not run: no workers"}},
                     "The test could not run: no workers");
        // Without a summary the card and overlay fall back to a plain "Stopped."
        testkit::row("no summary", Rec{{"ok", false}}, "Stopped.");
    }

    void runs_that_are_not_judged() {
        QFETCH(Rec, result);
        QFETCH(QString, text);
        stresskit::Window w;
        App& app = w.app;
        const Rec earlier{
            {"verdict", "good"}, {"short", "no throttling"}, {"summary", "Earlier run."}, {"ok", true}};
        // An earlier good result is planted so the test can show that a run without a verdict does
        // not overwrite it.
        app.results["cpu"] = earlier;
        app.stress = idle_run();
        app._stress_buttons("cpu");
        app._pp_open("Processor stress test", "60 s", "#3B82F6", [] {});
        // Stop comes before the result, the order in which a tester's click and the end of the run
        // arrive.
        app.stop_stress();
        app._cpu_done(result);
        QCOMPARE(app.results.at("cpu"), earlier);
        // The card tells of the stopped run although the stored result is still the earlier one,
        // so the two differ on purpose here.
        QCOMPARE(stresskit::card_of(app, "cpu"), (QStringList{"Stopped", text}));
        QCOMPARE(app.test_cards.at("cpu").second->text_color(), ui::C["text2"]);
        QVERIFY(app.pp->done());
        QCOMPARE(app.pp->w->pct->text(), QString("Stopped"));
        QCOMPARE(app.pp->w->head->text(), QString("Processor stress test \u2014 stopped"));
        QCOMPARE(app.pp->w->status->text(), text);
        QVERIFY(!app.stress);
        QCOMPARE(buttons(app).filter(":on:").size(), 4);
    }

    void overheating_is_recorded_whatever_the_run_gives() {
        // One result that can't be judged and one that is good: the recorded overheat wins over
        // both. The record is marked ok even when the run's result was not, since the overheating
        // is itself a finding.
        for (const Rec& result :
             {Rec{{"ok", false}, {"summary", "The test was stopped too early to judge."}},
              Rec{{"ok", true}, {"seconds", 30.0}, {"verdict", "good"}, {"summary", "Fine."}}}) {
            stresskit::Window w;
            App& app = w.app;
            app.stress = idle_run();
            app._pp_open("Processor stress test", "60 s", "#3B82F6", [] {});
            // Set by hand in place of a hot sample. It differs from the peak so the expected texts
            // show which one is quoted: 98.4 gives 98, whereas the peak would have given 99.
            app._cpu_overheat = 98.4;
            app.cpu_peak = 99.0;
            app._cpu_done(result);
            QCOMPARE(
                app.results.at("cpu"),
                (Rec{{"verdict", "bad"},
                     {"short", "overheating, 98 \u00b0C"},
                     {"summary",
                      "Stopped automatically after the processor reached 98 \u00b0C under load. The cooling "
                      "isn't keeping up: usually dust, dried thermal paste or a weak fan. Clean and re-paste "
                      "before using this laptop for heavy work."},
                     {"ok", true}}));
            QCOMPARE(line(app), QString("Processor test stopped: overheating."));
            QCOMPARE(app.stress_lbl->text_color(), ui::C["bad"]);
            QCOMPARE(app.pp->w->status->text(),
                     QString("Stopped automatically at 98 \u00b0C: the cooling isn't "
                             "keeping up (dust, dried thermal paste or a weak fan)."));
        }
    }

    void one_stop_for_both_tests() {
        stresskit::Window w;
        App& app = w.app;
        app.stop_stress();  // nothing runs: nothing happens
        QCOMPARE(line(app), QString("Start a processor or graphics test to see it here."));

        app.gstress = stresskit::stand_in_worker(30);
        // Stopping the graphics test works through this signal, so it has to exist next to the
        // child process before stop_stress is called.
        app.gstop = std::make_shared<win::StopSignal>();
        app.stop_stress();
        QVERIFY(app.gstop->is_set());
        QCOMPARE(line(app), QString("Stopping the graphics test\u2026"));
        // The tester's-stop mark belongs to the processor run alone; were it set here, a later
        // processor summary could claim a stop that was not made.
        QVERIFY(!app._cpu_user_stop);
        // Cleared so that the next stop_stress finds just the processor run.
        app.gstress = nullptr;

        app.stress = idle_run();
        app.stop_stress();
        QVERIFY(app._cpu_user_stop);
        QVERIFY(app.stress->stopped);
        QCOMPARE(line(app), QString("Stopping the processor test\u2026"));
    }

    void button_states() {
        stresskit::Window w;
        App& app = w.app;
        const std::string bad = ui::C["bad"], off = ui::C["panel2"];
        const QStringList idle = buttons(app);
        app._stress_buttons("gpu");
        QStringList gpu = buttons(app);
        for (const QString& b : gpu) {
            const bool stop = b.contains(" Stop:");
            // During a graphics run exactly two buttons are enabled, its own Stop and the shared
            // one; both run buttons and the other test's Stop are off.
            const bool on = b.startsWith("gpu Stop:") || b.startsWith("stress Stop test:");
            QVERIFY2(b.contains(on ? ":on:" : ":off:"), qPrintable(b));
            // The fill is checked on the stop buttons alone: red while they can be pressed, the
            // panel colour while they can't.
            if (stop || b.startsWith("stress"))
                QVERIFY2(b.endsWith(QString::fromStdString(on ? bad : off)), qPrintable(b));
        }
        app._stress_buttons("cpu");
        QCOMPARE(buttons(app).filter(":on:"),
                 (QStringList{"cpu Stop:on:" + QString::fromStdString(bad),
                              "stress Stop test:on:" + QString::fromStdString(bad)}));
        // Called without a key it returns to idle: the four run buttons are enabled and the three
        // stops, one per test and the shared one, are off.
        app._stress_buttons();
        QCOMPARE(buttons(app).filter(":on:").size(), 4);
        QCOMPARE(buttons(app).filter("Stop").filter(":off:" + QString::fromStdString(off)).size(), 3);
        QCOMPARE(buttons(app), idle);
        // A missing or destroyed button is passed over.
        delete app.test_btns.at("cpu").front().data();
        // From here on the buttons helper can't be used, because it would dereference the
        // destroyed button and look up the erased key. The last check therefore reads the
        // processor's Stop button directly.
        app.test_btns.erase("gpu");
        app._stress_buttons("cpu");
        QVERIFY(app.test_btns.at("cpu").back()->isEnabled());
    }

    // The window is rebuilt while a stress test runs: the new Tests tab shows it running.
    void a_rebuilt_tab_keeps_a_running_test() {
        stresskit::Window w;
        App& app = w.app;
        const QStringList idle = buttons(app);
        for (const std::string key : {"cpu", "gpu"}) {
            if (key == "cpu")
                app.stress = idle_run();
            else
                app.gstress = stresskit::stand_in_worker(30);
            // The rebuild creates new buttons and cards, so their running state has to be derived
            // from App::stress or App::gstress and not from the old widgets.
            app._rebuild();
            const std::string bad = ui::C["bad"];
            QCOMPARE(buttons(app).filter(":on:"),
                     (QStringList{QString::fromStdString(key) + " Stop:on:" + QString::fromStdString(bad),
                                  "stress Stop test:on:" + QString::fromStdString(bad)}));
            QCOMPARE(stresskit::card_of(app, key).front(), QString("Running"));
            // Both are cleared without going through the end of a run, so the second rebuild alone
            // has to bring back the idle look. It also leaves a clean start for the other key.
            app.stress = nullptr;
            app.gstress = nullptr;
            app._rebuild();
            QCOMPARE(buttons(app), idle);
        }
    }

    // The whole road on a laptop whose package temperature climbs past the limit: the sensor
    // reader's lines, the service's smoothing, the load workers, the cut-off and the record.
    void a_laptop_that_overheats() {
        // The second argument keeps the profile's sensor reader, so the temperatures come from its
        // lines and not from set_temps.
        stresskit::Window w("hot_laptop", true);
        App& app = w.app;
        app.stress_lbl->set_text_color(ui::C["bad"]);  // as an earlier run's cut-off left it
        // With false the start does not ask first. No answer is queued in this test, so a warning
        // box would count as Cancel and nothing would run.
        app.start_stress(60, false);
        QCOMPARE(app.stress_lbl->text_color(), ui::C["text2"]);
        QVERIFY(app.stress);
        QCOMPARE(stresskit::card_of(app, "cpu"),
                 (QStringList{"Running", "Running\u2026 the fans will get loud, that's normal."}));
        QVERIFY(app.pp && app.pp->active());
        QCOMPARE(app.pp->w->sub->text(), QString("60 s at full load \u00b7 fans get loud on purpose"));
        // The wait is shorter than the 60 s run, so a run that simply reached its full length
        // would fail here; it has to be ended early. QTRY keeps the event loop turning, which lets
        // samples and the final result reach the window.
        QTRY_VERIFY_WITH_TIMEOUT(!app.stress, 45000);
        // On failure the card's badge and text are printed, which tells why the run ended without
        // a stored result.
        QVERIFY2(app.results.contains("cpu"), qPrintable(stresskit::card_of(app, "cpu").join(" | ")));
        QCOMPARE(app.results.at("cpu").at("short"), Rec("overheating, 98 \u00b0C"));
        QCOMPARE(app.results.at("cpu").at("verdict"), Rec("bad"));
        QCOMPARE(stresskit::card_of(app, "cpu").front(), QString("Problem"));
        QCOMPARE(buttons(app).filter(":on:").size(), 4);
        // The guard catches traces instead of letting them end the program, so an error inside a
        // callback would go unnoticed without this check.
        QVERIFY(w.reports.empty());
    }
};

// Supplies main and runs the test slots. The class has Q_OBJECT in a .cpp file, so its moc output
// is included below, after the class is complete.
QTEST_MAIN(TestCpuStress)
#include "test_cpu_stress.moc"
