/*
 * Turns the records of a health check into a list of findings and shows them in a window of their
 * own. The work has two stages: findings() reduces the app's data, drive scores and test results
 * to plain text rows, each with a state word, and the ResultsPopup constructor draws those rows
 * without reading the records again. The state words ("good", "info", "warn", "bad", "unknown")
 * link the stages, as they pick the colours. The window is filled once and does not follow later
 * changes. It deletes itself on closing.
 */
#include "runall/vesk_results_popup.h"

#include <algorithm>

#include <QGuiApplication>
#include <QScreen>

#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_format.h"
#include "core/vesk_guard.h"
#include "engine/vesk_health_engine.h"

using ui::C;
using ui::Fill;
using ui::Side;

namespace vesk_health_auto {

namespace {

const std::string DOT = " · ";

// A field as text, "?" when it is missing or null.
std::string field(const Rec& r, const char* key) {
    const Rec& v = rec::get(r, key);
    return v.is_null() ? "?" : rec::text(v);
}

// A whole count with thousands separators; other values as they are.
std::string thousands(const Rec& v) {
    if (auto n = rec::whole(v)) return numfmt::grouped(*n);
    return rec::text(v);
}

// A disk number as the key of the drive cards' scores.
std::string number_key(const Rec& n) {
    return n.is_string() ? n.get<std::string>() : rec::text(n);
}

std::vector<ResultRow> laptop_rows(const Rec& data) {
    // Copied so that an empty object can replace a missing system record. The rows then still
    // appear, filled with question marks: "? · ? cores / ? threads".
    Rec s = rec::get(data, "system");
    if (!s.is_object()) s = Rec::object();
    std::vector<ResultRow> rows;
    rows.push_back(
        {"info", "Processor",
         field(s, "cpu") + DOT + field(s, "cores") + " cores / " + field(s, "threads") + " threads"});
    std::string gpus;
    bool first = true;
    for (const Rec& g : rec::as_list(rec::get(s, "gpus"))) {
        if (!first) gpus += ", ";
        first = false;
        const Rec& name = rec::get(g, "name");
        if (!name.is_null()) gpus += rec::text(name);
    }
    // "?" covers both an empty list and a single chip without a name.
    rows.push_back({"info", "Graphics", gpus.empty() ? "?" : gpus});
    const Rec& m = rec::get(data, "memory");
    if (!rec::is_empty(m))
        rows.push_back(
            {"info", "Memory",
             field(m, "total_gb") + " GB in " + field(m, "used") + " of " + field(m, "slots") + " slots"});
    const Rec& act = rec::get(s, "activation");
    // Only the exact text "Activated" is good; other text or a missing value gives "warn". That
    // colours this row but does not count as a problem, since findings() takes its problems from
    // the summary lines alone.
    rows.push_back({act.is_string() && act.get<std::string>() == "Activated" ? "good" : "warn", "Windows",
                    field(s, "os") + DOT + field(s, "activation")});
    return rows;
}

// The first battery's rows; none without a battery.
std::vector<ResultRow> battery_rows(const Rec& data) {
    const Rec& bats = rec::get(rec::get(data, "battery"), "batteries");
    // An empty result makes findings() leave out the Battery section, so a desktop shows no empty
    // heading.
    if (!bats.is_array() || bats.empty()) return {};
    const Rec& b = bats.at(0);
    std::vector<ResultRow> rows;
    const Rec& health = rec::get(b, "health_pct");
    eng::Verdict v = eng::battery_verdict(health);
    // Parsed separately from the verdict, which is given the raw value. A health of 87.4 reads
    // "87% of its original capacity", followed by the verdict's text.
    std::optional<double> h = rec::num(health);
    // Without a design capacity there is no percentage to give.
    rows.push_back({v.state, "Health",
                    (h ? numfmt::fixed(*h, 0) + "% of its original capacity" : std::string("not reported")) +
                        DOT + v.text});
    const Rec& cycles = rec::get(b, "cycles");
    rows.push_back({"info", "Charge cycles",
                    rec::is_empty(cycles) ? "Not reported by this battery" : thousands(cycles)});
    const Rec& full = rec::get(b, "full_mwh");
    const Rec& design = rec::get(b, "design_mwh");
    std::string cap;
    // Without the full capacity there is nothing to compare, so the row says "not reported" even
    // when the design capacity is known.
    if (full.is_null())
        cap = "not reported";
    else if (design.is_null())
        cap = thousands(full) + " mWh" + DOT + "design capacity not reported";
    else
        cap = thousands(full) + " of " + thousands(design) + " mWh";
    rows.push_back({"info", "Capacity", cap});
    return rows;
}

std::vector<ResultRow> storage_rows(const Rec& data, const Rec& drive_detail, const Rec& results,
                                    const std::map<std::string, eng::Verdict>& problems) {
    std::vector<ResultRow> rows;
    for (const Rec& dk : rec::as_list(rec::get(data, "disks"))) {
        // An entry without a size gets no row.
        if (rec::is_empty(rec::get(dk, "size"))) continue;
        const eng::Verdict v = eng::drive_verdict(dk, problems, drive_detail);
        std::string state = v.state;
        Rec health = nullptr;
        // The drive card's entry is a list of score and state. Where it exists it wins over the
        // values worked out here, so popup and card agree. A null score stays "not reported" and
        // disk_health_pct is not asked; only the closing text still comes from drive_verdict.
        const Rec& card = rec::get(drive_detail, number_key(rec::get(dk, "number")));
        if (card.is_array() && !card.empty()) {
            health = card.at(0);
            if (card.size() > 1 && card.at(1).is_string()) state = card.at(1).get<std::string>();
        } else if (auto pct = eng::disk_health_pct(dk)) {
            health = *pct;
        }
        const Rec& name = rec::get(dk, "name");
        rows.push_back({state, rec::is_empty(name) ? "Drive" : rec::text(name),
                        ui::gb(rec::get(dk, "size")) + DOT + "health " +
                            (health.is_null() ? std::string("not reported") : rec::text(health) + "%") + DOT +
                            v.text});
    }
    // The scan's result is listed with the drives, and test_rows skips the same key; change both
    // together, or it shows twice or not at all.
    if (rec::has(results, "surface")) {
        const Rec& r = rec::get(results, "surface");
        rows.push_back({rec::str(rec::get(r, "verdict"), "unknown"), "Bad-sector scan",
                        rec::str(rec::get(r, "summary"))});
    }
    // Reached with neither a drive nor a scan result. The key is empty, so the popup draws the
    // text without a key column.
    if (rows.empty()) rows.push_back({"unknown", "", "No storage reported"});
    return rows;
}

std::vector<ResultRow> test_rows(const Rec& results) {
    std::vector<ResultRow> rows;
    auto row = [&](const Rec& r, const std::string& name) -> ResultRow {
        // The long summary is preferred; a result that has only the short text shows that instead.
        std::string summary = rec::str(rec::get(r, "summary"));
        if (summary.empty()) summary = rec::str(rec::get(r, "short"));
        return {rec::str(rec::get(r, "verdict"), "unknown"), name, summary};
    };
    // Idle temperature appears only when measured, whereas the tests in the loop below get a "Not
    // run" row when they have no result.
    if (rec::has(results, "idle")) rows.push_back(row(rec::get(results, "idle"), "Idle temperature"));
    for (const auto& [key, name] : App::TEST_NAMES) {
        if (key == "surface") continue;  // shown under Storage
        if (rec::has(results, key))
            rows.push_back(row(rec::get(results, key), name));
        else
            rows.push_back({"unknown", name, "Not run"});
    }
    return rows;
}

}  // namespace

Findings findings(const std::vector<eng::Verdict>& lines, const Rec& data, const Rec& drive_detail,
                  const Rec& results, const std::map<std::string, eng::Verdict>& problems) {
    Findings f;
    int bad = 0;
    // Two passes put the bad lines before the warnings and keep the given order within each group.
    // Lines in other states are dropped.
    for (const char* want : {"bad", "warn"})
        for (const eng::Verdict& l : lines)
            if (l.state == want) f.problems.push_back({l.state, "", l.text});
    // Only whether this is above 0 matters. The headline counts bad lines and warnings together: 1
    // bad and 2 warnings give "3 problems found", while a single warning gives "1 thing to check".
    for (const ResultRow& p : f.problems) bad += p.state == "bad";
    const std::size_t n = f.problems.size();
    const std::string plural = n == 1 ? "" : "s";
    if (bad > 0) {
        f.state = "bad";
        f.headline = "✕  " + numfmt::integer(static_cast<std::int64_t>(n)) + " problem" + plural + " found";
    } else if (n > 0) {
        f.state = "warn";
        f.headline = "!  " + numfmt::integer(static_cast<std::int64_t>(n)) + " thing" + plural + " to check";
    } else {
        f.state = "good";
        f.headline = "✓  No problems found";
    }

    const Rec& s = rec::get(data, "system");
    // Maker and model are joined by a space, and a missing one leaves no stray space behind. With
    // neither, the name becomes "This computer".
    for (const char* key : {"maker", "model"}) {
        const Rec& v = rec::get(s, key);
        if (rec::is_empty(v)) continue;
        if (!f.name.empty()) f.name += " ";
        f.name += rec::text(v);
    }
    if (f.name.empty()) f.name = "This computer";

    f.sections.push_back({"This laptop", laptop_rows(data)});
    std::vector<ResultRow> bat = battery_rows(data);
    if (!bat.empty()) f.sections.push_back({"Battery", bat});
    f.sections.push_back({"Storage", storage_rows(data, drive_detail, results, problems)});
    f.sections.push_back({"Tests", test_rows(results)});
    return f;
}

Findings findings(const App& app) {
    // Collects the app's current state and leaves the decisions to the overload above, which works
    // from its arguments and needs no App object.
    return findings(app._summary_lines().first, app.data, app.drive_detail, app.results,
                    app.drive_problems_now());
}

QRect popup_geometry(int sw, int sh) {
    // Leaves a margin of 60 across and 80 down on small screens. For 1920 x 1080 the size is 760 x
    // 720 at (580, 120), a third of the spare height above the window; for 1024 x 600 it is 760 x
    // 520 at (132, 26). The position is relative to the screen's own corner.
    const int w = std::min(760, sw - 60), h = std::min(720, sh - 80);
    return QRect(ui::floor_div(sw - w, 2), std::max(0, ui::floor_div(sh - h, 3)), w, h);
}

ResultsPopup::ResultsPopup(App& app) {
    const Findings f = findings(app);
    const std::string head_col = ui::STATE_COL.get(f.state, C["accent"]);

    // Uses the screen the main window is on, then the primary one. With no screen at all, a size
    // of 1920 x 1080 is assumed so the layout still has numbers to work with.
    QScreen* screen = app.root ? app.root->screen() : QGuiApplication::primaryScreen();
    const QRect sg = screen ? screen->geometry() : QRect(0, 0, 1920, 1080);
    const QRect g = popup_geometry(sg.width(), sg.height());
    const int W = g.width();

    // Qt::Window makes this a separate window although it has a parent; the parent still deletes
    // it if the main window goes first.
    auto* w = new QWidget(app.root, Qt::Window | Qt::WindowStaysOnTopHint);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setObjectName("results_popup");
    w->setWindowTitle("Health check results");
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, C.q("bg"));
    w->setPalette(pal);
    // Needed for the palette colour set above to be painted as the background.
    w->setAutoFillBackground(true);
    // The screen's corner is added because popup_geometry starts from 0: on a second screen
    // beginning at x = 1920, an x of 580 becomes 2500.
    w->setGeometry(QRect(sg.topLeft() + g.topLeft(), g.size()));
    win = w;

    // Header band.
    auto* band = new ui::Frame(w, ui::tint(head_col, 0.14), 0);
    band->setObjectName("results_band");
    ui::pack(band, {Side::top, Fill::x});
    auto* headline = new ui::Label(band, f.headline, ui::font(24, true), head_col);
    headline->setObjectName("results_headline");
    ui::pack(headline, {Side::top, Fill::none, false, ui::pad(22, 22, 16, 0), Qt::AlignLeft});
    ui::pack(new ui::Label(band, f.name, ui::font(14), C["text"]),
             {Side::top, Fill::none, false, ui::pad(22, 22, 0, 14), Qt::AlignLeft});

    // Body.
    auto* holder = new QWidget(w);
    ui::pack(holder, {Side::top, Fill::both, true, ui::pad(10, 10, 8, 8)});
    QWidget* body = app._scroll(holder);

    // The problems box takes the colour of the worst of its items: the findings' state.
    const std::string problems_col = ui::STATE_COL.get(f.state, C["bad"]);
    // Draws a title and its rows, either inside the coloured problems box or, with a null box,
    // straight into the scrolled body. It captures locals by reference, so it may only be called
    // while the constructor runs.
    auto section = [&](const std::string& title, const std::vector<ResultRow>& rows, QWidget* box) {
        QWidget* parent = box ? box : body;
        auto* t = new ui::Label(parent, QString::fromStdString(title).toUpper().toStdString(),
                                ui::font(11, true), box ? problems_col : C["muted"]);
        ui::pack(t, {Side::top, Fill::none, false, ui::pad(box ? 14 : 8, 0, 10, 2), Qt::AlignLeft});
        const int side = box ? 12 : 6;
        for (const ResultRow& r : rows) {
            auto* row = new ui::Frame(parent, C["panel"], 8);
            row->setObjectName("result_row");
            ui::pack(row, {Side::top, Fill::x, false, ui::pad(side, side, 2, 2)});
            auto* dot = new ui::Label(row, "●", ui::font(12), ui::STATE_COL.get(r.state, C["accent"]));
            // A fixed width keeps the text beside the dots aligned from row to row.
            dot->setFixedWidth(18);
            dot->setAlignment(Qt::AlignCenter);
            ui::pack(dot, {Side::left, Fill::none, false, ui::pad(8, 0, 6, 6), Qt::AlignTop});
            // Problem rows carry no key, so they skip the key column and get the wider wrap below.
            if (!r.key.empty()) {
                auto* key = new ui::Label(row, r.key, ui::font(12), C["text2"]);
                key->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                key->set_wrap(150);
                key->setMinimumWidth(150);
                ui::pack(key, {Side::left, Fill::none, false, ui::pad(0, 0, 6, 6), Qt::AlignTop});
            }
            // Only "bad" and "warn" colour the text itself; for the other states the dot alone
            // shows the colour.
            const bool loud = r.state == "bad" || r.state == "warn";
            auto* value = new ui::Label(row, r.value, ui::font(12, true),
                                        loud ? ui::STATE_COL.get(r.state, C["text"]) : C["text"]);
            value->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            // The 150 between the two limits is the key column's width. At W = 760 the text wraps
            // at 660 without a key and at 510 with one.
            value->set_wrap(r.key.empty() ? W - 100 : W - 250);
            ui::pack(value, {Side::left, Fill::x, true, ui::pad(0, 10, 6, 6), Qt::AlignLeft});
        }
    };

    if (!f.problems.empty()) {
        const std::string box_bg = ui::tint(problems_col, 0.1);
        auto* box = new ui::Frame(body, box_bg, 12, 2, problems_col);
        box->setObjectName("problems_box");
        ui::pack(box, {Side::top, Fill::x, false, ui::pad(4, 4, 4, 6)});
        section("Problems found (" + numfmt::integer(static_cast<std::int64_t>(f.problems.size())) + ")",
                f.problems, box);
        // An empty strip that keeps the last row clear of the box's lower border.
        auto* strip = new QWidget(box);
        strip->setFixedHeight(6);
        ui::pack(strip, {Side::top, Fill::x, false, ui::pad(4, 4, 0, 4)});
    } else {
        auto* box = new ui::Frame(body, ui::tint(C["good"], 0.12), 12, 2, C["good"]);
        box->setObjectName("no_problems_box");
        ui::pack(box, {Side::top, Fill::x, false, ui::pad(4, 4, 4, 6)});
        ui::pack(
            new ui::Label(box, "✓  No problems found in the checks that ran", ui::font(14, true), C["good"]),
            {Side::top, Fill::none, false, ui::pad(14, 14, 12, 12), Qt::AlignLeft});
    }
    ui::pack(new ui::Label(body, "DETAILS", ui::font(12, true), C["text2"]),
             {Side::top, Fill::none, false, ui::pad(8, 0, 14, 0), Qt::AlignLeft});
    for (const ResultSection& s : f.sections) section(s.title, s.rows, nullptr);

    // Button bar.
    auto* bar = new QWidget(w);
    ui::pack(bar, {Side::top, Fill::x, false, ui::pad(16, 16, 0, 14)});
    ui::ButtonStyle close;
    close.width = 110;
    close.height = 36;
    close.radius = 10;
    close.font = ui::font(13, true);
    close.fill = C["panel2"];
    close.hover = C["line"];
    close.text_color = C["text"];
    // The window deletes itself when closed, so the button's action holds a pointer that turns
    // null instead of dangling.
    QPointer<QWidget> self = w;
    ui::pack(new ui::Button(bar, "Close", close,
                            [self] {
                                if (self) self->close();
                            }),
             {Side::right});
    // Starts as a copy of the Close style, so height, radius and font stay the same for both
    // buttons.
    ui::ButtonStyle save = close;
    save.width = 140;
    save.fill = C["accent"];
    save.hover = ui::fixed::ACCENT_HOVER;
    // Back to the style's default text colour, because the copy brought along the one chosen for
    // Close.
    save.text_color = ui::ButtonStyle{}.text_color;
    // Captured as a plain pointer, so the app has to outlive the window.
    App* a = &app;
    // Packed to the right after Close, so it sits to the left of Close with a gap of 8.
    ui::pack(new ui::Button(bar, "Save report", save, [a] { a->save_report(); }),
             {Side::right, Fill::none, false, ui::padx(0, 8)});
    auto* help =
        new ui::Label(bar, "Need a hand? A Kelvaro technician can check it with you remotely (paid).",
                      ui::font(11), C["muted"]);
    help->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // What the bar has left: its two side margins of 16, both buttons (110 and 140), the gap of 8
    // and a spare 12 are taken off, so W = 760 gives 458. A change to a button's width has to be
    // repeated here. The lower limit of 120 applies when W is under 422.
    help->set_wrap(std::max(120, W - 32 - 110 - 8 - 140 - 12));
    ui::pack(help, {Side::left});

    w->show();
    // Raised and focused again shortly after show(), once the event loop has had time to bring the
    // window up.
    guard::after(150, w, [w] {
        w->raise();
        w->activateWindow();
        w->setFocus(Qt::ActiveWindowFocusReason);
    });
}

}  // namespace vesk_health_auto
