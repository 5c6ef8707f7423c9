#include "shared_panels/vesk_report.h"

#include <filesystem>
#include <fstream>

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

}  // namespace vesk_report
