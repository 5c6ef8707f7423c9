/*
 * Turns records about the machine into text rows, and the rows into one HTML page held in a
 * string. The row builders return plain, unescaped pairs; section() escapes a set of them and
 * wraps it in a heading and a table; page() then sets the finished blocks, in the order given,
 * between the style sheet and the closing note. Two kinds of gap are kept apart: an optional value
 * gets a fallback text, while a value read through need() throws std::runtime_error, so that
 * builder returns no rows at all. Nothing is stored between calls; the builders read their records
 * by const reference and leave them unchanged.
 */
#include "views/vesk_report_page.h"

#include <cstdint>
#include <stdexcept>

#include <QUrl>

#include "core/vesk_format.h"
#include "core/vesk_value_text.h"
#include "drives/vesk_disk_speed.h"
#include "engine/vesk_health_engine.h"
#include "kit/ui_core.h"
#include "kit/ui_theme.h"

namespace vesk_report_page {

namespace {

// A std::string rather than a literal, so that a literal can be joined to it with + in the rows
// below.
const std::string DOT = " \u00b7 ";

// Plain form: a text unchanged, a whole number in digits, a real number in its shortest
// form with at least one decimal (87.3, 90.0).
std::string plain(const Rec& v) {
    return rec::text(v);
}

// Plain form, "?" for a value that is absent or null.
std::string or_q(const Rec& r, const char* key) {
    return vtext::plain(rec::get(r, key));
}

// A value the page relies on; its absence stops the build with a readable reason.
const Rec& need(const Rec& r, const char* key, const std::string& what) {
    // Null counts as missing, but an empty text or a zero passes. The result is a reference taken
    // from the record, not a copy, so the record must outlive its use.
    const Rec& v = rec::get(r, key);
    if (v.is_null()) throw std::runtime_error(what + " has no \"" + key + "\" value.");
    return v;
}

// Tells two failures apart: need() throws for an absent value, and the check here throws for one
// that is present but cannot be read as a number.
double number(const Rec& r, const char* key, const std::string& what) {
    auto n = rec::num(need(r, key, what));
    if (!n) throw std::runtime_error(what + ": \"" + key + "\" is not a number.");
    return *n;
}

// Thousands form: a whole number with commas between groups of three digits.
std::string thousands(const Rec& r, const char* key, const std::string& what) {
    // Read first even though a whole number doesn't use it, because this call is what throws for a
    // missing or non-numeric value.
    double d = number(r, key, what);
    const Rec& v = rec::get(r, key);
    // Whole numbers are grouped straight from 64 bits, since a double is exact only up to 2^53. A
    // stored 57020 becomes 57,020; a real number goes through the double with no decimals.
    if (v.is_number_integer()) return numfmt::grouped(v.get<std::int64_t>());
    return numfmt::grouped(d, 0);
}

// Whole form: the nearest whole number, an exact half to the even neighbour.
std::string whole(double d) {
    return numfmt::integer(numfmt::round_int(d));
}

// One-decimal form: one digit after the point, commas before it.
std::string one_decimal(const Rec& r, const char* key, const std::string& what) {
    return numfmt::grouped(number(r, key, what), 1);
}

// A disk number as the key of the drive scores and speed results.
std::string number_key(const Rec& n) {
    // Object keys are text, so a disk numbered 0 must be looked up as "0", whether its record
    // holds a number or a text.
    return n.is_string() ? n.get<std::string>() : rec::text(n);
}

}  // namespace

// One pass from the input into a separate string, so the ampersand of an entity just written is
// never read again: R&D gives R&amp;D. Going byte by byte is fine for UTF-8, because the bytes of
// a multi-byte character never equal one of these five ASCII characters.
std::string escape(const std::string& s) {
    std::string out;
    out.reserve(s.size() + s.size() / 8);
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#x27;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

Rows computer_rows(const Rec& sys) {
    Rows rows;
    std::string model;
    for (const char* key : {"maker", "model"}) {
        const Rec& v = rec::get(sys, key);
        if (rec::is_empty(v)) continue;
        // The space is added only once something stands before it, so a record with a model but no
        // maker gets no leading space.
        if (!model.empty()) model += " ";
        model += plain(v);
    }
    rows.emplace_back("Model", model.empty() ? "?" : model);
    rows.emplace_back("Processor", or_q(sys, "cpu") + " (" + or_q(sys, "cores") + " cores / " +
                                       or_q(sys, "threads") + " threads)");
    std::string gpus;
    bool first = true;
    for (const Rec& g : rec::as_list(rec::get(sys, "gpus"))) {
        if (!first) gpus += ", ";
        first = false;
        const Rec& name = rec::get(g, "name");
        if (!name.is_null()) gpus += plain(name);
    }
    // Covers an empty list as well as a single adapter without a name.
    rows.emplace_back("Graphics", gpus.empty() ? "?" : gpus);
    rows.emplace_back("Windows", or_q(sys, "os") + DOT + or_q(sys, "activation"));
    const Rec& bios = rec::get(sys, "bios");
    rows.emplace_back("BIOS", rec::is_empty(bios) ? "?" : plain(bios));
    return rows;
}

std::optional<Rows> battery_rows(const Rec& battery) {
    const Rec& bats = rec::get(battery, "batteries");
    // No battery gives nullopt, which a caller can tell apart from a set of rows.
    if (!bats.is_array() || bats.empty()) return std::nullopt;
    const Rec& b = bats.at(0);
    const std::string what = "The battery record";
    Rows rows;
    const Rec& health = rec::get(b, "health_pct");
    // Judged from the raw value, null included, because the verdict text ends the row in both
    // cases.
    std::string verdict = eng::battery_verdict(health).text;
    // Without a design capacity there is no percentage to give.
    rows.emplace_back("Health", health.is_null() ? "not reported" + DOT + verdict
                                                 : plain(health) + "% of original capacity" + DOT + verdict);
    rows.emplace_back("Capacity now / new",
                      thousands(b, "full_mwh", what) + " / " + thousands(b, "design_mwh", what) + " mWh");
    const Rec& cycles = rec::get(b, "cycles");
    rows.emplace_back("Charge cycles",
                      rec::is_empty(cycles) ? "Not reported by this laptop's battery" : plain(cycles));
    // The trend may be missing as a whole, but once it is there all four of its values are
    // required. With first_pct 96.2 and now_pct 87.3 the row starts "96% → 87% since".
    const Rec& trend = rec::get(b, "trend");
    if (!rec::is_empty(trend)) {
        const std::string tw = "The capacity trend";
        rows.emplace_back("Capacity trend", whole(number(trend, "first_pct", tw)) + "% \u2192 " +
                                                whole(number(trend, "now_pct", tw)) + "% since " +
                                                plain(need(trend, "since", tw)) + DOT +
                                                plain(need(trend, "text", tw)));
    }
    return rows;
}

Rows memory_rows(const Rec& memory) {
    // Must come before the need() calls, so that a record that was not reported gives one row
    // instead of an exception.
    if (!mem::memory_reported(memory)) return Rows{{"Installed", "Not reported"}};
    const std::string what = "The memory record";
    Rows rows;
    rows.emplace_back("Installed", plain(need(memory, "total_gb", what)) + " GB in " +
                                       plain(need(memory, "used", what)) + " of " +
                                       plain(need(memory, "slots", what)) + " slots (" +
                                       plain(need(memory, "free", what)) + " free, board maximum " +
                                       plain(need(memory, "max_gb", what)) + " GB)");
    for (const Rec& m : rec::as_list(rec::get(memory, "modules"))) {
        const std::string mw = "A memory module";
        // The only module value that may be null; the other five throw when absent.
        const Rec& speed = rec::get(m, "speed");
        rows.emplace_back(plain(need(m, "slot", mw)),
                          plain(need(m, "size_gb", mw)) + " GB " + plain(need(m, "type", mw)) + " " +
                              (speed.is_null() ? std::string("speed not reported") : plain(speed) + " MT/s") +
                              DOT + plain(need(m, "maker", mw)) + " " + plain(need(m, "part", mw)));
    }
    return rows;
}

Rows storage_rows(const Rec& disks, const Rec& drive_detail, const Rec& speeds,
                  const std::map<std::string, eng::Verdict>& problems) {
    Rows rows;
    for (const Rec& dk : rec::as_list(disks)) {
        // A disk without a size is skipped whole, its speed result included.
        if (rec::is_empty(rec::get(dk, "size"))) continue;
        // The same key finds both the drive's score and its speed result.
        std::string key = number_key(rec::get(dk, "number"));
        // Stays null when neither source has a figure, and the row then says "not reported".
        Rec pct = nullptr;
        const Rec& detail = rec::get(drive_detail, key);
        // The stored score wins over the figure worked out from the disk record. Both [93, ...]
        // and a bare 93 give 93%. If the first element of the list is null, the disk record is not
        // tried.
        if (!rec::is_empty(detail))
            pct = detail.is_array() ? detail.at(0) : detail;
        else if (auto p = eng::disk_health_pct(dk))
            pct = *p;
        std::string value = ui::gb(rec::get(dk, "size")) + DOT + "health " +
                            (pct.is_null() ? "not reported" : plain(pct) + "%");
        const Rec& temp = rec::get(dk, "temp");
        if (!rec::is_empty(temp)) value += DOT + plain(temp) + " \u00b0C";
        value += DOT + eng::drive_verdict(dk, problems, drive_detail).text;
        const Rec& name = rec::get(dk, "name");
        rows.emplace_back(rec::is_empty(name) ? "Drive" : plain(name), value);
        // The speed row doesn't name its drive, so it has to follow that drive's row directly.
        const Rec& sr = rec::get(speeds, key);
        if (!sr.is_null()) {
            // Names the drive in the exception text, so with several disks the message shows which
            // result is incomplete.
            const std::string what =
                "The speed test result of " + (rec::is_empty(name) ? "the drive" : plain(name));
            rows.emplace_back("   speed test", "read " + thousands(sr, "read", what) + " MB/s" + DOT +
                                                   "write " + thousands(sr, "write", what) + " MB/s" + DOT +
                                                   "random 4K read " + one_decimal(sr, "rnd_read", what) +
                                                   " / write " + one_decimal(sr, "rnd_write", what) +
                                                   " MB/s" + DOT +
                                                   spd::verdict(rec::get(sr, "kind"), sr).text);
        }
    }
    // Reached for an empty list and also when every disk was skipped for want of a size.
    if (rows.empty()) rows.emplace_back("Storage", "None reported");
    return rows;
}

Rows temperature_rows(std::optional<double> pkg, const std::optional<Rec>& gpu, const Rec& idle,
                      const std::string& guide) {
    Rows rows;
    // Tests whether a reading exists, not its value, so a reading of 0 is still shown as a
    // temperature.
    rows.emplace_back("Processor", pkg ? whole(*pkg) + " \u00b0C" : "Not available");
    // Two gaps end in the same text: no sensor record at all, or a record whose value is not a
    // number.
    std::optional<double> gv = gpu ? rec::num(rec::get(*gpu, "value")) : std::nullopt;
    rows.emplace_back("Graphics", gv ? whole(*gv) + " \u00b0C" : "Not available");
    const Rec& idle_summary = rec::get(idle, "summary");
    rows.emplace_back("Idle check", rec::is_empty(idle_summary) ? "Not finished (needs 3 quiet minutes)"
                                                                : plain(idle_summary));
    rows.emplace_back("Guide used", guide + " (typical values, not a guarantee)");
    return rows;
}

// The names list decides both content and order, so a stored result whose key is not in it never
// shows. App::_set_test stores its detail argument as the summary read here, unless its extra
// values replace it.
Rows tests_rows(const Rec& results, const std::vector<std::pair<std::string, std::string>>& names) {
    Rows rows;
    for (const auto& [key, name] : names) {
        const Rec& r = rec::get(results, key);
        rows.emplace_back(
            name, r.is_null() ? "Not run" : plain(need(r, "summary", "The result of \"" + name + "\"")));
    }
    return rows;
}

// Title and cells are escaped here and nowhere earlier; rows escaped beforehand would show their
// entities as text. The inline style sets only the border's colour: its width and line come from
// the h2 rule in page(), so a block used outside that page has no line under its heading. The
// colour goes in as given and must be valid CSS.
std::string section(const std::string& title, const std::string& colour, const Rows& rows) {
    std::string b = "<h2 style=\"border-color:" + colour + "\"><span style=\"color:" + colour +
                    "\">\u25cf</span> " + escape(title) + "</h2><table>";
    for (const auto& [key, value] : rows)
        b += "<tr><th>" + escape(key) + "</th><td>" + escape(value) + "</td></tr>";
    b += "</table>";
    return b;
}

// The blocks are added unescaped, so they must be finished HTML such as section() returns. The
// time comes in as a parameter, so the same input gives the same page.
std::string page(const Frame& frame, const QDateTime& when, const std::vector<std::string>& blocks) {
    // QUrl finds a host only when the address has a scheme; without one the host is empty and the
    // link has no text.
    const std::string host = QUrl(QString::fromStdString(frame.site)).host().toStdString();
    // The charset line matters because the rows hold non-ASCII characters such as the middle dot
    // and the degree sign; the page has to be saved as UTF-8 to match. The html, head and body
    // tags are left out, and browsers supply them.
    std::string out =
        "<!doctype html><meta charset=\"utf-8\"><title>Laptop health report</title>\n"
        "<style>body{font:15px/1.55 Segoe UI,system-ui,sans-serif;max-width:880px;margin:30px auto;padding:0 "
        "18px;color:" +
        frame.text +
        "}\n"
        "h1{font-size:25px;margin:0}h2{font-size:17px;margin:22px 0 6px;border-bottom:2px "
        "solid;padding-bottom:5px}\n"
        "table{border-collapse:collapse;width:100%}th{text-align:left;color:" +
        frame.text2 +
        ";font-weight:500;width:240px;vertical-align:top;padding:3px 12px 3px 0}\n"
        "td{padding:3px 0;font-weight:600}.meta{color:" +
        frame.meta + "}a{color:" + ui::fixed::MAKER_BLUE +
        "}</style>\n"
        "<h1>Laptop health report</h1><p class=\"meta\">";
    // Case matters in this format: MM is the month, mm the minutes, and HH the 24-hour clock.
    out += when.toString("yyyy-MM-dd HH:mm").toStdString();
    out += DOT + frame.app_name + " " + frame.app_version + " (free)" + DOT;
    out += "<a href=\"" + frame.site + "\">" + host + "</a>";
    out += "</p>\n";
    for (const std::string& b : blocks) out += b;
    out +=
        "\n<p class=\"meta\">Values are read from Windows and the hardware itself. Hands-on tests record "
        "what the "
        "tester saw and heard.</p>";
    return out;
}

}  // namespace vesk_report_page
