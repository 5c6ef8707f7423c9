// The health report: the self-contained HTML page that sums up the laptop, and the two
// commands that open the results window and save the page.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_clock.h"
#include "core/vesk_save.h"
#include "kit/ui_dialogs.h"
#include "platform/win_shell.h"
#include "platform/win_types.h"
#include "runall/vesk_results_popup.h"
#include "sensors/vesk_sensor_service.h"
#include "views/vesk_report_page.h"

namespace {

// The four inventory jobs that must have answered (a failed job's null counts).
bool inventory_ready(const Rec& data) {
    for (const char* key : {"battery", "disks", "system", "memory"})
        if (!rec::has(data, key)) return false;
    return true;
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
        QString part = QString::fromStdString(rec::text(v));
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
    namespace pg = vesk_report_page;
    // Each record is taken once, whole.
    Rec sys = rec::get(data, "system");
    if (!sys.is_object()) sys = Rec::object();
    const Rec bat = rec::get(data, "battery");
    const Rec memory = rec::get(data, "memory");
    const Rec disks = rec::get(data, "disks");

    std::vector<std::string> blocks;
    blocks.push_back(pg::section("Computer", ui::C["system"], pg::computer_rows(sys)));
    if (auto rows = pg::battery_rows(bat)) blocks.push_back(pg::section("Battery", ui::C["battery"], *rows));
    blocks.push_back(pg::section("Memory", ui::C["memory"], pg::memory_rows(memory)));
    blocks.push_back(
        pg::section("Storage", ui::C["drives"],
                    pg::storage_rows(disks, drive_detail, speed_results ? *speed_results : Rec::object(),
                                     drive_problems_now())));
    // The temperatures are read once, now.
    std::optional<double> pkg;
    std::optional<Rec> g;
    if (sensors) {
        pkg = sensors->cpu_temps().first;
        g = sensors->gpu_temp();
    }
    blocks.push_back(pg::section("Temperatures (when the report was saved)", ui::C["cpu"],
                                 pg::temperature_rows(pkg, g, rec::get(results, "idle"), thermal.label)));
    blocks.push_back(pg::section("Tests", ui::C["tests"], pg::tests_rows(results, TEST_NAMES)));

    // A light page whatever the window's theme.
    const ui::ColorTable& light = ui::palette("light");
    return pg::page({light["text"], light["text2"], light["system"], ui::APP_NAME, ui::APP_VERSION, ui::SITE},
                    vclock::now(), blocks);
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
