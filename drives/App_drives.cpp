// The Storage tab's drive cards and the Overview drive tile: the cards are built at once
// from Windows' figures, each drive's own health data is fetched on a worker thread per
// card, and every paint judges the drive afresh from that data, Windows' verdict and the
// last bad-sector scan of the disk.
#include <algorithm>
#include <exception>

#include <QBoxLayout>

#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_format.h"
#include "core/vesk_guard.h"
#include "drives/vesk_disk_rings.h"
#include "drives/vesk_disk_smart.h"
#include "drives/vesk_disk_surface.h"
#include "drives/vesk_disk_view.h"
#include "drives/vesk_drive_card.h"
#include "drives/vesk_speed_panel.h"
#include "drives/vesk_surface_card.h"
#include "engine/vesk_health_engine.h"

using ui::C;
using ui::Fill;
using ui::Side;
using vesk_disk_smart::SmartPair;
using vesk_disk_view::DriveCard;
using vesk_disk_view::SmartRow;

namespace {

std::string join(const std::vector<std::string>& parts, const std::string& sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? sep : "") + parts[i];
    return out;
}

// `first` picks the words for the badge that _show_drives sets from Windows' verdict; _drive_alarm
// passes false once drive_state has judged the drive, so "good" then reads "Healthy" and "bad"
// reads "FAILING".
std::string badge_text(const std::string& st, bool first) {
    if (st == "good") return first ? "Good" : "Healthy";
    if (st == "warn") return "Caution";
    if (st == "bad") return first ? "Bad" : "FAILING";
    if (st == "unknown") return "Not reported";
    return "?";
}

// Places `child` (already packed into its parent's stacking layout) just before `before`.
void move_before(QWidget* child, QWidget* before) {
    // Works on the layout of the child's parent, so both widgets have to sit in the same box; a
    // child that is not packed yet is left alone.
    auto* box = qobject_cast<QBoxLayout*>(child->parentWidget() ? child->parentWidget()->layout() : nullptr);
    if (!box) return;
    const int from = box->indexOf(child), to = box->indexOf(before);
    if (from < 0 || to < 0 || from < to) return;
    // The child lies after `before` here, so taking it out does not shift `to`: with `before` at 2
    // and the child at 5, the child goes back in at 2 and `before` moves to 3.
    QLayoutItem* item = box->takeAt(from);
    box->insertItem(to, item);
}

// The NVMe rows of the SMART table.
std::vector<SmartRow> nvme_rows(const Rec& d) {
    auto g = [&d](const char* k) { return disk_rings::grouped_count(rec::get(d, k)); };
    auto p = [&d](const char* k) { return disk_rings::plain_count(rec::get(d, k)); };
    auto n = [&d](const char* k) { return disk_rings::count_of(rec::get(d, k)); };
    const bool cw_zero = n("critical_warning") && *n("critical_warning") == 0;
    const auto spare = n("available_spare"), limit = n("spare_threshold"), used = n("percentage_used");
    const auto me = n("media_errors"), crit = n("critical_temp_minutes");
    // The last member of a row says whether its figure is fine. A spare, limit, wear or error
    // count that the drive did not report gives false, since the checks ask for the value first;
    // the 60 minutes match the limit in own_findings.
    return {
        {"Critical warning", cw_zero ? "None" : "Yes (" + p("critical_warning") + ")", cw_zero},
        {"Available spare", p("available_spare") + "% (limit " + p("spare_threshold") + "%)",
         spare && limit && *spare >= *limit},
        {"Percentage used", p("percentage_used") + "%", used && *used < 90},
        {"Data read / written",
         App::_tb(rec::get(d, "data_read_bytes")) + " / " + App::_tb(rec::get(d, "data_written_bytes")),
         true},
        {"Power cycles · unsafe shutdowns", g("power_cycles") + " · " + g("unsafe_shutdowns"), true},
        {"Media errors · error log entries", g("media_errors") + " · " + g("error_log_entries"),
         me && *me == 0},
        {"Minutes above warning / critical temp",
         g("warning_temp_minutes") + " / " + g("critical_temp_minutes"), crit && *crit < 60},
    };
}

// The last scan, when it is of disk `number`.
const surf::SurfaceScan* scan_of(const App& app, const std::string& number) {
    // The number is compared as text, the form in which drives are keyed here; the pointer is
    // borrowed from app.surf_scan and holds only as long as that scan does.
    return app.surf_scan && std::to_string(app.surf_scan->disk) == number ? app.surf_scan.get() : nullptr;
}

std::string pad3(const Rec& id) {
    std::string s = rec::text(id);
    return s.size() < 3 ? std::string(3 - s.size(), ' ') + s : s;
}

// The same drive in two records of the inventory.
bool same_drive(const Rec& a, const Rec& b) {
    // A disk number alone can pass to another disk after one is unplugged, so name, size and
    // serial tail have to match too before old health data is used again.
    for (const char* k : {"number", "name", "size", "serial_tail"})
        if (rec::get(a, k) != rec::get(b, k)) return false;
    return true;
}

// The worst of the drives' conditions that are known; "unknown" when none is: a drive that
// could not be judged is no sign of a sound one.
std::string worst_known(const std::vector<Rec>& states) {
    std::vector<Rec> known;
    for (const Rec& st : states)
        if (st != "unknown") known.push_back(st);
    return known.empty() ? "unknown" : ui::worst(known);
}

}  // namespace

std::string App::_tb(const Rec& n) {
    // Decimal units: 1.5e12 bytes give "1.50 TB", 250e9 give "250 GB". count_of also takes counts
    // kept as digit text, and a missing one is stated as such instead of as 0.
    const auto v = disk_rings::count_of(n);
    if (!v) return "not reported";
    if (*v >= 1e12) return numfmt::grouped(*v / 1e12, 2) + " TB";
    return numfmt::grouped(*v / 1e9, 0) + " GB";
}

// Rebuilds in a fixed order: old cards go, the scan and speed cards are brought up to date, every
// disk with a size gets a card and a fetch, and the tile is set last from figures gathered in the
// loop. Without the tab nothing happens, not even to the tile.
void App::_show_drives(const Rec& disks) {
    if (!drv_tab) return;
    // Direct children suffice, as a deleted widget takes its own children along. The scan and
    // speed cards outlive the rebuild; the QPointers to the old drive cards turn null, which is
    // how late fetches notice.
    for (QWidget* w : drv_tab->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w != surf_card.data() && w != speed_card.data()) delete w;
    surfc::drives_refreshed(*this);
    speedp::fill_menu(*this);

    drive_cards.clear();
    std::optional<std::int64_t> lowest;
    std::optional<double> hottest;
    std::vector<Rec> states;  // the cards' conditions before their SMART data

    std::vector<Rec> shown;
    for (const Rec& dk : rec::as_list(disks))
        if (!rec::is_empty(dk, "size")) shown.push_back(dk);

    // One ATA query for the ATA drives of this rebuild, matched against all of them at once.
    std::vector<std::string> ata_names;
    for (const Rec& dk : shown)
        if (disk_smart::ata_bus(rec::str(rec::get(dk, "bus"))))
            ata_names.push_back(rec::str(rec::get(dk, "name")));
    // Held by a shared pointer because the workers that use it end at different times; with no ATA
    // drive there is nothing to share.
    auto ata = ata_names.empty() ? nullptr : std::make_shared<disk_smart::AtaShare>(ata_names);

    // The cards' own tile updates would each draw a ring that the end of this rebuild
    // replaces.
    _drive_tile_held = true;
    // Clears the hold on every way out of this function, an exception included; otherwise
    // _drive_tile would stay silent afterwards.
    struct Release {
        bool& held;
        ~Release() { held = false; }
    } release{_drive_tile_held};
    std::size_t ata_index = 0;
    for (const Rec& dk : shown) {
        const std::string st = eng::disk_verdict(dk).state;
        const std::optional<std::int64_t> pct = eng::disk_health_pct(dk);
        if (pct) lowest = lowest ? std::min(*lowest, *pct) : *pct;
        if (auto t = rec::num(rec::get(dk, "temp")); t && *t != 0)
            hottest = hottest ? std::max(*hottest, *t) : *t;

        auto* card = new DriveCard(drv_tab,
                                   rec::str(rec::get(dk, "name")) + "  ·  " + ui::gb(rec::get(dk, "size")) +
                                       "  ·  " + rec::str(rec::get(dk, "bus")),
                                   C["drives"], "", "drives");
        ui::pack(card, {Side::top, Fill::x, false, ui::pady(0, 8)});
        card->set_badge(st, badge_text(st, true));
        card->dk = dk;
        card->smart.reset();
        drive_cards.push_back(card);
        _drive_boxes(card, dk, std::nullopt);
        // The tile states what the card does: the drive's condition before its SMART data.
        states.push_back(card->state);

        const bool on_ata = disk_smart::ata_bus(rec::str(rec::get(dk, "bus")));
        // The fetch can end after another rebuild has deleted the card; the QPointer is null then
        // and the result is dropped.
        QPointer<DriveCard> cp = card;
        auto deliver = guard::to_ui_paced(card, [this, cp](SmartPair pair) {
            if (!cp) return;
            _drive_boxes(cp, cp->dk, pair);
            // The scan's result rings judge the drive from the same data as its card.
            if (surf_scan && rec::text(rec::get(cp->dk, "number")) == std::to_string(surf_scan->disk))
                surfc::_show_rings(*this);
        });
        // ata_index counts the ATA drives in the same order, by the same bus test, as ata_names
        // was filled: for an NVMe drive followed by two ATA ones, those two get 0 and 1. A change
        // to one loop needs the same change in the other.
        _drive_smart(dk, on_ata ? ata : nullptr, on_ata ? ata_index++ : 0, deliver);
    }

    if (shown.empty()) {
        auto* none =
            new ui::Label(drv_tab, "No storage (SSD / hard disk) reported.", ui::font(11), ui::C["muted"]);
        ui::pack(none, {Side::top, Fill::none, false, ui::pady(20, 20)});
    }

    ui::Tile* t = tile.count("dsk") ? tile["dsk"].data() : nullptr;
    if (!t) return;
    if (lowest) {
        const std::size_t n = shown.size();
        std::string sub = std::to_string(n) + " drive" + (n == 1 ? "" : "s");
        if (hottest) sub += " · up to " + numfmt::fixed(*hottest, 0) + " °C";
        t->set(std::to_string(*lowest) + "%", sub, worst_known(states), static_cast<double>(*lowest) / 100.0);
    } else {
        t->set("—", ui::is_admin() ? "Not reported by the drive" : "Needs administrator", "unknown");
    }
}

void App::_drive_smart(const Rec& dk, std::shared_ptr<disk_smart::AtaShare> ata, std::size_t ata_index,
                       std::function<void(SmartPair)> deliver) {
    // Everything the worker needs is copied or moved into it, as the caller's record may be gone
    // before fetch returns. The fetch runs on the worker; the card is touched only through
    // `deliver`, by way of the wrapper made in _show_drives.
    guard::daemon("drive smart " + rec::text(rec::get(dk, "number")),
                  [dk, ata = std::move(ata), ata_index, deliver = std::move(deliver)] {
                      deliver(disk_smart::fetch(dk, ata, ata_index));
                  });
}

std::optional<SmartPair> App::_smart_for(const Rec& dk, const std::optional<SmartPair>& smart) const {
    // Order of choice: this fetch when it has data, then what the same drive gave before, then
    // `smart` as it came, since an empty result still carries the reason shown as a note.
    if (smart && smart->has_data()) return smart;
    auto it = drive_smart_seen.find(rec::text(rec::get(dk, "number")));
    if (it != drive_smart_seen.end() && same_drive(it->second.first, dk)) return it->second.second;
    return smart;
}

// Judges and repaints one card. It is called without data on a rebuild, with the result when a
// fetch lands, and again after a scan. The order inside matters: remember the data, judge, record
// the problem, set the alarm, fill the table, then update the tile and the overall verdict.
void App::_drive_boxes(DriveCard* card, const Rec& dk, const std::optional<SmartPair>& fetched) {
    if (!card || !card->body) return;
    ui::destroy_children(card->body);
    const std::string number = rec::text(rec::get(dk, "number"));
    // Missing data is no sign of health: a card made again, or a fetch that came back
    // empty this time, is judged from the data the drive gave before in this inventory.
    if (fetched && fetched->has_data()) drive_smart_seen[number] = {dk, *fetched};
    const std::optional<SmartPair> smart = _smart_for(dk, fetched);
    if (smart) card->smart = smart;
    const std::string kind = smart ? smart->kind : "";
    const Rec data = smart && smart->has_data() ? smart->data : Rec(nullptr);
    const bool have = !data.is_null();
    // Taken before drive_problems and drive_detail change below; the comparison at the end redraws
    // the overall verdict only when this drive's part of it differs.
    const eng::Verdict said_before = eng::drive_verdict(dk, drive_problems_now(), drive_detail);

    // The drive's one condition: its own data, Windows' verdict, the last scan of this disk.
    const disk_rings::DriveState judged =
        disk_rings::drive_state(dk, smart.value_or(SmartPair{}), scan_of(*this, number));
    const std::string& st = judged.state;
    card->state = st;
    const std::vector<std::string>& bad = judged.bad;
    const std::vector<std::string>& warn = judged.warn;

    // What the overall verdict reads for this drive.
    if (!drive_problems) drive_problems.emplace();
    std::vector<std::string> all = bad;
    all.insert(all.end(), warn.begin(), warn.end());
    // A drive with reasons is entered under its number and one without is erased, so a drive that
    // is fine again leaves no old warning behind.
    if (!all.empty())
        (*drive_problems)[number] = {
            st, (st == "bad" ? "FAILING, back up now: " : "needs attention: ") + join(all, "; ")};
    else
        drive_problems->erase(number);

    _drive_alarm(card, st, bad, warn);

    std::vector<SmartRow> rows;
    if (kind == "nvme" && have) {
        rows = nvme_rows(data);
    } else if (kind == "ata" && have) {
        if (rec::get(data, "predict_failure") == true)
            rows.push_back({"Drive's own failure prediction", "FAILING: back up now", false});
        if (const Rec& attrs = rec::get(data, "attrs"); attrs.is_array())
            for (const Rec& a : attrs) {
                // A critical attribute fails its row from a raw count of 1 on; own_findings uses
                // the same test, so the table and the card's reasons agree.
                const bool crit =
                    rec::get(a, "critical") == true && disk_rings::count0(rec::get(a, "raw")) > 0;
                rows.push_back({pad3(rec::get(a, "id")) + "  " + rec::str(rec::get(a, "name")),
                                disk_rings::plain_count(rec::get(a, "value")) + " / " +
                                    disk_rings::plain_count(rec::get(a, "worst")) + " · raw " +
                                    disk_rings::grouped_count(rec::get(a, "raw")),
                                !crit});
            }
    }

    std::optional<std::string> note;
    // Without `smart` no fetch has answered yet, so no note is given. A fetch without a table
    // points to missing rights when it says so itself, or when it gives no reason and the program
    // is not running as administrator.
    if (rows.empty() && smart)
        note = smart->why == det::NoData::needs_admin || (smart->why == det::NoData::none && !ui::is_admin())
                   ? "Detailed health needs administrator rights."
                   : "This drive (or its USB adapter) doesn't share detailed health data.";

    const std::optional<std::int64_t> h =
        disk_view::render(*this, *card, dk, kind, data, st, bad, warn, rows, note);
    // A percentage counts for the tile when the drive's own data is there or the record's "smart"
    // is true. The order of the entry (health, state, temperature) is what _drive_tile reads by
    // index.
    if (h && (have || rec::get(dk, "smart") == true)) {
        const Rec temp = kind == "nvme" && have ? rec::get(data, "temp_c") : rec::get(dk, "temp");
        // "unknown" stays: a figure from Windows' wear counter alone says nothing of errors.
        drive_detail[number] = Rec::array({*h, st, temp});
        _drive_tile();
    }

    // The overall verdict states every drive's condition: redraw it when this drive's changed.
    if (eng::drive_verdict(dk, drive_problems_now(), drive_detail) != said_before && _core_keys_in())
        _summary();
}

const std::map<std::string, eng::Verdict>& App::drive_problems_now() const {
    static const std::map<std::string, eng::Verdict> none;
    return drive_problems ? *drive_problems : none;
}

void App::_drive_alarm(DriveCard* card, const std::string& st, const std::vector<std::string>& bad,
                       const std::vector<std::string>& warn) {
    // One banner at most: the old one goes first, so a repaint of a failing drive does not stack a
    // second one.
    if (card->alarm) delete card->alarm.data();
    card->alarm = nullptr;
    card->set_badge(st, badge_text(st, false));

    if (st == "bad") {
        card->set_border_color(C["bad"]);
        card->set_border_width(3);
        card->set_fill(ui::tint(C["bad"], 0.07, C["panel"]));
    } else if (st == "warn") {
        card->set_border_color(C["warn"]);
        card->set_border_width(3);
        card->set_fill(ui::tint(C["warn"], 0.06, C["panel"]));
    } else {
        card->set_border_color(st == "good" ? C["good"] : C["line"]);
        card->set_border_width(st == "good" ? 2 : 1);
        card->set_fill(C["panel"]);
        return;
    }

    const bool failing = st == "bad";
    auto* banner = new ui::Frame(card, failing ? C["bad"] : ui::tint(C["warn"], 0.22, C["panel"]), 10);
    banner->setObjectName("alarm");
    auto* head = new ui::Label(banner,
                               failing ? "✕  THIS DRIVE IS FAILING — BACK UP YOUR FILES NOW"
                                       : "!  NEEDS ATTENTION — keep a backup of your files",
                               ui::font(failing ? 16 : 15, true), failing ? ui::fixed::ON_FILL : C["warn"]);
    head->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ui::pack(head, {Side::top, Fill::x, false, ui::pad(14, 14, 10, 0)});
    std::vector<std::string> all = bad;
    all.insert(all.end(), warn.begin(), warn.end());
    const std::string why = failing
                                ? "Why: " + join(all, "; ") +
                                      ". It can stop working at any moment: copy your photos and documents "
                                      "to another disk before "
                                      "anything else, then replace it."
                                : "Why: " + join(warn, "; ") + ". Not failing yet, but check it again soon.";
    auto* text = new ui::Label(banner, why, ui::font(12), failing ? ui::fixed::ON_FILL : C["text"]);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->set_wrap(1100);
    ui::pack(text, {Side::top, Fill::x, false, ui::pad(14, 14, 2, 10)});
    // Packing puts the banner at the end of the card; it has to be in the layout before
    // move_before can lift it above the body.
    ui::pack(banner, {Side::top, Fill::x, false, ui::pad(14, 14, 10, 0)});
    move_before(banner, card->body);
    card->alarm = banner;
}

// Sums up drive_detail for the tile: entries [96, "good", 41] and [72, "warn", 55] give "72%", "up
// to 55 °C · lowest shown" and the worse of the two states. While _show_drives holds the tile,
// nothing is drawn.
void App::_drive_tile() {
    if (_drive_tile_held || !drive_detail.is_object() || drive_detail.empty()) return;
    std::optional<double> health, hottest;
    std::vector<Rec> states;
    for (const auto& item : drive_detail.items()) {
        const Rec& v = item.value();
        if (!v.is_array() || v.empty()) continue;
        if (auto h = rec::num(v[0])) health = health ? std::min(*health, *h) : *h;
        if (v.size() > 1) states.push_back(v[1]);
        if (v.size() > 2)
            if (auto t = rec::num(v[2]); t && *t != 0) hottest = hottest ? std::max(*hottest, *t) : *t;
    }
    if (!health) return;
    std::size_t n = 0;
    // The count comes from the inventory, not from drive_detail, so drives without a health figure
    // are counted too.
    for (const Rec& dk : rec::as_list(rec::get(data, "disks")))
        if (!rec::is_empty(dk, "size")) ++n;
    std::string sub = std::to_string(n) + " drive" + (n == 1 ? "" : "s");
    if (hottest) sub += " · up to " + numfmt::fixed(*hottest, 0) + " °C";
    if (drive_detail.size() > 1) sub += " · lowest shown";
    ui::Tile* t = tile.count("dsk") ? tile["dsk"].data() : nullptr;
    if (t) t->set(numfmt::fixed(*health, 0) + "%", sub, worst_known(states), *health / 100.0);
}

void App::surface_finished() {
    if (!surf_scan) return;
    const std::string state = surf_scan->state();
    if (state != "done" && state != "stopped") return;
    // A scan that read blocks scores the drive, and its scores can change the drive's state.
    if (surf_scan->blocks() == 0) return;
    const std::string disk = std::to_string(surf_scan->disk);
    // A copy, so that the loop stays valid if a repaint leads to a change of drive_cards; cards
    // deleted meanwhile read as null and are skipped.
    const std::vector<QPointer<DriveCard>> cards = drive_cards;
    for (const QPointer<DriveCard>& card : cards) {
        // One card that throws is logged and the rest are still repainted.
        try {
            // The stored data is passed again, as the scan changes the judgement but not what the
            // drive reported.
            if (card && rec::text(rec::get(card->dk, "number")) == disk)
                _drive_boxes(card, card->dk, card->smart);
        } catch (const std::exception& e) {
            ui::log(std::string("surface repaint: ") + e.what());
        } catch (...) {
            ui::log("surface repaint: unknown failure");
        }
    }
}
