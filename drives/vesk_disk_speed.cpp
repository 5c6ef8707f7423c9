/*
 * Measures a disk's speed with a temporary file on one of its volumes: sequential writes,
 * sequential reads from several threads, then small random reads and writes. The order matters,
 * since the later stages stay within the range that the first write pass filled. run finds a
 * folder from the disk number, holds folder and file by handle until the end and fills a
 * SpeedResult, whose read figure verdict compares with what the kind of drive should reach. A
 * count of active runs makes the leftover sweep do nothing when a run of this process is under way
 * as it starts.
 */
#include "drives/vesk_disk_speed.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "core/vesk_clock.h"
#include "core/vesk_format.h"
#include "core/vesk_text.h"
#include "platform/win_env.h"
#include "platform/win_handles.h"
#include "platform/win_ioctl.h"
#include "platform/win_memory.h"
#include "platform/win_random.h"

namespace vesk_disk_speed {

namespace {

// Upper limit of the random bytes drawn for one buffer; a larger buffer repeats them.
constexpr std::uint64_t RANDOM_CHUNK = 1048576;
// Both the size of a random request and the step of its offsets, so requests start on block
// boundaries.
constexpr std::uint64_t RND_BLOCK = 4096;
constexpr std::uint64_t HEADROOM = 536870912;  // free space needed besides the file
constexpr const char* OOM_TEXT = "couldn't reserve memory for the test";
constexpr const char* OPEN_TEXT = "couldn't open the test file";

// Runs of this process that are going on; the leftover sweep waits for none.
std::atomic<int> g_active_runs{0};

// Counting in constructor and destructor lowers the count again on every way out of run,
// exceptions included.
struct ActiveRun {
    ActiveRun() { ++g_active_runs; }
    ~ActiveRun() { --g_active_runs; }
};

// A steady clock, so a change of the system time during a pass can't distort its speed.
double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Seconds by the program's own clock; run uses it just for the total duration it reports.
double wall_now() {
    return static_cast<double>(vclock::now().toMSecsSinceEpoch()) / 1000.0;
}

// Windows calls report failure with either 0 or the invalid handle value, so both count as not
// opened.
bool opened(win::HANDLE h) {
    return h != 0 && h != INVALID;
}

// Closes a handle when it goes out of scope.
struct Closer {
    // Code that closes the handle early must set this back to INVALID, or the destructor closes it
    // a second time.
    win::HANDLE h = INVALID;
    ~Closer() {
        if (opened(h)) win::CloseHandle(h);
    }
};

std::uint32_t le32(const std::uint8_t* b) {
    std::uint32_t v;
    std::memcpy(&v, b, 4);
    return v;
}

// Takes 1 as well as "1"; anything else throws std::invalid_argument, which volumes_of_disk passes
// on to its caller.
std::int64_t disk_number(const Rec& number) {
    if (number.is_number_integer() || number.is_number_unsigned()) return number.get<std::int64_t>();
    if (number.is_string())
        if (auto n = numfmt::parse_int(number.get<std::string>())) return *n;
    throw std::invalid_argument("a disk number is a whole number or text holding one, not " + number.dump());
}

// The system's text for an error, without the full stop at its end.
std::string reason_text(win::DWORD code) {
    std::string t = vtext::strip(win::system_message(code));
    while (!t.empty() && (t.back() == '.' || t.back() == ' ')) t.pop_back();
    return t;
}

// Makes `folder` and every missing folder above it; the Windows error code, or 0.
win::DWORD make_dirs(const std::string& folder) {
    // Grows by one folder per turn: "D:\a\b" is tried as "D:\a", then "D:\a\b". The drive part is
    // copied first, so it is never itself checked or created.
    std::string cur;
    std::size_t i = 0;
    if (folder.size() >= 2 && folder[1] == ':') {
        cur = folder.substr(0, 2);
        i = 2;
    }
    while (i < folder.size()) {
        while (i < folder.size() && (folder[i] == '\\' || folder[i] == '/')) cur += folder[i++];
        std::size_t start = i;
        while (i < folder.size() && folder[i] != '\\' && folder[i] != '/') ++i;
        // No name after the separators means that the path ended in one.
        if (i == start) break;
        cur += folder.substr(start, i - start);
        win::DWORD a = win::GetFileAttributesW(cur);
        if (a != win::INVALID_FILE_ATTRIBUTES) {
            if (!(a & win::FILE_ATTRIBUTE_DIRECTORY)) return win::ERROR_DIRECTORY;
            continue;
        }
        if (!win::CreateDirectoryW(cur, nullptr)) {
            win::DWORD e = win::GetLastError();
            // Another process may have made the folder between the check and this call, which is
            // as good as making it here.
            if (e != win::ERROR_ALREADY_EXISTS) return e;
        }
    }
    return 0;
}

std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    char last = folder.back();
    if (last == '\\' || last == '/') return folder + name;
    return folder + (folder[0] == '/' ? "/" : "\\") + name;
}

// A free-space figure in the unit of the need (GiB, as the system shows sizes), rounded down.
std::string gib_down(std::uint64_t bytes) {
    constexpr std::uint64_t GIB = 1ull << 30;
    // Whole GiB and remainder are scaled apart so that multiplying by 10 can't overflow.
    // 1600000000 bytes give 10 + 4 = 14 tenths, shown as 1.4, where ordinary rounding would show
    // 1.5.
    std::uint64_t tenths = bytes / GIB * 10 + bytes % GIB * 10 / GIB;
    return numfmt::fixed(static_cast<double>(tenths) / 10.0, 1);
}

// What one reader of a read pass ran into.
struct ReaderEnd {
    // Set together with the other fields. An exception can't cross from a reader thread to run, so
    // the reader stores it here and run throws it again after the join.
    bool failed = false;
    bool out_of_memory = false;
    win::DWORD code = 0;
    std::string text;
};

}  // namespace

// ---- the Windows layer ----

OVL_ _at(std::uint64_t off) {
    // An offset of 5 GiB, 0x140000000, splits into 0x40000000 low and 1 high. Naming the place in
    // each request means that no file pointer has to be moved first.
    OVL_ o{};
    o.Offset = static_cast<win::DWORD>(off & 0xFFFFFFFFu);
    o.OffsetHigh = static_cast<win::DWORD>(off >> 32);
    return o;
}

// Fills the buffer with random bytes, so a drive that compresses its data gains little from them.
// Throws OutOfMemory when the memory can't be had and std::runtime_error when the random source
// fails.
Buf_::Buf_(std::size_t n) : n(n) {
    p = win::VirtualAlloc(nullptr, n, win::MEM_COMMIT | win::MEM_RESERVE, win::PAGE_READWRITE);
    if (!p) throw OutOfMemory(OOM_TEXT);
    std::size_t c = std::min<std::size_t>(n, RANDOM_CHUNK);
    auto* bytes = static_cast<std::uint8_t*>(p);
    if (win::BCryptGenRandom(0, bytes, static_cast<win::DWORD>(c), win::BCRYPT_USE_SYSTEM_PREFERRED_RNG) !=
        0) {
        // The destructor doesn't run for an object whose constructor throws, so the memory is
        // released here.
        free();
        throw std::runtime_error("the system's random source failed");
    }
    // Repeats the first chunk to the end: a 32 MiB buffer gets 31 copies of its first MiB, while a
    // 4 KiB buffer is already full and the loop doesn't run.
    for (std::size_t at = c; at < n; at += c) std::memcpy(bytes + at, bytes, std::min(c, n - at));
}

// Clearing p makes a second call do nothing.
void Buf_::free() {
    if (p) win::VirtualFree(p, 0, win::MEM_RELEASE);
    p = nullptr;
}

// Opens a folder and refuses a link or a plain file in its place. On failure it returns INVALID
// with the reason as the thread's last error, so callers must read that before making another
// Windows call. The caller closes the handle.
win::HANDLE _open_folder(const std::string& path) {
    win::HANDLE h = win::CreateFileW(path, win::FILE_LIST_DIRECTORY, SHARE_RW | win::FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING,
                                     win::FILE_FLAG_BACKUP_SEMANTICS | win::FILE_FLAG_OPEN_REPARSE_POINT, 0);
    if (!opened(h)) return INVALID;
    // Windows opens a folder only with the backup flag, and the reparse flag opens a link itself
    // instead of its target. That is what lets the attributes below show it.
    win::BY_HANDLE_FILE_INFORMATION info;
    win::DWORD refuse = 0;
    if (!win::GetFileInformationByHandle(h, &info))
        refuse = win::GetLastError();
    else if (info.dwFileAttributes & win::FILE_ATTRIBUTE_REPARSE_POINT)
        refuse = win::ERROR_STOPPED_ON_SYMLINK;
    else if (!(info.dwFileAttributes & win::FILE_ATTRIBUTE_DIRECTORY))
        refuse = win::ERROR_DIRECTORY;
    if (refuse) {
        win::CloseHandle(h);
        // Set after CloseHandle, which could replace the error code.
        win::SetLastError(refuse);
        return INVALID;
    }
    return h;
}

win::HANDLE _create(const TestFile& file) {
    // A leftover is deleted through the folder (its name only, whatever it points to); a
    // link in its place is refused rather than followed.
    win::HANDLE old = win::CreateFileAtW(file.folder, FILE_NAME, 0, SHARE_RW | win::FILE_SHARE_DELETE,
                                         OPEN_EXISTING, win::FILE_FLAG_OPEN_REPARSE_POINT);
    // The handle was opened with no access rights, which is enough to read the attributes.
    if (opened(old)) {
        win::BY_HANDLE_FILE_INFORMATION info;
        bool ok = win::GetFileInformationByHandle(old, &info);
        win::DWORD code = ok ? 0 : win::GetLastError();
        // Closed before the delete, because an open handle can keep a deleted name in use and the
        // CREATE_NEW below needs the name free. The error code is saved first, as closing may
        // change it.
        win::CloseHandle(old);
        if (!ok) throw IoError(code, OPEN_TEXT, file.path);
        if (info.dwFileAttributes & win::FILE_ATTRIBUTE_REPARSE_POINT)
            throw IoError(win::ERROR_STOPPED_ON_SYMLINK, OPEN_TEXT, file.path);
        if (!win::DeleteFileAtW(file.folder, FILE_NAME))
            throw IoError(win::GetLastError(), OPEN_TEXT, file.path);
    } else if (win::GetLastError() != win::ERROR_FILE_NOT_FOUND) {
        // A missing file is the normal case; any other error means that the name couldn't be
        // checked, so the run doesn't go on.
        throw IoError(win::GetLastError(), OPEN_TEXT, file.path);
    }
    // Shared for reading and writing only: nothing deletes it under the run (its reopened
    // handles share deletion, as a file open for deletion on close requires).
    win::HANDLE h = win::CreateFileAtW(file.folder, FILE_NAME, GENERIC_READ | GENERIC_WRITE, SHARE_RW,
                                       win::CREATE_NEW, NO_BUFFERING | win::FILE_FLAG_DELETE_ON_CLOSE);
    // CREATE_NEW also fails here when something took the name after the check above, so an
    // existing file is never overwritten.
    if (!opened(h)) throw IoError(win::GetLastError(), OPEN_TEXT, file.path);
    return h;
}

// Reopens from the first handle instead of by name, so each pass reaches the same file even after
// its name is gone. The caller owns the new handle.
win::HANDLE _open(const TestFile& file, bool write) {
    win::DWORD access = write ? (GENERIC_READ | GENERIC_WRITE) : GENERIC_READ;
    win::HANDLE h = win::ReOpenFile(file.file, access, SHARE_RW | win::FILE_SHARE_DELETE, NO_BUFFERING);
    if (!opened(h)) throw IoError(win::GetLastError(), OPEN_TEXT, file.path);
    return h;
}

// The figure is what the current user may still use, which a quota can make smaller than the free
// space of the volume. On failure the last error is left for the caller.
std::optional<std::uint64_t> _free(const std::string& root) {
    std::uint64_t avail = 0;
    if (!win::GetDiskFreeSpaceExW(root, &avail, nullptr, nullptr)) return std::nullopt;
    return avail;
}

// Lists the lettered fixed and removable volumes with the disks they lie on. A volume that can't
// be read stays in the list with its error, so that a caller can tell "no letter" from "couldn't
// look".
std::vector<Volume> volumes() {
    std::vector<Volume> out;
    win::DWORD mask = win::GetLogicalDrives();
    if (mask == 0) {
        // No letter at all, or a sweep that could not be made: an entry without a letter
        // carries the error.
        if (win::DWORD code = win::GetLastError()) out.push_back(Volume{"", {}, std::nullopt, code, 0});
        return out;
    }
    for (int i = 0; i < 26; ++i) {
        // Bit 0 stands for A, bit 2 for C.
        if (!(mask & (1u << i))) continue;
        Volume v;
        v.letter = std::string(1, static_cast<char>('A' + i));
        std::string root = v.letter + ":\\";
        unsigned type = win::GetDriveTypeW(root);
        if (type != win::DRIVE_REMOVABLE && type != win::DRIVE_FIXED) continue;
        // Without a backslash at the end this path means the volume itself, not its root folder.
        // Asking for no access rights lets it open without administrator rights.
        win::HANDLE h =
            win::CreateFileW("\\\\.\\" + v.letter + ":", 0, SHARE_RW, nullptr, OPEN_EXISTING, 0, 0);
        bool ok = opened(h);
        std::array<std::uint8_t, 512> buf{};
        if (ok) {
            win::DWORD got = 0;
            ok = win::DeviceIoControl(h, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, buf.data(),
                                      static_cast<win::DWORD>(buf.size()), &got, nullptr);
        }
        // Read before CloseHandle, which may overwrite it.
        const win::DWORD code = ok ? 0 : win::GetLastError();
        if (opened(h)) win::CloseHandle(h);
        if (!ok) {
            // A card reader or drive without its medium has no volume to test.
            if (type == win::DRIVE_REMOVABLE && code == win::ERROR_NOT_READY) continue;
            // Zero means success to the readers of this field, so a failure without a code gets a
            // general one.
            v.error = code ? code : win::ERROR_GEN_FAILURE;
            out.push_back(std::move(v));
            continue;
        }
        // The reply holds a count at byte 0 and, from byte 8, records of 24 bytes that begin with
        // a disk number. Twenty records end at byte 488, inside the 512-byte buffer. A volume
        // spread over two disks lists both and so belongs to each.
        std::uint32_t n = std::min<std::uint32_t>(le32(buf.data()), 20);
        for (std::uint32_t k = 0; k < n; ++k) v.disks.insert(le32(buf.data() + 8 + 24 * k));
        v.free = _free(root);
        if (!v.free) v.free_error = win::GetLastError() ? win::GetLastError() : win::ERROR_GEN_FAILURE;
        out.push_back(std::move(v));
    }
    return out;
}

DiskVolumes volumes_of_disk(const std::vector<Volume>& volumes, const Rec& number) {
    const std::int64_t want = disk_number(number);
    DiskVolumes out;
    for (const Volume& v : volumes) {
        // A volume that failed can't be tied to a disk, so its error is noted whichever disk is
        // wanted. The first error is kept.
        if (v.error && !out.error) out.error = v.error;
        if (!v.error && v.disks.count(want)) out.volumes.push_back(v);
    }
    // Volumes with a known free space come first, the roomiest leading; ties keep their letter
    // order. C with 20 GB, D unknown and E with 50 GB become E, C, D.
    std::stable_sort(out.volumes.begin(), out.volumes.end(), [](const Volume& a, const Volume& b) {
        return a.free.has_value() != b.free.has_value() ? a.free.has_value()
                                                        : a.free.value_or(0) > b.free.value_or(0);
    });
    return out;
}

DiskVolumes volumes_of_disk(const Rec& number) {
    disk_number(number);  // an unusable number throws before any volume is opened
    return volumes_of_disk(volumes(), number);
}

// Chooses where the test file goes. A place without a folder carries the reason as text for the
// user; with a folder the reason is empty.
Place test_folder(const Rec& number) {
    const DiskVolumes dv = volumes_of_disk(number);
    if (dv.volumes.empty()) {
        if (dv.error)
            return {std::nullopt, std::nullopt, 0,
                    "Couldn't read this drive's letters (" + reason_text(dv.error) +
                        "), so its speed can't be tested."};
        return {std::nullopt, std::nullopt, 0,
                "This drive has no drive letter (no partition Windows uses), so its speed can't be tested "
                "without "
                "erasing it."};
    }
    // The sort put the roomiest volume first. If even this one has no free figure, none of the
    // others has one.
    const Volume& v = dv.volumes.front();
    const std::string& letter = v.letter;
    if (!v.free)
        return {std::nullopt, letter, 0,
                "Couldn't read how much space is free on drive " + letter + ": (" +
                    reason_text(v.free_error) + ")."};
    const std::uint64_t free = *v.free;
    // The headroom keeps the test from filling the volume to the brim while it runs.
    if (free < SIZE + HEADROOM)
        return {std::nullopt, letter, free,
                "Drive " + letter + ": needs about 1.5 GB free for the test file (it has " + gib_down(free) +
                    " GB)."};
    std::string temp = win::env("TEMP").value_or("");
    // The temporary folder serves only when it lies on the tested drive; elsewhere the test would
    // measure another disk.
    if (!temp.empty() && vtext::upper(temp.substr(0, 1)) == letter) {
        win::DWORD a = win::GetFileAttributesW(temp);
        if (a != win::INVALID_FILE_ATTRIBUTES && (a & win::FILE_ATTRIBUTE_DIRECTORY))
            return {temp, letter, free, ""};
    }
    // This folder may not exist yet; run makes it and takes it away again.
    return {letter + ":\\" + DIR_NAME, letter, free, ""};
}

// ---- the run ----

Rec SpeedResult::record() const {
    // Fields that were not measured are left out instead of written as 0. A failed run can hold an
    // error next to the figures it reached before, so readers must look at the error first.
    Rec r = Rec::object();
    if (error) {
        r["error"] = *error;
        r["letter"] = letter ? Rec(*letter) : Rec(nullptr);
    } else if (letter) {
        r["letter"] = *letter;
    }
    if (write) r["write"] = *write;
    if (tested_mb) r["tested_mb"] = *tested_mb;
    if (read) r["read"] = *read;
    if (rnd_read) r["rnd_read"] = *rnd_read;
    if (iops_read) r["iops_read"] = *iops_read;
    if (rnd_write) r["rnd_write"] = *rnd_write;
    if (iops_write) r["iops_write"] = *iops_write;
    if (secs) r["secs"] = *secs;
    return r;
}

// Assumes that the next pass takes as long as the last. With seq_secs * BUDGET at 10 s and passes
// of 4 s, a second fits (4 + 4) but a third doesn't (8 + 4).
bool _another_pass(double spent, double dt, double seq_secs) {
    return spent + dt <= seq_secs * BUDGET;
}

// Without a folder it picks one by disk number, and an unusable number throws before anything is
// created. With a folder, number isn't used. IoError and OutOfMemory end up in the result's error
// text, beside the figures already measured.
SpeedResult run(const Rec& number, const std::optional<std::string>& folder, std::uint64_t size,
                Progress progress, StopTest stop, double seq_secs, double rnd_secs) {
    const double wall0 = wall_now();
    ActiveRun active;
    SpeedResult res;

    std::string dir;
    if (!folder) {
        Place place = test_folder(number);
        if (!place.folder) {
            res.error = place.reason;
            res.letter = place.letter;
            return res;
        }
        dir = *place.folder;
        res.letter = place.letter;
    } else {
        dir = *folder;
        if (!dir.empty()) res.letter = vtext::upper(dir.substr(0, 1));
    }
    auto folder_error = [&](win::DWORD code) {
        res.error = "Couldn't make a test folder on " + dir.substr(0, 2) + " (" + reason_text(code) + ").";
        return res;
    };

    // Must be asked before make_dirs: only a folder that was missing here may be removed at the
    // end.
    const bool made_dir = win::GetFileAttributesW(dir) == win::INVALID_FILE_ATTRIBUTES;
    if (made_dir)
        if (win::DWORD code = make_dirs(dir)) return folder_error(code);
    TestFile file;
    file.folder = _open_folder(dir);
    if (!opened(file.folder)) {
        // Saved first, because removing the folder can change the last error.
        win::DWORD code = win::GetLastError();
        if (made_dir) win::RemoveDirectoryW(dir);
        return folder_error(code);
    }
    file.path = joined(dir, FILE_NAME);
    if (!progress) progress = [](const std::string&, double) {};
    // The reader threads call stop at the same time as each other, so a caller's function must be
    // fit for that.
    if (!stop) stop = [] { return false; };

    std::vector<std::unique_ptr<Buf_>> bufs;
    // Readers add their buffers concurrently. The vector holds pointers, so a buffer already
    // handed out stays where it is when the vector grows.
    std::mutex bufs_lock;
    auto add_buf = [&](std::size_t n) {
        auto b = std::make_unique<Buf_>(n);
        Buf_* p = b.get();
        std::lock_guard<std::mutex> g(bufs_lock);
        bufs.push_back(std::move(b));
        return p;
    };
    // However the run ends: buffers freed in order, the file's last handle closed (the
    // system deletes the file then), the folder removed when the run made it and it is still
    // there. Nothing is deleted by name: the name may be someone else's file by now.
    bool dir_left = made_dir;
    // Declared after everything its function uses, so it runs before those are destroyed. Handles
    // opened inside the try block are closed by then, which leaves file.file as the last one.
    struct CleanUp {
        std::function<void()> f;
        ~CleanUp() { f(); }
    } clean_up{[&] {
        for (auto& b : bufs) b->free();
        if (opened(file.file)) win::CloseHandle(file.file);
        // The folder's own handle goes before RemoveDirectoryW, since an open handle would keep
        // the folder's name in place.
        win::CloseHandle(file.folder);
        if (dir_left) win::RemoveDirectoryW(dir);
    }};
    auto stopped = [&] {
        res.error = "Stopped.";
        return res;
    };
    const double budget = seq_secs * BUDGET;

    try {
        // Sequential write: 32 MiB blocks from one thread, the best of up to three passes.
        Buf_* wbuf = add_buf(WRITE_BLOCK);
        // The file is made once and deleted by the system with its last handle, so a run that
        // is killed leaves none; every pass opens it again from that handle. Where the system
        // takes the name away at once, a folder the run made is empty now and goes now; where
        // the name stays until the last handle is closed, this fails and the folder goes at
        // the end of the run (after a kill, the next start's sweep removes it, empty).
        file.file = _create(file);
        if (made_dir && win::RemoveDirectoryW(dir)) dir_left = false;
        // Starts as the wanted size and may shrink after the first pass.
        std::uint64_t tested = size;
        double best = 0, spent = 0;
        for (int pass = 0; pass < PASSES; ++pass) {
            progress("Writing a 1 GB test file\u2026", 0.35 * spent / budget);
            Closer h{_open(file, true)};
            std::uint64_t done = 0;
            const double t0 = now();
            while (done < tested && now() - t0 < seq_secs && !stop()) {
                // The last block is cut to what is left: 70 MiB go out as 32, 32 and 6.
                win::DWORD n = static_cast<win::DWORD>(std::min(WRITE_BLOCK, tested - done)), put = 0;
                if (!win::WriteFile(h.h, wbuf->p, n, &put, nullptr) || put == 0)
                    throw IoError(win::GetLastError(), "writing the test file failed");
                done += put;
            }
            // Flushed before the time is taken, so data still waiting in a cache isn't counted as
            // written for free.
            win::FlushFileBuffers(h.h);
            const double dt = now() - t0;
            win::CloseHandle(h.h);
            h.h = INVALID;
            // Checked before the figures are used, so a pass cut short by the user doesn't count.
            if (stop()) return stopped();
            // A slow drive may reach seq_secs early. If 20 blocks of 32 MiB were written, tested
            // drops from the full size to 671088640 bytes, and later passes and reads stay inside
            // what exists.
            if (pass == 0) tested = done;
            // Speeds are in millions of bytes per second: 671088640 bytes in 2 s are about 336.
            if (dt > 0) best = std::max(best, static_cast<double>(done) / dt / 1e6);
            spent += dt;
            if (!_another_pass(spent, dt, seq_secs)) break;
        }
        res.write = numfmt::round_int(best);
        res.tested_mb = numfmt::round_int(static_cast<double>(tested) / 1e6);

        // Sequential read: four readers, reader i taking the 1 MiB blocks i, i + 4, ...
        best = 0;
        spent = 0;
        for (int pass = 0; pass < PASSES; ++pass) {
            progress("Reading it back\u2026", 0.35 + 0.3 * spent / budget);
            // Each reader writes only to its own slot, and ends is read after the join, so it
            // needs no lock.
            std::array<std::atomic<std::uint64_t>, READ_THREADS> got{};
            std::array<ReaderEnd, READ_THREADS> ends{};
            const double t0 = now();
            // Runs on its own thread, where an exception that got out would end the whole process;
            // hence the catch blocks that turn each kind into a ReaderEnd.
            auto reader = [&](int i) {
                ReaderEnd& end = ends[i];
                try {
                    Buf_* buf = add_buf(READ_BLOCK);
                    Closer h{_open(file, false)};
                    std::uint64_t off = static_cast<std::uint64_t>(i) * READ_BLOCK;
                    // All readers measure from the same t0, so they stop at the same time limit.
                    while (off < tested && now() - t0 < seq_secs && !stop()) {
                        OVL_ at = _at(off);
                        win::DWORD n = 0;
                        if (!win::ReadFile(h.h, buf->p, static_cast<win::DWORD>(READ_BLOCK), &n, &at)) {
                            end = {true, false, win::GetLastError(), "reading the test file failed"};
                            break;
                        }
                        // Zero bytes read means the end of the file.
                        if (n == 0) break;
                        got[i] += n;
                        off += READ_BLOCK * READ_THREADS;
                    }
                } catch (const IoError& e) {
                    end = {true, false, e.code, e.what()};
                } catch (const OutOfMemory& e) {
                    end = {true, true, 0, e.what()};
                } catch (const std::exception& e) {
                    end = {true, false, win::ERROR_GEN_FAILURE, e.what()};
                }
            };
            std::vector<std::thread> threads;
            for (int i = 0; i < READ_THREADS; ++i) threads.emplace_back(reader, i);
            for (auto& t : threads) t.join();
            const double dt = now() - t0;
            if (stop()) return stopped();
            // Readers that fail only make the pass slower, but a pass in which every one
            // failed measured nothing: that is the run's failure.
            if (std::all_of(ends.begin(), ends.end(), [](const ReaderEnd& e) { return e.failed; })) {
                // The first reader's failure speaks for all of them. Running out of memory is
                // thrown as its own type because run words it without a drive or code.
                if (ends[0].out_of_memory) throw OutOfMemory(ends[0].text);
                throw IoError(ends[0].code, ends[0].text);
            }
            std::uint64_t sum = 0;
            for (auto& g : got) sum += g.load();
            if (dt > 0) best = std::max(best, static_cast<double>(sum) / dt / 1e6);
            spent += dt;
            if (!_another_pass(spent, dt, seq_secs)) break;
        }
        res.read = numfmt::round_int(best);

        // Random 4 KiB reads, then writes at the same places: one request in flight.
        const std::uint64_t blocks = tested / RND_BLOCK;
        for (bool writing : {false, true}) {
            const std::string text =
                std::string("Small random ") + (writing ? "writes\u2026" : "reads\u2026");
            const double base = writing ? 0.82 : 0.65;
            progress(text, base);
            Buf_* buf = add_buf(RND_BLOCK);
            Closer h{_open(file, writing)};
            // The generator is made again with the same seed for each round, which is what sends
            // the writes to the places of the reads.
            std::mt19937_64 gen(7);
            // With no blocks the upper bound is 0; blocks - 1 would wrap round to a huge number.
            std::uniform_int_distribution<std::uint64_t> pick(0, blocks ? blocks - 1 : 0);
            std::uint64_t ops = 0;
            const double t0 = now();
            while (!stop()) {
                const double el = now() - t0;
                if (el >= rnd_secs || blocks == 0) break;
                OVL_ at = _at(pick(gen) * RND_BLOCK);
                win::DWORD n = 0;
                const auto len = static_cast<win::DWORD>(RND_BLOCK);
                bool ok = writing ? win::WriteFile(h.h, buf->p, len, &n, &at)
                                  : win::ReadFile(h.h, buf->p, len, &n, &at);
                if (!ok) throw IoError(win::GetLastError(), "random access failed");
                // Reported every 256 requests to keep the callback from weighing on the timing. el
                // stays below rnd_secs, so reads move from 0.65 towards 0.82, where writes take
                // over and go on towards 0.99.
                if (++ops % 256 == 0) progress(text, base + 0.17 * el / rnd_secs);
            }
            // As in the sequential test, the flush counts towards the time.
            if (writing) win::FlushFileBuffers(h.h);
            const double el = now() - t0;
            win::CloseHandle(h.h);
            h.h = INVALID;
            // 50000 requests in 5 s are 10000 a second, and at 4096 bytes each that makes 41.0
            // MB/s.
            const double iops = el > 0 ? static_cast<double>(ops) / el : 0.0;
            const double mb = numfmt::round_to(iops * RND_BLOCK / 1e6, 1);
            (writing ? res.rnd_write : res.rnd_read) = mb;
            (writing ? res.iops_write : res.iops_read) = numfmt::round_int(iops);
        }
        // A stop also ends the random loops early, so it is looked for once more before the run
        // counts as finished.
        if (stop()) return stopped();
        res.secs = numfmt::round_to(wall_now() - wall0, 1);
        progress("Done", 1.0);
        return res;
    } catch (const IoError& e) {
        res.error = vtext::strip("The test couldn't use drive " + res.letter.value_or("") + ": (" +
                                 std::to_string(e.code) + ") " + e.what());
        return res;
    } catch (const OutOfMemory& e) {
        res.error = e.what();
        return res;
    }
}

// Deletes test files that an earlier process left behind, in the temporary folder and in the test
// folder of each fixed drive. Failures are ignored, as there is often nothing to delete.
void remove_leftovers() {
    if (g_active_runs.load() > 0) return;
    auto sweep = [](const std::string& dir, bool remove_dir) {
        win::HANDLE h = _open_folder(dir);
        if (!opened(h)) return;
        win::DeleteFileAtW(h, FILE_NAME);
        win::CloseHandle(h);
        // Windows removes only an empty folder, so one that holds other files stays. The temporary
        // folder is swept with remove_dir false and is never removed.
        if (remove_dir) win::RemoveDirectoryW(dir);
    };
    if (auto temp = win::env("TEMP"); temp && !temp->empty()) sweep(*temp, false);
    win::DWORD mask = win::GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if (!(mask & (1u << i))) continue;
        std::string root = std::string(1, static_cast<char>('A' + i)) + ":\\";
        if (win::GetDriveTypeW(root) != win::DRIVE_FIXED) continue;
        sweep(root + DIR_NAME, true);
    }
}

// ---- the verdict ----

eng::Verdict verdict(const Rec& kind, const Rec& result) {
    // No result or a failed one gets a neutral verdict without text.
    if (rec::is_empty(result) || !result.is_object() || rec::truthy(rec::get(result, "error")))
        return {"info", ""};
    double rd = rec::num(rec::get(result, "read")).value_or(0.0);
    const Expect* e = nullptr;
    if (kind.is_string())
        for (const Expect& x : EXPECT)
            if (kind.get<std::string>() == x.kind) e = &x;
    // A kind missing from the table has no expected speed to compare with.
    if (!e) return {"info", "USB drives and memory cards vary a lot; compare with what the box says."};
    std::string name = e->name;
    std::string good = numfmt::grouped(static_cast<std::int64_t>(e->good));
    // Both limits are inclusive. With good at 3000 and slow at 1500, a read speed of 3000 is good,
    // 2000 a warning and 900 bad.
    if (rd >= e->good) return {"good", "Normal for " + name + "."};
    if (rd >= e->slow)
        return {"warn",
                "A bit slow for " + name + " (most read " + good +
                    "+ MB/s). A nearly full drive, a budget model or a power-saving mode can do this."};
    return {
        "bad",
        "Slow for " + name + " (most read " + good +
            "+ MB/s). Check that it isn't nearly full; if it stays slow the drive may be failing or running "
            "in a slow mode."};
}

// Goes through the record, so both forms of a result are judged by the same rules.
eng::Verdict verdict(const Rec& kind, const SpeedResult& result) {
    return verdict(kind, result.record());
}

}  // namespace vesk_disk_speed
