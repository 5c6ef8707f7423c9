#pragma once
// Texts of record values for the views and cards. A value is "present" when it is there and
// not null, and "non-empty" when it is present and not 0, false, "" or an empty list. They
// share the vesk_text namespace (core/vesk_text.h) and its alias.
#include <string>

#include "core/vesk_format.h"
#include "core/vesk_record.h"
#include "core/vesk_text.h"

namespace vesk_text {

// Plain form: a text unchanged, a whole number in digits, a real number in its shortest
// form with at least one digit after the point; `missing` for a missing or null value.
inline std::string plain(const Rec& v, const std::string& missing = "?") {
    return v.is_null() ? missing : rec::text(v);
}

// Plain form, with `missing` also for an empty value ("", 0, false, []).
inline std::string plain_or(const Rec& v, const std::string& missing) {
    return rec::is_empty(v) ? missing : rec::text(v);
}

// A number rounded to `decimals` places (ties to even); a text of digits is read as a
// number; `missing` for anything else.
inline std::string fixed(const Rec& v, int decimals, const std::string& missing = "?") {
    if (auto d = rec::num(v)) return numfmt::fixed(*d, decimals);
    return missing;
}

// A number rounded to a whole number with "," between groups of three digits; 0 when missing.
inline std::string grouped(const Rec& v) {
    return numfmt::grouped(rec::num(v).value_or(0.0), 0);
}

// The number of a value, 0 when it has none.
inline double num0(const Rec& v) {
    return rec::num(v).value_or(0.0);
}

}  // namespace vesk_text
