// The Tests tab's screen, speaker and microphone tests: each runs its test and asks the
// tester, and the answer becomes the test's verdict.
#include <optional>
#include <string>

#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_format.h"
#include "core/vesk_guard.h"
#include "handson/vesk_health_tests.h"
#include "kit/ui_dialogs.h"

using ui::C;

namespace {

// Runs the three hands-on tests and passes each verdict to _set_test. A Yes stores "good", a No
// stores "bad", and Cancel stores nothing. The screen test asks from its window's callback, the
// speaker test after both sides have been played, and the microphone test after playback.
// Recording runs on a daemon thread, which reaches the widgets through the guard::to_ui wrappers
// level and finish.
ui::Answer ask(QWidget* parent, const std::string& text) {
    return ui::ask_yes_no_cancel(parent, QString::fromStdString(ui::APP_NAME), QString::fromStdString(text));
}

}  // namespace

// ---------------------------------------------------------------- screen

void App::run_screen() {
    tests::ScreenTest::open(root, [this](const tests::ScreenResult& r) {
        // The verdict follows the answer alone; the number of colour screens seen goes only into
        // the detail text.
        ui::Answer a =
            ask(root,
                "Did the screen look right?\n\nYes = no dead or stuck pixels, no stripes or patches\nNo = I "
                "saw a problem");
        if (a == ui::Answer::Cancel) return;
        const bool yes = a == ui::Answer::Yes;
        const std::string detail =
            numfmt::integer(r.screens_seen) + " of " + numfmt::integer(r.total) +
            " colour screens checked · " +
            (yes ? "no problem seen by the tester" : "the tester saw dead/stuck pixels or marks");
        _set_test("screen", yes ? "good" : "bad", yes ? "No dead pixels seen" : "Problem seen", detail);
    });
}

// ---------------------------------------------------------------- speakers

void App::run_speaker(const std::string& side) {
    tests::play(side);
    // "both" is kept in the set too, but does not count as left or right: Left then Both asks
    // nothing, and a later Right brings the question. Once a speakers result is stored, further
    // presses only play the tone.
    speaker_sides.insert(side);
    if (!speaker_sides.count("left") || !speaker_sides.count("right") || results.contains("speakers")) return;
    guard::after(1600, root, [this] {
        ui::Answer a = ask(
            root, "Did you hear the tone clearly from the left speaker, then the right, without crackling?");
        if (a == ui::Answer::Yes)
            _set_test("speakers", "good", "Left and right OK", "Both speakers played cleanly");
        else if (a == ui::Answer::No)
            _set_test("speakers", "bad", "Problem heard", "The tester heard a problem");
    });
}

// ---------------------------------------------------------------- microphone

void App::run_mic() {
    // Ignores a second press while a recording runs. finish clears the flag on the UI thread,
    // however the recording ended.
    if (_mic_busy) return;
    _mic_busy = true;
    if (auto it = test_cards.find("mic"); it != test_cards.end() && it->second.first)
        it->second.first->set_badge("info", "Recording");

    // The card is looked up when the level arrives: a theme switch may have rebuilt it.
    auto level = guard::to_ui(root, [this](double v) {
        // Four times the level, capped at 1, fills the 24 bars: 0.1 gives 9 of them, and 0.25 or
        // more fills the whole row.
        const int n = static_cast<int>(std::min(1.0, v * 4) * 24);
        std::string text = "Speak now  ";
        for (int k = 0; k < 24; ++k) text += k < n ? "▮" : "▯";
        auto it = test_cards.find("mic");
        if (it == test_cards.end() || !it->second.second) return;
        it->second.second->set_text(text);
        it->second.second->set_text_color(ui::fixed::test::MIC);
    });

    // Takes the peak as a fraction and shows it as a whole percentage, so 0.37 reads "37%".
    auto ask_mic = [this](double peak) {
        ui::Answer a = ask(root, "Did you hear your own voice clearly, without noise or crackling?");
        const std::string pct = numfmt::fixed(peak * 100, 0);
        if (a == ui::Answer::Yes) {
            _set_test("mic", "good", "Records clearly",
                      "Microphone records clearly · loudest level " + pct + "%");
        } else if (a == ui::Answer::No) {
            _set_test("mic", "bad", "Problem heard",
                      "Microphone recorded with a problem · loudest level " + pct + "%");
        } else {
            // Cancel changes nothing: an earlier result stays stored, and the card, which
            // showed this run, shows that result again, as the summaries and the report do,
            // or that the test has not run.
            _restore_test_card("mic");
        }
    };

    auto finish = guard::to_ui(root, [this, ask_mic](std::string data, double peak,
                                                     std::optional<std::string> error) {
        _mic_busy = false;
        // Tested before the peak, because a failed recording arrives with peak 0.0 and would
        // otherwise be reported as silent.
        if (error) {
            _set_test("mic", "bad", "No microphone", "No microphone found: " + *error);
            return;
        }
        // A peak under 2% ends the test here as "bad", with no playback and no question.
        if (peak < 0.02) {
            _set_test("mic", "bad", "Silent",
                      "The microphone recorded only silence: it may be muted, disabled or blocked in Windows "
                      "privacy settings.");
            return;
        }
        auto it = test_cards.find("mic");
        if (it != test_cards.end() && it->second.second) {
            it->second.second->set_text("Playing back what you said…");
            it->second.second->set_text_color(C["text2"]);
        }
        tests::play_wav(std::move(data));
        // The question waits 4.6 s, so that the 4 s recording can play to its end first.
        guard::after(4600, root, [ask_mic, peak] { ask_mic(peak); });
    });

    // level and finish are captured by value because run_mic returns while the recording is still
    // going. Each catch also calls finish; without that _mic_busy would stay set and the Record
    // button would do nothing from then on.
    guard::daemon("microphone recording", [level, finish] {
        try {
            tests::MicRecording r = tests::record_mic(4.0, 16000, [&level](double v) { level(v); });
            finish(std::move(r.wav), r.peak, std::optional<std::string>());
        } catch (const std::exception& e) {
            finish(std::string(), 0.0, std::optional<std::string>(e.what()));
        } catch (...) {
            finish(std::string(), 0.0, std::optional<std::string>("unknown error"));
        }
    });
}
