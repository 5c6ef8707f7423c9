#include <QtTest>

#include "engine/vesk_health_engine.h"

class TestJedec : public QObject {
    Q_OBJECT
  private slots:
    void makers_data() {
        QTest::addColumn<QString>("maker");  // JSON
        QTest::addColumn<QString>("want");
        QTest::newRow("code at the start") << "\"80AD000080AD\""
                                           << "SK hynix";
        QTest::newRow("leading blanks: second pass") << "\"  802C\""
                                                     << "Micron";
        QTest::newRow("two codes: table order") << "\"00859B0198\""
                                                << "Crucial";
        QTest::newRow("zeros") << "\"0000\""
                               << "Unknown maker";
        QTest::newRow("eight zeros") << "\"00000000\""
                                     << "Unknown maker";
        QTest::newRow("too short for a code") << "\"ABC\""
                                              << "ABC";
        QTest::newRow("a name") << "\"Samsung\""
                                << "SAMSUNG";
        QTest::newRow("lower-case code") << "\"80ce\""
                                         << "Samsung";
        QTest::newRow("missing") << "null"
                                 << "";
        QTest::newRow("hex with a blank") << "\"0000 1111\""
                                          << "0000 1111";
    }
    void makers() {
        QFETCH(QString, maker);
        QFETCH(QString, want);
        QCOMPARE(QString::fromStdString(eng::_jedec_maker(*rec::parse(maker.toStdString()))), want);
    }
};

QTEST_APPLESS_MAIN(TestJedec)
#include "test_jedec.moc"
