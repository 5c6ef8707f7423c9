#pragma once
// What the run's steps decide, apart from their windows and timers: the verdict rows of the
// screen, speaker, microphone and battery steps, the microphone's level meter, the
// keyboard step's closing rule and the stress steps' live line.
#include <optional>
#include <string>

#include "core/vesk_record.h"

namespace vesk_health_auto {

// One recorded result of a step: App::_set_test(key, state, short_text, detail).
struct StepResult {
    std::string state, short_text, detail;
    bool operator==(const StepResult&) const = default;
};

// The loudest level below which a recording counts as silence.
inline constexpr double MIC_SILENT = 0.02;

StepResult screen_result(std::optional<bool> answer, int seen, int total);
StepResult speakers_result(std::optional<bool> answer);
// The microphone's verdict once the recording is over: a failure with a message, or a
// peak below MIC_SILENT; none when the recording is played back and the question asked.
std::optional<StepResult> mic_unheard(const std::optional<std::string>& error, double peak);
// The microphone's verdict from the answer to the playback question.
StepResult mic_result(std::optional<bool> answer, double peak);
// The meter of a buffer's loudest level `v`: 24 marks, full from 0.25 on.
std::string mic_bars(double v);
// The status window's text during the recording, `el` seconds after it began.
std::string mic_level_text(double v, double el);

// The battery step's row from a live reading (null: no reading).
StepResult battery_result(const Rec& reading);

// The keyboard step's count of keys: when the step began, when the count last changed,
// the count seen last.
struct KeyWatch {
    double t0 = 0, last = 0;
    int n = 0;
};
// One look at the keyboard test `now` with `n` of `total` drawn keys pressed: none when the
// window is to close, else its title.
std::optional<std::string> keyboard_tick(KeyWatch& st, int n, int total, double now);

// The stress readout's text: `kind` "cpu" or "gpu", `left` seconds to go, `history` the
// temperature points of that kind.
std::string live_text(const std::string& kind, double left, const Rec& history, double now);

}  // namespace vesk_health_auto
