/*
 * Checks the numfmt functions that turn numbers into text, the ones that round, and the parsers
 * that read text back. Each slot ending in _data fills a table, and Qt Test then runs the slot of
 * the same name without that ending once per row, fetching the cells by column name. The remaining
 * slots compare directly, and no slot depends on what another left behind. Many inputs are exact
 * halves, because those are where rounding rules differ.
 */
#include <QtTest>

#include "core/vesk_format.h"
#include "core/vesk_record.h"
#include "tests/testkit/rows.h"

class TestFormat : public QObject {
    Q_OBJECT
  private slots:
    void fixed_data() {
        QTest::addColumn<double>("v");
        QTest::addColumn<int>("dec");
        QTest::addColumn<QString>("want");
        // The halves in these four rows are exact in binary, so they are true ties and go to the
        // even neighbour. Rounding halves up would give 3, 179 and 87 where 2, 178 and 86 are
        // wanted.
        testkit::row("2.5 ties to even", 2.5, 0, "2");
        testkit::row("3.5 ties to even", 3.5, 0, "4");
        testkit::row("178.5", 178.5, 0, "178");
        testkit::row("86.5", 86.5, 0, "86");
        testkit::row("0.125 at two", 0.125, 2, "0.12");
        testkit::row("0.375 at two", 0.375, 2, "0.38");
        // 2.675 is stored as 2.67499999...: the exact value rounds down
        testkit::row("2.675 exact value", 2.675, 2, "2.67");
        // -1.25 is an exact tie between -1.2 and -1.3; the even last digit wins, whatever the
        // sign.
        testkit::row("negative", -1.25, 1, "-1.2");
        testkit::row("whole at one", 90.0, 1, "90.0");
    }
    void fixed() {
        QFETCH(double, v);
        QFETCH(int, dec);
        QFETCH(QString, want);
        QCOMPARE(QString::fromStdString(numfmt::fixed(v, dec)), want);
    }

    void grouped_data() {
        QTest::addColumn<double>("v");
        QTest::addColumn<int>("dec");
        QTest::addColumn<QString>("want");
        testkit::row("small", 999.0, 0, "999");
        testkit::row("thousand", 1000.0, 0, "1,000");
        testkit::row("million one decimal", 1234567.25, 1, "1,234,567.2");
        testkit::row("negative", -12345.0, 0, "-12,345");
        // Rounding has to come before the commas are placed: 999999.5 has six whole digits, but
        // its result has seven and needs a second comma.
        testkit::row("rounds into a new group", 999999.5, 0, "1,000,000");
    }
    void grouped() {
        QFETCH(double, v);
        QFETCH(int, dec);
        QFETCH(QString, want);
        QCOMPARE(QString::fromStdString(numfmt::grouped(v, dec)), want);
    }

    void grouped_integers() {
        QCOMPARE(numfmt::grouped(std::int64_t(0)), std::string("0"));
        QCOMPARE(numfmt::grouped(std::int64_t(1234567890)), std::string("1,234,567,890"));
        QCOMPARE(numfmt::grouped(std::int64_t(-1000)), std::string("-1,000"));
    }

    void shortest_data() {
        QTest::addColumn<double>("v");
        QTest::addColumn<QString>("want");
        testkit::row("one decimal", 87.3, "87.3");
        testkit::row("whole", 90.0, "90.0");
        testkit::row("zero", 0.0, "0.0");
        testkit::row("tenth", 0.1, "0.1");
        testkit::row("small", 0.0001, "0.0001");
        // Plain notation still holds at 0.0001 and gives way to an exponent at 0.00001. At the
        // other end, sixteen whole digits stay plain while 1e16 does not.
        testkit::row("tiny", 0.00001, "1e-05");
        testkit::row("large", 1e16, "1e+16");
        testkit::row("below exponent", 1234567890123456.0, "1234567890123456.0");
        testkit::row("negative", -2.5, "-2.5");
        testkit::row("third", 1.0 / 3, "0.3333333333333333");
    }
    void shortest() {
        QFETCH(double, v);
        QFETCH(QString, want);
        QCOMPARE(QString::fromStdString(numfmt::shortest(v)), want);
    }

    void general_data() {
        QTest::addColumn<double>("v");
        QTest::addColumn<QString>("want");
        testkit::row("whole", 1.0, "1");
        testkit::row("half", 0.5, "0.5");
        testkit::row("one decimal", 12.3, "12.3");
        testkit::row("six digits", 20160.5, "20160.5");
        // Six significant digits are kept, so 123456.7 loses its decimal. 1234567 has seven whole
        // digits and moves to an exponent.
        testkit::row("seventh digit rounded", 123456.7, "123457");
        testkit::row("exponent", 1234567.0, "1.23457e+06");
        testkit::row("zero", 0.0, "0");
    }
    void general() {
        QFETCH(double, v);
        QFETCH(QString, want);
        QCOMPARE(QString::fromStdString(numfmt::general(v)), want);
    }

    void rounding() {
        QCOMPARE(numfmt::round_int(2.5), 2);
        QCOMPARE(numfmt::round_int(3.5), 4);
        // The tie between -1 and 0 goes to 0, the even one.
        QCOMPARE(numfmt::round_int(-0.5), 0);
        QCOMPARE(numfmt::round_to(0.15, 1), 0.1);    // 0.15 is stored just below the half
        QCOMPARE(numfmt::round_to(84.95, 1), 85.0);  // 84.95 is stored just above it
        QCOMPARE(numfmt::round_to(0.125, 2), 0.12);
    }

    void parsing() {
        // Each fallback differs from the wanted number, so a refused text fails the comparison
        // instead of passing by accident.
        QCOMPARE(numfmt::parse_int(" 42 ").value_or(-1), 42);
        QCOMPARE(numfmt::parse_int("-7").value_or(0), -7);
        QCOMPARE(numfmt::parse_int("+7").value_or(0), 7);
        // Whole values written with an exponent or a decimal point are refused too.
        QVERIFY(!numfmt::parse_int("1e12"));
        QVERIFY(!numfmt::parse_int("1.0"));
        QVERIFY(!numfmt::parse_int(""));
        QVERIFY(!numfmt::parse_int("+-3"));
        QCOMPARE(numfmt::parse_double("2.5e3").value_or(0), 2500.0);
        QVERIFY(!numfmt::parse_double("2.5x"));
    }
};

QTEST_APPLESS_MAIN(TestFormat)
#include "test_format.moc"
