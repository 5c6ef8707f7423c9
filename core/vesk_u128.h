#pragma once
// An unsigned 128-bit count in two 64-bit limbs: the width of the NVMe health log's
// counters, which no standard integer type holds on every compiler.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vesk_u128 {

struct U128 {
    std::uint64_t lo = 0;  // bits 0-63
    std::uint64_t hi = 0;  // bits 64-127

    // The count stored in up to 16 bytes, least significant first.
    static U128 from_le(std::span<const std::uint8_t> bytes);
    // Byte `i` (0: the least significant) of the count.
    std::uint8_t byte(int i) const;
    // The count of decimal `digits` ("0" to "340282366920938463463374607431768211455");
    // none for an empty text, any other character, or a count past 128 bits.
    static std::optional<U128> parse(const std::string& digits);

    friend bool operator==(const U128&, const U128&) = default;
};

// a × m + carry for a 64-bit limb and 32-bit factors: the low 64 bits, and the carry out
// (below 2^32) into `carry`.
std::uint64_t mul_limb(std::uint64_t a, std::uint32_t m, std::uint32_t& carry);
// (rem × 2^64 + a) / d for a 64-bit limb, `rem` below `d` and d at most 2^32 - 1: the
// quotient, and the new remainder into `rem`.
std::uint64_t div_limb(std::uint64_t a, std::uint32_t d, std::uint32_t& rem);

}  // namespace vesk_u128
