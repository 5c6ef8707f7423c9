// The speed test's Windows layer: file positions, random buffers, the volumes of a disk and
// the choice of the test folder, on the drive_lab profile (C: on disk 0, the USB stick E: on
// disk 1, a network share and an optical drive that are never listed).
#include <cstring>

#include <QtTest>

#include "drives/vesk_disk_speed.h"
#include "platform/win_handles.h"
#include "platform/win_memory.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

// Exercises the speed test's low-level helpers one at a time, each inside a drive_lab sandbox
// where a simulated machine is needed. QtTest runs a slot once per row of the _data slot that
// shares its name, and the volume rows carry JSON that is written to the profile before the helper
// is called, since the helper reads its machine from there. Results are flattened to strings so
// that one comparison covers content and order. Handle and memory region counts are taken before
// the work and compared after it, so a path that forgets to release something fails even when its
// result is right.
Q_DECLARE_METATYPE(std::string)

namespace {

// volumes.json with the given volumes (JSON list text).
void set_volumes(const testkit::Sandbox& box, const std::string& list) {
    // The list is pasted in unchecked, so it has to be a complete JSON array; "[]" gives a machine
    // without volumes.
    box.write_profile("volumes.json", R"({"volumes": )" + list + "}");
}

// "D=9 C=5": letter and bytes available ("?" when they could not be read), then the error
// of a volume whose disks could not be read, as " (5)".
std::string listed(const spd::DiskVolumes& dv) {
    std::string out;
    // Volumes are written in the order received, never sorted here, so the rows below also test
    // the order that volumes_of_disk returns.
    for (const spd::Volume& v : dv.volumes)
        out += (out.empty() ? "" : " ") + v.letter + "=" + (v.free ? std::to_string(*v.free) : "?");
    // The space is added even when no volume came before, which is why rows that expect only an
    // error start with a blank, as in " (5)".
    if (dv.error) out += " (" + std::to_string(dv.error) + ")";
    return out;
}

}  // namespace

class TestSpeedIo : public QObject {
    Q_OBJECT
  private slots:
    void positions_data() {
        QTest::addColumn<quint64>("off");
        QTest::addColumn<uint>("low");
        QTest::addColumn<uint>("high");
        testkit::row("0", quint64(0), 0u, 0u);
        testkit::row("1 MiB", quint64(1048576), 0x100000u, 0u);
        // The last 4 KiB step whose offset still fits in 32 bits: the high half must stay 0.
        testkit::row("4 GiB - 4 KiB", quint64(4294963200ull), 0xFFFFF000u, 0u);
        // 5368709120 is 0x140000000, so the high half takes the 1 and the low half keeps
        // 0x40000000.
        testkit::row("5 GiB", quint64(5368709120ull), 0x40000000u, 1u);
    }
    void positions() {
        QFETCH(quint64, off);
        QFETCH(uint, low);
        QFETCH(uint, high);
        spd::OVL_ o = spd::_at(off);
        QCOMPARE(o.Offset, low);
        QCOMPARE(o.OffsetHigh, high);
        // The remaining fields must be zeroed too: a stray value in hEvent would be taken by
        // Windows for an event to signal.
        QCOMPARE(o.Internal, std::uintptr_t(0));
        QCOMPARE(o.hEvent, win::HANDLE(0));
    }

    void buffers() {
        testkit::Sandbox box("drive_lab");
        // Counted once the sandbox exists and before any buffer does, so later differences come
        // from the buffers alone.
        const std::size_t regions = win::virtual_regions();
        {
            // The inner scope makes the destructors run before the last count is compared.
            spd::Buf_ small(4096);
            QVERIFY(small.p);
            QCOMPARE(reinterpret_cast<std::uintptr_t>(small.p) % 4096, std::uintptr_t(0));
            // One random draw, not a page of zeros.
            const auto* b = static_cast<const unsigned char*>(small.p);
            int zeros = 0;
            for (std::size_t i = 0; i < 4096; ++i) zeros += b[i] == 0;
            // Random bytes give about 4096 / 256 = 16 zeros, so 200 leaves ample room for chance
            // while an unfilled page, with 4096, fails.
            QVERIFY(zeros < 200);

            spd::Buf_ big(3 * 1048576);
            const auto* m = static_cast<const unsigned char*>(big.p);
            // A large buffer is one random MiB repeated: the second and the third MiB must both
            // equal the first.
            QCOMPARE(std::memcmp(m, m + 1048576, 1048576), 0);
            QCOMPARE(std::memcmp(m, m + 2 * 1048576, 1048576), 0);
            QVERIFY(std::memcmp(m, m + 4096, 4096) != 0);  // the MiB itself is not one page repeated
            QCOMPARE(win::virtual_regions(), regions + 2);

            big.free();
            QVERIFY(!big.p);
            big.free();  // the second call does nothing
            // Only the small buffer is left. A second release that touched anything else would
            // show in this count.
            QCOMPARE(win::virtual_regions(), regions + 1);
        }
        // The small buffer went with its destructor, and the destructor of the one already freed
        // had nothing more to release.
        QCOMPARE(win::virtual_regions(), regions);

        box.set_machine({{"alloc_limit", 1048576}});
        try {
            // Twice the limit just set, so the constructor has to throw and the line after it is
            // not reached.
            spd::Buf_ too_big(2 * 1048576);
            QFAIL("allocated past the machine's limit");
        } catch (const spd::OutOfMemory& e) {
            QCOMPARE(std::string(e.what()), std::string("couldn't reserve memory for the test"));
        }
        // No destructor runs for an object whose constructor threw, so the failed attempt itself
        // must leave no region behind.
        QCOMPARE(win::virtual_regions(), regions);
    }

    void volumes_of_disk_data() {
        QTest::addColumn<QString>("volumes");  // JSON list
        // Kept as JSON so that a row can pass the disk as a number or as text.
        QTest::addColumn<QString>("number");   // JSON
        QTest::addColumn<std::string>("listed");
        testkit::row("one volume", R"([{"letter": "C", "disks": [0], "free": 5}])", "0", std::string("C=5"));
        testkit::row(
            "most free first",
            R"([{"letter": "C", "disks": [0], "free": 5}, {"letter": "D", "disks": [0], "free": 9}])", "0",
            std::string("D=9 C=5"));
        testkit::row(
            "ties in letter order",
            R"([{"letter": "F", "disks": [0], "free": 7}, {"letter": "D", "disks": [0], "free": 7}])", "0",
            std::string("D=7 F=7"));
        // Text is accepted as a disk number, even with a blank in front: " 1" finds the volume on
        // disk 1.
        testkit::row("number as text", R"([{"letter": "C", "disks": [1], "free": 5}])", "\" 1\"",
                     std::string("C=5"));
        testkit::row("other disk", R"([{"letter": "C", "disks": [1], "free": 5}])", "0", std::string(""));
        testkit::row("no partition with a letter", "[]", "0", std::string(""));
        // All four volumes lie on disk 0, so only their type can keep three of them out; the RAM
        // disk is left out as well.
        testkit::row("removable listed, share and optical drive not",
                     R"([{"letter": "E", "type": "removable", "disks": [0], "free": 3},
                  {"letter": "N", "type": "remote", "disks": [0], "free": 4},
                  {"letter": "R", "type": "cdrom", "disks": [0], "free": 5},
                  {"letter": "Z", "type": "ramdisk", "disks": [0], "free": 6}])",
                     "0", std::string("E=3"));
        // One matching extent is enough, wherever it stands in the volume's list.
        testkit::row("a volume spanning two disks, seen from the second",
                     R"([{"letter": "S", "disks": [{"disk": 0, "offset": 1048576, "length": 100},
                                           {"disk": 1, "offset": 1048576, "length": 100}], "free": 8}])",
                     "1", std::string("S=8"));
        // F stays listed with its free space unknown and sorts after C, which has 1 byte. D and E
        // can't be placed on a disk, so they are dropped, and of their errors 5 and 1 the result
        // carries D's 5.
        testkit::row(
            "failing queries: disks or free space unknown, never 0",
            R"([{"letter": "F", "disks": [0], "free_error": 21}, {"letter": "C", "disks": [0], "free": 1},
                  {"letter": "D", "disks": [0], "device_error": 5}, {"letter": "E", "disks": [0], "extents_error": 1}])",
            "0", std::string("C=1 F=? (5)"));
        // With its query failing, C can't be ruled out for disk 0, so the caller is told that the
        // list may be incomplete.
        testkit::row("a failing query on another disk's volume is told too",
                     R"([{"letter": "C", "disks": [1], "device_error": 5}])", "0", std::string(" (5)"));
        // Error 21 means the device is not ready, which is normal for an empty slot, so neither
        // query's failure is reported for removable volumes.
        testkit::row("a card reader without its medium is no volume",
                     R"([{"letter": "E", "type": "removable", "disks": [0], "device_error": 21},
                  {"letter": "F", "type": "removable", "disks": [0], "extents_error": 21}])",
                     "0", std::string(""));
        testkit::row("a fixed volume that is not ready failed",
                     R"([{"letter": "C", "disks": [0], "extents_error": 21}])", "0", std::string(" (21)"));
        // Error 234 says that more data is available. A reply cut short counts as a failed query,
        // so C is not listed although its extents all name disk 0.
        testkit::row("extents past the 512-byte reply", R"([{"letter": "C", "free": 1, "disks":
              [0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]}, {"letter": "D", "free": 2, "disks":
              [1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,0]}])",
                     "0", std::string(" (234)"));
    }
    void volumes_of_disk() {
        QFETCH(QString, volumes);
        QFETCH(QString, number);
        QFETCH(std::string, listed);
        testkit::Sandbox box("drive_lab");
        set_volumes(box, volumes.toStdString());
        const auto before = win::handle_counts().open();
        // The fetched column hides the helper of the same name, so the helper needs the leading
        // colons.
        QCOMPARE(::listed(spd::volumes_of_disk(testkit::json(number))), listed);
        // Holds for the failing rows too: a handle opened before a query failed must still be
        // closed.
        QCOMPARE(win::handle_counts().open(), before);
    }

    void volumes_of_disk_refuses_other_numbers() {
        testkit::Sandbox box("drive_lab");
        // A fraction is not rounded, and true is not taken for disk 1.
        for (const char* bad : {"1.5", "\"one\"", "null", "true"})
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, spd::volumes_of_disk(testkit::json(bad)));
    }

    void test_folder_data() {
        QTest::addColumn<QString>("volumes");  // JSON list, disk 0's volumes
        QTest::addColumn<QString>("temp");     // TEMP; "-" the sandbox's host folder
        QTest::addColumn<QString>("folder");   // "" none
        QTest::addColumn<QString>("letter");   // "" none
        QTest::addColumn<QString>("reason");
        // 1700000000 bytes is above the 1610612736 needed, so rows using it are decided by TEMP
        // alone.
        const QString big = R"([{"letter": "C", "disks": [0], "free": 1700000000}])";
        testkit::row("no drive letter", "[]", "-", "", "",
                     "This drive has no drive letter (no partition Windows uses), so "
                     "its speed can't be tested without "
                     "erasing it.");
        // The letter is given even without a folder. 900000000 / 1073741824 is 0.83, shown as 0.8.
        testkit::row("900 MB free", R"([{"letter": "D", "disks": [0], "free": 900000000}])", "-", "", "D",
                     "Drive D: needs about 1.5 GB free for the test file (it has 0.8 GB).");
        testkit::row("1.6 GB free is less than 1.5 GiB",
                     R"([{"letter": "C", "disks": [0], "free": 1600000000}])", "-", "", "C",
                     "Drive C: needs about 1.5 GB free for the test file (it has 1.4 GB).");
        // One byte short is 1.4999 GiB. The figure is cut, not rounded, or the message would say
        // that 1.5 GB is needed and 1.5 GB is there.
        testkit::row("just under the need shows less than it",
                     R"([{"letter": "C", "disks": [0], "free": 1610612735}])", "-", "", "C",
                     "Drive C: needs about 1.5 GB free for the test file (it has 1.4 GB).");
        testkit::row("a failing free-space query", R"([{"letter": "C", "disks": [0], "free_error": 21}])",
                     "-", "", "C",
                     "Couldn't read how much space is free on drive C: (The device is not ready).");
        testkit::row(
            "a volume whose free space is known comes first",
            R"([{"letter": "C", "disks": [0], "free_error": 21}, {"letter": "D", "disks": [0], "free": 1700000000}])",
            "-", "D:\\Kelvaro_speed_test", "D", "");
        // A failed lookup must not be reported as a drive without letters, so it has its own
        // message.
        testkit::row("a failing volume query", R"([{"letter": "C", "disks": [0], "device_error": 5}])", "-",
                     "", "",
                     "Couldn't read this drive's letters (Access is denied), so its speed can't be tested.");
        testkit::row(
            "a failing extents query", R"([{"letter": "C", "disks": [0], "extents_error": 1}])", "-", "", "",
            "Couldn't read this drive's letters (Incorrect function), so its speed can't be tested.");
        // The error matters only when no volume was found; here D is enough and the reason stays
        // empty.
        testkit::row(
            "letters of its own despite another volume's failure",
            R"([{"letter": "C", "disks": [1], "device_error": 5}, {"letter": "D", "disks": [0], "free": 1700000000}])",
            "-", "D:\\Kelvaro_speed_test", "D", "");
        // 1.5 * 1073741824 is 1610612736, and having exactly that much passes.
        testkit::row("exactly the need", R"([{"letter": "C", "disks": [0], "free": 1610612736}])", "-",
                     "C:\\Kelvaro_speed_test", "C", "");
        testkit::row(
            "only the most free volume counts",
            R"([{"letter": "C", "disks": [0], "free": 1000}, {"letter": "D", "disks": [0], "free": 900000000}])",
            "-", "", "D", "Drive D: needs about 1.5 GB free for the test file (it has 0.8 GB).");
        testkit::row(
            "equal free space: the earlier letter",
            R"([{"letter": "E", "disks": [0], "free": 1700000000}, {"letter": "D", "disks": [0], "free": 1700000000}])",
            "-", "D:\\Kelvaro_speed_test", "D", "");
        // TEMP is matched to the volume without regard to case and returned as spelled, while the
        // letter comes back in upper case.
        testkit::row("TEMP on that volume, lower-case", big, "c:\\Temp", "c:\\Temp", "C", "");
        testkit::row(
            "TEMP on another volume",
            R"([{"letter": "D", "disks": [0], "free": 1700000000}, {"letter": "C", "disks": [1], "free": 5}])",
            "c:\\Temp", "D:\\Kelvaro_speed_test", "D", "");
        // C:\Gone is never created, so a TEMP that names a missing folder falls back to the
        // volume's root.
        testkit::row("TEMP gone", big, "C:\\Gone", "C:\\Kelvaro_speed_test", "C", "");
        testkit::row("TEMP a host folder", big, "-", "C:\\Kelvaro_speed_test", "C", "");
    }
    void test_folder() {
        QFETCH(QString, volumes);
        QFETCH(QString, temp);
        QFETCH(QString, folder);
        QFETCH(QString, letter);
        QFETCH(QString, reason);
        testkit::Sandbox box("drive_lab");
        set_volumes(box, volumes.toStdString());
        if (temp != "-") {
            // Made for each row that sets TEMP, so "TEMP on another volume" is turned down for its
            // disk and not because the folder is missing.
            win::CreateDirectoryW("C:\\Temp", nullptr);
            qputenv("TEMP", temp.toUtf8());
        }
        spd::Place p = spd::test_folder(0);
        // A missing value and an empty string compare equal here, which lets the rows write "" for
        // none.
        QCOMPARE(QString::fromStdString(p.folder.value_or("")), folder);
        QCOMPARE(QString::fromStdString(p.letter.value_or("")), letter);
        QCOMPARE(QString::fromStdString(p.reason), reason);
        // Nothing is made on the volume by asking.
        if (!folder.isEmpty() && folder.endsWith("Kelvaro_speed_test"))
            QCOMPARE(win::GetFileAttributesW(folder.toStdString()), win::INVALID_FILE_ATTRIBUTES);
    }
};

// The class is declared in a .cpp file, so the moc output has to be included after it for the
// slots to be found.
QTEST_GUILESS_MAIN(TestSpeedIo)
#include "test_speed_io.moc"
