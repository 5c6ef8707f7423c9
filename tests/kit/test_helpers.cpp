/*
 * Pins down what a few small helpers answer for ordinary, odd and missing input: the gravest of
 * several states, a state picked from a number and two limits, a byte count as text, and the
 * administrator check. gb_data fills a table, and Qt Test runs gb once for each of its rows. The
 * tests share no state; is_admin sets up a sandbox of its own.
 */
#include <QtTest>

#include "kit/ui_core.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

class TestHelpers : public QObject {
    Q_OBJECT
  private slots:
    void worst() {
        // From mildest to gravest the order is good, unknown, info, warn, bad, wherever an
        // argument stands. Values that are no state, such as "ok", null or 5, do not count.
        QCOMPARE(ui::worst(), std::string("good"));
        QCOMPARE(ui::worst(nullptr, "ok"), std::string("good"));
        QCOMPARE(ui::worst("good", "unknown"), std::string("unknown"));
        QCOMPARE(ui::worst("unknown", "info"), std::string("info"));
        QCOMPARE(ui::worst("info", "warn", "good"), std::string("warn"));
        QCOMPARE(ui::worst("bad", "warn"), std::string("bad"));
        QCOMPARE(ui::worst(5, Rec::object(), "", "n/a", "warn"), std::string("warn"));
    }

    void tstate() {
        // A limit belongs to the graver side: 80 is already warn and 95 already bad. Zero is a
        // real reading, null is none.
        QCOMPARE(ui::tstate(nullptr, 80, 95), std::string("unknown"));
        QCOMPARE(ui::tstate(79.9, 80, 95), std::string("good"));
        QCOMPARE(ui::tstate(80, 80, 95), std::string("warn"));
        QCOMPARE(ui::tstate(95, 80, 95), std::string("bad"));
        QCOMPARE(ui::tstate(0, 80, 95), std::string("good"));
    }

    void gb_data() {
        QTest::addColumn<QString>("arg");  // JSON
        QTest::addColumn<QString>("want");
        testkit::row("0", "0", "0 GB");
        // Ties go to the even number: 1.5 goes up to 2, 2.5 down to 2.
        testkit::row("1.5e9 half to even", "1500000000", "2 GB");
        testkit::row("2.5e9 half to even", "2500000000", "2 GB");
        testkit::row("512.11e9", "512110000000", "512 GB");
        testkit::row("float with a fraction", "256060000000.75", "256 GB");
        testkit::row("digit string", "\"128000000000\"", "128 GB");
        // The unit is chosen before rounding, so this stays in GB although it rounds to 1,000.
        testkit::row("just below a terabyte", "999999999999", "1,000 GB");
        testkit::row("1e12", "1000000000000", "1.0 TB");
        testkit::row("1.0002e12", "1000200000000", "1.0 TB");
        testkit::row("1.23456789e16", "12345678900000000", "12,345.7 TB");
        testkit::row("None", "null", "?");
        testkit::row("exponent string", "\"1e12\"", "?");
        testkit::row("decimal string", "\"12.5\"", "?");
        testkit::row("word", "\"big\"", "?");
        testkit::row("padded string", "\" 64000000000 \"", "64 GB");
    }
    void gb() {
        QFETCH(QString, arg);
        QFETCH(QString, want);
        QCOMPARE(QString::fromStdString(ui::gb(*rec::parse(arg.toStdString()))), want);
    }

    void is_admin() {
        // The answer must follow each set_machine, so one remembered from the first call would
        // fail the second check.
        testkit::Sandbox box;
        box.set_machine({{"admin", false}});
        QVERIFY(!ui::is_admin());
        box.set_machine({{"admin", true}});
        QVERIFY(ui::is_admin());
        box.set_machine({{"admin", "unavailable"}});
        QVERIFY(ui::is_admin());  // a check that cannot be made counts as administrator
    }
};

QTEST_GUILESS_MAIN(TestHelpers)
#include "test_helpers.moc"
