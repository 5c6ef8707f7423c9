// The handle table, the per-thread last error and the system's texts for error codes.
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "core/vesk_format.h"
#include "platform/linux/fd_handles.h"
#include "platform/win_handles.h"
#include "platform/win_ioctl.h"
#include "platform/win_types.h"

namespace win {

namespace {
// Each thread has its own copy, so a failure in one thread can't overwrite the code another is
// about to read.
thread_local DWORD t_last_error = 0;

// The lock guards the map, the next value and the counts together. The constructor needs no lock,
// because it runs inside the one-time initialisation of the static in table().
struct Table {
    std::mutex lock;
    std::map<HANDLE, std::shared_ptr<HandleObject>> objects;
    // Values go up in steps of four: 0x100, 0x104, 0x108. A closed value isn't handed out again,
    // so a stale handle fails its lookup instead of reaching a newer object.
    HANDLE next = 0x100;
    HandleCounts counts;

    // The handles this process inherited from its creator, under their values there.
    Table() {
        // The variable holds comma-separated "handle:fd" pairs in decimal. With "256:5,260:7",
        // handle 256 wraps descriptor 5 and 260 wraps 7. An unset variable gives an empty string,
        // and the loop doesn't run.
        const char* list = std::getenv(fdh::INHERIT_KEY);
        std::string rest = list ? list : "";
        while (!rest.empty()) {
            std::size_t comma = rest.find(',');
            std::string item = rest.substr(0, comma);
            rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
            std::size_t colon = item.find(':');
            if (colon == std::string::npos) continue;
            auto h = numfmt::parse_int(item.substr(0, colon));
            auto fd = numfmt::parse_int(item.substr(colon + 1));
            // A pair is skipped, not fatal, when a number doesn't parse, the handle isn't
            // positive, the descriptor lies outside 0 to 1048576, or the handle came earlier in
            // the list. The first of two equal handles wins.
            if (!h || !fd || *h <= 0 || *fd < 0 || *fd > 1 << 20 || objects.count(*h)) continue;
            objects[*h] = std::make_shared<fdh::FdObject>(static_cast<int>(*fd));
            ++counts.opened;
            // Keeps new handles above the inherited ones and on a multiple of four: after 260 the
            // next is 264, and after 257 it is (257 + 4) rounded down to 260.
            if (*h >= next) next = (*h + 4) & ~HANDLE(3);
        }
    }
};
Table& table() {
    static Table t;
    return t;
}

const std::map<DWORD, const char*>& messages() {
    static const std::map<DWORD, const char*> m = {
        {0, "The operation completed successfully."},
        {1, "Incorrect function."},
        {2, "The system cannot find the file specified."},
        {3, "The system cannot find the path specified."},
        {4, "The system cannot open the file."},
        {5, "Access is denied."},
        {6, "The handle is invalid."},
        {8, "Not enough memory resources are available to process this command."},
        {13, "The data is invalid."},
        {19, "The media is write protected."},
        {21, "The device is not ready."},
        {23, "Data error (cyclic redundancy check)."},
        {31, "A device attached to the system is not functioning."},
        {32, "The process cannot access the file because it is being used by another process."},
        {39, "The disk is full."},
        {50, "The request is not supported."},
        {80, "The file exists."},
        {87, "The parameter is incorrect."},
        {109, "The pipe has been ended."},
        {112, "There is not enough space on the disk."},
        {122, "The data area passed to a system call is too small."},
        {123, "The filename, directory name, or volume label syntax is incorrect."},
        {127, "The specified procedure could not be found."},
        {131, "An attempt was made to move the file pointer before the beginning of the file."},
        {145, "The directory is not empty."},
        {183, "Cannot create a file when that file already exists."},
        {193, "%1 is not a valid Win32 application."},
        {206, "The filename or extension is too long."},
        {223, "The file size exceeds the limit allowed and cannot be saved."},
        {232, "The pipe is being closed."},
        {258, "The wait operation timed out."},
        {259, "No more data is available."},
        {267, "The directory name is invalid."},
        {487, "Attempt to access invalid address."},
        {681, "The create operation stopped after reaching a symbolic link."},
        {1117, "The request could not be performed because of an I/O device error."},
        {1450, "Insufficient system resources exist to complete the requested service."},
    };
    return m;
}
}  // namespace

DWORD GetLastError() {
    return t_last_error;
}
void SetLastError(DWORD code) {
    t_last_error = code;
}

// Code 5 gives "Access is denied."; a code outside the table, such as 7, gives "Unknown error
// (7).". Placeholders such as %1 stay in the text as they are.
std::string system_message(DWORD code) {
    auto it = messages().find(code);
    if (it != messages().end()) return it->second;
    return "Unknown error (" + std::to_string(code) + ").";
}

// The default for objects that can't be read: a subclass overrides it to support ReadFile. The
// count is zeroed so that a caller never sees a stale one.
BOOL HandleObject::read(void*, DWORD, DWORD* done, OVERLAPPED*) {
    if (done) *done = 0;
    SetLastError(ERROR_INVALID_FUNCTION);
    return 0;
}

BOOL HandleObject::write(const void*, DWORD, DWORD* done, OVERLAPPED*) {
    if (done) *done = 0;
    SetLastError(ERROR_INVALID_FUNCTION);
    return 0;
}

// The table takes a share of the object and keeps it alive until CloseHandle removes this entry.
HANDLE register_handle(std::shared_ptr<HandleObject> obj) {
    Table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    HANDLE h = t.next;
    t.next += 4;
    t.objects[h] = std::move(obj);
    ++t.counts.opened;
    return h;
}

// The caller gets its own share, so the object outlives a CloseHandle from another thread during a
// read or write. A null result comes with ERROR_INVALID_HANDLE set for the calling thread.
std::shared_ptr<HandleObject> handle_object(HANDLE h) {
    Table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.objects.find(h);
    if (it == t.objects.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}

BOOL CloseHandle(HANDLE h) {
    // Declared before the guard's block, so the last reference may go only after the unlock. A
    // destructor that closed another handle under this non-recursive lock would deadlock.
    std::shared_ptr<HandleObject> obj;  // destroyed outside the lock
    Table& t = table();
    {
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.objects.find(h);
        if (it == t.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        obj = std::move(it->second);
        t.objects.erase(it);
        ++t.counts.closed;
    }
    return 1;
}

// A pseudo handle that isn't in the table; DuplicateHandle compares its process arguments with it.
HANDLE GetCurrentProcess() {
    return INVALID_HANDLE_VALUE;
}

// Both handles share one object, so state kept in it is seen through either, and it lives until
// both are closed. Only copies within this process with exactly DUPLICATE_SAME_ACCESS are
// accepted; combined options fail.
BOOL DuplicateHandle(HANDLE source_process, HANDLE source, HANDLE target_process, HANDLE* target, DWORD, BOOL,
                     DWORD options) {
    if (source_process != GetCurrentProcess() || target_process != GetCurrentProcess()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    if (!target || options != DUPLICATE_SAME_ACCESS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto obj = handle_object(source);
    if (!obj) return 0;
    *target = register_handle(std::move(obj));
    SetLastError(ERROR_SUCCESS);
    return 1;
}

// The table lock is held only for the lookup, so a read that blocks doesn't stop other threads
// from using their handles.
BOOL ReadFile(HANDLE h, void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) {
    // Cleared before the lookup, so the count is zero for an invalid handle too.
    if (done) *done = 0;
    auto obj = handle_object(h);
    if (!obj) return 0;
    return obj->read(buffer, size, done, overlapped);
}

BOOL WriteFile(HANDLE h, const void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) {
    if (done) *done = 0;
    auto obj = handle_object(h);
    if (!obj) return 0;
    return obj->write(buffer, size, done, overlapped);
}

// Returns a copy taken under the lock, so the two counts belong to the same moment. Opened minus
// closed is the number of entries in the table, inherited and duplicated handles included.
HandleCounts handle_counts() {
    Table& t = table();
    std::lock_guard<std::mutex> g(t.lock);
    return t.counts;
}

}  // namespace win
