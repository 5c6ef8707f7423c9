#pragma once
// The graphics stress test's own module: the worker that renders a heavy ray-marched scene
// in an OpenGL 3.3 window of its own and reports its frame rate, the per-application GPU
// preference of the program's executable (set before the worker starts, put back after),
// and the verdict on a finished run.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/vesk_record.h"

namespace vesk_gpu_stress {

// The vertex and fragment shaders of the load scene (GLSL 3.30 core).
extern const char* const VERT;
extern const char* const FRAG;
// The key under HKEY_CURRENT_USER that holds the per-application GPU preferences.
inline constexpr const char* _PREF_KEY = "Software\\Microsoft\\DirectX\\UserGpuPreferences";

// The worker window's title.
inline constexpr const char* WINDOW_TITLE = "Kelvaro GPU stress test \u00b7 close this window to stop";
inline constexpr const char* NO_OPENGL = "OpenGL is not available on this graphics driver.";
inline constexpr const char* NO_WINDOW = "Couldn't open an OpenGL 3.3 window. Update the graphics driver.";

// One message of the worker to the main window: ("error", text), ("renderer", name),
// ("fps", elapsed s to one decimal, frames per second) or ("done", elapsed s to one decimal).
struct GpuQueueMessage {
    std::string kind;
    std::string text;      // "error" and "renderer"
    double elapsed = 0.0;  // "fps" and "done"
    double fps = 0.0;      // "fps"
    friend bool operator==(const GpuQueueMessage&, const GpuQueueMessage&) = default;
};

// Where the worker puts its messages; a put never waits for the reader.
using Put = std::function<void(const GpuQueueMessage&)>;
// The stop signal as the worker sees it: true once the main window asked it to stop.
using StopSet = std::function<bool()>;

// The render loop's frame rate: whole frames counted between reports, and at most one "fps"
// message a second, its rate the frames since the previous report over the time since it.
// Times are seconds on one clock; the loop starts at `t0`.
class FrameRate {
  public:
    explicit FrameRate(double t0) : t0_(t0), last_(t0) {}
    // One more frame, finished at `now`: the "fps" message when a second or more has passed
    // since the previous one (or since the start).
    std::optional<GpuQueueMessage> frame(double now);

  private:
    double t0_, last_;
    long frames_ = 0;
};

// The worker: opens the window, renders until the window is closed, `stop` is set or
// `seconds` have passed, and puts its messages on `q`. A failure during the set-up after
// the window opened, or inside the render loop (after its "done"), reaches the caller.
void run(double seconds, const Put& q, const StopSet& stop, int width = 1280, int height = 720,
         int steps = 160);

// Writes the high-performance (or, with false, the power-saving) preference for the
// executable at `exe_path` and returns the value that was there before, or none when there
// was none or it could not be read. Never fails.
std::optional<std::string> set_gpu_preference(const std::string& exe_path, bool high_performance = true);
// Puts back what set_gpu_preference returned: none removes the value. Never fails.
void restore_gpu_preference(const std::string& exe_path, const std::optional<std::string>& old);

// The verdict on a run: `samples` the (elapsed s, fps) pairs, `temps` the (time, °C) pairs,
// `throttles` the throttle reasons seen. A GpuStressResult record: {ok false, summary} when
// the run is too short, else ok, seconds, fps_start, fps_end, fps_drop, peak_temp,
// throttle, verdict and summary.
Rec judge(const std::vector<std::pair<double, double>>& samples,
          const std::vector<std::pair<double, double>>& temps, const std::set<std::string>& throttles,
          double warn_at = 87, double bad_at = 93);

// The short word of a verdict: "stable", "struggling" or "overheating".
std::string short_word(const std::string& verdict);

// The wire form of a message: one line of JSON (a list whose first element is the kind).
std::string encode(const GpuQueueMessage& m);
// A message from one line of the worker; none for anything that is not a message of the
// four kinds with their elements (texts longer than MAX_TEXT are cut).
std::optional<GpuQueueMessage> decode(const std::string& line);
inline constexpr std::size_t MAX_TEXT = 512;

}  // namespace vesk_gpu_stress

namespace gst = vesk_gpu_stress;
