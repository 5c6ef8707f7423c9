// Files, folders, volumes, drive images and memory as the platform gives them here: Windows
// paths on the profile's volumes, the Windows error codes of host failures, links that are
// never followed, deletion of open files, unbuffered I/O, and the drives' images, which
// read with their faults and are never written.
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <QtTest>

#include "platform/linux/sim_files.h"
#include "platform/win_files.h"
#include "platform/win_handles.h"
#include "platform/win_ioctl.h"
#include "platform/win_memory.h"
#include "platform/win_random.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

namespace fs = std::filesystem;

namespace {

// Owns one handle for the length of a scope, so the tests' inner blocks decide when a file closes.
// A test that closes h early must set it to INVALID_HANDLE_VALUE, or the destructor closes the
// same handle a second time.
struct Handle {
    win::HANDLE h;
    explicit Handle(win::HANDLE h) : h(h) {}
    ~Handle() {
        if (ok()) win::CloseHandle(h);
    }
    // CreateFileW reports failure with INVALID_HANDLE_VALUE, not with 0, so both count as holding
    // nothing and neither reaches CloseHandle.
    bool ok() const { return h != win::INVALID_HANDLE_VALUE && h != 0; }
};

// The default share mode is 3, read and write without FILE_SHARE_DELETE, and the sharing-violation
// tests depend on that. Tests that want deletion allowed pass 7. Note that flags come before share
// here, the reverse of their order in CreateFileW.
win::HANDLE open_file(const std::string& path, win::DWORD access, win::DWORD disposition,
                      win::DWORD flags = 0, win::DWORD share = win::FILE_SHARE_READ | win::FILE_SHARE_WRITE) {
    return win::CreateFileW(path, access, share, nullptr, disposition, flags, 0);
}

// Backup semantics are needed to open a folder at all, and the reparse-point flag asks for a link
// itself and not its target. The handle serves as the base for the CreateFileAtW and DeleteFileAtW
// calls.
win::HANDLE open_folder(const std::string& path) {
    return win::CreateFileW(path, win::FILE_LIST_DIRECTORY, 7, nullptr, win::OPEN_EXISTING,
                            win::FILE_FLAG_BACKUP_SEMANTICS | win::FILE_FLAG_OPEN_REPARSE_POINT, 0);
}

const win::DWORD RW = win::GENERIC_READ | win::GENERIC_WRITE;

// A page-aligned buffer for unbuffered transfers, which refuse memory off a sector boundary.
// Adding 1 or 8 to c() gives the misaligned pointers that the refusal checks need.
struct Aligned {
    void* p;
    explicit Aligned(std::size_t n)
        : p(win::VirtualAlloc(nullptr, n, win::MEM_COMMIT | win::MEM_RESERVE, win::PAGE_READWRITE)) {}
    // MEM_RELEASE takes the base address and a size of 0 and frees the whole region, so p must
    // stay exactly what VirtualAlloc returned.
    ~Aligned() { win::VirtualFree(p, 0, win::MEM_RELEASE); }
    char* c() const { return static_cast<char*>(p); }
};

}  // namespace

// Qt Test runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// for its namesake. The last-error value is overwritten as calls go by, so GetLastError is read
// straight after the call it describes.
class TestFiles : public QObject {
    Q_OBJECT
  private slots:
    // Expected codes are plain numbers, so a wrong constant in the platform headers cannot hide a
    // wrong mapping. Several host errors may share one code: EACCES and EPERM both give 5, ENOSPC
    // and EDQUOT both give 112.
    void host_errors_data() {
        QTest::addColumn<int>("err");
        QTest::addColumn<uint>("code");
        testkit::row("access denied", EACCES, 5u);
        testkit::row("not permitted", EPERM, 5u);
        testkit::row("not found", ENOENT, 2u);
        testkit::row("disk full", ENOSPC, 112u);
        testkit::row("quota", EDQUOT, 112u);
        testkit::row("read-only", EROFS, 19u);
        testkit::row("read failure", EIO, 23u);
        testkit::row("bad parameter", EINVAL, 87u);
        // Linux reports ELOOP when a no-follow open meets a link; 681 is ERROR_STOPPED_ON_SYMLINK,
        // the code links_are_not_followed expects from its opens.
        testkit::row("a link", ELOOP, 681u);
        testkit::row("not empty", ENOTEMPTY, 145u);
    }
    void host_errors() {
        QFETCH(int, err);
        QFETCH(uint, code);
        QCOMPARE(win::simfs::error_of(err), code);
    }

    // Each row gives either the path below C:'s host folder or a failure code: 3 when no volume
    // can be found from the path, 123 when the name itself is not allowed.
    void paths_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("host");  // relative to C:'s folder; "!N" fails with code N
        testkit::row("root", "C:\\", "");
        testkit::row("any case, either slash", "c:/a\\b", "/a/b");
        // The first ".." removes "a", the next two are already at the root and do nothing, and "."
        // is dropped, which leaves "/b/c". A path therefore cannot climb out of its volume's
        // folder.
        testkit::row("dots stay on the volume", "C:\\a\\..\\..\\..\\b\\.\\c", "/b/c");
        testkit::row("a letter without a volume", "Q:\\x", "!3");
        testkit::row("relative", "a\\b", "!3");
        testkit::row("drive-relative", "C:a", "!3");
        testkit::row("a share", "\\\\server\\share\\x", "!3");
        testkit::row("a stream name", "C:\\a:stream", "!123");
    }
    void paths() {
        QFETCH(QString, path);
        QFETCH(QString, host);
        testkit::Sandbox box("drive_lab");
        auto p = win::simfs::resolve(path.toStdString());
        if (host.startsWith("!")) {
            QVERIFY(!p);
            // The code follows the mark, so "!123" compares the last error with 123.
            QCOMPARE(win::GetLastError(), host.mid(1).toUInt());
            return;
        }
        QVERIFY(p && p->vol);
        // The expected folder is "C" even for the row that writes "c:", so the drive letter must
        // be brought to upper case before it becomes a host path, where case matters.
        QCOMPARE(QString::fromStdString(p->host),
                 QString::fromStdString(box.profile() + "/run/volumes/C") + host);
        // Only the row with an empty host part names the volume's root, so the same string also
        // tells what the root flag should be.
        QCOMPARE(p->root, host.isEmpty());
    }

    void volumes() {
        testkit::Sandbox box("drive_lab");
        box.write_profile(
            "volumes.json",
            R"({"volumes": [{"letter": "C", "disks": [{"disk": 0, "offset": 1048576, "length": 5368709120},
                                                     {"disk": 3, "offset": 4096, "length": 8192}], "free": 1234, "size": 99999},
                            {"letter": "H", "type": "remote"}, {"letter": "X", "type": "cdrom", "free_error": 21}]})");
        // Bit 0 stands for A, so C is bit 2, H is bit 7 and X is bit 23.
        QCOMPARE(win::GetLogicalDrives(), win::DWORD((1u << 2) | (1u << 7) | (1u << 23)));
        QCOMPARE(win::GetDriveTypeW("C:\\"), win::DRIVE_FIXED);
        // The three forms used here, lower case without a backslash and upper case with one, must
        // find the same kind of volume entry. A letter with no entry, such as B, gives
        // DRIVE_NO_ROOT_DIR and not an error code.
        QCOMPARE(win::GetDriveTypeW("h:"), win::DRIVE_REMOTE);
        QCOMPARE(win::GetDriveTypeW("X:\\"), win::DRIVE_CDROM);
        QCOMPARE(win::GetDriveTypeW("B:\\"), win::DRIVE_NO_ROOT_DIR);

        std::uint64_t avail = 0, total = 0, free = 0;
        // C's figures come straight from "free" and "size" in the profile, however much room the
        // host has.
        QVERIFY(win::GetDiskFreeSpaceExW("C:\\", &avail, &total, &free));
        QCOMPARE(avail, std::uint64_t(1234));
        QCOMPARE(total, std::uint64_t(99999));
        // X's "free_error" becomes the last error of the failed query. Null is accepted for the
        // figures a caller does not want.
        QVERIFY(!win::GetDiskFreeSpaceExW("X:\\", &avail, nullptr, nullptr));
        QCOMPARE(win::GetLastError(), win::DWORD(21));
        QVERIFY(win::GetDiskFreeSpaceExW("H:\\", &avail, &total, nullptr));  // the host folder's own figures
        QVERIFY(total > 0 && avail <= total);

        // The volume device answers its extents in the Windows layout.
        Handle v(win::CreateFileW("\\\\.\\c:", 0, 3, nullptr, win::OPEN_EXISTING, 0, 0));
        QVERIFY(v.ok());
        // The filler is not zero, so fields expected to be 0, such as the first extent's disk
        // number, pass only if the call really wrote them.
        std::vector<std::uint8_t> out(512, 0xEE);
        win::DWORD n = 0;
        QVERIFY(win::DeviceIoControl(v.h, win::IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, out.data(),
                                     512, &n, nullptr));
        // The count and its padding take 8 bytes, and each extent takes 24: disk number at +0,
        // start at +8, length at +16. The first extent's fields are thus at 8, 16 and 24, and the
        // second's begin at 32 and 40.
        QCOMPARE(n, win::DWORD(8 + 2 * 24));
        // Copying with memcpy reads a number at any byte position without breaking the alignment
        // or aliasing rules.
        auto u32 = [&](std::size_t at) {
            std::uint32_t x;
            std::memcpy(&x, out.data() + at, 4);
            return x;
        };
        auto u64 = [&](std::size_t at) {
            std::uint64_t x;
            std::memcpy(&x, out.data() + at, 8);
            return x;
        };
        QCOMPARE(u32(0), 2u);
        QCOMPARE(u32(8), 0u);
        QCOMPARE(u64(16), std::uint64_t(1048576));
        QCOMPARE(u64(24), std::uint64_t(5368709120));
        QCOMPARE(u32(32), 3u);
        QCOMPARE(u64(40), std::uint64_t(4096));
        // 40 bytes hold the header and the first extent, which end at 32, but not the second,
        // which ends at 56, so the call must report that more data exists.
        QVERIFY(!win::DeviceIoControl(v.h, win::IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, out.data(),
                                      40, &n, nullptr));
        QCOMPARE(win::GetLastError(), win::ERROR_MORE_DATA);
        // The device form of an absent volume fails as a missing file, code 2, while an ordinary
        // path on an absent letter fails with code 3 in paths_data.
        QCOMPARE(win::CreateFileW("\\\\.\\B:", 0, 3, nullptr, win::OPEN_EXISTING, 0, 0),
                 win::INVALID_HANDLE_VALUE);
        QCOMPARE(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
    }

    void files_and_folders() {
        testkit::Sandbox box("drive_lab");
        const std::string host = box.profile() + "/run/volumes/C";
        win::GetLogicalDrives();
        {
            Handle f(open_file("C:\\f.bin", RW, win::CREATE_NEW));
            QVERIFY(f.ok());
            win::DWORD put = 0;
            QVERIFY(win::WriteFile(f.h, "hello", 5, &put, nullptr));
            QCOMPARE(put, win::DWORD(5));
        }
        // The block above has closed the handle. Reading through the host folder, not through the
        // platform calls, proves that the bytes landed in the real file.
        QCOMPARE(testkit::read_file(host + "/f.bin"), std::string("hello"));
        QCOMPARE(open_file("C:\\f.bin", RW, win::CREATE_NEW), win::INVALID_HANDLE_VALUE);
        QCOMPARE(win::GetLastError(), win::ERROR_FILE_EXISTS);
        {
            Handle f(open_file("C:\\f.bin", RW, win::CREATE_ALWAYS));
            QVERIFY(f.ok());
            // A success that still sets the last error: CREATE_ALWAYS reports that it replaced a
            // file. Any platform call placed between the open and this line could lose the value.
            QCOMPARE(win::GetLastError(), win::ERROR_ALREADY_EXISTS);
        }
        QCOMPARE(fs::file_size(host + "/f.bin"), std::uintmax_t(0));
        // A missing parent folder gives ERROR_PATH_NOT_FOUND, while a missing last name in a
        // folder that exists gives ERROR_FILE_NOT_FOUND. The next two opens pin down that
        // difference.
        QCOMPARE(open_file("C:\\none\\f.bin", RW, win::CREATE_NEW), win::INVALID_HANDLE_VALUE);
        QCOMPARE(win::GetLastError(), win::ERROR_PATH_NOT_FOUND);
        QCOMPARE(open_file("C:\\none.bin", win::GENERIC_READ, win::OPEN_EXISTING), win::INVALID_HANDLE_VALUE);
        QCOMPARE(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);

        // Folders: made one at a time, opened only with backup semantics, removed when empty.
        QVERIFY(win::CreateDirectoryW("C:\\d", nullptr));
        QVERIFY(!win::CreateDirectoryW("C:\\d", nullptr));
        QCOMPARE(win::GetLastError(), win::ERROR_ALREADY_EXISTS);
        QVERIFY(!win::CreateDirectoryW("C:\\x\\y", nullptr));
        QCOMPARE(win::GetLastError(), win::ERROR_PATH_NOT_FOUND);
        QCOMPARE(win::GetFileAttributesW("C:\\d"), win::FILE_ATTRIBUTE_DIRECTORY);
        // The folder exists, but without FILE_FLAG_BACKUP_SEMANTICS the open is refused with
        // access denied and not with a not-found code.
        QCOMPARE(open_file("C:\\d", win::GENERIC_READ, win::OPEN_EXISTING), win::INVALID_HANDLE_VALUE);
        QCOMPARE(win::GetLastError(), win::ERROR_ACCESS_DENIED);
        {
            Handle d(open_folder("C:\\d"));
            QVERIFY(d.ok());
            Handle f(win::CreateFileAtW(d.h, "in.bin", RW, 3, win::CREATE_NEW, 0));
            QVERIFY(f.ok());
            // C:\f.bin exists, so this fails because of the name and not for want of a file: a
            // name given relative to a folder handle may not step out of it with "..".
            QCOMPARE(win::CreateFileAtW(d.h, "..\\f.bin", RW, 3, win::OPEN_EXISTING, 0),
                     win::INVALID_HANDLE_VALUE);
            QCOMPARE(win::GetLastError(), win::ERROR_INVALID_NAME);
        }
        // The block's handles are closed by now, so what keeps the folder is in.bin, still inside
        // it.
        QVERIFY(!win::RemoveDirectoryW("C:\\d"));
        QCOMPARE(win::GetLastError(), win::ERROR_DIR_NOT_EMPTY);
        QVERIFY(!win::RemoveDirectoryW("C:\\"));
        QCOMPARE(win::GetLastError(), win::ERROR_ACCESS_DENIED);
    }

    // A file open without FILE_SHARE_DELETE is not deleted, as on Windows.
    void deleting_open_files() {
        testkit::Sandbox box("drive_lab");
        QVERIFY(win::CreateDirectoryW("C:\\d", nullptr));
        Handle d(open_folder("C:\\d"));
        {
            // Share mode 3 lacks the delete bit, value 4, so the deletion below is refused for as
            // long as f is open.
            Handle f(win::CreateFileAtW(d.h, "busy", RW, 3, win::CREATE_NEW, 0));
            QVERIFY(!win::DeleteFileAtW(d.h, "busy"));
            QCOMPARE(win::GetLastError(), win::ERROR_SHARING_VIOLATION);
        }
        // The same call succeeds once f is closed, which shows that the open handle alone caused
        // the refusal.
        QVERIFY(win::DeleteFileAtW(d.h, "busy"));
        {
            Handle f(win::CreateFileAtW(d.h, "shared", RW, 7, win::CREATE_NEW, 0));
            QVERIFY(win::DeleteFileAtW(d.h, "shared"));
        }
        QVERIFY(!win::DeleteFileAtW(d.h, "shared"));
        QCOMPARE(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
    }

    // A file opened with FILE_FLAG_DELETE_ON_CLOSE has no name in its folder any more, while
    // its handle, and every handle reopened from it, still reads and writes it; the last
    // close frees it. Nothing opens it by name, and the handle count comes back.
    void delete_on_close() {
        testkit::Sandbox box("drive_lab");
        win::GetLogicalDrives();
        const std::string host = box.profile() + "/run/volumes/C";
        QVERIFY(win::CreateDirectoryW("C:\\d", nullptr));
        // Taken after the setup calls, so that the later checks count only the handles this test
        // opens itself.
        const std::size_t before = win::handle_counts().open();
        Aligned buf(8192);
        std::string held;  // the host entry of the open file's descriptor
        {
            Handle d(open_folder("C:\\d"));
            Handle f(win::CreateFileAtW(d.h, "t.tmp", RW, 7, win::CREATE_NEW,
                                        win::FILE_FLAG_NO_BUFFERING | win::FILE_FLAG_DELETE_ON_CLOSE));
            QVERIFY(f.ok());
            // The name is gone as soon as the open returns, not only at the close.
            QVERIFY(fs::is_empty(host + "/d"));
            std::memset(buf.p, 'a', 4096);
            win::DWORD n = 0;
            QVERIFY(win::WriteFile(f.h, buf.p, 4096, &n, nullptr));
            QCOMPARE(n, win::DWORD(4096));
            QCOMPARE(win::CreateFileAtW(d.h, "t.tmp", RW, 7, win::OPEN_EXISTING, 0),
                     win::INVALID_HANDLE_VALUE);
            QCOMPARE(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);

            // A reopened handle, read-only and unbuffered, sees what the first wrote; a
            // write through the first shows in it.
            Handle r(win::ReOpenFile(f.h, win::GENERIC_READ, 7, win::FILE_FLAG_NO_BUFFERING));
            QVERIFY(r.ok());
            // A zeroed OVERLAPPED means offset 0, so r reads from the start whatever its own file
            // pointer is. The read goes into the second half of the buffer to keep the written
            // bytes in the first half for the comparison.
            win::OVERLAPPED at{};
            QVERIFY(win::ReadFile(r.h, buf.c() + 4096, 4096, &n, &at));
            QCOMPARE(n, win::DWORD(4096));
            QCOMPARE(std::memcmp(buf.c(), buf.c() + 4096, 4096), 0);
            std::memset(buf.p, 'b', 4096);
            at.Offset = 4096;
            QVERIFY(win::WriteFile(f.h, buf.p, 4096, &n, &at));
            QVERIFY(win::ReadFile(r.h, buf.c() + 4096, 4096, &n, &at));
            QCOMPARE(buf.c()[4096 + 100], 'b');
            QVERIFY(!win::WriteFile(r.h, buf.p, 4096, &n, &at));  // read-only stays read-only
            QCOMPARE(win::GetLastError(), win::ERROR_ACCESS_DENIED);
            // The three are d, f and r. The failed open by name and the refused write must not
            // have left a handle behind.
            QCOMPARE(win::handle_counts().open(), before + 3);

            // The descriptors hold the file without a name.
            for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
                // With an error_code, read_symlink returns an empty path and does not throw when
                // an entry cannot be read.
                std::error_code ec;
                const std::string to = fs::read_symlink(e.path(), ec).string();
                if (to.find("/d/t.tmp") != std::string::npos) held = to;
            }
            // Linux appends " (deleted)", 10 characters, to the path of an open file whose name is
            // gone. The size test comes first so that the subtraction cannot wrap around when no
            // descriptor matched and held is empty.
            QVERIFY2(held.size() > 10 && held.substr(held.size() - 10) == " (deleted)", held.c_str());
            // The first handle closes first; the reopened one still reads.
            win::CloseHandle(f.h);
            // Keeps the destructor from closing a handle value that is no longer f's.
            f.h = win::INVALID_HANDLE_VALUE;
            at.Offset = 0;
            QVERIFY(win::ReadFile(r.h, buf.p, 4096, &n, &at));
            QCOMPARE(n, win::DWORD(4096));
        }
        QCOMPARE(win::handle_counts().open(), before);
        for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            // held is known not to be empty here, so an entry that cannot be read, which gives an
            // empty string, does not count as a match.
            QVERIFY(fs::read_symlink(e.path(), ec).string() != held);
        }
        QVERIFY(win::RemoveDirectoryW("C:\\d"));  // nothing was left in it
    }

    // What a delete-on-close open and a reopen refuse.
    void delete_on_close_refusals() {
        testkit::Sandbox box("drive_lab");
        // W refuses changes. R refuses only read-only opens, with code 5, so a file can still be
        // created there with read and write access.
        box.write_profile("volumes.json", R"({"volumes": [{"letter": "C"}, {"letter": "W", "read_only": true},
                                                          {"letter": "R", "read_open_error": 5}]})");
        win::GetLogicalDrives();
        const std::size_t before = win::handle_counts().open();
        const win::DWORD gone = win::FILE_FLAG_DELETE_ON_CLOSE;
        {
            // Held elsewhere without FILE_SHARE_DELETE: the open fails and the name stays.
            Handle busy(open_file("C:\\busy", RW, win::CREATE_NEW));
            // This open shares everything, 7; the refusal comes from the share mode of the handle
            // already open, which lacks the delete bit.
            QCOMPARE(open_file("C:\\busy", RW, win::OPEN_EXISTING, gone, 7), win::INVALID_HANDLE_VALUE);
            QCOMPARE(win::GetLastError(), win::ERROR_SHARING_VIOLATION);
            QCOMPARE(win::GetFileAttributesW("C:\\busy"), win::FILE_ATTRIBUTE_NORMAL);
        }
        {
            // Shared for deletion: the name goes, the other handle keeps the file.
            Handle other(open_file("C:\\busy", RW, win::OPEN_EXISTING, 0, 7));
            Handle f(open_file("C:\\busy", RW, win::OPEN_EXISTING, gone, 7));
            QVERIFY(f.ok());
            QCOMPARE(win::GetFileAttributesW("C:\\busy"), win::INVALID_FILE_ATTRIBUTES);
            win::DWORD n = 0;
            // The file has lost its name but not its contents, so the handle opened earlier can
            // still write to it.
            QVERIFY(win::WriteFile(other.h, "x", 1, &n, nullptr));
        }
        QCOMPARE(open_file("W:\\f", RW, win::CREATE_NEW, gone, 7), win::INVALID_HANDLE_VALUE);
        QCOMPARE(win::GetLastError(), win::ERROR_WRITE_PROTECT);
        QVERIFY(win::CreateDirectoryW("C:\\d", nullptr));
        // Delete-on-close is refused for a folder even with backup semantics, and the attribute
        // check below confirms that the folder survived.
        QCOMPARE(win::CreateFileW("C:\\d", win::FILE_LIST_DIRECTORY, 7, nullptr, win::OPEN_EXISTING,
                                  win::FILE_FLAG_BACKUP_SEMANTICS | gone, 0),
                 win::INVALID_HANDLE_VALUE);
        QCOMPARE(win::GetLastError(), win::ERROR_INVALID_PARAMETER);
        QCOMPARE(win::GetFileAttributesW("C:\\d"), win::FILE_ATTRIBUTE_DIRECTORY);
        {
            Handle d(open_folder("C:\\d"));
            QCOMPARE(win::ReOpenFile(d.h, win::GENERIC_READ, 7, 0), win::INVALID_HANDLE_VALUE);
            QCOMPARE(win::GetLastError(), win::ERROR_INVALID_PARAMETER);
            Handle f(open_file("R:\\f", RW, win::CREATE_NEW, gone, 7));
            QVERIFY(f.ok());
            QCOMPARE(win::ReOpenFile(f.h, win::GENERIC_READ, 7, 0), win::INVALID_HANDLE_VALUE);
            QCOMPARE(win::GetLastError(), win::DWORD(5));  // the volume's refusal of read-only opens
            // RW keeps R's refusal of read-only opens out of the way, so the invalid parameter can
            // only come from asking for delete-on-close in a reopen.
            QCOMPARE(win::ReOpenFile(f.h, RW, 7, gone), win::INVALID_HANDLE_VALUE);
            QCOMPARE(win::GetLastError(), win::ERROR_INVALID_PARAMETER);
        }
        QCOMPARE(win::ReOpenFile(win::HANDLE(12345), win::GENERIC_READ, 7, 0), win::INVALID_HANDLE_VALUE);
        QCOMPARE(win::GetLastError(), win::ERROR_INVALID_HANDLE);
        // None of the refusals may leak a handle, including those that fail after a file has been
        // found.
        QCOMPARE(win::handle_counts().open(), before);
    }

    void links_are_not_followed() {
        testkit::Sandbox box("drive_lab");
        // Called for its effect, as the result is dropped: it is the first platform call, made
        // before the test puts links straight into C:'s host folder, which must exist by then.
        win::GetLogicalDrives();
        const std::string host = box.profile() + "/run/volumes/C";
        const std::string target = box.path("target");
        fs::create_directories(target);
        testkit::write_file(target + "/file", "target");
        fs::create_directory_symlink(target, host + "/dirlink");
        fs::create_symlink(target + "/file", host + "/filelink");

        // The attributes describe the link itself. The directory bit is added for a link to a
        // folder, and the target's other attributes do not show through.
        QCOMPARE(win::GetFileAttributesW("C:\\dirlink"),
                 win::FILE_ATTRIBUTE_REPARSE_POINT | win::FILE_ATTRIBUTE_DIRECTORY);
        QCOMPARE(win::GetFileAttributesW("C:\\filelink"), win::FILE_ATTRIBUTE_REPARSE_POINT);
        // open_folder passes FILE_FLAG_OPEN_REPARSE_POINT, and the link is refused all the same:
        // that flag does not make a link openable here.
        QCOMPARE(open_folder("C:\\dirlink"), win::INVALID_HANDLE_VALUE);
        QCOMPARE(win::GetLastError(), win::ERROR_STOPPED_ON_SYMLINK);
        QCOMPARE(open_file("C:\\filelink", RW, win::OPEN_EXISTING, win::FILE_FLAG_OPEN_REPARSE_POINT),
                 win::INVALID_HANDLE_VALUE);
        QCOMPARE(win::GetLastError(), win::ERROR_STOPPED_ON_SYMLINK);
        QVERIFY(!win::RemoveDirectoryW("C:\\dirlink"));
        QCOMPARE(win::GetLastError(), win::ERROR_DIRECTORY);

        Handle root(open_folder("C:\\"));
        QVERIFY(root.ok());
        // CREATE_ALWAYS matters most: if it followed the link it would empty the target, which the
        // last check of this test would catch.
        for (win::DWORD how : {win::OPEN_EXISTING, win::CREATE_ALWAYS, win::OPEN_ALWAYS}) {
            QCOMPARE(win::CreateFileAtW(root.h, "filelink", RW, 3, how, 0), win::INVALID_HANDLE_VALUE);
            QCOMPARE(win::GetLastError(), win::ERROR_STOPPED_ON_SYMLINK);
        }
        QVERIFY(win::DeleteFileAtW(root.h, "filelink"));  // the link goes, not what it points to
        // symlink_status looks at the link without following it, so a link left behind would be
        // seen even if its target had vanished.
        QVERIFY(!fs::exists(fs::symlink_status(host + "/filelink")));
        QCOMPARE(testkit::read_file(target + "/file"), std::string("target"));
    }

    void volume_settings() {
        testkit::Sandbox box("drive_lab");
        box.write_profile("volumes.json", R"({"volumes": [{"letter": "C", "full_at": 8192, "read_error": 23},
                                                          {"letter": "W", "read_only": true}]})");
        win::GetLogicalDrives();
        Aligned buf(16384);
        {
            Handle f(open_file("C:\\f", RW, win::CREATE_NEW));
            win::DWORD n = 0;
            // The write ends exactly at "full_at", 8192, and is allowed. The next one would end at
            // 12288 and fails as a full disk.
            QVERIFY(win::WriteFile(f.h, buf.p, 8192, &n, nullptr));
            QVERIFY(!win::WriteFile(f.h, buf.p, 4096, &n, nullptr));
            QCOMPARE(win::GetLastError(), win::ERROR_DISK_FULL);
            // The read starts at offset 0, where data was just written, so its failure comes from
            // the "read_error" setting, 23, and not from the end of the file.
            win::OVERLAPPED at{};
            QVERIFY(!win::ReadFile(f.h, buf.p, 4096, &n, &at));
            QCOMPARE(win::GetLastError(), win::ERROR_CRC);
        }
        QCOMPARE(open_file("W:\\f", RW, win::CREATE_ALWAYS), win::INVALID_HANDLE_VALUE);
        QCOMPARE(win::GetLastError(), win::ERROR_WRITE_PROTECT);
        QVERIFY(!win::CreateDirectoryW("W:\\d", nullptr));
        QCOMPARE(win::GetLastError(), win::ERROR_WRITE_PROTECT);
    }

    void unbuffered_io() {
        testkit::Sandbox box("drive_lab");
        Aligned buf(16384);
        std::memset(buf.p, 'k', 16384);
        Handle f(open_file("C:\\u", RW, win::CREATE_NEW, win::FILE_FLAG_NO_BUFFERING));
        QVERIFY(f.ok());
        win::DWORD n = 0;
        win::OVERLAPPED at{};
        at.Offset = 4096;
        // Starts at 4096 and runs for 8192 bytes, so it ends at 12288, which becomes both the
        // file's length and the handle's position. Moving by 0 from the current position is how
        // the test reads the pointer back.
        QVERIFY(win::WriteFile(f.h, buf.p, 8192, &n, &at));
        std::int64_t pos = 0;
        QVERIFY(win::SetFilePointerEx(f.h, 0, &pos, win::FILE_CURRENT));
        QCOMPARE(pos, std::int64_t(12288));  // the pointer moves past a positioned transfer
        QVERIFY(!win::ReadFile(f.h, buf.c() + 1, 4096, &n, &at));  // a buffer off the sector
        QCOMPARE(win::GetLastError(), win::ERROR_INVALID_PARAMETER);
        at.Offset = 100;
        QVERIFY(!win::ReadFile(f.h, buf.p, 4096, &n, &at));  // a position off the sector
        QCOMPARE(win::GetLastError(), win::ERROR_INVALID_PARAMETER);
        // 12288 is both a multiple of the sector size and the exact end of the file, so the
        // alignment rules are met and only the end-of-file behaviour is tested.
        at.Offset = 12288;
        QVERIFY(win::ReadFile(f.h, buf.p, 4096, &n, &at));  // at the end: nothing, no failure
        QCOMPARE(n, win::DWORD(0));
    }

    void drive_images() {
        testkit::Sandbox box("drive_lab");
        // 12388 bytes, deliberately not a whole number of sectors: the length query must report
        // the image's exact size without rounding.
        testkit::write_file(box.profile() + "/d.img", std::string(3 * 4096 + 100, 'i'));
        // Drive 0 reads from an image with a fault, drive 1 has only a length and reads as zeros,
        // and drive 2 has neither, so it opens but is not ready.
        box.write_profile("disks.json", R"({"disks": [
            {"number": 0, "image": "d.img", "faults": [{"offset": 4096, "attempts": ["fail", 20, "ok"]}]},
            {"number": 1, "length": 8192},
            {"number": 2}]})");
        Aligned buf(8192);
        std::int64_t len = 0;
        win::DWORD n = 0;
        auto length_of = [&](win::HANDLE h) {
            // Reset first, so that a query which succeeds without storing a length cannot pass on
            // the value left by the previous drive.
            len = -1;
            return win::DeviceIoControl(h, win::IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &len, 8, &n, nullptr);
        };
        {
            Handle d(open_file("\\\\.\\PhysicalDrive0", win::GENERIC_READ, win::OPEN_EXISTING,
                               win::FILE_FLAG_NO_BUFFERING));
            QVERIFY(d.ok());
            QVERIFY(length_of(d.h));
            QCOMPARE(len, std::int64_t(3 * 4096 + 100));
            // The fault's attempts, one per read that touches it: fails, 20 ms, then fine.
            win::OVERLAPPED at{};
            at.Offset = 4096;
            QVERIFY(!win::ReadFile(d.h, buf.p, 4096, &n, &at));
            QCOMPARE(win::GetLastError(), win::ERROR_CRC);
            QVERIFY(win::ReadFile(d.h, buf.p, 4096, &n, &at));
            QVERIFY(win::ReadFile(d.h, buf.p, 4096, &n, &at));
            // A fourth read with only three attempts listed: once the list has run out the place
            // keeps reading well.
            QVERIFY(win::ReadFile(d.h, buf.p, 4096, &n, &at));
            // The positioned reads have moved the pointer, so it goes back to the start. The read
            // that follows covers bytes 0 to 4095 and stops just short of the fault at 4096.
            QVERIFY(win::SetFilePointerEx(d.h, 0, nullptr, win::FILE_BEGIN));
            QVERIFY(win::ReadFile(d.h, buf.p, 4096, &n, nullptr));  // does not touch the fault
            QCOMPARE(buf.c()[0], 'i');
            // The pointer is at 4096 and 512 is a whole sector, which leaves the buffer, 8 bytes
            // off its boundary, as the only reason to refuse.
            QVERIFY(!win::ReadFile(d.h, buf.c() + 8, 512, &n, nullptr));
            QCOMPARE(win::GetLastError(), win::ERROR_INVALID_PARAMETER);
            // A handle without write access is turned away with access denied; the next block's
            // handle has that access and gets write-protect instead.
            QVERIFY(!win::WriteFile(d.h, buf.p, 4096, &n, nullptr));
            QCOMPARE(win::GetLastError(), win::ERROR_ACCESS_DENIED);
        }
        {
            // Another handle meets the fault from its first attempt again; write access
            // still writes nothing.
            Handle d(open_file("\\\\.\\PhysicalDrive0", RW, win::OPEN_EXISTING));
            win::OVERLAPPED at{};
            at.Offset = 4096;
            QVERIFY(!win::ReadFile(d.h, buf.p, 4096, &n, &at));
            QVERIFY(!win::WriteFile(d.h, buf.p, 4096, &n, &at));
            QCOMPARE(win::GetLastError(), win::ERROR_WRITE_PROTECT);
        }
        QCOMPARE(testkit::read_file(box.profile() + "/d.img"), std::string(3 * 4096 + 100, 'i'));
        {
            Handle d(open_file("\\\\.\\PhysicalDrive1", win::GENERIC_READ, win::OPEN_EXISTING));
            QVERIFY(length_of(d.h));
            QCOMPARE(len, std::int64_t(8192));
            // Filled with ones, so the zero found in the last byte must have come from the read.
            std::memset(buf.p, 1, 8192);
            QVERIFY(win::ReadFile(d.h, buf.p, 8192, &n, nullptr));
            QCOMPARE(n, win::DWORD(8192));
            QCOMPARE(buf.c()[8191], '\0');
        }
        {
            Handle d(open_file("\\\\.\\PhysicalDrive2", win::GENERIC_READ, win::OPEN_EXISTING));
            QVERIFY(!length_of(d.h));
            QCOMPARE(win::GetLastError(), win::ERROR_NOT_READY);
        }
    }

    void memory_and_random() {
        testkit::Sandbox box("drive_lab");
        const std::size_t regions = win::virtual_regions();
        // 12345 is not a multiple of the page size, yet the request succeeds, starts on a page
        // boundary and counts as one region.
        void* p = win::VirtualAlloc(nullptr, 12345, win::MEM_COMMIT | win::MEM_RESERVE, win::PAGE_READWRITE);
        QVERIFY(p);
        QCOMPARE(reinterpret_cast<std::uintptr_t>(p) % 4096, std::uintptr_t(0));
        QCOMPARE(win::virtual_regions(), regions + 1);
        // Only the base address releases a region. The pointer one page in is refused and the
        // region stays, so the next call can still free it.
        QVERIFY(!win::VirtualFree(static_cast<char*>(p) + 4096, 0, win::MEM_RELEASE));
        QCOMPARE(win::GetLastError(), win::ERROR_INVALID_ADDRESS);
        QVERIFY(win::VirtualFree(p, 0, win::MEM_RELEASE));
        // A second release of the same address fails, and the count returns to its starting value
        // without going below it.
        QVERIFY(!win::VirtualFree(p, 0, win::MEM_RELEASE));
        QCOMPARE(win::virtual_regions(), regions);
        QVERIFY(!win::VirtualAlloc(nullptr, 0, win::MEM_COMMIT | win::MEM_RESERVE, win::PAGE_READWRITE));
        QCOMPARE(win::GetLastError(), win::ERROR_INVALID_PARAMETER);
        box.set_machine({{"alloc_limit", 8192}});
        // One byte over the limit of 8192 set just above, so the refusal is for lack of memory and
        // not for a bad argument.
        QVERIFY(!win::VirtualAlloc(nullptr, 8193, win::MEM_COMMIT | win::MEM_RESERVE, win::PAGE_READWRITE));
        QCOMPARE(win::GetLastError(), win::ERROR_NOT_ENOUGH_MEMORY);

        // Both arrays start as zeros, so a generator that reports success without writing would
        // leave them equal and fail the comparison.
        std::uint8_t a[64] = {}, b[64] = {};
        QCOMPARE(win::BCryptGenRandom(0, a, 64, win::BCRYPT_USE_SYSTEM_PREFERRED_RNG), 0);
        QCOMPARE(win::BCryptGenRandom(0, b, 64, win::BCRYPT_USE_SYSTEM_PREFERRED_RNG), 0);
        QVERIFY(std::memcmp(a, b, 64) != 0);
        // With no algorithm handle, the system-preferred flag is required. The result is a status
        // where 0 means success; the cast is needed because the error code has its top bit set and
        // is negative as a LONG.
        QCOMPARE(win::BCryptGenRandom(0, a, 64, 0), static_cast<win::LONG>(0xC000000D));
    }
};

// Runs the tests without a graphical application, so no display is needed. The moc include after
// it is required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestFiles)
#include "test_files.moc"
