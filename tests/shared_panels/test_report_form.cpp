// The report button, the report form and the crash hooks that open it, with the program's
// own application object so that failures in UI callbacks are caught as in the program.
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include "app/ui_files.h"
#include "core/vesk_guard.h"
#include "core/vesk_text.h"
#include "shared_panels/vesk_report.h"
#include "shared_panels/vesk_report_app.h"
#include "shared_panels/vesk_report_form.h"
#include "tests/shared_panels/report_testkit.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

namespace fs = std::filesystem;
namespace rep = vesk_report;

namespace {

// Follows from the app name given to install in init: the first word is dropped. Change the two
// together.
const char* kDesktopFile = "Kelvaro problem report - Ombrel.txt";

// The header's button, as the main window makes it.
rep::ButtonOptions header_options() {
    rep::ButtonOptions o;
    o.text = "Report a bug";
    o.width = 80;
    o.height = 24;
    QFont f("Segoe UI");
    // A size in pixels does not change with the screen's resolution setting, so the text keeps
    // fitting the fixed height of 24.
    f.setPixelSize(10);
    o.font = f;
    o.fg_color = "transparent";
    o.text_color = "#94A3B8";
    // A width of 0 is expected to come out as "border: none" in the style sheet, not as a border
    // of zero pixels.
    o.border_width = 0;
    o.hover_color = "#1E293B";
    return o;
}

// Counts visible forms only, so one that is closed but not yet deleted does not count. The cast
// gives null for the main window and other top-level widgets.
int forms_open() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (dynamic_cast<rep::ReportForm*>(w) && w->isVisible()) ++n;
    return n;
}

// The event is delivered before mouseClick returns, so the slots connected to the button have
// already run. Tests rely on this when they check the "Sending…" text straight after the press.
void click(QPushButton* b) {
    QTest::mouseClick(b, Qt::LeftButton);
}

// Takes the first # of the style sheet and the six digits after it, to compare with an entry of
// rep::PAL. The status colour must therefore be the first colour in that style sheet.
std::string status_colour(const rep::ReportForm* f) {
    QString css = f->status->styleSheet();
    return css.mid(css.indexOf('#'), 7).toStdString();
}

}  // namespace

class TestReportForm : public QObject {
    Q_OBJECT

    std::unique_ptr<testkit::Sandbox> box;
    std::unique_ptr<reportkit::TestUser> user;
    // Turns null by itself when the window is deleted. That makes QVERIFY(root) a real test that
    // the window survived a crash, and deleting through it harmless if the window is already gone.
    QPointer<QWidget> root;

    std::string home() const { return box->path("home"); }
    std::string log_text() const { return testkit::read_file(ui::LOG_PATH()); }
    // Gives the event loop up to 5 seconds, since the form may open some time after the click or
    // crash that asks for it. Returns null if none appears, so callers check the pointer before
    // they use it.
    rep::ReportForm* wait_form() {
        if (!QTest::qWaitFor([] { return rep::current_form() != nullptr; }, 5000)) return nullptr;
        return rep::current_form();
    }

  private slots:
    // The order matters: the home lies inside the sandbox, and install needs the window. The
    // Desktop folder is created so that a failed send has its first choice of place for the copy.
    void init() {
        box = std::make_unique<testkit::Sandbox>();
        fs::create_directories(home() + "/Desktop");
        user = std::make_unique<reportkit::TestUser>(home(), "tester");
        root = new QWidget(nullptr, Qt::Window);
        root->resize(800, 600);
        root->show();
        rep::install(root, "Kelvaro Ombrel", "2.6", ui::LOG_PATH());
    }
    void cleanup() {
        // Closed before its parent window is deleted, so that the form goes through its own
        // closing steps, which clear the open flag.
        if (rep::ReportForm* f = rep::current_form()) f->close();
        delete root.data();
        QTest::qWait(20);
        // Checked after the short wait, which lets pending events run, and before reset_config,
        // which would hide a flag left set. Such a flag would keep the next form from opening.
        QCOMPARE(rep::CFG_().open, false);
        rep::reset_config();
        rep::set_transport(std::nullopt);
        guard::set_crash_handler({});
        // Undone in the reverse order of init, because the test user's home is a folder in the
        // sandbox.
        user.reset();
        box.reset();
    }

    // ---- report button ----

    void report_button_defaults() {
        // The first argument is the parent of the button, the second the window for the form. Null
        // for the second makes the press fall back to the window given to install.
        QPushButton* b = rep::report_button(root, nullptr);
        QCOMPARE(b->parentWidget(), root.data());
        QCOMPARE(b->text(), QString("Report a problem"));
        QCOMPARE(b->size(), QSize(130, 28));
        QCOMPARE(b->font().pixelSize(), 11);
        QString css = b->styleSheet();
        for (const char* part : {"background: #FFFFFF", "color: #475569", "border: 1px solid #E2E8F0",
                                 "border-radius: 9px", ":hover { background: #F1F5F9"})
            QVERIFY2(css.contains(part), qPrintable(css));
        // pressed with no root of its own: the form opens over the window given to install
        b->show();
        click(b);
        rep::ReportForm* f = wait_form();
        QVERIFY(f);
        QCOMPARE(f->parentWidget(), root.data());
        QCOMPARE(f->title->text(), QString("Report a problem"));
        // A form opened by hand has no failure to show, so its details lack the error section.
        QVERIFY(!vtext::contains(f->details(), "Error:"));
        QCOMPARE(f->windowTitle(), QString("Kelvaro Ombrel — report a problem"));
    }

    void report_button_options() {
        rep::ButtonOptions some;
        some.text = "Tell us";
        some.width = 90;
        QPushButton* b = rep::report_button(root, root, some);
        QCOMPARE(b->text(), QString("Tell us"));
        // Only the text and the width were set; the height of 28 and the border come from the
        // defaults.
        QCOMPARE(b->size(), QSize(90, 28));
        QVERIFY(b->styleSheet().contains("border: 1px solid #E2E8F0"));
        QPushButton* h = rep::report_button(root, root, header_options());
        QCOMPARE(h->size(), QSize(80, 24));
        QCOMPARE(h->font().pixelSize(), 10);
        QString css = h->styleSheet();
        for (const char* part :
             {"background: transparent", "color: #94A3B8", "border: none", ":hover { background: #1E293B"})
            QVERIFY2(css.contains(part), qPrintable(css));
    }

    // ---- the form ----

    void form_layout_and_resizing() {
        rep::open_form(root);
        rep::ReportForm* f = wait_form();
        QVERIFY(f);
        QCOMPARE(f->size(), QSize(640, 620));
        QCOMPARE(f->minimumSize(), QSize(560, 520));
        QVERIFY(f->isModal());
        QVERIFY(f->details_box->isReadOnly());
        // What the user can read in the box is the same text that is sent and copied, so nothing
        // goes out unseen.
        QCOMPARE(f->details_box->toPlainText().toStdString(), f->details());
        QCOMPARE(f->send_btn->text(), QString("Send report"));
        QCOMPARE(f->cancel_btn->text(), QString("Don't send"));
        QCOMPARE(f->copy_btn->text(), QString("Copy"));
        QCOMPARE(f->status->text(), QString());
        QVERIFY(f->copy_btn->x() < f->cancel_btn->x() && f->cancel_btn->x() < f->send_btn->x());
        // QRect::right() is the last pixel inside, one less than left plus width. With a margin of
        // 22 in a window 640 wide, that is 640 - 22 - 1 = 617.
        QCOMPARE(f->send_btn->geometry().right(), f->width() - 22 - 1);
        int details_h = f->details_box->height();
        f->resize(700, 800);
        // The window grows from 620 to 800, and the details box takes all 180 pixels, while the
        // note and address boxes keep their heights. The layout may follow a moment later, hence
        // the repeated check.
        QTRY_COMPARE(f->details_box->height(), details_h + 180);
        QCOMPARE(f->note_box->height(), 70);
        QCOMPARE(f->email_entry->height(), 34);
        // A request below the minimum is raised to it in both directions.
        f->resize(100, 100);
        QCOMPARE(f->size(), QSize(560, 520));
    }

    void must_show_send_then_desktop_copy() {
        reportkit::ReportServer server;
        server.answer({200, "OK", "application/json", R"({"ok": true, "id": 4711})", false});
        rep::set_transport(server.transport());
        // Puts the home and the user name into the log before the form reads it, so the checks on
        // the sent body have something that must have been masked.
        ui::log("opened " + home() + "/report.html for tester");

        QPushButton* header_btn = rep::report_button(root, root, header_options());
        header_btn->show();
        click(header_btn);
        rep::ReportForm* f = wait_form();
        QVERIFY(f);
        QCOMPARE(f->title->text(), QString("Report a problem"));
        QTest::keyClicks(f->note_box, "Checked the battery");
        // The blanks are typed on purpose: the form trims the address before it sends, and the
        // body below must hold it without them.
        QTest::keyClicks(f->email_entry, "  buyer@example.com ");
        QTest::qWait(50);
        QCOMPARE(server.requests().size(), size_t(0));  // nothing leaves before the press

        click(f->send_btn);
        // Checked with no wait: the press itself must change and disable the button, or a quick
        // second press could send the report twice.
        QCOMPARE(f->send_btn->text(), QString("Sending…"));
        QVERIFY(!f->send_btn->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(
            f->status->text(), QString("Thank you, report 4711 was sent. We'll look at it and reply to you."),
            10000);
        QCOMPARE(status_colour(f), rep::PAL["green"]);
        QCOMPARE(f->send_btn->text(), QString("Sent"));
        QVERIFY(!f->send_btn->isEnabled());
        QCOMPARE(f->cancel_btn->text(), QString("Close"));
        auto reqs = server.requests();
        QCOMPARE(reqs.size(), size_t(1));
        Rec body = rec::parse(reqs[0].body.toStdString()).value();
        QCOMPARE(rec::str(body["note"]), std::string("Checked the battery"));
        QCOMPARE(rec::str(body["email"]), std::string("buyer@example.com"));
        QCOMPARE(rec::str(body["details"]), f->details());
        QVERIFY(!vtext::contains(reqs[0].body.toStdString(), home()));
        QVERIFY(!vtext::contains(reqs[0].body.toStdString(), "tester"));
        QVERIFY(vtext::contains(rec::str(body["details"]), "opened %USERPROFILE%/report.html for <user>"));

        // Copy after the send: the neutral copy text replaces the thank-you text
        click(f->copy_btn);
        QCOMPARE(QGuiApplication::clipboard()->text().toStdString(), f->details());
        QCOMPARE(f->status->text().toStdString(),
                 "Copied. You can paste it into an email to " + rep::SUPPORT_EMAIL);
        // The thank-you text was green, so Copy has to set the colour anew together with the text.
        // The send button stays at "Sent": copying does not make a sent report ready to send
        // again.
        QCOMPARE(status_colour(f), rep::PAL["text2"]);
        QCOMPARE(f->send_btn->text(), QString("Sent"));

        // the server stopped: the Desktop copy and the red message that names it
        click(f->cancel_btn);
        QTRY_VERIFY(rep::current_form() == nullptr);
        // With the flag still set, the next press of the header button would open no form.
        QCOMPARE(rep::CFG_().open, false);
        // The transport stays installed and keeps the port of the stopped server, so the next send
        // is refused at once.
        server.stop();
        click(header_btn);
        f = wait_form();
        QVERIFY(f);
        QTest::keyClicks(f->note_box, "second try");
        click(f->send_btn);
        // The host comes from the transport's address, the text in brackets from the exception of
        // send, and the quoted name from the file that was saved.
        std::string want =
            "Couldn't reach 127.0.0.1 (Connection refused). The report was saved on your Desktop as \u201C" +
            std::string(kDesktopFile) + "\u201D: please email it to " + rep::SUPPORT_EMAIL + ".";
        QTRY_COMPARE_WITH_TIMEOUT(f->status->text().toStdString(), want, 10000);
        QCOMPARE(status_colour(f), rep::PAL["red"]);
        // Unlike after a success, the button returns to its first text and is enabled, so the same
        // form can try again.
        QCOMPARE(f->send_btn->text(), QString("Send report"));
        QVERIFY(f->send_btn->isEnabled());
        QCOMPARE(f->cancel_btn->text(), QString("Close"));
        std::string saved = testkit::read_file(home() + "/Desktop/" + kDesktopFile);
        QVERIFY(vtext::starts_with(saved, "Send this file to " + rep::SUPPORT_EMAIL +
                                              "\r\n\r\nWhat I was doing:\r\nsecond try\r\n"));
        QVERIFY(!vtext::contains(saved, home()));
    }

    void thank_you_texts_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("want");
        testkit::row("number id, no address", QByteArray(R"({"ok": true, "id": 123})"), "",
                     "Thank you, report 123 was sent. We'll look at it.");
        testkit::row("text id, address", QByteArray(R"({"ok": true, "id": "A-9"})"), "me@x.org",
                     "Thank you, report A-9 was sent. We'll look at it and reply to you.");
        // The promise of a reply depends on the trimmed address, so three blanks count as no
        // address.
        testkit::row("address of blanks only", QByteArray(R"({"ok": true, "id": 7})"), "   ",
                     "Thank you, report 7 was sent. We'll look at it.");
        // send gives JSON null for a missing id, and the text must then leave the number out
        // instead of printing the null.
        testkit::row("no id", QByteArray(R"({"ok": true})"), "",
                     "Thank you, the report was sent. We'll look at it.");
    }
    void thank_you_texts() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, email);
        QFETCH(QString, want);
        reportkit::ReportServer server;
        server.answer({200, "OK", "application/json", answer, false});
        rep::set_transport(server.transport());
        rep::open_form(root);
        rep::ReportForm* f = wait_form();
        QVERIFY(f);
        f->email_entry->setText(email);
        click(f->send_btn);
        QTRY_COMPARE_WITH_TIMEOUT(f->status->text(), want, 10000);
    }

    void refused_report_offers_another_try() {
        reportkit::ReportServer server;
        server.answer(
            {200, "OK", "application/json", R"({"ok": false, "error": "Report too large"})", false});
        rep::set_transport(server.transport());
        rep::open_form(root);
        rep::ReportForm* f = wait_form();
        QVERIFY(f);
        click(f->send_btn);
        // Only the start is compared, because the text goes on with the place of the saved copy. A
        // refusal by the server gets the same opening words as a broken connection.
        QTRY_VERIFY_WITH_TIMEOUT(f->status->text().startsWith("Couldn't reach 127.0.0.1 (Report too large)."),
                                 10000);
        // The server's answer changes between the presses while the form stays open. The second
        // press must send anew, which the count of two requests confirms.
        server.answer({200, "OK", "application/json", R"({"ok": true, "id": 8})", false});
        click(f->send_btn);
        QTRY_COMPARE_WITH_TIMEOUT(f->status->text(),
                                  QString("Thank you, report 8 was sent. We'll look at it."), 10000);
        QCOMPARE(server.requests().size(), size_t(2));
    }

    void neither_sent_nor_saved() {
        reportkit::ReportServer server;
        auto t = server.transport();
        server.stop();
        rep::set_transport(t);
        // Points the home at a folder that does not exist, so saving the copy fails after sending
        // has failed. The message then names no file and asks only for an email.
        reportkit::TestUser nowhere(box->path("no/such/home"), "tester");
        rep::open_form(root);
        rep::ReportForm* f = wait_form();
        QVERIFY(f);
        click(f->send_btn);
        QTRY_COMPARE_WITH_TIMEOUT(
            f->status->text().toStdString(),
            "Couldn't send the report (Connection refused). Please email " + rep::SUPPORT_EMAIL + ".", 10000);
        QCOMPARE(status_colour(f), rep::PAL["red"]);
        QVERIFY(f->send_btn->isEnabled());
    }

    void desktop_copy_on_a_full_disk_is_not_claimed() {
        testkit::SmallDisk disk(home() + "/Desktop", 64);
        if (!disk.ok()) QSKIP(disk.why().c_str());
        const std::string copy = home() + "/Desktop/Kelvaro problem report - Ombrel.txt";
        // Written before the disk is filled. A form that merely looked for a file of this name
        // would wrongly report the copy as saved, because the older one is still there.
        testkit::write_file(copy, "an older report");
        disk.fill();
        reportkit::ReportServer server;
        auto t = server.transport();
        server.stop();
        rep::set_transport(t);
        rep::open_form(root);
        rep::ReportForm* f = wait_form();
        QVERIFY(f);
        click(f->send_btn);
        QTRY_COMPARE_WITH_TIMEOUT(
            f->status->text().toStdString(),
            "Couldn't send the report (Connection refused). Please email " + rep::SUPPORT_EMAIL + ".", 10000);
        QCOMPARE(testkit::read_file(copy), std::string("an older report"));
    }

    void closing_while_sending() {
        reportkit::ReportServer server;
        reportkit::Answer a;
        a.hang = true;
        server.answer(a);
        rep::set_transport(server.transport(800));
        rep::open_form(root);
        rep::ReportForm* f = wait_form();
        QVERIFY(f);
        // The form is deleted once it is closed, so the plain pointer f must not be used after
        // that; this one turns null and shows when it happened.
        QPointer<rep::ReportForm> gone(f);
        click(f->send_btn);
        // Waits until the request has arrived, so that the form is really closed in the middle of
        // a send and not before it began.
        QTRY_COMPARE(server.requests().size(), size_t(1));
        click(f->cancel_btn);
        QTRY_VERIFY(gone.isNull());
        QCOMPARE(rep::CFG_().open, false);
        // the failed send still leaves the Desktop copy, and nothing is shown
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QString::fromStdString(home() + "/Desktop/" + kDesktopFile)),
                                 10000);
        // Leaves time for a late result to reach the user interface, where it must neither touch
        // the deleted form nor open a new one.
        QTest::qWait(100);
        QCOMPARE(forms_open(), 0);
    }

    void window_close_button_closes() {
        rep::open_form(root);
        rep::ReportForm* f = wait_form();
        QVERIFY(f);
        QPointer<rep::ReportForm> gone(f);
        // The qualified name calls QWidget's version, so a close of ReportForm's own is passed by,
        // and the clean-up has to work from the close event as well.
        f->QWidget::close();  // the window manager's close request
        QTRY_VERIFY(gone.isNull());
        QCOMPARE(rep::CFG_().open, false);
        // A second form opens only if the first has cleared the open flag.
        rep::open_form(root);
        QVERIFY(wait_form());
    }

    void no_window_no_form() {
        // Undoes the install made by init, so the defaults can be read and open_form has no window
        // to fall back to.
        rep::reset_config();
        rep::Config c = rep::CFG_();
        QVERIFY(c.root.isNull());
        QCOMPARE(c.app, std::string("Kelvaro"));
        QCOMPARE(c.version, std::string("?"));
        QVERIFY(!c.log);
        QVERIFY(!c.open);
        rep::open_form();
        QTest::qWait(50);
        QCOMPARE(forms_open(), 0);
        // a root of its own still works before install
        rep::open_form(root);
        QVERIFY(wait_form());
    }

    // ---- crash hooks ----

    void crash_in_button_action() {
        auto* b = new QPushButton("Break", root);
        // The exception leaves the slot and travels up through Qt's event delivery. It is caught
        // there only because main creates a ReportApplication; with a plain QApplication it would
        // reach the test itself.
        QObject::connect(b, &QPushButton::clicked, [] { throw std::runtime_error("button broke"); });
        b->show();
        click(b);
        rep::ReportForm* f = wait_form();
        QVERIFY(f);
        QCOMPARE(f->title->text(), QString("Sorry, something went wrong"));
        QVERIFY(vtext::contains(f->details(),
                                "\n\nError:\nTraceback (most recent call last), in UI callback:\n"));
        QVERIFY(vtext::contains(f->details(), "std::runtime_error: button broke"));
        // the log: an empty line, the report, an empty line; CR LF line ends
        std::string log = log_text();
        std::size_t at = log.find("\r\nTraceback (most recent call last), in UI callback:\r\n");
        QVERIFY2(at != std::string::npos, log.c_str());
        QVERIFY(vtext::contains(log.substr(at), "std::runtime_error: button broke\r\n\r\n"));
        // Goes through the whole log, not just the traceback: a line feed without a CR before it,
        // from any writer, fails the test.
        for (std::size_t i = 0; i < log.size(); ++i)
            if (log[i] == '\n') QVERIFY(i > 0 && log[i - 1] == '\r');
        QVERIFY(root);  // the window lives on
    }

    void crash_in_a_timer() {
        // std::logic_error is not derived from std::runtime_error, so the hook has to catch more
        // widely than that, and it still has to name the actual type.
        QTimer::singleShot(0, root, [] { throw std::logic_error("timer broke"); });
        rep::ReportForm* f = wait_form();
        QVERIFY(f);
        QVERIFY(vtext::contains(f->details(), "std::logic_error: timer broke"));
        QVERIFY(vtext::contains(log_text(), "std::logic_error: timer broke\r\n\r\n"));
    }

    void crash_in_a_worker_thread() {
        std::thread::id worker;
        guard::daemon("sensor worker", [&worker] {
            worker = std::this_thread::get_id();
            throw std::runtime_error("worker broke");
        });
        rep::ReportForm* f = wait_form();
        QVERIFY(f);
        // The id is written before the throw, and the form opens because of that throw, so the
        // value is set by the time it is read here.
        QVERIFY(worker != std::this_thread::get_id());
        // Qt allows widgets only in the thread of the application object, so the failure has to be
        // handed over from the worker before a form is made.
        QCOMPARE(f->thread(), qApp->thread());
        QCOMPARE(f->title->text(), QString("Sorry, something went wrong"));
        QVERIFY(vtext::contains(f->details(), "in sensor worker:\n"));
        QVERIFY(vtext::contains(log_text(), "\r\nTraceback (most recent call last), in sensor worker:\r\n"));
    }

    void two_crashes_one_form() {
        QTimer::singleShot(0, root, [] { throw std::runtime_error("first"); });
        QTimer::singleShot(0, root, [] { throw std::runtime_error("second"); });
        rep::ReportForm* f = wait_form();
        QVERIFY(f);
        QTest::qWait(100);
        QCOMPARE(forms_open(), 1);
        // the form keeps the first failure; the log tail below it shows both
        std::string d = f->details();
        // Cuts out the text from the error heading up to the log section. Searching the whole
        // details would not do, since the log tail may well contain the second failure.
        std::string error = d.substr(d.find("\nError:\n"), d.find("\n\nLast lines") - d.find("\nError:\n"));
        QVERIFY(vtext::contains(error, "std::runtime_error: first"));
        QVERIFY(!vtext::contains(error, "second"));
        std::string log = log_text();
        QVERIFY(vtext::contains(log, "std::runtime_error: first\r\n\r\n"));
        QVERIFY(vtext::contains(log, "std::runtime_error: second\r\n\r\n"));
    }

    void crash_while_the_form_is_open() {
        rep::open_form(root);
        rep::ReportForm* f = wait_form();
        QVERIFY(f);
        guard::daemon("late worker", [] { throw std::runtime_error("late"); });
        // A crash is logged even when a form is already open. Only after it is in the log does the
        // test look whether the form, its pointer and its title stayed the same.
        QTRY_VERIFY(vtext::contains(log_text(), "std::runtime_error: late\r\n\r\n"));
        QTest::qWait(100);
        QCOMPARE(forms_open(), 1);
        QCOMPARE(rep::current_form(), f);
        QCOMPARE(f->title->text(), QString("Report a problem"));
    }

    void crash_without_log_path() {
        // Replaces the install from init with one that has an empty path, which is stored as no
        // log at all. The last check shows that nothing is written to the usual log file instead.
        rep::install(root, "Kelvaro Ombrel", "2.6", "");
        QVERIFY(!rep::CFG_().log);
        QTimer::singleShot(0, root, [] { throw std::runtime_error("unlogged"); });
        rep::ReportForm* f = wait_form();
        QVERIFY(f);
        QVERIFY(vtext::contains(f->details(), "unlogged"));
        QVERIFY(!vtext::contains(f->details(), "Last lines"));
        QVERIFY(!QFile::exists(QString::fromStdString(ui::LOG_PATH())));
    }

    void crash_log_folder_is_created() {
        std::string log = box->path("deep/er/folder/ombrel.log");
        rep::install(root, "Kelvaro Ombrel", "2.6", log);
        guard::daemon("worker", [] { throw std::runtime_error("where does it go"); });
        QTRY_VERIFY(vtext::contains(testkit::read_file(log), "where does it go\r\n\r\n"));
        // The empty line comes before the traceback even in a new file. The tail in the form
        // starts directly with "Traceback", so that leading empty line is not shown there.
        QVERIFY(vtext::starts_with(testkit::read_file(log), "\r\nTraceback"));
        // the form shows the log it was written to
        rep::ReportForm* f = wait_form();
        QVERIFY(f);
        QVERIFY(vtext::contains(f->details(), "Last lines of the app log:\nTraceback"));
    }

    void crash_with_an_unwritable_log() {
        // A plain file takes the name that the log folder would need, so the folder cannot be
        // created. A failure to log must not keep the form from opening, nor damage that file.
        testkit::write_file(box->path("blocked"), "a file where the log folder should be");
        rep::install(root, "Kelvaro Ombrel", "2.6", box->path("blocked/ombrel.log"));
        QTimer::singleShot(0, root, [] { throw std::runtime_error("nowhere to write"); });
        rep::ReportForm* f = wait_form();
        QVERIFY(f);
        QVERIFY(vtext::contains(f->details(), "nowhere to write"));
        QCOMPARE(testkit::read_file(box->path("blocked")),
                 std::string("a file where the log folder should be"));
    }

    void process_ends_while_sending() {
        reportkit::ReportServer server;
        reportkit::Answer a;
        a.hang = true;
        server.answer(a);
        QProcess p;
        // The child has no access to this process's TLS settings, so the test certificate travels
        // as a PEM file whose path is its third argument.
        std::string ca = box->path("server.crt");
        testkit::write_file(ca, reportkit::test_cert().cert.toPem().toStdString());
        // Starts this same program again; main recognises the switch and runs the child's part
        // instead of the tests.
        p.start(QCoreApplication::applicationFilePath(),
                {"--exit-while-sending", server.url().toString(), QString::fromStdString(ca)});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(server.requests().size(), size_t(1));  // the send was still waiting for its answer
        // The child leaves with a send still waiting in another thread. A thread that was still
        // joinable at exit would end the process by std::terminate, and this would show as a
        // crash.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
    }

    void crash_at_the_top_of_a_thread_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("message");
        testkit::row("main thread", "--throw-from-main", "std::runtime_error: top of main");
        testkit::row("unguarded thread", "--throw-from-thread", "std::runtime_error: escaped from a thread");
    }
    void crash_at_the_top_of_a_thread() {
        QFETCH(QString, mode);
        QFETCH(QString, message);
        std::string log = box->path("child/ombrel.log");
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(), {mode, QString::fromStdString(log)});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);  // the process still ends as it would have
        std::string text = testkit::read_file(log);
        // The log is new and its folder does not exist beforehand, so the traceback must be the
        // first thing in it. It has to be written before the process dies, since nothing runs
        // afterwards.
        QVERIFY2(vtext::starts_with(text, "\r\nTraceback (most recent call last), in uncaught failure:\r\n"),
                 text.c_str());
        QVERIFY2(vtext::contains(text, message.toStdString() + "\r\n\r\n"), text.c_str());
    }
};

namespace {
// The child process of crash_at_the_top_of_a_thread: installs the hooks, then lets a
// failure escape the main thread or an unguarded thread.
[[noreturn]] void throw_from_main(const char* log) {
    // No application object exists yet at this point, so install has to work without one and with
    // a null window.
    rep::install(nullptr, "Kelvaro Ombrel", "2.6", log);
    throw std::runtime_error("top of main");
}
}  // namespace

int main(int argc, char** argv) {
    // The switches are looked at before Qt Test sees the arguments, which would reject them as
    // unknown options.
    if (argc == 3 && std::string(argv[1]) == "--throw-from-main") throw_from_main(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--throw-from-thread") {
        rep::install(nullptr, "Kelvaro Ombrel", "2.6", argv[2]);
        // An exception that leaves a thread's function calls std::terminate, so join is not
        // expected to return. If it did, the return value of 0 would show up in the parent as a
        // normal exit and fail the test.
        std::thread([] { throw std::runtime_error("escaped from a thread"); }).join();
        return 0;
    }
    // A program whose window closes while a report is being sent: the process ends at once.
    if (argc == 4 && std::string(argv[1]) == "--exit-while-sending") {
        rep::ReportApplication app(argc, argv);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromPath(argv[3]));
        // The time-out of 20 seconds is much longer than the 1 second until quit, so the send is
        // sure to be waiting still when the program ends.
        rep::Transport t{QUrl(argv[2]), tls, 20000};
        rep::set_transport(t);
        // Runs the form's sending step in a guarded thread without any form, since only the end of
        // the process matters here.
        guard::daemon("report sender", [] { rep::ReportForm::outcome("n", "", "d"); });
        // One second gives the request time to reach the server, where the parent expects to find
        // exactly one.
        QTimer::singleShot(1000, &app, [] { QCoreApplication::quit(); });
        return app.exec();
    }
    // Must exist before the first widget is made, and before the test object, whose slots create
    // windows.
    rep::ReportApplication app(argc, argv);
    TestReportForm test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_report_form.moc"
