#pragma once
// Virtual memory: page-aligned regions reserved and committed at once, as the unbuffered
// I/O of the drive tests needs them.
#include <cstddef>

#include "platform/win_types.h"

namespace win {

inline constexpr DWORD MEM_COMMIT = 0x00001000;
inline constexpr DWORD MEM_RESERVE = 0x00002000;
inline constexpr DWORD MEM_RELEASE = 0x00008000;
inline constexpr DWORD PAGE_READWRITE = 0x04;

// Reserves and commits `size` bytes of zeroed, page-aligned memory (`address` null,
// `type` MEM_COMMIT | MEM_RESERVE, `protect` PAGE_READWRITE). Null with the last error on
// failure: ERROR_NOT_ENOUGH_MEMORY, ERROR_INVALID_PARAMETER for a size of 0 or another
// form of the call. Here machine.json "alloc_limit" (bytes) plays a machine where no
// larger region can be had.
void* VirtualAlloc(void* address, std::size_t size, DWORD type, DWORD protect);
// Releases a whole region (`size` 0, `type` MEM_RELEASE); ERROR_INVALID_ADDRESS for an
// address that is not the start of a region.
BOOL VirtualFree(void* address, std::size_t size, DWORD type);

inline constexpr DWORD ERROR_INVALID_ADDRESS = 487;

// The regions reserved and not yet released, so tests can show that nothing leaks.
std::size_t virtual_regions();

}  // namespace win
