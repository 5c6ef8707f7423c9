// The strong random source: the kernel's generator (getrandom), which never hands out
// bytes before it has been seeded.
#include <sys/random.h>

#include <cerrno>

#include "platform/win_random.h"

namespace win {

NTSTATUS BCryptGenRandom(HANDLE algorithm, unsigned char* buffer, ULONG count, ULONG flags) {
    if (algorithm != 0 || !(flags & BCRYPT_USE_SYSTEM_PREFERRED_RNG) || (!buffer && count))
        return STATUS_INVALID_PARAMETER;
    ULONG done = 0;
    while (done < count) {
        ssize_t n = ::getrandom(buffer + done, count - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return STATUS_UNSUCCESSFUL;
        }
        done += static_cast<ULONG>(n);
    }
    return STATUS_SUCCESS;
}

}  // namespace win
