#pragma once
// The one sequencer of "Run all tests" and "Quick check". After one confirmation it goes
// to the Tests tab and runs its fixed list of steps one after another on the UI thread:
// each step starts its test, and hands control back exactly once, through _later, _wait
// or _next. The sequencer outlines the running step's card, writes the status line under
// the Run all button, stops after the current step when asked, and opens the results
// window when a run ends without a stop.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QPointer>

class App;
class QShortcut;

namespace vesk_health_camera {
class CameraTest;
}

namespace vesk_health_auto {

class Activity;

class AutoRunner {
  public:
    // One row of the run modes.
    struct Mode {
        int surface = 60;      // seconds of the background surface scan
        int screen_ms = 2600;  // milliseconds each colour screen stays up
        bool keyboard = true;  // whether the keyboard step is in the list
        int stress = 60;       // seconds of each stress step
        int ask = 10;          // seconds a timed question waits before it answers by itself
        int minutes = 5;       // the expected length, for the confirmation text
    };
    inline static const std::map<std::string, Mode> MODES = {
        {"full", Mode{60, 2600, true, 60, 10, 5}},
        {"quick", Mode{30, 1300, true, 30, 8, 3}},
    };
    using Step = std::pair<std::string, std::string>;  // step key, label

    explicit AutoRunner(App* app);
    ~AutoRunner();
    AutoRunner(const AutoRunner&) = delete;
    AutoRunner& operator=(const AutoRunner&) = delete;

    App* app;
    int i = -1;              // index in `steps` of the running step
    bool cancelled = false;  // a stop was asked for
    bool active = false;     // a run is in progress
    Mode p = MODES.at("full");
    std::string mode = "full";
    std::vector<Step> steps;
    int shown_i = 0;  // steps started in this run, the background scan start not counted
    std::string cur;  // key of the highlighted Tests-tab card ("" for none)
    std::unique_ptr<Activity> act;
    // Step key to its operation (_s_ followed by the key). Tests put their own steps here.
    std::map<std::string, std::function<void()>> ops;

    // The seconds every timed question of the run waits.
    int ASK_S() const { return p.ask; }

    // The step list of a run in `m`.
    static std::vector<Step> step_list(const Mode& m);
    // The confirmation text of a run in `mode`.
    static std::string confirm_text(const std::string& mode, const Mode& m);
    // The number of steps of `steps` that the counter shows (all but the scan start).
    static int counted(const std::vector<Step>& steps);

    // Starts a run after the confirmation; does nothing while a run, a stress test, a cell
    // load test, a speed test or a surface scan goes on.
    void start(const std::string& mode = "full");
    // Asks the run to stop after the current step; running stress tests, the scan, the
    // camera window and a microphone recording of the run are ended now.
    void stop();

    // ---- for the steps ----
    // The next step starts after `ms` milliseconds.
    void _later(int ms = 600);
    // The next step (or `then`) runs once `cond()` holds or, with a `limit` > 0, more than
    // `limit` seconds after `t0` (0: now); the condition is first tested at once, then
    // every `every` ms.
    void _wait(std::function<bool()> cond, std::function<void()> then = {}, int every = 500, double limit = 0,
               double t0 = 0);
    // Goes to the next step at once (or ends the run).
    void _next();
    // Writes the status line under the Run all button ("": the palette's text colour).
    void _status(const std::string& text, const std::string& col = "");

    // ---- inside the sequencer ----
    void _mark(const std::string& key);
    void _buttons();
    void _finish();

    // ---- the steps ----
    void _s_surface();
    void _s_screen();
    void _s_speakers();
    void _s_mic();
    void _s_camera();
    void _s_keyboard();
    void _s_battery();
    void _s_charger();
    void _s_cpu();
    void _s_gpu();
    void _s_wait_surface();
    // The live readout of a stress step, once now and then every second while the run goes
    // on: `running` holds while the test runs.
    void _live(const std::string& title, const std::string& kind, const std::string& col, double t0,
               int seconds, std::function<bool()> running);

  private:
    QPointer<QShortcut> escape_;
    // The outside work of the step under way that a stop ends at once: the camera window,
    // the microphone recording (set to cut it short).
    std::weak_ptr<vesk_health_camera::CameraTest> camera_;
    std::shared_ptr<std::atomic<bool>> recording_cut_;
    // Ends what `camera_` and `recording_cut_` hold.
    void _end_outside_work();
};

// Wall-clock seconds from the program's clock.
double wall_seconds();

}  // namespace vesk_health_auto
