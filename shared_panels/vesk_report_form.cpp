/*
 * Shows the problem-report dialog and carries a report from its fields to a background sender and
 * back. open_form queues _form on the application's thread, which marks a form as open, builds the
 * window and shows it. Sending copies the field texts to a worker, whose result returns to the
 * window as a queued call, so widgets are not touched from the worker. The open flag behind
 * CFG_().open and the g_current pointer must be cleared together when a form goes away, or later
 * forms would be refused.
 */
#include "shared_panels/vesk_report_form.h"

#include <filesystem>
#include <stdexcept>

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/vesk_guard.h"
#include "core/vesk_record.h"
#include "kit/ui_widgets.h"
#include "shared_panels/vesk_report.h"

namespace vesk_report {

namespace {

// Does not own the form: the parent window or deleteLater destroys it, and the QPointer then reads
// as null by itself.
QPointer<ReportForm> g_current;

QFont make_font(const char* family, int px, bool bold = false) {
    QFont f = ui::qfont(ui::Font{family, px, bold, false});
    // The hint lets Qt pick another fixed-width font where Consolas is not installed, so the
    // details stay aligned.
    if (QString(family) == "Consolas") f.setStyleHint(QFont::Monospace);
    return f;
}

QString pal(const char* key) {
    return QString::fromStdString(PAL[key]);
}

QLabel* label(QWidget* parent, const QString& text, QFont f, const char* colour) {
    auto* l = new QLabel(text, parent);
    l->setFont(f);
    l->setStyleSheet(QString("color: %1; background: transparent;").arg(pal(colour)));
    return l;
}

// The kind is the widget class name used as the style selector: "QLineEdit" gives "QLineEdit {
// background: ... }".
QString box_style(const char* kind) {
    return QString("%1 { background: %2; color: %3; border: none; border-radius: 10px; padding: 6px 8px; }")
        .arg(kind, pal("alt"), pal("text"));
}

// A null colour marks a button with a strong fill: it takes the fixed on-fill text colours, normal
// and disabled, instead of palette entries. The Send button is made this way.
QPushButton* button(QWidget* parent, const QString& text, int width, QFont f, const char* fill,
                    const char* hover, const char* colour) {
    auto* b = new QPushButton(text, parent);
    b->setFixedSize(width, 36);
    b->setFont(f);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QString("QPushButton { background: %1; color: %2; border: none; border-radius: 10px; }"
                             "QPushButton:hover { background: %3; }"
                             "QPushButton:disabled { color: %4; }")
                         .arg(pal(fill), colour ? pal(colour) : QString(ui::fixed::ON_FILL), pal(hover),
                              colour ? pal("text2") : QString(ui::fixed::MAKER_BLUE_DISABLED_TEXT)));
    return b;
}

// The id as the thank-you text shows it: a text unchanged, a number in decimal.
std::string id_text(const Rec& id) {
    if (id.is_string()) return id.get<std::string>();
    return rec::text(id);
}

}  // namespace

ReportForm* current_form() {
    return g_current.data();
}

// The details are built once, before any widget exists, and that one string is shown, copied and
// sent, so the user reads exactly what leaves the machine. Qt::Dialog keeps the form a separate
// window although root is its parent and destroys it along with itself.
ReportForm::ReportForm(QWidget* root, const std::string& error_text, bool crashed)
    : QWidget(root, Qt::Dialog), details_(build_details(error_text)) {
    setObjectName("report_form");
    setWindowTitle(QString::fromStdString(CFG_().app + " — report a problem"));
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(pal("surface")));
    setPalette(p);
    setAutoFillBackground(true);
    resize(640, 620);
    setMinimumSize(560, 520);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(22, 0, 22, 0);
    lay->setSpacing(0);

    title = label(this, crashed ? "Sorry, something went wrong" : "Report a problem",
                  make_font("Segoe UI", 18, true), "text");
    intro =
        label(this,
              "Send us this report and we'll fix it. Nothing is sent unless you press Send, and you can read "
              "everything that will be sent below. No files from your drives are included.",
              make_font("Segoe UI", 12), "text2");
    intro->setWordWrap(true);
    intro->setMaximumWidth(590);
    QLabel* note_lbl =
        label(this, "What were you doing? (optional)", make_font("Segoe UI", 12, true), "text");
    note_box = new QPlainTextEdit(this);
    note_box->setFixedHeight(70);
    note_box->setFont(make_font("Segoe UI", 12));
    note_box->setStyleSheet(box_style("QPlainTextEdit"));
    QLabel* email_lbl =
        label(this, "Your email, if you'd like a reply (optional)", make_font("Segoe UI", 12, true), "text");
    email_entry = new QLineEdit(this);
    email_entry->setFixedHeight(34);
    email_entry->setFont(make_font("Segoe UI", 12));
    email_entry->setStyleSheet(box_style("QLineEdit"));
    QLabel* details_lbl =
        label(this, "Technical details that will be sent", make_font("Segoe UI", 12, true), "text");
    details_box = new QPlainTextEdit(this);
    details_box->setFont(make_font("Consolas", 10));
    details_box->setStyleSheet(box_style("QPlainTextEdit"));
    // Long paths or identifiers without spaces break inside the word instead of running past the
    // edge.
    details_box->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    details_box->setPlainText(QString::fromStdString(details_));
    details_box->setReadOnly(true);
    status = label(this, "", make_font("Segoe UI", 11), "text2");
    status->setWordWrap(true);
    status->setMaximumWidth(590);

    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    copy_btn = button(this, "Copy", 80, make_font("Segoe UI", 12), "alt", "border", "text");
    cancel_btn = button(this, "Don't send", 110, make_font("Segoe UI", 12), "alt", "border", "text");
    send_btn =
        button(this, "Send report", 150, make_font("Segoe UI", 13, true), "accent", "accent_hover", nullptr);
    row->addWidget(copy_btn);
    row->addStretch(1);
    row->addWidget(cancel_btn);
    row->addSpacing(8);
    row->addWidget(send_btn);

    lay->addSpacing(20);
    lay->addWidget(title);
    lay->addSpacing(2);
    lay->addWidget(intro);
    lay->addSpacing(14);
    lay->addWidget(note_lbl);
    lay->addSpacing(4);
    lay->addWidget(note_box);
    lay->addSpacing(12);
    lay->addWidget(email_lbl);
    lay->addSpacing(4);
    lay->addWidget(email_entry);
    lay->addSpacing(12);
    lay->addWidget(details_lbl);
    lay->addSpacing(4);
    // The stretch factor gives the details box the extra height when the window is enlarged.
    lay->addWidget(details_box, 1);
    lay->addSpacing(6);
    lay->addWidget(status);
    lay->addSpacing(8);
    lay->addLayout(row);
    lay->addSpacing(18);

    connect(send_btn, &QPushButton::clicked, this, [this] { do_send(); });
    connect(cancel_btn, &QPushButton::clicked, this, [this] { close(); });
    connect(copy_btn, &QPushButton::clicked, this, [this] { copy(); });

    // Modal over the program's windows while it is shown; raised shortly after it appears.
    setWindowModality(Qt::ApplicationModal);
    guard::after(100, this, [this] {
        raise();
        activateWindow();
    });
}

ReportForm::~ReportForm() {
    // Covers a form destroyed without close(), for example together with its parent. After close()
    // the pointer is already null or belongs to a newer form, so the late deletion of the old one
    // leaves that form's flag alone.
    if (g_current.data() == this) {
        g_current = nullptr;
        set_open(false);
    }
}

// The unqualified close() is the form's own method, which hides QWidget::close, so this does not
// send another close event.
void ReportForm::closeEvent(QCloseEvent* event) {
    event->accept();
    close();
}

void ReportForm::close() {
    if (g_current.data() == this) g_current = nullptr;
    set_open(false);
    // Hidden, the form stops blocking the program's windows.
    hide();
    // Deletion waits for the event loop because this can run inside the click handler of one of
    // the form's own buttons.
    deleteLater();
}

// Takes a finished colour value, unlike label(), which takes a palette key.
void ReportForm::set_status(const std::string& text, const std::string& colour) {
    status->setText(QString::fromStdString(text));
    status->setStyleSheet(QString("color: %1; background: transparent;").arg(QString::fromStdString(colour)));
}

// The fields are read here because widgets belong to this thread. Trimming turns an address of
// blanks into an empty one, which outcome() treats as no reply wanted.
void ReportForm::do_send() {
    std::string note = note_box->toPlainText().trimmed().toStdString();
    std::string email = email_entry->text().trimmed().toStdString();
    send_btn->setText("Sending…");
    // Disabled until ui() runs, so a second click cannot start another worker.
    send_btn->setEnabled(false);
    QPointer<ReportForm> self(this);
    guard::daemon("report sender",
                  [self, note, email, details = details_] { work(self, note, email, details); });
}

// The flag in the pair is true only when send() returned. With id 42 and an address the text is
// "Thank you, report 42 was sent. We'll look at it and reply to you."; without an address it ends
// after "look at it".
std::pair<std::string, bool> ReportForm::outcome(const std::string& note, const std::string& email,
                                                 const std::string& details) {
    // Declared outside the try so that both failure texts can quote why sending failed.
    std::string error;
    try {
        Rec id = send(note, email, details);
        std::string tail = email.empty() ? "." : " and reply to you.";
        if (id.is_null()) return {"Thank you, the report was sent. We'll look at it" + tail, true};
        return {"Thank you, report " + id_text(id) + " was sent. We'll look at it" + tail, true};
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unknown error";
    }
    try {
        std::string path = save_to_desktop(note, email, details);
        std::string name = std::filesystem::path(path).filename().string();
        std::string host = transport().endpoint.host().toStdString();
        return {"Couldn't reach " + host + " (" + error +
                    "). The report was saved on your Desktop as \u201C" + name +
                    "\u201D: please email it to " + SUPPORT_EMAIL + ".",
                false};
    } catch (...) {
        return {"Couldn't send the report (" + error + "). Please email " + SUPPORT_EMAIL + ".", false};
    }
}

// Runs on the worker and blocks there until outcome() is done. Closing the form does not stop a
// send under way; its result is just dropped.
void ReportForm::work(QPointer<ReportForm> form, std::string note, std::string email, std::string details) {
    auto [message, ok] = outcome(note, email, details);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !form) return;
    // Posted to the application object because the form may be gone by then. The check inside the
    // lambda is the one that counts, since it runs on the thread that deletes the form.
    QMetaObject::invokeMethod(
        app,
        [form, message = message, ok = ok] {
            if (!form) return;
            guard::run("report result", [&] { form->ui(message, ok); });
        },
        Qt::QueuedConnection);
}

// After success the button stays disabled so the same report is not sent twice; after a failure it
// is enabled again for another try.
void ReportForm::ui(const std::string& message, bool ok) {
    set_status(message, PAL[ok ? "green" : "red"]);
    if (ok) {
        send_btn->setText("Sent");
        send_btn->setEnabled(false);
    } else {
        send_btn->setText("Send report");
        send_btn->setEnabled(true);
    }
    cancel_btn->setText("Close");
}

// The note and the address are not part of the copied text.
void ReportForm::copy() {
    QApplication::clipboard()->setText(QString::fromStdString(details_));
    set_status("Copied. You can paste it into an email to " + SUPPORT_EMAIL, PAL["text2"]);
}

// Exceptions are swallowed, so a caller already handling an error does not get a second one from
// here.
void open_form(QPointer<QWidget> root, const std::string& error_text, bool crashed) {
    try {
        Config c = CFG_();
        // Without a given root the configured one is used; with neither, no form opens.
        QPointer<QWidget> owner = root ? root : c.root;
        if (!owner || c.open) return;
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        // Two calls made before the event loop runs can both get past the check above; _form tests
        // the flag again and turns the second away.
        QMetaObject::invokeMethod(
            app,
            [owner, error_text, crashed] {
                if (!owner) return;
                guard::run("report form", [&] { _form(owner, error_text, crashed); });
            },
            Qt::QueuedConnection);
    } catch (...) {
    }
}

void _form(QWidget* root, const std::string& error_text, bool crashed) {
    if (!root || CFG_().open) return;
    set_open(true);
    // A failure while building leaves the flag set: no further form opens during this run.
    auto* form = new ReportForm(root, error_text, crashed);
    g_current = form;
    // show() returns at once, so the caller is not held up while the modal form is on screen.
    form->show();
}

}  // namespace vesk_report
