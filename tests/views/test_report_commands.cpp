// "Show report" and "Save report": readiness, the suggested file name, the saved file's
// bytes, the shell's open, and every way a save can fail.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QStringDecoder>
#include <QtTest>

#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_clock.h"
#include "kit/ui_dialogs.h"
#include "platform/win_shell.h"
#include "tests/testkit/rows.h"
#include "tests/views/report_testkit.h"

namespace {

// Its date ends each suggested name in these tests, as in Health_Report_laptop_2026-03-07.html.
// The time of day does not show in a name.
const QDateTime kNow(QDate(2026, 3, 7), QTime(14, 5));

// One request to the shell as the recorder saw it. An empty verb asks for the default action.
struct ShellCall {
    std::string verb, file;
};

// Finds open results windows by title. The visibility check matters because a closed window can
// stay among the top-level widgets until it is deleted. Qt promises no order here, so callers
// count the windows or take the sole one.
QList<QWidget*> results_windows() {
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == "Health check results" && w->isVisible()) out << w;
    return out;
}

// Opens without QIODevice::Text, so CR LF pairs arrive as they are on disk. A file that cannot be
// opened gives the same empty array as an empty file, which then fails the callers' checks on how
// the content starts.
QByteArray read_bytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

}  // namespace

// Each test drives a new App whose dialogs are answered by the seam and whose shell requests land
// in `shell`, so no real dialog or program opens. A test queues file names with choose(), calls a
// command, then reads the boxes, the suggested names and the files in the sandbox.
class TestReportCommands : public QObject {
    Q_OBJECT
    std::unique_ptr<testkit::Sandbox> box;
    // Declared after the sandbox, so even without cleanup() the App is destroyed before the folder
    // it works in.
    std::unique_ptr<App> app;
    std::vector<ShellCall> shell;
    // The recorder reads this at the moment of the call, so a test can change the shell's answer
    // between two saves.
    bool shell_answer = true;

    QString path(const QString& name) const { return QString::fromStdString(box->temp()) + "/" + name; }
    ui::DialogSeam& seam() { return ui::dialog_seam(); }
    // Queues the answer for one save dialog. Answers are used up in the order they were added, and
    // with none left the dialog counts as cancelled.
    void choose(const QString& file) { seam().file_names.push_back(file); }

  private slots:
    // Runs once, before the first init(), so both inventories are loaded while neither the fixed
    // clock nor a sandbox is in place. The results are dropped here; the tests ask for them again.
    void initTestCase() {
        reportkit::inventory("default");
        reportkit::inventory("escapes");
    }
    // Clock, sandbox, dialog seam and shell recorder are all set before the App exists, so its
    // constructor already runs against them.
    void init() {
        vclock::set_fixed(kNow);
        box = std::make_unique<testkit::Sandbox>();
        seam() = {};
        // The assignment above replaces the whole seam, including answers and boxes left by the
        // test before, so this flag has to be set after it.
        seam().active = true;
        shell.clear();
        shell_answer = true;
        // The lambda keeps `this` and appends to `shell`, which is why init() clears that list and
        // cleanup() takes the recorder away again.
        win::set_shell_recorder([this](const std::string& verb, const std::string& file) {
            shell.push_back({verb, file});
            return shell_answer;
        });
        app = std::make_unique<App>();
    }
    // The App goes first, while the recorder, the sandbox and the fixed clock it was built with
    // still stand.
    void cleanup() {
        app.reset();
        win::set_shell_recorder({});
        box.reset();
        vclock::set_source({});
    }

    // Each row names the inventory keys that have arrived. Their values are null, so the rows test
    // the presence of a key and not the success of its reading.
    void readiness_data() {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<bool>("ready");
        testkit::row("nothing yet", QStringList{}, false);
        // Six keys have arrived, more than the four that are enough below, yet memory is missing:
        // the number of keys does not decide.
        testkit::row("memory still reading",
                     QStringList{"battery", "disks", "system", "battery_live", "adapters", "nvidia"}, false);
        testkit::row("battery still reading", QStringList{"disks", "system", "memory"}, false);
        testkit::row("four core keys, all failed", QStringList{"battery", "disks", "system", "memory"}, true);
    }
    void readiness() {
        QFETCH(QStringList, keys);
        QFETCH(bool, ready);
        // A null under a key stands for a reading that ended without a result; a key that is
        // absent stands for one still running.
        for (const QString& k : keys) app->data[k.toStdString()] = nullptr;
        app->show_report();
        app->save_report();  // the seam cancels the dialog when one is asked for
        if (ready) {
            QCOMPARE(results_windows().size(), 1);
            QVERIFY(seam().shown.empty());
            // The single entry comes from save_report(), as show_report() asks for no file name.
            // With a null system record the maker and model part falls back to "laptop".
            QCOMPARE(seam().suggested_names, (std::vector<QString>{"Health_Report_laptop_2026-03-07.html"}));
            app->show_report();  // every press opens a new window
            QCOMPARE(results_windows().size(), 2);
        } else {
            QVERIFY(results_windows().isEmpty());
            // One box from each command, in the order they were called: index 0 belongs to
            // show_report() and index 1 to save_report().
            QCOMPARE(seam().shown.size(), size_t(2));
            for (const auto& b : seam().shown) {
                QCOMPARE(b.kind, ui::BoxKind::Info);
                QCOMPARE(b.title, QString("Kelvaro Ombrel"));
            }
            QCOMPARE(seam().shown[0].text, QString("Wait a moment until the first check finishes."));
            QCOMPARE(seam().shown[1].text, QString("Wait until the check finishes, then save the report."));
            // The refusal comes before the file dialog, so no name was ever suggested.
            QVERIFY(seam().suggested_names.empty());
        }
        // Windows left open would be counted by the next row. The check below polls, which lets
        // the event loop finish the closing.
        for (QWidget* w : results_windows()) w->close();
        QTRY_VERIFY(results_windows().isEmpty());
    }

    // The first column is "default", "escapes" or the JSON of a system record; suggested_name()
    // tells them apart.
    void suggested_name_data() {
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("name");
        testkit::row("default laptop", "default", "Health_Report_LENOVO_20TDS0A700_2026-03-07.html");
        // In this profile the slash stands between two spaces. It is dropped and both spaces
        // become underscores, which gives the double underscore before "21", itself "2:1" without
        // its colon.
        testkit::row("escapes profile", "escapes",
                     "Health_Report_Smith_&_Sons_Ltd_Book_14_'Pro'__21_2026-03-07.html");
        testkit::row("blanks", R"({"maker": "Acme Inc.", "model": "Book 14 Pro"})",
                     "Health_Report_Acme_Inc._Book_14_Pro_2026-03-07.html");
        testkit::row("failed system read", "null", "Health_Report_laptop_2026-03-07.html");
        // An empty maker must not leave an underscore of its own in front of the model; the next
        // row checks the same for a null model.
        testkit::row("model without maker", R"({"maker": "", "model": "Book 14"})",
                     "Health_Report_Book_14_2026-03-07.html");
        testkit::row("maker without model", R"({"maker": "Acme", "model": null})",
                     "Health_Report_Acme_2026-03-07.html");
        // Separators go but dots stay, so "..\..\Windows" becomes "....Windows" and can no longer
        // name another folder. dump() writes the JSON escapes for the backslashes and quotes.
        testkit::row("path separators and reserved characters",
                     QString::fromStdString(
                         Rec{{"maker", "..\\..\\Windows\\System32"}, {"model", "A/B: <x>|\"y\"?*"}}.dump()),
                     "Health_Report_....WindowsSystem32_AB_xy_2026-03-07.html");
        // Nothing but the joining space is left once the characters are dropped, and that counts
        // as no name at all.
        testkit::row("only unsafe characters",
                     QString::fromStdString(Rec{{"maker", "/"}, {"model", "\\:*"}}.dump()),
                     "Health_Report_laptop_2026-03-07.html");
        testkit::row("control characters", R"({"maker": "Ac\tme\u0000", "model": "X\n1"})",
                     "Health_Report_Acme_X1_2026-03-07.html");
        testkit::row("letters beyond ASCII", R"({"maker": "Müller & Søn", "model": "Ноутбук 15"})",
                     QString::fromUtf8("Health_Report_Müller_&_Søn_Ноутбук_15_2026-03-07.html"));
    }
    void suggested_name() {
        QFETCH(QString, system);
        QFETCH(QString, name);
        app->data = reportkit::inventory("default");
        // Just the system record is exchanged. The rest of the default inventory stays, so the
        // core keys are present and the save gets as far as its dialog.
        if (system == "escapes")
            app->data["system"] = reportkit::inventory("escapes")["system"];
        else if (system != "default")
            app->data["system"] = rec::parse(system.toStdString()).value();
        app->save_report();
        // Compares the whole list, so a second dialog would fail the test as well.
        QCOMPARE(seam().suggested_names, std::vector<QString>{name});
        QVERIFY(seam().shown.empty());  // cancelled: nothing shown
        QVERIFY(shell.empty());         // and nothing opened
        QVERIFY(QDir(QString::fromStdString(box->temp())).entryList(QDir::Files).isEmpty());
    }

    // Follows one successful save from the chosen name to the bytes on disk and the request to
    // open them.
    void saves_utf8_with_crlf_and_opens_it() {
        app->data = reportkit::inventory("default");
        QString file = path("Health_Report.html");
        choose(file);
        app->save_report();
        QVERIFY(seam().shown.empty());
        QByteArray bytes = read_bytes(file);
        QVERIFY(bytes.startsWith("<!doctype html>"));  // no byte-order mark
        // Builds the page a second time for comparison. This matches the saved one because the
        // clock is fixed and the data has not changed in between.
        QByteArray lf = QByteArray::fromStdString(app->_report_html());
        QByteArray crlf = lf;
        crlf.replace("\n", "\r\n");
        QCOMPARE(bytes, crlf);
        // Seven pairs, seven LF and seven CR together mean that no CR or LF stands alone and none
        // was doubled.
        QCOMPARE(bytes.count("\r\n"), 7);
        QCOMPARE(bytes.count('\n'), 7);
        QCOMPARE(bytes.count('\r'), 7);
        QVERIFY(bytes.contains("\xe2\x97\x8f"));  // the section dot as UTF-8
        QStringDecoder utf8(QStringDecoder::Utf8);
        QString text = utf8.decode(bytes);
        QVERIFY(!utf8.hasError());
        QVERIFY(text.contains(QString::fromUtf8("Microsoft Windows 11 Pro · Activated")));
        QCOMPARE(shell.size(), size_t(1));
        QCOMPARE(shell[0].verb, std::string());  // the default action
        QCOMPARE(QString::fromStdString(shell[0].file), file);
    }

    void replaces_a_file_and_adds_the_extension() {
        app->data = reportkit::inventory("default");
        QString file = path("report.html");
        // Long filler: if the save wrote over the old bytes without cutting the file, the
        // remaining x's would be found below.
        testkit::write_file(file.toStdString(), std::string(200000, 'x'));
        choose(file);
        app->save_report();
        QCOMPARE(read_bytes(file).left(15), QByteArray("<!doctype html>"));
        QVERIFY(!read_bytes(file).contains("xxx"));
        // a name typed without an extension gets ".html"; one with its own keeps it
        choose(path("handover"));
        // Both names are queued before the two saves, which take them in turn; so shell[1] is the
        // one that got ".html".
        choose(path("handover.htm"));
        app->save_report();
        app->save_report();
        QVERIFY(QFile::exists(path("handover.html")));
        QVERIFY(QFile::exists(path("handover.htm")));
        QVERIFY(!QFile::exists(path("handover")));
        QCOMPARE(shell.size(), size_t(3));
        QCOMPARE(QString::fromStdString(shell[1].file), path("handover.html"));
        QVERIFY(seam().shown.empty());
    }

    // The boxes add up within this test, since the seam is reset in init(): index 0 is the blocked
    // folder, 1 the page that fails to build, 2 the failed opening.
    void failures_show_the_reason() {
        app->data = reportkit::inventory("default");
        // a folder that cannot be written: its place is taken by a plain file
        testkit::write_file(path("blocker").toStdString(), "x");
        // The parent of this path is a plain file, so creating the report fails whatever rights
        // the user running the test has.
        choose(path("blocker/report.html"));
        app->save_report();
        QCOMPARE(seam().shown.size(), size_t(1));
        QCOMPARE(seam().shown[0].kind, ui::BoxKind::Error);
        QCOMPARE(seam().shown[0].title, QString("Kelvaro Ombrel"));
        QString text = seam().shown[0].text;
        QVERIFY2(text.startsWith("Could not save the report:\n"), qPrintable(text));
        QVERIFY2(text.contains("Not a directory") && text.contains(path("blocker/report.html")),
                 qPrintable(text));
        QVERIFY(shell.empty());

        // a page that cannot be built: nothing is written
        app->data["battery"] = Rec{
            {"batteries", Rec::array({Rec{{"health_pct", 90.0}, {"full_mwh", nullptr}, {"design_mwh", 1}}})}};
        // A name is queued all the same, so the missing file below is due to the failed build and
        // not to a cancelled dialog.
        choose(path("unbuilt.html"));
        app->save_report();
        QCOMPARE(seam().shown.size(), size_t(2));
        QVERIFY(seam().shown[1].text.startsWith("Could not save the report:\n"));
        QVERIFY(seam().shown[1].text.contains("full_mwh"));
        QVERIFY(!QFile::exists(path("unbuilt.html")));

        // the shell cannot open it: the file is saved, and the box says so before it says
        // that the file did not open
        app->data = reportkit::inventory("default");
        shell_answer = false;
        choose(path("unopened.html"));
        app->save_report();
        QCOMPARE(seam().shown.size(), size_t(3));
        // A warning and not an error, because the report itself is on disk; the read below
        // confirms it.
        QCOMPARE(seam().shown[2].kind, ui::BoxKind::Warning);
        QCOMPARE(seam().shown[2].text, "The report was saved as:\n" + path("unopened.html") +
                                           "\n\nIt could not be opened:\nThe system cannot find the file "
                                           "specified");
        QVERIFY(read_bytes(path("unopened.html")).startsWith("<!doctype html>"));
        // and the next try works
        shell_answer = true;
        // Takes the name that now exists, so this save also replaces a file. The count of boxes
        // staying at three shows that it succeeded quietly.
        choose(path("unopened.html"));
        app->save_report();
        QCOMPARE(seam().shown.size(), size_t(3));
    }

    void full_disk_keeps_the_old_report() {
        app->data = reportkit::inventory("default");
        testkit::SmallDisk disk(box->path("usb"), 64);
        // Where the small disk cannot be set up, the test is skipped with the disk's own reason.
        if (!disk.ok()) QSKIP(disk.why().c_str());
        const QString file = QString::fromStdString(box->path("usb/report.html"));
        // The old report has to be written before fill(), while there is still room for it.
        testkit::write_file(file.toStdString(), "<!doctype html><p>the report of last week</p>");
        disk.fill();
        choose(file);
        app->save_report();
        QCOMPARE(seam().shown.size(), size_t(1));
        QCOMPARE(seam().shown[0].kind, ui::BoxKind::Error);
        QCOMPARE(seam().shown[0].text, "Could not save the report:\nNo space left on device: '" + file + "'");
        // Byte for byte the old content: a save must not cut or replace the existing file until
        // the new page has been written in full.
        QCOMPARE(read_bytes(file), QByteArray("<!doctype html><p>the report of last week</p>"));
        QVERIFY(shell.empty());
    }

    void results_window_saves_and_closes() {
        app->data = reportkit::inventory("default");
        app->show_report();
        auto wins = results_windows();
        QCOMPARE(wins.size(), 1);
        // A QPointer becomes null when its widget is destroyed, so the last check can tell a
        // deleted window from a hidden one.
        QPointer<QWidget> win = wins[0];
        QCOMPARE(win->parentWidget(), app->root.data());  // over the main window
        QPushButton* save = nullptr;
        QPushButton* close = nullptr;
        // The buttons are known by their visible text, so a changed caption leaves a null pointer
        // and stops the test at the check below.
        for (auto* b : win->findChildren<QPushButton*>()) {
            if (b->text() == "Save report") save = b;
            if (b->text() == "Close") close = b;
        }
        QVERIFY(save && close);
        choose(path("from_results.html"));
        // The button takes the same way as the command: it asks the seam for a name, writes the
        // file and opens it once.
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(QFile::exists(path("from_results.html")));
        QCOMPARE(shell.size(), size_t(1));
        QTest::mouseClick(close, Qt::LeftButton);
        // Polls because the window may be deleted later, from the event loop, and not within the
        // click.
        QTRY_VERIFY(win.isNull());
    }
};

QTEST_MAIN(TestReportCommands)
#include "test_report_commands.moc"
