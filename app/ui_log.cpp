#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "app/ui_files.h"
#include "core/vesk_clock.h"
#include "core/vesk_save.h"
#include "core/vesk_text.h"
#include "kit/ui_core.h"
#include "platform/win_append.h"
#include "platform/win_env.h"
#include "platform/win_types.h"

namespace fs = std::filesystem;

namespace ui {

namespace {

struct Paths {
    std::string log, settings;
};
std::mutex& paths_lock() {
    static std::mutex m;
    return m;
}
Paths& paths() {
    static Paths p;
    return p;
}
std::atomic<bool> g_paths_ready{false};
std::atomic<bool> g_log_started{false};

void ensure_paths() {
    if (!g_paths_ready.load()) init_paths();
}

// Text with the platform's line ends; CR LF and lone CRs count as one line end.
std::string text_mode(std::string_view s) {
    return win::text_mode(vtext::normalise_newlines(s));
}

// One open, one append of the whole text, one close: other threads and copies of the
// program append to the same file.
bool append(const std::string& file, const std::string& bytes) {
    return win::AppendToFileW(file, bytes) != 0;
}

void trim(const std::string& file) {
    try {
        std::error_code ec;
        auto size = fs::file_size(file, ec);
        if (ec || size <= 300000) return;
        std::ifstream in(file, std::ios::binary);
        if (!in) return;
        std::ostringstream ss;
        ss << in.rdbuf();
        std::string text = vtext::normalise_newlines(vtext::utf8_lossy(ss.str()));
        // Keep the last 100000 characters (code points).
        std::size_t keep = 100000, count = 0, pos = text.size();
        while (pos > 0 && count < keep) {
            --pos;
            while (pos > 0 && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) --pos;
            ++count;
        }
        // Replaced whole or not at all: the problem report reads this file back.
        vsave::save_file(file, text_mode(std::string_view(text).substr(pos)));
    } catch (...) {
    }
}

}  // namespace

void init_paths() {
    std::string base = win::env("LOCALAPPDATA").value_or(".");
    fs::path folder = fs::path(base) / "Kelvaro";
    std::lock_guard<std::mutex> g(paths_lock());
    paths().log = (folder / "ombrel.log").string();
    paths().settings = (folder / "ombrel_settings.json").string();
    g_paths_ready = true;
}

const std::string& LOG_PATH() {
    ensure_paths();
    return paths().log;
}

const std::string& SETTINGS_PATH() {
    ensure_paths();
    return paths().settings;
}

void log_restart() {
    g_log_started = false;
}

void log(const std::string& msg) {
    try {
        const std::string file = LOG_PATH();
        std::error_code ec;
        fs::path folder = fs::path(file).parent_path();
        if (!folder.empty()) {
            fs::create_directories(folder, ec);
            if (ec && !fs::is_directory(folder)) return;
        }
        if (!g_log_started.exchange(true)) {
            trim(file);
            std::string when = vclock::now().toString("yyyy-MM-dd HH:mm:ss").toStdString();
            if (!append(file, text_mode("\n" + RUN_MARK + when + " v" + APP_VERSION + " =====\n"))) return;
        }
        append(file, text_mode(msg + "\n"));
    } catch (...) {
    }
}

}  // namespace ui
