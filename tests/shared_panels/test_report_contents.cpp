// The problem report's contents: log tail, technical details and masking, the message
// body and its limits, sending to a local HTTPS server, and the Desktop copy.
#include <filesystem>

#include <QtTest>

#include "app/ui_files.h"
#include "core/vesk_text.h"
#include "shared_panels/vesk_report.h"
#include "tests/shared_panels/report_testkit.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

namespace fs = std::filesystem;
namespace rep = vesk_report;

namespace {

std::string lines_of(int from, int to, const std::string& prefix = "line ") {
    std::string out;
    for (int i = from; i <= to; ++i) out += prefix + std::to_string(i) + "\r\n";
    return out;
}

// The registry values from which the details read the Windows release and build.
std::string windows_registry(int major, const std::string& build) {
    Rec reg = Rec::object();
    // The whole key path is one flat name, with its values in a record below it. The major version
    // goes in as a number but the build as text, which is what lets a row pass a build such as "x"
    // that is not a number.
    reg["HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"] =
        Rec{{"CurrentMajorVersionNumber", major}, {"CurrentBuildNumber", build}};
    return reg.dump(2);
}

// Gives only the path. A test that saves or logs below it creates the folder first, and some tests
// leave it out on purpose, because the place of the Desktop copy depends on which folders exist.
std::string home_of(const testkit::Sandbox& box) {
    return box.path("home");
}

}  // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the rows for the
// slot of the same name without that ending, so the two must be renamed together and their column
// names must match the QFETCH names.
class TestReportContents : public QObject {
    Q_OBJECT
  private slots:
    // Runs after each test and each data row. The configuration and the transport are shared by
    // the whole process, so a local server's transport left in place would reach later tests;
    // default_transport_is_the_endpoint sets nothing itself and depends on this reset.
    void cleanup() {
        rep::reset_config();
        rep::set_transport(std::nullopt);
    }

    // ---- log tail ----

    void log_tail_data() {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<QByteArray>("want");
        // The earlier run has its own prefix, so lines taken from before the current marker would
        // show up as "old ..." in the compared text.
        std::string old_run = "\r\n===== run 2026-01-01 10:00:00 v2.5 =====\r\n" + lines_of(1, 30, "old ");
        std::string run = "\r\n===== run 2026-01-02 10:00:00 v2.6 =====\r\n";
        // One marker and 19 lines make 20, under the limit of 80, so the run is kept whole.
        // substr(2) drops the CR LF that precedes the marker, because the tail starts at the
        // marker itself, and the expected text has LF line ends.
        testkit::row("current run of 20 lines, marker first",
                     QByteArray::fromStdString(old_run + run + lines_of(1, 19)),
                     QByteArray::fromStdString(vtext::normalise_newlines(run.substr(2) + lines_of(1, 19))));
        testkit::row("run of 200 lines: its last 80, no marker",
                     QByteArray::fromStdString(old_run + run + lines_of(1, 199)),
                     QByteArray::fromStdString(vtext::normalise_newlines(lines_of(120, 199))));
        testkit::row("no marker: last 80 lines", QByteArray::fromStdString(lines_of(1, 100)),
                     QByteArray::fromStdString(vtext::normalise_newlines(lines_of(21, 100))));
        testkit::row("no marker, few lines: all", QByteArray("a\r\nb\r\n"), QByteArray("a\nb\n"));
        // After "d" comes a CR LF that ends its line and then a lone CR that ends an empty one,
        // hence two line feeds before "e". The pair counts as one line end, and no line feed is
        // added after the last line.
        testkit::row("CR LF, LF and lone CR mixed; last line without end", QByteArray("a\r\nb\nc\rd\r\n\re"),
                     QByteArray("a\nb\nc\nd\n\ne"));
        testkit::row("marker only counts at a line start", QByteArray("x ===== run y\nz\n"),
                     QByteArray("x ===== run y\nz\n"));
        testkit::row("the last marker wins", QByteArray("===== run 1\na\n===== run 2\nb\n"),
                     QByteArray("===== run 2\nb\n"));
        // The bytes ff and fe are each replaced on their own. The byte c3 opens a two-byte
        // character that the line feed cuts short: it becomes one U+FFFD and the line feed itself
        // survives.
        testkit::row("invalid UTF-8 becomes U+FFFD", QByteArray("ok \xff\xfe end\nnext \xc3\n"),
                     QByteArray("ok \xef\xbf\xbd\xef\xbf\xbd end\nnext \xef\xbf\xbd\n"));
        testkit::row("empty file", QByteArray(), QByteArray());
    }
    void log_tail() {
        QFETCH(QByteArray, log);
        QFETCH(QByteArray, want);
        testkit::Sandbox box;
        std::string file = box.path("ombrel.log");
        testkit::write_file(file, log.toStdString());
        QCOMPARE(QByteArray::fromStdString(rep::_log_tail(file)), want);
    }

    // A log that cannot be read gives an empty string and no exception, so the details can still
    // be built without it.
    void log_tail_failures_give_nothing() {
        testkit::Sandbox box;
        QCOMPARE(rep::_log_tail(""), std::string());
        QCOMPARE(rep::_log_tail(box.path("missing.log")), std::string());
        QCOMPARE(rep::_log_tail(box.root()), std::string());  // a folder, not a file
    }

    // ---- details ----

    void details_lines() {
        testkit::Sandbox box;
        reportkit::TestUser user(home_of(box), "tester");
        // The major number is 10 for Windows 11 too. The release is told from the build, so 22631,
        // being at least 22000, makes the expected text say Windows 11.
        box.write_profile("registry.json", windows_registry(10, "22631"));
        // The empty log path keeps the log section out, which is why the exact text can be
        // compared below.
        rep::install(nullptr, "Kelvaro Ombrel", "2.6", "");
        std::string want = "App: Kelvaro Ombrel 2.6\nSystem: Windows 11 build 22631, AMD64, Qt " +
                           std::string(qVersion()) + "\nPackaged build: True\nAdministrator: True";
        QCOMPARE(rep::build_details(), want);
        // The error text is stripped at its two ends only. The blanks before "boom" and the last
        // line feeds go, while the indent before "at x" stays, so a traceback keeps its shape.
        QCOMPARE(rep::build_details("  boom\n  at x\n\n"), want + "\n\nError:\nboom\n  at x");
        // a blank error text still opens its section, with nothing in it
        QCOMPARE(rep::build_details(" \n "), want + "\n\nError:\n");
    }

    void details_system_and_rights_data() {
        QTest::addColumn<QString>("registry");
        QTest::addColumn<QString>("admin");
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("admin_line");
        testkit::row("Windows 10, not admin", QString::fromStdString(windows_registry(10, "19045")), "false",
                     "Windows 10 build 19045", "Administrator: False");
        // The boundary: 22000 already counts as Windows 11, while 19045 in the row above, with the
        // same major number, is Windows 10.
        testkit::row("first Windows 11 build", QString::fromStdString(windows_registry(10, "22000")), "true",
                     "Windows 11 build 22000", "Administrator: True");
        // The admin column holds JSON text, so the inner quotes make this a string where the other
        // rows have a boolean. An empty last column tells the test to expect no rights line at
        // all.
        testkit::row("rights query unavailable: no line",
                     QString::fromStdString(windows_registry(10, "26100")), "\"unavailable\"",
                     "Windows 11 build 26100", "");
        testkit::row("version not readable: the platform's description", "{}", "true", "",
                     "Administrator: True");
        // The major number is readable here, but without a numeric build the release cannot be
        // told, so the whole system text falls back as it does for an empty registry.
        testkit::row("build not a number", QString::fromStdString(windows_registry(10, "x")), "true", "",
                     "Administrator: True");
    }
    void details_system_and_rights() {
        QFETCH(QString, registry);
        QFETCH(QString, admin);
        QFETCH(QString, system);
        QFETCH(QString, admin_line);
        testkit::Sandbox box;
        reportkit::TestUser user(home_of(box), "tester");
        box.write_profile("registry.json", registry.toStdString());
        // Parsing the column lets one QString carry either a boolean or a text into the machine
        // settings. They must be in place before build_details asks for the rights.
        box.set_machine({{"admin", rec::parse(admin.toStdString()).value()}});
        rep::install(nullptr, "Kelvaro Ombrel", "2.6", "");
        // The order is fixed: app, system, packaged build, then rights. Index 1 is therefore the
        // system line, and the rights line at index 3 can be missing without moving the others.
        auto lines = vtext::split_lines(rep::build_details());
        QVERIFY(vtext::starts_with(lines.at(1), "System: "));
        // The fallback text differs with the machine that runs the test, so it is checked only for
        // what it must not say and for its length: "System: " takes 8 characters, so more than 12
        // must follow.
        if (!system.isEmpty())
            QCOMPARE(lines.at(1), "System: " + system.toStdString() + ", AMD64, Qt " + qVersion());
        else
            QVERIFY2(!vtext::starts_with(lines.at(1), "System: Windows") && lines.at(1).size() > 20,
                     lines.at(1).c_str());
        if (admin_line.isEmpty()) {
            QCOMPARE(lines.size(), size_t(3));
        } else {
            QCOMPARE(lines.size(), size_t(4));
            QCOMPARE(lines.at(3), admin_line.toStdString());
        }
    }

    void details_log_section() {
        testkit::Sandbox box;
        reportkit::TestUser user(home_of(box), "tester");
        rep::install(nullptr, "Kelvaro Ombrel", "2.6", ui::LOG_PATH());
        // no log file yet: no section and no empty line before it
        std::string bare = rep::build_details();
        QVERIFY(!vtext::contains(bare, "Last lines"));
        QVERIFY(bare.back() != '\n');
        // The first entry also brings the run marker above it, as the expected text below shows;
        // the second adds only its own line.
        ui::log("app start");
        ui::log("reading");
        std::string d = rep::build_details("oops");
        // The text is checked in two pieces because the time of the run stands between "run " and
        // the version and changes with each run.
        QVERIFY2(vtext::contains(d, "\n\nError:\noops\n\nLast lines of the app log:\n===== run "), d.c_str());
        QVERIFY(vtext::contains(d, " v2.6 =====\napp start\nreading"));
        QVERIFY(d.back() == 'g');  // stripped, no line feed at the end
        QVERIFY(!vtext::contains(d, "\r"));
        // no log path configured: no section either
        rep::install(nullptr, "Kelvaro Ombrel", "2.6", "");
        QVERIFY(!vtext::contains(rep::build_details(), "Last lines"));
    }

    void masking_data() {
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("short_form");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("want");
        const QString home = "C:\\Users\\Annabel Lee";
        const QString shrt = "C:\\Users\\ANNABE~1";
        testkit::row("long and short forms", home, shrt, "Annabel Lee",
                     "at C:\\Users\\Annabel Lee\\app.py and C:\\Users\\ANNABE~1\\x",
                     "at %USERPROFILE%\\app.py and %USERPROFILE%\\x");
        // The home goes first, giving "%USERPROFILE%\a bob", and then the user name that is left
        // becomes <user>. A short form equal to the long one must not cause a second replacement.
        testkit::row("short form same as long", "C:\\Users\\bob", "C:\\Users\\bob", "bob",
                     "C:\\Users\\bob\\a bob", "%USERPROFILE%\\a <user>");
        // Shows why the order matters. Masking the user name first would turn the folder into
        // "C:\Users\<user> Lee", the home would no longer match, and the rest of the folder name
        // would stay readable.
        testkit::row("home before user name", home, shrt, "Annabel", "C:\\Users\\Annabel Lee\\log Annabel",
                     "%USERPROFILE%\\log <user>");
        testkit::row("other letter case is not masked", home, shrt, "Annabel Lee",
                     "c:\\users\\annabel lee\\x", "c:\\users\\annabel lee\\x");
        // Names under three characters are not masked on their own, or "Alpha" would become
        // "<user>pha". The home path is long enough to be masked whatever the length of the name.
        testkit::row("two-letter user name stays", "C:\\Users\\Al", "", "Al", "Al Alpha C:\\Users\\Al\\f",
                     "Al Alpha %USERPROFILE%\\f");
        // The length counts characters, not bytes. The accented letter takes two bytes in UTF-8,
        // so a byte count would reach three and turn the second word into "<user>ro".
        testkit::row("two characters in three bytes stay", "C:\\Users\\Zé", "", "Zé", "Zé Zéro", "Zé Zéro");
        // The name is replaced wherever it occurs, so "Annual" becomes "<user>ual", but the
        // comparison minds letter case and "ann" stays.
        testkit::row("three characters: masked inside words", "C:\\Users\\Ann", "", "Ann", "Annual Ann ann",
                     "<user>ual <user> ann");
        // With no short form set, the text with the tilde cannot be recognised as the home and
        // stays as it is. The one-letter user name is too short to mask anything.
        testkit::row("no short form known", "C:\\Users\\Annabel Lee", "", "x",
                     "C:\\Users\\ANNABE~1 C:\\Users\\Annabel Lee", "C:\\Users\\ANNABE~1 %USERPROFILE%");
    }
    void masking() {
        QFETCH(QString, home);
        QFETCH(QString, short_form);
        QFETCH(QString, user);
        QFETCH(QString, text);
        QFETCH(QString, want);
        testkit::Sandbox box;
        reportkit::TestUser tu(home.toStdString(), user.toStdString());
        // The table of short paths is keyed by the long path in lower case, while the masking
        // itself still compares the home as written.
        if (!short_form.isEmpty())
            box.set_machine({{"short_paths", Rec{{home.toLower().toStdString(), short_form.toStdString()}}}});
        rep::install(nullptr, "Kelvaro Ombrel", "2.6", "");
        std::string d = rep::build_details(text.toStdString());
        // The 8 characters skipped are "\nError:\n". No log path is installed, so the error
        // section runs to the end of the details and can be compared whole.
        std::string section = d.substr(d.find("\nError:\n") + 8);
        QCOMPARE(QString::fromStdString(section), want);
    }

    void masking_reaches_the_log_tail() {
        testkit::Sandbox box;
        std::string home = home_of(box);
        fs::create_directories(home);
        reportkit::TestUser user(home, "tester");
        rep::install(nullptr, "Kelvaro Ombrel", "2.6", ui::LOG_PATH());
        // Uses both the home and the user name in one entry. Only those two are replaced; the rest
        // of the path stays, so a reader still learns which file was opened.
        ui::log("opened " + home + "/Documents/x.html as tester");
        std::string d = rep::build_details();
        QVERIFY(!vtext::contains(d, home));
        QVERIFY(!vtext::contains(d, "tester"));
        QVERIFY(vtext::contains(d, "opened %USERPROFILE%/Documents/x.html as <user>"));
    }

    // ---- the message ----

    void body_form() {
        rep::install(nullptr, "Kelvaro Ombrel", "2.6", "");
        std::string body = rep::report_body("Café \"quoted\" \\ tab\there\r\nline 😀", "a@b.c", "x\ny");
        QCOMPARE(body,
                 std::string(
                     "{\"kind\": \"kelvaro-report-v1\", \"app\": \"Kelvaro Ombrel\", \"version\": \"2.6\", "
                     "\"note\": \"Caf\\u00e9 \\\"quoted\\\" \\\\ tab\\there\\r\\nline \\ud83d\\ude00\", "
                     "\"email\": \"a@b.c\", \"details\": \"x\\ny\"}"));
        // Plain char may be signed, and then a byte from 0x80 up would be negative and pass the
        // comparison; the cast prevents that.
        for (char c : body) QVERIFY(static_cast<unsigned char>(c) < 0x80);
    }

    void body_limits_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("limit");
        testkit::row("note", "note", 4000);
        testkit::row("email", "email", 200);
        testkit::row("details", "details", 60000);
    }
    void body_limits() {
        QFETCH(QString, field);
        QFETCH(int, limit);
        rep::install(nullptr, "Kelvaro Ombrel", "2.6", "");
        // Puts the text into the one field under test, leaves the other two empty, and reads it
        // back through the JSON parser, so the limit is measured on the text and not on its
        // escaped form.
        auto body_with = [&](const std::string& text) {
            std::string f = field.toStdString();
            std::string b = rep::report_body(f == "note" ? text : "", f == "email" ? text : "",
                                             f == "details" ? text : "");
            return rec::str(rec::parse(b).value()[f]);
        };
        std::string exact(static_cast<size_t>(limit), 'a');
        QCOMPARE(body_with(exact), exact);
        QCOMPARE(body_with(exact + "bcd"), exact);
        // characters, not bytes or UTF-16 units: the emoji at the limit is kept whole or dropped whole
        std::string head(static_cast<size_t>(limit - 1), 'e');
        // For the note this is 3999 letters and two emoji, 4001 characters in all. The first emoji
        // is character 4000 and stays; the second goes.
        QCOMPARE(body_with(head + "😀😀"), head + "😀");
        std::string accents;
        for (int i = 0; i < limit + 5; ++i) accents += "é";
        // For the note, 4005 accented letters take 8010 bytes. A limit in bytes would leave only
        // 2000 of them, where 4000 are expected.
        QCOMPARE(vtext::code_points(body_with(accents)), size_t(limit));
    }

    // ---- sending ----

    void send_answers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("id");     // JSON of the returned id, when it succeeds
        QTest::addColumn<QString>("error");  // the failure's message, when it fails
        testkit::row("ok, number id", 200, QByteArray("application/json"),
                     QByteArray(R"({"ok": true, "id": 123})"), "123", "");
        testkit::row("ok, text id", 200, QByteArray("application/json"),
                     QByteArray(R"({"ok": true, "id": "R-2026-77"})"), "\"R-2026-77\"", "");
        // A 2xx status other than 200 is accepted, the number 1 counts as true, and a missing id
        // comes back as JSON null, not as a failure.
        testkit::row("ok, no id", 201, QByteArray("application/json"), QByteArray(R"({"ok": 1})"), "null",
                     "");
        testkit::row("ok false, no error", 200, QByteArray("application/json"),
                     QByteArray(R"({"ok": false})"), "", "The server refused the report");
        testkit::row("ok false, empty error", 200, QByteArray("application/json"),
                     QByteArray(R"({"ok": false, "error": ""})"), "", "The server refused the report");
        testkit::row("ok empty text counts as false", 200, QByteArray("application/json"),
                     QByteArray(R"({"ok": "", "id": 5})"), "", "The server refused the report");
        testkit::row("error text", 200, QByteArray("application/json"),
                     QByteArray(R"({"ok": false, "error": "Too many reports today"})"), "",
                     "Too many reports today");
        // The status decides before the body is looked at: "ok": true does not turn a 500 into a
        // success. The message carries the reason text that the server sent.
        testkit::row("HTTP 500", 500, QByteArray("application/json"), QByteArray(R"({"ok": true, "id": 1})"),
                     "", "HTTP error 500: Internal Server Error");
        testkit::row("HTML page", 200, QByteArray("text/html"),
                     QByteArray("<html><body>Welcome</body></html>"), "", "the server's answer is not JSON");
        testkit::row("JSON that is not an object", 200, QByteArray("application/json"), QByteArray("[1, 2]"),
                     "", "the server's answer is not a JSON object");
    }
    void send_answers() {
        QFETCH(int, status);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, answer);
        QFETCH(QString, id);
        QFETCH(QString, error);
        reportkit::ReportServer server;
        reportkit::Answer a;
        a.status = status;
        a.reason = status == 500 ? "Internal Server Error" : (status == 201 ? "Created" : "OK");
        a.content_type = type;
        a.body = answer;
        server.answer(a);
        rep::install(nullptr, "Kelvaro Ombrel", "2.6", "");
        rep::set_transport(server.transport());
        try {
            // Both wrong outcomes are caught. A send that should fail but returns meets the check
            // that error is empty, and a send that should succeed but throws has its message
            // compared with an empty string.
            Rec got = rep::send("note", "me@example.com", "details");
            QVERIFY2(error.isEmpty(), "the send should have failed");
            // Comparing the dumped JSON keeps the type visible: a number id gives 123, a text id
            // comes with its quotes.
            QCOMPARE(QString::fromStdString(got.dump()), id);
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromStdString(e.what()), error);
        }
        // One request even for a refused or unreadable answer: send does not try again by itself.
        QCOMPARE(server.requests().size(), size_t(1));
    }

    void send_request() {
        reportkit::ReportServer server;
        server.answer({200, "OK", "application/json", R"({"ok": true, "id": 9})", false});
        rep::install(nullptr, "Kelvaro Ombrel", "2.6", "");
        rep::set_transport(server.transport());
        std::string note(5000, 'n');
        // The address keeps its leading blanks here. Trimming is the form's work, not that of
        // send, as the comparison with report_body below confirms.
        QCOMPARE(rep::send(note, "  me@example.com", "Ünïcode details"), Rec(9));
        auto reqs = server.requests();
        QCOMPARE(reqs.size(), size_t(1));
        const auto& r = reqs[0];
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QByteArray("/api/report.php"));
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(r.header("User-Agent"), QByteArray("Kelvaro-Report/1"));
        QCOMPARE(r.header("Host"), QByteArray("127.0.0.1:" + QByteArray::number(server.port())));
        QCOMPARE(r.header("Content-Length").toLongLong(), r.body.size());
        QCOMPARE(r.body.toStdString(), rep::report_body(note, "  me@example.com", "Ünïcode details"));
        Rec sent = rec::parse(r.body.toStdString()).value();
        QCOMPARE(rec::str(sent["note"]).size(), size_t(4000));
        // The keys are compared in the order in which they were sent. A record that sorted its
        // keys would put "app" first, so this also holds the parser to keeping the order.
        std::vector<std::string> keys;
        for (auto it = sent.begin(); it != sent.end(); ++it) keys.push_back(it.key());
        QCOMPARE(keys, (std::vector<std::string>{"kind", "app", "version", "note", "email", "details"}));
    }

    void send_failures() {
        rep::install(nullptr, "Kelvaro Ombrel", "2.6", "");
        // Returns the message of the failed send. QFAIL leaves a function without a value and
        // cannot be used in a lambda that returns a string, so a send that succeeds gives an empty
        // text, which then fails the caller's check.
        auto fails = [](const char* what) -> std::string {
            try {
                rep::send("n", "", "d");
            } catch (const std::runtime_error& e) {
                return e.what();
            }
            qWarning("%s: the send did not fail", what);
            return "";
        };
        {
            // no server: the port refuses the connection
            reportkit::ReportServer server;
            // Taken while the server still runs, so the transport keeps the port that nobody
            // listens on after stop().
            auto t = server.transport();
            server.stop();
            rep::set_transport(t);
            QCOMPARE(QString::fromStdString(fails("no server")), QString("Connection refused"));
        }
        {
            // a certificate the system does not trust: the TLS check refuses it
            reportkit::ReportServer server;
            auto t = server.transport();
            // The server's own transport trusts the test certificate. The default configuration
            // knows only the system's authorities, so the handshake must fail, and the request
            // count of 0 shows that no report text went out before that.
            t.tls = QSslConfiguration::defaultConfiguration();
            rep::set_transport(t);
            std::string msg = fails("untrusted");
            QVERIFY2(vtext::contains(msg, "SSL handshake failed"), msg.c_str());
            QCOMPARE(server.requests().size(), size_t(0));
        }
        {
            // a configuration that asks for no verification is verified all the same
            reportkit::ReportServer server;
            auto t = server.transport();
            t.tls = QSslConfiguration::defaultConfiguration();
            t.tls.setPeerVerifyMode(QSslSocket::VerifyNone);
            rep::set_transport(t);
            std::string msg = fails("verification off");
            QVERIFY2(vtext::contains(msg, "SSL handshake failed"), msg.c_str());
            QCOMPARE(server.requests().size(), size_t(0));
        }
        {
            // trusted, but the name does not match the certificate
            reportkit::ReportServer server;
            auto t = server.transport();
            // Same port and same trusted certificate, only the host name differs. "localhost" may
            // resolve to the IPv6 address first, where the server need not listen, so a refused
            // connection is accepted as well.
            t.endpoint.setHost("localhost");
            rep::set_transport(t);
            std::string msg = fails("wrong name");
            QVERIFY2(vtext::contains(msg, "SSL handshake failed") || msg == "Connection refused",
                     msg.c_str());
            QCOMPARE(server.requests().size(), size_t(0));
        }
        {
            // a server that takes the request and never answers: the time-out ends the wait
            reportkit::ReportServer server;
            reportkit::Answer a;
            a.hang = true;
            server.answer(a);
            rep::set_transport(server.transport(1000));
            QElapsedTimer clock;
            clock.start();
            QCOMPARE(QString::fromStdString(fails("hang")), QString("timed out after 1 second"));
            // Far above the 1000 ms asked for, to allow for a slow machine, yet below the default
            // of 20000 ms, so a time-out that ignored the transport's value would be noticed.
            QVERIFY(clock.elapsed() < 10000);
        }
    }

    void default_transport_is_the_endpoint() {
        rep::Transport t = rep::transport();
        QCOMPARE(t.endpoint.scheme(), QString("https"));
        QCOMPARE(t.endpoint.path(), QString("/api/report.php"));
        QCOMPARE(t.endpoint.toString().toStdString(), rep::ENDPOINT);
        QCOMPARE(t.timeout_ms, 20000);
    }

    // ---- the Desktop copy ----

    void desktop_copy() {
        testkit::Sandbox box;
        std::string home = home_of(box);
        fs::create_directories(home + "/Desktop");
        reportkit::TestUser user(home, "tester");
        rep::install(nullptr, "Kelvaro Ombrel", "2.6", "");
        // Longer than the 4000 characters that a sent note may have. The limit belongs to the
        // message body; the Desktop copy must hold the note whole, accents and emoji included.
        std::string note = std::string(5000, 'n') + " é 😀";
        std::string path = rep::save_to_desktop(note, "me@example.com", "App: x\nline 2");
        // The file is named after the app without its first word. The line feed inside the details
        // becomes CR LF in the file, like the rest of its line ends.
        QCOMPARE(path, home + "/Desktop/Kelvaro problem report - Ombrel.txt");
        QCOMPARE(testkit::read_file(path), "Send this file to " + rep::SUPPORT_EMAIL +
                                               "\r\n\r\nWhat I was doing:\r\n" + note +
                                               "\r\n\r\nMy email: me@example.com\r\n\r\nApp: x\r\nline 2");
        // saving again replaces the file
        path = rep::save_to_desktop("", "", "d");
        QCOMPARE(testkit::read_file(path), "Send this file to " + rep::SUPPORT_EMAIL +
                                               "\r\n\r\nWhat I was doing:\r\n\r\n\r\nMy email: \r\n\r\nd");
    }

    void desktop_copy_without_desktop_goes_home() {
        testkit::Sandbox box;
        std::string home = home_of(box);
        fs::create_directories(home);
        reportkit::TestUser user(home, "tester");
        rep::install(nullptr, "Kelvaro Test Tool", "1.0", "");
        // Only the first word of the app name is dropped, so a name of several words keeps the
        // others and the blank between them.
        QCOMPARE(rep::save_to_desktop("n", "e", "d"), home + "/Kelvaro problem report - Test Tool.txt");
        QVERIFY(QFile::exists(QString::fromStdString(home + "/Kelvaro problem report - Test Tool.txt")));
    }

    void desktop_copy_on_a_full_disk_keeps_the_old_copy() {
        testkit::Sandbox box;
        std::string home = home_of(box);
        testkit::SmallDisk disk(home + "/Desktop", 64);
        if (!disk.ok()) QSKIP(disk.why().c_str());
        reportkit::TestUser user(home, "tester");
        rep::install(nullptr, "Kelvaro Ombrel", "2.6", "");
        // The first copy has to be written before the disk is filled, since it is the text that
        // the failed second save must leave untouched. A save that opened the old file for writing
        // at once would empty it here.
        std::string old_copy = rep::save_to_desktop("the first report", "", "details");
        std::string old_text = testkit::read_file(old_copy);
        disk.fill();
        try {
            rep::save_to_desktop("the second report", "", std::string(2000, 'd'));
            QFAIL("a copy that is not on disk whole must not count as saved");
        } catch (const std::runtime_error& e) {
            QVERIFY2(vtext::contains(e.what(), "No space left on device"), e.what());
        }
        QCOMPARE(testkit::read_file(old_copy), old_text);
    }

    void desktop_copy_failure_reaches_the_caller() {
        testkit::Sandbox box;
        // Neither the Desktop nor the home folder exists, and saving does not create them, so
        // there is no place left to fall back to.
        reportkit::TestUser user(box.path("no/such/home"), "tester");
        rep::install(nullptr, "Kelvaro Ombrel", "2.6", "");
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, rep::save_to_desktop("n", "e", "d"));
    }
};

// Makes an application object without a GUI, so no widget can exist here; that is why each install
// in these tests passes a null window.
QTEST_GUILESS_MAIN(TestReportContents)
#include "test_report_contents.moc"
