#pragma once
// Handles. Every object that a platform call opens (a file, a device, a pipe, a registry
// key, a library) is entered in one table that counts opens and closes, so tests can show
// that nothing a reader opened stays open.
#include <cstddef>
#include <memory>

#include "platform/win_types.h"

namespace win {

struct OVERLAPPED;

// The state behind one handle; each family derives its own. ReadFile and WriteFile reach
// the object's read and write; an object that cannot be read or written keeps the
// defaults, which fail with ERROR_INVALID_FUNCTION.
struct HandleObject {
    virtual ~HandleObject() = default;
    virtual BOOL read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped);
    virtual BOOL write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped);
};

// Enters `obj` in the table and returns its new handle.
HANDLE register_handle(std::shared_ptr<HandleObject> obj);
// The object behind `h`, or null (last error ERROR_INVALID_HANDLE) when `h` is not open.
std::shared_ptr<HandleObject> handle_object(HANDLE h);
template <class T>
std::shared_ptr<T> handle_as(HANDLE h) {
    return std::dynamic_pointer_cast<T>(handle_object(h));
}
// Closes `h`: false with ERROR_INVALID_HANDLE when it is not open. The object itself goes
// when its last handle is closed.
BOOL CloseHandle(HANDLE h);

// The pseudo handle of this process (its value is INVALID_HANDLE_VALUE, as on Windows).
HANDLE GetCurrentProcess();
inline constexpr DWORD DUPLICATE_SAME_ACCESS = 0x00000002;
// A second handle to the object behind `source`, within this process only (both process
// handles GetCurrentProcess()); options DUPLICATE_SAME_ACCESS. ERROR_INVALID_HANDLE when
// `source` is not open, ERROR_NOT_SUPPORTED for another process.
BOOL DuplicateHandle(HANDLE source_process, HANDLE source, HANDLE target_process, HANDLE* target,
                     DWORD access, BOOL inherit, DWORD options);

// Reads up to `size` bytes into `buffer`; `*done` holds the count read. TRUE with zero
// bytes read is the end of a file. Synchronous calls only on pipes (`overlapped` null).
BOOL ReadFile(HANDLE h, void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped);
// Writes `size` bytes from `buffer`; `*done` holds the count written.
BOOL WriteFile(HANDLE h, const void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped);

struct HandleCounts {
    std::size_t opened = 0;
    std::size_t closed = 0;
    std::size_t open() const { return opened - closed; }
};
HandleCounts handle_counts();

}  // namespace win
