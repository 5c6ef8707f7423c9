#pragma once
// Fonts: the Windows fonts folder, where text drawn into images loads its TrueType files
// by name ("segoeuib.ttf"), and what this platform must add so that the families the
// program asks for ("Segoe UI", "Consolas", the icon font) are there. On Windows the
// system has them: no private files and no substitutes.
#include <string>
#include <utility>
#include <vector>

namespace win {

// The folder of the installed font files (C:\Windows\Fonts).
std::string fonts_dir();

// Font files that the process registers for itself before it draws text.
std::vector<std::string> private_font_files();

// A family the program asks for, and the installed families that stand in for it, first
// choice first.
std::vector<std::pair<std::string, std::vector<std::string>>> font_substitutes();

// Starts loading the system's font set-up in the background, so that the window's first
// text does not wait for it; `font_setup_ready` waits until it is done. Call the first
// once at start (before the application object), the second before the first font use.
// On Windows the font system is loaded with the session: both do nothing.
void begin_font_setup();
void font_setup_ready();

}  // namespace win
