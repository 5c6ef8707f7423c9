#pragma once
// The drive speed test. It measures a drive through one ordinary file on one of the drive's
// volumes, never through the raw disk: it writes the test file, reads it back, reads and
// writes it at random in 4 KiB blocks and deletes it; nothing else on the drive is touched.
// Every transfer bypasses the system's file cache, so the figures are the drive's own. The
// file is made for deletion on close: the system deletes it with its last handle, also when
// the program is killed.
//
// The program runs with administrator rights and the test folder may be one that other
// users can write to, so no link is ever followed: the folder is opened without following
// a link, the file is made relative to that folder handle and every later handle is
// reopened from the first, never by name, and a test folder or file that is a link is
// refused.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/vesk_record.h"
#include "engine/eng_verdict.h"
#include "platform/win_files.h"

namespace vesk_disk_speed {

// ---- the Windows layer ----
inline constexpr win::DWORD GENERIC_READ = 0x80000000;
inline constexpr win::DWORD GENERIC_WRITE = 0x40000000;
inline constexpr win::DWORD SHARE_RW = 3;
inline constexpr win::DWORD CREATE_ALWAYS = 2;
inline constexpr win::DWORD OPEN_EXISTING = 3;
inline constexpr win::DWORD NO_BUFFERING = 0x20000000;
inline constexpr win::HANDLE INVALID = win::INVALID_HANDLE_VALUE;
inline constexpr win::DWORD IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS = 0x00560000;
inline constexpr std::uint64_t SIZE = 1073741824;  // the test file; also the base of the free-space rule
inline constexpr const char FILE_NAME[] = "Kelvaro_speed_test.tmp";
inline constexpr const char DIR_NAME[] = "Kelvaro_speed_test";  // made at a volume's root when needed

// A failed open, read or write: the Windows error code, a short lower-case text and, for
// an open, the path.
struct IoError : std::runtime_error {
    IoError(win::DWORD code, const std::string& text, std::string path = "")
        : std::runtime_error(text), code(code), path(std::move(path)) {}
    win::DWORD code;
    std::string path;
};
// A buffer that could not be had.
struct OutOfMemory : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The record that gives one read or write its file position.
using OVL_ = win::OVERLAPPED;
OVL_ _at(std::uint64_t off);

// One page-aligned I/O buffer of random bytes (one draw of at most 1 MiB from the system's
// cryptographic source, repeated), so drives that compress data cannot look faster.
class Buf_ {
  public:
    // Throws OutOfMemory("couldn't reserve memory for the test").
    explicit Buf_(std::size_t n);
    ~Buf_() { free(); }
    Buf_(const Buf_&) = delete;
    Buf_& operator=(const Buf_&) = delete;
    // Releases the memory; a second call does nothing.
    void free();

    std::size_t n;
    void* p = nullptr;  // null once freed
};

// The test folder, held open without following links, the test file's path (for
// messages) and, once the run has made it, the file's one open by name, held for the whole
// run: every other handle of the run is reopened from it, never from the name.
struct TestFile {
    win::HANDLE folder = INVALID;
    std::string path;
    win::HANDLE file = INVALID;
};
// Opens the test folder `path` without following a link; INVALID (last error set) when it
// cannot be opened, or is a link (ERROR_STOPPED_ON_SYMLINK) or no folder (ERROR_DIRECTORY).
win::HANDLE _open_folder(const std::string& path);
// Makes a fresh, empty test file in the folder for unbuffered reads and writes (a leftover
// is deleted first; one that is a link is refused) and returns its handle, shared for
// reading and writing only. The system deletes the file when its last handle is closed,
// also when the process is killed; the run reaches it only through this handle from then
// on. Throws IoError(code, "couldn't open the test file", path).
win::HANDLE _create(const TestFile& file);
// A new handle to the run's test file (`file.file`) for unbuffered I/O, read-only or read
// and write, with its own file position; the name is not looked up. Throws IoError(code,
// "couldn't open the test file", path).
win::HANDLE _open(const TestFile& file, bool write);

// The bytes available to the caller on the volume whose root is `root` ("C:\"); nothing,
// with the thread's last error saying why, when the query fails.
std::optional<std::uint64_t> _free(const std::string& root);
// One lettered removable or fixed volume: the physical disks it lives on and its bytes
// available. `error` is the code with which its volume or extents query failed (its disks
// are then unknown); `free_error` the code of a failed free-space query (`free` is then
// nothing). A removable volume without a medium is no volume.
struct Volume {
    std::string letter;
    std::set<std::int64_t> disks;
    std::optional<std::uint64_t> free;
    win::DWORD error = 0;
    win::DWORD free_error = 0;
};
// One sweep of the lettered removable and fixed volumes, in letter order.
std::vector<Volume> volumes();
// The volumes of one physical disk, the most available first (a volume whose free space
// could not be read last), ties in letter order; and the error of the first volume whose
// disks could not be read, 0 when every one was read. No volumes and no error: the disk
// has no drive letter; no volumes and an error: its letters could not be read.
struct DiskVolumes {
    std::vector<Volume> volumes;
    win::DWORD error = 0;
};
// The volumes of disk `number` in `volumes` (a whole number, or text holding one; anything
// else throws std::invalid_argument).
DiskVolumes volumes_of_disk(const std::vector<Volume>& volumes, const Rec& number);
// The same from a sweep of its own; the number is checked before any volume is opened.
DiskVolumes volumes_of_disk(const Rec& number);

// Where the test file of a disk goes: the folder, the volume's letter and its free bytes;
// or no folder, the letter considered (or none) and in `reason` why the disk can't be
// tested: no drive letter, letters or free space that could not be read, too little room.
struct Place {
    std::optional<std::string> folder;
    std::optional<std::string> letter;
    std::uint64_t free = 0;
    std::string reason;
};
Place test_folder(const Rec& number);

// ---- the run ----
inline constexpr std::uint64_t WRITE_BLOCK = 33554432;  // one sequential write
inline constexpr std::uint64_t READ_BLOCK = 1048576;    // one sequential read
inline constexpr int READ_THREADS = 4;                  // readers of one read pass
inline constexpr double SEQ_SECS = 8.0;                 // time limit of one sequential pass
inline constexpr double RND_SECS = 3.0;                 // time limit of each random phase
inline constexpr int PASSES = 3;                        // most passes per direction
inline constexpr double BUDGET = 1.5;                   // a direction's passes get seq_secs x BUDGET

// The result of one run. A successful run has every figure; the error form has `error`
// (a sentence for the user), the letter when one is known and the figures measured so far.
struct SpeedResult {
    std::optional<std::string> error;
    std::optional<std::string> letter;
    std::optional<std::int64_t> write;      // best sequential write, MB/s
    std::optional<std::int64_t> tested_mb;  // MB written by the first pass, tested by every phase
    std::optional<std::int64_t> read;       // best sequential read, MB/s
    std::optional<double> rnd_read;         // random 4 KiB reads, MB/s, one decimal
    std::optional<std::int64_t> iops_read;
    std::optional<double> rnd_write;  // random 4 KiB writes, MB/s, one decimal
    std::optional<std::int64_t> iops_write;
    std::optional<double> secs;  // wall-clock seconds of the run, one decimal

    // The keyed form that the program stores and reports: error form "error", "letter"
    // (null when unknown), then the figures; success "letter" then the figures.
    Rec record() const;
};

using Progress = std::function<void(const std::string& text, double fraction)>;
using StopTest = std::function<bool()>;  // called on the run's thread and its reader threads

// One speed test. `number`: the physical disk, used to find the folder when `folder` is not
// given; with a folder there is no volume lookup or free-space check and the letter is the
// folder's first character. `size`: the most bytes to write (a positive multiple of 4096).
// Blocks the caller for the whole test and removes everything it made before it returns;
// a run that is killed leaves no test file, and a test folder it made goes as soon as it
// is empty (at the latest the next start's sweep removes it).
// Throws only for failures other than I/O errors and allocation failures.
SpeedResult run(const Rec& number = nullptr, const std::optional<std::string>& folder = std::nullopt,
                std::uint64_t size = SIZE, Progress progress = {}, StopTest stop = {},
                double seq_secs = SEQ_SECS, double rnd_secs = RND_SECS);

// The pass rule: after a pass of `dt` seconds that brought its direction to `spent`, one
// more pass runs only when another as long still fits in seq_secs x BUDGET.
bool _another_pass(double spent, double dt, double seq_secs);

// Removes what runs that ended without their clean-up left behind (a run killed before
// its file was made, or one of an older version): the test file in the folder named by
// TEMP, and the test folder (with its file) at the root of every lettered fixed volume.
// Does nothing while a run of this process goes on; a file that another process holds open
// stays.
void remove_leftovers();

// ---- the verdict ----
// The sequential read speed that most healthy drives of a kind reach (good) and below
// which one is slow, with the kind's name in the sentences.
struct Expect {
    const char* kind;
    int good;
    int slow;
    const char* name;
};
inline constexpr Expect EXPECT[] = {
    {"nvme", 1500, 800, "an NVMe SSD"},
    {"ssd", 400, 250, "a SATA SSD"},
    {"hdd", 80, 50, "a laptop hard disk"},
};

// The verdict on a speed test result (a SpeedResult record, or null) for a drive of kind
// `kind` ("nvme", "ssd", "hdd", "usb"; null or any other text is not judged). Only the
// sequential read speed counts; a missing read counts as 0. A result with an error, or no
// result, gives ("info", "").
eng::Verdict verdict(const Rec& kind, const Rec& result);
eng::Verdict verdict(const Rec& kind, const SpeedResult& result);

}  // namespace vesk_disk_speed

namespace spd = vesk_disk_speed;
