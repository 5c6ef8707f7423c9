/*
 * Writes numbers as text with std::to_chars and reads text back with std::from_chars. Rounding to
 * a number of decimals happens only in fixed, which round_to and the double form of grouped reuse,
 * so both agree on every digit. Non-finite doubles are turned aside before any digits are made,
 * and the parsers accept a text only if all of it, blanks at the ends aside, is consumed.
 */
#include "core/vesk_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace vesk_format {

namespace {

std::string special(double v) {
    if (std::isnan(v)) return "nan";
    return v < 0 ? "-inf" : "inf";
}

std::string group_digits(const std::string& text) {
    // text: optional "-", digits, optional "." and fraction
    std::size_t start = (!text.empty() && text[0] == '-') ? 1 : 0;
    std::size_t point = text.find('.');
    std::size_t end = point == std::string::npos ? text.size() : point;
    std::string out = text.substr(0, start);
    std::size_t n = end - start;
    for (std::size_t i = 0; i < n; ++i) {
        out += text[start + i];
        // Counting the digits still to come places the commas from the right: in "-1234567.5" n is
        // 7, so they follow the digits with 6 and 3 left, giving "-1,234,567.5".
        std::size_t left = n - i - 1;
        if (left > 0 && left % 3 == 0) out += ',';
    }
    out += text.substr(end);
    return out;
}

std::string trimmed(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t\r\n\f\v");
    if (a == std::string::npos) return "";
    std::size_t b = s.find_last_not_of(" \t\r\n\f\v");
    return s.substr(a, b - a + 1);
}

}  // namespace

std::string fixed(double v, int decimals) {
    if (!std::isfinite(v)) return special(v);
    if (decimals < 0) decimals = 0;
    char buf[512];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (res.ec != std::errc()) return special(v);
    return std::string(buf, res.ptr);
}

std::string grouped(double v, int decimals) {
    if (!std::isfinite(v)) return special(v);
    return group_digits(fixed(v, decimals));
}

std::string grouped(std::int64_t v) {
    return group_digits(std::to_string(v));
}

// Rounds by way of the decimal text, not by scaling, which would add an error of its own: 2.675 is
// stored slightly below that value, so two decimals give 2.67.
double round_to(double v, int decimals) {
    if (!std::isfinite(v)) return v;
    return std::strtod(fixed(v, decimals).c_str(), nullptr);
}

std::int64_t round_int(double v) {
    if (std::isnan(v)) return 0;
    double r = std::nearbyint(v);  // the default rounding mode is to nearest, ties to even
    // The limit is 2^63, one above the largest int64, which a double cannot hold exactly; casting
    // a value outside the range would be undefined, hence the test before the cast.
    if (r >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

std::string general(double v, int significant) {
    if (!std::isfinite(v)) return special(v);
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, std::max(significant, 1));
    if (res.ec != std::errc()) return special(v);
    return std::string(buf, res.ptr);
}

std::string shortest(double v) {
    if (!std::isfinite(v)) return special(v);
    char buf[64];
    // Without a precision, to_chars yields the fewest digits that read back as the same double;
    // the code below only moves the point.
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string sci(buf, res.ptr);  // d[.ddd]e±XX
    std::size_t e = sci.find('e');
    int exp = std::atoi(sci.c_str() + e + 1);
    std::string mant = sci.substr(0, e);
    bool neg = !mant.empty() && mant[0] == '-';
    if (neg) mant.erase(0, 1);
    std::string digits;
    for (char c : mant)
        if (c != '.') digits += c;
    std::string out;
    if (exp < -4 || exp >= 16) {
        out = digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        char eb[16];
        std::snprintf(eb, sizeof eb, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
        out += eb;
    } else if (exp < 0) {
        // 0.00012 arrives as "1.2e-04": digits "12" after three zeros.
        out = "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
    } else {
        std::size_t intlen = static_cast<std::size_t>(exp) + 1;
        if (digits.size() <= intlen) {
            // 1500 arrives as "1.5e+03": intlen is 4, so "15" gains two zeros and then ".0".
            out = digits + std::string(intlen - digits.size(), '0') + ".0";
        } else {
            out = digits.substr(0, intlen) + "." + digits.substr(intlen);
        }
    }
    return neg ? "-" + out : out;
}

std::string integer(std::int64_t v) {
    return std::to_string(v);
}

std::optional<std::int64_t> parse_int(const std::string& s) {
    std::string t = trimmed(s);
    if (t.empty()) return std::nullopt;
    const char* p = t.c_str();
    // from_chars rejects a leading plus, so it is skipped here, but not before a minus, so that
    // "+-5" still fails.
    if (*p == '+' && p[1] != '-') ++p;
    std::int64_t out = 0;
    auto res = std::from_chars(p, t.c_str() + t.size(), out);
    if (res.ec != std::errc() || res.ptr != t.c_str() + t.size() || p == t.c_str() + t.size())
        return std::nullopt;
    return out;
}

std::optional<double> parse_double(const std::string& s) {
    std::string t = trimmed(s);
    if (t.empty()) return std::nullopt;
    const char* p = t.c_str();
    if (*p == '+' && p[1] != '-') ++p;
    double out = 0;
    auto res = std::from_chars(p, t.c_str() + t.size(), out);
    if (res.ec != std::errc() || res.ptr != t.c_str() + t.size()) return std::nullopt;
    return out;
}

}  // namespace vesk_format
