// The processor stress test as the main window runs it (the warning, the start, the live
// line and overlay once a second, the overheat cut-off, the verdict), and what both stress
// tests share: the warning box, the button states, the running badge and the one stop.
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_format.h"
#include "core/vesk_guard.h"
#include "core/vesk_text.h"
#include "engine/eng_cpu.h"
#include "kit/ui_dialogs.h"
#include "sensors/vesk_sensor_service.h"
#include "sensors/vesk_thermal_profiles.h"

using ui::C;

namespace {

std::string whole(double v) {
    return numfmt::fixed(v, 0);
}

// The clock and temperature pieces that the card line and the overlay share.
std::string clock_and_temp(const std::optional<double>& mhz, const std::optional<double>& pkg) {
    // Each piece brings its own leading separator, so the result can be appended as it is. A
    // missing or zero reading is left out: 3400 MHz without a temperature gives " · 3,400 MHz",
    // and no readings give an empty string.
    std::string out;
    if (mhz && *mhz != 0) out += " \u00b7 " + numfmt::grouped(*mhz, 0) + " MHz";
    if (pkg && *pkg != 0) out += " \u00b7 " + whole(*pkg) + " \u00b0C";
    return out;
}

// Without a colour the line keeps the one it has.
void set_line(App& app, const std::string& text, const std::string& colour = "") {
    if (!app.stress_lbl) return;
    app.stress_lbl->set_text(text);
    if (!colour.empty()) app.stress_lbl->set_text_color(colour);
}

}  // namespace

// Returns true when the user agrees. The name picks the limit quoted in the text, and anything
// other than "Processor" gets the graphics limit, so callers must pass that word exactly.
bool App::_stress_ok(const std::string& what, int seconds) {
    const int limit = what == "Processor" ? CPU_LIMIT : GPU_LIMIT;
    std::vector<std::string> lines = {
        what + " stress test - please read",
        "",
        "This runs the " + vtext::lower(what) +
            " at 100% and makes it hot on purpose. On a used laptop with dust inside, "
            "dried thermal paste or a weak fan, a long run can overheat and damage it.",
        "",
        "- 60 seconds is enough to judge the cooling. Don't repeat it again and again.",
        "- Watch the temperature; press Stop if anything looks wrong (smell, noise, very hot case).",
        "- The test stops itself at " + numfmt::integer(limit) + " C.",
        "- Keep the laptop on a hard, flat surface with the vents free.",
    };
    // Exactly 90 s still counts as a short run.
    if (seconds > 90) {
        lines.push_back("");
        lines.push_back("You chose a LONG run. Only do this on a laptop whose short test already passed.");
    }
    lines.push_back("");
    lines.push_back("Start the test?");
    return ui::ask_ok_cancel(root, ui::BoxKind::Warning, QString::fromStdString(ui::APP_NAME),
                             QString::fromStdString(vtext::join(lines, "\n")));
}

void App::start_stress(int seconds, bool confirm) {
    // One stress test at a time, and none during the battery cell check's load test.
    if (stress || gstress || _cell_test_running()) return;
    // Asked before anything is changed, so Cancel leaves the cards and the last result as they
    // were.
    if (confirm && !_stress_ok("Processor", seconds)) return;
    _badge_running("cpu");
    _stress_buttons("cpu");
    // The line starts in its plain colour, whatever an earlier run's cut-off left there.
    if (stress_lbl) stress_lbl->set_text_color(C["text2"]);
    // The marks of the previous run are cleared before the thread starts, since _cpu_sample and
    // _cpu_done read them to decide the outcome.
    _cpu_user_stop = false;
    _cpu_overheat.reset();
    cpu_peak = 0.0;

    // Samples come from the test's thread, so they pass through guard::to_ui before they touch
    // labels. The clocks that come with them are not used here.
    auto to_sample = guard::to_ui(root, [this, seconds](eng::StressSample s) { _cpu_sample(s, seconds); });
    stress = std::make_shared<eng::StressTest>(
        seconds,
        [to_sample](const eng::StressSample& s, const std::optional<eng::CpuClocks>&) { to_sample(s); });
    auto to_done = guard::to_ui(root, [this](Rec r) { _cpu_done(r); });
    // The thread holds its own share of the test, so the object lives until run() has returned,
    // even after _cpu_done lets go of the App's pointer.
    std::shared_ptr<eng::StressTest> run = stress;
    guard::daemon("processor stress", [run, to_done] {
        Rec r;
        // A failure becomes an ordinary record with "ok" false, so _cpu_done is reached this way
        // too. Without that, `stress` would stay set and further starts would be refused.
        try {
            r = run->run();
        } catch (...) {
            ui::log(guard::trace_of(std::current_exception(), "processor stress test"));
            r = Rec{{"ok", false},
                    {"summary", "The test could not run: " + guard::message_of(std::current_exception())}};
        }
        to_done(r);
    });

    _pp_open(
        "Processor stress test",
        QString::fromStdString(numfmt::integer(seconds) + " s at full load \u00b7 fans get loud on purpose"),
        QString::fromStdString(C["cpu"]), [this] { stop_stress(); });
}

// Handles one sample: the card line, the overlay, the peak and the cut-off.
void App::_cpu_sample(const eng::StressSample& s, int total) {
    std::optional<double> pkg;
    // Stays empty without a sensor reading, and then the cut-off below cannot fire.
    if (sensors) pkg = sensors->cpu_temps().first;
    const std::string pieces = clock_and_temp(s.mhz, pkg);
    set_line(*this, "Processor test \u00b7 " + whole(s.t) + "/" + numfmt::integer(total) + " s \u00b7 load " +
                        whole(s.load) + "%" + pieces);
    // A missing reading counts as 0 and so never lowers the peak. A peak still at 0 at the end
    // means that no temperature was read.
    cpu_peak = std::max(cpu_peak, pkg.value_or(0.0));
    // Left empty for a total of 0, which avoids the division; 15 s of 60 gives 0.25.
    std::optional<double> frac;
    if (total != 0) frac = s.t / total;
    _pp_upd(frac, QString::fromStdString(whole(s.t) + " of " + numfmt::integer(total) + " s \u00b7 load " +
                                         whole(s.load) + "%" + pieces));

    // Fires once per run: after the first time _cpu_overheat is set. The check of `stress` covers
    // a sample delivered after the run has ended.
    if (pkg && *pkg != 0 && *pkg >= CPU_LIMIT && stress && (!_cpu_overheat || *_cpu_overheat == 0)) {
        // Stored before the stop, so that _cpu_done reports overheating rather than a normal end.
        // It is the temperature that tripped the limit, not necessarily the peak.
        _cpu_overheat = *pkg;
        stress->stop();
        set_line(*this, "Stopped automatically: the processor reached " + whole(*pkg) + " \u00b0C.",
                 C["bad"]);
    }
}

// Settles the run in a fixed order: overheating first, then a run that could not be judged, then
// the normal verdict.
void App::_cpu_done(const Rec& r) {
    // Cleared first, so a new test can be started whichever branch below is taken.
    stress = nullptr;
    _stress_buttons();

    // Comes before the look at `r`, because a run cut short by heat is a bad result whatever its
    // own record says.
    if (_cpu_overheat && *_cpu_overheat != 0) {
        const std::string hot = whole(*_cpu_overheat);
        const std::string short_text = "overheating, " + hot + " \u00b0C";
        _set_test(
            "cpu", "bad", short_text,
            "Stopped automatically after the processor reached " + hot +
                " \u00b0C under load. The cooling isn't keeping up: usually dust, dried thermal paste or a "
                "weak fan. Clean and re-paste before using this laptop for heavy work.");
        set_line(*this, "Processor test stopped: overheating.", C["bad"]);
        _pp_finish(
            "bad", QString::fromStdString(short_text),
            QString::fromStdString("Stopped automatically at " + hot +
                                   " \u00b0C: the cooling isn't keeping up (dust, dried thermal paste or "
                                   "a weak fan)."));
        return;
    }

    // Only the card and overlay change here; _set_test is not called, so no verdict is recorded.
    if (!rec::truthy(rec::get(r, "ok"))) {
        std::string summary = rec::str(rec::get(r, "summary"));
        if (summary.empty()) summary = "Stopped.";
        auto it = test_cards.find("cpu");
        if (it != test_cards.end()) {
            auto& [card, lbl] = it->second;
            if (card) card->set_badge("unknown", "Stopped");
            if (lbl) {
                lbl->set_text(summary);
                lbl->set_text_color(C["text2"]);
            }
        }
        _pp_finish("unknown", "stopped", QString::fromStdString(summary));
        return;
    }

    std::string summary = rec::str(rec::get(r, "summary"));
    // Tells the reader that the verdict rests on a shorter run than the one chosen.
    if (_cpu_user_stop)
        summary +=
            " Stopped by the tester after " + whole(rec::num(rec::get(r, "seconds")).value_or(0.0)) + " s.";
    // An empty peak, not 0, tells the thermal check that there was no temperature.
    std::optional<double> peak;
    if (cpu_peak != 0) peak = cpu_peak;
    const eng::Verdict thermal_check = thp::cpu_load_check(thermal, peak);
    const std::string& thermal_state = thermal_check.state;
    const std::string run_verdict = rec::str(rec::get(r, "verdict"));
    // Throttling and heat are judged separately and the worse one counts: a "good" run with a
    // "bad" temperature ends as "bad".
    const std::string verdict = ui::worst(run_verdict, thermal_state);
    std::string short_text = run_verdict == "good"   ? "no throttling"
                             : run_verdict == "warn" ? "struggling"
                                                     : "throttling";
    // The run kept its speed, so the label names the heat instead, for example "runs hot, peak 96
    // °C".
    if (run_verdict == "good" && thermal_state != "good") short_text = "runs hot";
    if (cpu_peak != 0) short_text += ", peak " + whole(cpu_peak) + " \u00b0C";
    const std::string detail = summary + thermal_check.text;
    _set_test("cpu", verdict, short_text, detail);
    set_line(*this, "Processor test finished.");
    _pp_finish(verdict, QString::fromStdString(short_text), QString::fromStdString(detail));
}

// Only asks the tests to stop. They end later through _cpu_done, or _gpu_poll and _gpu_finish,
// which also reset the buttons.
void App::stop_stress() {
    if (stress) {
        // Set before the stop, so the flag is in place however soon the run ends.
        _cpu_user_stop = true;
        stress->stop();
        set_line(*this, "Stopping the processor test\u2026");
    }
    if (gstress) {
        if (gstop) gstop->set();
        set_line(*this, "Stopping the graphics test\u2026");
    }
}

// Sets all test buttons from one fact: the key of the running test, or nothing when none runs.
// Stop works only for that test, and the start buttons of both are off while either runs.
void App::_stress_buttons(const std::optional<std::string>& running_key) {
    for (const char* key : {"cpu", "gpu"}) {
        auto it = test_btns.find(key);
        if (it == test_btns.end()) continue;
        for (const QPointer<ui::Button>& b : it->second) {
            // A redraw of the tab can destroy buttons that are still listed.
            if (!b) continue;
            // The label is what tells a Stop button from a start button, so changing that text
            // would break this test.
            if (b->text() == "Stop") {
                const bool mine = running_key && *running_key == key;
                b->setEnabled(mine);
                b->set_fill(mine ? C["bad"] : C["panel2"]);
            } else {
                b->setEnabled(!running_key);
            }
        }
    }
    if (stress_stop) {
        stress_stop->setEnabled(running_key.has_value());
        stress_stop->set_fill(running_key ? C["bad"] : C["panel2"]);
    }
}

void App::_badge_running(const std::string& k, const std::string& text) {
    auto it = test_cards.find(k);
    if (it == test_cards.end()) return;
    auto& [card, lbl] = it->second;
    if (card) card->set_badge("info", "Running");
    if (lbl) {
        lbl->set_text(text);
        lbl->set_text_color(C["text2"]);
    }
}

// Newly built cards and buttons know nothing of a running test, so its badge and button states are
// applied again. With no test running they stay as built.
void App::_stress_rebuilt() {
    const char* key = stress ? "cpu" : gstress ? "gpu" : nullptr;
    if (!key) return;
    _badge_running(key);
    _stress_buttons(key);
}
