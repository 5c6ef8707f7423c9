#pragma once
// The system's cryptographic random source (bcrypt's BCryptGenRandom).
#include <cstdint>

#include "platform/win_types.h"

namespace win {

inline constexpr DWORD BCRYPT_USE_SYSTEM_PREFERRED_RNG = 0x00000002;

// Fills `buffer` with `length` random bytes; `algorithm` null and `flags`
// BCRYPT_USE_SYSTEM_PREFERRED_RNG. Returns an NTSTATUS: 0 on success, 0xC000000D (an
// invalid parameter) for any other form of the call.
LONG BCryptGenRandom(void* algorithm, std::uint8_t* buffer, DWORD length, DWORD flags);

}  // namespace win
