// Pipes as handles: reading, writing, peeking, the ends' errors, copies of an end, and the
// line reader with its length bound.
#include <thread>

#include <QtTest>

#include "platform/win_handles.h"
#include "platform/win_pipes.h"
#include "platform/win_process.h"
#include "platform/win_toolhelp.h"
#include "tests/testkit/rows.h"

namespace {

// The lines of `bytes` as the reader gives them, with a bound of `max` bytes a line; the
// writer puts the bytes in chunks of `chunk`, so lines cross the reads.
std::vector<std::string> lines_of(const std::string& bytes, std::size_t max, std::size_t chunk,
                                  std::size_t* dropped = nullptr) {
    win::HANDLE r = 0, w = 0;
    if (!win::CreatePipe(&r, &w, nullptr, 0)) return {"<no pipe>"};
    std::thread writer([&] {
        for (std::size_t at = 0; at < bytes.size(); at += chunk) {
            std::string part = bytes.substr(at, chunk);
            win::DWORD done = 0;
            win::WriteFile(w, part.data(), static_cast<win::DWORD>(part.size()), &done, nullptr);
        }
        win::CloseHandle(w);
    });
    win::PipeLineReader reader(r, max);
    std::vector<std::string> out;
    std::string line;
    while (reader.next(line)) out.push_back(line);
    writer.join();
    win::CloseHandle(r);
    if (dropped) *dropped = reader.dropped();
    return out;
}

}  // namespace

class TestPipes : public QObject {
    Q_OBJECT
  private slots:
    void line_reader_data() {
        QTest::addColumn<QString>("bytes");
        QTest::addColumn<int>("chunk");
        QTest::addColumn<QStringList>("want");
        QTest::addColumn<int>("dropped");
        // The bound in these rows is 8 bytes.
        testkit::row("LF, CR LF and lone CR", "a\nb\r\nc\rd", 64, QStringList{"a", "b", "c", "d"}, 0);
        testkit::row("CR LF split across reads", "ab\r\ncd\r\n", 3, QStringList{"ab", "cd"}, 0);
        testkit::row("empty lines kept, last line end optional", "a\n\nb\n", 1, QStringList{"a", "", "b"}, 0);
        testkit::row("exactly the bound", "12345678\nx", 64, QStringList{"12345678", "x"}, 0);
        testkit::row("one byte past the bound", "123456789\nx", 64, QStringList{"x"}, 1);
        testkit::row("long line across many reads, then more",
                     "0123456789abcdefghij\r\nok\r\n" + QString(40, 'z') + "\nend", 5,
                     QStringList{"ok", "end"}, 2);
        testkit::row("overlong last line without a line end", "a\n0123456789", 4, QStringList{"a"}, 1);
        testkit::row("nothing", "", 64, QStringList{}, 0);
    }
    void line_reader() {
        QFETCH(QString, bytes);
        QFETCH(int, chunk);
        QFETCH(QStringList, want);
        QFETCH(int, dropped);
        std::size_t n = 0;
        std::vector<std::string> got = lines_of(bytes.toStdString(), 8, static_cast<std::size_t>(chunk), &n);
        QStringList seen;
        for (const auto& l : got) seen << QString::fromStdString(l);
        QCOMPARE(seen, want);
        QCOMPARE(static_cast<int>(n), dropped);
    }

    void ends_report_as_windows_does() {
        auto before = win::handle_counts().open();
        win::HANDLE r = 0, w = 0;
        QVERIFY(win::CreatePipe(&r, &w, nullptr, 0));
        win::DWORD avail = 99, done = 0;
        QVERIFY(win::PeekNamedPipe(r, nullptr, 0, nullptr, &avail, nullptr));
        QCOMPARE(avail, 0u);
        QVERIFY(win::WriteFile(w, "abc", 3, &done, nullptr));
        QCOMPARE(done, 3u);
        QVERIFY(win::PeekNamedPipe(r, nullptr, 0, nullptr, &avail, nullptr));
        QCOMPARE(avail, 3u);
        // A copy keeps the read end open after the first handle is closed.
        win::HANDLE copy = 0;
        QVERIFY(win::DuplicateHandle(win::GetCurrentProcess(), r, win::GetCurrentProcess(), &copy, 0, 0,
                                     win::DUPLICATE_SAME_ACCESS));
        QVERIFY(win::CloseHandle(r));
        win::CloseHandle(w);
        char buf[8] = {};
        QVERIFY(win::ReadFile(copy, buf, sizeof buf, &done, nullptr));
        QCOMPARE(std::string(buf, done), std::string("abc"));
        // Every write end closed: the read fails with ERROR_BROKEN_PIPE, and so does a peek.
        QVERIFY(!win::ReadFile(copy, buf, sizeof buf, &done, nullptr));
        QCOMPARE(win::GetLastError(), win::ERROR_BROKEN_PIPE);
        QVERIFY(!win::PeekNamedPipe(copy, nullptr, 0, nullptr, &avail, nullptr));
        QCOMPARE(win::GetLastError(), win::ERROR_BROKEN_PIPE);
        win::CloseHandle(copy);

        // Every read end closed: a write fails with ERROR_NO_DATA (and the process lives on).
        QVERIFY(win::CreatePipe(&r, &w, nullptr, 0));
        win::CloseHandle(r);
        QVERIFY(!win::WriteFile(w, "x", 1, &done, nullptr));
        QCOMPARE(win::GetLastError(), win::ERROR_NO_DATA);
        win::CloseHandle(w);
        QCOMPARE(win::handle_counts().open(), before);

        // Handles that are no pipe.
        QVERIFY(!win::ReadFile(0x7ffffff0, buf, 1, &done, nullptr));
        QCOMPARE(win::GetLastError(), win::ERROR_INVALID_HANDLE);
        win::HANDLE snap = win::CreateToolhelp32Snapshot(win::TH32CS_SNAPPROCESS, 0);
        QVERIFY(!win::PeekNamedPipe(snap, nullptr, 0, nullptr, &avail, nullptr));
        QCOMPARE(win::GetLastError(), win::ERROR_INVALID_HANDLE);
        QVERIFY(!win::ReadFile(snap, buf, 1, &done, nullptr));
        win::CloseHandle(snap);
    }

    void stop_channel_that_is_no_pipe_reads_as_set() {
        // A worker handed a handle it did not inherit, or no handle at all, must end.
        QVERIFY(win::StopSignal::is_set_handle(0));
        QVERIFY(win::StopSignal::is_set_handle(0x7ffffff0));
        win::HANDLE snap = win::CreateToolhelp32Snapshot(win::TH32CS_SNAPPROCESS, 0);
        QVERIFY(win::StopSignal::is_set_handle(snap));
        win::CloseHandle(snap);
    }

    void system_messages() {
        QCOMPARE(win::system_message(2), std::string("The system cannot find the file specified."));
        QCOMPARE(win::system_message(win::ERROR_BROKEN_PIPE), std::string("The pipe has been ended."));
        QCOMPARE(win::system_message(4000000), std::string("Unknown error (4000000)."));
    }
};

QTEST_GUILESS_MAIN(TestPipes)
#include "test_pipes.moc"
