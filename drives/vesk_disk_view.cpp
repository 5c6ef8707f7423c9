/*
 * Turns one drive's records into the contents of its card: a health ring with a verdict sentence,
 * boxes for the time worked and the life left, key-number chips and a folding SMART table.
 * render() drives it all. It takes the score from health(), the hours and wear from worked_hours()
 * and wear_used(), passes those to life_left(), and lays out the chips that stats() and
 * speed_chip() return. Those functions build only values and texts; the widgets come from render()
 * and the small helpers just before it. Which tables are open is kept in App, not in the widgets.
 */
#include "drives/vesk_disk_view.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QGridLayout>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>

#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_format.h"
#include "core/vesk_guard.h"
#include "core/vesk_value_text.h"
#include "drives/vesk_disk_rings.h"
#include "drives/vesk_disk_speed.h"
#include "drives/vesk_disk_surface.h"

namespace rings = vesk_disk_rings;
using ui::C;
using ui::Fill;
using ui::Side;

namespace vesk_disk_view {

namespace {

std::int64_t to_int(double v) {
    // Casting a double outside the int64 range is undefined, so NaN and infinities become 0 and
    // the rest is held within 9.0e18, just under the type's limit of about 9.22e18.
    if (!std::isfinite(v)) return 0;
    return static_cast<std::int64_t>(std::clamp(v, -9.0e18, 9.0e18));
}

// An object without keys counts as no log, which sends callers on to their other sources.
bool present(const Rec& d) {
    return d.is_object() && !d.empty();
}

std::string s_unless_one(std::int64_t n) {
    return n == 1 ? "" : "s";
}

std::string with_sep(std::int64_t n) {
    return numfmt::grouped(n);
}

}  // namespace

// Tries the sources in order: the NVMe log, the drive record's hours, then ATA attribute 9. A 0 in
// the NVMe log is returned as it is, while a 0 in the record moves on to the next source. Users of
// the result therefore have to treat 0 like nothing, as life_left() and render() do.
std::optional<std::int64_t> worked_hours(const Rec& dk, const std::string& kind, const Rec& d) {
    if (kind == "nvme" && present(d))
        if (auto h = rings::count_of(rec::get(d, "power_on_hours"))) return to_int(*h);
    if (auto h = rec::num(rec::get(dk, "hours")); h && *h != 0 && std::isfinite(*h)) return to_int(*h);
    if (kind == "ata") {
        const Rec a = rings::ata_attr(d, 9);
        const double raw = rings::count0(rec::get(a, "raw"));
        // Only the low 32 bits are taken as hours: a raw of 4,294,972,296 (2^32 + 5,000) gives
        // 5,000. The result is 0 when only higher bits are set.
        if (raw != 0) return static_cast<std::int64_t>(static_cast<std::uint64_t>(raw) & 0xFFFFFFFFULL);
    }
    return std::nullopt;
}

// Percent of the rated life used. An NVMe drive's own figure is not limited to 100 here;
// life_left() deals with larger values. An NVMe drive with an empty log takes the same way as the
// other kinds.
std::optional<std::int64_t> wear_used(const Rec& dk, const std::string& kind, const Rec& d) {
    if (kind == "nvme" && present(d)) return to_int(rings::count0(rec::get(d, "percentage_used")));
    return rings::used_without_log(dk, kind, d);
}

// The plural follows the rounded number, not the input: 1.2 reads "1 day" and 0.3 reads "0 days".
std::string days_text(double days) {
    const std::int64_t r = numfmt::round_int(days);
    return with_sep(r) + " day" + s_unless_one(r);
}

// Changes unit with size: 45 days is "about 1 month" (45 / 30.4 = 1.48), 364 is "about 12 months"
// and 400 is "about 1.1 years". From ten years on the decimal is dropped.
std::string years_text(double days) {
    if (days < 30) return "less than a month";
    if (days < 365) {
        const std::int64_t m = numfmt::round_int(days / 30.4);
        return "about " + std::to_string(m) + " month" + s_unless_one(m);
    }
    const double y = days / 365;
    return "about " + numfmt::fixed(y, y < 10 ? 1 : 0) + " years";
}

// Decides in a fixed order: a drive judged bad gets no projection, a hard disk without a wear
// figure is projected from its head parkings, missing wear is explained, and only then is the wear
// percentage projected. Both projections assume that the drive goes on being used at its past
// rate.
LifeLeft life_left(std::optional<std::int64_t> hours, std::optional<std::int64_t> used, bool is_hdd,
                   std::optional<std::int64_t> parkings, const std::string& st) {
    if (st == "bad") return {"Replace now", "It is failing: copy your files to another disk first.", "bad"};
    const std::string rated = with_sep(HDD_PARKINGS_RATED);
    // Both counts must be non-zero: the parkings are a divisor below, and zero hours would project
    // zero days left for a disk that merely doesn't report its time.
    if (!used && is_hdd && parkings && *parkings != 0 && hours && *hours != 0) {
        const std::int64_t p = *parkings;
        if (p >= HDD_PARKINGS_RATED)
            return {
                "0 days",
                "its heads parked " + with_sep(p) + " times, past the about " + rated + " it is rated for",
                "bad"};
        // The parkings that remain, at the past rate. A disk at exactly half its rating has as
        // long to go as it has worked: 8,760 hours give 365 days. That is "warn", since "good"
        // starts at 730 days and "bad" lies below 180.
        const double days = static_cast<double>(*hours) * static_cast<double>(HDD_PARKINGS_RATED - p) /
                            static_cast<double>(p) / 24;
        std::string sub =
            "from head parkings: " + with_sep(p) + " of about " + rated + " rated, at the same use";
        if (st == "warn") sub += "; bad sectors can shorten this a lot";
        const std::string state = st == "warn" ? "warn" : days >= 730 ? "good" : days >= 180 ? "warn" : "bad";
        if (days > TEN_YEARS_DAYS) return {"10+ years", sub, state};
        return {days_text(days), years_text(days) + " · " + sub, state};
    }
    // From here a missing wear figure ends in "No estimate"; the three texts differ only in what
    // they say is missing. The state is "info" because no figure is no sign of trouble.
    if (!used) {
        if (is_hdd && parkings && *parkings != 0)
            return {
                "No estimate",
                "This hard disk doesn't report its power-on time, so its head parkings can't be turned into "
                "days. Its health drops as soon as a sector goes bad, so check the sector numbers below.",
                "info"};
        if (is_hdd)
            return {"No estimate",
                    "This hard disk doesn't report head parkings, its only wear counter. Its health drops as "
                    "soon "
                    "as a sector goes bad, so check the sector numbers below.",
                    "info"};
        return {"No estimate", "This drive doesn't report how much of its life it has used.", "info"};
    }
    const std::int64_t u = *used;
    // Settled before the projection, where 100 - u would be zero or negative and so would the
    // days.
    if (u >= 100)
        return {"0 days", "It has used all of its rated life. It can still work, but replace it soon.",
                "bad"};
    // Zero wear can't be projected, as it is the divisor below.
    if (u <= 0) return {"Like new", "Less than 1% of its rated life used so far.", "good"};
    // Without hours there is no rate of use, so the answer stays a percentage: 20 used gives "80%
    // left".
    if (!hours || *hours == 0)
        return {std::to_string(100 - u) + "% left",
                "Power-on time isn't reported, so it can't be turned into days.", "info"};
    // Example: 20% used in 8,760 hours leaves 8,760 x 80 / 20 / 24 = 1,460 days, which is "good".
    const double days =
        static_cast<double>(*hours) * static_cast<double>(100 - u) / static_cast<double>(u) / 24;
    std::string state = days >= 730 ? "good" : days >= 180 ? "warn" : "bad";
    // A warning on the drive lowers "good" to "warn" but never lifts "bad".
    if (st == "warn" && state == "good") state = "warn";
    if (days > TEN_YEARS_DAYS)
        return {"10+ years",
                "more than " + with_sep(TEN_YEARS_DAYS) + " days of powered-on time at the same use", state};
    return {days_text(days), years_text(days) + " of powered-on time at the same use", state};
}

// A scan of this same disk that is done or stopped and handled at least one block decides the
// score, through disk_scores(). While a scan runs, or after one that failed, the score comes from
// smart_health() instead, and the read-speed fields keep their defaults.
Health health(const App& app, const Rec& dk, const std::string& kind, const Rec& d) {
    const auto& sc = app.surf_scan;
    if (sc && std::to_string(sc->disk) == rec::text(rec::get(dk, "number"))) {
        const std::string state = sc->state();
        if ((state == "done" || state == "stopped") && sc->blocks() != 0) {
            rings::DiskScores s = rings::disk_scores(app, *sc);
            return {s.health, s.reasons, s.perf, s.note};
        }
    }
    rings::SmartHealth sh = rings::smart_health(dk, kind, d);
    Health out;
    out.h = sh.start;
    out.reasons = sh.reasons;
    for (const rings::Cap& c : sh.caps) {
        // Caps don't add up: the lowest one wins, while the reason of each is listed. A start of
        // 100 with caps of 80 and 60 gives 60.
        out.h = std::min(out.h, c.cap);
        out.reasons.push_back(c.reason);
    }
    if (sh.caps.empty()) out.reasons.push_back("no errors reported");
    return out;
}

std::string word_for(std::int64_t h, const std::string& st) {
    return rings::health_word(static_cast<double>(h), st);
}

// Builds the chips in the order they are shown: temperature, then those of the NVMe log or the ATA
// attributes, then the scan's read speed. The first and last appear only when there is a figure;
// the NVMe chips are there whenever the log is, and several turn "info" when their value is
// missing.
std::vector<StatChip> stats(const App&, const Rec& dk, const std::string& kind, const Rec& d,
                            std::optional<std::int64_t> perf, const std::string& pnote) {
    std::vector<StatChip> out;
    const bool is_hdd = rings::kind_of(dk).first == "hdd";
    const bool nvme = kind == "nvme" && present(d), ata = kind == "ata" && present(d);

    Rec t = nvme ? rec::get(d, "temp_c") : rec::get(dk, "temp");
    // A temperature of 0 is taken as no reading, which gives the ATA attributes a try. Attribute
    // 190 is asked only when 194 is absent, not when 194 holds an unusable value.
    if (!rec::num(t) || *rec::num(t) == 0) {
        t = nullptr;
        if (kind == "ata") {
            Rec a = rings::ata_attr(d, 194);
            if (a.is_null()) a = rings::ata_attr(d, 190);
            const double raw = rings::count0(rec::get(a, "raw"));
            // Some drives pack more values into the upper bits of this raw. Such numbers are far
            // too large for a temperature and are dropped: 36 passes, 2,359,332 (36 x 65,536 + 36)
            // does not.
            if (raw > 0 && raw < 120) t = raw;
        }
    }
    // A whole number is shown without decimals and any other as the record's own text. Hard disks
    // get lower limits than SSDs, 50 and 60 against 60 and 70.
    if (auto tv = rec::num(t); tv && *tv != 0 && std::isfinite(*tv))
        out.push_back({"Temperature", (*tv == std::floor(*tv) ? numfmt::fixed(*tv, 0) : rec::text(t)) + " °C",
                       is_hdd ? ui::tstate(t, 50, 60) : ui::tstate(t, 60, 70),
                       is_hdd ? "now · hard disks like under 50 °C" : "now · SSDs are fine under 70 °C"});

    if (nvme) {
        out.push_back(
            {"Data written", App::_tb(rec::get(d, "data_written_bytes")), "info", "in its whole life"});
        out.push_back({"Data read", App::_tb(rec::get(d, "data_read_bytes")), "info", "in its whole life"});
        const Rec& spare = rec::get(d, "available_spare");
        const Rec& limit = rec::get(d, "spare_threshold");
        const auto sv = rings::count_of(spare), lv = rings::count_of(limit);
        // A spare equal to the limit still counts as good: 10 against 10 is "good", 9 against 10
        // is "bad". With either figure missing there is nothing to compare and the chip stays
        // neutral.
        out.push_back({"Spare blocks", sv ? rings::plain_count(spare) + "%" : "not reported",
                       !sv || !lv   ? "info"
                       : *sv >= *lv ? "good"
                                    : "bad",
                       lv ? "reserve for worn cells · limit " + rings::plain_count(limit) + "%"
                          : "reserve for worn cells"});
        out.push_back({"Power-ons", rings::grouped_count(rec::get(d, "power_cycles")), "info",
                       rings::grouped_count(rec::get(d, "unsafe_shutdowns")) + " without a clean shutdown"});
        const Rec& me = rec::get(d, "media_errors");
        // A count that isn't reported stays "info", so that it can't pass for a clean zero.
        out.push_back({"Errors", rings::grouped_count(me),
                       !rings::count_of(me)  ? "info"
                       : rings::non_zero(me) ? "bad"
                                             : "good",
                       "data it could not read or write"});
    } else if (ata) {
        auto raw = [&d](int id) { return rings::count0(rec::get(rings::ata_attr(d, id), "raw")); };
        auto grouped_raw = [&d](int id) {
            return rings::grouped_count(rec::get(rings::ata_attr(d, id), "raw"));
        };
        auto has = [&d](int id) { return !rings::ata_attr(d, id).is_null(); };
        if (has(5) || has(197)) {
            // Replaced and waiting sectors are judged together: 8 and 4 make 12, which is past the
            // 10 that still only warn, so the chip turns bad.
            const double n = raw(5) + raw(197);
            out.push_back(
                {"Bad sectors", numfmt::grouped(n, 0),
                 n == 0    ? "good"
                 : n <= 10 ? "warn"
                           : "bad",
                 "replaced " + numfmt::grouped(raw(5), 0) + " · waiting " + numfmt::grouped(raw(197), 0)});
        }
        if (has(198) || has(187)) {
            // One attribute is picked, never the sum: 187 stands in only where 198 is absent.
            const int id = has(198) ? 198 : 187;
            out.push_back(
                {"Read errors", grouped_raw(id), raw(id) != 0 ? "bad" : "good", "data it could not read"});
        }
        if (has(12)) {
            std::string hint = "times it was switched on";
            // On hard disks 192 can be the power-off retract count, which counts every head
            // retract (it runs beside the head parkings): no count of unclean shutdowns that
            // exceeds the power-ons.
            const bool unclean_192 = has(192) && !(is_hdd && raw(192) > raw(12));
            // Example: a hard disk with 1,200 power-ons and 45,000 in attribute 192 goes on to
            // 174, or keeps the plain hint when that is absent too.
            if (unclean_192)
                hint = grouped_raw(192) + " without a clean shutdown";
            else if (has(174))
                hint = grouped_raw(174) + " without a clean shutdown";
            out.push_back({"Power-ons", grouped_raw(12), "info", hint});
        }
        if (is_hdd && has(193)) {
            // The chip turns "bad" at the full rating, the same count at which life_left() gives
            // "0 days", so the two agree on one card.
            const double p = raw(193);
            out.push_back({"Head parkings", grouped_raw(193),
                           p < HDD_PARKINGS_RATED * 0.75 ? "good"
                           : p < HDD_PARKINGS_RATED      ? "warn"
                                                         : "bad",
                           "laptop hard disks are rated for about " + with_sep(HDD_PARKINGS_RATED)});
        }
    }

    if (perf) {
        // Keeps the part of the note before its first separator. Without one, find() returns npos
        // and substr() yields the whole note.
        const std::size_t cut = pnote.find(" · ");
        out.push_back({"Read speed", std::to_string(*perf) + "%",
                       *perf >= 75   ? "good"
                       : *perf >= 50 ? "warn"
                                     : "bad",
                       pnote.substr(0, cut) + " in the bad-sector scan"});
    }
    return out;
}

std::vector<StatChip> speed_chip(const App& app, const Rec& dk) {
    if (!app.speed_results) return {};
    // Results are looked up by the disk number as text. A disk that has no result gets no chip,
    // rather than one with blanks.
    const Rec& sp = rec::get(*app.speed_results, rec::text(rec::get(dk, "number")));
    if (rec::is_empty(sp)) return {};
    // The kind stored with the result comes first, because the speed limits differ by kind: 450
    // MB/s is good for "ssd" and slow for "nvme". Today's kind is used only when none was stored.
    Rec kind = rec::get(sp, "kind");
    if (rec::is_empty(kind)) kind = rings::kind_of(dk).first;
    return {{"Speed test", vtext::grouped(rec::get(sp, "read")) + " MB/s", spd::verdict(kind, sp).state,
             "read · write " + vtext::grouped(rec::get(sp, "write")) + " MB/s"}};
}

namespace {

// Keeps a label's wrap length in step with the width of the widget it watches: that width
// less `less` pixels, never below `floor`. A widget placed on a window already on screen was
// laid out when it was shown, before this watches it: its width then holds already.
void rewrap(QWidget* watched, ui::Label* label, int less, int floor) {
    // A guarded pointer, since the callback can be asked after the widget is gone; it then answers
    // 0 instead of touching freed memory.
    QPointer<QWidget> w = watched;
    ui::wrap_to_room(
        label, {watched}, [w, less, floor] { return w ? std::max(floor, w->width() - less) : 0; }, true);
}

// The "Technical details" toggle: a flat button with a thin border and its text on the left.
class ToggleButton : public QPushButton {
  public:
    explicit ToggleButton(QWidget* parent) : QPushButton(parent) {
        setFixedHeight(28);
        setFont(ui::qfont(ui::font(11)));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }

  protected:
    // Draws the whole button itself and never calls the base class, so the style's own button look
    // doesn't show. The half-pixel inset puts the one-pixel border on pixel centres, which keeps
    // it sharp under antialiasing.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(C.q("line"), 1));
        p.setBrush(underMouse() ? QBrush(C.q("panel2")) : Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p.setPen(C.q("text2"));
        p.setFont(font());
        p.drawText(rect().adjusted(10, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
    void enterEvent(QEnterEvent* e) override {
        QPushButton::enterEvent(e);
        // The fill depends on underMouse(), so entering and leaving must each ask for a repaint.
        update();
    }
    void leaveEvent(QEvent* e) override {
        QPushButton::leaveEvent(e);
        update();
    }
};

// The plain text colour is handed over as the fallback for a state that has no colour of its own.
std::string state_colour(const std::string& state) {
    return ui::STATE_COL.get(state, C["text"]);
}

// The separator goes before each part but the first; an empty list gives an empty string.
std::string join(const std::vector<std::string>& parts, const std::string& sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? sep : "") + parts[i];
    return out;
}

ui::Label* left_label(QWidget* parent, const std::string& text, const ui::Font& f, const std::string& col) {
    auto* l = new ui::Label(parent, text, f, col);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
}

// One of the two time boxes of the summary row.
void time_box(QWidget* row, int column, const std::string& title, const std::string& big,
              const std::string& small, const std::string& state) {
    auto* box = new ui::Frame(row, C["panel"], 10, 1, C["line"]);
    // Ignoring the width hint lets the column stretch alone set the width; otherwise a long text
    // would push the neighbouring columns aside.
    box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    box->setObjectName(QString::fromStdString(title));
    ui::grid(box, 0, column, "nsew", ui::pad(0, column == 2 ? 8 : 14, 14, 14));
    ui::pack(left_label(box, title, ui::font(10, true), C["drives"]),
             {Side::top, Fill::x, false, ui::pad(14, 14, 12, 0)});
    // Placeholders are recognised by their exact text and greyed whatever their state. The two
    // strings must match what life_left() and render() pass in.
    const std::string big_col = big == "—" || big == "No estimate" ? C["muted"]
                                : state == "info"                  ? C["text"]
                                                                   : state_colour(state);
    ui::pack(left_label(box, big, ui::font(26, true), big_col),
             {Side::top, Fill::x, false, ui::padx(14, 14)});
    auto* s = left_label(box, small, ui::font(11), C["text2"]);
    s->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    s->set_wrap(200);
    ui::pack(s, {Side::top, Fill::x, false, ui::pad(14, 14, 0, 12)});
    // The 28 pixels are the label's side paddings, 14 and 14. A box 260 wide wraps at 232; one 130
    // wide stays at the floor of 120.
    rewrap(box, s, 28, 120);
}

// One key-number chip in the chip grid.
void chip(QWidget* grid_parent, int i, int per, const StatChip& c) {
    auto* f = new ui::Frame(grid_parent, C["panel2"], 10);
    f->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Fills the grid row by row: with 7 to a row, chip 8 (counted from 0) goes to row 1, column 1.
    // Only chips that aren't first in their row get the gap of 4.
    ui::grid(f, i / per, i % per, "nsew", ui::pad(i % per ? 4 : 0, 0, 0, 4));
    // Upper-cased through QString, which handles letters outside ASCII that a byte-wise conversion
    // would leave or break.
    ui::pack(
        left_label(f, QString::fromStdString(c.label).toUpper().toStdString(), ui::font(9, true), C["text2"]),
        {Side::top, Fill::x, false, ui::pad(12, 12, 8, 0)});
    ui::pack(
        left_label(f, c.value, ui::font(18, true), c.state == "info" ? C["text"] : state_colour(c.state)),
        {Side::top, Fill::x, false, ui::padx(12, 12)});
    auto* h = left_label(f, c.hint, ui::font(10), C["muted"]);
    h->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    h->set_wrap(150);
    ui::pack(h, {Side::top, Fill::x, false, ui::pad(12, 12, 0, 8)});
    rewrap(f, h, 24, 90);
}

}  // namespace

// Adds the card's widgets to card.body from top to bottom and returns the score shown in the ring,
// or nothing when the drive gave no health data. The texts in `bad` and `warn` and the judgement
// `st` come from the caller; this function words and colours them but doesn't question them.
std::optional<std::int64_t> render(App& app, DriveCard& card, const Rec& dk, const std::string& kind,
                                   const Rec& d, const std::string& st, const std::vector<std::string>& bad,
                                   const std::vector<std::string>& warn, const std::vector<SmartRow>& rows,
                                   const std::optional<std::string>& note) {
    QWidget* body = card.body;
    const auto [k, tname] = rings::kind_of(dk);
    const bool is_hdd = k == "hdd";
    // Either sign is enough: the record's SMART flag or a log with content. This one flag decides
    // between figures and dashes in the ring, the life box and the chips.
    const bool have_data = rec::get(dk, "smart") == true || present(d);
    Health hh = health(app, dk, kind, d);
    std::optional<std::int64_t> h;
    // health() always returns some score, so it is passed on only when there is data behind it.
    // Otherwise a silent drive would show a percentage.
    if (have_data) h = hh.h;
    const std::optional<std::int64_t> hours = worked_hours(dk, kind, d);
    const std::optional<std::int64_t> used = wear_used(dk, kind, d);

    // The summary row: ring, verdict, the two time boxes.
    auto* row = new ui::Frame(body, C["panel2"], 12);
    row->setObjectName("summary");
    ui::pack(row, {Side::top, Fill::x});
    QGridLayout* g = ui::grid_of(row);
    // Column 0 holds the ring at its fixed size; the other three share the rest 3 : 2 : 2. They
    // depend on these stretches, as their widgets ignore their own width hints.
    g->setColumnStretch(1, 3);
    g->setColumnStretch(2, 2);
    g->setColumnStretch(3, 2);

    // A drive judged bad or warn shows that state's colour whatever its figure, beside the
    // badge and banner that say the same; a good drive takes the colour of its score.
    const std::string col = !h                            ? C["muted"]
                            : st == "bad" || st == "warn" ? state_colour(st)
                                                          : rings::grade_color(static_cast<double>(*h));
    auto* ring = new QLabel(row);
    ring->setObjectName("ring");
    ring->setFixedSize(124, 124);
    ring->setPixmap(QPixmap::fromImage(
        h ? ui::ring_image(static_cast<double>(*h) / 100, col, std::to_string(*h) + "%", 124)
          : ui::ring_image(std::nullopt, col, "—", 124)));
    ui::grid(ring, 0, 0, "", ui::pad(14, 12, 14, 14));

    // `sentence` is used again further down: without health data both time boxes repeat it as
    // their explanation.
    std::string word, sentence;
    if (!h) {
        word = "Not reported";
        sentence = ui::is_admin() ? "This drive (or its USB adapter) doesn't share its health data."
                                  : "Health details need administrator rights.";
    } else if (st == "bad") {
        word = word_for(*h, st);
        std::vector<std::string> all = bad;
        all.insert(all.end(), warn.begin(), warn.end());
        sentence = "Back up your files now: " + join(all, "; ") + ".";
    } else if (st == "warn" || *h < 55) {
        // A score under 55 gets the cautious wording even if the drive wasn't judged "warn". In
        // that case `warn` may be empty, and the reasons behind the score fill the sentence.
        word = word_for(*h, st);
        sentence =
            "Keep a backup and check it again soon: " + join(warn.empty() ? hh.reasons : warn, "; ") + ".";
    } else {
        word = word_for(*h, st);
        std::vector<std::string> good_bits;
        // The missing-wear reason is no praise and would read oddly after "condition:". It is
        // found by its wording, so that phrase must stay the same where the reasons are made.
        for (const std::string& r : hh.reasons)
            if (r.find("wear not reported") == std::string::npos) good_bits.push_back(r);
        const std::string lw = QString::fromStdString(word).toLower().toStdString();
        sentence = "This " + tname + " is in " + lw +
                   (good_bits.empty() ? " condition." : " condition: " + join(good_bits, ", ") + ".");
        if (is_hdd) sentence += " Hard disks don't count wear, so health comes from bad sectors and errors.";
    }

    auto* verdict_col = new QWidget(row);
    verdict_col->setObjectName("verdict");
    verdict_col->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ui::grid(verdict_col, 0, 1, "nsew", ui::pady(14, 14));
    ui::pack(left_label(verdict_col, "DISK HEALTH", ui::font(11, true), col), {Side::top, Fill::x});
    ui::pack(left_label(verdict_col, word, ui::font(24, true),
                        st == "bad" || st == "warn" ? state_colour(st) : C["text"]),
             {Side::top, Fill::x});
    auto* sent = left_label(verdict_col, sentence, ui::font(12), C["text2"]);
    sent->setObjectName("sentence");
    sent->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    sent->set_wrap(380);
    ui::pack(sent, {Side::top, Fill::x, false, ui::pady(0, 2)});
    // Replaces the provisional wrap of 380 once the column's real width is known, and again
    // whenever that changes.
    rewrap(verdict_col, sent, 10, 200);

    // WORKED SO FAR and ESTIMATED LIFE LEFT.
    if (hours && *hours != 0)
        time_box(row, 2, "WORKED SO FAR", days_text(static_cast<double>(*hours) / 24),
                 numfmt::grouped(*hours) + " hours powered on in its life", "info");
    else if (!have_data)
        time_box(row, 2, "WORKED SO FAR", "—", sentence, "info");
    else
        time_box(row, 2, "WORKED SO FAR", "—", "Power-on time isn't reported by this drive.", "info");
    if (have_data) {
        // Stays empty unless attribute 193 exists and holds a count. life_left() looks at it only
        // for hard disks without a wear figure.
        std::optional<std::int64_t> parkings;
        if (kind == "ata")
            if (Rec a = rings::ata_attr(d, 193); !a.is_null())
                if (auto r = rings::count_of(rec::get(a, "raw"))) parkings = static_cast<std::int64_t>(*r);
        const LifeLeft ll = life_left(hours, used, is_hdd, parkings, st);
        time_box(row, 3, "ESTIMATED LIFE LEFT", ll.big, ll.small, ll.state);
    } else {
        time_box(row, 3, "ESTIMATED LIFE LEFT", "—", sentence, "info");
    }

    // The key-number chips.
    std::vector<StatChip> chips;
    if (have_data) chips = stats(app, dk, kind, d, hh.perf, hh.pnote);
    // Added outside the have_data check: a speed test needs no SMART data, so a drive behind a
    // silent adapter can still show its result.
    for (StatChip& c : speed_chip(app, dk)) chips.push_back(std::move(c));
    if (!chips.empty()) {
        auto* grid_parent = new QWidget(body);
        grid_parent->setObjectName("chips");
        ui::pack(grid_parent, {Side::top, Fill::x, false, ui::pady(8, 0)});
        // Between 4 and 7 chips to a row. Two chips still get quarter-width columns instead of
        // stretching across the card; nine fill one row of 7 and put 2 in the next.
        const int per = static_cast<int>(std::min<std::size_t>(std::max<std::size_t>(chips.size(), 4), 7));
        QGridLayout* cg = ui::grid_of(grid_parent);
        for (int c = 0; c < per; ++c) cg->setColumnStretch(c, 1);
        for (std::size_t i = 0; i < chips.size(); ++i) chip(grid_parent, static_cast<int>(i), per, chips[i]);
    }

    // The SMART table under its toggle, or the note that stands in for it.
    if (!rows.empty()) {
        // The open state is stored under the disk number, so a card that is built anew for the
        // same disk comes up with its table as it was left.
        const std::string key = rec::text(rec::get(dk, "number"));
        auto* table = new QWidget(body);
        table->setObjectName("smart_table");
        QGridLayout* tg = ui::grid_of(table);
        tg->setColumnStretch(1, 1);
        tg->setColumnMinimumWidth(0, 20);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const SmartRow& r = rows[i];
            // Rows alternate between two backgrounds. All three labels of a row take the same
            // fill, or the stripe would have gaps.
            const std::string bg = i % 2 == 0 ? C["panel2"] : C["panel"];
            const int ri = static_cast<int>(i);
            auto* dot = new ui::Label(table, "●", ui::font(9), r.ok ? C["good"] : C["bad"]);
            dot->setAlignment(Qt::AlignCenter);
            dot->set_fill(bg);
            dot->setFixedWidth(20);
            dot->setContentsMargins(0, 1, 0, 1);
            ui::grid(dot, ri, 0, "nsew");
            auto* lbl = left_label(table, r.label, ui::font(11), C["text2"]);
            lbl->set_fill(bg);
            lbl->setContentsMargins(0, 1, 0, 1);
            ui::grid(lbl, ri, 1, "nsew");
            auto* val = new ui::Label(table, r.value, ui::font(11, true), r.ok ? C["text"] : C["bad"]);
            val->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            val->set_fill(bg);
            val->setContentsMargins(10, 1, 10, 1);
            ui::grid(val, ri, 2, "nsew");
        }
        table->hide();
        // The click handler keeps this pointer, so the App has to outlive the button.
        App* a = &app;
        const std::size_t n = rows.size();
        // Guarded pointers for the table and the button, which paint() checks first: it does
        // nothing once either has been destroyed.
        QPointer<QWidget> tp = table;
        auto* button = new ToggleButton(body);
        button->setObjectName("smart_toggle");
        QPointer<QPushButton> bp = button;
        auto paint = [a, key, n, tp, bp] {
            if (!tp || !bp) return;
            // Text and visibility are both derived from the stored set each time, so the button
            // and the table can't drift apart.
            const bool open = a->drive_details_open.count(key) > 0;
            bp->setText(
                QString::fromStdString((open ? "▾  Hide technical details (" : "▸  Technical details (") +
                                       std::to_string(n) + " SMART values)"));
            tp->setVisible(open);
        };
        QObject::connect(button, &QPushButton::clicked, button, [a, key, paint] {
            guard::run("technical details", [&] {
                // erase() returns how many keys it removed. 0 means the table was closed, so the
                // key goes in; otherwise the erase has already closed it.
                if (!a->drive_details_open.erase(key)) a->drive_details_open.insert(key);
                paint();
            });
        });
        ui::pack(button, {Side::top, Fill::x, false, ui::pady(8, 0)});
        // Shown by its toggle only: measuring its rows for nothing is most of a card's cost.
        ui::pack(table, {Side::top, Fill::x, false, ui::pady(6, 0), {}, false});
        // Sets the first text and visibility from the stored state; until this call the button has
        // no text.
        paint();
    } else if (note && !note->empty() && have_data) {
        // Reached only when there are no SMART rows. Without health data the note is left out, as
        // the verdict sentence already says why.
        auto* n = left_label(body, *note, ui::font(11), C["muted"]);
        n->setObjectName("note");
        ui::pack(n, {Side::top, Fill::x, false, ui::pady(6, 0)});
    }
    return h;
}

}  // namespace vesk_disk_view
