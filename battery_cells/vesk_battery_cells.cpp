// The passive cell checks (pure computations over the battery records), the event-log
// query for unclean boots, and the card's rows and verdict.
#include "battery_cells/vesk_battery_cells.h"

#include <algorithm>
#include <cmath>

#include <QDate>
#include <QString>
#include <QTime>

#include "core/vesk_clock.h"
#include "core/vesk_format.h"
#include "engine/eng_powershell.h"

namespace vesk_battery_cells {

namespace {

// Figures worked out from millivolts and milliwatts cannot meaningfully differ by less
// than this; a limit compares exactly where the decimal figures do, whatever the binary
// rounding of the arithmetic on the way (4.03 V is not below 4.03 V).
constexpr double EPS = 1e-9;
// A value within EPS of the limit counts as equal to it, so below() and above() are both false
// there. `!below(x, limit)` therefore reads as "at least the limit", and the checks use it in that
// sense.
bool below(double a, double limit) {
    return a < limit - EPS;
}
bool above(double a, double limit) {
    return a > limit + EPS;
}

// The script text in _boots_script carries the same 30 as a literal, so the two have to change
// together. checks applies the cap again to the list it is handed.
constexpr std::size_t MAX_BOOTS = 30;  // what the event-log query prints at most
// Limits the text only; whether a row is "warn" or "bad" is decided by the length of the whole
// list.
constexpr std::size_t SHOWN = 3;       // drops and losses listed in a row's value

// A whole-number text of a charge level as Windows reports it.
std::string pct_text(double pct) {
    return numfmt::fixed(pct, 0);
}

// A field of a usage record by position, null when it is missing.
const Rec& field(const Rec& r, std::size_t i) {
    // Static, so that the returned reference stays valid after the call when the field is missing.
    static const Rec null;
    return r.is_array() && i < r.size() ? r[i] : null;
}
double number_at(const Rec& r, std::size_t i) {
    // A field without a number reads as 0, which is why the callers treat a full-charge capacity
    // of 0 as unknown and skip the record.
    return rec::num(field(r, i)).value_or(0.0);
}
std::optional<QDateTime> time_at(const Rec& r) {
    return _ts(field(r, 0));
}

// Two-digit whole number at `at` of `s`, or -1.
int digits(const std::string& s, std::size_t at, std::size_t n) {
    // Reads exactly n digits (the year takes four). The end of the text or any other character
    // gives -1, which no parsed number can be.
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (i >= s.size() || s[i] < '0' || s[i] > '9') return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

std::string joined(const std::vector<std::string>& parts, const std::string& sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? sep : "") + parts[i];
    return out;
}

std::string lower(const std::string& s) {
    return QString::fromStdString(s).toLower().toStdString();
}

}  // namespace

// ---- passive checks ----

double ocv(std::optional<double> pct) {
    // A missing or non-finite level counts as 0 %, and the clamp keeps the table index in range.
    double p = pct.value_or(0.0);
    if (!std::isfinite(p)) p = 0.0;
    p = std::clamp(p, 0.0, 100.0);
    // Each table step covers 10 %. At 45 % i is 4 and the result lies halfway between OCV[4] and
    // OCV[5]. At 100 % the floor would give 10, so it is held at 9 and the formula lands exactly
    // on OCV[10].
    const int i = std::min(9, static_cast<int>(std::floor(p / 10.0)));
    return OCV[i] + (OCV[i + 1] - OCV[i]) * (p - 10.0 * i) / 10.0;
}

std::optional<int> cells_in_series(std::optional<double> volts, std::optional<double> pct) {
    // Without a charge level the count would rest on 0 %, which picks the wrong count for
    // most packs: no count then.
    if (!volts || *volts == 0 || !std::isfinite(*volts) || !pct) return std::nullopt;
    // Tries one to six cells and keeps the count whose voltage per cell comes closest to the
    // expected one. If 3.8 V is expected, 11.4 V gives 11.4, 5.7, 3.8 and 2.85 V for one to four
    // cells, so the answer is 3. On a tie the smaller count stays.
    const double want = ocv(pct);
    int best = 1;
    double best_d = std::abs(*volts - want);
    for (int n = 2; n <= 6; ++n) {
        const double d = std::abs(*volts / n - want);
        if (d < best_d) best = n, best_d = d;
    }
    // The closest count can still be implausible: 30 V over six cells is 5 V each, above 4.45 V,
    // so no count is returned.
    const double per = *volts / best;
    if (below(per, 2.9) || above(per, 4.45)) return std::nullopt;
    return best;
}

// The cases are tested in a fixed order, because charging and heavy use both shift the voltage:
// charging first, then full on the charger, then heavy load. Only what is left is compared with
// the resting curve in ocv.
std::optional<CheckResult> check_voltage(const Rec& live, std::optional<int> s) {
    const std::optional<double> v = rec::num(rec::get(live, "voltage_v"));
    const std::optional<double> pct = rec::num(rec::get(live, "percent"));
    // A missing discharge rate counts as 0 W and so as a light load.
    const double w = rec::num(rec::get(live, "discharge_w")).value_or(0.0);
    // A zero cell count must stop here, since the next step divides by it.
    if (!v || *v == 0 || !s || *s == 0 || !pct) return std::nullopt;
    const double per = *v / *s;
    const std::string per_t = numfmt::fixed(per, 2) + " V per cell";
    if (rec::truthy(rec::get(live, "charging")))
        return CheckResult{"info", per_t, "while charging: checked when running on battery or full"};
    if (rec::truthy(rec::get(live, "on_charger")) && !below(*pct, 99)) {
        // Exactly 4.03 V per cell is still good. The row says 100% for the whole range from 99 %
        // up.
        if (below(per, 4.03))
            return CheckResult{
                "warn", per_t + " at 100%",
                "full cells sit at 4.10-4.35 V: charging stops early, as it does when one cell "
                "fills first"};
        return CheckResult{"good", per_t + " at 100%", "normal for a full battery"};
    }
    if (above(w, 25)) return CheckResult{"info", per_t, "under heavy use now: checked at a light load"};
    const double want = ocv(*pct);
    const std::string at = per_t + " at " + pct_text(*pct) + "%";
    // Warns only from 20 % charge up and when the cell is more than 0.15 V under the curve. With
    // 3.80 V expected the limit is 3.65 V: 3.60 V warns, 3.65 V does not.
    if (!below(*pct, 20) && below(per, want - 0.15))
        return CheckResult{"warn", at,
                           "expected about " + numfmt::fixed(want, 2) +
                               " V: the pack is low for its charge, a common sign of one weak cell"};
    return CheckResult{"good", at, "normal (about " + numfmt::fixed(want, 2) + " V expected)"};
}

std::optional<CheckResult> check_wear(const Rec& b) {
    const std::optional<double> h = rec::num(rec::get(b, "health_pct"));
    const std::optional<double> cyc = rec::num(rec::get(b, "cycles"));
    // Zero cycles is treated like a missing count, so there is no wear row at all.
    if (!h || !cyc || *cyc == 0) return std::nullopt;
    // Stays 0 when the manufacturing date is missing or unusable; the expectation then rests on
    // the cycles alone and the note leaves out the age.
    double years = 0.0;
    const QStringList parts = QString::fromStdString(rec::str(rec::get(b, "manufactured"))).split('-');
    if (parts.size() == 3) {
        std::optional<std::int64_t> y = numfmt::parse_int(parts[0].toStdString()),
                                    m = numfmt::parse_int(parts[1].toStdString()),
                                    d = numfmt::parse_int(parts[2].toStdString());
        // The ranges are checked on the 64-bit values before they are narrowed to int. A date that
        // passes but does not exist, such as 31 February, is caught by isValid below, and a date
        // in the future counts as age 0.
        if (y && m && d && *y > 0 && *y < 10000 && *m >= 1 && *m <= 12 && *d >= 1 && *d <= 31) {
            const QDate made(static_cast<int>(*y), static_cast<int>(*m), static_cast<int>(*d));
            if (made.isValid())
                years = std::max(0.0, static_cast<double>(made.daysTo(vclock::now().date())) / 365.0);
        }
    }
    // Takes off 0.04 points per cycle and 3 per year: 300 cycles and 2 years give 100 - 12 - 6 =
    // 82 %. The warning needs more than 25 points less, here under 57 %, and at least 30 cycles.
    const double expect = std::max(0.0, 100.0 - 0.04 * *cyc - 3.0 * years);
    const std::string age = years != 0 ? " and age" : "";
    const std::string value = numfmt::fixed(*h, 0) + "% after " + numfmt::fixed(*cyc, 0) + " cycles";
    if (!below(*cyc, 30) && below(*h, expect - 25))
        return CheckResult{
            "warn", value,
            "about " + numfmt::fixed(expect, 0) + "% is normal for its cycles" + age +
                ": wearing much faster than normal, often one failing cell (or a lot of heat)"};
    return CheckResult{"good", value, "normal for its cycles" + age};
}

// Accepts a date alone (midnight), a time to the minute or a time to the second. Anything else
// gives no value, never a partly filled one.
std::optional<QDateTime> _ts(const Rec& v) {
    if (!v.is_string()) return std::nullopt;
    std::string s = v.get<std::string>();
    // Drops fractions of a second and a zone suffix, so the time is taken as written, without
    // conversion. A time to the minute with a trailing Z has 17 characters and is rejected by the
    // length test.
    if (s.size() > 19) s.resize(19);
    if (s.size() != 10 && s.size() != 16 && s.size() != 19) return std::nullopt;
    const int y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
    if (y < 0 || mo < 0 || d < 0 || s[4] != '-' || s[7] != '-') return std::nullopt;
    int h = 0, mi = 0, sec = 0;
    if (s.size() > 10) {
        // The length is 16 or 19 here, so the positions up to 15 exist.
        if ((s[10] != 'T' && s[10] != ' ') || s[13] != ':') return std::nullopt;
        h = digits(s, 11, 2);
        mi = digits(s, 14, 2);
        if (s.size() == 19) {
            if (s[16] != ':') return std::nullopt;
            sec = digits(s, 17, 2);
        }
        if (h < 0 || mi < 0 || sec < 0) return std::nullopt;
    }
    // digits only proves that there are numbers; month 13 or hour 25 is turned away by Qt's own
    // validity test.
    const QDate date(y, mo, d);
    const QTime time(h, mi, sec);
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return QDateTime(date, time);
}

std::string _when(const std::optional<QDateTime>& t) {
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (!t || !t->isValid()) return "?";
    auto two = [](int n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    const QDate d = t->date();
    const QTime tm = t->time();
    std::string out =
        two(d.day()) + " " + MONTHS[d.month() - 1] + " " + two(tm.hour()) + ":" + two(tm.minute());
    // Removes the leading zero of the day only: "05 Mar 07:30" becomes "5 Mar 07:30".
    const std::size_t first = out.find_first_not_of('0');
    return first == std::string::npos ? "" : out.substr(first);
}

// Compares each usage record with the one after it. The fields used are 0 start time, 1 kind of
// entry, 2 set when on external power, 3 charge in mWh, 4 full-charge capacity in mWh and 5
// duration in seconds.
std::vector<ChargeDrop> sudden_drops(const Rec& usage) {
    std::vector<ChargeDrop> out;
    if (!usage.is_array()) return out;
    for (std::size_t i = 0; i + 1 < usage.size(); ++i) {
        const Rec& a = usage[i];
        const Rec& b = usage[i + 1];
        const double full = number_at(a, 4);
        if (rec::truthy(field(a, 2)) || full == 0) continue;
        const std::optional<QDateTime> ta = time_at(a), tb = time_at(b);
        // Charges are comparable only for the same battery with an unchanged full-charge capacity;
        // otherwise a new pack or a recalibration would look like a drop.
        if (!ta || !tb || rec::str(field(b, 1)) == "BatteryChanged" || number_at(b, 4) != full) continue;
        const double dur = number_at(a, 5);
        // The longer of the clock difference and the recorded duration, and at least 1 second, so
        // the power below never divides by zero, even if the clock was set back.
        const double span = std::max({static_cast<double>(ta->secsTo(*tb)), dur, 1.0});
        // Skips a pair with more than two minutes between the records that the first one's
        // duration does not account for.
        if (above(span - dur, 120)) continue;
        const double drop = number_at(a, 3) - number_at(b, 3);
        // Falls of less than 8 % of the full capacity are ignored.
        if (below(drop * 100, 8 * full)) continue;
        // The average power that such a fall would mean, against one and a half times the
        // full-charge capacity per hour.
        const double watts = (drop / 1000) / (span / 3600);
        // With 50000 mWh full, a fall of 5000 mWh in 120 s means 150 W against a limit of 75 W,
        // and is listed as 10 % in 2 minutes. An 8 % fall reaches the limit at 192 s, so a slower
        // one is left out.
        if (above(watts, 1.5 * full / 1000) || (below(span, 90) && !below(drop * 100, 5 * full)))
            out.push_back({*ta, numfmt::round_int(drop * 100 / full), numfmt::round_to(span / 60, 1)});
    }
    return out;
}

// For each unclean boot, looks at the records on either side of it: the one before tells how the
// laptop was running, the one after how much charge was left.
std::vector<PowerLoss> power_losses(const Rec& usage, const std::vector<QDateTime>& boots) {
    std::vector<PowerLoss> out;
    if (!usage.is_array()) return out;
    // Holds pointers into `usage`, so the times are parsed once and no record is copied.
    std::vector<std::pair<QDateTime, const Rec*>> timed;
    for (const Rec& r : usage)
        if (auto t = time_at(r)) timed.emplace_back(*t, &r);
    for (const QDateTime& boot : boots) {
        const Rec* last = nullptr;
        const Rec* next = nullptr;
        std::optional<QDateTime> last_t;
        // Relies on the records being in time order: `last` ends as the latest one before the
        // boot, `next` is the first one at or after it.
        for (const auto& [t, r] : timed) {
            if (t < boot) {
                last = r;
                last_t = t;
            } else if (!next) {
                next = r;
            }
        }
        if (!last || !next) continue;
        const std::string type = rec::str(field(*last, 1));
        const double full = number_at(*last, 4);
        // Counts only a laptop that was on battery and in use or in connected standby.
        if (rec::truthy(field(*last, 2)) || (type != "Active" && type != "ConnectedStandby") || full == 0)
            continue;
        // The later reading is nearer to the charge at the cut, but is used only if the full
        // capacity is the same. With 50000 mWh full, 30000 before and 20000 after, the result is
        // 40 %; with a different capacity after, it is 60 %.
        const double left = number_at(*next, 4) == full ? number_at(*next, 3) : number_at(*last, 3);
        const std::int64_t pct = numfmt::round_int(left * 100 / full);
        // Under 8 % the pack may simply have run down, so it is not listed. The time given is that
        // of the last record, not of the boot.
        if (pct >= 8) out.push_back({*last_t, pct});
    }
    return out;
}

// Get-WinEvent lists the newest events first, so the cap keeps the latest ones. With a single
// event the pipe unrolls the array and prints a bare JSON string, so the reader must not count on
// a list.
std::string _boots_script(int days) {
    // The sortable form 's' is the same in every culture; a custom format's ':' would be
    // the culture's time separator.
    return "@(Get-WinEvent -FilterHashtable @{LogName='System'; "
           "ProviderName='Microsoft-Windows-Kernel-Power'; "
           "Id=41; StartTime=(Get-Date).AddDays(-" +
           std::to_string(days) +
           ")} -MaxEvents 30 | ForEach-Object { $_.TimeCreated.ToString('s') }) | ConvertTo-Json -Compress";
}

std::vector<QDateTime> unclean_boots(int days) {
    std::vector<QDateTime> out;
    for (const Rec& item : rec::as_list(eng::_ps(_boots_script(days), 30))) {
        if (out.size() >= MAX_BOOTS) break;
        // Entries that do not parse are skipped and do not count towards the cap.
        if (auto t = _ts(item)) out.push_back(*t);
    }
    return out;
}

// ---- check rows and verdict ----

std::optional<CheckResult> under_load(const LoadTest* t) {
    if (!t) return std::nullopt;
    const std::string st = t->state();
    // A test that is still running, or is in any state but these two, adds no row yet.
    return st == "done" || st == "error" ? t->outcome() : std::nullopt;
}

std::vector<CheckRow> checks(const Rec& b, const Rec& live, std::optional<int> s, const Rec& boots,
                             const std::optional<CheckResult>& load) {
    std::vector<CheckRow> rows;
    if (s && *s != 0) {
        const std::optional<double> v = rec::num(rec::get(live, "voltage_v"));
        rows.push_back(
            {"info", "Cells in series",
             std::to_string(*s) + " cells · " + (v ? numfmt::fixed(*v, 2) : std::string("?")) + " V now",
             "worked out from the pack voltage and its charge level"});
    }
    if (auto r = check_voltage(live, s))
        rows.push_back({r->state, "Voltage for its charge", r->value, r->note});
    if (auto r = check_wear(b)) rows.push_back({r->state, "Wear for its cycles", r->value, r->note});

    const Rec& usage = rec::get(b, "usage");
    // Without usage records both history rows are left out, so missing data is not shown as a good
    // result.
    if (usage.is_array() && !usage.empty()) {
        const std::vector<ChargeDrop> drops = sudden_drops(usage);
        if (!drops.empty()) {
            std::vector<std::string> parts;
            for (std::size_t i = 0; i < drops.size() && i < SHOWN; ++i)
                parts.push_back(std::to_string(drops[i].drop) + "% in " + numfmt::general(drops[i].minutes) +
                                " min on " + _when(drops[i].time));
            // One drop warns, two or more are bad.
            rows.push_back(
                {drops.size() >= 2 ? "bad" : "warn", "Sudden drops in charge", joined(parts, ", "),
                 "the charge fell faster than a laptop can use it: the battery's chip suddenly found "
                 "a cell empty"});
        } else {
            rows.push_back({"good", "Sudden drops in charge", "None in the last 14 days",
                            "the charge has fallen smoothly on battery"});
        }
        std::vector<QDateTime> boot_times;
        for (const Rec& x : rec::as_list(boots)) {
            if (boot_times.size() >= MAX_BOOTS) break;
            if (auto bt = _ts(x)) boot_times.push_back(*bt);
        }
        const std::vector<PowerLoss> losses = power_losses(usage, boot_times);
        if (!losses.empty()) {
            std::vector<std::string> parts;
            for (std::size_t i = 0; i < losses.size() && i < SHOWN; ++i)
                parts.push_back("at " + std::to_string(losses[i].left) + "% on " + _when(losses[i].time));
            rows.push_back(
                {losses.size() >= 2 ? "bad" : "warn", "Switched off with charge left", joined(parts, ", "),
                 "Windows logged an unclean shutdown on battery. If nobody held the power button, a "
                 "weak cell cut the power early"});
        } else {
            rows.push_back({"good", "Switched off with charge left", "Never in the last 14 days",
                            "no unexpected power-off while on battery"});
        }
    }

    // verdict finds this row by its exact label, so the text must be the same in both places.
    if (load) rows.push_back({load->state, "Under load", load->value, load->note});
    return rows;
}

CellVerdict verdict(const std::vector<CheckRow>& rows) {
    std::vector<std::string> bad, warn;
    const CheckRow* load = nullptr;
    for (const CheckRow& r : rows) {
        const std::string part = lower(r.label) + ": " + r.value;
        if (r.state == "bad") bad.push_back(part);
        if (r.state == "warn") warn.push_back(part);
        if (r.label == "Under load") load = &r;
    }
    // Bad rows outrank warnings, and the message names the bad ones first, followed by the
    // warnings.
    if (!bad.empty()) {
        std::vector<std::string> parts = bad;
        parts.insert(parts.end(), warn.begin(), warn.end());
        return {
            "bad", "One or more cells is weak",
            joined(parts, "; ") +
                ". Replace the battery. A battery shop can test each cell, but rebuilding a laptop pack is "
                "rarely worth it."};
    }
    if (!warn.empty())
        return {"warn", "A cell may be getting weak",
                joined(warn, "; ") +
                    ". Run the load test on battery to confirm, and keep an eye on sudden drops."};
    // Reached only when no row is bad or warn, so a good load test completes the picture.
    if (load && load->state == "good")
        return {"good", "No sign of a weak cell",
                "The voltage, the charge history and the load test all look normal."};
    if (load)
        // A load test that could not judge the cells says nothing about them: the pack is
        // not called healthy on its word.
        return {load->state == "info" ? "info" : "unknown", "The load test couldn't judge the cells",
                "The voltage and the charge history look normal. " + load->note};
    return {
        "good", "No sign of a weak cell",
        "The voltage and the charge history look normal. Run the load test on battery for the full picture."};
}

std::pair<std::string, std::string> badge_of(const std::string& state) {
    if (state == "good") return {"Healthy", "healthy"};
    if (state == "warn") return {"Check", "check"};
    if (state == "bad") return {"Weak cell", "weak cell"};
    // Takes in "info", "unknown" and any other state, so a new state is never shown as healthy by
    // default.
    return {"Not judged", "not judged"};
}

}  // namespace vesk_battery_cells
