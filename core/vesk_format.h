#pragma once
// Number texts. Every rounded or grouped number that the program shows goes through here:
// rounding is to the nearest value with ties to even, on the exact binary value of the
// double (std::to_chars), and thousands are grouped with commas.
#include <cstdint>
#include <optional>
#include <string>

namespace vesk_format {

// `v` with exactly `decimals` digits after the point ("2.5" at 0 -> "2", 0.125 at 2 -> "0.12").
std::string fixed(double v, int decimals);
// As `fixed`, with "," between groups of three digits before the point.
std::string grouped(double v, int decimals);
std::string grouped(std::int64_t v);
// The double nearest to `v` rounded to `decimals` digits (ties to even on the exact value).
double round_to(double v, int decimals);
// `v` rounded to a whole number, ties to even. Values outside the 64-bit range are clamped.
std::int64_t round_int(double v);
// Shortest text that reads back as the same double, with at least one digit after the
// point ("87.3", "90.0"); exponent form for very large or small magnitudes ("1e-05",
// "1e+16"), "inf", "-inf" and "nan" for the special values.
std::string shortest(double v);
// `v` with at most `significant` significant digits and no trailing zeros or point, as
// C's "%g" writes it: 1.0 -> "1", 12.30 -> "12.3", 1234567 -> "1.23457e+06".
std::string general(double v, int significant = 6);
// Whole-number text of an integer.
std::string integer(std::int64_t v);
// Parses a whole number in decimal digits with an optional sign and surrounding blanks.
std::optional<std::int64_t> parse_int(const std::string& s);
// Parses a decimal number (digits, optional sign, optional fraction, optional exponent).
std::optional<double> parse_double(const std::string& s);

}  // namespace vesk_format

namespace numfmt = vesk_format;
