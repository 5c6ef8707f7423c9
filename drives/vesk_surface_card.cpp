/*
 * Runs a surface scan of a chosen disk and shows it as a block map, a legend with counts, a status
 * line and result rings. start_surface makes the scan and hands it to the job card, whose poll
 * calls _surface_ui; that reads the scan's live counters and repaints only what changed. The end
 * goes through _record, which takes a last look, stores the test result, shows or hides the rings
 * and finishes the overlay. The scan stays in App::surf_scan, so a rebuilt card can draw it again.
 * Scan card, test card and overlay are fed separately, because a scan can run without this card.
 */
#include "drives/vesk_surface_card.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPointer>
#include <QResizeEvent>

#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_format.h"
#include "core/vesk_guard.h"
#include "core/vesk_job.h"
#include "core/vesk_text.h"
#include "drives/vesk_disk_rings.h"
#include "drives/vesk_rings_view.h"
#include "drives/vesk_speed_panel.h"
#include "drives/vesk_test_row.h"
#include "kit/ui_dialogs.h"

namespace vesk_surface_card {

using ui::C;
using ui::Fill;
using ui::Side;

namespace {

const char* const SUB =
    "Reads the SSD / hard disk block by block and times every read. Nothing is written to it. "
    "Unreadable blocks are bad sectors; very slow blocks are weak areas that often go bad next. "
    "Quick scan samples the whole disk in 1 minute; Full scan reads every block.";

// Writes `text` and `color` into `lbl` only when they differ from what this helper wrote
// there last.
void set_if(ui::Label* lbl, const std::string& text, const std::string& color) {
    // The last colour and text are kept as a property on the label, joined by a control character
    // so that the two can't run together. The poll can then call this twice a second without new
    // layout work. A text set on the label directly isn't noticed, so labels written here should
    // be changed only through here.
    if (!lbl) return;
    const QString key = QString::fromStdString(color + '\x1f' + text);
    if (lbl->property("_last_kw").toString() == key) return;
    lbl->setProperty("_last_kw", key);
    lbl->set_text(text);
    lbl->set_text_color(color);
}

// The status line's right margin in its row.
constexpr int STATUS_RIGHT = 12;

// The share of an ended scan that was done: all of a finished one; for a stopped or failed
// one, where it was. A quick scan's share is its time box used, which its progress shows
// while it runs (at its end the progress reads 1.0 whatever happened).
double end_fraction(const surf::SurfaceScan& s) {
    const std::string state = s.state();
    // A quick scan with a 60 s box that was stopped after 15 s gives 0.25. A box of zero seconds
    // would divide by zero and gives 1.0 instead.
    if (state == "done") return 1.0;
    if (s.mode == "full" || state == "error") return s.progress.load();
    return s.seconds > 0 ? std::clamp(s.elapsed() / s.seconds, 0.0, 1.0) : 1.0;
}

// Without a scan each block is -1, the class of a block not read yet. With one, the bins are
// loaded one by one while the scan may be writing, so the copy can mix two moments; the next poll
// catches up.
std::vector<int> bins_of(const surf::SurfaceScan* s) {
    std::vector<int> out(surf::BINS, -1);
    if (s)
        for (int i = 0; i < surf::BINS; ++i)
            out[static_cast<std::size_t>(i)] = s->bins[static_cast<std::size_t>(i)].load();
    return out;
}

// The disk's number as a whole number; a missing, empty or odd one counts as 0.
std::int64_t number_of(const Rec& d) {
    const Rec& n = rec::get(d, "number");
    if (n.is_null()) return 0;
    bool ok = false;
    // Going through the text accepts a number stored as a number or as a string, with blanks
    // around it.
    const qlonglong v = QString::fromStdString(rec::text(n)).trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

// The job-card description of the scan card: the run is App::surf_scan, the card the
// living scan card; its end is recorded once, with or without a card.
job::Card<surf::SurfaceScan> card_of(App& app) {
    // App is held by pointer and must outlive the job card. The parts are gathered when the job
    // card asks, so a rebuilt scan card is found without starting the scan again.
    App* a = &app;
    return job::Card<surf::SurfaceScan>([a] {
        job::Card<surf::SurfaceScan>::Parts p;
        p.run = &a->surf_scan;
        p.card = a->surf_card.data();
        p.root = a->root;
        p.paint = [a] { _surface_ui(*a); };
        p.record = [a](surf::SurfaceScan& s) { _record(*a, s); };
        p.poll_ms = 500;
        return p;
    });
}

}  // namespace

// ---- block map ----

BlockMap::BlockMap(QWidget* parent) : QWidget(parent) {
    // Each row takes 15 px, a 13 px cell and a 2 px gap, plus a 1 px margin at top and bottom. The
    // opaque attribute tells Qt not to clear the background, so paintEvent has to fill the whole
    // area it is given.
    setFixedHeight(ROWS * 15 + 2);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

// Cells run left to right, then down: index COLS is the first cell of the second row, at y = 16.
// Below 200 px the map is laid out as if it were 200 wide, and draw uses the same floor when it
// compares widths.
QRectF BlockMap::cell(int i) const {
    const double w = std::max(200, width());
    const double cw = (w - 2) / COLS;
    const double x = 1 + (i % COLS) * cw, y = 1 + (i / COLS) * 15.0;
    return QRectF(x, y, cw - 2, 13);
}

void BlockMap::draw(const std::vector<int>& bins, bool full) {
    const int w = std::max(200, width());
    touched_ = 0;
    // A new width moves all the cells, and a new count leaves nothing to compare with, so both
    // force a full repaint just as `full` does.
    if (full || drawn_.size() != bins.size() || w != drawn_w_) {
        drawn_ = bins;
        drawn_w_ = w;
        touched_ = static_cast<int>(bins.size());
        update();
        return;
    }
    for (std::size_t i = 0; i < bins.size(); ++i) {
        if (drawn_[i] == bins[i]) continue;
        // The value is stored before the repaint is asked for, because update() only schedules it
        // and paintEvent later reads drawn_.
        drawn_[i] = bins[i];
        ++touched_;
        // Cell edges fall on fractions of a pixel. Rounding outwards and adding one pixel on each
        // side keeps remains of the old colour from staying at the edges.
        update(cell(static_cast<int>(i)).toAlignedRect().adjusted(-1, -1, 1, 1));
    }
}

void BlockMap::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Here `bins` is drawn_ itself; assigning a vector to itself leaves it unchanged. Before the
    // first draw there is nothing to lay out again.
    if (!drawn_.empty()) draw(drawn_, true);
}

void BlockMap::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    // Needed because of the opaque attribute: without this fill the gaps between the cells would
    // keep old pixels.
    p.fillRect(e->rect(), QColor(QString::fromStdString(C["panel"])));
    // The colours are fetched on each paint and not kept, so a repaint after a theme change uses
    // the new ones.
    const std::map<int, std::string> cols = class_colors();
    QFont cross = ui::qfont(ui::Font{"Segoe UI", 8, true, true});
    p.setFont(cross);
    for (int i = 0; i < surf::BINS; ++i) {
        const QRectF r = cell(i);
        if (!r.intersects(e->rect())) continue;
        // Before the first draw, or with a shorter list, the remaining blocks count as not read
        // yet.
        const int v = i < static_cast<int>(drawn_.size()) ? drawn_[static_cast<std::size_t>(i)] : -1;
        auto it = cols.find(v);
        p.fillRect(r, QColor(QString::fromStdString(it != cols.end() ? it->second : cols.at(-1))));
        // The cross marks an unreadable block by shape as well as by colour.
        if (v == surf::UNREADABLE) {
            p.setPen(QColor(ui::fixed::ON_FILL));
            p.drawText(r, Qt::AlignCenter, QString::fromUtf8("\u2715"));
        }
    }
}

std::map<int, std::string> class_colors() {
    namespace map = ui::fixed::block_map;
    // The theme counts as dark when the background's first hex digit is 0: "#0d1117" is dark,
    // "#f5f5f5" is not. The keys 0 to 6 are the scan's classes in legend order, and both -1 and 0
    // to 6 must be present because they are looked up with at().
    const bool dark = C["bg"].rfind("#0", 0) == 0;
    return {{-1, C["panel2"]},
            {0, dark ? map::UNDER_5MS_DARK : map::UNDER_5MS_LIGHT},
            {1, dark ? map::UNDER_20MS_DARK : map::UNDER_20MS_LIGHT},
            {2, C["good"]},
            {3, map::UNDER_200MS},
            {4, map::UNDER_600MS},
            {5, map::FROM_600MS},
            {6, C["bad"]}};
}

// ---- drive menu ----

std::vector<Rec> _drives(const App& app) {
    // Returns copies, unlike the speed panel's function of the same name, so callers may keep them
    // while the inventory is refreshed. Disks with a null, zero or non-numeric size are left out.
    std::vector<Rec> out;
    const Rec& disks = rec::get(app.data, "disks");
    if (!disks.is_array()) return out;
    for (const Rec& d : disks) {
        const Rec& size = rec::get(d, "size");
        if (!size.is_null() && rec::num(size).value_or(0) != 0) out.push_back(d);
    }
    return out;
}

// The label doubles as the key by which _chosen finds the disk, so it must come out the same for
// the same record. It uses the bus and no drive letters, so making it needs no look-up and changes
// nothing in the record.
std::string _label(const Rec& d) {
    auto part = [&d](const char* k) {
        const Rec& v = rec::get(d, k);
        return v.is_null() ? std::string("None") : rec::text(v);
    };
    return "Disk " + part("number") + ": " + part("name") + " · " + ui::gb(rec::get(d, "size")) + " · " +
           part("bus");
}

// The selection is settled in three steps: what the menu shows now, then the tester's last pick,
// then a default. Without drives the menu is left alone.
void _fill_menu(App& app) {
    const std::vector<Rec> ds = _drives(app);
    if (ds.empty() || !app.surf_menu) return;
    const std::string now = app.surf_menu->get();
    std::vector<std::string> labels;
    for (const Rec& d : ds) labels.push_back(_label(d));
    app.surf_menu->set_values(labels);
    auto offered = [&labels](const std::string& l) {
        return !l.empty() && std::find(labels.begin(), labels.end(), l) != labels.end();
    };
    if (offered(now)) return;
    // A rebuilt card starts with a new menu, so the pick is restored from App. Only a pick by the
    // tester is written there; the default below isn't, and so can't later pass for a choice.
    if (offered(app.surf_choice)) {
        app.surf_menu->set(app.surf_choice);
        return;
    }
    std::vector<const Rec*> pool;
    for (const Rec& d : ds) {
        const std::string bus = rec::get(d, "bus").is_null() ? "" : rec::text(rec::get(d, "bus"));
        // Removable buses are passed over for the default, so a stick or memory card with a low
        // number isn't proposed ahead of a built-in disk.
        if (bus != "USB" && bus != "SD" && bus != "MMC") pool.push_back(&d);
    }
    // If only such drives are connected, all of them are candidates again; this also keeps front()
    // below from being called on an empty list.
    if (pool.empty())
        for (const Rec& d : ds) pool.push_back(&d);
    const Rec* best = pool.front();
    // Compared as numbers, so disk 2 comes before disk 10; on equal numbers the earlier one in the
    // inventory stays.
    for (const Rec* d : pool)
        if (number_of(*d) < number_of(*best)) best = d;
    app.surf_menu->set(_label(*best));
}

// An unknown label, or no menu at all, falls back to the first drive, so a scan can be started
// without this card. Null comes back only when there are no drives.
Rec _chosen(const App& app) {
    const std::vector<Rec> ds = _drives(app);
    const std::string sel = app.surf_menu ? app.surf_menu->get() : "";
    for (const Rec& d : ds)
        if (_label(d) == sel) return d;
    return ds.empty() ? Rec(nullptr) : ds.front();
}

void drives_refreshed(App& app) {
    _fill_menu(app);
}

void _show_rings(App& app) {
    const surf::SurfaceScan* s = app.surf_scan.get();
    const std::string st = s ? s->state() : "";
    if (st == "running") return;  // its end shows the rings
    const Rec chosen = _chosen(app);
    // Rings belong to one disk. They are shown only if the scan ended as done or stopped, read at
    // least one block and was of the disk now chosen; picking another drive takes them down, and
    // picking the scanned one again brings them back.
    if (!s || s->blocks() == 0 || (st != "done" && st != "stopped") || chosen.is_null() ||
        number_of(chosen) != s->disk) {
        disk_rings::hide(app);
        return;
    }
    // Not animated, as this result isn't new: it is only drawn again after a pick or a rebuild.
    guard::run("disk rings", [&] { disk_rings::show(app, *s, false); });
}

// ---- the card ----

void build_surface_panel(App& app, QWidget* parent) {
    auto* card = new ui::Card(parent, "Bad-sector scan", C["drives"], SUB, "drives");
    ui::pack(card, {Side::top, Fill::x, false, ui::pady(0, 8)});
    app.surf_card = card;
    QWidget* body = card->body;
    App* a = &app;

    auto* row = new ui::Frame(body);
    ui::pack(row, {Side::top, Fill::x});
    auto* menu = drive_row::menu(row);
    app.surf_menu = menu;
    // The pick is stored first so that it survives a rebuild of the card, then the rings are
    // matched to the new drive.
    menu->on_pick = [a](const std::string& label) {
        a->surf_choice = label;
        _show_rings(*a);
    };

    app.surf_btn_q = drive_row::button(row, "Quick scan (1 min)", 140, C["drives"], "", ui::fixed::ON_FILL,
                                       ui::padx(8, 0), [a] { start_surface(*a, "quick"); });
    app.surf_btn_f = drive_row::button(row, "Full scan", 100, C["panel2"], C["line"], C["text"],
                                       ui::padx(6, 6), [a] { start_surface(*a, "full"); });
    app.surf_btn_s = drive_row::button(row, "Stop", 70, C["panel2"], ui::fixed::STOP_HOVER, C["text"],
                                       ui::padx(0, 0), [a] { stop_surface(*a); });
    app.surf_btn_s->setEnabled(false);
    const bool admin = ui::is_admin();
    auto* status = new ui::Label(row, admin ? "" : "Needs administrator rights.", ui::font(11, true),
                                 admin ? C["text2"] : C["warn"]);
    status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    status->set_wrap(300);  // until the row is laid out
    ui::pack(status, {Side::left, Fill::x, true, ui::padx(12, STATUS_RIGHT)});
    // The status line wraps at the room its row leaves it, from where it starts to the row's
    // end: it follows the row (a wider or narrower card) and the line itself (placed once what
    // stands before it is laid out), also for a card built while it was still narrow.
    QPointer<QWidget> room_row = row;
    // The row is held by QPointer because the callback may run while the card is being taken down;
    // it then gives a width of 0.
    ui::wrap_to_room(status, {row, status}, [room_row, status] {
        return room_row ? room_row->width() - status->x() - STATUS_RIGHT : 0;
    });
    app.surf_status = status;

    auto* map = new BlockMap(body);
    ui::pack(map, {Side::top, Fill::x, false, ui::pady(8, 4)});
    app.surf_canvas = map;

    auto* legend = new ui::Frame(body);
    ui::pack(legend, {Side::top, Fill::x, false});
    // The old entries belong to the previous card's labels. The new ones are added in class order,
    // and _surface_text relies on position k holding the count of class k.
    app.surf_leg.clear();
    const std::map<int, std::string> cols = class_colors();
    for (int k = 0; k < 7; ++k) {
        auto* chip = new ui::Frame(legend, C["panel2"], 8);
        ui::pack(chip, {Side::left, Fill::none, false, ui::padx(0, 6)});
        auto* sq = new ui::Label(chip, "■", ui::font(13), cols.at(k));
        ui::pack(sq, {Side::left, Fill::none, false, ui::padx(8, 2)});
        auto* name =
            new ui::Label(chip, surf::CLASS_NAMES[static_cast<std::size_t>(k)], ui::font(10), C["text2"]);
        ui::pack(name, {Side::left, Fill::none, false});
        auto* count = new ui::Label(chip, "0", ui::font(11, true), C["text"]);
        count->setContentsMargins(0, 3, 0, 3);
        ui::pack(count, {Side::left, Fill::none, false, ui::padx(6, 8)});
        app.surf_leg.push_back(count);
    }
    // The holder must exist before _show_rings below can draw into it.
    disk_rings::build(app, body);

    // An empty state differs from both running and not running, so _surface_ui is sure to set the
    // new buttons once; otherwise a card rebuilt during a scan would keep "Stop" disabled.
    app._surf_btn_state.reset();
    _draw_map(app, true);
    // The menu is filled before the rings because these compare the scanned disk with the chosen
    // one.
    _fill_menu(app);
    _show_rings(app);
    card_of(app).built();
    _surface_ui(app);
}

bool surface_running(const App& app) {
    return app.surf_scan && app.surf_scan->state() == "running";
}

// Only asks the scan to stop. The poll notices the end and _record then deals with it.
void stop_surface(App& app) {
    if (app.surf_scan) app.surf_scan->stop();
}

// Returns true only if a scan was really started. `quiet` leaves out the message boxes, the
// question before a full scan and the overlay, but the checks themselves stay in force.
bool start_surface(App& app, const std::string& mode, int seconds, bool quiet) {
    if (surface_running(app)) return false;
    // A scan beside a running speed test would slow it, and its slowed figures would be
    // stored as the drive's speed.
    if (speedp::running(app)) {
        if (!quiet)
            ui::show_box(app.root, ui::BoxKind::Info, QString::fromStdString(ui::APP_NAME),
                         "Wait for the drive speed test to finish, then start the bad-sector scan.");
        return false;
    }
    if (!ui::is_admin()) {
        if (!quiet)
            ui::show_box(app.root, ui::BoxKind::Info, QString::fromStdString(ui::APP_NAME),
                         "The bad-sector scan reads the disk directly, which needs administrator rights. "
                         "Right-click the app and choose 'Run as administrator'.");
        // Recorded in quiet mode too, so the test card gives the reason for the missing result. It
        // is "unknown" because the disk wasn't looked at.
        app._set_test("surface", "unknown", "needs administrator",
                      "Bad-sector scan skipped: needs administrator rights.");
        return false;
    }
    const Rec d = _chosen(app);
    if (d.is_null()) return false;
    const std::string label = _label(d);
    if (mode == "full" && !quiet) {
        // Upper case makes "hdd" and "HDD" equal. Any other or missing media type gets the text
        // with both durations, as it may still be a hard disk.
        const std::string media =
            vtext::upper(rec::get(d, "media").is_null() ? "" : rec::text(rec::get(d, "media")));
        const std::string q =
            "Full bad-sector scan\n\nReads every block of\n" + label + "\n\n" +
            (media == "HDD" ? "A hard disk takes about 2-3 hours per terabyte."
                            : "An SSD takes a few minutes; a hard disk 2-3 hours per terabyte.") +
            "\nNothing is written to the drive. You can stop it at any time.\n\nStart?";
        if (!ui::ask_ok_cancel(app.root, QString::fromStdString(ui::APP_NAME), QString::fromStdString(q)))
            return false;
    }
    const Rec& name = rec::get(d, "name");
    // The scan takes the disk number, mode, time limit and name now, so changing the menu later
    // doesn't affect it. _show_rings compares this number with the chosen drive.
    auto scan = std::make_shared<surf::SurfaceScan>(number_of(d), mode, seconds,
                                                    name.is_null() ? "" : rec::text(name));
    App* a = &app;
    const bool started = card_of(app).start(scan, [a, quiet, mode, label](surf::SurfaceScan& s) {
        // The overlay opens before the scan starts: a scan that ends at once (an empty drive)
        // finishes it rather than ending before it is there.
        if (!quiet)
            a->_pp_open(QString::fromStdString("Bad-sector scan · " +
                                               std::string(mode == "quick" ? "quick" : "full")),
                        QString::fromStdString(label + " · read only"), QString::fromStdString(C["drives"]),
                        [a] { stop_surface(*a); });
        s.start();
        auto it = a->test_cards.find("surface");
        if (it != a->test_cards.end() && it->second.first) it->second.first->set_badge("info", "Running");
        _draw_map(*a, true);
    });
    if (!started) return false;
    // Paints at once, so the buttons and the status line don't wait up to half a second for the
    // first poll.
    _surface_ui(app);
    return true;
}

// ---- the poll ----

std::string progress_text(std::int64_t blocks, double speed, std::optional<double> eta,
                          std::int64_t unreadable) {
    std::string t = numfmt::grouped(blocks) + " blocks · " + numfmt::grouped(speed, 0) + " MB/s";
    if (eta) {
        // Cut to whole seconds and never below zero: 125.7 gives "2:05 left", and 3725 gives
        // "62:05 left", as there is no hour part. Without an estimate the time is left out.
        const auto whole = static_cast<std::int64_t>(std::max(0.0, *eta));
        const std::int64_t secs = whole % 60;
        t += " · " + std::to_string(whole / 60) + ":" + (secs < 10 ? "0" : "") + std::to_string(secs) +
             " left";
    }
    if (unreadable > 0) t += " · " + std::to_string(unreadable) + " UNREADABLE";
    return t;
}

void _surface_buttons(App& app, bool running) {
    // The card's buttons are set only if all three are there. The test card's buttons below are
    // handled on their own, so they follow the scan even when this card isn't built.
    if (app.surf_btn_q && app.surf_btn_f && app.surf_btn_s) {
        app.surf_btn_q->setEnabled(!running);
        app.surf_btn_f->setEnabled(!running);
        app.surf_btn_s->setEnabled(running);
        app.surf_btn_s->set_fill(running ? C["bad"] : C["panel2"]);
    }
    auto it = app.test_btns.find("surface");
    if (it == app.test_btns.end()) return;
    for (const QPointer<ui::Button>& b : it->second) {
        if (!b) continue;
        // A button's role is read from its caption, so "Stop" must keep exactly this text or it
        // would be enabled the wrong way round.
        const bool stop = b->text() == "Stop";
        b->setEnabled(stop ? running : !running);
        if (stop) b->set_fill(running ? C["bad"] : C["panel2"]);
    }
}

void _surface_text(App& app, const surf::SurfaceScan* s) {
    if (!s) return;
    std::string txt, col;
    const std::string state = s->state();
    if (state == "running") {
        const std::int64_t bad = s->counts[surf::UNREADABLE].load();
        txt = std::string(s->mode == "quick" ? "Quick" : "Full") + " scan · " +
              numfmt::fixed(s->progress.load() * 100, 0) + "% · " +
              progress_text(s->blocks(), s->speed_mb_s(), s->eta_s(), bad);
        // One unreadable block is enough to turn the line red while the scan is still going.
        col = bad > 0 ? C["bad"] : C["text2"];
        auto it = app.test_cards.find("surface");
        // Written before the check for the scan card's status line, so the test card shows
        // progress without it. The final text isn't put here; _record passes it through _set_test.
        if (it != app.test_cards.end()) set_if(it->second.second, txt, col);
    } else {
        std::string st;
        // A scan that failed has an error text in place of a verdict, and its state counts as
        // "unknown", not as bad.
        if (state == "error") {
            st = "unknown";
            txt = s->error().value_or("");
        } else {
            const surf::ScanVerdict v = s->verdict();
            st = v.state;
            txt = v.long_text;
        }
        col = ui::STATE_COL.get(st, C["text"]);
    }
    if (!app.surf_status) return;
    set_if(app.surf_status, txt, col);
    // Limited by both the seven classes and the labels present, since the list is empty until a
    // card has been built.
    for (std::size_t i = 0; i < app.surf_leg.size() && i < 7; ++i)
        set_if(app.surf_leg[i], numfmt::grouped(s->counts[i].load()), C["text"]);
    // Not a full draw: only blocks whose class changed since the last poll are repainted.
    _draw_map(app);
}

void _surface_ui(App& app) {
    const surf::SurfaceScan* s = app.surf_scan.get();
    const bool running = s && s->state() == "running";
    // The buttons are touched only when the running state changes, not on each poll. The stored
    // state is empty after a rebuild, which counts as a change.
    if (app._surf_btn_state != running) {
        app._surf_btn_state = running;
        _surface_buttons(app, running);
    }
    _surface_text(app, s);
    if (running && s) {
        app._pp_upd(s->progress.load(),
                    QString::fromStdString(progress_text(s->blocks(), s->speed_mb_s(), s->eta_s(),
                                                         s->counts[surf::UNREADABLE].load())));
    }
}

// With no scan in App this draws the map as wholly unread.
void _draw_map(App& app, bool full) {
    if (!app.surf_canvas) return;
    app.surf_canvas->draw(bins_of(app.surf_scan.get()), full);
}

void _record(App& app, surf::SurfaceScan& s) {
    // The last look at the ended scan: buttons back, the final figures shown.
    guard::run("surface refresh", [&] { _surface_ui(app); });
    const std::string state = s.state();
    // Worked out here because the scan's own progress can't be used for a stopped quick scan; both
    // endings below pass it to the overlay.
    const double done = end_fraction(s);
    // A failed scan has no verdict to store or score, so this branch records the error, finishes
    // the overlay and leaves before the rings and the drive card.
    if (state == "error") {
        const std::string detail = "Bad-sector scan could not run: " + s.error().value_or("");
        app._set_test("surface", "unknown", "could not run", detail);
        app._pp_finish("bad", "could not run", QString::fromStdString(detail), QString(), true, done);
        return;
    }
    surf::ScanVerdict v = s.verdict();
    // A stopped scan that found nothing bad can't vouch for the part it didn't read, so "good" is
    // lowered to "info". Any other state stays, since what was found doesn't depend on the rest.
    if (state == "stopped" && v.state == "good") {
        v.state = "info";
        v.short_text = "stopped, nothing bad so far";
    }
    app._set_test("surface", v.state, v.short_text,
                  s.name + ": " + v.long_text + (state == "stopped" ? " Stopped by the tester." : ""));
    // A scan that read no block gives nothing to score: no rings and no pop-up, and unless the
    // tester stopped it the overlay says what the status line says.
    const bool read_any = s.blocks() > 0;
    std::optional<disk_rings::RingsResult> res;
    if (read_any) {
        // A failure while scoring is logged and leaves `res` empty. The test result is already
        // stored, and the overlay below is still finished, only without a pop-up.
        try {
            res = disk_rings::show(app, s, true);
        } catch (...) {
            ui::log("disk rings: " + guard::message_of(std::current_exception()));
        }
    } else {
        disk_rings::hide(app);
    }
    QString popup;
    // The pop-up needs a complete scan and a score. It is also left out during Run all, where it
    // would come up among the other tests.
    if (res && state == "done" && !app._run_active())
        popup = QString::fromStdString(disk_rings::disk_popup_text(s, *res));
    app._pp_finish(v.state, QString::fromStdString(v.short_text),
                   QString::fromStdString(s.name + ": " + v.long_text), popup, res && res->state != "bad",
                   done, !read_any && state != "stopped" ? QString("Nothing read") : QString());
    // Comes last and guarded, when the result is recorded and the overlay finished, so a failure
    // here can't hold those up.
    guard::run("drive card after the scan", [&] { app.surface_finished(); });
}

}  // namespace vesk_surface_card
