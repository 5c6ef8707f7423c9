// Virtual memory as anonymous mappings; the regions are counted so that tests can show
// that everything reserved was released. machine.json "alloc_limit" (bytes) is the largest
// region the simulated machine can give.
#include <sys/mman.h>
#include <sys/random.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "platform/win_bcrypt.h"
#include "platform/win_memory.h"
#include "sim/vesk_sim.h"

namespace win {

namespace {

struct Regions {
    std::mutex lock;
    std::map<void*, std::size_t> sizes;
};
Regions& regions() {
    static Regions r;
    return r;
}

}  // namespace

void* VirtualAlloc(void* address, std::size_t size, DWORD type, DWORD protect) {
    if (address || size == 0 || type != (MEM_COMMIT | MEM_RESERVE) || protect != PAGE_READWRITE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (auto limit = rec::whole(sim::flag("alloc_limit"));
        limit && static_cast<std::uint64_t>(*limit) < size) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Regions& r = regions();
    std::lock_guard<std::mutex> g(r.lock);
    r.sizes[p] = size;
    SetLastError(ERROR_SUCCESS);
    return p;
}

BOOL VirtualFree(void* address, std::size_t size, DWORD type) {
    if (size != 0 || type != MEM_RELEASE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::size_t n = 0;
    {
        Regions& r = regions();
        std::lock_guard<std::mutex> g(r.lock);
        auto it = r.sizes.find(address);
        if (it == r.sizes.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return 0;
        }
        n = it->second;
        r.sizes.erase(it);
    }
    ::munmap(address, n);
    SetLastError(ERROR_SUCCESS);
    return 1;
}

std::size_t virtual_regions() {
    Regions& r = regions();
    std::lock_guard<std::mutex> g(r.lock);
    return r.sizes.size();
}

LONG BCryptGenRandom(void* algorithm, std::uint8_t* buffer, DWORD length, DWORD flags) {
    constexpr LONG kInvalid = static_cast<LONG>(0xC000000D);
    if (algorithm || flags != BCRYPT_USE_SYSTEM_PREFERRED_RNG || (!buffer && length)) return kInvalid;
    DWORD done = 0;
    while (done < length) {
        ssize_t n = ::getrandom(buffer + done, length - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return kInvalid;
        }
        done += static_cast<DWORD>(n);
    }
    return 0;
}

}  // namespace win
