// Pipes and descriptor handles: pipe2(2), poll(2) and FIONREAD for PeekNamedPipe, and the
// errno values of the descriptor calls as Windows error codes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/linux/fd_handles.h"
#include "platform/win_pipes.h"
#include "platform/win_process.h"

namespace win {

namespace fdh {

// The object owns its descriptor, which is closed when the last shared reference to it goes.
FdObject::~FdObject() {
    if (fd >= 0) ::close(fd);
}

// Synchronous only: an OVERLAPPED is refused, and done is required because it carries the count.
BOOL FdObject::read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) {
    if (done) *done = 0;
    if (overlapped || !done || (size && !buffer)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    ssize_t n;
    do {
        n = ::read(fd, buffer, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        SetLastError(error_of(errno));
        return 0;
    }
    *done = static_cast<DWORD>(n);
    // The size test matters because a read of 0 bytes also returns 0 without meaning the end. For
    // a descriptor not marked as a pipe, the end is a success with *done at 0.
    if (n == 0 && size > 0 && pipe) {
        // A pipe whose every write end is closed: Windows fails the read.
        SetLastError(ERROR_BROKEN_PIPE);
        return 0;
    }
    SetLastError(ERROR_SUCCESS);
    return 1;
}

BOOL FdObject::write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED* overlapped) {
    if (done) *done = 0;
    if (overlapped || !done || (size && !buffer)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Without this, writing to a pipe with no reader would kill the process by SIGPIPE instead of
    // failing with EPIPE.
    ignore_sigpipe();
    const char* p = static_cast<const char*>(buffer);
    DWORD left = size;
    // One write call may take only part of the data, so the loop goes on until all is written.
    // After a failure *done still tells how many bytes went out before it.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            SetLastError(error_of(errno));
            return 0;
        }
        p += n;
        left -= static_cast<DWORD>(n);
        *done += static_cast<DWORD>(n);
    }
    SetLastError(ERROR_SUCCESS);
    return 1;
}

// Hands the descriptor over to the new handle's object; the caller must not close it as well.
HANDLE register_fd(int fd, bool pipe) {
    auto obj = std::make_shared<FdObject>(fd);
    obj->pipe = pipe;
    return register_handle(obj);
}

// The descriptor is only lent: it still belongs to the handle's object and may be closed once that
// handle is.
int fd_of(HANDLE h) {
    auto obj = handle_as<FdObject>(h);
    if (!obj) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    return obj->fd;
}

// Takes the errno value as an argument, so callers must pick it up before another call overwrites
// it. EAGAIN becomes a lack of resources, which is how a refused process start shows up.
DWORD error_of(int e) {
    switch (e) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE:
            return 4;  // ERROR_TOO_MANY_OPEN_FILES
        case EACCES:
        case EPERM:
        case EISDIR:
            return ERROR_ACCESS_DENIED;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EROFS:
            return 19;  // ERROR_WRITE_PROTECT
        case EBUSY:
        case ETXTBSY:
            return 32;  // ERROR_SHARING_VIOLATION
        case ENOSPC:
        case EDQUOT:
            return 112;  // ERROR_DISK_FULL
        case EEXIST:
            return 80;  // ERROR_FILE_EXISTS
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case EPIPE:
            return ERROR_NO_DATA;
        case ENOEXEC:
            return 193;  // ERROR_BAD_EXE_FORMAT
        case ENAMETOOLONG:
            return 206;  // ERROR_FILENAME_EXCED_RANGE
        case EAGAIN:
            return ERROR_NO_SYSTEM_RESOURCES;
        case EIO:
            return 1117;  // ERROR_IO_DEVICE
        case ENOTSUP:
            return ERROR_NOT_SUPPORTED;
        default:
            return 31;  // ERROR_GEN_FAILURE
    }
}

// The disposition holds for the whole process, so setting it once is enough; exec_child sets it
// back to the default in children.
void ignore_sigpipe() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace fdh

BOOL CreatePipe(HANDLE* read_end, HANDLE* write_end, const void* attributes, DWORD) {
    if (!read_end || !write_end || attributes) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int p[2];
    // Close-on-exec keeps unrelated children from holding a copy of the write end, which would
    // stop the reader from ever seeing the end. Child::start clears the flag for handles it passes
    // on.
    if (::pipe2(p, O_CLOEXEC) != 0) {
        SetLastError(fdh::error_of(errno));
        return 0;
    }
    *read_end = fdh::register_fd(p[0]);
    *write_end = fdh::register_fd(p[1]);
    SetLastError(ERROR_SUCCESS);
    return 1;
}

// Supports only the question of how many bytes are waiting; requests to copy data or to learn
// message sizes are refused.
BOOL PeekNamedPipe(HANDLE pipe, void* buffer, DWORD size, DWORD* read, DWORD* available, DWORD* left) {
    if (buffer || size || read || left) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int fd = fdh::fd_of(pipe);
    if (fd < 0) return 0;
    pollfd p = {fd, POLLIN, 0};
    int r;
    do {
        // The zero timeout makes this a check of the present state that does not wait.
        r = ::poll(&p, 1, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0 || (p.revents & POLLNVAL)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    int count = 0;
    if ((p.revents & POLLIN) && ::ioctl(fd, FIONREAD, &count) != 0) count = 0;
    // Waiting data comes before the hang-up: if the writer leaves 5 bytes and closes, this reports
    // 5 until they are read, and only then a broken pipe.
    if (count == 0 && (p.revents & (POLLHUP | POLLERR))) {
        SetLastError(ERROR_BROKEN_PIPE);
        return 0;
    }
    if (available) *available = static_cast<DWORD>(count);
    SetLastError(ERROR_SUCCESS);
    return 1;
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(::getpid());
}

// Fills any of descriptors 0 to 2 that is closed, as a later open would otherwise take the number
// and receive what is meant for standard output or error. It therefore has to run before other
// descriptors are opened.
void bind_missing_std_handles() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1) continue;
        int null_fd = ::open("/dev/null", O_RDWR);
        // open takes the lowest free number, so it often lands on fd itself; that one must then
        // stay open.
        if (null_fd >= 0 && null_fd != fd) {
            ::dup2(null_fd, fd);
            ::close(null_fd);
        }
    }
}

}  // namespace win
