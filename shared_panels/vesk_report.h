#pragma once
// Problem reports: the crash hooks and the report form.
// placeholder: the form and sending come with the problem-report work; until then a caught
// failure is only appended to the log and the report button opens nothing.
#include <optional>
#include <string>

#include <QFont>
#include <QString>

class QPushButton;
class QWidget;

namespace vesk_report {

void install(QWidget* root, const std::string& app_name, const std::string& version, const std::string& log_path);
// Appends a line end, the trace and a line end to the log file.
void _log_error(const std::string& text);

// What a caller of report_button may set instead of the button's defaults.
struct ButtonOptions {
    std::optional<QString> text;
    std::optional<int> width, height, corner_radius, border_width;
    std::optional<QFont> font;
    std::optional<QString> fg_color, text_color, border_color, hover_color;
};

// A new, not yet placed button in `parent` that opens the problem-report form over `root`
// (over the window given to install when `root` is null).
QPushButton* report_button(QWidget* parent, QWidget* root, const ButtonOptions& kw = {});

}  // namespace vesk_report
