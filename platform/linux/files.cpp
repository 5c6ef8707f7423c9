// Files, folders and volumes. A volume of the profile (volumes.json) keeps its files in a
// host folder; Windows paths on it are resolved there. Unbuffered I/O is the host's
// O_DIRECT; sharing without FILE_SHARE_DELETE is an flock that deletion tests.
//
// volumes.json: {"volumes": [volume...]}. A volume:
//   "letter": "C"; "type": "fixed" (default), "removable", "remote", "cdrom" or "ramdisk";
//   "folder": its host folder (absolute, or relative to the profile's run folder, where it
//   is made when missing); "disks": the physical drives it lives on, numbers or
//   {"disk", "offset", "length"}; "free": bytes available (the host folder's when missing);
//   "size": its size in bytes; "free_error": a Windows error code for the free-space query;
//   "device_error", "extents_error": error codes for opening "\\.\X:" and for its extents;
//   "throttle_mb_s": the most MB/s its files move, all handles together; "read_only": true
//   (creating and writing fail with ERROR_WRITE_PROTECT); "full_at": a byte position past
//   which no file of the volume can be written (ERROR_DISK_FULL); "open_error": a code with
//   which every open of a file (not a folder) fails; "read_open_error": the same for
//   read-only opens; "read_error": a code with which every read of its files fails.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "core/vesk_text.h"
#include "platform/linux/sim_devices.h"
#include "platform/linux/sim_files.h"
#include "platform/win_ioctl.h"
#include "platform/win_shell.h"
#include "sim/vesk_sim.h"

namespace fs = std::filesystem;

namespace win {

namespace simfs {

// Callers that know more about a failure translate ENOENT or EEXIST themselves before coming here,
// because Windows has several codes for what is one errno value.
DWORD error_of(int err) {
    switch (err) {
        case 0:
            return ERROR_SUCCESS;
        case EACCES:
        case EPERM:
        case EISDIR:
            return ERROR_ACCESS_DENIED;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case EROFS:
            return ERROR_WRITE_PROTECT;
        case EIO:
            return ERROR_CRC;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        // Opening a link with O_NOFOLLOW fails with ELOOP, so a link that appears between the
        // check and the open gets the same code as one seen by the check.
        case ELOOP:
            return ERROR_STOPPED_ON_SYMLINK;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EBUSY:
        case ETXTBSY:
        case EWOULDBLOCK:
            return ERROR_SHARING_VIOLATION;
        case ENAMETOOLONG:
            return 206;  // ERROR_FILENAME_EXCED_RANGE
        case EFBIG:
            return 223;  // ERROR_FILE_TOO_LARGE
        case ENXIO:
        case ENODEV:
            return ERROR_NOT_READY;
        case EOPNOTSUPP:
            return ERROR_NOT_SUPPORTED;
        default:
            return ERROR_GEN_FAILURE;
    }
}

namespace {

// A number is taken as the drive type itself. Words are compared in lower case, and a missing or
// unknown word means a fixed drive.
unsigned type_of(const Rec& t) {
    if (auto n = rec::whole(t)) return static_cast<unsigned>(*n);
    std::string s = vtext::lower(rec::str(t, "fixed"));
    if (s == "removable") return DRIVE_REMOVABLE;
    if (s == "remote") return DRIVE_REMOTE;
    if (s == "cdrom") return DRIVE_CDROM;
    if (s == "ramdisk") return DRIVE_RAMDISK;
    return DRIVE_FIXED;
}

// Looks at the first character only, so callers check what follows it. Only ASCII letters pass, in
// upper case: "d:\x" gives 'D'.
std::optional<char> letter_of(const std::string& s) {
    if (s.empty()) return std::nullopt;
    char c = s[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') return std::nullopt;
    return c;
}

}  // namespace

// The list is built anew on each call, so a Volume is a copy that stays valid on its own. No two
// entries share a letter, which lookups by letter and the drive mask rely on.
std::vector<Volume> volumes() {
    std::vector<Volume> out;
    auto all = sim::read_json("volumes.json");
    if (!all) return out;
    for (const Rec& v : rec::as_list(rec::get(*all, "volumes"))) {
        std::string l = rec::str(rec::get(v, "letter"));
        auto letter = letter_of(l);
        // The entry must be a bare letter: "C" is taken, "C:" is skipped.
        if (!letter || l.size() != 1) continue;
        bool seen = false;
        // The first entry for a letter wins; a later one is dropped before its folder is made.
        for (const Volume& o : out) seen = seen || o.letter == *letter;
        if (seen) continue;
        Volume vol;
        vol.letter = *letter;
        vol.type = type_of(rec::get(v, "type"));
        vol.spec = v;
        std::string folder = rec::str(rec::get(v, "folder"), std::string("volumes/") + *letter);
        // A relative folder is placed under the run folder and created. An absolute one is used as
        // it stands and is not created here.
        if (!fs::path(folder).is_absolute()) {
            fs::path p = fs::path(sim::run_dir()) / folder;
            std::error_code ec;
            fs::create_directories(p, ec);
            folder = p.string();
        }
        vol.folder = folder;
        for (const Rec& d : rec::as_list(rec::get(v, "disks"))) {
            Extent e;
            // An object gives its own place on the drive. A plain number puts the volume 1048576
            // bytes into that drive, with the volume's "size" as length, or 0 when no size is
            // given. Anything else is skipped.
            if (d.is_object()) {
                e.disk = static_cast<std::uint32_t>(rec::whole(rec::get(d, "disk")).value_or(0));
                e.offset = static_cast<std::uint64_t>(rec::whole(rec::get(d, "offset")).value_or(1048576));
                e.length = static_cast<std::uint64_t>(rec::whole(rec::get(d, "length")).value_or(0));
            } else if (auto n = rec::whole(d)) {
                e.disk = static_cast<std::uint32_t>(*n);
                e.offset = 1048576;
                e.length = static_cast<std::uint64_t>(rec::whole(rec::get(v, "size")).value_or(0));
            } else {
                continue;
            }
            vol.extents.push_back(e);
        }
        out.push_back(std::move(vol));
    }
    return out;
}

std::optional<Volume> volume_of(char letter) {
    for (Volume& v : volumes())
        if (v.letter == letter) return v;
    return std::nullopt;
}

// Turns a path into a host path and the volume it belongs to, or sets the last error and returns
// nothing. The text alone decides: the disk is not asked whether the target exists. For example,
// "C:\a\.\b\..\c" becomes the folder of C plus "/a/c".
std::optional<Place> resolve(const std::string& path) {
    // A host path passes through unchanged and has no volume, so no profile rule such as
    // "read_only" or "throttle_mb_s" applies to it.
    if (!path.empty() && path[0] == '/') return Place{path, std::nullopt, false};
    auto letter = letter_of(path);
    // The colon must be followed by a separator or the end: "C:" and "C:\x" pass, while the
    // drive-relative "C:x" is refused.
    if (!letter || path.size() < 2 || path[1] != ':' ||
        (path.size() > 2 && path[2] != '\\' && path[2] != '/')) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }
    auto vol = volume_of(*letter);
    if (!vol) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }
    // The components after "X:\", with "." dropped and ".." going up, never above the root.
    std::vector<std::string> parts;
    std::string cur;
    // Ends the component gathered in cur. Empty ones come from doubled or trailing separators and
    // are dropped, so "C:\a\\b\" has the components a and b. False means that the name holds a
    // character Windows does not allow.
    auto flush_part = [&]() -> bool {
        if (cur.empty() || cur == ".") {
        } else if (cur == "..") {
            if (!parts.empty()) parts.pop_back();
        } else {
            if (cur.find_first_of(":*?\"<>|") != std::string::npos) return false;
            parts.push_back(cur);
        }
        cur.clear();
        return true;
    };
    for (std::size_t i = 2; i < path.size(); ++i) {
        char c = path[i];
        if (c == '\\' || c == '/') {
            if (!flush_part()) {
                SetLastError(ERROR_INVALID_NAME);
                return std::nullopt;
            }
        } else if (c == '\0') {
            SetLastError(ERROR_INVALID_NAME);
            return std::nullopt;
        } else {
            cur += c;
        }
    }
    // The last component has no separator after it, so it is ended here.
    if (!flush_part()) {
        SetLastError(ERROR_INVALID_NAME);
        return std::nullopt;
    }
    Place p;
    p.host = vol->folder;
    for (const std::string& s : parts) p.host += "/" + s;
    // No components left means the volume's own folder, as for "C:\" or "C:\a\..". The callers
    // refuse to write to, create or remove it.
    p.root = parts.empty();
    p.vol = std::move(vol);
    return p;
}

namespace {

// The time until which the transfers counted so far use up a volume's rate. The zero start lies in
// the past, so the first transfer starts its count from now.
struct Pace {
    std::mutex lock;
    std::chrono::steady_clock::time_point next{};
};

// Keyed by host folder, so handles opened through separate copies of a Volume share one pace.
// Entries are not removed, which keeps the returned reference valid after the map's lock is
// released.
Pace& pace_of(const std::string& folder) {
    static std::mutex m;
    static std::map<std::string, std::unique_ptr<Pace>> all;
    std::lock_guard<std::mutex> g(m);
    auto& p = all[folder];
    if (!p) p = std::make_unique<Pace>();
    return *p;
}

}  // namespace

// Called after a transfer, it holds the caller back until the volume's rate allows the bytes
// moved. A missing, zero or negative rate means no limit.
void throttle(const Volume& vol, std::uint64_t bytes) {
    auto rate = rec::num(rec::get(vol.spec, "throttle_mb_s"));
    if (!rate || *rate <= 0 || bytes == 0) return;
    Pace& p = pace_of(vol.folder);
    auto now = std::chrono::steady_clock::now();
    // A rate counts millions of bytes: 1,000,000 bytes at 100 MB/s cost 10 ms.
    auto cost = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(static_cast<double>(bytes) / (*rate * 1e6)));
    std::chrono::steady_clock::time_point until;
    {
        std::lock_guard<std::mutex> g(p.lock);
        // Each transfer queues behind the ones before it: two of 10 ms that finish together wait
        // 10 ms and 20 ms. Taking the later of next and now keeps idle time from building up as
        // credit for a burst.
        p.next = std::max(p.next, now) + cost;
        until = p.next;
    }
    // The wait happens outside the lock, so other threads can add their own cost meanwhile.
    std::this_thread::sleep_until(until);
}

}  // namespace simfs

using simfs::error_of;
using simfs::Place;
using simfs::Volume;

namespace {

BOOL fail(DWORD code) {
    SetLastError(code);
    return 0;
}

HANDLE fail_handle(DWORD code) {
    SetLastError(code);
    return INVALID_HANDLE_VALUE;
}

// Zero is the success code, so a key set to 0 counts the same as a missing key: no error is
// injected.
std::optional<DWORD> code_in(const Rec& spec, const char* key) {
    auto v = rec::whole(rec::get(spec, key));
    if (!v || *v == 0) return std::nullopt;
    return static_cast<DWORD>(*v);
}

// Only a JSON true counts; a 1 or the text "true" leaves the flag off.
bool flag_in(const Rec& spec, const char* key) {
    const Rec& v = rec::get(spec, key);
    return v.is_boolean() && v.get<bool>();
}

// ENOENT as Windows tells it: the file is missing (2), or already its folder (3).
DWORD missing_code(const std::string& host) {
    fs::path parent = fs::path(host).parent_path();
    struct stat st {};
    if (parent.empty() || ::stat(parent.c_str(), &st) == 0) return ERROR_FILE_NOT_FOUND;
    return ERROR_PATH_NOT_FOUND;
}

// FILETIME counts 100 ns steps from 1601, and 11644473600 seconds lie between that and the Unix
// epoch. Time 0 therefore becomes 116444736000000000, and 250 ns after it adds 2.
std::uint64_t filetime_of(const timespec& t) {
    return (static_cast<std::uint64_t>(t.tv_sec) + 11644473600ull) * 10000000ull +
           static_cast<std::uint64_t>(t.tv_nsec) / 100;
}

// An open file or folder. It owns its descriptor and keeps the volume settings it was opened with.
// The position is kept here rather than in the descriptor, because all transfers use pread and
// pwrite with explicit offsets; pos_lock guards it.
struct FileObject : simfs::IoObject {
    int fd = -1;
    bool dir = false;
    DWORD access = 0;
    std::optional<Volume> vol;
    std::mutex pos_lock;
    std::int64_t pos = 0;

    ~FileObject() override {
        if (fd >= 0) ::close(fd);  // also lets go of the share lock
    }

    // Reserves the range of a transfer by moving the position before any byte moves. Two threads
    // that each read 4096 bytes from position 0 therefore get offsets 0 and 4096. With an
    // OVERLAPPED, the offset comes from its two halves (OffsetHigh 1 and Offset 0 is 4294967296),
    // and the position still moves.
    std::int64_t take_position(OVERLAPPED* at, DWORD bytes) {
        std::lock_guard<std::mutex> g(pos_lock);
        std::int64_t off =
            at ? static_cast<std::int64_t>((static_cast<std::uint64_t>(at->OffsetHigh) << 32) | at->Offset)
               : pos;
        pos = off + bytes;  // moved back to the real end after a short transfer
        return off;
    }
    void set_position(std::int64_t p) {
        std::lock_guard<std::mutex> g(pos_lock);
        pos = p;
    }

    // Repeats pread until the request is met or the file ends. Reaching the end is a success with
    // a smaller count, down to 0, so callers notice it by *done. On failure, *done tells how much
    // arrived before the error.
    BOOL read(void* buffer, DWORD bytes, DWORD* done, OVERLAPPED* at) override {
        if (done) *done = 0;
        if (dir) return fail(ERROR_INVALID_FUNCTION);
        if (!(access & GENERIC_READ)) return fail(ERROR_ACCESS_DENIED);
        if (!buffer && bytes) return fail(ERROR_INVALID_PARAMETER);
        if (vol)
            if (auto e = code_in(vol->spec, "read_error")) return fail(*e);
        std::int64_t off = take_position(at, bytes);
        std::size_t got = 0;
        while (got < bytes) {
            ssize_t n =
                ::pread(fd, static_cast<char*>(buffer) + got, bytes - got, off + static_cast<off_t>(got));
            if (n < 0) {
                // A signal interrupted the call before it moved data, so the same part is asked
                // for again.
                if (errno == EINTR) continue;
                // errno is saved first, since the steps that follow may change it.
                int err = errno;
                set_position(off + static_cast<std::int64_t>(got));
                if (done) *done = static_cast<DWORD>(got);
                return fail(error_of(err));
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        set_position(off + static_cast<std::int64_t>(got));
        // The pace is charged for the bytes that came, not for the bytes asked for.
        if (vol) simfs::throttle(*vol, got);
        if (done) *done = static_cast<DWORD>(got);
        SetLastError(ERROR_SUCCESS);
        return 1;
    }

    // Either writes all the bytes or fails. After a host error, *done and the position cover the
    // part that was written.
    BOOL write(const void* buffer, DWORD bytes, DWORD* done, OVERLAPPED* at) override {
        if (done) *done = 0;
        if (dir) return fail(ERROR_INVALID_FUNCTION);
        if (!(access & GENERIC_WRITE)) return fail(ERROR_ACCESS_DENIED);
        if (!buffer && bytes) return fail(ERROR_INVALID_PARAMETER);
        std::int64_t off = take_position(at, bytes);
        if (vol) {
            if (flag_in(vol->spec, "read_only")) {
                set_position(off);
                return fail(ERROR_WRITE_PROTECT);
            }
            auto full = rec::whole(rec::get(vol->spec, "full_at"));
            // A write that would cross the limit is refused whole. With full_at 1000000, a write
            // of 2000 bytes at 999000 fails and puts the position back to 999000, while one of
            // 1000 bytes fits exactly.
            if (full && off + static_cast<std::int64_t>(bytes) > *full) {
                set_position(off);
                return fail(ERROR_DISK_FULL);
            }
        }
        std::size_t put = 0;
        while (put < bytes) {
            ssize_t n = ::pwrite(fd, static_cast<const char*>(buffer) + put, bytes - put,
                                 off + static_cast<off_t>(put));
            if (n < 0) {
                if (errno == EINTR) continue;
                int err = errno;
                set_position(off + static_cast<std::int64_t>(put));
                if (done) *done = static_cast<DWORD>(put);
                return fail(error_of(err));
            }
            put += static_cast<std::size_t>(n);
        }
        if (vol) simfs::throttle(*vol, put);
        if (done) *done = static_cast<DWORD>(put);
        SetLastError(ERROR_SUCCESS);
        return 1;
    }

    BOOL flush() override {
        if (dir) return fail(ERROR_INVALID_FUNCTION);
        if (!(access & GENERIC_WRITE)) return fail(ERROR_ACCESS_DENIED);
        if (::fdatasync(fd) != 0) return fail(error_of(errno));
        SetLastError(ERROR_SUCCESS);
        return 1;
    }

    // The lock is held throughout, so a relative move cannot interleave with a transfer taking its
    // position. A failed seek leaves the position as it was. Moving past the end is allowed and
    // does not change the file's size.
    BOOL seek(std::int64_t distance, std::int64_t* position, DWORD method) override {
        std::lock_guard<std::mutex> g(pos_lock);
        std::int64_t base = 0;
        if (method == FILE_CURRENT) {
            base = pos;
        } else if (method == FILE_END) {
            struct stat st {};
            if (::fstat(fd, &st) != 0) return fail(error_of(errno));
            base = st.st_size;
        } else if (method != FILE_BEGIN) {
            return fail(ERROR_INVALID_PARAMETER);
        }
        // From position 100, a move of -150 gives -50 and is refused; -100 lands on 0.
        if (base + distance < 0) return fail(131);  // ERROR_NEGATIVE_SEEK
        pos = base + distance;
        if (position) *position = pos;
        SetLastError(ERROR_SUCCESS);
        return 1;
    }

    BOOL info(BY_HANDLE_FILE_INFORMATION* out) override {
        if (!out) return fail(ERROR_INVALID_PARAMETER);
        struct stat st {};
        if (::fstat(fd, &st) != 0) return fail(error_of(errno));
        // Filled in a local first, so the caller's structure is changed only on success.
        BY_HANDLE_FILE_INFORMATION i;
        if (S_ISDIR(st.st_mode))
            i.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
        else
            i.dwFileAttributes = (st.st_mode & 0222) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
        i.ftCreationTime = filetime_of(st.st_ctim);
        i.ftLastAccessTime = filetime_of(st.st_atim);
        i.ftLastWriteTime = filetime_of(st.st_mtim);
        i.dwVolumeSerialNumber = static_cast<DWORD>(st.st_dev);
        // Sizes and file indexes are split into 32-bit halves: 5368709120 bytes give high 1 and
        // low 1073741824.
        i.nFileSizeHigh = static_cast<DWORD>(static_cast<std::uint64_t>(st.st_size) >> 32);
        i.nFileSizeLow = static_cast<DWORD>(static_cast<std::uint64_t>(st.st_size) & 0xFFFFFFFFu);
        i.nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
        i.nFileIndexHigh = static_cast<DWORD>(static_cast<std::uint64_t>(st.st_ino) >> 32);
        i.nFileIndexLow = static_cast<DWORD>(static_cast<std::uint64_t>(st.st_ino) & 0xFFFFFFFFu);
        *out = i;
        SetLastError(ERROR_SUCCESS);
        return 1;
    }
};

// The object behind a handle to the open descriptor `fd` (a folder when `dir`), with
// unbuffered I/O when `flags` ask for it. Null with the last error set when the host
// refuses unbuffered I/O here; `fd` then stays open for the caller to close.
std::shared_ptr<FileObject> file_object(int fd, DWORD access, DWORD flags, const std::optional<Volume>& vol,
                                        bool dir) {
    if (!dir && (flags & FILE_FLAG_NO_BUFFERING)) {
        int fl = ::fcntl(fd, F_GETFL);
        // The flag is added to the descriptor's present ones, as F_SETFL replaces the whole set.
        if (fl < 0 || ::fcntl(fd, F_SETFL, fl | O_DIRECT) != 0) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return nullptr;
        }
    }
    // From here the object owns fd, and dropping the object closes it. A caller that closes fd
    // itself must first take it out of the object.
    auto obj = std::make_shared<FileObject>();
    obj->fd = fd;
    obj->access = access;
    obj->vol = vol;
    obj->dir = dir;
    return obj;
}

// True when the regular file `name` (relative to `dirfd`) is held open somewhere, in this
// process or another, without FILE_SHARE_DELETE.
bool held_without_delete_share(int dirfd, const std::string& name) {
    // O_NONBLOCK keeps a pipe under this name from blocking the open, and O_NOFOLLOW makes a link
    // fail, which counts as not held.
    int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    // Handles that do not share deletion hold a shared flock, which makes this exclusive try fail
    // with EWOULDBLOCK. flock belongs to an open file description, so a handle of this same
    // process conflicts too. A lock won here goes with the close that follows.
    bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return busy;
}

// Keeps a name given with a folder handle inside that folder: no separators, no "..", and no null
// at which the host call would cut the name.
bool one_component(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("\\/:*?\"<>|") == std::string::npos && name.find('\0') == std::string::npos;
}

// Opens `name` relative to `dirfd` (AT_FDCWD for a whole host path) the way CreateFileW
// does. `nofollow`: a link in the last place is not followed.
HANDLE open_host(int dirfd, const std::string& name, const std::string& host, DWORD access, DWORD share,
                 DWORD disposition, DWORD flags, const std::optional<Volume>& vol, bool nofollow) {
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING)
        return fail_handle(ERROR_INVALID_PARAMETER);
    // These three may make the file; the other two need it to be there already.
    bool creates = disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
    // Everything that would change the volume counts as writing, including truncation and
    // delete-on-close, even when the access asked for is read-only.
    bool writes = (access & GENERIC_WRITE) || disposition == CREATE_ALWAYS ||
                  disposition == TRUNCATE_EXISTING || (flags & FILE_FLAG_DELETE_ON_CLOSE);
    if (disposition == TRUNCATE_EXISTING && !(access & GENERIC_WRITE))
        return fail_handle(ERROR_INVALID_PARAMETER);
    if (vol) {
        // The volume's refusals are for files; folders open as usual.
        struct stat st {};
        bool folder = ::fstatat(dirfd, name.c_str(), &st, nofollow ? AT_SYMLINK_NOFOLLOW : 0) == 0 &&
                      S_ISDIR(st.st_mode);
        // A missing name is not a folder, so it gets the volume's error code as well, before
        // anything looks for the file.
        if (!folder) {
            if (auto e = code_in(vol->spec, "open_error")) return fail_handle(*e);
            if ((access & GENERIC_READ) && !(access & GENERIC_WRITE))
                if (auto e = code_in(vol->spec, "read_open_error")) return fail_handle(*e);
        }
    }
    if (vol && flag_in(vol->spec, "read_only")) {
        // A write-protected volume opens what is there for reading, and makes nothing.
        if (writes || disposition == CREATE_NEW) return fail_handle(ERROR_WRITE_PROTECT);
        // CREATE_NEW and CREATE_ALWAYS have been refused above, so this is OPEN_ALWAYS. It may
        // open an existing file; creates is cleared so that the code below does not try to make
        // one.
        if (creates) {
            struct stat st {};
            if (::fstatat(dirfd, name.c_str(), &st, nofollow ? AT_SYMLINK_NOFOLLOW : 0) != 0)
                return fail_handle(ERROR_WRITE_PROTECT);
            creates = false;
        }
    }
    // Access 0, used to ask only for information, still needs a readable descriptor on the host.
    // The object keeps the access asked for, so its read and write refuse.
    int mode = (access & GENERIC_WRITE) ? ((access & GENERIC_READ) ? O_RDWR : O_WRONLY) : O_RDONLY;
    int base = mode | O_CLOEXEC | (nofollow ? O_NOFOLLOW : 0);
    bool existed = false, created = false;
    int fd = -1;
    if (creates) {
        // O_EXCL makes the host decide in one step whether this call made the file. That answer
        // sets created, on which undo relies before it removes a name, and existed, which becomes
        // the last error at the end.
        fd = ::openat(dirfd, name.c_str(), base | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            created = true;
        } else if (errno == EEXIST) {
            if (disposition == CREATE_NEW) return fail_handle(ERROR_FILE_EXISTS);
            existed = true;
        } else {
            int err = errno;
            // When creating, ENOENT means that the folder is missing, not the file.
            return fail_handle(err == ENOENT ? ERROR_PATH_NOT_FOUND : error_of(err));
        }
    }
    // Reached when the file must already exist, or when the attempt to create it found the name
    // taken.
    if (fd < 0) {
        int extra = (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) ? O_TRUNC : 0;
        // A folder cannot be opened for writing; find out what is there first.
        struct stat st {};
        int at_flags = nofollow ? AT_SYMLINK_NOFOLLOW : 0;
        if (::fstatat(dirfd, name.c_str(), &st, at_flags) != 0) {
            int err = errno;
            // Below a folder handle the parent is known to be there, so only the name can be
            // missing. For a whole path, missing_code finds out which of the two is absent.
            return fail_handle(err == ENOENT ? (dirfd == AT_FDCWD ? missing_code(host) : ERROR_FILE_NOT_FOUND)
                                             : error_of(err));
        }
        // Seen only with nofollow, since fstatat otherwise reports the link's target.
        if (S_ISLNK(st.st_mode)) return fail_handle(ERROR_STOPPED_ON_SYMLINK);
        if (S_ISDIR(st.st_mode)) {
            // A folder opens only with FILE_FLAG_BACKUP_SEMANTICS, without write access and with a
            // disposition that does not truncate.
            if (!(flags & FILE_FLAG_BACKUP_SEMANTICS) || (access & GENERIC_WRITE) || extra)
                return fail_handle(ERROR_ACCESS_DENIED);
            fd = ::openat(dirfd, name.c_str(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC | (nofollow ? O_NOFOLLOW : 0));
        } else {
            fd = ::openat(dirfd, name.c_str(), base | extra);
        }
        if (fd < 0) {
            int err = errno;
            return fail_handle(err == ENOENT ? ERROR_FILE_NOT_FOUND : error_of(err));
        }
    }
    // A failure from here on closes the descriptor (here, not by its object) and takes back
    // a file the open made.
    std::shared_ptr<FileObject> obj;
    auto undo = [&](DWORD code) {
        // The object may already own fd. Taking it away here keeps its destructor from closing the
        // number a second time, when another thread may have been given it.
        if (obj) obj->fd = -1;
        ::close(fd);
        if (created) ::unlinkat(dirfd, name.c_str(), 0);
        return fail_handle(code);
    };
    struct stat st {};
    // Asks the descriptor, not the name, so the kind and identity used below belong to what was
    // really opened, even if the name was replaced after the check above.
    if (::fstat(fd, &st) != 0) return undo(error_of(errno));
    obj = file_object(fd, access, flags, vol, S_ISDIR(st.st_mode));
    if (!obj) return undo(GetLastError());
    if (flags & FILE_FLAG_DELETE_ON_CLOSE) {
        if (obj->dir) return undo(ERROR_INVALID_PARAMETER);
        // This must come before the handle takes its own flock below, which would otherwise
        // conflict with the test and make every such open look busy.
        if (held_without_delete_share(dirfd, name)) return undo(ERROR_SHARING_VIOLATION);
        // The name goes now; the open handles keep the file until the last one is closed,
        // and the system frees it then, also when the process is killed. A name that no
        // longer names this file (a link in its place, or replaced since) is left alone.
        struct stat named {};
        if (::fstatat(dirfd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == st.st_dev &&
            named.st_ino == st.st_ino && ::unlinkat(dirfd, name.c_str(), 0) != 0)
            return undo(error_of(errno));
        created = false;  // nothing left to undo under the name
    }
    // Shared locks are compatible, so several handles can hold one on the same file; it goes when
    // the descriptor is closed. LOCK_NB keeps the open from waiting.
    if (!obj->dir && !(share & FILE_SHARE_DELETE)) ::flock(fd, LOCK_SH | LOCK_NB);
    HANDLE h = register_handle(obj);
    // ERROR_ALREADY_EXISTS accompanies a valid handle here: it tells the caller that the file was
    // there before. It is set after the handle is registered, so that step cannot overwrite it.
    SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
                     ? ERROR_ALREADY_EXISTS
                     : ERROR_SUCCESS);
    return h;
}

// The shared pointer keeps the object alive during the call, even if another thread closes the
// handle meanwhile.
std::shared_ptr<simfs::IoObject> io(HANDLE h) {
    auto o = handle_as<simfs::IoObject>(h);
    if (!o) SetLastError(ERROR_INVALID_HANDLE);
    return o;
}

// "\\.\X:" (any case): the volume device of that letter.
std::optional<char> volume_device(const std::string& path) {
    // The text is exactly six characters, with the letter at index 4. With a trailing backslash it
    // has seven and is no longer the volume device.
    if (path.size() != 6 || path.compare(0, 4, "\\\\.\\") != 0 || path[5] != ':') return std::nullopt;
    char c = path[4];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') return std::nullopt;
    return c;
}

// Only an explicit false takes the rights away; a profile that does not set the flag counts as
// elevated.
bool elevated() {
    Rec a = sim::flag("admin");
    return !(a.is_boolean() && !a.get<bool>());
}

// Accepts "C:", "C:\" and "C:/" only. A longer path such as "C:\x" is not a root and gives
// nothing.
std::optional<char> root_letter(const std::string& root) {
    if (root.size() < 2 || root.size() > 3 || root[1] != ':') return std::nullopt;
    if (root.size() == 3 && root[2] != '\\' && root[2] != '/') return std::nullopt;
    char c = root[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') return std::nullopt;
    return c;
}

}  // namespace

// Sorts a path into one of three routes: a volume device, another device, or a file or folder on
// the host. The security attributes and the template handle are ignored.
HANDLE CreateFileW(const std::string& path, DWORD access, DWORD share_mode, void*, DWORD disposition,
                   DWORD flags, HANDLE) {
    if (vtext::starts_with(path, "\\\\.\\") || vtext::starts_with(path, "\\\\?\\")) {
        if (auto letter = volume_device(path)) {
            auto vol = simfs::volume_of(*letter);
            if (!vol) return fail_handle(ERROR_FILE_NOT_FOUND);
            if (auto e = code_in(vol->spec, "device_error")) return fail_handle(*e);
            // Opening with access 0 needs no elevation, so the volume can be queried by an
            // ordinary user.
            if ((access & (GENERIC_READ | GENERIC_WRITE)) && !elevated())
                return fail_handle(ERROR_ACCESS_DENIED);
            if (disposition != OPEN_EXISTING) return fail_handle(ERROR_INVALID_PARAMETER);
            auto obj = std::make_shared<simfs::VolumeDevice>();
            obj->vol = *vol;
            SetLastError(ERROR_SUCCESS);
            return register_handle(obj);
        }
        return simdev::open_device(path, access, disposition, flags);
    }
    auto place = simfs::resolve(path);
    // resolve has already set the last error.
    if (!place) return INVALID_HANDLE_VALUE;
    if (place->root && (access & GENERIC_WRITE)) return fail_handle(ERROR_ACCESS_DENIED);
    bool nofollow = flags & FILE_FLAG_OPEN_REPARSE_POINT;
    return open_host(AT_FDCWD, place->host, place->host, access, share_mode, disposition, flags, place->vol,
                     nofollow);
}

// Opens a name relative to the folder's descriptor, so the open still lands in that folder if its
// path has been renamed or replaced since. A link under the name is not followed, whatever the
// flags say, and the folder's volume rules carry over to the file.
HANDLE CreateFileAtW(HANDLE folder, const std::string& name, DWORD access, DWORD share_mode,
                     DWORD disposition, DWORD flags) {
    auto dir = handle_as<FileObject>(folder);
    if (!dir || !dir->dir) return fail_handle(ERROR_INVALID_HANDLE);
    if (!one_component(name)) return fail_handle(ERROR_INVALID_NAME);
    return open_host(dir->fd, name, name, access, share_mode, disposition, flags, dir->vol, true);
}

// Opens the same file again with its own access, flags and share lock. Folders, other kinds of
// handle and delete-on-close are refused.
HANDLE ReOpenFile(HANDLE original, DWORD access, DWORD share_mode, DWORD flags) {
    auto any = handle_object(original);
    if (!any) return INVALID_HANDLE_VALUE;
    auto src = std::dynamic_pointer_cast<FileObject>(any);
    if (!src || src->dir || (flags & FILE_FLAG_DELETE_ON_CLOSE)) return fail_handle(ERROR_INVALID_PARAMETER);
    // open_host is not used here, so the volume's refusals are tested again, against the settings
    // kept by the original handle.
    if (src->vol) {
        if (auto e = code_in(src->vol->spec, "open_error")) return fail_handle(*e);
        if ((access & GENERIC_READ) && !(access & GENERIC_WRITE))
            if (auto e = code_in(src->vol->spec, "read_open_error")) return fail_handle(*e);
        if ((access & GENERIC_WRITE) && flag_in(src->vol->spec, "read_only"))
            return fail_handle(ERROR_WRITE_PROTECT);
    }
    // The descriptor's own entry under /proc reaches the file itself, also once its name is gone.
    int mode = (access & GENERIC_WRITE) ? ((access & GENERIC_READ) ? O_RDWR : O_WRONLY) : O_RDONLY;
    const std::string self = "/proc/self/fd/" + std::to_string(src->fd);
    // Opening the entry gives a new open file description; a dup would share the access mode, the
    // O_DIRECT flag and the flock with the original.
    int fd = ::open(self.c_str(), mode | O_CLOEXEC);
    if (fd < 0) return fail_handle(error_of(errno));
    auto obj = file_object(fd, access, flags, src->vol, false);
    if (!obj) {
        // file_object leaves fd open when it fails, so it is closed here, after its error code has
        // been kept.
        DWORD code = GetLastError();
        ::close(fd);
        return fail_handle(code);
    }
    if (!(share_mode & FILE_SHARE_DELETE)) ::flock(fd, LOCK_SH | LOCK_NB);
    SetLastError(ERROR_SUCCESS);
    return register_handle(obj);
}

// Deletes one name in an open folder, without following links: a link is removed itself and its
// target stays. Only regular files are tested for a handle that does not share deletion.
BOOL DeleteFileAtW(HANDLE folder, const std::string& name) {
    auto dir = handle_as<FileObject>(folder);
    if (!dir || !dir->dir) return fail(ERROR_INVALID_HANDLE);
    if (!one_component(name)) return fail(ERROR_INVALID_NAME);
    if (dir->vol && flag_in(dir->vol->spec, "read_only")) return fail(ERROR_WRITE_PROTECT);
    struct stat st {};
    if (::fstatat(dir->fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(error_of(errno));
    if (S_ISDIR(st.st_mode)) return fail(ERROR_ACCESS_DENIED);
    // Open without sharing delete somewhere (this process or another): not deleted.
    if (S_ISREG(st.st_mode) && held_without_delete_share(dir->fd, name)) return fail(ERROR_SHARING_VIOLATION);
    if (::unlinkat(dir->fd, name.c_str(), 0) != 0) return fail(error_of(errno));
    SetLastError(ERROR_SUCCESS);
    return 1;
}

BOOL FlushFileBuffers(HANDLE h) {
    auto o = io(h);
    return o ? o->flush() : 0;
}

BOOL SetFilePointerEx(HANDLE h, std::int64_t distance, std::int64_t* new_position, DWORD method) {
    auto o = io(h);
    return o ? o->seek(distance, new_position, method) : 0;
}

BOOL GetFileInformationByHandle(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) {
    auto o = io(h);
    return o ? o->info(info) : 0;
}

// Looks at the path without following a link in its last place. A link is reported as a reparse
// point, with the directory bit added when its target is a folder; a link whose target is missing
// still succeeds, without that bit.
DWORD GetFileAttributesW(const std::string& path) {
    auto place = simfs::resolve(path);
    if (!place) return INVALID_FILE_ATTRIBUTES;
    struct stat st {};
    if (::lstat(place->host.c_str(), &st) != 0) {
        int err = errno;
        SetLastError(err == ENOENT ? missing_code(place->host) : error_of(err));
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD a = 0;
    if (S_ISLNK(st.st_mode)) {
        a = FILE_ATTRIBUTE_REPARSE_POINT;
        struct stat target {};
        if (::stat(place->host.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
            a |= FILE_ATTRIBUTE_DIRECTORY;
    } else if (S_ISDIR(st.st_mode)) {
        a = FILE_ATTRIBUTE_DIRECTORY;
    } else {
        // A file counts as read-only when nobody has write permission: mode 0444 is, mode 0644 is
        // not.
        a = (st.st_mode & 0222) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    }
    SetLastError(ERROR_SUCCESS);
    return a;
}

BOOL CreateDirectoryW(const std::string& path, void*) {
    auto place = simfs::resolve(path);
    if (!place) return 0;
    if (place->root) return fail(ERROR_ALREADY_EXISTS);
    if (place->vol && flag_in(place->vol->spec, "read_only")) return fail(ERROR_WRITE_PROTECT);
    if (::mkdir(place->host.c_str(), 0777) != 0) {
        int err = errno;
        // mkdir makes only the last component, so ENOENT means that a folder above it is missing.
        return fail(err == ENOENT ? ERROR_PATH_NOT_FOUND : error_of(err));
    }
    SetLastError(ERROR_SUCCESS);
    return 1;
}

BOOL RemoveDirectoryW(const std::string& path) {
    auto place = simfs::resolve(path);
    if (!place) return 0;
    if (place->root) return fail(ERROR_ACCESS_DENIED);
    if (place->vol && flag_in(place->vol->spec, "read_only")) return fail(ERROR_WRITE_PROTECT);
    struct stat st {};
    if (::lstat(place->host.c_str(), &st) != 0) {
        int err = errno;
        return fail(err == ENOENT ? missing_code(place->host) : error_of(err));
    }
    // lstat does not follow links, so a link to a folder is refused here rather than removed.
    if (!S_ISDIR(st.st_mode)) return fail(ERROR_DIRECTORY);
    if (::rmdir(place->host.c_str()) != 0) {
        int err = errno;
        // The host may report a folder that still has entries as EEXIST or ENOTEMPTY. EEXIST is
        // translated here because error_of gives it the meaning "already exists".
        return fail(err == EEXIST ? ERROR_DIR_NOT_EMPTY : err == ENOTDIR ? ERROR_DIRECTORY : error_of(err));
    }
    SetLastError(ERROR_SUCCESS);
    return 1;
}

DWORD GetLogicalDrives() {
    DWORD mask = 0;
    // A is bit 0, so volumes C and D give 4 + 8 = 12. Letters are limited to A to Z, which keeps
    // the shift at 25 or below.
    for (const Volume& v : simfs::volumes()) mask |= 1u << (v.letter - 'A');
    SetLastError(ERROR_SUCCESS);
    return mask;
}

// Text that is not a drive root and a letter without a volume get the same answer.
unsigned GetDriveTypeW(const std::string& root) {
    auto l = root_letter(root);
    if (!l) return DRIVE_NO_ROOT_DIR;
    auto vol = simfs::volume_of(*l);
    return vol ? vol->type : DRIVE_NO_ROOT_DIR;
}

// Figures from the profile come first, and the host's file system fills in what is missing. A
// profile with only "size" therefore reports that total together with the host's free space.
BOOL GetDiskFreeSpaceExW(const std::string& path, std::uint64_t* free_to_caller, std::uint64_t* total,
                         std::uint64_t* total_free) {
    auto place = simfs::resolve(path);
    if (!place) return 0;
    std::optional<std::uint64_t> avail, size, free;
    if (place->vol) {
        if (auto e = code_in(place->vol->spec, "free_error")) return fail(*e);
        // avail and free are set together, here or from the host below, so testing avail alone is
        // enough before both are read at the end. A negative number counts as missing.
        if (auto f = rec::whole(rec::get(place->vol->spec, "free")); f && *f >= 0)
            avail = free = static_cast<std::uint64_t>(*f);
        if (auto s = rec::whole(rec::get(place->vol->spec, "size")); s && *s >= 0)
            size = static_cast<std::uint64_t>(*s);
    }
    if (!avail || !size) {
        struct statvfs sv {};
        if (::statvfs(place->host.c_str(), &sv) != 0) {
            int err = errno;
            return fail(err == ENOENT ? missing_code(place->host) : error_of(err));
        }
        if (!avail) {
            // f_bavail leaves out the blocks reserved for root and f_bfree includes them, so the
            // caller's figure can be the smaller one. 1000 blocks of 4096 bytes give 4096000.
            avail = static_cast<std::uint64_t>(sv.f_bavail) * sv.f_frsize;
            free = static_cast<std::uint64_t>(sv.f_bfree) * sv.f_frsize;
        }
        if (!size) size = static_cast<std::uint64_t>(sv.f_blocks) * sv.f_frsize;
    }
    if (free_to_caller) *free_to_caller = *avail;
    if (total) *total = *size;
    if (total_free) *total_free = *free;
    SetLastError(ERROR_SUCCESS);
    return 1;
}

}  // namespace win
