#pragma once
// Memory: the physical memory figures, the process's working-set limits, committed and
// locked blocks of memory, and the block copy that the memory test writes its blocks with.
#include <cstddef>
#include <cstdint>

#include "platform/win_handles.h"
#include "platform/win_types.h"

namespace win {

using SIZE_T = std::size_t;
using DWORDLONG = std::uint64_t;

inline constexpr DWORD MEM_COMMIT = 0x00001000;
inline constexpr DWORD MEM_RESERVE = 0x00002000;
inline constexpr DWORD MEM_RELEASE = 0x00008000;
inline constexpr DWORD PAGE_READWRITE = 0x04;
inline constexpr DWORD ERROR_WORKING_SET_QUOTA = 1453;
inline constexpr DWORD ERROR_PRIVILEGE_NOT_HELD = 1314;

// MEMORYSTATUSEX, its nine fields in Windows' order and widths (64 bytes).
struct MEMORYSTATUSEX {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    DWORDLONG ullTotalPhys;
    DWORDLONG ullAvailPhys;
    DWORDLONG ullTotalPageFile;
    DWORDLONG ullAvailPageFile;
    DWORDLONG ullTotalVirtual;
    DWORDLONG ullAvailVirtual;
    DWORDLONG ullAvailExtendedVirtual;
};
static_assert(sizeof(MEMORYSTATUSEX) == 64);

// Fills `status` (whose dwLength must be sizeof(MEMORYSTATUSEX)); 0 and
// ERROR_INVALID_PARAMETER for another length or a null record.
BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status);

// The process's working-set limits in bytes.
BOOL GetProcessWorkingSetSize(HANDLE process, SIZE_T* minimum, SIZE_T* maximum);
// Sets them; raising them lets the process lock that much more memory.
BOOL SetProcessWorkingSetSize(HANDLE process, SIZE_T minimum, SIZE_T maximum);

// Reserves and commits `size` bytes of zeroed, page-aligned memory (MEM_COMMIT |
// MEM_RESERVE, PAGE_READWRITE, no address given): the block's address, or null and
// ERROR_NOT_ENOUGH_MEMORY; ERROR_INVALID_PARAMETER for a size of 0 or another form of the call.
void* VirtualAlloc(void* address, SIZE_T size, DWORD allocation_type, DWORD protect);
// Releases a whole block (size 0, MEM_RELEASE); ERROR_INVALID_ADDRESS for an address that
// is not the start of a block.
BOOL VirtualFree(void* address, SIZE_T size, DWORD free_type);
inline constexpr DWORD ERROR_INVALID_ADDRESS = 487;
// The blocks reserved and not yet released, so tests can show that nothing leaks.
std::size_t virtual_regions();
// Keeps the pages of a committed range in physical memory (or lets them go again).
BOOL VirtualLock(void* address, SIZE_T size);
BOOL VirtualUnlock(void* address, SIZE_T size);

// RtlMoveMemory: copies `length` bytes from `source` to `destination` (the ranges may
// overlap), as memmove does.
void RtlMoveMemory(void* destination, const void* source, SIZE_T length);

}  // namespace win
