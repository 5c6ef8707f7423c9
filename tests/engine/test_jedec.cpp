/*
 * Checks how eng::_jedec_maker turns a maker value into a display name: known codes give the
 * maker, zeros give "Unknown maker", null gives empty text, and a plain name comes back in upper
 * case.
 */
#include <QtTest>

#include "engine/vesk_health_engine.h"
#include "tests/testkit/rows.h"

class TestJedec : public QObject {
    Q_OBJECT
  private slots:
    void makers_data() {
        QTest::addColumn<QString>("maker");  // JSON
        QTest::addColumn<QString>("want");
        testkit::row("code at the start", "\"80AD000080AD\"", "SK hynix");
        // The blanks keep the code from standing at the start, so it is found only by looking
        // further into the text.
        testkit::row("leading blanks: second pass", "\"  802C\"", "Micron");
        testkit::row("two codes: table order", "\"00859B0198\"", "Crucial");
        testkit::row("zeros", "\"0000\"", "Unknown maker");
        testkit::row("eight zeros", "\"00000000\"", "Unknown maker");
        testkit::row("too short for a code", "\"ABC\"", "ABC");
        testkit::row("a name", "\"Samsung\"", "SAMSUNG");
        // Codes match in either letter case.
        testkit::row("lower-case code", "\"80ce\"", "Samsung");
        testkit::row("missing", "null", "");
        testkit::row("hex with a blank", "\"0000 1111\"", "0000 1111");
    }
    void makers() {
        QFETCH(QString, maker);
        QFETCH(QString, want);
        QCOMPARE(QString::fromStdString(eng::_jedec_maker(*rec::parse(maker.toStdString()))), want);
    }
};

QTEST_APPLESS_MAIN(TestJedec)
#include "test_jedec.moc"
