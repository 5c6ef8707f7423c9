// The header's machine line from the system record's maker and model.
#include <QtTest>

#include "app/App.h"

class TestHeader : public QObject {
    Q_OBJECT
  private slots:
    void machine_name_data() {
        QTest::addColumn<QString>("maker");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("want");
        QTest::newRow("maker and model") << "LENOVO"
                                         << "20TDS0A700"
                                         << "LENOVO 20TDS0A700";
        QTest::newRow("model begins with the maker") << "HP"
                                                     << "HP ProBook 450 G8"
                                                     << "HP ProBook 450 G8";
        QTest::newRow("in other letter case") << "LENOVO"
                                              << "Lenovo ThinkPad X1"
                                              << "Lenovo ThinkPad X1";
        QTest::newRow("model is the maker") << "ASUS"
                                            << "ASUS"
                                            << "ASUS";
        QTest::newRow("maker then a sign") << "Dell"
                                           << "Dell-Latitude 7420"
                                           << "Dell-Latitude 7420";
        QTest::newRow("only a longer word") << "HP"
                                            << "HPE Elite"
                                            << "HP HPE Elite";
        QTest::newRow("another name of the maker") << "Hewlett-Packard"
                                                   << "HP EliteBook 840"
                                                   << "Hewlett-Packard HP EliteBook 840";
        QTest::newRow("maker inside the model") << "Acer"
                                                << "Aspire Acer 5"
                                                << "Acer Aspire Acer 5";
        QTest::newRow("no maker") << ""
                                  << "XPS 13"
                                  << "XPS 13";
        QTest::newRow("no model") << "Dell Inc."
                                  << ""
                                  << "Dell Inc.";
        QTest::newRow("neither") << ""
                                 << ""
                                 << "";
    }
    void machine_name() {
        QFETCH(QString, maker);
        QFETCH(QString, model);
        QFETCH(QString, want);
        QCOMPARE(QString::fromStdString(App::machine_name(maker.toStdString(), model.toStdString())), want);
    }
};

QTEST_MAIN(TestHeader)
#include "test_header.moc"
