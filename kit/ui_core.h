#pragma once
// The program's identity and the shared verdict helpers (no widgets here). Other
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
