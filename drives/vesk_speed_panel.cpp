/*
 * Times a chosen drive on a worker thread and shows the figures in a card. The menu label is the
 * link between the control and the inventory: start and show both look the disk up again by
 * comparing labels. A test then lives in a SpeedJob, where the worker touches only the progress
 * pair and the stop request, while the job card polls _paint and hands the end to _finished. That
 * stores the record in App::speed_results under the disk number as text, and show draws from
 * there, so results outlive a rebuilt card. Widgets are reached through App and tested before use,
 * because a rebuild can take them away in the middle of a test.
 */
#include "drives/vesk_speed_panel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <thread>

#include <QPainter>
#include <QPainterPath>
#include <QSizePolicy>

#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_clock.h"
#include "core/vesk_format.h"
#include "core/vesk_guard.h"
#include "core/vesk_text.h"
#include "drives/vesk_disk_rings.h"
#include "drives/vesk_surface_card.h"
#include "drives/vesk_test_row.h"
#include "kit/ui_dialogs.h"
#include "platform/win_env.h"

namespace vesk_speed_panel {

using ui::C;
using ui::Fill;
using ui::Side;

namespace {

const char* const SUB =
    "How fast the drive reads and writes, the same numbers disk benchmark apps show. It writes one 1 GB test "
    "file, reads it back and deletes it; your own files are not touched. About 20 seconds.";

void info(App& app, const std::string& text) {
    ui::show_box(app.root, ui::BoxKind::Info, QString::fromStdString(ui::APP_NAME),
                 QString::fromStdString(text));
}

// A null field becomes the word "None", so a label keeps its shape and the same record gives the
// same text each time. _chosen depends on that when it compares labels.
std::string part(const Rec& d, const char* key) {
    const Rec& v = rec::get(d, key);
    return v.is_null() ? std::string("None") : rec::text(v);
}

// Milliseconds divided by 1000 give seconds with a fraction, the unit in which note_text subtracts
// "when" from `now`. Both ends of that subtraction come from this function.
double epoch_now() {
    return static_cast<double>(vclock::now().toMSecsSinceEpoch()) / 1000.0;
}

// A value that isn't a number counts as 0. With no decimals it is rounded to the nearest whole
// number before grouping, so 3512.6 is shown as 3513 with its separators and not cut to 3512.
std::string grouped_num(const Rec& v, int decimals) {
    const double x = rec::num(v).value_or(0.0);
    return decimals == 0 ? numfmt::grouped(static_cast<std::int64_t>(std::llround(x)))
                         : numfmt::grouped(x, decimals);
}

// Finishes the progress overlay; `word` is its big word in place of the verdict's. A rebuild
// of the window during the test takes the overlay with it; the end is still handled (the
// drive card repainted, no problem report).
void finish_overlay(App& app, const std::string& verdict, const std::string& short_text,
                    const std::string& detail, const QString& word = QString()) {
    try {
        app._pp_finish(verdict, QString::fromStdString(short_text), QString::fromStdString(detail), QString(),
                       true, std::nullopt, word);
    } catch (...) {
        ui::log("speed test overlay: " + guard::message_of(std::current_exception()));
    }
}

// The job-card description of the speed card: the run is App::speed_job, the card the
// living speed card; its end is handled once, with or without a card.
job::Card<SpeedJob> card_of(App& app) {
    // The lambdas hold a pointer to App, so App must outlive the job card. The parts are read from
    // App when the job card asks for them and not when this function runs, which lets a card built
    // later take the place of the one the test was started from.
    App* a = &app;
    return job::Card<SpeedJob>([a] {
        job::Card<SpeedJob>::Parts p;
        p.run = &a->speed_job;
        p.card = a->speed_card.data();
        p.root = a->root;
        p.paint = [a] { _paint(*a); };
        p.record = [a](SpeedJob& j) { _finished(*a, j); };
        p.poll_ms = 150;
        return p;
    });
}

}  // namespace

// ---- the job ----

std::pair<std::string, double> SpeedJob::progress() const {
    // Both fields are copied out under one lock, as the worker may be writing them. Without it the
    // poll could read a half-written string, or pair the text of one step with the fraction of
    // another.
    std::lock_guard<std::mutex> g(pm_);
    return {text_, frac_};
}

void SpeedJob::set_progress(const std::string& text, double frac) {
    std::lock_guard<std::mutex> g(pm_);
    text_ = text;
    frac_ = frac;
}

// One function object for the whole process, returned by reference so that a caller can assign to
// it. The worker reads it without a lock, so it has to be set before start and left alone until
// the test has ended.
RunFn& run_seam() {
    static RunFn fn;
    return fn;
}

// ---- the drive menu ----

std::vector<Rec*> _drives(App& app) {
    // The pointers lead into the array in App::data, so they hold only until that array is
    // replaced or changes size. Callers here use them at once and keep none. A disk whose size is
    // null, zero or not a number is left out.
    std::vector<Rec*> out;
    auto it = app.data.find("disks");
    if (it == app.data.end() || !it->is_array()) return out;
    for (Rec& d : *it) {
        const Rec& size = rec::get(d, "size");
        if (!size.is_null() && rec::num(size).value_or(0) != 0) out.push_back(&d);
    }
    return out;
}

std::vector<std::string> _letters(Rec& d, const std::vector<spd::Volume>* volumes) {
    std::vector<std::string> out;
    if (!d.is_object()) return out;
    // A list already in the record ends the look-up, even an empty one. A disk without letters is
    // therefore not asked about again on each label, and a failed look-up is not repeated until
    // the inventory brings a new record.
    if (auto it = d.find("_letters"); it != d.end() && it->is_array()) {
        for (const Rec& l : *it)
            if (l.is_string()) out.push_back(l.get<std::string>());
        return out;
    }
    win::DWORD error = 0;
    try {
        const Rec& number = rec::get(d, "number");
        const spd::DiskVolumes dv =
            volumes ? spd::volumes_of_disk(*volumes, number) : spd::volumes_of_disk(number);
        for (const spd::Volume& v : dv.volumes) out.push_back(v.letter);
        // The error counts only when no letter was found at all. If one volume failed but another
        // gave "D", the label shows D: and the error is dropped.
        if (out.empty()) error = dv.error;
    } catch (...) {
        // Whatever was collected before the exception is thrown away, so a partial list is not
        // kept in the record as the full one.
        out.clear();
    }
    // This writes into the inventory record itself, which is why the function and _label take a
    // non-const record. The error key is set or erased along with the list, so the two describe
    // the same look-up.
    d["_letters"] = out;
    if (error)
        d["_letters_error"] = error;
    else
        d.erase("_letters_error");
    return out;
}

// The letters come ordered by free space, which shifts as files come and go. Sorting this copy
// gives "C: D:" for both {D, C} and {C, D}, so the label stays equal to the menu's text and the
// choice isn't lost. The order kept in the record is untouched.
std::string _label(Rec& d) {
    std::vector<std::string> ls = _letters(d);
    std::sort(ls.begin(), ls.end());
    std::string letters;
    for (const std::string& l : ls) letters += (letters.empty() ? "" : " ") + l + ":";
    if (letters.empty())
        letters = rec::truthy(rec::get(d, "_letters_error")) ? "drive letters could not be read"
                                                             : "no drive letter";
    return "Disk " + part(d, "number") + ": " + part(d, "name") + " · " + ui::gb(rec::get(d, "size")) +
           " · " + letters;
}

// With no disks the menu keeps what it shows, such as the "Reading drives…" that build puts there.
// The letters are filled in before the labels are made, so _label finds them in the record and
// doesn't start a look-up for each disk.
void fill_menu(App& app) {
    const std::vector<Rec*> ds = _drives(app);
    if (ds.empty() || !app.speed_menu) return;
    // One sweep of the volumes serves every disk whose letters are not known yet.
    std::optional<std::vector<spd::Volume>> sweep;
    for (Rec* d : ds)
        if (d->is_object() && !d->contains("_letters")) {
            if (!sweep) sweep = spd::volumes();
            _letters(*d, &*sweep);
        }
    std::vector<std::string> labels;
    for (Rec* d : ds) labels.push_back(_label(*d));
    const std::string now = app.speed_menu->get();
    app.speed_menu->set_values(labels);
    // The choice is replaced only when its label is gone, which includes the placeholder of a new
    // card. A disk that gained or lost a letter has a new label and also counts as gone.
    if (std::find(labels.begin(), labels.end(), now) == labels.end()) {
        std::string sys = win::env("SystemDrive").value_or("");
        if (sys.empty()) sys = "C:";
        const std::string letter = vtext::upper(sys.substr(0, 1));
        // The list size stands for "not found": it ends the search loop's condition as soon as an
        // index is set, and it is tested again below to see whether the fallback is needed.
        std::size_t best = ds.size();
        for (std::size_t i = 0; i < ds.size() && best == ds.size(); ++i) {
            const std::vector<std::string> ls = _letters(*ds[i]);
            if (std::find(ls.begin(), ls.end(), letter) != ls.end()) best = i;
        }
        if (best == ds.size()) {
            // No disk holds the system drive: the lowest disk number (an odd one counts last).
            auto num = [](const Rec& d) {
                // The number is parsed from its text, so 10 sorts after 2. One that can't be
                // parsed gets the largest value and wins only if no other disk has a smaller one;
                // equal numbers keep the earlier disk.
                auto n = numfmt::parse_int(rec::text(rec::get(d, "number")));
                return n.value_or(INT64_MAX);
            };
            best = 0;
            for (std::size_t i = 1; i < ds.size(); ++i)
                if (num(*ds[i]) < num(*ds[best])) best = i;
        }
        app.speed_menu->set(labels[best]);
    }
    // Comes last because show finds its disk through the menu's label. It also runs when the
    // selection stayed, so the result area agrees with the refreshed inventory.
    show(app);
}

// Returns a copy, so the caller doesn't depend on the inventory staying in place. A label that
// matches no disk, for instance the placeholder, gives null: start then does nothing and show
// leaves the area empty.
Rec _chosen(App& app) {
    const std::string sel = app.speed_menu ? app.speed_menu->get() : "";
    for (Rec* d : _drives(app))
        if (_label(*d) == sel) return *d;
    return nullptr;
}

// The pointer is borrowed from App::speed_job and is good only while App keeps that job. An ended
// test stays there too, so a non-null pointer doesn't mean that one is running.
SpeedJob* _job(App& app) {
    return app.speed_job.get();
}

bool running(App& app) {
    SpeedJob* j = _job(app);
    return j && j->running();
}

// ---- the card ----

void _remove_leftover() {
    // Clearing up is optional here: an exception is swallowed so that the card is built all the
    // same.
    try {
        spd::remove_leftovers();
    } catch (...) {
    }
}

void build(App& app, QWidget* parent) {
    auto* card = new ui::Card(parent, "Drive speed test", C["drives"], SUB, "drives");
    ui::pack(card, {Side::top, Fill::x, false, ui::pady(0, 8)});
    app.speed_card = card;
    // True only for the first card, as App keeps the results from then on. A rebuilt card finds
    // the earlier figures and doesn't repeat the clean-up.
    if (!app.speed_results) {
        app.speed_results = Rec::object();
        _remove_leftover();
    }
    QWidget* body = card->body;
    App* a = &app;

    auto* row = new ui::Frame(body);
    ui::pack(row, {Side::top, Fill::x});
    auto* menu = drive_row::menu(row);
    menu->set("Reading drives…");
    menu->on_pick = [a](const std::string&) { show(*a); };
    app.speed_menu = menu;

    app.speed_btn = drive_row::button(row, "Test speed", 120, C["drives"], "", ui::fixed::ON_FILL,
                                      ui::padx(8, 0), [a] { start(*a); });
    app.speed_stop = drive_row::button(row, "Stop", 70, C["panel2"], ui::fixed::STOP_HOVER, C["text"],
                                       ui::padx(6, 6), [a] { stop(*a); });
    app.speed_stop->setEnabled(false);
    auto* status = new ui::Label(row, "", ui::font(11, true), C["text2"]);
    status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ui::pack(status, {Side::left, Fill::x, true, ui::padx(12, 12)});
    app.speed_status = status;

    auto* res = new ui::Frame(body);
    res->setMinimumHeight(1);
    ui::pack(res, {Side::top, Fill::x});
    app.speed_res = res;

    // These three need the widgets above to be stored in App already: fill_menu draws into the
    // result area through show, and _buttons sets both buttons and the menu. The job card is told
    // last, when there is a complete card to paint a running test into.
    fill_menu(app);
    _buttons(app);
    card_of(app).built();
}

// ---- start and stop ----

void start(App& app) {
    // The checks run from silent to spoken: a running test or a missing drive just returns, the
    // others explain themselves in a box. Nothing has been created or opened up to the last check,
    // so each return leaves the card as it was.
    if (running(app)) return;
    Rec d = _chosen(app);
    if (d.is_null()) return;
    if (surfc::surface_running(app)) {
        info(app,
             "The bad-sector scan is running. Test the speed when it has finished: both at once slow each "
             "other "
             "down and the numbers would be wrong.");
        return;
    }
    if (app._run_active()) {
        info(app, "Run all is still running. Test the speed when it has finished.");
        return;
    }
    const Rec number = rec::get(d, "number");
    spd::Place place;
    try {
        place = spd::test_folder(number);
    } catch (const std::invalid_argument&) {
        // The inventory gave this drive no disk number Windows could be asked about.
        info(app,
             "Drive speed test\n\nWindows gives this drive no usable disk number, so its speed can't be "
             "tested.");
        return;
    }
    // No folder means the disk has no place for the test file; the reason that came with the place
    // is shown as it is.
    if (!place.folder) {
        info(app, "Drive speed test\n\n" + place.reason);
        return;
    }
    // The fields are filled before the launch because the worker reads the number. The disk text
    // is the key under which _finished stores the result, and show builds the same key from the
    // chosen record.
    auto j = std::make_shared<SpeedJob>();
    j->number = number;
    j->disk = rec::text(number);
    j->kind = disk_rings::kind_of(d).first;
    j->label = _label(d);
    App* a = &app;
    // The overlay is opened before the job starts, so that the first poll and even an immediate
    // end have it to write to.
    app._pp_open("Drive speed test",
                 QString::fromStdString(j->label + " · a 1 GB test file on " + place.letter.value_or("") +
                                        ":, deleted afterwards"),
                 QString::fromStdString(C["drives"]), [a] { stop(*a); });
    card_of(app).start(j, [](SpeedJob& job) {
        SpeedJob* jp = &job;
        // This body runs on the worker thread. It reaches the job through a plain pointer and
        // calls only its locked progress setter and its stop query; a widget or App must not be
        // touched from here.
        job.launch("speed test", [jp](job::Job&) -> Rec {
            spd::Progress progress = [jp](const std::string& text, double frac) {
                jp->set_progress(text, frac);
            };
            spd::StopTest stop = [jp] { return jp->stop_requested(); };
            const RunFn& fn = run_seam();
            spd::SpeedResult r = fn ? fn(jp->number, progress, stop)
                                    : spd::run(jp->number, std::nullopt, spd::SIZE, progress, stop);
            // The record returned here is what _finished later reads through result().
            return r.record();
        });
    });
    // Has to follow the start, since the buttons are set from what running() says at this moment.
    _buttons(app);
}

// Only a request: the buttons and the status line change when the worker has really ended and
// _finished runs.
void stop(App& app) {
    if (SpeedJob* j = _job(app)) j->stop();
}

void stop_and_wait(App& app, double secs) {
    SpeedJob* j = _job(app);
    if (!j || !j->running()) return;
    j->stop();
    // A steady clock keeps the deadline right if the system time is changed. The loop looks every
    // 20 ms and blocks the UI thread, so no poll paints meanwhile; at the deadline it returns even
    // if the test is still running.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(secs);
    while (j->running() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void _buttons(App& app) {
    const bool busy = running(app);
    if (!app.speed_btn) return;
    app.speed_btn->setEnabled(!busy);
    if (!app.speed_stop) return;
    app.speed_stop->setEnabled(busy);
    if (!app.speed_menu) return;
    app.speed_menu->setEnabled(!busy);
}

// ---- progress and result ----

void _paint(App& app) {
    SpeedJob* j = _job(app);
    // A poll that arrives after the end must not write a percentage over the final message.
    if (!j || !j->running()) return;
    const auto [text, frac] = j->progress();
    if (app.speed_status) {
        // The fraction is held to 0..1 and cut, not rounded: 0.357 shows 35%, and 100% appears
        // only at the full 1.0.
        const int pct = static_cast<int>(std::clamp(frac, 0.0, 1.0) * 100);
        app.speed_status->set_text(text + "  " + std::to_string(pct) + "%");
        app.speed_status->set_text_color(C["text2"]);
    }
    app._pp_upd(frac, QString::fromStdString(text));
}

void _finished(App& app, SpeedJob& j) {
    Rec out = j.result();
    // A worker that ended without a record is turned into an error record, so the branch below
    // handles it like any other failed test.
    if (!out.is_object() || out.empty()) out = Rec{{"error", "The test didn't run."}};
    _buttons(app);
    const std::string err = rec::str(rec::get(out, "error"));
    if (!err.empty()) {
        // Only a test the tester stopped says "Stopped"; one that could not run says so.
        const bool stopped = err == "Stopped.";
        if (app.speed_status) {
            app.speed_status->set_text(err);
            app.speed_status->set_text_color(stopped ? C["text2"] : C["warn"]);
        }
        finish_overlay(app, "unknown", stopped ? "not finished" : "couldn't run", err,
                       stopped ? QString() : QString("Couldn't run"));
        // Leaves before anything is stored, so a failed or stopped test keeps the disk's earlier
        // result and doesn't cause a new overall verdict.
        return;
    }
    // The engine's record lacks these two entries as the card needs them: show takes the verdict
    // from "kind" and note_text the age from "when". They must be in before the copy is stored.
    out["kind"] = j.kind;
    out["when"] = epoch_now();
    if (!app.speed_results) app.speed_results = Rec::object();
    (*app.speed_results)[j.disk] = out;
    const eng::Verdict v = spd::verdict(Rec(j.kind), out);
    if (app.speed_status) {
        app.speed_status->set_text("");
        app.speed_status->set_text_color(C["text2"]);
    }
    // show draws whichever drive the menu names. It is guarded so that a failure while drawing
    // doesn't keep the overlay open or the drive cards stale.
    guard::run("speed result", [&] { show(app); });
    const std::string short_text = "read " + grouped_num(rec::get(out, "read"), 0) + " MB/s · write " +
                                   grouped_num(rec::get(out, "write"), 0) + " MB/s";
    finish_overlay(app, v.state == "good" || v.state == "info" ? "good" : v.state, short_text,
                   vtext::strip(short_text + ". " + v.text));
    // The loop runs over a copy of the list, as redrawing a card could change App::drive_cards
    // under it. The QPointers in the copy turn null when a card is deleted, and each card is
    // guarded separately so one failure doesn't skip the rest.
    const std::vector<QPointer<vesk_disk_view::DriveCard>> cards = app.drive_cards;
    for (const QPointer<vesk_disk_view::DriveCard>& c : cards) {
        guard::run("drive card after the speed test", [&] {
            if (!c) return;
            const Rec& n = rec::get(c->dk, "number");
            if (!n.is_null() && rec::text(n) == j.disk) app._drive_boxes(c.data(), c->dk, c->smart);
        });
    }
    // The overall verdict counts a slow drive: judge again with the new result.
    if (app._core_keys_in()) app._summary_soon();
}

// ---- the result display ----

double _x(double v, double x0, double w) {
    // The clamp keeps the logarithm defined for 0 and the result on the bar. Each factor of ten
    // takes a third of the width: with x0 = 8 and w = 300, 10 MB/s lies at 8, 100 at 108, 1000 at
    // 208 and 10000 at 308.
    v = std::clamp(v, LO, HI);
    return x0 + w * (std::log10(v) - std::log10(LO)) / (std::log10(HI) - std::log10(LO));
}

std::string note_text(const std::string& sentence, const Rec& res, double now) {
    const std::optional<double> when = rec::num(rec::get(res, "when"));
    // Whole minutes, rounded down: 59 s gives 0 and no age in the note, 150 s gives "2 min ago". A
    // missing time, or a clock set back since the test, shows no age either.
    const std::int64_t age = when ? static_cast<std::int64_t>(std::floor((now - *when) / 60.0)) : 0;
    std::string t = sentence + "  Tested on " + rec::str(rec::get(res, "letter")) + ": with a " +
                    grouped_num(rec::get(res, "tested_mb"), 0) + " MB test file in " +
                    numfmt::fixed(rec::num(rec::get(res, "secs")).value_or(0.0), 0) + " s";
    if (age >= 1) t += ", " + std::to_string(age) + " min ago";
    return vtext::strip(t + ".");
}

SpeedBar::SpeedBar(QWidget* parent, double read, std::string color)
    : QWidget(parent), read_(read), color_(std::move(color)) {
    // The height fits the fixed positions in paintEvent: the drive's caption is centred at 14, the
    // bar runs from 25 to 35 and the reference captions are centred at 49.
    setFixedHeight(58);
    setFocusPolicy(Qt::NoFocus);
}

void SpeedBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    auto col = [](const std::string& c) { return QColor(QString::fromStdString(c)); };
    p.fillRect(rect(), col(C["panel"]));
    const double x0 = 8, w = std::max(100, width() - 16), y = 30;
    p.setPen(Qt::NoPen);
    p.fillRect(QRectF(x0, y - 5, w, 10), col(C["panel2"]));
    const double xr = _x(read_, x0, w);
    p.fillRect(QRectF(x0, y - 5, xr - x0, 10), col(color_));
    QFont small = ui::qfont(ui::font(9));
    p.setFont(small);
    const QFontMetricsF fm(small);
    for (const Ref& r : REFS) {
        const double x = _x(r.mb_s, x0, w);
        p.setPen(QPen(col(C["muted"]), 1));
        p.drawLine(QPointF(x, y - 9), QPointF(x, y + 9));
        const QString cap = QString::fromStdString(r.label + std::string(" ~") +
                                                   numfmt::grouped(static_cast<std::int64_t>(r.mb_s)));
        const double tw = fm.horizontalAdvance(cap);
        // A caption is centred on its tick unless the tick lies in the last 60 px; there it ends
        // at the tick so it isn't cut off. With w = 800 the limit is 748: 3500 MB/s at about 687
        // stays centred, 7000 at about 767 is moved left.
        const double left = x > x0 + w - 60 ? x - tw : x - tw / 2;
        p.drawText(QRectF(left, y + 19 - fm.height() / 2, tw + 1, fm.height()), Qt::AlignCenter, cap);
    }
    // Drawn after the ticks so that the drive's dot lies over them; the outline in the panel
    // colour sets it apart from the bar.
    p.setPen(QPen(col(C["panel"]), 2));
    p.setBrush(col(color_));
    p.drawEllipse(QRectF(xr - 6, y - 6, 12, 12));
    QFont bold = ui::qfont(ui::font(10, true));
    p.setFont(bold);
    const QFontMetricsF fb(bold);
    const QString cap = QString::fromStdString(
        "This drive " + numfmt::grouped(static_cast<std::int64_t>(std::llround(read_))) + " MB/s");
    // The caption's centre follows the dot but stays 40 px inside both ends. As w is at least 100,
    // the lower limit can't pass the upper one.
    const double cx = std::min(x0 + w - 40, std::max(xr, x0 + 40));
    const double tw = fb.horizontalAdvance(cap);
    p.setPen(col(C["text"]));
    p.drawText(QRectF(cx - tw / 2, y - 16 - fb.height() / 2, tw + 1, fb.height()), Qt::AlignCenter, cap);
}

void show(App& app) {
    ui::Frame* area = app.speed_res;
    if (!area) return;
    // Clearing comes before the checks, so picking a drive without a result empties the area and
    // doesn't leave the previous drive's figures standing.
    ui::destroy_children(area);
    const Rec d = _chosen(app);
    if (d.is_null() || !app.speed_results) return;
    const Rec res = rec::get(*app.speed_results, rec::text(rec::get(d, "number")));
    if (!res.is_object() || res.empty()) return;
    const eng::Verdict v = spd::verdict(rec::get(res, "kind"), res);
    // A good or neutral verdict uses the card's own colour; the other states take their state
    // colour, with the card's colour for an unknown one.
    const std::string accent =
        v.state == "good" || v.state == "info" ? C["drives"] : ui::STATE_COL.get(v.state, C["drives"]);

    auto* tiles = new ui::Frame(area);
    tiles->setObjectName("speed_tiles");
    ui::pack(tiles, {Side::top, Fill::x, false, ui::pady(10, 0)});
    struct TileDef {
        std::string title, value, hint, cls;
    };
    // Only sequential read carries the verdict's state. The other three are marked "info" and so
    // keep the plain text colour whatever the verdict says.
    const TileDef defs[] = {
        {"SEQUENTIAL READ", grouped_num(rec::get(res, "read"), 0), "MB/s · big files, 4 at once", v.state},
        {"SEQUENTIAL WRITE", grouped_num(rec::get(res, "write"), 0), "MB/s · copying big files to it",
         "info"},
        {"RANDOM 4K READ", grouped_num(rec::get(res, "rnd_read"), 1),
         "MB/s · " + grouped_num(rec::get(res, "iops_read"), 0) + " small reads a second", "info"},
        {"RANDOM 4K WRITE", grouped_num(rec::get(res, "rnd_write"), 1),
         "MB/s · " + grouped_num(rec::get(res, "iops_write"), 0) + " small writes a second", "info"},
    };
    int col = 0;
    for (const TileDef& t : defs) {
        auto* tile = new ui::Frame(tiles, C["panel2"], 10);
        // Ignoring the width hint, together with the equal stretch below, makes the four columns
        // equally wide; otherwise a long hint would widen its own tile.
        tile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        ui::grid(tile, 0, col, "nsew", ui::padx(col == 0 ? 0 : 6, 0));
        ui::grid_of(tiles)->setColumnStretch(col, 1);
        auto* title = new ui::Label(tile, t.title, ui::font(9, true), C["text2"]);
        title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        ui::pack(title, {Side::top, Fill::x, false, ui::pad(12, 12, 8, 0)});
        const std::string vc = t.cls == "info" ? C["text"] : t.cls == "good" ? C["good"] : accent;
        auto* value = new ui::Label(tile, t.value, ui::font(24, true), vc);
        value->setObjectName("value");
        value->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        ui::pack(value, {Side::top, Fill::x, false, ui::padx(12, 12)});
        auto* hint = new ui::Label(tile, t.hint, ui::font(10), C["muted"]);
        hint->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        ui::pack(hint, {Side::top, Fill::x, false, ui::pad(12, 12, 0, 8)});
        ++col;
    }

    auto* bar = new SpeedBar(area, rec::num(rec::get(res, "read")).value_or(0.0), accent);
    bar->setObjectName("speed_bar");
    ui::pack(bar, {Side::top, Fill::x, false, ui::pady(8, 0)});

    // The age is worked out when the note is drawn and doesn't advance by itself; the next show
    // brings it up to date.
    auto* note = new ui::Label(area, note_text(v.text, res, epoch_now()), ui::font(11, true),
                               v.state == "warn" || v.state == "bad" ? accent : C["text2"]);
    note->setObjectName("speed_note");
    note->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    note->set_wrap(1000);
    ui::pack(note, {Side::top, Fill::x, false, ui::pady(4, 0)});
}

}  // namespace vesk_speed_panel
