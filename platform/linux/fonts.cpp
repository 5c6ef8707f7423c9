// Fonts on this platform. The build fills a folder that stands for the Windows fonts
// folder: "segoeuib.ttf" is the open bold face that ring texts load by file name, and
// "segmdl2.ttf" is the stand-in icon font with pictograms at the Windows icon code points.
// The text families map to open Debian fonts.
#include <filesystem>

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

}  // namespace win
