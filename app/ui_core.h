#pragma once
// The main module's identity, files and shared helpers (no widgets here). Other
// subsystems reach these names by including app/ui.h.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/vesk_record.h"

namespace ui {

inline const std::string APP_NAME = "Kelvaro Ombrel";
inline const std::string APP_VERSION = "2.6";
inline const std::string APP_USER_MODEL_ID = "Kelvaro.Kelvaro Ombrel";
inline const std::string SITE = "https://www.kelvaro.com";
inline const std::string HELP_URL = SITE + "/help/";
inline const std::string RUN_MARK = "===== run ";
inline const std::string NL = "\n";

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

// Verdict states from best to worst.
inline const std::vector<std::string> RANK = {"good", "unknown", "info", "warn", "bad"};

// The worst of the given states by RANK; words that are not states are dropped; "good"
// when none is left.
std::string worst(const std::vector<Rec>& states);
template <class... S>
std::string worst(const S&... states) {
    return worst(std::vector<Rec>{Rec(states)...});
}

// The state of a temperature against a warn and a bad limit (both inclusive).
std::string tstate(const Rec& t, double warn, double bad);
// A byte count in decimal units: "512 GB", "1.0 TB", "?" when it is not a whole number.
std::string gb(const Rec& n);
// Whether the program runs with administrator rights; true when the check cannot be made.
bool is_admin();

}  // namespace ui
