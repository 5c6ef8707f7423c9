// Appends with O_APPEND: the kernel places each write(2) at the file's end.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/fd_handles.h"
#include "platform/win_append.h"

namespace win {

BOOL AppendToFileW(const std::string& path, std::string_view bytes) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        SetLastError(fdh::error_of(errno));
        return 0;
    }
    // One write of the whole text; a short write (a full disk) is an error, not a retry,
    // so that no other writer's text can land inside this one.
    ssize_t n;
    do {
        n = ::write(fd, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    int e = n < 0 ? errno : 0;
    ::close(fd);
    if (n < 0 || static_cast<std::size_t>(n) != bytes.size()) {
        SetLastError(n < 0 ? fdh::error_of(e) : 112);  // 112: ERROR_DISK_FULL
        return 0;
    }
    SetLastError(ERROR_SUCCESS);
    return 1;
}

}  // namespace win
