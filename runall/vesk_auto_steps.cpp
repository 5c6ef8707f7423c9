// The steps of a run, one operation each: it starts its test, records or lets the test
// record its verdict, and hands control back exactly once (_later, _wait or _next). Every
// write to a Tests-tab card looks the card up again, so a tab rebuilt by a theme switch
// mid-run gets the writes and a card that is gone is skipped.
#include "runall/vesk_auto_steps.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_format.h"
#include "core/vesk_guard.h"
#include "drives/vesk_disk_surface.h"
#include "engine/vesk_health_memory.h"
#include "handson/vesk_health_camera.h"
#include "handson/vesk_health_tests.h"
#include "runall/vesk_activity.h"
#include "runall/vesk_auto_runner.h"
#include "runall/vesk_health_auto.h"
#include "runall/vesk_timed_ask.h"

using ui::C;

namespace vesk_health_auto {

// ---------------------------------------------------------------- what the steps decide

StepResult screen_result(std::optional<bool> answer, int seen, int total) {
    // The count opens all three details, so a test broken off early shows in the row: with 5 of 8
    // seen it reads "5 of 8 colour screens checked · no problem seen by the tester". The verdict
    // follows the answer alone; the count does not change it.
    const std::string n = numfmt::integer(seen) + " of " + numfmt::integer(total) + " colour screens ";
    if (!answer) return {"info", "shown, no answer", n + "shown · nobody answered the question"};
    if (*answer) return {"good", "No dead pixels seen", n + "checked · no problem seen by the tester"};
    return {"bad", "Problem seen", n + "checked · the tester saw dead/stuck pixels or marks"};
}

StepResult speakers_result(std::optional<bool> answer) {
    // No answer is kept apart from "no": an empty optional gives a neutral "info" row, so an
    // unattended run does not report a fault that nobody heard.
    if (!answer) return {"info", "played, no answer", "Left, right and both played · nobody answered"};
    if (*answer) return {"good", "Left and right OK", "Both speakers played cleanly"};
    return {"bad", "Problem heard", "The tester heard a problem"};
}

std::optional<StepResult> mic_unheard(const std::optional<std::string>& error, double peak) {
    // A message decides first, whatever the peak. An error with an empty message falls through to
    // the silent row below, and so does a peak of 0.019; a peak of exactly 0.02 passes.
    if (error && !error->empty()) return StepResult{"bad", "No microphone", "No microphone found: " + *error};
    // A failure without a message has recorded nothing: its peak counts as 0.
    if (error || peak < MIC_SILENT)
        return StepResult{"bad", "Silent",
                          "The microphone recorded only silence: it may be muted, disabled or blocked in "
                          "Windows privacy settings."};
    // No verdict yet: _s_mic goes on to play the recording back and ask, and mic_result decides.
    return std::nullopt;
}

StepResult mic_result(std::optional<bool> answer, double peak) {
    const std::string p = numfmt::fixed(peak * 100, 0);
    // mic_unheard has ruled out silence before _s_mic gets here, so without an answer the row can
    // still be "good", unlike the "info" of the screen and speaker steps.
    if (!answer)
        return {"good", "picks up sound",
                "The microphone picks up sound (loudest level " + p +
                    "%) · nobody answered the playback question"};
    if (*answer) return {"good", "Records clearly", "Microphone records clearly · loudest level " + p + "%"};
    return {"bad", "Problem heard", "Microphone recorded with a problem · loudest level " + p + "%"};
}

std::string mic_bars(double v) {
    // Truncated, not rounded: v = 0.1 gives 0.4 * 24 = 9.6, so 9 filled marks. The clamp keeps n
    // within 0 to 24 and the text at a constant length.
    const int n = static_cast<int>(std::clamp(4 * v, 0.0, 1.0) * 24);
    std::string out;
    for (int k = 0; k < 24; ++k) out += k < n ? "▮" : "▯";
    return out;
}

std::string mic_level_text(double v, double el) {
    // Held at 0 when el passes 4. At el = 1.2 there are 2.8 s left, shown as 3; at 3.2 the
    // remaining 0.8 s is under one second and the text turns to "Almost done…".
    const double left = std::max(0.0, 4 - el);
    const std::string word = v < MIC_SILENT ? "quiet" : v < 0.25 ? "good" : "loud";
    std::string out =
        left >= 1 ? "Say something for " + numfmt::fixed(left, 0) + " more seconds." : "Almost done…";
    // The percentage uses the scale of mic_bars, 400 * v capped at 100, so bar and number agree: v
    // = 0.1 reads 40% and "good". The cap is reached at 0.25, just where the word turns to "loud".
    return out + "\nSound picked up: " + numfmt::fixed(std::min(100.0, 400 * v), 0) + "%  (" + word + ")";
}

StepResult battery_result(const Rec& reading) {
    if (!reading.is_object()) return {"unknown", "No battery", ""};
    if (rec::truthy(rec::get(reading, "on_charger")))
        return {
            "info", "charger connected",
            "Charger connected: power use on battery was not measured (unplug it and press 'Check now' to "
            "measure)."};
    const std::string w = numfmt::fixed(rec::num(rec::get(reading, "discharge_w")).value_or(0.0), 1) + " W";
    // 0 stands for no estimate, and both texts then leave the time out. 135 minutes become "2 h 15
    // min left", so with 11.26 W the short text is "11.3 W, about 2 h 15 min left".
    const std::int64_t m = rec::whole(rec::get(reading, "minutes_left")).value_or(0);
    const std::string left = numfmt::integer(m / 60) + " h " + numfmt::integer(m % 60) + " min left";
    // A reading without the charge estimate says so instead of a number.
    const std::optional<double> pct = rec::num(rec::get(reading, "percent"));
    const std::string charge = pct ? numfmt::fixed(*pct, 0) + "% charge" : "charge not reported";
    return {"info", w + (m ? ", about " + left : ""),
            "On battery: using " + w + " · " + charge + (m ? " · Windows estimates " + left : "")};
}

std::optional<std::string> keyboard_tick(KeyWatch& st, int n, int total, double now) {
    // A changed count restarts the idle clock. Pressing a key that is already counted does not, so
    // repeating one key cannot keep the window open.
    if (n != st.n) {
        st.n = n;
        st.last = now;
    }
    // With no drawn keys total is 0 and n >= total would hold at the first look; 1 leaves the
    // closing to the clocks.
    total = std::max(total, 1);
    const double idle = n > 0 ? 15 : 25;
    // Whole seconds, cut toward zero: with 3 keys done and the last new one 4.2 s ago, 15 - 4.2 =
    // 10.8 shows as 10.
    const auto left = static_cast<std::int64_t>(std::trunc(idle - (now - st.last)));
    // Closes when all keys are done, when idle too long, or after 180 s even if new keys keep
    // coming. As left is truncated, the idle limit takes hold up to a second early: 14.2 s without
    // a new key leaves 0.8, which becomes 0.
    if (n >= total || left <= 0 || now - st.t0 > 180) return std::nullopt;
    return "Keyboard test: press every key · " + numfmt::integer(n) + " of " + numfmt::integer(total) +
           " done · closes in " + numfmt::integer(left) + " s if no new key is pressed";
}

std::string live_text(const std::string& kind, double left, const Rec& history, double now) {
    std::string temp;
    // The newest point is the last one, a [time, value] pair. The conditional makes a temporary, a
    // copy of that point or a null Rec, and the reference keeps it alive to the end of the
    // function; null fails the is_array test below.
    const Rec& last = history.is_array() && !history.empty() ? history.back() : Rec();
    if (last.is_array() && last.size() >= 2) {
        const std::optional<double> t = rec::num(last[0]), v = rec::num(last[1]);
        // A temperature is shown only while fresh: a point taken at 100 s with 83.4 reads "83 °C
        // now" at 103 s and is left out at 105 s, so a sensor that falls silent leaves no old
        // value on screen.
        if (t && v && now - *t < 5) temp = " · " + numfmt::fixed(*v, 0) + " °C now";
    }
    // left goes below 0 when a test runs past its planned time; the text then stays at 0 s.
    return std::string(kind == "cpu" ? "Processor" : "Graphics chip") + " at full load · " +
           numfmt::fixed(std::max(0.0, left), 0) + " s left" + temp +
           "\nFans get loud on purpose; it stops by itself if it gets too hot.";
}

// ---------------------------------------------------------------- the steps

namespace {

// The card and result label of test `key`, as the Tests tab holds them now.
ui::Card* card_of(App& app, const std::string& key) {
    // The pointer may be null and is for use at once: callers test it and do not keep it across
    // timers, since the card can be rebuilt in between.
    auto it = app.test_cards.find(key);
    return it == app.test_cards.end() ? nullptr : it->second.first.data();
}
ui::Label* label_of(App& app, const std::string& key) {
    auto it = app.test_cards.find(key);
    return it == app.test_cards.end() ? nullptr : it->second.second.data();
}
void set_label(App& app, const std::string& key, const std::string& text, const std::string& col) {
    if (ui::Label* l = label_of(app, key)) {
        l->set_text(text);
        l->set_text_color(col);
    }
}

void record(App& app, const std::string& key, const StepResult& r) {
    app._set_test(key, r.state, r.short_text, r.detail);
}

// A timed question of the run: Escape in it stops the run.
void ask(AutoRunner& r, const std::string& text, TimedAsk::Callback cb,
         const std::string& yes = "Yes, looks right", const std::string& no = "No, I saw a problem") {
    // cb gets the answer, or an empty optional when there was none, and it is cb that records the
    // verdict and hands back control. The Escape action holds the runner by reference, so the
    // runner has to outlive the question.
    TimedAsk::open(*r.app, text, std::move(cb), r.ASK_S(), yes, no, [&r] { r.stop(); });
}

// Keys of one window wherever the focus is inside it: a press of a key in `keys` runs its
// action instead of reaching the window. The filter goes with the window.
class WindowKeys : public QObject {
  public:
    // The window is the filter's parent and deletes it, so a caller can create one with new and
    // keep no pointer.
    WindowKeys(QWidget* win, std::map<int, std::function<void()>> keys)
        : QObject(win), win_(win), keys_(std::move(keys)) {
        // Installed on the application, because key events go to the focused child first and a
        // filter on the window alone would miss those a child handles.
        qApp->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* obj, QEvent* e) override {
        // isWidgetType has to come before the cast, since an application-wide filter is also
        // handed events of plain QObjects. Key presses in other windows pass through untouched.
        if (e->type() != QEvent::KeyPress || !obj->isWidgetType() || !win_ ||
            static_cast<QWidget*>(obj)->window() != win_)
            return false;
        auto it = keys_.find(static_cast<QKeyEvent*>(e)->key());
        if (it == keys_.end()) return false;
        std::function<void()> f = it->second;  // the action may destroy the window and this filter
        guard::run("run all key", f);
        // No member is touched after the action, which may have deleted this object. Returning
        // true consumes the press, so Return does not also trigger a focused button.
        return true;
    }

  private:
    // Turns null when the window is destroyed, so eventFilter does not compare against a dead
    // pointer.
    QPointer<QWidget> win_;
    std::map<int, std::function<void()>> keys_;
};

// Thrown by the recording's level callback to cut the recording short.
struct RecordingCut : std::runtime_error {
    RecordingCut() : std::runtime_error("the run was stopped") {}
};

}  // namespace

void AutoRunner::_end_outside_work() {
    // A camera test that is already gone makes lock() return null and is skipped. The recording
    // can only be flagged from here: its thread sees the flag at the next level callback, throws
    // RecordingCut and reports through `got` in _s_mic, which clears recording_cut_.
    if (auto c = camera_.lock()) c->finish(std::nullopt);
    camera_.reset();
    if (recording_cut_) recording_cut_->store(true);
}

void AutoRunner::_s_surface() {
    // Starts the scan without waiting for it; _s_wait_surface picks it up from app->surf_scan. The
    // return value is not needed: if no scan is running, that later step moves on.
    start_surface(*app, "quick", p.surface, true);
    _later(300);
}

void AutoRunner::_s_screen() {
    act->hide();
    // Runs when the colour screens are over. res is copied into the answer callback because the
    // answer comes later, when the reference may no longer be valid.
    auto done = [this](const tests::ScreenResult& res) {
        ask(*this,
            "Did the screen look right?\nNo dead or stuck dots, no stripes, patches or light leaking at the "
            "edges.",
            [this, res](std::optional<bool> v) {
                record(*app, "screen", screen_result(v, res.screens_seen, res.total));
                _later();
            });
    };
    std::shared_ptr<tests::ScreenTest> t = tests::ScreenTest::open(app->root, done);
    std::weak_ptr<tests::ScreenTest> weak = t;
    // Holds the test weakly, since the test stores this callback and a shared pointer would keep
    // it alive through itself. stop() comes before close(), so whatever closing sets off finds the
    // run already told to stop.
    t->on_escape = [this, weak] {
        stop();
        if (auto s = weak.lock()) s->close();
    };
    t->auto_ = true;
    // One screen on every `screen_ms` unless paused; the ticking ends with the window, and
    // quietly on any failure.
    const int ms = p.screen_ms;
    // The function gets only a weak pointer to itself: a shared one would form a cycle that is
    // never freed. Each run locks it and gives the strong copy to the next timer.
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [weak, ms, tick_w = std::weak_ptr<std::function<void()>>(tick)] {
        auto s = weak.lock();
        auto again = tick_w.lock();
        if (!s || !s->exists() || !again) return;
        try {
            // A paused test keeps ticking without stepping, so it carries on once resumed. The
            // window is checked again after the step, which may have ended the test, before the
            // next timer is tied to it.
            if (!s->paused) s->step(1);
            if (s->exists()) guard::after(ms, s->win, [again] { (*again)(); });
        } catch (...) {
        }
    };
    // The ticking holds itself through its timers; it ends with the window.
    guard::after(ms, t->win, [tick] { (*tick)(); });
}

void AutoRunner::_s_speakers() {
    if (ui::Card* c = card_of(*app, "speakers")) c->set_badge("info", "Playing");
    // Static, because the timers index these arrays after the method has returned.
    static const char* sides[] = {"left", "right", "both"};
    static const char* names[] = {"LEFT speaker", "RIGHT speaker", "BOTH speakers"};
    // The timers are all set at once, not chained: the tones start at 0, 1.7 and 3.4 s, the status
    // hides at 5.0 s and the question opens at 5.2 s. A change to the spacing has to move the two
    // later times as well, or the question would open during the tones.
    for (int k = 0; k < 3; ++k) {
        guard::after(k * 1700, app->root, [this, k] {
            tests::play(sides[k]);
            set_label(*app, "speakers", std::string("Playing: ") + sides[k], C["text2"]);
            act->show("🔊  Speakers",
                      std::string("Playing a tone from the ") + names[k] + " now.\nListen: is it clear?",
                      (k + 1) / 3.0, ui::fixed::test::SPEAKERS);
        });
    }
    guard::after(5000, app->root, [this] { act->hide(); });
    guard::after(5200, app->root, [this] {
        ask(
            *this,
            "Did you hear the tone from the LEFT speaker, then the RIGHT, then both, clearly and without "
            "crackling?",
            [this](std::optional<bool> v) {
                record(*app, "speakers", speakers_result(v));
                _later();
            },
            "Yes, both clear", "No, a problem");
    });
}

void AutoRunner::_s_mic() {
    if (ui::Card* c = card_of(*app, "mic")) c->set_badge("info", "Recording");
    // Taken before the recording thread starts, so the countdown also covers the time the thread
    // needs to get going.
    const double t0 = wall_seconds();
    act->show("🎙  Recording — speak now", "Say something for 4 seconds.", 0.0, ui::fixed::test::MIC);
    _status("Step " + numfmt::integer(shown_i) + " of " + numfmt::integer(counted(steps)) +
            " · Microphone: say something for 4 seconds…");

    // level and got are called from the recording thread but touch widgets and the runner, so both
    // are wrapped in guard::to_ui.
    auto level = guard::to_ui(app->root, [this, t0](double v) {
        set_label(*app, "mic", "Speak now  " + mic_bars(v), ui::fixed::test::MIC);
        const double el = wall_seconds() - t0;
        act->show("🎙  Recording — speak now", mic_level_text(v, el), el / 4, ui::fixed::test::MIC);
    });
    auto got = guard::to_ui(
        app->root, [this](std::string data, double peak, std::optional<std::string> err, bool cut) {
            // The recording is over, so _end_outside_work has nothing left to flag.
            recording_cut_.reset();
            if (cut) {
                // Stopped while recording: no verdict; the card shows what it showed before.
                act->hide();
                app->_restore_test_card("mic");
                _later();
                return;
            }
            if (std::optional<StepResult> r = mic_unheard(err, peak)) {
                act->hide();
                record(*app, "mic", *r);
                _later();
                return;
            }
            set_label(*app, "mic", "Playing back what you said…", C["text2"]);
            act->show("🔈  Playing back", "Listen: this is what the microphone recorded.", std::nullopt,
                      ui::fixed::test::MIC);
            tests::play_wav(std::move(data));
            // The recording is 4 s long, so hiding at 4.4 s and asking at 4.6 s leaves time to
            // hear it out. These delays have to grow with the recording length passed to
            // record_mic.
            guard::after(4400, app->root, [this] { act->hide(); });
            guard::after(4600, app->root, [this, peak] {
                ask(
                    *this, "Did you hear your own voice clearly, without noise or crackling?",
                    [this, peak](std::optional<bool> v) {
                        record(*app, "mic", mic_result(v, peak));
                        _later();
                    },
                    "Yes, clear", "No, a problem");
            });
        });

    // Shared between the runner and the recording thread, so the thread can still read the flag
    // after the runner has dropped its pointer. Atomic, as one side writes while the other reads.
    auto cut = std::make_shared<std::atomic<bool>>(false);
    recording_cut_ = cut;
    // Success, cut and failure all report through got. The step hands back control only from
    // there, so a way out that skipped it would leave the run waiting.
    guard::daemon("run all microphone recording", [level, got, cut] {
        try {
            tests::MicRecording r = tests::record_mic(4.0, 16000, [&](double v) {
                // Throwing is what leaves record_mic early. It takes effect at the next level
                // callback, not the moment the flag is set.
                if (cut->load()) throw RecordingCut();
                level(v);
            });
            got(std::move(r.wav), r.peak, std::optional<std::string>(), false);
        } catch (const RecordingCut&) {
            got(std::string(), 0.0, std::optional<std::string>(), true);
        } catch (const std::exception& e) {
            // The flag is read again here: a recording that fails after the run was stopped counts
            // as cut, so it is not recorded as a missing microphone.
            got(std::string(), 0.0, std::optional<std::string>(e.what()), cut->load());
        } catch (...) {
            // Nothing is known about this failure, so the message is empty and mic_unheard turns
            // it into the silent row.
            got(std::string(), 0.0, std::optional<std::string>(""), cut->load());
        }
    });
}

void AutoRunner::_s_camera() {
    act->hide();
    std::shared_ptr<cam::CameraTest> t = app->run_camera(8);
    std::weak_ptr<cam::CameraTest> weak = t;
    // Lets _end_outside_work finish the test; weak, so the runner does not prolong its life.
    camera_ = weak;
    if (t->win) {
        auto yes = [weak] {
            if (auto s = weak.lock()) s->finish(true);
        };
        // Return and Enter both answer yes, while Escape stops the run and then finishes the test
        // without an answer.
        new WindowKeys(t->win, {{Qt::Key_Return, yes}, {Qt::Key_Enter, yes}, {Qt::Key_Escape, [this, weak] {
                                                                                  stop();
                                                                                  if (auto s = weak.lock())
                                                                                      s->finish(std::nullopt);
                                                                              }}});
    }
    // This step records no verdict itself: it waits until the test object is gone or its window
    // has closed.
    _wait(
        [weak] {
            auto s = weak.lock();
            return !s || !s->exists();
        },
        {}, 500, 40);
}

void AutoRunner::_s_keyboard() {
    act->hide();
    std::shared_ptr<tests::KeyboardTest> k = app->run_keyboard();
    std::weak_ptr<tests::KeyboardTest> weak = k;
    if (k->win) {
        // The test is looked up again because it may have closed within the 250 ms. Without the
        // focus, key presses would go elsewhere and the idle limit would close the test.
        guard::after(250, k->win, [weak] {
            auto s = weak.lock();
            if (!s || !s->exists()) return;
            s->win->raise();
            s->win->activateWindow();
            s->win->setFocus(Qt::ActiveWindowFocusReason);
        });
    }
    const double now = wall_seconds();
    // Both clocks start now, so the 25 s allowed for the first key count from here.
    auto st = std::make_shared<KeyWatch>(KeyWatch{now, now, 0});
    // Re-arms itself every 500 ms on the keyboard window; a failure ends the ticking quietly.
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [weak, st, tick_w = std::weak_ptr<std::function<void()>>(tick)] {
        auto s = weak.lock();
        auto again = tick_w.lock();
        if (!s || !s->exists() || !again) return;
        try {
            int n = 0;
            // Only codes with a drawn key count, so n and total refer to the same set: 10 tested
            // codes of which 2 are not drawn give n = 8.
            for (int code : s->tested) n += s->items.count(code) ? 1 : 0;
            const std::optional<std::string> title =
                keyboard_tick(*st, n, static_cast<int>(s->items.size()), wall_seconds());
            if (!title) {
                // Closing ends the step as well: the _wait below then finds that the window no
                // longer exists.
                s->close();
                return;
            }
            s->win->setWindowTitle(QString::fromStdString(*title));
            guard::after(500, s->win, [again] { (*again)(); });
        } catch (...) {
        }
    };
    (*tick)();
    _wait(
        [weak] {
            auto s = weak.lock();
            return !s || !s->exists();
        },
        {}, 500, 200);
}

void AutoRunner::_s_battery() {
    const Rec bats = rec::as_list(rec::get(rec::get(app->data, "battery"), "batteries"));
    // An empty list means "No battery" only when battery data is there. If that part of the data
    // is absent, the live reading decides instead.
    if (bats.empty() && app->data.contains("battery")) {
        record(*app, "battery", battery_result(Rec()));
        _later(300);
        return;
    }
    act->show("🔋  Battery", "Reading the battery: power use, charge and charger.", std::nullopt,
              C["battery"]);
    auto show = guard::to_ui(app->root, [this](Rec reading) {
        record(*app, "battery", battery_result(reading));
        _later(1200);
    });
    // Read on a thread of its own, so a slow reading does not hold up the window. The Rec starts
    // as null and stays so after a throw, which battery_result shows as "No battery"; show is
    // called either way, because it hands back control.
    guard::daemon("run all battery reading", [show] {
        Rec reading;
        try {
            reading = mem::battery_live();
        } catch (...) {
            // A reading that failed is no reading.
            ui::log(guard::trace_of(std::current_exception(), "run all battery reading"));
        }
        show(reading);
    });
}

void AutoRunner::_s_charger() {
    act->show("🔌  Charger (adapter)",
              "Is the charger seen? Reading the watts going into the battery and the voltage…", std::nullopt,
              ui::fixed::test::CHARGER);
    // The step passes on its continuation and does nothing more: control comes back when
    // check_charger calls it.
    app->check_charger([this] { _later(1200); });
}

void AutoRunner::_s_cpu() {
    // app->stress being set means the test runs, and both helpers watch it: _live only draws,
    // _wait ends the step. If the test did not start, _live shows "Finished" and the wait has
    // nothing to wait for. The 4 s pause afterwards is the cooling time that _live announces.
    const int seconds = p.stress;
    app->start_stress(seconds, false);
    _live("🔥  Processor stress test", "cpu", C["cpu"], wall_seconds(), seconds,
          [this] { return app->stress != nullptr; });
    _wait([this] { return !app->stress; }, [this] { _later(4000); }, 700);
}

void AutoRunner::_s_gpu() {
    // The same pattern on app->gstress, with a pause of 1.5 s before the next step.
    const int seconds = p.stress;
    app->start_gpu_stress(seconds, false);
    _live("🔥  Graphics stress test", "gpu", C["gpu"], wall_seconds(), seconds,
          [this] { return app->gstress != nullptr; });
    _wait([this] { return !app->gstress; }, [this] { _later(1500); }, 700);
}

void AutoRunner::_live(const std::string& title, const std::string& kind, const std::string& col, double t0,
                       int seconds, std::function<bool()> running) {
    // The last picture: this branch sets no timer, so the redrawing ends here.
    if (!running()) {
        act->show(title, "Finished · cooling down for a few seconds…", 1.0, col);
        return;
    }
    // el / seconds fills the bar: 15 s into a 60 s test gives 0.25, with 45 s left.
    const double now = wall_seconds(), el = now - t0;
    act->show(title, live_text(kind, seconds - el, rec::get(app->hist, kind), now), el / seconds, col);
    // The arguments are captured by value because the references are no longer valid when the
    // timer fires. t0 is passed on unchanged, so time is measured from the start and timer delays
    // do not add up. Once `active` is false the readout ends without a final text.
    guard::after(1000, app->root, [this, title, kind, col, t0, seconds, running] {
        if (active) _live(title, kind, col, t0, seconds, running);
    });
}

void AutoRunner::_s_wait_surface() {
    // Readout and wait both hold on to this scan, even if app->surf_scan is replaced meanwhile.
    std::shared_ptr<surf::SurfaceScan> s = app->surf_scan;
    auto live = std::make_shared<std::function<void()>>();
    *live = [this, s, live_w = std::weak_ptr<std::function<void()>>(live)] {
        auto again = live_w.lock();
        // This ends the readout, not the step; the _wait below has its own test.
        if (!active || !s || s->state() != "running" || !again) return;
        // Entry 6 of counts is the number of unreadable blocks, read only when the list has more
        // than 6 entries and shown as 0 otherwise.
        act->show("💽  Bad-sector scan (storage)",
                  "Reading the SSD / hard disk, nothing is written · " + numfmt::fixed(s->speed_mb_s(), 0) +
                      " MB/s\n" + numfmt::integer(s->counts.size() > 6 ? s->counts[6].load() : 0) +
                      " unreadable blocks so far",
                  s->progress.load(), C["drives"]);
        guard::after(700, app->root, [again] { (*again)(); });
    };
    (*live)();
    // A null scan counts as finished, so a run whose scan never started does not hang here.
    _wait([s] { return !s || s->state() != "running"; }, [this] { _later(800); }, 500, 600);
}

}  // namespace vesk_health_auto
