/*
 * Reads loosely typed JSON values and turns them into text and back. The readers answer a missing
 * key or a wrong type with null, a default or an empty optional, so callers can chain them without
 * checking each type first. dumps walks a value recursively and appends to one output string, with
 * every text and key going through escape_string. parse runs depth_within over the raw text before
 * it lets the library build anything.
 */
#include "core/vesk_record.h"

#include <cmath>
#include <cstdio>

#include <QString>

#include "core/vesk_format.h"

namespace vesk_record {

namespace {
const Rec& null_rec() {
    // get returns a reference even when there is nothing to refer to, so every miss shares this
    // one constant null, which lives as long as the program.
    static const Rec n;
    return n;
}
}  // namespace

const Rec& get(const Rec& r, std::string_view key) {
    if (!r.is_object()) return null_rec();
    auto it = r.find(key);
    if (it == r.end()) return null_rec();
    return *it;
}

Rec get(const Rec& r, std::string_view key, const Rec& dflt) {
    // A member that is present but null also yields the default; use has to tell it from a missing
    // key. The result is a copy and does not depend on r staying alive.
    const Rec& v = get(r, key);
    return v.is_null() ? dflt : v;
}

bool has(const Rec& r, std::string_view key) {
    return r.is_object() && r.find(key) != r.end();
}

bool is_empty(const Rec& v) {
    // The library's own empty() is false for every number, boolean and string, so those kinds are
    // tested by value here and only containers are left to it.
    switch (v.type()) {
        case Rec::value_t::null:
        case Rec::value_t::discarded:
            return true;
        case Rec::value_t::boolean:
            return !v.get<bool>();
        case Rec::value_t::number_integer:
            return v.get<std::int64_t>() == 0;
        case Rec::value_t::number_unsigned:
            return v.get<std::uint64_t>() == 0;
        case Rec::value_t::number_float:
            return v.get<double>() == 0.0;
        case Rec::value_t::string:
            return v.get_ref<const std::string&>().empty();
        case Rec::value_t::array:
        case Rec::value_t::object:
        case Rec::value_t::binary:
            return v.empty();
    }
    return true;
}

std::optional<double> num(const Rec& v) {
    // Integers beyond 2^53 may be rounded by the conversion to double; whole keeps them exact.
    if (v.is_number_integer() || v.is_number_unsigned() || v.is_number_float()) return v.get<double>();
    return std::nullopt;
}

std::optional<std::int64_t> whole(const Rec& v) {
    // Tested first because is_number_integer is also true for unsigned values.
    // 9223372036854775808, one above INT64_MAX, gives nothing here instead of turning negative in
    // the signed read below.
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) {
        double d = v.get<double>();
        // The bound lies just below 2^63, about 9.223e18, so the cast cannot overflow. 90.0 gives
        // 90; 90.5, NaN and infinity give nothing.
        if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.2e18)
            return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::string str(const Rec& v, const std::string& dflt) {
    return v.is_string() ? v.get<std::string>() : dflt;
}

std::string text(const Rec& v) {
    switch (v.type()) {
        case Rec::value_t::null:
        case Rec::value_t::discarded:
            return "None";
        case Rec::value_t::boolean:
            return v.get<bool>() ? "True" : "False";
        case Rec::value_t::number_integer:
            return std::to_string(v.get<std::int64_t>());
        case Rec::value_t::number_unsigned:
            return std::to_string(v.get<std::uint64_t>());
        case Rec::value_t::number_float:
            return vesk_format::shortest(v.get<double>());
        case Rec::value_t::string:
            return v.get<std::string>();
        default:
            // Lists and objects go through the library's compact writer, not dumps: [1, 2] becomes
            // "[1,2]" here, without the blank.
            return v.dump();
    }
}

Rec as_list(const Rec& v) {
    if (v.is_null()) return Rec::array();
    if (v.is_array()) return v;
    // An object counts as a single value: {"a": 1} becomes [{"a": 1}], not a list of its members.
    Rec out = Rec::array();
    out.push_back(v);
    return out;
}

namespace {

void escape_string(const std::string& s, std::string& out) {
    out += '"';
    QString q = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    for (QChar ch : q) {
        char16_t c = ch.unicode();
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                // DEL (0x7F) is escaped too, so the output is printable ASCII only. An escape
                // takes six characters and the terminator, which fits the buffer.
                if (c < 0x20 || c > 0x7E) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

void dump_value(const Rec& v, int indent, int level, std::string& out) {
    // Call this only with indent >= 0: a negative product would become a huge count in the cast.
    // With indent 2, a member at level 1 starts after two blanks.
    auto newline = [&](int lvl) {
        out += '\n';
        out.append(static_cast<std::size_t>(indent * lvl), ' ');
    };
    switch (v.type()) {
        case Rec::value_t::object: {
            if (v.empty()) {
                out += "{}";
                return;
            }
            out += '{';
            bool first = true;
            for (auto it = v.begin(); it != v.end(); ++it) {
                // With indentation the line break follows the comma, so the blank is left out to
                // keep line ends clean of trailing blanks.
                if (!first) out += indent >= 0 ? "," : ", ";
                first = false;
                if (indent >= 0) newline(level + 1);
                escape_string(it.key(), out);
                out += ": ";
                dump_value(it.value(), indent, level + 1, out);
            }
            // The closing bracket goes back to the container's own level, one step left of its
            // members.
            if (indent >= 0) newline(level);
            out += '}';
            return;
        }
        case Rec::value_t::array: {
            if (v.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            bool first = true;
            for (const Rec& e : v) {
                if (!first) out += indent >= 0 ? "," : ", ";
                first = false;
                if (indent >= 0) newline(level + 1);
                dump_value(e, indent, level + 1, out);
            }
            if (indent >= 0) newline(level);
            out += ']';
            return;
        }
        case Rec::value_t::string:
            escape_string(v.get_ref<const std::string&>(), out);
            return;
        case Rec::value_t::boolean:
            out += v.get<bool>() ? "true" : "false";
            return;
        case Rec::value_t::number_integer:
            out += std::to_string(v.get<std::int64_t>());
            return;
        case Rec::value_t::number_unsigned:
            out += std::to_string(v.get<std::uint64_t>());
            return;
        case Rec::value_t::number_float: {
            double d = v.get<double>();
            if (std::isnan(d))
                out += "NaN";
            else if (std::isinf(d))
                out += d < 0 ? "-Infinity" : "Infinity";
            else
                out += vesk_format::shortest(d);
            return;
        }
        default:
            out += "null";
    }
}

}  // namespace

std::string dumps(const Rec& v, int indent) {
    std::string out;
    dump_value(v, indent, 0, out);
    return out;
}

bool depth_within(std::string_view text, int max_depth) {
    int depth = 0;
    bool in_string = false;
    // One pass with a counter and no recursion, so the check itself uses no stack for deep input.
    // For [{"a": "]"}] the depth goes 1, 2, then back to 0; the bracket inside the string is
    // passed over.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;  // the escaped character, a quote included
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // Stops at the first bracket too deep: with a limit of 256, the 257th one left open
            // ends the scan.
            if (++depth > max_depth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

std::optional<Rec> parse(std::string_view text) {
    if (!depth_within(text)) return std::nullopt;
    // With exceptions off, a syntax error comes back as a discarded value, which becomes an empty
    // optional below. The text "null" is different: it gives an optional that holds a null record.
    Rec out = Rec::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (out.is_discarded()) return std::nullopt;
    return out;
}

}  // namespace vesk_record
