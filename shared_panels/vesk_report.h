#pragma once
// Problem reports: the crash hooks and the report form.
// placeholder: the form and sending come with the problem-report work; until then a caught
// failure is only appended to the log.
#include <string>

class QWidget;

namespace vesk_report {

void install(QWidget* root, const std::string& app_name, const std::string& version, const std::string& log_path);
// Appends a line end, the trace and a line end to the log file.
void _log_error(const std::string& text);

}  // namespace vesk_report
