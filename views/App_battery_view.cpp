// The Battery view: the Overview's battery tile and, on the Battery tab, the Battery card
// with its headline boxes and rows, the cell-check card and the capacity history chart.
#include <QDate>

#include "app/App.h"
#include "app/ui.h"
#include "battery_cells/vesk_battery_cells_card.h"
#include "core/vesk_clock.h"
#include "core/vesk_value_text.h"
#include "engine/vesk_health_engine.h"

using ui::C;
using ui::Fill;
using ui::Side;

namespace {

// Goes through QString so that the UTF-8 text is lowercased as Unicode; a bytewise tolower would
// miss letters outside ASCII.
std::string lower(const std::string& s) {
    return QString::fromStdString(s).toLower().toStdString();
}

// One headline box of the Battery card: key, value and an optional note.
void headline_box(QWidget* row, int column, const std::string& key, const std::string& value,
                  const std::string& colour, const std::string& note) {
    // The horizontal policy is Ignored so that a long value or note can't widen its own box.
    // Together with the equal column stretch set by the caller, this keeps the four boxes the same
    // width whatever they say.
    auto* box = new ui::Frame(row, C["panel2"], 10);
    box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ui::grid(box, 0, column, "nsew", ui::padx(3, 3));
    auto* k = new ui::Label(box, QString::fromStdString(key).toUpper().toStdString(), ui::font(9, true),
                            C["battery"]);
    ui::pack(k, {Side::top, Fill::none, false, ui::pad(12, 12, 8, 0), Qt::AlignLeft});
    auto* v = new ui::Label(box, value, ui::font(22, true), colour);
    // The box needs 8 px below its last line. That line is the value when there is no note,
    // otherwise the note, so the value gives up its bottom padding when a note follows.
    ui::pack(v, {Side::top, Fill::none, false, ui::pad(12, 12, 0, note.empty() ? 8 : 0), Qt::AlignLeft});
    if (!note.empty()) {
        auto* n = new ui::Label(box, note, ui::font(10), C["muted"]);
        n->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        n->setWordWrap(true);  // a quarter of the card is narrow: the note wraps inside its box
        ui::pack(n, {Side::top, Fill::x, false, ui::pad(12, 12, 0, 8)});
    }
}

}  // namespace

// Redraws the battery tile and the whole Battery tab from whatever `data` holds at the moment. It
// can run again as further readings come in: the tab is emptied first, and a part that is still
// absent shows as a dash or a default text instead of stopping the rest.
void App::_show_battery() {
    const Rec bats = rec::as_list(rec::get(rec::get(data, "battery"), "batteries"));
    Rec live = rec::get(data, "battery_live");
    // An empty object stands in for missing live readings, so the look-ups below need no check of
    // their own.
    if (!live.is_object()) live = Rec::object();
    const Rec& sys = rec::get(data, "system");
    // Tested before anything is touched, so without a tab the tile keeps its old content too.
    if (!bat_tab) return;

    // Everything goes except a cell-check card that is still alive: its work may still be
    // running, and the card is brought up to date below instead of being made again.
    QWidget* keep = bats.empty() ? nullptr : vesk_battery_cells::live_card(*this, bat_tab);
    // findChildren returns a list of its own, so deleting while looping over it is fine. Only
    // direct children are listed because each one takes its descendants with it; a recursive list
    // would hold pointers already freed. With no battery `keep` is null, and the cell-check card
    // goes as well.
    for (QWidget* w : bat_tab->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w != keep) delete w;

    // The count test comes first because operator[] would add an entry for a missing key. `t` may
    // be null from here on.
    ui::Tile* t = tile.count("bat") ? tile["bat"].data() : nullptr;
    if (bats.empty()) {
        // An absent "battery" key means the reader hasn't answered, so nothing is claimed yet. A
        // key that is there with an empty list is a real answer, and only that gives "No battery
        // found".
        if (!data.contains("battery")) return;  // only the live readings are in
        if (t) t->set("—", "No battery found", "unknown");
        auto* none = new ui::Label(bat_tab, "No battery detected (desktop PC or battery not connected).",
                                   ui::Font{}, C["muted"]);
        none->setFont(QFont());
        ui::pack(none, {Side::top, Fill::none, false, ui::pady(20, 20)});
        return;
    }

    // Only the first battery is shown. `b` refers into the local `bats`, so it must not be kept
    // beyond this call.
    const Rec& b = bats[0];
    const std::optional<double> health = rec::num(rec::get(b, "health_pct"));
    const eng::Verdict bv = eng::battery_verdict(health);
    std::string cycles_suffix =
        rec::is_empty(b, "cycles") ? "" : " · " + vtext::plain(rec::get(b, "cycles")) + " cycles";
    const Rec& trend = rec::get(b, "trend");
    const std::string tv = rec::str(rec::get(trend, "verdict"));
    std::string final_state = bv.state;
    // Only a "warn" or "bad" trend touches the state and the tile's text; "good" and "info" leave
    // the verdict from health alone. A battery with good health that fades fast therefore gets its
    // state from ui::worst over both, while bv.text still describes health.
    if (!trend.is_null() && (tv == "warn" || tv == "bad")) {
        cycles_suffix += " · losing ~" + vtext::fixed(rec::get(trend, "per_month"), 0) + "%/month";
        final_state = ui::worst(bv.state, tv);
    }
    const std::string health_text = health ? numfmt::fixed(*health, 0) + "%" : "—";

    // The last argument is a fraction: a health of 87 gives 0.87, and an unknown health gives 0.
    if (t) t->set(health_text, bv.text + cycles_suffix, final_state, health ? *health / 100 : 0.0);

    // The Battery card.
    auto* card = new ui::Card(bat_tab, "Battery", C["battery"],
                              "From Windows' own battery report and the battery driver.", "battery");
    ui::pack(card, {Side::top, Fill::x});
    card->set_badge(final_state, final_state == "good"   ? "Good"
                                 : final_state == "warn" ? "Worn"
                                 : final_state == "bad"  ? "Replace"
                                                         : "?");

    auto* boxes = new QWidget(card->body);
    ui::pack(boxes, {Side::top, Fill::x});
    QGridLayout* g = ui::grid_of(boxes);
    for (int i = 0; i < 4; ++i) g->setColumnStretch(i, 1);
    auto info_colour = [](const std::string& v) { return v == "N/A" ? C["muted"] : C["text"]; };
    headline_box(boxes, 0, "Health", health_text, ui::STATE_COL.get(final_state, C["text"]), "");
    // "N/A" also serves as a marker: info_colour mutes it, and the test below uses it to choose
    // the note. Change the text in all three places together.
    const std::string cycles = rec::is_empty(b, "cycles") ? "N/A"
                                                          : vtext::fixed(rec::get(b, "cycles"), 0,
                                                                         vtext::plain(rec::get(b, "cycles")));
    std::string cycles_note;
    if (cycles == "N/A") {
        // Both strings are lowercased so that the match doesn't depend on how the maker writes its
        // name. Maker and model must both match to get the first note.
        const std::string maker = lower(rec::str(rec::get(sys, "maker"))),
                          model = lower(rec::str(rec::get(sys, "model")));
        cycles_note = maker.find("dell") != std::string::npos && model.find("precision") != std::string::npos
                          ? "Not reported to Windows. Install Dell Precision Optimizer to read it"
                          : "This laptop's battery doesn't report it";
    } else if (!rec::is_empty(b, "cycles_source")) {
        cycles_note = "From " + vtext::plain(rec::get(b, "cycles_source"));
    }
    headline_box(boxes, 1, "Charge cycles", cycles, info_colour(cycles), cycles_note);
    // Only null counts as missing here, so a charge of 0 is still shown as a reading. The voltage
    // below differs: there 0 is treated as no reading.
    const std::string pct =
        rec::get(live, "percent").is_null() ? "—" : vtext::plain(rec::get(live, "percent")) + "%";
    headline_box(boxes, 2, "Charge now", pct, info_colour(pct), "");
    const std::optional<double> vv = rec::num(rec::get(live, "voltage_v"));
    const std::string volts = vv && *vv != 0 ? numfmt::fixed(*vv, 2) + " V" : "—";
    headline_box(boxes, 3, "Voltage", volts, info_colour(volts), "");

    // Key/value rows.
    std::string model;
    // Joins the parts that exist with a single space and leaves none over when one is missing.
    // With neither, the row says "Battery".
    for (const char* k : {"maker", "name"}) {
        const std::string part = vtext::plain_or(rec::get(b, k), "");
        if (part.empty()) continue;
        model += (model.empty() ? "" : " ") + part;
    }
    std::vector<ui::KvRow> rows;
    rows.push_back({"Model", model.empty() ? "Battery" : model});
    rows.push_back({"Chemistry", vtext::plain_or(rec::get(b, "chemistry"), "?")});
    if (!rec::is_empty(b, "serial")) rows.push_back({"Serial number", vtext::plain(rec::get(b, "serial"))});
    if (!rec::is_empty(b, "manufactured"))
        rows.push_back({"Manufactured", vtext::plain(rec::get(b, "manufactured"))});
    if (rec::num(rec::get(b, "temp_c")))
        rows.push_back({"Battery temperature", vtext::fixed(rec::get(b, "temp_c"), 1) + " °C"});
    rows.push_back({"Capacity when new", vtext::grouped(rec::get(b, "design_mwh")) + " mWh"});
    // One decimal here, none in the headline box: a health of 87.46 reads 87.5% in this row and
    // 87% above.
    rows.push_back(
        {"Capacity now", vtext::grouped(rec::get(b, "full_mwh")) +
                             (health ? " mWh  (" + numfmt::fixed(*health, 1) + "% of new)" : " mWh")});
    rows.push_back({"Energy left now", rec::is_empty(live, "remaining_mwh")
                                           ? "—"
                                           : vtext::grouped(rec::get(live, "remaining_mwh")) + " mWh"});
    // The order matters: charging wins over a discharge figure, and "On charger, full" is reached
    // only when the battery is neither charging nor reporting a discharge.
    std::string power = "—";
    if (rec::get(live, "charging") == true)
        power = "Charging at " + vtext::fixed(rec::get(live, "charge_w"), 1, "0.0") + " W";
    else if (!rec::is_empty(live, "discharge_w"))
        power = "Using " + vtext::fixed(rec::get(live, "discharge_w"), 1) + " W";
    else if (rec::get(live, "on_charger") == true)
        power = "On charger, full";
    rows.push_back({"Power", power});
    std::string runtime = "Shown when running on battery";
    // The cast drops any fraction of a minute, and 135 becomes "2 h 15 min". A missing or zero
    // value keeps the default text.
    if (auto mins = rec::num(rec::get(live, "minutes_left")); mins && *mins != 0) {
        const auto m = static_cast<long long>(*mins);
        runtime = std::to_string(m / 60) + " h " + std::to_string(m % 60) + " min";
    }
    rows.push_back({"Estimated runtime", runtime});
    rows.push_back({"Verdict", ui::KvValue(bv.text, ui::STATE_COL.get(final_state, C["text"]))});
    auto* kv_frame = new QWidget(card->body);
    ui::pack(kv_frame, {Side::top, Fill::x, false, ui::pady(10, 0)});
    ui::kv(kv_frame, rows, 620);

    // The cell check, below the Battery card.
    vesk_battery_cells::build_card(*this, bat_tab, b, live);

    // Capacity history, when the trend has enough readings behind it.
    const Rec hist = rec::as_list(rec::get(b, "history"));
    // Everything below belongs to the history card, so new rows or cards that don't depend on the
    // trend must go above this return.
    if (rec::is_empty(trend) || hist.size() < 3) return;
    auto* hc = new ui::Card(bat_tab, "Capacity history", C["battery"],
                            "Full-charge capacity as Windows recorded it since " +
                                vtext::plain(rec::get(trend, "since")) + " (" +
                                vtext::plain(rec::get(trend, "days")) +
                                " days). The cycle count isn't needed to see how fast a battery is wearing.",
                            "battery");
    ui::pack(hc, {Side::top, Fill::x, false, ui::pady(8, 0)});
    // Judged by the trend alone, not by final_state, so this badge can differ from the one on the
    // Battery card.
    hc->set_badge(tv, tv == "good"   ? "Stable"
                      : tv == "warn" ? "Faster than normal"
                      : tv == "bad"  ? "Failing fast"
                      : tv == "info" ? "Too early"
                                     : "?");

    std::vector<ui::CapacityPoint> pts;
    // Each entry is an array of date, full capacity and design capacity, in that order. Shorter or
    // malformed entries are skipped, so fewer points than hist.size() may remain.
    for (const Rec& h : hist) {
        if (!h.is_array() || h.size() < 3) continue;
        pts.push_back({rec::text(h[0]), vtext::num0(h[1]), vtext::num0(h[2])});
    }
    // Today's reading is added as the last point, so three usable entries give a chart of four
    // points.
    pts.push_back({vclock::now().date().toString(Qt::ISODate).toStdString(),
                   vtext::num0(rec::get(b, "full_mwh")), vtext::num0(rec::get(b, "design_mwh"))});
    const std::string col = tv == "good" ? C["battery"] : ui::STATE_COL.get(tv, C["battery"]);
    // Without a current design capacity, the one in the newest-placed (last) history entry is
    // used.
    double design = vtext::num0(rec::get(b, "design_mwh"));
    if (design == 0 && !hist.empty() && hist.back().is_array() && hist.back().size() >= 3)
        design = vtext::num0(hist.back()[2]);
    // The resize handler below runs long after this function has returned, so it holds copies of
    // the points, design capacity and colour. Capturing them by reference would leave it reading
    // dead locals.
    auto* canvas = new ui::Canvas(hc->body, 190, C["panel2"]);
    canvas->setFixedHeight(190);
    ui::pack(canvas, {Side::top, Fill::x});
    // Drawn at every size change (the first layout included) at the canvas's new width.
    canvas->on_resize = [canvas, pts, design, col] { ui::cap_chart(canvas, pts, design, col); };
    auto* line = new ui::Label(hc->body,
                               vtext::fixed(rec::get(trend, "first_pct"), 0) + "% → " +
                                   vtext::fixed(rec::get(trend, "now_pct"), 0) + "% of new  ·  " +
                                   vtext::plain(rec::get(trend, "text"), ""),
                               ui::font(12, true), ui::STATE_COL.get(tv, C["text"]));
    line->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    line->set_wrap(1000);
    ui::pack(line, {Side::top, Fill::x, false, ui::pady(8, 0)});
}
