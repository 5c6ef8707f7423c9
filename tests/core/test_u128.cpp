// The two-limb 128-bit count: decimal texts at and past its bounds, and its bytes.
#include <QtTest>

#include "core/vesk_u128.h"
#include "tests/testkit/rows.h"

using vesk_u128::U128;

// Lets an optional count be a table cell; an empty one stands for a text that parse must refuse.
Q_DECLARE_METATYPE(std::optional<U128>)

class TestU128 : public QObject {
    Q_OBJECT
  private slots:
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<U128>>("value");
        testkit::row("zero", "0", std::optional<U128>(U128{}));
        // The low limb comes first: 2^64 - 1 fills it with ones, and the next row carries into the
        // high limb.
        testkit::row("2^64 - 1", "18446744073709551615", std::optional<U128>(U128{~0ULL, 0}));
        testkit::row("2^64", "18446744073709551616", std::optional<U128>(U128{0, 1}));
        testkit::row("2^128 - 1", "340282366920938463463374607431768211455",
                     std::optional<U128>(U128{~0ULL, ~0ULL}));
        // One more than the largest count is refused instead of wrapping round to 0.
        testkit::row("2^128", "340282366920938463463374607431768211456", std::optional<U128>());
        testkit::row("40 digits", "1000000000000000000000000000000000000000", std::optional<U128>());
        testkit::row("leading zeros", "000000000000000000000000000000000000001",
                     std::optional<U128>(U128{1, 0}));
        testkit::row("empty", "", std::optional<U128>());
        testkit::row("sign", "-1", std::optional<U128>());
        testkit::row("letter", "12a", std::optional<U128>());
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(std::optional<U128>, value);
        QCOMPARE(U128::parse(text.toStdString()), value);
    }

    void bytes() {
        std::uint8_t b[16];
        // Sixteen different values, F0 to FF, so a byte put in the wrong place changes the result.
        for (int i = 0; i < 16; ++i) b[i] = static_cast<std::uint8_t>(0xF0 + i);
        const U128 v = U128::from_le(b);
        QCOMPARE(v.lo, 0xF7F6F5F4F3F2F1F0ULL);
        QCOMPARE(v.hi, 0xFFFEFDFCFBFAF9F8ULL);
        for (int i = 0; i < 16; ++i) QCOMPARE(v.byte(i), b[i]);
        // An index past the last byte reads as 0.
        QCOMPARE(v.byte(16), std::uint8_t(0));
        // A short span fills from the low end and leaves the rest zero: F0, F1, F2 become
        // 0xF2F1F0.
        QCOMPARE(U128::from_le(std::span<const std::uint8_t>(b, 3)), (U128{0xF2F1F0, 0}));
    }

    void limbs() {
        // The carry goes in and comes out by reference. These largest inputs sum to 2^64 × (2^32 -
        // 1), so the low limb is 0 and the carry still fits 32 bits.
        std::uint32_t carry = 0xFFFFFFFFu;
        QCOMPARE(vesk_u128::mul_limb(~0ULL, 0xFFFFFFFFu, carry), 0ULL);  // (2^64-1)(2^32-1) + 2^32-1
        QCOMPARE(carry, 0xFFFFFFFFu);
        // The remainder passed in is the upper part of the dividend. Being below the divisor, 9
        // against 10, it keeps the quotient within 64 bits.
        std::uint32_t rem = 9;
        QCOMPARE(vesk_u128::div_limb(5, 10, rem), 0xE666666666666666ULL);  // (9 × 2^64 + 5) / 10
        QCOMPARE(rem, 9u);
    }
};

QTEST_MAIN(TestU128)
#include "test_u128.moc"
