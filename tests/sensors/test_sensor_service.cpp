// The sensor service: the pump on scripted lines, the three readers, the stale-reading
// rule, and the reader as a process (search, start, job, stop, leftover sweep, the driver
// query) with the stand-in reader and `sc`.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <QtTest>

#include "core/vesk_clock.h"
#include "core/vesk_format.h"
#include "core/vesk_text.h"
#include "platform/win_env.h"
#include "platform/win_handles.h"
#include "platform/win_pipes.h"
#include "platform/win_toolhelp.h"
#include "sensors/vesk_sensor_service.h"
#include "sim/vesk_sim.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/sensor_feed.h"
#include "tests/testkit/testkit.h"

namespace fs = std::filesystem;
// Makes std::string known to Qt's meta-type system, through which QTest::addColumn and QFETCH
// carry the values of a table column.
Q_DECLARE_METATYPE(std::string)

namespace {

// Tells a running process from one that has ended. A killed child that its parent has not waited
// for still has an entry in /proc, with the state Z, and must count as dead here.
bool alive(int pid) {
    std::string st = testkit::read_file("/proc/" + std::to_string(pid) + "/stat");
    // The command name stands in parentheses and may itself hold blanks or a ')', so the search
    // runs from the end. A blank and the one-letter state follow, hence close + 2: in "12 (a) b) S
    // 1" the last ')' leads to the S.
    auto close = st.rfind(')');
    return close != std::string::npos && close + 2 < st.size() && st[close + 2] != 'Z';
}

// Runs the pump over `bytes` as if the reader had printed them and then ended.
void feed(sens::SensorService& svc, const std::string& bytes) {
    testkit::feed_sensors(svc, bytes);
}

// One temperature record in the reader's shape. `value` is a Rec, so that a test can pass a
// number, a null or a text; min and max stay null.
Rec temp(const std::string& hw, const std::string& hwtype, const std::string& name, const Rec& value) {
    return Rec{{"hw", hw},       {"hwtype", hwtype}, {"type", "Temperature"}, {"name", name},
               {"value", value}, {"min", nullptr},   {"max", nullptr}};
}
// Puts the records into one reader line, line end included, so results can be joined to make a
// stream of several lines.
std::string line_of(const std::vector<Rec>& records) {
    Rec list = Rec::array();
    for (const auto& r : records) list.push_back(r);
    return Rec{{"sensors", list}}.dump() + "\n";
}

// Worked out from the program path at each call, so a test that moves that path has to put it back
// before a later one asks for the reader.
std::string reader_exe() {
    return win::program_dir() + "/sensors/vesk_sensors.exe";
}

// The ids of the processes now in the program-wide job, or an empty list while there is no job.
// The struct starts zeroed, so a query that writes nothing also reads as no members.
std::vector<int> job_members() {
    win::JOBOBJECT_BASIC_PROCESS_ID_LIST<64> list{};
    if (!sens::_JOB) return {};
    win::QueryInformationJobObject(sens::_JOB, win::JobObjectBasicProcessIdList, &list, sizeof list, nullptr);
    std::vector<int> out;
    // NumberOfProcessIdsInList counts the ids actually written to the array, which has room for
    // 64, so the loop stays within what was filled.
    for (win::DWORD i = 0; i < list.NumberOfProcessIdsInList; ++i)
        out.push_back(static_cast<int>(list.ProcessIdList[i]));
    return out;
}

// This test program again in a helper role (see main).
win::RunResult run_role(const std::string& role,
                        const std::vector<std::pair<std::string, std::string>>& env = {}) {
    win::RunOptions o;
    o.timeout_s = 30;
    o.env = env;
    // main looks for VESK_TEST_ROLE to take the helper's path, and role_main reads VESK_APP in its
    // first statement, so a helper needs both.
    o.env.push_back({"VESK_TEST_ROLE", role});
    o.env.push_back({"VESK_APP", testkit::app_exe()});
    return win::run_process({fs::read_symlink("/proc/self/exe").string()}, o);
}

// Holds no line end, so that a test can add the one it wants. Several tests count on its three
// records, on the package at 50 and on the order of the names.
const char* const SAMPLE_LINE =
    R"({"sensors": [{"hw": "CPU", "hwtype": "Cpu", "type": "Temperature", "name": "CPU Package", "value": 50, "min": 40, "max": 60},)"
    R"( {"hw": "GPU", "hwtype": "GpuNvidia", "type": "Temperature", "name": "GPU Core", "value": 40, "min": null, "max": null},)"
    R"( {"hw": "CPU", "hwtype": "Cpu", "type": "Load", "name": "CPU Total", "value": 7.5, "min": 1, "max": 9}]})";

}  // namespace

// Qt Test runs the slots in the order of their declaration, and that order matters: sens::_JOB
// lives as long as the process, so the test that needs it unset stands before the others that
// bring a reader up. A slot ending in _data fills the table for the slot of the same name without
// the ending.
class TestSensorService : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { testkit::use_app_exe(); }
    // Runs after each test, also after one that failed halfway, so a clock fixed by one test
    // cannot reach the next.
    void cleanup() { vclock::set_source({}); }

    // ---- the pump and the readers ----

    void nothing_before_the_first_line() {
        sens::SensorService svc;
        QVERIFY(svc.snapshot().empty());
        QCOMPARE(svc.cpu_temps().first, std::optional<double>());
        QVERIFY(svc.cpu_temps().second.empty());
        QVERIFY(!svc.cpu_avg());
        QVERIFY(!svc.gpu_temp());
        QCOMPARE(svc.updated(), 0.0);
        QVERIFY(!svc.error());
        // In milliseconds. The same number goes to the reader after --loop, and three times it is
        // the age at which readings stop counting.
        QCOMPARE(svc.interval, 1500);
    }

    // Each feed is a pump run of its own over the same service, so the smoothing has to be
    // remembered by the service and not by the run.
    void temperatures_are_smoothed() {
        sens::SensorService svc;
        auto cpu = [](const Rec& v) { return temp("CPU", "Cpu", "CPU Package", v); };
        Rec load = {{"hw", "CPU"}, {"hwtype", "Cpu"}, {"type", "Load"}, {"name", "CPU Total"},
                    {"value", 40}, {"min", 1},        {"max", 99}};
        // A first reading has nothing to be smoothed against: value and raw are both 50.
        feed(svc, line_of({cpu(50), load}));
        auto s = svc.snapshot();
        QCOMPARE(s[0]["value"], Rec(50));
        QCOMPARE(s[0]["raw"], Rec(50));
        QCOMPARE(s[1], load);  // other types pass unchanged
        feed(svc, line_of({cpu(60)}));
        // The value moves 0.3 of the way to the new reading, 50 + 0.3 * (60 - 50) = 53, while raw
        // keeps the 60.
        QCOMPARE(svc.snapshot()[0]["value"], Rec(53.0));
        QCOMPARE(svc.snapshot()[0]["raw"], Rec(60));
        feed(svc, line_of({cpu(nullptr)}));  // no reading: not smoothed, state kept
        QCOMPARE(svc.snapshot()[0]["value"], Rec(nullptr));
        QVERIFY(!svc.snapshot()[0].contains("raw"));
        feed(svc, line_of({cpu(63)}));
        // The step starts from the 53 held since before the null and gives 56; had the null
        // cleared the state, the value would be 63. The expected number is written as the same sum
        // so that its rounding agrees too.
        QCOMPARE(svc.snapshot()[0]["value"], Rec(53.0 + 0.3 * (63 - 53.0)));
        // min and max are the reader's own, never smoothed
        QCOMPARE(svc.snapshot()[0]["min"], Rec(nullptr));
    }

    void one_sensor_twice_in_a_line_shares_its_smoothing() {
        sens::SensorService svc;
        feed(svc,
             line_of({temp("SSD", "Storage", "Temperature", 50), temp("SSD", "Storage", "Temperature", 60)}));
        QCOMPARE(svc.snapshot()[0]["value"], Rec(50));
        // The second record is smoothed against the first one of the same line: 50 + 0.3 * 10 =
        // 53.
        QCOMPARE(svc.snapshot()[1]["value"], Rec(53.0));
    }

    void lines_data() {
        QTest::addColumn<std::string>("bytes");
        QTest::addColumn<int>("published");  // records of the last published line, -1: none published
        QTest::addColumn<QString>("error");
        testkit::row("empty object", std::string("{}\n"), 0, "");
        testkit::row("empty sensors", std::string("{\"sensors\": []}\n"), 0, "");
        // An empty text counts as no records, whereas the number 5 in the same place ends the
        // pump, as malformed_records_end_the_pump shows.
        testkit::row("sensors empty text", std::string("{\"sensors\": \"\"}\n"), 0, "");
        testkit::row("blanks before the brace", std::string("   \t") + SAMPLE_LINE + "\n", 3, "");
        // Three lines with three endings: CR LF, a lone CR and none at all. The count is 1 because
        // the last line replaces the sample's three records, which also shows that a line cut off
        // by the end of the output is still read.
        testkit::row("CR LF and lone CR",
                     std::string("{}\r\n") + SAMPLE_LINE + "\r{\"sensors\": [" +
                         temp("A", "Storage", "T", 30).dump() + "]}",
                     1, "");
        // These lines are skipped without an exception, unlike the well-formed objects with wrong
        // contents further down.
        testkit::row("not an object, not JSON", std::string("[1, 2]\nhello\n{\"sensors\": [\n"), -1, "");
        // A line past the bound is dropped whole, however well formed, and the next is read.
        const std::string overlong =
            "{\"sensors\": [], \"pad\": \"" + std::string(sens::MAX_LINE, 'p') + "\"}";
        // The padding alone is MAX_LINE characters long, so together with the JSON around it the
        // line is too long whatever the bound is set to.
        testkit::row("overlong line dropped", overlong + "\n", -1, "");
        testkit::row("reading goes on after an overlong line", overlong + "\r\n" + SAMPLE_LINE + "\n", 3, "");
        // The error line carries an empty list of its own, yet the three records stay: it sets the
        // error text and does not publish its list.
        testkit::row("error line keeps the readings",
                     std::string(SAMPLE_LINE) + "\n{\"error\": \"Driver not loaded\", \"sensors\": []}\n", 3,
                     "Driver not loaded");
    }
    void lines() {
        QFETCH(std::string, bytes);
        QFETCH(int, published);
        QFETCH(QString, error);
        sens::SensorService svc;
        feed(svc, bytes);
        // updated() tells the two kinds of empty snapshot apart: it stays 0.0 until a line is
        // published, even one without records.
        if (published < 0) {
            QCOMPARE(svc.updated(), 0.0);
        } else {
            QVERIFY(svc.updated() > 0.0);
            QCOMPARE(static_cast<int>(svc.snapshot().size()), published);
        }
        QCOMPARE(QString::fromStdString(svc.error().value_or("")), error);
    }

    void undecodable_bytes_become_replacement_characters() {
        sens::SensorService svc;
        // The byte ff cannot occur in UTF-8. It becomes U+FFFD, in UTF-8 the bytes EF BF BD, and
        // the rest of the line is read as usual.
        feed(svc,
             "{\"sensors\": [{\"hw\": \"Disk \xff\", \"hwtype\": \"Storage\", \"type\": \"Load\", \"name\": "
             "\"x\", "
             "\"value\": 1, \"min\": 1, \"max\": 1}]}\n");
        QCOMPARE(rec::str(svc.snapshot()[0]["hw"]), std::string("Disk \xEF\xBF\xBD"));
    }

    // These lines are valid JSON objects with something wrong inside; they make the pump throw,
    // where a line that is no object at all is passed over.
    void malformed_records_end_the_pump_data() {
        QTest::addColumn<std::string>("bad");
        testkit::row("sensors not a list", std::string("{\"sensors\": 5}"));
        testkit::row("record not an object", std::string("{\"sensors\": [7]}"));
        testkit::row(
            "temperature without hw",
            std::string(
                R"({"sensors": [{"hwtype": "Cpu", "type": "Temperature", "name": "CPU Package", "value": 50}]})"));
        // The text fails because this sensor already has a smoothed number, from the good line fed
        // first. On a sensor seen for the first time a text would pass.
        testkit::row(
            "text after a number",
            std::string(
                R"({"sensors": [{"hw": "CPU", "hwtype": "Cpu", "type": "Temperature", "name": "CPU Package", "value": "hot"}]})"));
    }
    void malformed_records_end_the_pump() {
        QFETCH(std::string, bad);
        sens::SensorService svc;
        std::string good = std::string(SAMPLE_LINE) + "\n";
        // The exception leaves the pump at the bad line, so the "{}" behind it is not read; it
        // would have published an empty list, and the count below would be 0.
        QVERIFY_THROWS_EXCEPTION(std::exception, feed(svc, good + bad + "\n" + "{}\n"));
        QCOMPARE(svc.snapshot().size(), std::size_t(3));  // the last good line stays
    }

    void processor_and_graphics_readers() {
        sens::SensorService svc;
        // Some records here must not count as cores: the distance to TjMax, the core without a
        // value and the one whose hwtype is CpuX. Cores 1, 2 and 3 remain, with 50, 60 and 70.
        feed(svc, line_of({
                      temp("CPU", "Cpu", "CPU Core #1 Distance to TjMax", 50),
                      temp("CPU", "Cpu", "Core Max", 71),
                      temp("CPU", "Cpu", "CPU Package", 65),
                      temp("CPU", "Cpu", "CPU Core #1", 50),
                      temp("CPU", "Cpu", "CPU Core #2", nullptr),
                      temp("CPU", "Cpu", "CPU Core #2", 60),
                      temp("CPU", "Cpu", "CPU Core #3", 70),
                      temp("CPU", "CpuX", "CPU Core #9", 99),
                      temp("iGPU", "GpuIntel", "GPU Package", 44),
                      temp("dGPU", "GpuNvidia", "GPU Core", 51),
                  }));
        auto [pkg, cores] = svc.cpu_temps();
        QCOMPARE(pkg, std::optional<double>(71));  // "Core Max" came first
        QCOMPARE(cores.size(), std::size_t(3));
        QCOMPARE(rec::str(cores[1]["name"]), std::string("CPU Core #2"));
        // Without a "Core Average" record the mean of the cores is taken: (50 + 60 + 70) / 3 = 60.
        // The 99 of the CpuX record would have made it 69.75.
        QCOMPARE(svc.cpu_avg(), std::optional<double>(60.0));
        // "GPU Core" is preferred to the "GPU Package" that stands before it in the line.
        QCOMPARE(rec::str(svc.gpu_temp()->at("hw")), std::string("dGPU"));

        feed(svc, line_of({temp("CPU", "Cpu", "CPU Core #1", 50), temp("CPU", "Cpu", "Core Average", 48.5),
                           temp("iGPU", "GpuIntel", "GPU Package", 44)}));
        QCOMPARE(svc.cpu_temps().first, std::optional<double>());
        // The reader's own average is used as it comes, 48.5, and not the mean of the cores, which
        // would be 50.
        QCOMPARE(svc.cpu_avg(), std::optional<double>(48.5));
        QCOMPARE(rec::str(svc.gpu_temp()->at("name")),
                 std::string("GPU Package"));  // the first, lacking a main one
    }

    void a_record_without_a_tested_key_fails_the_reader() {
        sens::SensorService svc;
        // The record has no hwtype. The pump lets it through, being no temperature, and the
        // failure shows when a reader looks for the missing key.
        feed(svc, R"({"sensors": [{"hw": "Board", "type": "Load", "name": "x", "value": 1}]})"
                  "\n");
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, svc.cpu_temps());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, svc.gpu_temp());
        QCOMPARE(svc.snapshot().size(), std::size_t(1));
    }

    void old_readings_count_as_absent() {
        QDateTime t0 = QDateTime::fromString("2026-03-01T10:00:00", Qt::ISODate);
        // The clock must be fixed before the feed, because the pump stamps a published line with
        // it.
        vclock::set_fixed(t0);
        sens::SensorService svc;  // 1500 ms: three intervals are 4.5 s
        feed(svc, std::string(SAMPLE_LINE) + "\n");
        // Seconds since the epoch, with the milliseconds as the fraction.
        QCOMPARE(svc.updated(), static_cast<double>(t0.toMSecsSinceEpoch()) / 1000.0);
        // An age of exactly 3 * 1500 ms still counts as live; one millisecond more does not.
        vclock::set_fixed(t0.addMSecs(4500));
        QCOMPARE(svc.cpu_temps().first, std::optional<double>(50));
        QVERIFY(svc.gpu_temp());
        vclock::set_fixed(t0.addMSecs(4501));
        QCOMPARE(svc.cpu_temps().first, std::optional<double>());
        QVERIFY(svc.cpu_temps().second.empty());
        QVERIFY(!svc.cpu_avg());
        QVERIFY(!svc.gpu_temp());
        QCOMPARE(svc.snapshot().size(), std::size_t(3));  // still there for the trees
    }

    // ---- where the reader and the installer are looked for ----

    void reader_and_installer_only_beside_the_program() {
        testkit::Sandbox box;
        std::string app = box.path("app");
        fs::create_directories(app);
        // What matters is the folder: program_dir() now gives `app`, and no program file has to
        // exist there.
        win::set_program_path(app + "/Kelvaro_Ombrel");
        // Planted in the working folder: never used.
        std::string cwd = box.path("cwd");
        testkit::write_file(cwd + "/sensors/vesk_sensors.exe", "x");
        testkit::write_file(cwd + "/sensors/PawnIO_setup.exe", "x");
        auto old = fs::current_path();
        fs::current_path(cwd);
        QVERIFY(!sens::reader_path());
        QVERIFY(!sens::pawnio_setup_path());

        // The second places to look, used as long as the sensors folder itself holds neither file.
        testkit::write_file(app + "/sensors/out/vesk_sensors.exe", "x");
        testkit::write_file(app + "/vendor_download/PawnIO_setup.exe", "x");
        QCOMPARE(sens::reader_path().value_or(""), app + "/sensors/out/vesk_sensors.exe");
        QCOMPARE(sens::pawnio_setup_path().value_or(""), app + "/vendor_download/PawnIO_setup.exe");
        // With files in both places, the ones directly in the sensors folder win.
        testkit::write_file(app + "/sensors/vesk_sensors.exe", "x");
        testkit::write_file(app + "/sensors/PawnIO_setup.exe", "x");
        QCOMPARE(sens::reader_path().value_or(""), app + "/sensors/vesk_sensors.exe");
        QCOMPARE(sens::pawnio_setup_path().value_or(""), app + "/sensors/PawnIO_setup.exe");

        sens::SensorService svc;
        // This takes away both places for the reader. The planted copy is still there in the
        // working folder, and start() must not fall back to it.
        fs::remove_all(app + "/sensors");
        QVERIFY(!svc.start());
        QCOMPARE(svc.error().value_or(""), std::string("Sensor reader not found."));
        QVERIFY(!svc.proc);
        QCOMPARE(svc.updated(), 0.0);
        fs::current_path(old);
        // The program path and the working folder belong to the whole process, and the later tests
        // start the reader from beside the app.
        testkit::use_app_exe();
    }

    // ---- the driver query ----

    void driver_query_data() {
        QTest::addColumn<std::string>("sc_json");
        QTest::addColumn<bool>("absent");
        QTest::addColumn<bool>("want");
        testkit::row("running", std::string(R"({"services": {"PawnIO": {"state": "RUNNING"}}})"), false,
                     true);
        testkit::row("stopped still counts", std::string(R"({"services": {"PawnIO": {"state": "STOPPED"}}})"),
                     false, true);
        testkit::row("not installed", std::string(R"({"services": {}})"), false, false);
        // The service is listed, but sc itself cannot be run, so the driver counts as not
        // installed.
        testkit::row("sc missing", std::string(R"({"services": {"PawnIO": {}}})"), true, false);
    }
    void driver_query() {
        QFETCH(std::string, sc_json);
        QFETCH(bool, absent);
        QFETCH(bool, want);
        testkit::Sandbox box;
        box.write_profile("sc.json", sc_json);
        if (absent) box.set_machine({{"absent_programs", Rec::array({"sc"})}});
        QCOMPARE(sens::pawnio_installed(), want);
        auto calls = sim::calls("sc");
        if (absent) {
            QVERIFY(calls.empty());
        } else {
            QCOMPARE(calls.size(), std::size_t(1));
            // sc is started by its system path and not by its bare name.
            QCOMPARE(calls[0]["argv"], Rec::array({win::system_program("sc"), "query", "PawnIO"}));
        }
    }

    void driver_query_gives_up_after_ten_seconds() {
        testkit::Sandbox box;
        // The service exists, but the answer would take 30 s. The query gives up first and counts
        // that as not installed.
        box.write_profile("sc.json", R"({"services": {"PawnIO": {}}, "delay": 30})");
        auto t0 = std::chrono::steady_clock::now();
        QVERIFY(!sens::pawnio_installed());
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // The upper bound leaves some time for ending the slow process, and is still far below the
        // 30 s of waiting for the answer.
        QVERIFY2(took >= 10.0 && took < 14.0, std::to_string(took).c_str());
    }

    void no_driver_simulation_data() {
        QTest::addColumn<std::string>("value");
        QTest::addColumn<bool>("on");
        testkit::row("1", std::string("1"), true);
        // Nothing but the exact text "1" turns the simulation on: other words for yes, a blank
        // before the 1 and an empty text leave it off.
        for (const char* v : {"true", "yes", " 1", "0", ""}) testkit::row(v, std::string(v), false);
    }
    void no_driver_simulation() {
        QFETCH(std::string, value);
        QFETCH(bool, on);
        QCOMPARE(sens::_no_pawnio_value(value.c_str()), on);
        // A null pointer is what getenv returns for a variable that is not set.
        QVERIFY(!sens::_no_pawnio_value(nullptr));
    }

    void no_driver_simulation_is_read_at_start() {
        testkit::Sandbox box;
        // As far as sc knows the driver is there, so "installed": false in the first run can come
        // from the switch alone.
        box.write_profile("sc.json", R"({"services": {"PawnIO": {}}})");
        auto r = run_role("no_pawnio", {{"VESK_SIM_NO_PAWNIO", "1"}});
        QCOMPARE(r.exit_code, 0);
        Rec got = rec::parse(r.out).value_or(Rec());
        QCOMPARE(got["installed"], Rec(false));
        QCOMPARE(got["names"], Rec::array({"GPU Core", "CPU Total"}));  // processor temperatures dropped
        // With the switch on, the answer is given without asking sc.
        QVERIFY(sim::calls("sc").empty());

        r = run_role("no_pawnio", {{"VESK_SIM_NO_PAWNIO", " 1"}});
        got = rec::parse(r.out).value_or(Rec());
        QCOMPARE(got["installed"], Rec(true));
        QCOMPARE(got["names"], Rec::array({"CPU Package", "GPU Core", "CPU Total"}));
        // One call over both runs: the first made none, and the " 1" of the second does not count
        // as the switch.
        QCOMPARE(sim::calls("sc").size(), std::size_t(1));

        // Set after the start: no effect.
        setenv("VESK_SIM_NO_PAWNIO", "1", 1);
        bool installed = sens::pawnio_installed();
        // Removed before the check, because a failing QVERIFY leaves the function at once and the
        // variable would reach the helpers of later tests.
        unsetenv("VESK_SIM_NO_PAWNIO");
        // Compared with the value taken at the start and not with true, so the test also holds
        // when the whole run was started with the switch on.
        QVERIFY(installed == !sens::SIM_NO_PAWNIO);
    }

    // ---- the stand-in reader on a recorded hardware-monitor tree ----

    void reader_names_the_hardware_monitor() {
        testkit::Sandbox box("hwmon_laptop");
        auto once = []() -> std::vector<std::string> {
            auto r = win::run_process({reader_exe()});  // without --loop: one line
            Rec line = rec::parse(vtext::strip(r.out)).value_or(Rec());
            std::vector<std::string> got;
            for (const Rec& x : line["sensors"]) {
                // After a single sample min and max must equal the value. QCOMPARE cannot be used
                // in a lambda that returns something, so a difference is added to the list and
                // makes the comparison outside fail.
                if (x["min"] != x["value"] || x["max"] != x["value"]) got.push_back("min/max differ");
                if (rec::str(x["hwtype"]) == "Cpu") {
                    got.push_back(rec::str(x["type"]) + " " + rec::str(x["name"]) + " " +
                                  rec::text(x["value"]));
                    continue;
                }
                got.push_back(rec::str(x["hw"]) + " / " + rec::str(x["hwtype"]) + " / " +
                              rec::str(x["type"]) + " " + rec::str(x["name"]) + " " + rec::text(x["value"]));
            }
            return got;
        };
        // The rows that do not depend on the driver. They follow the processor rows in the first
        // run and are the complete output of the second.
        std::vector<std::string> rest = {
            "WDC PC SN730 SDBQNTY-512G / Storage / Temperature Temperature 38.85",
            "AMD Radeon Graphics / GpuAmd / Temperature GPU Core 44.0",
            "AMD Radeon Graphics / GpuAmd / Power Power #1 5.25",
            "AMD Radeon Graphics / GpuAmd / Voltage vddgfx 0.85",
            "AMD Radeon Graphics / GpuAmd / Fan Fan #1 1800.0",
            "ACPI thermal zone / Motherboard / Temperature Temperature #1 27.8",
        };
        std::vector<std::string> want = {"Temperature CPU Package 52.0", "Temperature CPU Core #1 49.0",
                                         "Temperature CPU Core #2 51.0"};
        want.insert(want.end(), rest.begin(), rest.end());
        QCOMPARE(once(), want);
        box.write_profile("sc.json", "{}");  // without the sensor driver: no processor temperatures
        QCOMPARE(once(), rest);
    }

    // ---- the reader process ----

    void reader_runs_outside_a_job_that_cannot_be_made() {
        // First of the start tests: the program's job does not exist yet.
        testkit::Sandbox box;
        box.set_machine({{"job_objects", false}});
        sens::SensorService svc;
        QVERIFY(svc.start());
        QTRY_VERIFY_WITH_TIMEOUT(!svc.snapshot().empty(), 5000);
        // A failed attempt leaves the handle at 0, and a later start tries again: the next test
        // finds its reader in a job.
        QCOMPARE(sens::_JOB, win::HANDLE(0));
        svc.stop();
    }

    void reader_starts_streams_and_stops() {
        testkit::Sandbox box;
        box.write_profile("sensors/lines.jsonl", std::string(SAMPLE_LINE) + "\n");
        sens::SensorService stopped_early;
        stopped_early.stop();  // before start: nothing

        sens::SensorService svc;
        QVERIFY(svc.start());
        QVERIFY(svc.proc);
        int pid = svc.proc->pid();
        QTRY_VERIFY_WITH_TIMEOUT(!svc.snapshot().empty(), 5000);
        auto calls = sim::calls("vesk_sensors.exe");
        QCOMPARE(calls.size(), std::size_t(1));
        // The service's interval goes to the reader as text, in milliseconds.
        QCOMPARE(calls[0]["argv"], Rec::array({reader_exe(), "--loop", "1500"}));
        QCOMPARE(fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd").string(),
                 win::program_dir() + "/sensors");
        QCOMPARE(job_members(), std::vector<int>{pid});
        QCOMPARE(svc.snapshot().size(), std::size_t(3));
        QCOMPARE(svc.cpu_temps().first, std::optional<double>(50));
        QCOMPARE(rec::str(svc.gpu_temp()->at("hw")), std::string("GPU"));

        svc.stop();
        // Checked without any waiting: stop() must not return before the process has ended.
        QVERIFY(!alive(pid));
        QVERIFY(svc.proc);  // kept
        QVERIFY(!svc.snapshot().empty());
        double at = svc.updated();
        // Longer than one interval of 1500 ms, so a pump that still got lines would have changed
        // updated() by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(1700));
        QCOMPARE(svc.updated(), at);  // the pump has ended with the output
        svc.stop();                   // again: nothing

        // A replacement service's reader joins the same job.
        win::HANDLE job = sens::_JOB;
        sens::SensorService next;
        QVERIFY(next.start());
        QCOMPARE(sens::_JOB, job);
        // The first reader left the job when it ended, so the new one is alone in it.
        QCOMPARE(job_members(), std::vector<int>{static_cast<int>(next.proc->pid())});
        next.stop();
    }

    void a_reader_that_ends_leaves_its_last_line() {
        testkit::Sandbox box;
        box.write_profile("sensors/lines.jsonl", line_of({temp("CPU", "Cpu", "CPU Package", 50)}) +
                                                     line_of({temp("CPU", "Cpu", "CPU Package", 60)}));
        box.write_profile("sensors/reader.json", R"({"repeat": false, "exit": 3})");
        // An interval of 200 ms puts the stale limit at 600 ms, which keeps the wait for it below
        // short.
        sens::SensorService svc(200);
        QVERIFY(svc.start());
        QTRY_VERIFY_WITH_TIMEOUT(!svc.proc->running(), 5000);
        // The process can be gone while the pump still has its last line to read, so the raw 60 is
        // waited for. Until there is exactly one record a null stands in, which avoids indexing an
        // empty snapshot.
        QTRY_COMPARE_WITH_TIMEOUT(svc.snapshot().size() == 1 ? rec::get(svc.snapshot()[0], "raw") : Rec(),
                                  Rec(60), 2000);
        QCOMPARE(svc.proc->exit_code(), std::optional<int>(3));
        QTRY_VERIFY_WITH_TIMEOUT(!svc.cpu_temps().first, 2000);  // no longer live
        QCOMPARE(svc.snapshot().size(), std::size_t(1));
        svc.stop();
    }

    void leftover_readers_are_ended() {
        testkit::Sandbox box;
        QCOMPARE(sens::kill_orphans("no_such_reader.exe"), 0);
        // Copies of the reader under names of this test's own, so that the sweeps of other
        // programs running at the same time leave them alone.
        std::string name = "sweep_" + std::to_string(::getpid()) + ".exe";
        // `upper` differs from `mine` in case alone and must be found as well; `other` has a
        // different name and must be left running.
        std::string mine = box.path("bin/" + name), upper = box.path("bin/" + vtext::upper(name)),
                    other = box.path("bin/other_" + std::to_string(::getpid()) + ".exe");
        fs::create_directories(box.path("bin"));
        for (const auto& p : {mine, upper, other}) fs::copy_file(reader_exe(), p);
        // Readers whose starting helper has ended.
        auto orphan = [](const std::string& exe) {
            auto r = run_role("orphan", {{"VESK_READER", exe}});
            // The helper prints the id of the reader it started; output that is no number gives
            // -1, which the check on a, b and c catches.
            return static_cast<int>(numfmt::parse_int(r.out).value_or(-1));
        };
        int a = orphan(mine), b = orphan(upper), c = orphan(other);
        QVERIFY(a > 0 && b > 0 && c > 0);
        // A reader of this program, and the reader of another copy that still runs.
        win::Child::Options quiet;
        quiet.pipe_stdout = false;
        auto own = win::Child::start({mine, "--loop", "1000"}, quiet);
        QVERIFY(own);
        win::Child::Options o;
        o.env = {{"VESK_TEST_ROLE", "holder"}, {"VESK_READER", mine}, {"VESK_APP", testkit::app_exe()}};
        auto holder = win::Child::start({fs::read_symlink("/proc/self/exe").string()}, o);
        QVERIFY(holder);
        char buf[32] = {};
        win::DWORD n = 0;
        // Waits until the helper has printed its reader's id, so the reader is known to have been
        // started. One byte of the zeroed buffer is left free as the end mark atoi needs.
        win::ReadFile(holder->stdout_pipe(), buf, sizeof buf - 1, &n, nullptr);
        int held = n > 0 ? std::atoi(buf) : -1;
        QVERIFY(held > 0 && alive(held));
        QVERIFY(alive(a) && alive(b) && alive(c));

        // The count of open handles is compared across the sweep, so a handle the sweep forgot to
        // close would show.
        auto before = win::handle_counts().open();
        // The two are a and b. `own` has this program as its living parent, `held` has the holder,
        // and c goes by another name.
        QCOMPARE(sens::kill_orphans(name), 2);
        QCOMPARE(win::handle_counts().open(), before);
        QTRY_VERIFY_WITH_TIMEOUT(!alive(a) && !alive(b), 3000);
        QVERIFY(alive(c));
        QVERIFY(alive(own->pid()));
        QVERIFY(alive(held));
        QCOMPARE(sens::kill_orphans(name), 0);
        ::kill(c, SIGKILL);
        own->kill();
        holder->kill();
        // The holder started its reader with end_with_parent, so killing the holder has to take
        // the reader with it.
        QTRY_VERIFY_WITH_TIMEOUT(!alive(held), 3000);
    }
};

// Helper roles of this program, started by the tests above.
int role_main(const std::string& role) {
    // A helper runs no initTestCase, so it takes the program path from the process that started
    // it.
    win::set_program_path(std::getenv("VESK_APP"));
    if (role == "no_pawnio") {
        sens::SensorService svc;
        win::HANDLE read_end = 0, write_end = 0;
        if (!win::CreatePipe(&read_end, &write_end, nullptr, 0)) return 1;
        std::string line = std::string(SAMPLE_LINE) + "\n";
        win::DWORD done = 0;
        // Nobody reads yet, but a line of a few hundred bytes fits into the pipe's buffer, so the
        // write returns.
        if (!win::WriteFile(write_end, line.data(), static_cast<win::DWORD>(line.size()), &done, nullptr))
            return 1;
        // The pump reads to the end of the output. With this end still open in the same process
        // that end would not come, and _pump would wait forever.
        win::CloseHandle(write_end);
        svc._pump(read_end);
        win::CloseHandle(read_end);
        Rec names = Rec::array();
        for (const auto& r : svc.snapshot()) names.push_back(r["name"]);
        // The test parses all that the helper prints as one JSON value, so nothing else may go to
        // stdout in this role.
        std::printf("%s", Rec{{"installed", sens::pawnio_installed()}, {"names", names}}.dump().c_str());
        return 0;
    }
    if (role == "orphan" || role == "holder") {
        win::Child::Options o;
        o.pipe_stdout = false;
        // An orphan's reader must outlive its helper, whereas the holder's must not.
        o.end_with_parent = role == "holder";
        auto c = win::Child::start({std::getenv("VESK_READER"), "--loop", "1000"}, o);
        if (!c) return 1;
        std::printf("%u\n", c->pid());
        // stdout is a pipe here and therefore buffered. _exit skips the usual flush, and the
        // holder sleeps on, so without this line the id would be lost or late.
        std::fflush(stdout);
        if (role == "orphan") ::_exit(0);  // gone without ending its reader
        // Long enough for the test to do its checks, and still an end of its own if nobody kills
        // the holder.
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    }
    return 2;
}

int main(int argc, char** argv) {
    // Comes before anything of Qt Test: a helper that ran the tests would start helpers in turn.
    if (const char* role = std::getenv("VESK_TEST_ROLE")) return role_main(role);
    QCoreApplication app(argc, argv);
    TestSensorService t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_sensor_service.moc"
