#include "shared_panels/vesk_report.h"

#include <exception>
#include <filesystem>
#include <mutex>

#include <QPushButton>

#include "core/vesk_guard.h"
#include "core/vesk_text.h"
#include "platform/win_append.h"
#include "platform/win_types.h"
#include "shared_panels/vesk_report_app.h"
#include "shared_panels/vesk_report_text.h"

namespace fs = std::filesystem;

namespace vesk_report {

// Built while the globals are made: the light palette comes through ui::palette, which may
// be read before the theme's own globals exist.
const ui::ColorTable PAL = [] {
    const ui::ColorTable& light = ui::palette("light");
    return ui::ColorTable({
        {"surface", light["panel"]},
        {"alt", light["panel2"]},
        {"border", ui::fixed::LIGHT_PANEL_BORDER},
        {"accent", ui::fixed::MAKER_BLUE},
        {"accent_hover", ui::fixed::MAKER_BLUE_HOVER},
        {"text", light["text"]},
        {"text2", light["text2"]},
        {"red", light["bad"]},
        {"green", light["good"]},
    });
}();

namespace {

std::mutex& cfg_lock() {
    static std::mutex m;
    return m;
}
Config& cfg() {
    static Config c;
    return c;
}

std::terminate_handler g_prev_terminate = nullptr;

// A failure that reached the top of a thread: report it, then end the process the way the
// run-time would have.
[[noreturn]] void on_terminate() {
    if (std::exception_ptr e = std::current_exception()) guard::report(e, "uncaught failure");
    if (g_prev_terminate) g_prev_terminate();
    std::abort();
}

}  // namespace

std::string text_mode(const std::string& text) {
    return win::text_mode(vtext::normalise_newlines(text));
}

Config CFG_() {
    std::lock_guard<std::mutex> g(cfg_lock());
    return cfg();
}

void set_open(bool open) {
    std::lock_guard<std::mutex> g(cfg_lock());
    cfg().open = open;
}

void reset_config() {
    std::lock_guard<std::mutex> g(cfg_lock());
    cfg() = Config{};
}

void _log_error(const std::string& text) {
    try {
        std::optional<std::string> file = CFG_().log;
        if (!file) return;
        fs::path folder = fs::path(*file).parent_path();
        if (!folder.empty()) fs::create_directories(folder);
        std::string bytes = text_mode("\n" + text + "\n");
        // One open, one append, one close: other threads may be writing log lines too.
        win::AppendToFileW(*file, bytes);
    } catch (...) {
    }
}

void handle(const std::string& trace) {
    // Only failures reach here: an interrupt from the keyboard or a requested end of the
    // program ends the process as a signal or an exit, never as a caught failure.
    _log_error(trace);
    open_form(CFG_().root, trace, true);
}

void install(QWidget* root, const std::string& app_name, const std::string& version,
             const std::string& log_path) {
    {
        std::lock_guard<std::mutex> g(cfg_lock());
        cfg().root = root;
        cfg().app = app_name;
        cfg().version = version;
        cfg().log = log_path.empty() ? std::nullopt : std::optional<std::string>(log_path);
    }
    // UI callbacks: ReportApplication::notify hands what it catches to the guard; without
    // that application object only the guarded callbacks are covered.
    // Threads, timers and posted callbacks inside the guard:
    guard::set_crash_handler([](const std::string& trace) { handle(trace); });
    // A failure that reaches the top of a thread outside the guard:
    std::terminate_handler prev = std::set_terminate(on_terminate);
    if (prev != on_terminate) g_prev_terminate = prev;
}

QPushButton* report_button(QWidget* parent, QWidget* root, const ButtonOptions& kw) {
    QFont dflt("Segoe UI");
    dflt.setPixelSize(11);
    const QString text = kw.text.value_or("Report a problem");
    const int width = kw.width.value_or(130), height = kw.height.value_or(28);
    const int radius = kw.corner_radius.value_or(9), border = kw.border_width.value_or(1);
    const QString fill = kw.fg_color.value_or(QString::fromStdString(PAL["surface"]));
    const QString fg = kw.text_color.value_or(QString::fromStdString(PAL["text2"]));
    const QString line = kw.border_color.value_or(QString::fromStdString(PAL["border"]));
    const QString hover = kw.hover_color.value_or(QString::fromStdString(PAL["alt"]));

    auto* b = new QPushButton(text, parent);
    b->setObjectName("report_button");
    b->setFixedSize(width, height);
    b->setFont(kw.font.value_or(dflt));
    b->setCursor(Qt::PointingHandCursor);
    QString border_rule = border > 0 ? QString("%1px solid %2").arg(border).arg(line) : QString("none");
    b->setStyleSheet(
        QString("QPushButton { background: %1; color: %2; border: %3; border-radius: %4px; padding: 0 4px; }"
                "QPushButton:hover { background: %5; }")
            .arg(fill, fg, border_rule)
            .arg(radius)
            .arg(hover));
    QPointer<QWidget> owner(root);
    QObject::connect(b, &QPushButton::clicked, b,
                     [owner] { open_form(owner ? owner : CFG_().root, "", false); });
    return b;
}

ReportApplication::ReportApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool ReportApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        guard::report(std::current_exception(), "UI callback");
        return false;
    }
}

}  // namespace vesk_report
