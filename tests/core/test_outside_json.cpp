// JSON from outside nested far deeper than any real answer: every parser of outside JSON
// treats it as not JSON and goes on, instead of running out of stack on the first copy,
// comparison or write of the record.

#include <string>
#include <thread>

#include <QtTest>

#include "app/ui_files.h"
#include "kit/ui_core.h"
#include "kit/ui_theme.h"
#include "sensors/vesk_sensor_service.h"
#include "shared_panels/vesk_report.h"
#include "tests/shared_panels/report_testkit.h"
#include "tests/testkit/sensor_feed.h"
#include "tests/testkit/testkit.h"

namespace rep = vesk_report;

namespace {

constexpr int DEEP = 100000;

std::string lists(int n) {
    return std::string(static_cast<std::size_t>(n), '[') + std::string(static_cast<std::size_t>(n), ']');
}

// Runs the sensor pump over `bytes` as if the reader had printed them and then ended.
void feed(sens::SensorService& svc, const std::string& bytes) {
    testkit::feed_sensors(svc, bytes);
}

}  // namespace

class TestOutsideJson : public QObject {
    Q_OBJECT
  private slots:
    // A settings file with a deep member reads as a damaged one: the Windows theme decides,
    // and saving a theme writes a fresh file.
    void settings_file() {
        testkit::Sandbox box;
        testkit::write_file(ui::SETTINGS_PATH(), R"({"theme": "light", "window": )" + lists(DEEP) + "}");
        QCOMPARE(ui::load_theme(), std::string("dark"));
        ui::save_theme("light");
        QCOMPARE(testkit::read_file(ui::SETTINGS_PATH()), std::string(R"({"theme": "light"})"));
    }

    // A deep reader line is passed over; the next line is read.
    void sensor_line() {
        sens::SensorService svc;
        Rec good = {{"hw", "CPU"}, {"hwtype", "Cpu"}, {"type", "Load"}, {"name", "CPU Total"},
                    {"value", 40}, {"min", 1},        {"max", 99}};
        feed(svc, R"({"sensors": )" + lists(DEEP) + "}\n" + R"({"error": )" + lists(DEEP) + "}\n" +
                      Rec{{"sensors", Rec::array({good})}}.dump() + "\n");
        QCOMPARE(svc.snapshot(), std::vector<Rec>{good});
        QVERIFY(!svc.error());
    }

    // A deep answer of the report server is no answer: the send fails, and the form then
    // keeps the report on the Desktop.
    void report_server_answer() {
        reportkit::ReportServer server;
        reportkit::Answer a;
        a.body = QByteArray::fromStdString(R"({"ok": false, "error": )" + lists(DEEP) + "}");
        server.answer(a);
        rep::install(nullptr, "Kelvaro Ombrel", "2.6", "");
        rep::set_transport(server.transport());
        try {
            rep::send("note", "me@example.com", "details");
            QFAIL("the send should have failed");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromStdString(e.what()), QString("the server's answer is not JSON"));
        }
    }
};

QTEST_GUILESS_MAIN(TestOutsideJson)
#include "test_outside_json.moc"
