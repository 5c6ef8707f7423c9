// The theme the settings file remembers, and the Windows app theme on a first start.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "app/ui_files.h"
#include "core/vesk_record.h"
#include "core/vesk_save.h"
#include "platform/win_registry.h"

namespace fs = std::filesystem;

namespace ui {

namespace {
// The settings file as a JSON value, or nothing when it is missing or not JSON.
std::optional<Rec> read_settings() {
    std::ifstream f(SETTINGS_PATH(), std::ios::binary);
    if (!f) return std::nullopt;
    std::ostringstream ss;
    ss << f.rdbuf();
    return rec::parse(ss.str());
}
}  // namespace

std::string load_theme() {
    try {
        if (auto s = read_settings()) {
            const Rec& t = rec::get(*s, "theme");
            if (t.is_string() && (t.get<std::string>() == "dark" || t.get<std::string>() == "light"))
                return t.get<std::string>();
        }
    } catch (...) {
    }
    win::HKEY key = 0;
    if (win::RegOpenKeyExW(win::HKEY_CURRENT_USER,
                           "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", 0,
                           win::KEY_READ, &key) != 0)
        return "dark";
    win::DWORD type = 0;
    std::vector<std::uint8_t> data;
    std::string out = "dark";
    if (win::RegQueryValueExW(key, "AppsUseLightTheme", &type, &data) == 0) {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < data.size() && i < 8; ++i) v |= std::uint64_t(data[i]) << (8 * i);
        out = v != 0 ? "light" : "dark";
    }
    win::RegCloseKey(key);
    return out;
}

void save_theme(const std::string& mode) {
    try {
        fs::path file(SETTINGS_PATH());
        std::error_code ec;
        if (!file.parent_path().empty()) fs::create_directories(file.parent_path(), ec);
        Rec obj = Rec::object();
        if (auto s = read_settings()) obj = *s;
        if (!obj.is_object()) return;  // valid JSON that is not an object: left as it is
        obj["theme"] = mode;
        vsave::save_file(file.string(), rec::dumps(obj));  // the old file stays on a failure
    } catch (...) {
    }
}

}  // namespace ui
