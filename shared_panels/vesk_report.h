#pragma once
// Problem reports: the crash hooks, the report button, the report form, the technical
// details with their masking, sending to the report server and the Desktop copy.
//
// Nothing leaves the machine unless the user presses the form's "Send report".
#include <optional>
#include <string>

#include <QFont>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include "core/vesk_record.h"
#include "kit/ui_theme.h"

class QPushButton;
class QWidget;

namespace vesk_report {

// ---- settings (fixed by the build) ----

// The report endpoint: https, the report server's host, /api/report.php.
extern const std::string ENDPOINT;
// The support address named in the Desktop copy and in the form's texts.
extern const std::string SUPPORT_EMAIL;

// The form's light palette, whatever the main window's theme: the light theme's colours and
// the light panels' fixed ones. The report button takes four of its colours.
extern const ui::ColorTable PAL;

// ---- the module's shared record ----

// The main window that owns the form, the program's name and version, the log file and
// whether a form exists. One per process; read and written under a lock.
struct Config {
    QPointer<QWidget> root;
    std::string app = "Kelvaro";
    std::string version = "?";
    std::optional<std::string> log;
    bool open = false;
};
// A copy of the record (safe from any thread).
Config CFG_();
// Sets the open-form flag (the form owns it).
void set_open(bool open);
// Puts the record back to its values before install (tests).
void reset_config();

// ---- crash hooks and report button ----

// Records the main window, name, version and log file, and routes every unexpected failure
// to `handle`: failures in UI callbacks (through ReportApplication's event delivery), at the
// top of a thread (std::terminate) and in guarded threads, timers and posted callbacks (the
// guard's crash handler). A second call replaces the hooks and the four values.
void install(QWidget* root, const std::string& app_name, const std::string& version,
             const std::string& log_path);
// The one handler: appends the failure's trace to the log and offers it in the form.
void handle(const std::string& trace);
// Appends a line end, the trace and a line end to the log file; never fails.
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

// ---- the form ----

// Shows the form (from any thread): posted to the UI thread; nothing happens when no main
// window is known or a form is already open. `root` null means the window given to install.
void open_form(QPointer<QWidget> root = nullptr, const std::string& error_text = "", bool crashed = false);
// Builds and shows the form; UI thread only.
void _form(QWidget* root, const std::string& error_text, bool crashed);

// ---- contents, sending and the Desktop copy ----

// "Windows <release> build <number>", or the platform's own description.
std::string _windows();
// The current run's part of the log file, its last `lines` lines; "" on any failure.
std::string _log_tail(const std::string& path, int lines = 80);
// The technical details of a report, with the home folder and the user name masked.
std::string build_details(const std::string& error_text = "");

// The JSON body of one report: note, e-mail and details cut to their limits.
std::string report_body(const std::string& note, const std::string& email, const std::string& details);
// Sends one report and returns the "id" of the server's answer unchanged (null when it has
// none). Throws std::runtime_error with the reason. Blocks up to the time-out: worker
// threads only.
Rec send(const std::string& note, const std::string& email, const std::string& details);
// Writes the Desktop copy and returns its full path; throws std::runtime_error on failure.
std::string save_to_desktop(const std::string& note, const std::string& email, const std::string& details);

// Where and how send() reaches the report server: ENDPOINT, the 20-second time-out and the
// system's trusted certificates. Tests point it at a local server and hand in a TLS
// configuration that trusts that server's certificate. The peer is always verified: send()
// requires verification whatever the configuration says.
struct Transport {
    QUrl endpoint;
    QSslConfiguration tls;
    int timeout_ms = 20000;
};
Transport default_transport();
Transport transport();
// Replaces the transport; nothing (std::nullopt) restores the default.
void set_transport(std::optional<Transport> t);

}  // namespace vesk_report
