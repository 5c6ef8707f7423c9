#include "app/ui_theme.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

#include "app/ui_core.h"
#include "core/vesk_record.h"
#include "core/vesk_save.h"
#include "platform/win_registry.h"

namespace fs = std::filesystem;

namespace ui {

namespace {
const std::vector<std::pair<std::string, std::string>> kDark = {
    {"bg", "#0B1220"},     {"panel", "#111B2E"},  {"panel2", "#16233B"},  {"line", "#22314F"},
    {"text", "#EAF0FA"},   {"text2", "#A9B6CC"},  {"muted", "#6B7A94"},   {"good", "#22C55E"},
    {"warn", "#F59E0B"},   {"bad", "#EF4444"},    {"battery", "#22C55E"}, {"drives", "#A855F7"},
    {"gpu", "#06B6D4"},    {"cpu", "#F97316"},    {"memory", "#3B82F6"},  {"tests", "#EC4899"},
    {"system", "#94A3B8"}, {"accent", "#3B82F6"},
};
const std::vector<std::pair<std::string, std::string>> kLight = {
    {"bg", "#EEF2F7"},     {"panel", "#FFFFFF"},  {"panel2", "#F1F5F9"},  {"line", "#D6DEEA"},
    {"text", "#0F172A"},   {"text2", "#475569"},  {"muted", "#7B879A"},   {"good", "#16A34A"},
    {"warn", "#D97706"},   {"bad", "#DC2626"},    {"battery", "#16A34A"}, {"drives", "#9333EA"},
    {"gpu", "#0891B2"},    {"cpu", "#EA580C"},    {"memory", "#2563EB"},  {"tests", "#DB2777"},
    {"system", "#64748B"}, {"accent", "#2563EB"},
};

void fill_states(ColorTable& states, const ColorTable& c) {
    states.clear();
    states.set("good", c["good"]);
    states.set("warn", c["warn"]);
    states.set("bad", c["bad"]);
    states.set("unknown", c["muted"]);
    states.set("info", c["accent"]);
}

ColorTable dark_states() {
    ColorTable s;
    fill_states(s, ColorTable(kDark));
    return s;
}

// The settings file as a JSON value, or nothing when it is missing or not JSON.
std::optional<Rec> read_settings() {
    std::ifstream f(SETTINGS_PATH(), std::ios::binary);
    if (!f) return std::nullopt;
    std::ostringstream ss;
    ss << f.rdbuf();
    return rec::parse(ss.str());
}
}  // namespace

ColorTable C(kDark);
const ColorTable DARK(kDark);
const ColorTable LIGHT(kLight);
ColorTable STATE_COL = dark_states();

const std::string& ColorTable::operator[](std::string_view key) const {
    static const std::string missing = "#FF00FF";
    for (const auto& e : entries_)
        if (e.first == key) return e.second;
    return missing;
}

std::string ColorTable::get(std::string_view key, const std::string& dflt) const {
    for (const auto& e : entries_)
        if (e.first == key) return e.second;
    return dflt;
}

bool ColorTable::contains(std::string_view key) const {
    for (const auto& e : entries_)
        if (e.first == key) return true;
    return false;
}

void ColorTable::set(const std::string& key, const std::string& colour) {
    for (auto& e : entries_)
        if (e.first == key) {
            e.second = colour;
            return;
        }
    entries_.emplace_back(key, colour);
}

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

void apply_theme(const std::string& mode) {
    C.clear();
    for (const auto& e : (mode == "light" ? LIGHT : DARK).entries()) C.set(e.first, e.second);
    fill_states(STATE_COL, C);
    // The widget layer's appearance: Fusion with a palette filled from C.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        app->setStyle(QStyleFactory::create("Fusion"));
        QPalette p;
        p.setColor(QPalette::Window, C.q("bg"));
        p.setColor(QPalette::WindowText, C.q("text"));
        p.setColor(QPalette::Base, C.q("panel"));
        p.setColor(QPalette::AlternateBase, C.q("panel2"));
        p.setColor(QPalette::Text, C.q("text"));
        p.setColor(QPalette::Button, C.q("panel2"));
        p.setColor(QPalette::ButtonText, C.q("text"));
        p.setColor(QPalette::Highlight, C.q("accent"));
        p.setColor(QPalette::HighlightedText, QColor("#FFFFFF"));
        p.setColor(QPalette::ToolTipBase, C.q("panel"));
        p.setColor(QPalette::ToolTipText, C.q("text"));
        p.setColor(QPalette::PlaceholderText, C.q("muted"));
        p.setColor(QPalette::Mid, C.q("line"));
        p.setColor(QPalette::Dark, C.q("line"));
        p.setColor(QPalette::Light, C.q("panel2"));
        p.setColor(QPalette::Disabled, QPalette::Text, C.q("muted"));
        p.setColor(QPalette::Disabled, QPalette::WindowText, C.q("muted"));
        p.setColor(QPalette::Disabled, QPalette::ButtonText, C.q("muted"));
        app->setPalette(p);
    }
}

}  // namespace ui
