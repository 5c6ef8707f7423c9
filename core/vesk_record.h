#pragma once
// Keyed records. Records that come from outside as JSON or go out as JSON (drives, the
// system, batteries, test results, the inventory, sensor readings) are ordered JSON
// objects: integers stay integers, null and missing stay apart, key order survives into
// the reports. They are read leniently through these helpers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

using Rec = nlohmann::ordered_json;

namespace vesk_record {

// The member `key` of `r`, or a null value when `r` is not an object or has no such key.
const Rec& get(const Rec& r, std::string_view key);
// The same, with a default for a missing key or a member that is null.
Rec get(const Rec& r, std::string_view key, const Rec& dflt);
// True when `r` is an object that holds `key` (its value may be null).
bool has(const Rec& r, std::string_view key);

// A presence test: null, false, 0, 0.0, "", [] and {} are all empty.
bool is_empty(const Rec& v);
inline bool truthy(const Rec& v) {
    return !is_empty(v);
}
// The member `key` read with the same presence test; missing counts as empty.
inline bool is_empty(const Rec& r, std::string_view key) {
    return is_empty(get(r, key));
}

// A number member as a double (integers and floats; booleans and texts give nothing).
std::optional<double> num(const Rec& v);
// A number member as an integer: integers as they are, floats only when they hold a whole value.
std::optional<std::int64_t> whole(const Rec& v);
// A text member, or `dflt` when the value is not a string.
std::string str(const Rec& v, const std::string& dflt = "");
// Python-like text of any value: a string unchanged, null as "None", true as "True",
// integers in digits, floats in their shortest form ("90.0"), lists and objects as JSON.
std::string text(const Rec& v);

// The value as a list: null gives an empty list, a list itself, any other value a list of one.
Rec as_list(const Rec& v);

// JSON text in the default form of the program's files: with `indent` < 0 one line with
// ", " between members and ": " after keys; with `indent` >= 0 one member or element per
// line, indented by `indent` blanks per level, "," at line ends. Characters outside ASCII
// are written as \u escapes; floats in their shortest form ("90.0", "1e-05"); empty lists
// and objects as [] and {}.
std::string dumps(const Rec& v, int indent = -1);

// The deepest nesting of lists and records that parse accepts. Real answers (PowerShell,
// the sensor reader, the settings file, the report server) nest a few levels; a document
// nested deeper is refused before it is built, since records are copied, compared and
// written out by recursion and a deep one would exhaust the stack.
inline constexpr int MAX_DEPTH = 256;

// True when no list or record of the JSON text `text` is nested more than `max_depth`
// levels deep (a lone scalar has depth 0, "[]" depth 1). Brackets inside strings do not
// count. Meant for valid JSON; for other text the answer does not matter, as parse refuses
// it anyway.
bool depth_within(std::string_view text, int max_depth = MAX_DEPTH);

// Parses one JSON document; nothing on any error and for a document nested deeper than
// MAX_DEPTH. A lone scalar ("5", "null") parses. Every parse of outside JSON goes through
// here.
std::optional<Rec> parse(std::string_view text);

}  // namespace vesk_record

namespace rec = vesk_record;
