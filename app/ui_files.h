#pragma once
// The program's own files: the log and the settings file that remembers the theme.
#include <string>

namespace ui {

// The log and settings files: "Kelvaro" under LOCALAPPDATA ("." when it is not set).
// Computed by init_paths() at start; nothing is created then.
void init_paths();
const std::string& LOG_PATH();
const std::string& SETTINGS_PATH();

// Appends one entry to the log. Callable from any thread; never fails. The first call of
// a process trims an oversized file and writes the run header.
void log(const std::string& msg);
// Forgets that this process already wrote its run header (tests use it to act as a new run).
void log_restart();

// "dark" or "light": the settings file, else the Windows app theme, else "dark".
std::string load_theme();
// Stores the theme word in the settings file, keeping its other members; never fails.
void save_theme(const std::string& mode);

}  // namespace ui
