#include "shared_panels/vesk_report.h"

#include <filesystem>
#include <fstream>

#include <QPushButton>

#include "core/vesk_guard.h"

namespace vesk_report {

namespace {
std::string g_log_path;
}

void _log_error(const std::string& text) {
    try {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(g_log_path).parent_path(), ec);
        std::ofstream f(g_log_path, std::ios::binary | std::ios::app);
        f << "\r\n" << text << "\r\n";
    } catch (...) {
    }
}

void install(QWidget*, const std::string&, const std::string&, const std::string& log_path) {
    g_log_path = log_path;
    guard::set_crash_handler([](const std::string& trace) { _log_error(trace); });
}

QPushButton* report_button(QWidget* parent, QWidget*, const ButtonOptions& kw) {
    auto* b = new QPushButton(kw.text.value_or("Report a problem"), parent);
    b->setFixedSize(kw.width.value_or(130), kw.height.value_or(28));
    if (kw.font) b->setFont(*kw.font);
    return b;
}

}  // namespace vesk_report
