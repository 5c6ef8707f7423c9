/*
 * Has powercfg write an XML battery report, parses it into a small element tree and turns that
 * into battery records. battery_info drives the flow: the root tag yields the namespace prefix
 * that the element lookups need, each Battery element becomes a record, and usage, history and
 * trend are attached to the first one. The driver's figures are merged last, so they fill gaps in
 * what the report gave. A capacity that is not a whole number raises BadFigure, which costs a
 * single entry in the history or usage but the whole report when it sits in a battery record.
 */
#include "engine/eng_battery_report.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include <QCoreApplication>
#include <QDate>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include "core/vesk_clock.h"
#include "core/vesk_format.h"
#include "core/vesk_text.h"
#include "engine/eng_battery.h"
#include "engine/eng_powershell.h"
#include "platform/win_env.h"
#include "platform/win_process.h"
#include "platform/win_temp.h"

namespace fs = std::filesystem;

namespace vesk_health_engine {

// ---- the XML tree ----

std::optional<std::string> XmlElement::attr(const std::string& name) const {
    for (const auto& [k, v] : attrs)
        if (k == name) return v;
    return std::nullopt;
}

const XmlElement* XmlElement::child(const std::string& name) const {
    for (const XmlElement& c : children)
        if (c.tag == name) return &c;
    return nullptr;
}

namespace {
// Walks depth first, so matches come out in document order, including the starting element and
// matches nested in other matches. The recursion goes no deeper than the limit the parser puts on
// nesting.
void collect(const XmlElement& e, const std::string& tag, std::vector<const XmlElement*>& out) {
    if (e.tag == tag) out.push_back(&e);
    for (const XmlElement& c : e.children) collect(c, tag, out);
}

// Namespace "urn:x" with name "Battery" gives "{urn:x}Battery". An attribute without a prefix has
// no namespace in XML and keeps its bare name, which is why attributes are looked up without the
// prefix that elements need.
std::string qualified(QStringView uri, QStringView name) {
    if (uri.isEmpty()) return name.toString().toStdString();
    return "{" + uri.toString().toStdString() + "}" + name.toString().toStdString();
}
}  // namespace

// The pointers lead into this tree and are valid only while it lives unchanged.
std::vector<const XmlElement*> XmlElement::iter(const std::string& name) const {
    std::vector<const XmlElement*> out;
    collect(*this, name, out);
    return out;
}

std::optional<XmlElement> _parse_xml(const std::string& bytes) {
    // The reader works on the caller's bytes without a copy, so they must outlive it.
    QXmlStreamReader xml(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
    std::optional<XmlElement> root;
    // The path from the root to the element being read; its last entry receives children and text.
    std::vector<XmlElement*> open;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
            case QXmlStreamReader::StartElement: {
                // Refusing deep nesting here also bounds the recursive walk over the finished
                // tree.
                if (open.size() >= MAX_XML_DEPTH) return std::nullopt;
                XmlElement e;
                e.tag = qualified(xml.namespaceUri(), xml.name());
                for (const QXmlStreamAttribute& a : xml.attributes())
                    e.attrs.emplace_back(qualified(a.namespaceUri(), a.name()),
                                         a.value().toString().toStdString());
                if (open.empty()) {
                    root = std::move(e);
                    open.push_back(&*root);
                } else {
                    open.back()->children.push_back(std::move(e));
                    // This pointer stays good while it is on the stack: a sibling, whose insertion
                    // could move it, is added only after this element has ended and been popped.
                    open.push_back(&open.back()->children.back());
                }
                break;
            }
            case QXmlStreamReader::EndElement:
                if (!open.empty()) open.pop_back();
                break;
            // Text is appended rather than assigned because the reader may deliver it in several
            // pieces.
            case QXmlStreamReader::Characters:
                // Text before the first child belongs to the element; text after a child does not.
                if (!open.empty() && open.back()->children.empty())
                    open.back()->text += xml.text().toString().toStdString();
                break;
            default:
                break;
        }
    }
    // A file cut off in the middle counts as an error too, so a partial tree is never returned.
    if (xml.hasError() || !root) return std::nullopt;
    return root;
}

// "{urn:x}Report" gives "{urn:x}", and a tag without a namespace gives "", so prefix + name works
// for both kinds of report.
std::string _ns_prefix(const std::string& tag) {
    static const QRegularExpression re("\\A\\{.*\\}");
    auto m = re.match(QString::fromStdString(tag));
    return m.hasMatch() ? m.captured(0).toStdString() : "";
}

// ---- reading figures ----

namespace {

// A capacity figure in the report that is not a whole number.
struct BadFigure {};

// Whole number of a text; "" reads as 0; anything else throws BadFigure.
std::int64_t whole_or_zero(const std::string& text) {
    if (vtext::strip(text).empty()) return 0;
    auto v = numfmt::parse_int(text);
    if (!v) throw BadFigure{};
    return *v;
}

std::int64_t whole_attr(const XmlElement& e, const std::string& name) {
    return whole_or_zero(e.attr(name).value_or(""));
}

bool all_digits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// 38500 of 50000 gives 77.0; without a design capacity the health is null, not 0.
Rec health_of(std::int64_t full, std::int64_t design) {
    if (design == 0) return nullptr;
    return numfmt::round_to(static_cast<double>(full) * 100.0 / static_cast<double>(design), 1);
}

// The first `n` characters of a text (characters, not bytes).
std::string first_chars(const std::string& s, int n) {
    return QString::fromStdString(s).left(n).toStdString();
}

// One battery element of the report. Throws BadFigure for a capacity that is not a whole number.
Rec battery_record(const XmlElement& b, const std::string& ns) {
    // A missing element and an empty one both read as "", which the capacity reader turns into 0.
    auto g = [&](const std::string& tag) -> std::string {
        const XmlElement* c = b.child(ns + tag);
        return c ? vtext::strip(c->text) : std::string();
    };
    std::int64_t design = whole_or_zero(g("DesignCapacity"));
    std::int64_t full = whole_or_zero(g("FullChargeCapacity"));
    std::string id = g("Id");
    Rec r = Rec::object();
    r["name"] = id.empty() ? "Battery" : id;
    r["maker"] = g("Manufacturer");
    r["chemistry"] = g("Chemistry");
    r["design_mwh"] = design;
    r["full_mwh"] = full;
    r["health_pct"] = health_of(full, design);
    std::string cc = g("CycleCount");
    Rec cycles = nullptr;
    // Checked before parsing so that a placeholder such as "-" leaves the cycles null instead of
    // discarding the report. A count of 0 stays null as well, and the driver merge can then fill
    // it.
    if (all_digits(cc)) {
        auto n = numfmt::parse_int(cc);
        if (n && *n > 0) cycles = *n;
    }
    r["cycles"] = cycles;
    return r;
}

std::mutex& report_lock() {
    static std::mutex m;
    return m;
}

// Runs the report tool into a temporary file and parses it; the file is gone afterwards.
// Nothing when the tool is missing, fails to write the file, runs too long or writes XML
// that is not well formed.
std::optional<XmlElement> produce_report() {
    // Two checks that overlap in one process would share the file name.
    std::lock_guard<std::mutex> hold(report_lock());
    // Listed for removal at the close: a window closed while the tool still runs leaves
    // no report (with the computer's name and the battery's serial) behind.
    fs::path file = win::own_temp_path(BATTERY_REPORT_FILE);
    std::error_code ec;
    fs::remove(file, ec);  // a leftover of an earlier process with the same id is not this report
    std::optional<XmlElement> root;
    try {
        std::string exe = win::system_program("powercfg");
        if (!exe.empty()) {
            win::RunOptions opts;
            opts.timeout_s = _report_timeout;
            opts.creation_flags = NO_WINDOW;
            win::RunResult r = win::run_process(
                {exe, "/batteryreport", "/xml", "/output", file.string(), "/duration", "14"}, opts);
            if (r.started && !r.timed_out && fs::exists(file, ec)) {
                std::ifstream f(file, std::ios::binary);
                std::ostringstream bytes;
                bytes << f.rdbuf();
                // The stream is in a failed state if the file could not be opened. An empty file
                // does reach the parser, which finds no root and returns nothing.
                if (f) root = _parse_xml(bytes.str());
            }
        }
    } catch (...) {
        root.reset();
    }
    // Placed after the catch so that the file is also dropped when the run or the parsing threw.
    win::drop_temp_file(file.string());
    return root;
}

Rec batteries_result(const Rec& bats) {
    // No battery at all is reported as null, not as an empty list.
    if (bats.empty()) return nullptr;
    return Rec{{"batteries", bats}};
}

}  // namespace

// ---- history, trend and usage ----

Rec _capacity_history(const XmlElement& root, const std::string& ns) {
    Rec pts = Rec::array();
    const XmlElement* hist = root.child(ns + "History");
    if (!hist) return pts;
    for (const XmlElement& e : hist->children) {
        std::int64_t full = 0, design = 0;
        try {
            full = whole_attr(e, "FullChargeCapacity");
            design = whole_attr(e, "DesignCapacity");
        } catch (const BadFigure&) {
            continue;
        }
        // A new battery starts the history afresh, but the flag alone is not enough: the capacity
        // must also rise by more than a tenth of design. With 30000 before and a design of 50000,
        // 48000 clears the earlier points while 33000 keeps them. The entry itself then becomes
        // the first point.
        if (e.attr("BatteryChanged").value_or("") == "1" && !pts.empty() &&
            static_cast<double>(full) > pts.back()[1].get<double>() + 0.1 * static_cast<double>(design))
            pts = Rec::array();
        std::string date = e.attr("LocalStartDate").value_or("");
        if (date.empty()) date = e.attr("StartDate").value_or("");
        // Cuts a timestamp down to its YYYY-MM-DD part, the form the trend expects.
        date = first_chars(date, 10);
        if (full > 0 && design > 0 && !date.empty()) pts.push_back(Rec::array({date, full, design}));
    }
    return pts;
}

namespace {
// A calendar date written "YYYY-MM-DD".
QDate iso_date(const Rec& v) {
    static const QRegularExpression re("\\A\\d{4}-\\d{2}-\\d{2}\\z");
    if (!v.is_string()) return {};
    QString s = QString::fromStdString(v.get<std::string>());
    if (!re.match(s).hasMatch()) return {};
    return QDate::fromString(s, "yyyy-MM-dd");
}

// Null, a non-number and 0 all select the fallback.
double nonzero_or(const Rec& v, double fallback) {
    double d = rec::num(v).value_or(0.0);
    return d != 0.0 ? d : fallback;
}

double item(const Rec& point, std::size_t i) {
    if (!point.is_array() || point.size() <= i) return 0.0;
    return rec::num(point[i]).value_or(0.0);
}
}  // namespace

// Compares only the first history point with the present; the points between count just towards
// the minimum of three. The present is full_now, or the last point's capacity when that is missing
// or 0.
Rec capacity_trend(const Rec& hist, const Rec& full_now, const Rec& design) {
    if (!hist.is_array() || hist.size() < 3) return nullptr;
    const Rec& first = hist.front();
    const Rec& last = hist.back();
    QDate since = iso_date(first.is_array() && !first.empty() ? first[0] : Rec());
    if (!since.isValid()) return nullptr;
    // A first date of today, or one in the future (a clock set wrong), counts as one day.
    std::int64_t days = since.daysTo(vclock::now().date());
    if (days < 1) days = 1;
    // The design capacity falls back to the last point's in the same way; if both are 0 there is
    // no percentage to compute, hence no trend.
    double dsg = nonzero_or(design, item(last, 2));
    if (dsg == 0.0) return nullptr;
    double first_pct = item(first, 1) * 100.0 / dsg;
    double now_pct = nonzero_or(full_now, item(last, 1)) * 100.0 / dsg;
    double lost = first_pct - now_pct;
    // With a design of 50000, 48000 at first and 44000 now, the loss is 96 - 88 = 8 points; over
    // 61 days that is 8 * 30.4 / 61, about 4.0 a month, which is "warn".
    double per_month = lost * 30.4 / static_cast<double>(days);
    std::string d = std::to_string(days);
    Rec t = Rec::object();
    t["since"] = first[0];
    t["days"] = days;
    t["first_pct"] = numfmt::round_to(first_pct, 1);
    t["now_pct"] = numfmt::round_to(now_pct, 1);
    t["lost_pts"] = numfmt::round_to(lost, 1);
    t["per_month"] = numfmt::round_to(per_month, 1);
    // The limits test the unrounded rate, so 4.96 is stored as 5.0 but still ranks as "warn". The
    // short history is tested first because a few days exaggerate the rate: 1 point in 3 days
    // would already be about 10 a month.
    std::string verdict, text;
    if (days < 14) {
        verdict = "info";
        text = "Only " + d + " days of history so far.";
    } else if (per_month >= 5) {
        verdict = "bad";
        text = "Failing fast: lost " + numfmt::fixed(lost, 0) + "% of its capacity in " + d +
               " days (about " + numfmt::fixed(per_month, 0) +
               "% a month). Normal wear is a few percent a year. Replace the battery soon.";
    } else if (per_month >= 2) {
        verdict = "warn";
        text = "Wearing faster than normal: lost " + numfmt::fixed(lost, 0) + "% in " + d + " days (about " +
               numfmt::fixed(per_month, 1) + "% a month).";
    } else {
        // A capacity that has risen gives a negative loss and ends here too, worded as "no real
        // loss" like any loss below 1 point.
        verdict = "good";
        text =
            "Stable: " + (lost >= 1 ? "lost " + numfmt::fixed(lost, 0) + "%" : std::string("no real loss")) +
            " in " + d + " days.";
    }
    t["verdict"] = verdict;
    t["text"] = text;
    return t;
}

Rec _recent_usage(const XmlElement& root, const std::string& ns) {
    Rec out = Rec::array();
    for (const XmlElement* e : root.iter(ns + "UsageEntry")) {
        try {
            std::int64_t charge = whole_attr(*e, "ChargeCapacity");
            std::int64_t full = whole_attr(*e, "FullChargeCapacity");
            // Ten million units make a second: 36000000000 becomes 3600.
            double seconds = static_cast<double>(whole_attr(*e, "Duration")) / 10000000.0;
            // Readers depend on this order: time, entry type, Ac flag, charge, full capacity,
            // seconds.
            out.push_back(
                Rec::array({e->attr("LocalTimestamp").value_or(""), e->attr("EntryType").value_or(""),
                            e->attr("Ac").value_or("") == "1", charge, full, seconds}));
        } catch (const BadFigure&) {
            continue;
        }
    }
    return out;
}

// ---- the reader ----

Rec battery_info() {
    std::optional<XmlElement> root = produce_report();
    Rec bats = Rec::array();
    if (root) {
        std::string ns = _ns_prefix(root->tag);
        try {
            for (const XmlElement* b : root->iter(ns + "Battery")) bats.push_back(battery_record(*b, ns));
        } catch (const BadFigure&) {
            // A capacity that cannot be read makes the report's figures untrustworthy: the
            // driver's stand alone, as for a report that could not be read at all.
            bats = Rec::array();
            // Dropping the tree as well skips usage and history, and clearing the list removes
            // batteries read before the bad one.
            root.reset();
        }
        if (root) {
            // Usage and history need a record from the report to hang on; batteries that only the
            // driver knows are added later and get neither.
            if (!bats.empty()) bats[0]["usage"] = _recent_usage(*root, ns);
            Rec hist = _capacity_history(*root, ns);
            if (!bats.empty() && !hist.empty()) {
                Rec& first = bats[0];
                first["history"] = hist;
                first["trend"] = capacity_trend(hist, first["full_mwh"], first["design_mwh"]);
            }
        }
    }
    // Runs even without a report, when the driver's batteries become the whole list.
    _merge_driver_info(bats);
    return batteries_result(bats);
}

}  // namespace vesk_health_engine
