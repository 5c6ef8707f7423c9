#pragma once
// The problem-report form: a modal window owned by the main window in which the user reads
// the technical details, adds a note and an address, and sends the report (on a worker
// thread) or copies the details. At most one exists at a time.
#include <string>

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vesk_report {

class ReportForm : public QWidget {
  public:
    ReportForm(QWidget* root, const std::string& error_text, bool crashed);
    ~ReportForm() override;

    // The window's close button, "Don't send" and "Close": clears the open-form flag and
    // destroys the window.
    void close();
    // "Send report": starts one worker thread that sends the report.
    void do_send();
    // "Copy": the details to the clipboard.
    void copy();
    // Shows the result of a send (posted back by the worker).
    void ui(const std::string& message, bool ok);
    // The worker: sends, falls back to the Desktop copy, and posts the result to `form`.
    static void work(QPointer<ReportForm> form, std::string note, std::string email, std::string details);
    // The result message of a send: the thank-you text or one of the two failure texts.
    static std::pair<std::string, bool> outcome(const std::string& note, const std::string& email,
                                                const std::string& details);

    const std::string& details() const { return details_; }

    // The controls, in the order they stand (tests read and press them).
    QLabel* title = nullptr;
    QLabel* intro = nullptr;
    QPlainTextEdit* note_box = nullptr;
    QLineEdit* email_entry = nullptr;
    QPlainTextEdit* details_box = nullptr;
    QLabel* status = nullptr;
    QPushButton* copy_btn = nullptr;
    QPushButton* cancel_btn = nullptr;
    QPushButton* send_btn = nullptr;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void set_status(const std::string& text, const std::string& colour);

    std::string details_;
};

// The form that is open now, or null.
ReportForm* current_form();

}  // namespace vesk_report
