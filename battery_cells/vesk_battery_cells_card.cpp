// The "Cell check" card on the Battery tab: its rows, verdict banner and badge, the
// load-test and Stop buttons with status line and progress bar, and the record under
// "cells" when a load test has run to its end. The run lives on the App (App::cell_test);
// the card is only a view of it (the job-card helper).
#include <QProgressBar>

#include "app/ui.h"
#include "battery_cells/vesk_battery_cells_card.h"
#include "core/vesk_guard.h"
#include "kit/ui_dialogs.h"

using ui::C;
using ui::Fill;
using ui::Side;

namespace vesk_battery_cells {

// Unpacks the stored card record for the five-argument overload. Both the painted rows and the
// recorded verdict come through here, so they are worked out from the same inputs. A null cell
// count leaves `s` empty, and a live reading that is not an object becomes an empty one.
std::vector<CheckRow> checks(App& app) {
    const Rec& rec_in = app.cell_rec;
    const Rec& live = rec::get(rec_in, "live");
    std::optional<int> s;
    if (auto n = rec::whole(rec::get(rec_in, "s"))) s = static_cast<int>(*n);
    return checks(rec::get(rec_in, "b"), live.is_object() ? live : Rec::object(), s, app.cell_boots,
                  under_load(app.cell_test.get()));
}

namespace {

const char* const HINT =
    "Unplug the charger, then run it: it reads the battery at rest and with every processor core busy.";

// Null for a key that was not stored, for a widget that is gone and for one of another class than
// W, so each caller tests the result before using it.
template <class W>
W* widget(App& app, const std::string& key) {
    auto it = app.cell_w.find(key);
    return it == app.cell_w.end() ? nullptr : qobject_cast<W*>(it->second.data());
}

// The card stands for the whole set here: the other widgets in `cell_w` sit inside its body and go
// when it goes.
bool alive(App& app) {
    return widget<ui::Card>(app, "card") != nullptr;
}

// `round` closes both style rules with the radius and the brace, so the track and the filled chunk
// get the same corners.
std::string bar_style(const std::string& track, const std::string& fill) {
    const std::string round = "; border-radius: 4px; }";
    return "QProgressBar { border: none; background: " + track + round +
           "QProgressBar::chunk { background: " + fill + round;
}

// The end of a run, once: a run that ended "done" is recorded with the verdict over all
// rows; "error" and "stopped" are not recorded.
void record(App& app, LoadTest& t) {
    // Has to come before the rows are read, so that the recorded verdict rests on the judgement
    // made with the charge level, as the painted one does.
    t._judge_again();
    if (t.state() != "done") return;
    const CellVerdict v = verdict(checks(app));
    app.results["cells"] = Rec{{"verdict", v.state},
                               {"short", badge_of(v.state).second},
                               {"summary", v.head + ": " + v.why},
                               {"ok", true}};
    try {
        app._refresh_tests_summary();
        if (app._core_keys_in()) app._summary();
    } catch (...) {
        // The record stays; the summaries are drawn again at the next result.
    }
}

// One check row: dot, label and note, value at the right edge.
void draw_row(QWidget* parent, const CheckRow& r, bool even) {
    // "info" is handled before the state table is asked; a state the table doesn't know falls back
    // to the plain text colour.
    const std::string col = r.state == "info" ? C["text2"] : ui::STATE_COL.get(r.state, C["text"]);
    auto* row = new ui::Frame(parent, even ? C["panel2"] : C["panel"], 8);
    ui::pack(row, {Side::top, Fill::x, false, ui::pady(0, 2)});
    auto* dot = new ui::Label(row, "●", ui::font(11), col);
    dot->setFixedWidth(24);
    dot->setAlignment(Qt::AlignCenter);
    ui::pack(dot, {Side::left, Fill::none, false, ui::padx(6, 0)});
    // Only a value whose state is neither "info" nor "good" takes the state's colour; for a good
    // row the dot alone carries it.
    auto* value = new ui::Label(row, r.value, ui::font(12, true),
                                r.state == "info" || r.state == "good" ? C["text"] : col);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->set_wrap(460);
    ui::pack(value, {Side::right, Fill::none, false, ui::padx(12, 12)});
    auto* mid = new QWidget(row);
    ui::pack(mid, {Side::left, Fill::x, true});
    auto* label = new ui::Label(mid, r.label, ui::font(12, true), C["text"]);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ui::pack(label, {Side::top, Fill::x, false, ui::pad(4, 8, 6, 0)});
    auto* note = new ui::Label(mid, r.note, ui::font(10), C["muted"]);
    note->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    note->set_wrap(700);
    ui::pack(note, {Side::top, Fill::x, false, ui::pad(4, 8, 0, 6)});
}

// The fill and text colour are only the starting ones: `_paint` sets the fill of both buttons
// again at each paint, and the text colour of Stop.
ui::ButtonStyle button_style(const std::string& fill, const std::string& text, int width = 0) {
    ui::ButtonStyle s;
    s.width = width;
    s.height = 32;
    s.radius = 8;
    s.font = ui::font(12, true);
    s.fill = fill;
    s.hover = C["line"];
    s.text_color = text;
    s.text_disabled = C["muted"];
    return s;
}

void make_widgets(App& app, QWidget* parent) {
    auto* card =
        new ui::Card(parent, "Cell check", C["battery"],
                     "Windows doesn't report each cell's voltage (only a battery tool wired to the pack "
                     "can), so no program can name the bad cell. These checks read the whole pack and "
                     "look for the marks a weak cell leaves.",
                     "battery");
    ui::pack(card, {Side::top, Fill::x, false, ui::pady(8, 0)});
    QWidget* body = card->body;
    // Assigning the whole map drops the entries of a former card. The insert at the end depends on
    // this, since it would leave keys that already exist as they are.
    app.cell_w = {{"card", card}};

    auto* rows = new QWidget(body);
    ui::pack(rows, {Side::top, Fill::x});
    auto* banner = new ui::Frame(body, C["panel2"], 10);
    ui::pack(banner, {Side::top, Fill::x, false, ui::pady(10, 0)});
    auto* head = new ui::Label(banner, "", ui::font(15, true), C["text"]);
    head->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ui::pack(head, {Side::top, Fill::x, false, ui::pad(14, 14, 10, 0)});
    auto* why = new ui::Label(banner, "", ui::font(12), C["text2"]);
    why->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    why->set_wrap(1100);
    ui::pack(why, {Side::top, Fill::x, false, ui::pad(14, 14, 2, 10)});

    auto* buttons = new QWidget(body);
    ui::pack(buttons, {Side::top, Fill::x, false, ui::pady(10, 0)});
    // The button handlers keep this plain pointer, so the App must outlive the card.
    App* a = &app;
    // The time is fixed text. The default run is 12 s at rest plus 30 s of load, 42 s in all, so a
    // change of LoadTest's defaults needs a change here too.
    auto* run = new ui::Button(buttons, "Test the cells under load  ·  40 s",
                               button_style(C["battery"], ui::fixed::ON_FILL), [a] { _start(*a); });
    ui::pack(run, {Side::left});
    auto* stop = new ui::Button(buttons, "Stop", button_style(C["panel2"], C["text"], 80), [a] {
        // There may be no test yet. The call only asks for the stop; the buttons change at a later
        // paint, once the run has ended.
        if (a->cell_test) a->cell_test->stop();
    });
    stop->setEnabled(false);
    ui::pack(stop, {Side::left, Fill::none, false, ui::padx(8, 0)});
    auto* status = new ui::Label(buttons, HINT, ui::font(11), C["muted"]);
    status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    status->set_wrap(760);
    ui::pack(status, {Side::left, Fill::x, true, ui::padx(12, 0)});

    auto* bar = new QProgressBar(body);
    bar->setTextVisible(false);
    bar->setFixedHeight(8);
    bar->setRange(0, ui::BAR_STEPS);
    bar->setValue(0);
    bar->setStyleSheet(QString::fromStdString(bar_style(C["panel2"], C["battery"])));
    ui::pack(bar, {Side::top, Fill::x, false, ui::pady(8, 0)});
    bar->hide();

    // `_paint` finds the widgets by these keys and skips what it doesn't find, so a key renamed in
    // one place only leaves that part unpainted without an error.
    app.cell_w.insert({{"rows", rows},
                       {"banner", banner},
                       {"head", head},
                       {"why", why},
                       {"run", run},
                       {"stop", stop},
                       {"status", status},
                       {"bar", bar}});
}

// The event-log query, once per program run; its answer paints the card current then.
void query_boots(App& app) {
    App* a = &app;
    // The answer goes back to the UI thread before it is stored, because the callback repaints
    // widgets and Qt allows that on the GUI thread only.
    auto done = guard::to_ui(app.root, [a](Rec boots) {
        a->cell_boots = std::move(boots);
        _paint(*a);
    });
    // The query can block for up to 30 s, so it gets a thread of its own. A failed query gives an
    // empty list, the same as a log without unclean boots.
    guard::daemon("unclean boots query", [done] {
        Rec out = Rec::array();
        for (const QDateTime& t : unclean_boots())
            out.push_back(t.toString("yyyy-MM-ddTHH:mm:ss").toStdString());
        done(out);
    });
}

}  // namespace

job::Card<LoadTest> card_of(App& app) {
    App* a = &app;
    return job::Card<LoadTest>([a] {
        job::Card<LoadTest>::Parts p;
        // The address of the App's own pointer, not a copy, so the helper works on the same slot
        // that the Stop button and `_paint` read.
        p.run = &a->cell_test;
        // `alive` is asked first because indexing the map with a missing key would add an empty
        // entry.
        p.card = alive(*a) ? a->cell_w["card"].data() : nullptr;
        p.root = a->root;
        p.paint = [a] { _paint(*a); };
        p.record = [a](LoadTest& t) { record(*a, t); };
        p.poll_ms = 400;
        return p;
    });
}

// The existing card counts only while it sits directly in `parent`; for another parent the answer
// is null and `build_card` makes a new one.
QWidget* live_card(App& app, QWidget* parent) {
    QWidget* card = widget<ui::Card>(app, "card");
    return card && card->parentWidget() == parent ? card : nullptr;
}

void build_card(App& app, QWidget* parent, const Rec& b, const Rec& live) {
    const Rec reading = live.is_object() ? live : Rec::object();
    const std::optional<int> s =
        cells_in_series(rec::num(rec::get(reading, "voltage_v")), rec::num(rec::get(reading, "percent")));
    // Stored before anything is painted, since `checks` and `_start` read it back. The load test
    // therefore uses the same cell count as the rows, with null standing for a count that could
    // not be worked out.
    app.cell_rec = Rec{{"b", b}, {"live", reading}, {"s", s ? Rec(*s) : Rec(nullptr)}};

    if (QWidget* card = live_card(app, parent)) {
        // Taken out and packed again, so the card gets its place in the order in which the tab is
        // being built now, and keeps its widgets.
        if (parent->layout()) parent->layout()->removeWidget(card);
        ui::pack(card, {Side::top, Fill::x, false, ui::pady(8, 0)});
    } else {
        make_widgets(app, parent);
    }
    // Null means the event log was never asked. The empty array set before the query starts keeps
    // a rebuild in the meantime from starting a second one.
    if (app.cell_boots.is_null()) {
        app.cell_boots = Rec::array();
        query_boots(app);
    }
    card_of(app).built();
}

void _start(App& app, int idle_s, int load_s, LoadTest::Reader read) {
    if (app.cell_test && app.cell_test->running()) return;
    // The load test keeps the processors busy itself, so another stress test at the same time
    // would distort both the rest and the load readings.
    if (app.stress || app.gstress) {
        ui::show_box(app.root, ui::BoxKind::Info, QString::fromStdString(ui::APP_NAME),
                     "Wait for the stress test to finish first.");
        return;
    }
    std::optional<int> s;
    if (auto n = rec::whole(rec::get(app.cell_rec, "s"))) s = static_cast<int>(*n);
    // A new object for each run, because a LoadTest can be started only once.
    auto t = std::make_shared<LoadTest>(s, idle_s, load_s, std::move(read));
    // The charge of the reading the card was built from, for the second judgement.
    t->_pct = rec::num(rec::get(rec::get(app.cell_rec, "live"), "percent"));
    // `_pct` is already set at this point, as a paint after the run has ended judges again with
    // it.
    card_of(app).start(t, [](LoadTest& x) { x.start(); });
}

void _tick(App& app) {
    card_of(app).poll();
}

// Redraws the card from the App's state alone, so it can be called at any time on the UI thread:
// by the job helper or when the event log answers. Without a living card it does nothing.
void _paint(App& app) {
    if (!alive(app)) return;
    // The copy keeps this run alive to the end of the paint, even if the App's slot is given
    // another one.
    const std::shared_ptr<LoadTest> t = app.cell_test;
    // Before the rows are built, so that "Under load" already shows the second judgement.
    if (t) t->_judge_again();

    const std::vector<CheckRow> rows = checks(app);
    if (auto* box = widget<QWidget>(app, "rows")) {
        // The number of rows changes with what can be judged, so they are all drawn anew rather
        // than updated.
        ui::destroy_children(box);
        for (std::size_t i = 0; i < rows.size(); ++i) draw_row(box, rows[i], i % 2 == 0);
    }

    const CellVerdict v = verdict(rows);
    const std::string col = ui::STATE_COL.get(v.state, C["muted"]);
    if (auto* card = widget<ui::Card>(app, "card")) card->set_badge(v.state, badge_of(v.state).first);
    if (auto* banner = widget<ui::Frame>(app, "banner")) banner->set_fill(ui::tint(col, 0.14, C["panel"]));
    if (auto* head = widget<ui::Label>(app, "head")) {
        // The mark also picks the headline colour below: a state other than "good", "warn" or
        // "bad" gets no mark and the plain colour.
        const std::string mark = v.state == "good"                       ? "✓  "
                                 : v.state == "warn" || v.state == "bad" ? "⚠  "
                                                                         : "";
        head->set_text(mark + v.head);
        // A verdict that judged nothing reads in the plain text colour, not a state's.
        head->set_text_color(mark.empty() ? C["text2"] : col);
    }
    if (auto* why = widget<ui::Label>(app, "why")) why->set_text(v.why);

    // Read once, because the worker may end the run during the paint; the buttons, bar and status
    // then still agree with each other.
    const bool running = t && t->running();
    if (auto* run = widget<ui::Button>(app, "run")) {
        run->setEnabled(!running);
        run->set_fill(running ? C["panel2"] : C["battery"]);
    }
    if (auto* stop = widget<ui::Button>(app, "stop")) {
        stop->setEnabled(running);
        stop->set_fill(running ? C["bad"] : C["panel2"]);
        stop->set_text_color(running ? ui::fixed::ON_FILL : C["text"]);
    }
    auto* bar = widget<QProgressBar>(app, "bar");
    auto* status = widget<ui::Label>(app, "status");
    if (running) {
        if (bar) {
            ui::set_fraction(bar, t->frac.load());
            bar->show();
        }
        if (status) {
            status->set_text(t->phase() + "…");
            status->set_text_color(C["text"]);
        }
        return;
    }
    if (bar) bar->hide();
    // Without a test the status line keeps the hint it was made with.
    if (!t || !status) return;
    const std::string st = t->state();
    if (st == "error") {
        status->set_text(t->error());
        status->set_text_color(C["warn"]);
    } else if (st == "stopped") {
        status->set_text("Stopped.");
        status->set_text_color(C["muted"]);
    }
}

}  // namespace vesk_battery_cells

// False as well when no test was ever started.
bool App::_cell_test_running() const {
    return cell_test && cell_test->running();
}

// Returns without waiting: a load under way still finishes its current one-second step, so the
// test can count as running for a moment afterwards.
void App::_stop_cell_test() {
    if (cell_test) cell_test->stop();
}
