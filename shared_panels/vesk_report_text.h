#pragma once
// Text-file form of the report module's files (the log entries and the Desktop copy).
#include <string>

namespace vesk_report {

// The text with every line end (CR LF, LF or a lone CR) written as the platform's text-file
// line end.
std::string text_mode(const std::string& text);

}  // namespace vesk_report
