#pragma once
#include <exception>
#include <string>

#include "core/vesk_record.h"

namespace ui {

// Runs the hardware readers once, without a window, and writes their results as JSON to
// `out_path`. Throws when the report cannot be written.
void _selftest(const std::string& out_path);
// The report's JSON text in the file form (one blank of indent per level, \u escapes,
// the platform's line ends, no line end after the closing brace).
std::string selftest_text(const Rec& report);
// What a failed step leaves under its key: "ERROR " and the failure's message.
std::string _error_text(std::exception_ptr e);

}  // namespace ui
