#pragma once
// The system's cryptographically strong random source (bcrypt's preferred generator).
#include <cstdint>

#include "platform/win_types.h"

namespace win {

using NTSTATUS = LONG;
using ULONG = std::uint32_t;

inline constexpr ULONG BCRYPT_USE_SYSTEM_PREFERRED_RNG = 0x00000002;
inline constexpr NTSTATUS STATUS_SUCCESS = 0;
inline constexpr NTSTATUS STATUS_INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000DL);
inline constexpr NTSTATUS STATUS_UNSUCCESSFUL = static_cast<NTSTATUS>(0xC0000001L);

// Fills `buffer` with `count` random bytes. Without an algorithm handle, `flags` must hold
// BCRYPT_USE_SYSTEM_PREFERRED_RNG.
NTSTATUS BCryptGenRandom(HANDLE algorithm, unsigned char* buffer, ULONG count, ULONG flags);

}  // namespace win
