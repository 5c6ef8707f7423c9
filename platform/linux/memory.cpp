// Memory over the host's real memory, within what the profile allows. The profile's
// ram.json gives the physical memory figures that Windows would report (so a test never
// plans many GiB here), the most real memory that committed blocks may take, and switches
// that play a machine whose reservations, locks or memory cells fail:
//   total_mb, avail_mb  the figures GlobalMemoryStatusEx reports (the blocks held by this
//                       process are taken off the available memory); the host's without them
//   status "fails"      GlobalMemoryStatusEx fails
//   budget_mb           the most memory that VirtualAlloc blocks may hold at once (1024)
//   alloc_fails_at k    VirtualAlloc fails while k blocks are held
//   working_set "fails" SetProcessWorkingSetSize fails
//   lock_fails_at k     VirtualLock fails while k blocks are locked
//   stuck_bit {block, offset, bit}  that bit of that block reads back the opposite of what
//                       was written, after every write through RtlMoveMemory
//   alias {block, onto} the two blocks are one memory: a write to either lands in both
// machine.json "alloc_limit" (bytes) is the largest single block the machine can give.
// Blocks are numbered from 0 in the order they were committed among the blocks held.
#include <sys/mman.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/win_memory.h"
#include "sim/vesk_sim.h"

namespace win {

namespace {

constexpr SIZE_T kMiB = 1048576;
constexpr SIZE_T kPage = 4096;
// Windows' default working-set limits, and the pages locking leaves for the process itself.
constexpr SIZE_T kWsMin = 204800, kWsMax = 1413120, kWsOverhead = 8 * kPage;

struct Block {
    SIZE_T size = 0;
    int index = 0;
    bool locked = false;
    std::optional<SIZE_T> stuck_offset;  // the faulty byte and its bit
    int stuck_bit = 0;
    std::optional<int> alias;  // the index of the block that shares this one's memory
};

struct State {
    std::mutex m;
    std::map<std::uintptr_t, Block> blocks;  // by address
    SIZE_T held = 0, locked = 0;
    SIZE_T ws_min = kWsMin, ws_max = kWsMax;
    std::atomic<bool> faults{false};  // some held block has an injected fault
};
State& state() {
    static State s;
    return s;
}

Rec profile() {
    auto r = sim::read_json("ram.json");
    return r && r->is_object() ? *r : Rec::object();
}

std::optional<std::int64_t> whole(const Rec& p, const char* key) {
    return rec::whole(rec::get(p, key));
}

std::optional<SIZE_T> mib(const Rec& p, const char* key) {
    auto v = rec::num(rec::get(p, key));
    if (!v || *v < 0) return std::nullopt;
    return static_cast<SIZE_T>(*v * static_cast<double>(kMiB));
}

// MemTotal and MemAvailable of /proc/meminfo, in bytes.
std::pair<DWORDLONG, DWORDLONG> host_memory() {
    std::ifstream f("/proc/meminfo");
    std::string key, unit;
    DWORDLONG kb = 0, total = 0, avail = 0;
    while (f >> key >> kb) {
        std::getline(f, unit);
        if (key == "MemTotal:") total = kb * 1024;
        if (key == "MemAvailable:") avail = kb * 1024;
    }
    return {total, avail};
}

// The block that holds [address, address + size), or null.
Block* find(State& s, const void* address, SIZE_T size) {
    auto a = reinterpret_cast<std::uintptr_t>(address);
    auto it = s.blocks.upper_bound(a);
    if (it == s.blocks.begin()) return nullptr;
    --it;
    if (a + size > it->first + it->second.size) return nullptr;
    return &it->second;
}

void apply_faults(State& s, void* destination, SIZE_T length) {
    auto d = reinterpret_cast<std::uintptr_t>(destination);
    std::lock_guard<std::mutex> g(s.m);
    for (auto& [base, b] : s.blocks) {
        if (d + length <= base || d >= base + b.size) continue;
        const SIZE_T from = d > base ? d - base : 0;
        const SIZE_T to = std::min<SIZE_T>(b.size, d + length - base);
        if (b.alias) {
            for (auto& [other, ob] : s.blocks)
                if (ob.index == *b.alias && ob.size == b.size)
                    std::memmove(reinterpret_cast<char*>(other) + from, reinterpret_cast<char*>(base) + from,
                                 to - from);
        }
        if (b.stuck_offset && *b.stuck_offset >= from && *b.stuck_offset < to)
            reinterpret_cast<unsigned char*>(base)[*b.stuck_offset] ^=
                static_cast<unsigned char>(1u << b.stuck_bit);
    }
}

}  // namespace

BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* st) {
    if (!st || st->dwLength != sizeof(MEMORYSTATUSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const Rec p = profile();
    if (rec::str(rec::get(p, "status")) == "fails") {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    auto [total, avail] = host_memory();
    SIZE_T held = 0;
    {
        State& s = state();
        std::lock_guard<std::mutex> g(s.m);
        held = s.held;
    }
    if (auto t = mib(p, "total_mb")) total = *t;
    if (auto a = mib(p, "avail_mb")) avail = *a > held ? *a - held : 0;
    st->dwMemoryLoad = total ? static_cast<DWORD>(100 - avail * 100 / total) : 0;
    st->ullTotalPhys = total;
    st->ullAvailPhys = avail;
    st->ullTotalPageFile = total + total / 4;
    st->ullAvailPageFile = avail + total / 4;
    st->ullTotalVirtual = 0x7FFFFFFE0000ull;  // the user address space of a 64-bit process
    st->ullAvailVirtual = st->ullTotalVirtual - held;
    st->ullAvailExtendedVirtual = 0;
    return 1;
}

BOOL GetProcessWorkingSetSize(HANDLE process, SIZE_T* minimum, SIZE_T* maximum) {
    if (process != GetCurrentProcess()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    State& s = state();
    std::lock_guard<std::mutex> g(s.m);
    if (minimum) *minimum = s.ws_min;
    if (maximum) *maximum = s.ws_max;
    return 1;
}

BOOL SetProcessWorkingSetSize(HANDLE process, SIZE_T minimum, SIZE_T maximum) {
    if (process != GetCurrentProcess()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (rec::str(rec::get(profile(), "working_set")) == "fails") {
        SetLastError(ERROR_PRIVILEGE_NOT_HELD);
        return 0;
    }
    if (minimum > maximum) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    State& s = state();
    std::lock_guard<std::mutex> g(s.m);
    s.ws_min = minimum;
    s.ws_max = maximum;
    return 1;
}

void* VirtualAlloc(void* address, SIZE_T size, DWORD type, DWORD protect) {
    if (address || size == 0 || type != (MEM_COMMIT | MEM_RESERVE) || protect != PAGE_READWRITE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const Rec p = profile();
    State& s = state();
    std::lock_guard<std::mutex> g(s.m);
    const int index = static_cast<int>(s.blocks.size());
    const SIZE_T budget = mib(p, "budget_mb").value_or(1024 * kMiB);
    auto fails_at = whole(p, "alloc_fails_at");
    auto largest = rec::whole(sim::flag("alloc_limit"));
    if ((fails_at && index >= *fails_at) || s.held + size > budget ||
        (largest && static_cast<std::uint64_t>(*largest) < size)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    void* a = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (a == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Block b;
    b.size = size;
    b.index = index;
    const Rec& stuck = rec::get(p, "stuck_bit");
    if (whole(stuck, "block") == index) {
        auto off = whole(stuck, "offset");
        auto bit = whole(stuck, "bit");
        if (off && *off >= 0 && static_cast<SIZE_T>(*off) < size) {
            b.stuck_offset = static_cast<SIZE_T>(*off);
            b.stuck_bit = static_cast<int>(bit.value_or(0) & 7);
        }
    }
    const Rec& alias = rec::get(p, "alias");
    auto one = whole(alias, "block"), other = whole(alias, "onto");
    if (one && other && *one != *other) {
        if (*one == index) b.alias = static_cast<int>(*other);
        if (*other == index) b.alias = static_cast<int>(*one);
    }
    if (b.stuck_offset || b.alias) s.faults.store(true);
    s.blocks[reinterpret_cast<std::uintptr_t>(a)] = b;
    s.held += size;
    return a;
}

BOOL VirtualFree(void* address, SIZE_T size, DWORD type) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.m);
    if (size != 0 || type != MEM_RELEASE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto it = s.blocks.find(reinterpret_cast<std::uintptr_t>(address));
    if (it == s.blocks.end()) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return 0;
    }
    if (it->second.locked) s.locked -= it->second.size;
    ::munmap(address, it->second.size);
    s.held -= it->second.size;
    s.blocks.erase(it);
    bool faults = false;
    for (const auto& [base, b] : s.blocks) faults = faults || b.stuck_offset || b.alias;
    s.faults.store(faults);
    return 1;
}

std::size_t virtual_regions() {
    State& s = state();
    std::lock_guard<std::mutex> g(s.m);
    return s.blocks.size();
}

BOOL VirtualLock(void* address, SIZE_T size) {
    const Rec p = profile();
    State& s = state();
    std::lock_guard<std::mutex> g(s.m);
    Block* b = find(s, address, size);
    if (!b) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (b->locked) return 1;
    int locked_blocks = 0;
    for (const auto& [base, other] : s.blocks) locked_blocks += other.locked ? 1 : 0;
    auto fails_at = whole(p, "lock_fails_at");
    // As on Windows, a process locks at most its minimum working set less a few pages.
    if ((fails_at && locked_blocks >= *fails_at) || s.locked + b->size + kWsOverhead > s.ws_min) {
        SetLastError(ERROR_WORKING_SET_QUOTA);
        return 0;
    }
    // The host may refuse to lock this much for this user: the pages are then only made
    // resident, and the profile's machine still answers as Windows would.
    if (::mlock(address, size) != 0) {
        auto* c = static_cast<volatile char*>(address);
        for (SIZE_T off = 0; off < size; off += kPage) c[off] = c[off];
    }
    b->locked = true;
    s.locked += b->size;
    return 1;
}

BOOL VirtualUnlock(void* address, SIZE_T size) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.m);
    Block* b = find(s, address, size);
    if (!b || !b->locked) {
        SetLastError(158);  // ERROR_NOT_LOCKED
        return 0;
    }
    ::munlock(address, size);
    b->locked = false;
    s.locked -= b->size;
    return 1;
}

void RtlMoveMemory(void* destination, const void* source, SIZE_T length) {
    std::memmove(destination, source, length);
    State& s = state();
    if (s.faults.load(std::memory_order_relaxed)) apply_faults(s, destination, length);
}

}  // namespace win
