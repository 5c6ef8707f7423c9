// The "Memory test" card on the Memory tab: the quick and full memory tests with their
// progress and verdict, and Windows Memory Diagnostic with the last result it left in the
// System event log. The run lives on the App (App::ram_test); the card is built again at
// every draw of the tab and shows the run from there (the job-card helper).
#include <QProgressBar>

#include "app/ui.h"
#include "core/vesk_format.h"
#include "core/vesk_guard.h"
#include "engine/eng_powershell.h"
#include "kit/ui_dialogs.h"
#include "platform/win_env.h"
#include "platform/win_shell.h"
#include "stress/vesk_ram_card.h"

using ui::C;
using ui::Fill;
using ui::Side;

namespace vesk_ram_test {

namespace {

// Used when the event query returns nothing; its state is "unknown", so md_done shows it in the
// muted colour.
const char* const kNoDiagnostic = "Windows Memory Diagnostic has not been run on this laptop yet.";

// Looks up one of the card's widgets by key. The answer is null when the key is absent, the widget
// is gone or it is of another class, so callers test what they get before using it.
template <class W>
W* widget(App& app, const std::string& key) {
    auto it = app.ram_w.find(key);
    return it == app.ram_w.end() ? nullptr : qobject_cast<W*>(it->second.data());
}

// Builds the style sheet for the groove and the filled part. The shared tail closes each of the
// two rules with its own brace, so both get the same corner radius.
std::string bar_style(const std::string& track, const std::string& fill) {
    const std::string round = "; border-radius: 5px; }";
    return "QProgressBar { border: none; background: " + track + round +
           "QProgressBar::chunk { background: " + fill + round;
}

// Plural by a plain "s", so it suits only words that form it that way: 1 gives "1 error", 0 gives
// "0 errors".
std::string counted(std::int64_t n, const std::string& one) {
    return numfmt::grouped(n) + " " + one + (n == 1 ? "" : "s");
}

// The end of a run, once: everything but a run that could not run is recorded.
void record(App& app, RamTest& t) {
    const auto [state, head, detail] = t.verdict();
    // A run that could not start its work leaves the result of an earlier test in place.
    if (t.state() == "error") return;
    const std::int64_t bad = t.bad_blocks.load();
    // Bad blocks outrank the way the run ended: a run stopped by hand after 3 bad blocks is
    // recorded as "3 errors", not as "stopped".
    std::string short_text = bad != 0              ? counted(bad, "error")
                             : t.state() == "done" ? "no errors · " + _fmt_gb(t.tested.load())
                                                   : "stopped";
    // "ok" is true for a stopped run as well; how good the result is stands in "verdict" alone.
    app.results["ram"] =
        Rec{{"verdict", state}, {"short", short_text}, {"summary", head + ": " + detail}, {"ok", true}};
    try {
        app._refresh_tests_summary();
        if (app._core_keys_in()) app._summary();
    } catch (...) {
        // The record stays; a summary that cannot be drawn now is drawn at the next result.
    }
}

// Shows a diagnostic result on the line of the card that exists now.
void md_done(App& app, const eng::Verdict& res) {
    // The line is looked up on arrival, not kept from the start of the query, because the tab may
    // have been redrawn or closed in the meantime.
    ui::Label* line = widget<ui::Label>(app, "mdline");
    if (!line) return;
    line->set_text(res.text);
    line->set_text_color(res.state == "unknown" ? C["muted"] : ui::STATE_COL.get(res.state, C["text"]));
}

// An OK/Cancel question through the dialog seam (tests answer it).
bool ask_ok(App& app, const std::string& text) {
    return ui::ask_ok_cancel(app.root, QString::fromStdString(ui::APP_NAME), QString::fromStdString(text));
}

void info(App& app, const std::string& text) {
    ui::show_box(app.root, ui::BoxKind::Info, QString::fromStdString(ui::APP_NAME),
                 QString::fromStdString(text));
}

}  // namespace

// Makes a fresh helper for each call, which costs little because the run itself stays on the App.
// The parts come from a lambda that reads the App when it is called, so a rebuilt card is picked
// up without anything being re-registered.
job::Card<RamTest> card_of(App& app) {
    App* a = &app;
    return job::Card<RamTest>([a] {
        job::Card<RamTest>::Parts p;
        // The address of the App's pointer, not the run, so that a newly started run can take the
        // place of the old one.
        p.run = &a->ram_test;
        // The check comes first because operator[] would add an empty "card" entry to the map when
        // there is none.
        p.card = _alive(*a) ? a->ram_w["card"].data() : nullptr;
        p.root = a->root;
        p.paint = [a] { _paint(*a); };
        p.record = [a](RamTest& t) { record(*a, t); };
        p.poll_ms = 300;
        return p;
    });
}

// The key alone is not enough: the entry outlives its widget, and the pointer in it reads as null
// once the widget is destroyed.
bool _alive(App& app) {
    auto it = app.ram_w.find("card");
    return it != app.ram_w.end() && it->second;
}

// Builds the card from top to bottom and files each widget that changes later in app.ram_w under
// the key by which _paint and md_done find it. A key renamed here must be renamed there too, since
// a missing widget is skipped silently.
void build_panel(App& app, QWidget* parent) {
    const auto [total, available] = mem_status();
    auto* card =
        new ui::Card(parent, "Memory test", C["memory"],
                     "Writes test patterns to the free memory and reads every byte back. Nothing on the "
                     "disk is touched.",
                     "memory");
    ui::pack(card, {Side::top, Fill::x, false, ui::pady(10, 0)});
    // Replaces the whole map, which drops the entries of the previous card. It has to come before
    // the other widgets are added, or their entries would be lost.
    app.ram_w = {{"card", card}};
    QWidget* body = card->body;

    // One memory reading feeds the button labels and the plan text, so the figures on the card
    // agree with each other.
    const std::uint64_t quick = plan_size("quick", total, available),
                        full = plan_size("full", total, available);
    auto* row = new QWidget(body);
    ui::pack(row, {Side::top, Fill::x});
    App* a = &app;
    // The helper captures locals by reference, which is fine as it is called only inside this
    // function. The commands outlive the function, so they capture the App pointer by value
    // instead.
    auto btn = [&](const std::string& key, const std::string& text, std::function<void()> cmd, bool main,
                   Side side) {
        ui::ButtonStyle s;
        s.height = 32;
        s.radius = 8;
        s.font = ui::font(12, true);
        s.fill = main ? C["memory"] : C["panel2"];
        s.hover = C["line"];
        s.text_color = main ? ui::fixed::ON_FILL : C["text"];
        s.text_disabled = C["muted"];
        auto* b = new ui::Button(row, text, s, std::move(cmd));
        ui::pack(b, {side, Fill::none, false, side == Side::right ? ui::padx(8, 0) : ui::padx(0, 8)});
        app.ram_w[key] = b;
    };
    btn(
        "quick", "Quick test  ·  " + _fmt_gb(quick), [a] { _start(*a, "quick"); }, true, Side::left);
    btn(
        "full", "Full test  ·  " + _fmt_gb(full), [a] { _start(*a, "full"); }, false, Side::left);
    btn(
        "stop", "Stop",
        [a] {
            // There is no run before the first test, hence the check.
            if (a->ram_test) a->ram_test->stop();
        },
        false, Side::left);
    btn(
        "mds", "Windows Memory Diagnostic (restart)", [a] { _windows_diag(*a); }, false, Side::right);

    // Sizes, pattern counts and times come from the same functions and constants as the test plan,
    // so this text follows when those change.
    auto* plan = new ui::Label(
        body,
        "Quick: " + _fmt_gb(quick) + ", " + std::to_string(patterns("quick").size()) + " patterns, " +
            _mins(estimate_s("quick", total, available)) + ".   Full: " + _fmt_gb(full) + " of the " +
            _fmt_gb(available) + " free now, " + std::to_string(patterns("full").size()) +
            " patterns and a " + std::to_string(FADE_S) + " s hold test, " +
            _mins(estimate_s("full", total, available)) +
            ". Close other programs first: the laptop is slow while the full test runs.",
        ui::font(11), C["text2"]);
    plan->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    plan->set_wrap(1100);
    ui::pack(plan, {Side::top, Fill::x, false, ui::pady(8, 0)});

    auto* bar = new QProgressBar(body);
    bar->setTextVisible(false);
    bar->setFixedHeight(10);
    bar->setRange(0, ui::BAR_STEPS);
    bar->setValue(0);
    bar->setStyleSheet(QString::fromStdString(bar_style(C["panel2"], C["memory"])));
    ui::pack(bar, {Side::top, Fill::x, false, ui::pady(10, 0)});
    app.ram_w["bar"] = bar;

    auto* status = new ui::Label(body, "Not run yet.", ui::font(12), C["muted"]);
    status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    status->set_wrap(1100);
    ui::pack(status, {Side::top, Fill::x, false, ui::pady(4, 0)});
    app.ram_w["status"] = status;

    auto* result = new ui::Frame(body, C["panel2"], 10);
    ui::pack(result, {Side::top, Fill::x, false, ui::pady(8, 0)});
    // Stays hidden until _paint has a finished run to show.
    result->hide();
    auto* head = new ui::Label(result, "", ui::font(15, true), C["text"]);
    head->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ui::pack(head, {Side::top, Fill::x, false, ui::pad(14, 14, 10, 0)});
    auto* detail = new ui::Label(result, "", ui::font(12), C["text2"]);
    detail->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    detail->set_wrap(1100);
    ui::pack(detail, {Side::top, Fill::x, false, ui::pad(14, 14, 2, 10)});
    app.ram_w["result"] = result;
    app.ram_w["head"] = head;
    app.ram_w["detail"] = detail;

    auto* mdline =
        new ui::Label(body, "Windows Memory Diagnostic: checking the event log…", ui::font(11), C["muted"]);
    mdline->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    mdline->set_wrap(1100);
    ui::pack(mdline, {Side::top, Fill::x, false, ui::pady(8, 0)});
    app.ram_w["mdline"] = mdline;

    auto* note =
        new ui::Label(body,
                      "A program can only test the memory that is free while Windows runs. Windows Memory "
                      "Diagnostic restarts the laptop and tests every cell before Windows starts.",
                      ui::font(10), C["muted"]);
    note->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    note->set_wrap(1100);
    ui::pack(note, {Side::top, Fill::x, false, ui::pady(2, 0)});

    // The diagnostic line: the result known from an earlier query, or a query of its own.
    if (app.ram_md) {
        // A result kept on the App spares a new event log query at each redraw of the tab.
        md_done(app, *app.ram_md);
    } else {
        // The query runs in the background and must not touch widgets itself, so its answer goes
        // through guard::to_ui.
        auto done = guard::to_ui(app.root, [a](eng::Verdict res) {
            // Two quick redraws can each start a query before either has answered. The first
            // answer is kept, and the later one shows that same result.
            if (!a->ram_md) a->ram_md = res;
            md_done(*a, *a->ram_md);
        });
        guard::daemon("memory diagnostic query", [done] { done(last_windows_diagnostic()); });
    }

    // Comes last, because painting the current run needs the widgets to be in app.ram_w already.
    card_of(app).built();
}

void _start(App& app, const std::string& mode) {
    // The buttons are disabled during a run, but this check holds for any other caller as well.
    if (app.ram_test && app.ram_test->running()) return;
    if (mode == "full") {
        RamTest probe("full");  // only for its figures; never started
        const std::string question =
            "The full memory test uses " + _fmt_gb(probe.size) + " of memory and takes " +
            _mins(estimate_s("full", probe.total, probe.avail)) +
            ". Save your work and close other programs first.\n\nStart the full test?";
        // Cancel returns before app.ram_test is touched, so the previous result stays on the card.
        if (!ask_ok(app, question)) return;
    }
    // Each test is a new RamTest, so counters and state start afresh. It works out its own size,
    // which can differ from the card's figures if free memory has changed since the card was
    // drawn.
    card_of(app).start(std::make_shared<RamTest>(mode), [](RamTest& t) { t.start(); });
}

void _tick(App& app) {
    card_of(app).poll();
}

// Draws the card purely from the current run, in one of three forms: no run yet, running, or
// ended. It keeps no state of its own, so it can be called at any moment and as often as needed.
void _paint(App& app) {
    if (!_alive(app)) return;
    auto* card = widget<ui::Card>(app, "card");
    auto* quick = widget<ui::Button>(app, "quick");
    auto* full = widget<ui::Button>(app, "full");
    auto* stop = widget<ui::Button>(app, "stop");
    auto* bar = widget<QProgressBar>(app, "bar");
    auto* status = widget<ui::Label>(app, "status");
    auto* result = widget<ui::Frame>(app, "result");
    auto* head = widget<ui::Label>(app, "head");
    auto* detail = widget<ui::Label>(app, "detail");
    // A copy of the shared pointer keeps this run alive until the drawing is done, even if the App
    // gets a new one.
    const std::shared_ptr<RamTest> t = app.ram_test;
    const bool running = t && t->running();

    if (quick && full && stop) {
        quick->setEnabled(!running);
        full->setEnabled(!running);
        quick->set_fill(running ? C["panel2"] : C["memory"]);
        full->set_fill(C["panel2"]);
        stop->setEnabled(running);
        stop->set_fill(running ? C["bad"] : C["panel2"]);
        stop->set_text_color(running ? ui::fixed::ON_FILL : C["text"]);
    }
    if (!t) {
        // The status line needs nothing here: it still has the "Not run yet." that build_panel
        // gave it.
        if (card) card->set_badge("unknown", "Not run");
        return;
    }
    ui::set_fraction(bar, t->frac.load());

    if (running) {
        if (card) card->set_badge("info", "Testing");
        std::string text;
        const std::int64_t bad = t->bad_blocks.load();
        // While memory is being reserved there is no pattern to name, so only the size is shown.
        if (t->state() == "preparing") {
            text = "Reserving " + _fmt_gb(t->size) + " of memory…";
        } else {
            // The pass index counts from 0 and the text from 1: index 0 of 8 patterns reads
            // "pattern 1 of 8".
            const int at = t->pass_i.load();
            text = std::string(t->mode == "quick" ? "Quick" : "Full") + " test · pattern " +
                   std::to_string(at + 1) + " of " + std::to_string(t->pats.size()) + ": " + t->pass_name();
            // Limited to the last entry, so an index past the end still reads a real pattern. This
            // relies on the list having at least one.
            const Pattern& cur =
                t->pats[std::min<std::size_t>(static_cast<std::size_t>(at), t->pats.size() - 1)];
            const double waited = t->_waited.load();
            // Shown only for a pattern with a hold time, and only once the waiting has begun. The
            // cast cuts off the fraction, so 12.9 s reads as 12.
            if (cur.hold != 0 && waited != 0)
                text += " · holding " + std::to_string(static_cast<std::int64_t>(waited)) + " of " +
                        std::to_string(cur.hold) + " s";
            text += " · " + _fmt_gb(t->tested.load());
            if (auto eta = t->eta()) {
                // Minutes and two-digit seconds: 125 s gives "2:05 left".
                const auto s = static_cast<std::int64_t>(*eta);
                text += " · " + std::to_string(s / 60) + ":" + (s % 60 < 10 ? "0" : "") +
                        std::to_string(s % 60) + " left";
            }
            if (bad != 0)
                text += " · " + numfmt::grouped(bad) + (bad == 1 ? " ERROR so far" : " ERRORS so far");
        }
        if (status) {
            status->set_text(text);
            status->set_text_color(bad != 0 ? C["bad"] : C["text"]);
        }
        // Hides the result of the previous run, which would otherwise stand beside the progress of
        // this one.
        if (result) result->hide();
        return;
    }

    const auto [state, headline, why] = t->verdict();
    // The badge follows the verdict. A state other than the three named, such as that of a run
    // that could not run, falls through to "Not run".
    if (card)
        card->set_badge(state, state == "good"   ? "Passed"
                               : state == "bad"  ? "Errors"
                               : state == "info" ? "Stopped"
                                                 : "Not run");
    if (status) {
        // This line follows how the run ended, not what it found: a completed test with errors
        // still reads "finished", and the box below tells the rest.
        const std::string st = t->state();
        status->set_text(st == "done" ? std::string(t->mode == "quick" ? "Quick" : "Full") + " test finished."
                         : st == "stopped" ? "Test stopped."
                                           : "Test could not run.");
        status->set_text_color(C["text2"]);
    }
    if (result && head && detail) {
        result->set_fill(ui::tint(ui::STATE_COL.get(state, C["muted"]), 0.14, C["panel"]));
        head->set_text((state == "good" ? "✓  " : state == "bad" ? "⚠  " : "") + headline);
        head->set_text_color(ui::STATE_COL.get(state, C["text"]));
        detail->set_text(why);
        result->show();
    }
}

// Below 60 s no number is given; from there on the minutes are rounded, so 60 s gives "about 1
// minute" and 200 s "about 3 minutes".
std::string _mins(double sec) {
    if (sec < 60) return "under a minute";
    const std::int64_t m = numfmt::round_int(sec / 60.0);
    return "about " + std::to_string(m) + " minute" + (m == 1 ? "" : "s");
}

// Asks for one event only, which is the latest, since Get-WinEvent lists the newest first. It
// waits for PowerShell, so build_panel calls it from a background thread.
eng::Verdict last_windows_diagnostic() {
    const Rec e = eng::_ps(
        "$e = Get-WinEvent -FilterHashtable @{LogName='System'; "
        "ProviderName='Microsoft-Windows-MemoryDiagnostics-Results'} -MaxEvents 1; if ($e) { @{ "
        "when=$e.TimeCreated.ToString('d MMM yyyy'); id=$e.Id; msg=$e.Message } | ConvertTo-Json -Compress }",
        30);
    if (rec::is_empty(e)) return {"unknown", kNoDiagnostic};
    // Lower case, so that the word search below does not depend on capitals.
    const std::string msg = QString::fromStdString(rec::str(rec::get(e, "msg"))).toLower().toStdString();
    const std::optional<std::int64_t> id = rec::whole(rec::get(e, "id"));
    // Either event id settles it alone, whatever the language of the message. Otherwise the text
    // decides: "hardware errors" counts as errors, while "detected no errors" contains "no error"
    // and does not. A missing id equals neither number.
    const bool errors = id == 1102 || id == 1202 ||
                        (msg.find("error") != std::string::npos && msg.find("no error") == std::string::npos);
    const std::string when = rec::str(rec::get(e, "when"));
    if (errors) return {"bad", "Windows Memory Diagnostic on " + when + ": hardware errors found."};
    return {"good", "Windows Memory Diagnostic on " + when + ": no errors."};
}

bool run_windows_diagnostic() {
    // The system folder as the system reports it, never from the environment.
    char16_t dir[260] = {};
    const win::DWORD n = win::GetSystemDirectoryW(dir, 260);
    // The call returns 0 on failure, and the size it needs when the buffer is too small; only a
    // smaller value is the length of the path.
    if (n == 0 || n >= 260) return false;
    const std::string path =
        QString::fromStdU16String(std::u16string(dir, n)).toStdString() + "\\MdSched.exe";
    // ShellExecute reports success by a value above 32. True means the tool was opened, not that a
    // test was scheduled.
    return win::ShellExecuteW(0, "open", path, "", "", win::SW_SHOWNORMAL) > 32;
}

// Asks first because the tool leads to a restart. Nothing is read back here: the result comes from
// the event log when last_windows_diagnostic runs in a later session.
void _windows_diag(App& app) {
    if (!ask_ok(
            app,
            "Windows Memory Diagnostic restarts the laptop and tests every memory cell before Windows starts "
            "(about 10-20 minutes). Windows asks you to restart now or at the next start-up.\n\nThe result "
            "shows here the next time you open this app.\n\nOpen it?"))
        return;
    if (!run_windows_diagnostic())
        info(app, "Windows Memory Diagnostic didn't open. Type mdsched in the Start menu to run it.");
}

}  // namespace vesk_ram_test
