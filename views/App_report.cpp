// The health report: the self-contained HTML page that sums up the laptop, and the two
// commands that open the results window and save the page.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_clock.h"
#include "core/vesk_format.h"
#include "core/vesk_save.h"
#include "drives/vesk_disk_speed.h"
#include "engine/vesk_health_engine.h"
#include "kit/ui_dialogs.h"
#include "platform/win_shell.h"
#include "platform/win_types.h"
#include "runall/vesk_results_popup.h"
#include "sensors/vesk_sensor_service.h"

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

const char* const MIDDOT = "\u00b7";

// The four inventory jobs that must have answered (a failed job's null counts).
bool inventory_ready(const Rec& data) {
    for (const char* key : {"battery", "disks", "system", "memory"})
        if (!rec::has(data, key)) return false;
    return true;
}

// Page text: & < > and both quotes as entities, the ampersand never twice.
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

// Plain form: a text unchanged, a whole number in digits, a real number in its shortest
// form with at least one decimal (87.3, 90.0).
std::string plain(const Rec& v) {
    return rec::text(v);
}

// Plain form, "?" for a value that is absent or null.
std::string or_q(const Rec& r, const char* key) {
    const Rec& v = rec::get(r, key);
    return v.is_null() ? "?" : plain(v);
}

// A value the page relies on; its absence stops the build with a readable reason.
const Rec& need(const Rec& r, const char* key, const std::string& what) {
    const Rec& v = rec::get(r, key);
    if (v.is_null()) throw std::runtime_error(what + " has no \"" + key + "\" value.");
    return v;
}

double number(const Rec& r, const char* key, const std::string& what) {
    auto n = rec::num(need(r, key, what));
    if (!n) throw std::runtime_error(what + ": \"" + key + "\" is not a number.");
    return *n;
}

// Thousands form: a whole number with commas between groups of three digits.
std::string thousands(const Rec& r, const char* key, const std::string& what) {
    double d = number(r, key, what);
    const Rec& v = rec::get(r, key);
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
    return n.is_string() ? n.get<std::string>() : rec::text(n);
}

// Characters that a file name may not hold (path separators included).
bool bad_in_file_name(QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7f || QStringLiteral("<>:\"/\\|?*").contains(c);
}

// "Health_Report_" + maker_model (blanks as "_") + "_" + the date + ".html". Separators and
// other characters not allowed in file names are dropped from the maker and the model, so
// the machine's own texts cannot steer where the file goes; a part left empty is left out.
QString report_file_name(const Rec& system, const QDate& day) {
    QString machine;
    for (const char* key : {"maker", "model"}) {
        const Rec& v = rec::get(system, key);
        if (rec::is_empty(v)) continue;
        QString part = QString::fromStdString(plain(v));
        part.replace(' ', '_');
        part.removeIf(bad_in_file_name);
        if (part.isEmpty()) continue;
        if (!machine.isEmpty()) machine += '_';
        machine += part;
    }
    if (machine.isEmpty()) machine = "laptop";
    return "Health_Report_" + machine + "_" + day.toString("yyyy-MM-dd") + ".html";
}

// The page as the saved file holds it: UTF-8 without a byte-order mark, CR LF line ends.
// An existing file is replaced.
// An existing report of that name is replaced only once the new page is on disk whole.
void write_page(const QString& path, const std::string& page) {
    if (auto why = vsave::save_file(path, win::text_mode(page)))
        throw std::runtime_error(*why + ": '" + QDir::toNativeSeparators(path).toStdString() + "'");
}

// The reason a shell action failed, by the value it returned (the file's path follows).
std::string shell_failure(std::intptr_t code) {
    switch (code) {
        case 0:
        case 8:
            return "The system is out of memory or resources";
        case 2:
            return "The system cannot find the file specified";
        case 3:
            return "The system cannot find the path specified";
        case 5:
            return "Access is denied";
        case 26:
            return "A sharing violation occurred";
        case 27:
        case 31:
            return "No application is associated with the specified file for this operation";
        default:
            return "The shell could not open the file (error " + std::to_string(code) + ")";
    }
}

// The shell's default action for the file (for a web page, the default browser): why it
// failed, or nothing when the file opened.
std::optional<std::string> open_with_shell(const QString& path) {
    std::intptr_t r = win::ShellExecuteW(0, "", path.toStdString(), "", "", win::SW_SHOWNORMAL);
    if (r <= 32) return shell_failure(r);
    return std::nullopt;
}

}  // namespace

std::string App::_report_html() const {
    std::vector<std::string> blocks;
    auto section = [&blocks](const std::string& title, const std::string& color, const Rows& rows) {
        std::string b = "<h2 style=\"border-color:" + color + "\"><span style=\"color:" + color +
                        "\">\u25cf</span> " + escape(title) + "</h2><table>";
        for (const auto& [key, value] : rows)
            b += "<tr><th>" + escape(key) + "</th><td>" + escape(value) + "</td></tr>";
        b += "</table>";
        blocks.push_back(std::move(b));
    };
    const std::string dot = std::string(" ") + MIDDOT + " ";

    // Each record is taken once, whole.
    Rec sys = rec::get(data, "system");
    if (!sys.is_object()) sys = Rec::object();
    const Rec bat = rec::get(data, "battery");
    const Rec memory = rec::get(data, "memory");
    const Rec disks = rec::get(data, "disks");

    // 1. Computer
    {
        Rows rows;
        std::string model;
        for (const char* key : {"maker", "model"}) {
            const Rec& v = rec::get(sys, key);
            if (rec::is_empty(v)) continue;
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
        rows.emplace_back("Graphics", gpus.empty() ? "?" : gpus);
        rows.emplace_back("Windows", or_q(sys, "os") + dot + or_q(sys, "activation"));
        const Rec& bios = rec::get(sys, "bios");
        rows.emplace_back("BIOS", rec::is_empty(bios) ? "?" : plain(bios));
        section("Computer", ui::C["system"], rows);
    }

    // 2. Battery, the first one the report lists
    const Rec& bats = rec::get(bat, "batteries");
    if (bats.is_array() && !bats.empty()) {
        const Rec& b = bats.at(0);
        const std::string what = "The battery record";
        Rows rows;
        const Rec& health = rec::get(b, "health_pct");
        std::string verdict = eng::battery_verdict(health).text;
        // Without a design capacity there is no percentage to give.
        rows.emplace_back("Health", health.is_null()
                                        ? "not reported" + dot + verdict
                                        : plain(health) + "% of original capacity" + dot + verdict);
        rows.emplace_back("Capacity now / new",
                          thousands(b, "full_mwh", what) + " / " + thousands(b, "design_mwh", what) + " mWh");
        const Rec& cycles = rec::get(b, "cycles");
        rows.emplace_back("Charge cycles",
                          rec::is_empty(cycles) ? "Not reported by this laptop's battery" : plain(cycles));
        const Rec& trend = rec::get(b, "trend");
        if (!rec::is_empty(trend)) {
            const std::string tw = "The capacity trend";
            rows.emplace_back("Capacity trend", whole(number(trend, "first_pct", tw)) + "% \u2192 " +
                                                    whole(number(trend, "now_pct", tw)) + "% since " +
                                                    plain(need(trend, "since", tw)) + dot +
                                                    plain(need(trend, "text", tw)));
        }
        section("Battery", ui::C["battery"], rows);
    }

    // 3. Memory
    if (!mem::memory_reported(memory)) {
        section("Memory", ui::C["memory"], Rows{{"Installed", "Not reported"}});
    } else {
        const std::string what = "The memory record";
        Rows rows;
        rows.emplace_back("Installed", plain(need(memory, "total_gb", what)) + " GB in " +
                                           plain(need(memory, "used", what)) + " of " +
                                           plain(need(memory, "slots", what)) + " slots (" +
                                           plain(need(memory, "free", what)) + " free, board maximum " +
                                           plain(need(memory, "max_gb", what)) + " GB)");
        for (const Rec& m : rec::as_list(rec::get(memory, "modules"))) {
            const std::string mw = "A memory module";
            const Rec& speed = rec::get(m, "speed");
            rows.emplace_back(
                plain(need(m, "slot", mw)),
                plain(need(m, "size_gb", mw)) + " GB " + plain(need(m, "type", mw)) + " " +
                    (speed.is_null() ? std::string("speed not reported") : plain(speed) + " MT/s") + dot +
                    plain(need(m, "maker", mw)) + " " + plain(need(m, "part", mw)));
        }
        section("Memory", ui::C["memory"], rows);
    }

    // 4. Storage: every disk with a size, its speed test under it
    {
        Rows rows;
        const Rec speeds = speed_results ? *speed_results : Rec::object();
        for (const Rec& dk : rec::as_list(disks)) {
            if (rec::is_empty(rec::get(dk, "size"))) continue;
            std::string key = number_key(rec::get(dk, "number"));
            Rec pct = nullptr;
            const Rec& detail = rec::get(drive_detail, key);
            if (!rec::is_empty(detail))
                pct = detail.is_array() ? detail.at(0) : detail;
            else if (auto p = eng::disk_health_pct(dk))
                pct = *p;
            std::string value = ui::gb(rec::get(dk, "size")) + dot + "health " +
                                (pct.is_null() ? "not reported" : plain(pct) + "%");
            const Rec& temp = rec::get(dk, "temp");
            if (!rec::is_empty(temp)) value += dot + plain(temp) + " \u00b0C";
            value += dot + eng::disk_verdict(dk).text;
            const Rec& name = rec::get(dk, "name");
            rows.emplace_back(rec::is_empty(name) ? "Drive" : plain(name), value);
            const Rec& sr = rec::get(speeds, key);
            if (!sr.is_null()) {
                const std::string what =
                    "The speed test result of " + (rec::is_empty(name) ? "the drive" : plain(name));
                rows.emplace_back("   speed test", "read " + thousands(sr, "read", what) + " MB/s" + dot +
                                                       "write " + thousands(sr, "write", what) + " MB/s" +
                                                       dot + "random 4K read " +
                                                       one_decimal(sr, "rnd_read", what) + " / write " +
                                                       one_decimal(sr, "rnd_write", what) + " MB/s" + dot +
                                                       spd::verdict(rec::get(sr, "kind"), sr).text);
            }
        }
        if (rows.empty()) rows.emplace_back("Storage", "None reported");
        section("Storage", ui::C["drives"], rows);
    }

    // 5. Temperatures, read once now
    {
        Rows rows;
        std::optional<double> pkg;
        std::optional<Rec> g;
        if (sensors) {
            pkg = sensors->cpu_temps().first;
            g = sensors->gpu_temp();
        }
        rows.emplace_back("Processor", pkg ? whole(*pkg) + " \u00b0C" : "Not available");
        std::optional<double> gv = g ? rec::num(rec::get(*g, "value")) : std::nullopt;
        rows.emplace_back("Graphics", gv ? whole(*gv) + " \u00b0C" : "Not available");
        const Rec& idle_summary = rec::get(rec::get(results, "idle"), "summary");
        rows.emplace_back("Idle check", rec::is_empty(idle_summary) ? "Not finished (needs 3 quiet minutes)"
                                                                    : plain(idle_summary));
        rows.emplace_back("Guide used", thermal.label + " (typical values, not a guarantee)");
        section("Temperatures (when the report was saved)", ui::C["cpu"], rows);
    }

    // 6. Tests, in display order
    {
        Rows rows;
        for (const auto& [key, name] : TEST_NAMES) {
            const Rec& r = rec::get(results, key);
            rows.emplace_back(
                name, r.is_null() ? "Not run" : plain(need(r, "summary", "The result of \"" + name + "\"")));
        }
        section("Tests", ui::C["tests"], rows);
    }

    const std::string host = QUrl(QString::fromStdString(ui::SITE)).host().toStdString();
    // A light page whatever the window's theme.
    const ui::ColorTable& light = ui::palette("light");
    std::string page =
        "<!doctype html><meta charset=\"utf-8\"><title>Laptop health report</title>\n"
        "<style>body{font:15px/1.55 Segoe UI,system-ui,sans-serif;max-width:880px;margin:30px auto;padding:0 "
        "18px;color:" +
        light["text"] +
        "}\n"
        "h1{font-size:25px;margin:0}h2{font-size:17px;margin:22px 0 6px;border-bottom:2px "
        "solid;padding-bottom:5px}\n"
        "table{border-collapse:collapse;width:100%}th{text-align:left;color:" +
        light["text2"] +
        ";font-weight:500;width:240px;vertical-align:top;padding:3px 12px 3px 0}\n"
        "td{padding:3px 0;font-weight:600}.meta{color:" +
        light["system"] +
        "}a{color:#1473E6}</style>\n"
        "<h1>Laptop health report</h1><p class=\"meta\">";
    page += vclock::now().toString("yyyy-MM-dd HH:mm").toStdString();
    page += dot + ui::APP_NAME + " " + ui::APP_VERSION + " (free)" + dot;
    page += "<a href=\"" + ui::SITE + "\">" + host + "</a>";
    page += "</p>\n";
    for (const std::string& b : blocks) page += b;
    page +=
        "\n<p class=\"meta\">Values are read from Windows and the hardware itself. Hands-on tests record "
        "what the "
        "tester saw and heard.</p>";
    return page;
}

void App::show_report() {
    if (!inventory_ready(data)) {
        ui::show_box(root, ui::BoxKind::Info, QString::fromStdString(ui::APP_NAME),
                     "Wait a moment until the first check finishes.");
        return;
    }
    vesk_health_auto::ResultsPopup popup(*this);
}

void App::save_report() {
    const QString app_name = QString::fromStdString(ui::APP_NAME);
    if (!inventory_ready(data)) {
        ui::show_box(root, ui::BoxKind::Info, app_name,
                     "Wait until the check finishes, then save the report.");
        return;
    }
    Rec sys = rec::get(data, "system");
    if (!sys.is_object()) sys = Rec::object();
    std::optional<QString> chosen =
        ui::save_file_name(nullptr, "Save health report", QString(),
                           report_file_name(sys, vclock::now().date()), "Web page (*.html)");
    if (!chosen || chosen->isEmpty()) return;
    QString path = *chosen;
    if (QFileInfo(path).suffix().isEmpty()) path += ".html";
    try {
        write_page(path, _report_html());
    } catch (const std::exception& e) {
        ui::show_box(root, ui::BoxKind::Error, app_name,
                     QString("Could not save the report:\n") + QString::fromUtf8(e.what()));
        return;
    }
    // The file is saved whether or not it opens: a failed open says so, after the place.
    if (auto why = open_with_shell(path))
        ui::show_box(root, ui::BoxKind::Warning, app_name,
                     "The report was saved as:\n" + QDir::toNativeSeparators(path) +
                         "\n\nIt could not be opened:\n" + QString::fromStdString(*why));
}
