// Fonts on this platform. The build fills a folder that stands for the Windows fonts
// folder: "segoeuib.ttf" is the open bold face that ring texts load by file name, and
// "segmdl2.ttf" is the stand-in icon font with pictograms at the Windows icon code points.
// The text families map to open Debian fonts.
#include <fontconfig/fontconfig.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/win_env.h"
#include "platform/win_fonts.h"

namespace fs = std::filesystem;

namespace win {

std::string fonts_dir() {
    // Beside an installed program first, else the build tree's folder.
    std::error_code ec;
    fs::path beside = fs::path(program_dir()) / "fonts";
    if (fs::is_directory(beside, ec)) return beside.string();
    return VESK_FONTS_DIR;
}

std::vector<std::string> private_font_files() {
    std::vector<std::string> out;
    std::error_code ec;
    fs::path icons = fs::path(fonts_dir()) / "segmdl2.ttf";
    if (fs::exists(icons, ec)) out.push_back(icons.string());
    return out;
}

std::vector<std::pair<std::string, std::vector<std::string>>> font_substitutes() {
    return {
        {"Segoe UI", {"Noto Sans", "DejaVu Sans"}},
        {"Consolas", {"Noto Sans Mono", "DejaVu Sans Mono"}},
    };
}

namespace {

// Reading the font configuration (a few dozen XML files and the font caches) is the
// slowest part of the first text here; it runs beside the start of the application.
struct FontSetup {
    std::mutex lock;
    bool begun = false;
    std::thread loader;
    ~FontSetup() { wait(); }
    void wait() {
        std::lock_guard<std::mutex> hold(lock);
        if (loader.joinable()) loader.join();
    }
};

FontSetup& font_setup() {
    static FontSetup setup;
    return setup;
}

}  // namespace

void begin_font_setup() {
    FontSetup& s = font_setup();
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.begun) return;
    s.begun = true;
    s.loader = std::thread([] { FcInit(); });
}

void font_setup_ready() {
    font_setup().wait();
}

}  // namespace win
