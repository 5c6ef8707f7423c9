/*
 * Checks the run log by writing entries through ui::log and reading the file back from
 * ui::LOG_PATH(), with a testkit::Sandbox set up first in each test. The clock is fixed before
 * each test, so the run header is known text that can be compared byte for byte. ui::log_restart
 * stands in for a new program run within the same process: the next entry writes a header again.
 * The tests also cover trimming, concurrent writers and paths that can't be used.
 */
#include <thread>

#include <QtTest>

#include "app/ui_files.h"
#include "core/vesk_clock.h"
#include "core/vesk_text.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

namespace {
std::string header_at(const char* when) {
    return std::string("\r\n===== run ") + when + " v2.6 =====\r\n";
}
}  // namespace

class TestLog : public QObject {
    Q_OBJECT
  private slots:
    void init() { vclock::set_fixed(QDateTime(QDate(2026, 12, 18), QTime(9, 29, 16))); }
    void cleanup() { vclock::set_source({}); }

    void first_entry_writes_the_run_header() {
        testkit::Sandbox box;
        QCOMPARE(ui::LOG_PATH(), box.local() + "/Kelvaro/ombrel.log");
        QCOMPARE(ui::SETTINGS_PATH(), box.local() + "/Kelvaro/ombrel_settings.json");
        ui::log("app start");
        // The entry's own final newline is kept and a line end is still added, so it leaves an
        // empty line behind it.
        ui::log("trace line 1\nline 2\n");
        QCOMPARE(testkit::read_file(ui::LOG_PATH()),
                 header_at("2026-12-18 09:29:16") + "app start\r\ntrace line 1\r\nline 2\r\n\r\n");
        // a second run appends its own header, preceded by an empty line
        ui::log_restart();
        ui::log("again");
        QVERIFY(vtext::contains(testkit::read_file(ui::LOG_PATH()),
                                "\r\n\r\n===== run 2026-12-18 09:29:16 v2.6 =====\r\nagain\r\n"));
    }

    void trim_boundary_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("cut");
        testkit::row("exactly 300000 bytes", 300000, false);
        testkit::row("300001 bytes", 300001, true);
    }
    void trim_boundary() {
        QFETCH(int, size);
        QFETCH(bool, cut);
        testkit::Sandbox box;
        // multi-byte text: "é" is two bytes, "€" three; lines end in CR LF
        std::string unit = "é€ab\r\n";  // 9 bytes, 5 characters once CR LF reads as one
        // Whole units come first, then 'z' up to the exact size: 300000 bytes is 33333 units
        // (299997 bytes) and 3 'z', 300001 takes 4.
        std::string body;
        while (body.size() + unit.size() <= static_cast<size_t>(size)) body += unit;
        body += std::string(static_cast<size_t>(size) - body.size(), 'z');
        testkit::write_file(ui::LOG_PATH(), body);
        ui::log("x");
        std::string after = testkit::read_file(ui::LOG_PATH());
        std::string tail = header_at("2026-12-18 09:29:16") + "x\r\n";
        QVERIFY(vtext::contains(after, tail));
        std::string kept = after.substr(0, after.size() - tail.size());
        if (!cut) {
            QCOMPARE(kept, body);
        } else {
            std::string decoded = vtext::normalise_newlines(kept);
            // The trim keeps 100000 characters, not bytes, with CR LF counted as one. A cut by
            // bytes could split "é" or "€".
            QCOMPARE(vtext::code_points(decoded), size_t(100000));
            // the kept part is the end of the old file, written back with CR LF line ends
            std::string old = vtext::normalise_newlines(body);
            QCOMPARE(decoded, old.substr(old.size() - decoded.size()));
            // The body has no empty lines, so two adjacent line feeds would mean line ends were
            // doubled on the way back.
            QVERIFY(!vtext::contains(kept, "\n\n"));
        }
    }

    void a_trim_cut_short_keeps_the_whole_log() {
        testkit::Sandbox box;
        std::string body;
        for (int i = 0; body.size() <= 300000; ++i) body += "old entry " + std::to_string(i) + "\r\n";
        testkit::write_file(ui::LOG_PATH(), body);
        {
            // Every write stops at 50000 bytes, as an interrupted one would: the trim's new
            // copy is not written whole, so the old file stays.
            testkit::FileSizeLimit limit(50000);
            ui::log("x");
        }
        // The file is already past the limit, so "x" is not added either and the body must match
        // exactly.
        QCOMPARE(testkit::read_file(ui::LOG_PATH()), body);
        // The next run trims it as usual.
        ui::log_restart();
        ui::log("y");
        std::string after = testkit::read_file(ui::LOG_PATH());
        // Entries near the end take 16 characters but 17 bytes, so 100000 characters come to about
        // 106000 bytes.
        QVERIFY(after.size() < 150000);
        QVERIFY(vtext::contains(after, "y\r\n"));
    }

    void entries_from_many_threads_stay_whole() {
        testkit::Sandbox box;
        // This entry writes the run header before the threads start, so they compete only over
        // their own entries.
        ui::log("start");
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < 50; ++i)
                    ui::log("thread " + std::to_string(t) + " entry " + std::to_string(i));
            });
        for (auto& th : threads) th.join();
        auto lines = vtext::split_lines(testkit::read_file(ui::LOG_PATH()));
        int entries = 0;
        for (const auto& l : lines) {
            if (vtext::starts_with(l, "thread ")) {
                ++entries;
                QVERIFY2(
                    QRegularExpression("^thread \\d entry \\d+$").match(QString::fromStdString(l)).hasMatch(),
                    l.c_str());
            }
        }
        QCOMPARE(entries, 400);
    }

    void unset_local_app_data_uses_the_working_folder() {
        testkit::Sandbox box;
        QByteArray home = qgetenv("HOME"), xdg = qgetenv("XDG_DATA_HOME");
        qunsetenv("LOCALAPPDATA");
        qunsetenv("HOME");
        qunsetenv("XDG_DATA_HOME");
        // The paths are worked out again here, now that none of the three variables is set.
        ui::init_paths();
        QCOMPARE(ui::LOG_PATH(), std::string("./Kelvaro/ombrel.log"));
        qputenv("HOME", home);
        if (!xdg.isEmpty()) qputenv("XDG_DATA_HOME", xdg);
    }

    void unwritable_log_is_silent() {
        testkit::Sandbox box;
        // A plain file takes the folder's name, so the log's folder can't be made.
        testkit::write_file(box.local() + "/Kelvaro", "a file where the folder should be");
        ui::log("nothing happens");  // must not throw or crash
        QVERIFY(!QFile::exists(QString::fromStdString(ui::LOG_PATH())));
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "test_log.moc"
