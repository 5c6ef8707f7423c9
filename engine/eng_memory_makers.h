#pragma once
// Memory makers from JEDEC manufacturer codes.
#include <string>
#include <utility>
#include <vector>

#include "core/vesk_record.h"

namespace vesk_health_engine {

// JEDEC code (four upper-case hexadecimal digits) to maker name, in look-up order.
extern const std::vector<std::pair<std::string, std::string>> _JEDEC;

// The maker of one memory module as the system inventory shows it: a name from _JEDEC
// (a code at the start of the text first, then a code anywhere in it), "Unknown maker" for
// other hexadecimal codes, else the maker text upper-cased ("" for a missing maker).
std::string _jedec_maker(const Rec& maker);

}  // namespace vesk_health_engine

namespace eng = vesk_health_engine;
