// The header's machine line from the system record's maker and model.
#include <QtTest>

#include "app/App.h"
#include "tests/testkit/rows.h"

// Qt Test runs machine_name once for each row that machine_name_data adds, pairing them by the
// _data suffix, and compares the joined line with the wanted text exactly.
class TestHeader : public QObject {
    Q_OBJECT
  private slots:
    void machine_name_data() {
        QTest::addColumn<QString>("maker");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("want");
        testkit::row("maker and model", "LENOVO", "20TDS0A700", "LENOVO 20TDS0A700");
        testkit::row("model begins with the maker", "HP", "HP ProBook 450 G8", "HP ProBook 450 G8");
        testkit::row("in other letter case", "LENOVO", "Lenovo ThinkPad X1", "Lenovo ThinkPad X1");
        testkit::row("model is the maker", "ASUS", "ASUS", "ASUS");
        testkit::row("maker then a sign", "Dell", "Dell-Latitude 7420", "Dell-Latitude 7420");
        // The maker is left out only when the model starts with it as a whole word. Here "HP" runs
        // on into "E", so it is put in front; in the Dell row the "-" ends the word.
        testkit::row("only a longer word", "HP", "HPE Elite", "HP HPE Elite");
        testkit::row("another name of the maker", "Hewlett-Packard", "HP EliteBook 840",
                     "Hewlett-Packard HP EliteBook 840");
        testkit::row("maker inside the model", "Acer", "Aspire Acer 5", "Acer Aspire Acer 5");
        // An empty side must leave no stray space, and two empty sides give an empty line.
        testkit::row("no maker", "", "XPS 13", "XPS 13");
        testkit::row("no model", "Dell Inc.", "", "Dell Inc.");
        testkit::row("neither", "", "", "");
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
