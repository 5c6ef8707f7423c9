/*
 * Builds 128-bit counts from little-endian bytes or decimal digits, and supplies the multiply and
 * divide steps for one 64-bit limb. parse passes the carry of mul_limb from the low limb to the
 * high one; a long division runs the other way, with the high limb's remainder handed to div_limb
 * for the low one.
 */
#include "core/vesk_u128.h"

namespace vesk_u128 {

U128 U128::from_le(std::span<const std::uint8_t> bytes) {
    U128 v;
    for (std::size_t i = 0; i < bytes.size() && i < 16; ++i) {
        const std::uint64_t b = bytes[i];
        if (i < 8)
            v.lo |= b << (8 * i);
        else
            v.hi |= b << (8 * (i - 8));
    }
    return v;
}

std::uint8_t U128::byte(int i) const {
    if (i < 0 || i >= 16) return 0;
    return static_cast<std::uint8_t>((i < 8 ? lo >> (8 * i) : hi >> (8 * (i - 8))) & 0xFF);
}

std::optional<U128> U128::parse(const std::string& digits) {
    // 39 digits are enough for 2^128 - 1; the carry check below catches the 39-digit counts above
    // it.
    if (digits.empty() || digits.size() > 39) return std::nullopt;
    U128 v;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        std::uint32_t carry = static_cast<std::uint32_t>(c - '0');
        // Low limb first, since its carry is the high limb's input: the last digit of
        // "18446744073709551616" (2^64) leaves lo at 0 and carries 1 into hi.
        v.lo = mul_limb(v.lo, 10, carry);
        v.hi = mul_limb(v.hi, 10, carry);
        if (carry != 0) return std::nullopt;  // past 128 bits
    }
    return v;
}

std::uint64_t mul_limb(std::uint64_t a, std::uint32_t m, std::uint32_t& carry) {
    // In 32-bit halves: each partial product and its carry stay below 2^64.
    const std::uint64_t low = (a & 0xFFFFFFFFu) * m + carry;
    const std::uint64_t high = (a >> 32) * m + (low >> 32);
    carry = static_cast<std::uint32_t>(high >> 32);
    return (high << 32) | (low & 0xFFFFFFFFu);
}

std::uint64_t div_limb(std::uint64_t a, std::uint32_t d, std::uint32_t& rem) {
    // In 32-bit halves: the remainder is below d, so each dividend stays below 2^64.
    const std::uint64_t upper = (static_cast<std::uint64_t>(rem) << 32) | (a >> 32);
    const std::uint64_t q_hi = upper / d;
    const std::uint64_t lower = ((upper % d) << 32) | (a & 0xFFFFFFFFu);
    const std::uint64_t q_lo = lower / d;
    rem = static_cast<std::uint32_t>(lower % d);
    return (q_hi << 32) | q_lo;
}

}  // namespace vesk_u128
