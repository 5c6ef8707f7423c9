#pragma once
// Descriptors behind handles on this platform: pipe ends and the other descriptors that
// the platform opens for a handle, with the errno to Windows error code mapping they share.
#include <memory>

#include "platform/win_handles.h"

namespace win::fdh {

// One descriptor; closed with its last handle. ReadFile and WriteFile are read(2) and
// write(2) on it (a write goes on until every byte is written or it fails).
struct FdObject : HandleObject {
    explicit FdObject(int fd) : fd(fd) {}
    ~FdObject() override;
    BOOL read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) override;
    BOOL write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) override;
    int fd;
    bool pipe = true;  // a pipe end: the end of the data is ERROR_BROKEN_PIPE
};

// A new handle that owns `fd`.
HANDLE register_fd(int fd, bool pipe = true);
// The descriptor behind `h`, or -1 (ERROR_INVALID_HANDLE) when `h` is not a descriptor.
int fd_of(HANDLE h);

// The Windows error code for an errno value.
DWORD error_of(int errno_value);
// Writes to a pipe whose reader is gone fail with EPIPE instead of ending the process.
void ignore_sigpipe();

// A child learns the handles it inherits from this environment entry:
// VESK_HANDLES=<handle>:<descriptor>,... (decimal); the handle table enters them under the
// same values before anything else is opened.
inline constexpr char INHERIT_KEY[] = "VESK_HANDLES";

}  // namespace win::fdh
