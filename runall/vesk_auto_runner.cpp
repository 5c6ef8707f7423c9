/*
 * Drives a run as a chain of callbacks. After the checks and the confirmation, start resets the
 * state and calls _next, which moves to the following step and calls its operation from `ops`.
 * That operation must lead back to _next exactly once, directly or through _later or _wait: with
 * no call the run stays active, with two a second chain of steps runs beside the first. A stop
 * sets a flag that the following _next turns into _finish, the one place that ends a run.
 */
#include "runall/vesk_auto_runner.h"

#include <exception>
#include <typeinfo>

#include <QShortcut>

#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_clock.h"
#include "core/vesk_format.h"
#include "core/vesk_guard.h"
#include "drives/vesk_speed_panel.h"
#include "kit/ui_dialogs.h"
#include "platform/win_debug.h"
#include "runall/vesk_activity.h"
#include "runall/vesk_health_auto.h"
#include "runall/vesk_results_popup.h"

using ui::C;

namespace vesk_health_auto {

namespace {

// A failure's kind and message, as one line.
std::string printable(std::exception_ptr error) {
    // Rethrowing is the way to look inside an exception_ptr; typeid on the reference then names
    // the actual class, not std::exception.
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return win::type_name(typeid(e)) + ": " + e.what();
    } catch (...) {
    }
    std::string type = win::current_exception_type();
    return type.empty() ? "unknown exception" : type;
}

}  // namespace

double wall_seconds() {
    return static_cast<double>(vclock::now().toMSecsSinceEpoch()) / 1000.0;
}

// The operations and the Activity keep this object's address, which holds because the class cannot
// be copied. The keys must match those of step_list.
AutoRunner::AutoRunner(App* a) : app(a), act(std::make_unique<Activity>(this)) {
    ops = {
        {"surface", [this] { _s_surface(); }},
        {"screen", [this] { _s_screen(); }},
        {"speakers", [this] { _s_speakers(); }},
        {"mic", [this] { _s_mic(); }},
        {"camera", [this] { _s_camera(); }},
        {"keyboard", [this] { _s_keyboard(); }},
        {"battery", [this] { _s_battery(); }},
        {"charger", [this] { _s_charger(); }},
        {"cpu", [this] { _s_cpu(); }},
        {"gpu", [this] { _s_gpu(); }},
        {"wait_surface", [this] { _s_wait_surface(); }},
    };
}

// Defaulted here, where Activity is a complete type, as the unique_ptr needs to delete it.
AutoRunner::~AutoRunner() = default;

// The order matters: the scan starts first so that it can run behind the other tests, and its
// result is waited for last. With the keyboard step the list has 11 entries, without it 10.
std::vector<AutoRunner::Step> AutoRunner::step_list(const Mode& m) {
    const std::string s = numfmt::integer(m.stress);
    std::vector<Step> out = {
        {"surface", "Bad-sector scan (runs in the background)"},
        {"screen", "Screen colours"},
        {"speakers", "Speakers"},
        {"mic", "Microphone"},
        {"camera", "Camera"},
    };
    if (m.keyboard) out.push_back({"keyboard", "Keyboard: press every key"});
    out.push_back({"battery", "Battery"});
    out.push_back({"charger", "Charger (adapter)"});
    out.push_back({"cpu", "Processor under full load (" + s + " s)"});
    out.push_back({"gpu", "Graphics under full load (" + s + " s)"});
    out.push_back({"wait_surface", "Bad sectors (storage)"});
    return out;
}

std::string AutoRunner::confirm_text(const std::string& mode, const Mode& m) {
    const std::string title = mode == "quick" ? "Quick check" : "Run all tests";
    return title + "\n\nEvery test runs by itself, one after another (about " + numfmt::integer(m.minutes) +
           " minutes):\n\n  • Storage bad-sector scan (" + numfmt::integer(m.surface) +
           " s, in the background)\n  • Screen colours, speakers, microphone, camera" +
           (m.keyboard ? ", keyboard" : "") +
           "\n  • Battery power use and the charger\n  • Processor and graphics at full load, " +
           numfmt::integer(m.stress) + " seconds each\n\nQuestions close themselves after " +
           numfmt::integer(m.ask) +
           " seconds if nobody answers.\nThe stress tests make the laptop hot and the fans loud on purpose; "
           "they stop themselves at " +
           numfmt::integer(App::CPU_LIMIT) + " °C / " + numfmt::integer(App::GPU_LIMIT) +
           " °C. Keep the vents free.\n\nAt the end you get a report with every problem found.\n\nStart?";
}

// The scan's start and the wait for it are one test to the user, so a list of 11 counts as 10.
int AutoRunner::counted(const std::vector<Step>& steps) {
    int n = 0;
    for (const Step& s : steps) n += s.first != "surface";
    return n;
}

void AutoRunner::start(const std::string& m) {
    // These jobs would fight the run for the processor, the disk or the widgets they update.
    if (app->stress || app->gstress || active || app->_cell_test_running() || speedp::running(*app) ||
        surface_running(*app))
        return;
    // An unknown mode throws here, before the run's state is touched; a refused confirmation
    // leaves that state alone too.
    const Mode row = MODES.at(m);
    std::vector<Step> list = step_list(row);
    if (!ui::ask_ok_cancel(app->root, QString::fromStdString(ui::APP_NAME),
                           QString::fromStdString(confirm_text(m, row))))
        return;
    p = row;
    mode = m;
    steps = std::move(list);

    // Escape in the main window stops a run; the binding stays and does nothing between runs.
    if (escape_) delete escape_.data();
    if (app->root) {
        // The previous shortcut had to go first: with two on the same key and window, Qt reports
        // an ambiguous activation and does not emit `activated`.
        escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), app->root);
        escape_->setContext(Qt::WindowShortcut);
        QObject::connect(escape_, &QShortcut::activated, app->root, [this] {
            guard::run("run all escape", [this] {
                if (active) stop();
            });
        });
    }

    active = true;
    cancelled = false;
    // _next adds one before it reads the list, so the first step is index 0.
    i = -1;
    shown_i = 0;
    goto_tab(*app, "Tests");
    _buttons();
    _next();
}

// Does not end the run itself: `active` stays true, and start keeps refusing, until the step under
// way reaches _next. The flag is set first, so work that ends during the calls below already sees
// the stop.
void AutoRunner::stop() {
    cancelled = true;
    app->stop_stress();
    stop_surface(*app);
    _end_outside_work();
    _status("Stopping after this step…");
}

void AutoRunner::_later(int ms) {
    guard::after(ms, app->root, [this] { _next(); });
}

void AutoRunner::_wait(std::function<bool()> cond, std::function<void()> then, int every, double limit,
                       double t0) {
    if (t0 == 0) t0 = wall_seconds();
    if (cond() || (limit > 0 && wall_seconds() - t0 > limit)) {
        if (then)
            then();
        else
            _next();
        return;
    }
    guard::after(every, app->root, [this, cond = std::move(cond), then = std::move(then), every, limit, t0] {
        _wait(cond, then, every, limit, t0);
    });
}

void AutoRunner::_next() {
    if (cancelled) {
        _finish();
        return;
    }
    ++i;
    if (i >= static_cast<int>(steps.size())) {
        _finish();
        return;
    }
    const auto [key, label] = steps[static_cast<std::size_t>(i)];
    _mark("");
    // The scan's start lights no card and takes no number; the final wait lights the scan's own
    // card.
    if (key != "surface") {
        ++shown_i;
        _mark(key == "wait_surface" ? "surface" : key);
    }
    // During the scan's start `shown_i` is still 0, so the line says step 1, as it does again for
    // the screen step.
    _status("Step " + numfmt::integer(std::max(1, shown_i)) + " of " + numfmt::integer(counted(steps)) +
            " · " + label + "…");
    try {
        // A missing or empty operation throws into the handler below and is treated like a step
        // that failed.
        auto op = ops.find(key);
        if (op == ops.end() || !op->second) throw std::out_of_range("no step operation for " + key);
        op->second();
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        ui::log("run all step " + key + ": " + printable(error) + " " +
                guard::trace_of(error, "run all step " + key));
        // A failed step is logged and the run goes on. The step must not have arranged its own way
        // to _next before throwing, or both would advance the run.
        guard::after(200, app->root, [this] { _next(); });
    }
}

void AutoRunner::_status(const std::string& text, const std::string& col) {
    ui::Label* l = app->runall_lbl;
    if (!l) return;
    l->set_text(text);
    l->set_text_color(col.empty() ? C["text"] : col);
}

// Puts the old card's border back before outlining the new one; a key with no card, such as "",
// only clears.
void AutoRunner::_mark(const std::string& key) {
    // The cards are looked up at every call: a rebuilt Tests tab has new ones.
    auto card = [this](const std::string& k) -> ui::Card* {
        auto it = app->test_cards.find(k);
        return it == app->test_cards.end() ? nullptr : it->second.first.data();
    };
    if (ui::Card* c = card(cur)) {
        c->set_border_color(C["line"]);
        c->set_border_width(1);
    }
    cur = key;
    if (ui::Card* c = card(key)) {
        c->set_border_color(C["accent"]);
        c->set_border_width(3);
    }
}

// One button both starts and stops, so `active` must be up to date before this is called.
void AutoRunner::_buttons() {
    if (ui::Button* b = app->runall_btn) {
        b->setText(active ? "Stop" : "▶  Run all tests");
        b->set_fill(active ? C["bad"] : C["tests"]);
    }
    if (ui::Button* q = app->quick_btn) q->setEnabled(!active);
}

// `active` is cleared first because _buttons reads it; `cancelled` keeps its value to choose the
// closing text and whether results open.
void AutoRunner::_finish() {
    active = false;
    _mark("");
    act->close();
    _buttons();
    _status(cancelled ? "Run all stopped." : "Run all finished · report below and in the pop-up.",
            C["text2"]);
    if (!cancelled) {
        // The delayed call holds the App pointer and needs nothing from the sequencer.
        App* a = app;
        guard::after(400, app->root, [a] { ResultsPopup popup(*a); });
    }
}

}  // namespace vesk_health_auto
