#pragma once
// Text helpers for bytes that come from outside programs and files.
#include <string>
#include <string_view>
#include <vector>

namespace vesk_text {

// Decodes UTF-8; every byte sequence that is not valid UTF-8 becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// CR LF and lone CR become LF.
std::string normalise_newlines(std::string_view text);
// Leading and trailing white space removed (ASCII white space).
std::string strip(std::string_view text);
std::string lower(std::string_view text);
std::string upper(std::string_view text);
bool starts_with(std::string_view text, std::string_view prefix);
bool contains(std::string_view text, std::string_view part);
std::vector<std::string> split_lines(std::string_view text);
std::string join(const std::vector<std::string>& parts, std::string_view sep);
// Number of Unicode code points in UTF-8 text.
std::size_t code_points(std::string_view utf8);

}  // namespace vesk_text

namespace vtext = vesk_text;
