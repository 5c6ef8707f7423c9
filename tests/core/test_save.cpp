// The one safe save: a new file beside the old one, put in its place only when all of it is
// written; every failure keeps the old file and names the system's reason.
#include <filesystem>

#include <QtTest>

#include "core/vesk_save.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

namespace fs = std::filesystem;

namespace {
// The state of the disk a row saves to. It decides which obstacle the test sets up before the
// save.
enum class Disk { plenty, full, cut_short, no_folder };
// Directory order is unspecified, so the names are sorted before they can be compared. A folder
// that cannot be opened gives an empty list, because the error code overload does not throw.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}
}  // namespace

// Table cells travel through Qt's meta-type system, which has to know the enum for addColumn and
// QFETCH.
Q_DECLARE_METATYPE(Disk)

class TestSave : public QObject {
    Q_OBJECT
  private slots:
    void saves_whole_or_not_at_all_data() {
        QTest::addColumn<Disk>("disk");
        QTest::addColumn<bool>("had_old");
        QTest::addColumn<QString>("reason");  // "" when the save succeeds
        testkit::row("new file", Disk::plenty, false, "");
        testkit::row("replaces the old file", Disk::plenty, true, "");
        testkit::row("full disk keeps the old file", Disk::full, true, "No space left on device");
        testkit::row("full disk, no old file", Disk::full, false, "No space left on device");
        testkit::row("write cut short keeps the old file", Disk::cut_short, true, "File too large");
        testkit::row("missing folder", Disk::no_folder, false, "No such file or directory");
    }
    void saves_whole_or_not_at_all() {
        QFETCH(Disk, disk);
        QFETCH(bool, had_old);
        QFETCH(QString, reason);
        testkit::Sandbox box;
        std::string folder = box.path("disk");
        testkit::SmallDisk small(folder, 64);
        // Only the full-disk rows depend on the small disk, so the others still run where it
        // cannot be set up.
        if (disk == Disk::full && !small.ok()) QSKIP(small.why().c_str());
        std::string file = folder + (disk == Disk::no_folder ? "/missing/settings.json" : "/settings.json");
        const std::string old_text = "{\"theme\": \"dark\", \"kept\": 1}";
        // The old file has to be written before the disk is filled, or there would be no room for
        // it.
        if (had_old) testkit::write_file(file, old_text);
        if (disk == Disk::full) small.fill();
        // 3000 characters exceed the 1000 given to the size limit below, so that row fails with
        // the text partly written.
        const std::string new_text(3000, 'n');

        std::optional<std::string> why;
        {
            // The optional builds a limit for the cut-short row only, and the block ends its life
            // before the checks begin.
            std::optional<testkit::FileSizeLimit> limit;
            if (disk == Disk::cut_short) limit.emplace(1000);
            why = vsave::save_file(file, new_text);
        }
        // An empty optional means success, and it compares equal to the row's empty reason.
        QCOMPARE(QString::fromStdString(why.value_or("")), reason);
        if (reason.isEmpty())
            QCOMPARE(testkit::read_file(file), new_text);
        else if (had_old)
            QCOMPARE(testkit::read_file(file), old_text);
        else
            QVERIFY(!fs::exists(file));
        // Nothing of the attempt stays beside the file.
        std::vector<std::string> want;
        // The file is expected after a success, or after a failure that had an old one to keep.
        // Any other name in the folder, such as a leftover partial file, makes the comparison
        // fail.
        if (disk != Disk::no_folder && (had_old || reason.isEmpty())) want.push_back("settings.json");
        std::vector<std::string> seen = names_in(folder);
        seen.erase(std::remove(seen.begin(), seen.end(), ".filler"), seen.end());
        seen.erase(std::remove(seen.begin(), seen.end(), "missing"), seen.end());
        QCOMPARE(seen, want);
    }

    void empty_and_exact_bytes() {
        testkit::Sandbox box;
        std::string file = box.path("a.txt");
        // The length is given because the text holds a zero byte, where a plain C string would
        // end: 8 + 8 + 1 + 4 = 21.
        QVERIFY(!vsave::save_file(file, std::string("line 1\r\nline 2\r\n\0tail", 21)));
        QCOMPARE(testkit::read_file(file), std::string("line 1\r\nline 2\r\n\0tail", 21));
        // This writes over the 21 bytes above, so an empty text must replace the old content, not
        // leave it standing.
        QVERIFY(!vsave::save_file(file, ""));
        QCOMPARE(testkit::read_file(file), std::string());
    }
};

QTEST_GUILESS_MAIN(TestSave)
#include "test_save.moc"
