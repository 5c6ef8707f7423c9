// The self-test as the real program runs it: the report's keys and values on the default
// laptop and on profiles for each way a step can end, with no reader or worker process
// left behind. The runs go in parallel (each has its own profile); the checks follow.
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <QtTest>

#include "app/vesk_selftest.h"
#include "core/vesk_text.h"
#include "platform/win_process.h"
#include "tests/testkit/testkit.h"

namespace fs = std::filesystem;

namespace {

// Processes other than this one that run on the given profile.
std::vector<int> processes_on(const std::string& profile) {
    // Reads Linux's /proc, where the stat file shows whether a process is still alive and the
    // environ file shows the environment it was started with. Children inherit VESK_SIM_MACHINE
    // unless it is changed, so workers and readers of a run can be found by the profile path
    // alone.
    std::vector<int> out;
    // Entries in environ end with a NUL byte. With the NUL in the needle, a profile path that is
    // merely the beginning of another one does not match.
    std::string needle = "VESK_SIM_MACHINE=" + profile;
    needle.push_back('\0');
    for (const auto& e : fs::directory_iterator("/proc")) {
        std::string name = e.path().filename().string();
        // Only all-digit names are process ids; skipping the rest here also keeps std::stoi from
        // throwing on names such as "self".
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (std::stoi(name) == ::getpid()) continue;
        std::string st = testkit::read_file("/proc/" + name + "/stat");
        // The line reads "pid (name) state ...", and the name may itself hold spaces or brackets,
        // so the last ')' is taken. In "71 (a) b) S 1" that is the one before " S", and the state
        // stands two characters on. Zombies (Z) have already ended and do not count; neither does
        // a text with no ')'.
        auto close = st.rfind(')');
        if (close == std::string::npos || close + 2 >= st.size() || st[close + 2] == 'Z') continue;
        if (testkit::read_file("/proc/" + name + "/environ").find(needle) != std::string::npos)
            out.push_back(std::stoi(name));
    }
    return out;
}

// One run from setup to result: make() fills the inputs, the run's own thread fills the results,
// and the test functions read them after the join. The sandbox is held by pointer so that the map
// can create an empty Run first.
struct Run {
    std::unique_ptr<testkit::Sandbox> box;
    std::string exe = testkit::app_exe();
    std::string out;
    win::RunResult result;
    std::string text;
    Rec report;
    std::string log;
    std::vector<int> left;
};

// Keeps the order in which the record iterates, so a comparison with the lists below checks the
// order of the steps as well as their presence.
std::vector<std::string> keys_of(const Rec& r) {
    std::vector<std::string> keys;
    for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
    return keys;
}

const std::vector<std::string> ALL_KEYS = {"admin",     "battery",      "disks",     "system",
                                           "memory",    "battery_live", "gpu_temps", "sensor_reader",
                                           "cpu_temps", "sensor_count", "camera",    "stress"};
// Without a sensor reader, "cpu_temps" and "sensor_count" are left out altogether rather than
// reported as null.
const std::vector<std::string> NO_SENSOR_KEYS = {"admin",  "battery",      "disks",     "system",
                                                 "memory", "battery_live", "gpu_temps", "sensor_reader",
                                                 "camera", "stress"};

}  // namespace

// The runs are made once in initTestCase, and the later functions look them up by name. The lookup
// uses operator[], so a misspelled name would silently give an empty Run instead of an error.
class TestSelftest : public QObject {
    Q_OBJECT
    std::map<std::string, Run> runs;

    // The reference stays valid while more runs are added, because std::map does not move its
    // elements. Each run except "default" gets two logical processors before its own machine
    // changes are applied.
    Run& make(const std::string& name, const Rec& machine = Rec::object()) {
        Run& r = runs[name];
        r.box = std::make_unique<testkit::Sandbox>("default");
        if (name != "default") r.box->set_machine({{"logical_processors", 2}});
        if (!machine.empty()) r.box->set_machine(machine);
        r.out = r.box->path("out.json");
        return r;
    }

  private slots:
    // Qt Test calls this once before the other test functions, so the slow part is done only once.
    void initTestCase() {
        make("default");
        Run& unwritable = make("unwritable");
        unwritable.out = unwritable.box->path("a_folder");  // a folder where the file should go
        fs::create_directories(unwritable.out);
        make("no camera", {{"camera", "none"}});
        // The camera opens here but gives no frame when read, which the report must tell apart
        // from a camera that does not open.
        make("no frame on the read", {{"camera", {{"video", "camera/webcam.avi"}, {"frames", 1}}}});
        Run& missing = make("reader missing");
        // The program alone, without its sensors folder.
        missing.exe = missing.box->path("app/Kelvaro_Ombrel");
        fs::create_directories(missing.box->path("app"));
        fs::copy_file(testkit::app_exe(), missing.exe);
        // An empty recording: the reader is found, yet it delivers no readings.
        make("reader silent").box->write_profile("sensors/lines.jsonl", "");
        // The record lacks "hwtype", so the step that reads the sensors throws partway through the
        // self-test.
        make("sensor step fails")
            .box->write_profile(
                "sensors/lines.jsonl",
                R"({"sensors": [{"hw": "Board", "type": "Load", "name": "Fan control", "value": 30}]})"
                "\n");

        std::vector<std::thread> threads;
        // r names the element in the map, not a copy made for this turn of the loop, so the
        // captured reference stays good after the loop has moved on.
        for (auto& [name, r] : runs) {
            threads.emplace_back([&r] {
                win::RunOptions o;
                o.timeout_s = 120;
                // Profile, settings folder and temporary folder all lie in the run's own sandbox;
                // sharing any of them would let parallel runs mix their logs or processes.
                o.env = {{"QT_QPA_PLATFORM", "offscreen"},
                         {"VESK_SIM_MACHINE", r.box->profile()},
                         {"LOCALAPPDATA", r.box->local()},
                         {"TEMP", r.box->temp()},
                         {"TMP", r.box->temp()}};
                r.result = win::run_process({r.exe, "--selftest", r.out}, o);
                // Taken as soon as the program has returned, so whatever is found here has
                // outlived it.
                r.left = processes_on(r.box->profile());
                r.text = testkit::read_file(r.out);
                // Text that does not parse leaves a null report, and the checks on it then fail in
                // the test that looks at it.
                r.report = rec::parse(r.text).value_or(Rec());
                r.log = testkit::read_file(r.box->local() + "/Kelvaro/ombrel.log");
            });
        }
        // The threads only collect. A QVERIFY inside them would return from the lambda alone and
        // let the test go on.
        for (auto& t : threads) t.join();
    }

    void every_run_ends_cleanly() {
        for (auto& [name, r] : runs) {
            QVERIFY2(r.result.started && !r.result.timed_out, name.c_str());
            // Holds for the unwritable run too: a crash of the self-test is told by the log, not
            // by the exit code.
            QCOMPARE(r.result.exit_code, 0);
            QVERIFY2(r.left.empty(), (name + ": processes left behind").c_str());
            QVERIFY2(vtext::contains(
                         r.log, "selftest start argv=['" + r.exe + "', '--selftest', '" + r.out + "']\r\n"),
                     name.c_str());
            // The two checks together demand exactly one of the two closing lines: "crash" for the
            // unwritable run, "ok" for the others, even where a single step failed.
            bool crashed = name == "unwritable";
            QVERIFY2(vtext::contains(r.log, "\r\nselftest ok\r\n") != crashed, name.c_str());
            QVERIFY2(vtext::contains(r.log, "\r\nselftest crash\r\n") == crashed, name.c_str());
        }
    }

    void default_laptop() {
        Run& r = runs["default"];
        QCOMPARE(keys_of(r.report), ALL_KEYS);
        // Checks the raw text, because parsing would hide the layout: one space of indent, CRLF
        // line ends and no line end after the closing brace.
        QVERIFY(vtext::starts_with(r.text, "{\r\n \"admin\": true,\r\n \"battery\": "));
        QVERIFY(r.text.back() == '}');
        QVERIFY(!vtext::contains(r.text, "\n\n"));
        // The inventory readers agree with what the profile holds.
        const Rec& bat = r.report["battery"]["batteries"][0];
        QCOMPARE(bat["design_mwh"], Rec(50450));
        QCOMPARE(bat["full_mwh"], Rec(42880));
        // 42880 / 50450 is 84.995 %, which gives 85.0 at one decimal.
        QCOMPARE(bat["health_pct"], Rec(85.0));
        QCOMPARE(bat["cycles"], Rec(312));
        QCOMPARE(bat["manufactured"], Rec("2020-09-14"));
        QCOMPARE(r.report["disks"].size(), size_t(2));
        QCOMPARE(r.report["disks"][0]["name"], Rec("SAMSUNG MZVLB512HBJQ-000L7"));
        QCOMPARE(r.report["system"]["model"], Rec("20TDS0A700"));
        QCOMPARE(r.report["system"]["activation"], Rec("Activated"));
        QCOMPARE(r.report["memory"]["total_gb"], Rec(16));
        QCOMPARE(r.report["battery_live"]["percent"], Rec(79));
        QCOMPARE(r.report["gpu_temps"],
                 Rec::array({Rec{{"name", "NVIDIA GeForce MX450"}, {"temp", 43.0}, {"fan_rpm", nullptr}}}));
        QCOMPARE(r.report["sensor_reader"],
                 Rec(fs::path(testkit::app_exe()).parent_path().string() + "/sensors/vesk_sensors.exe"));
        // The package temperature of the recorded lines, smoothed over the first few.
        double pkg = r.report["cpu_temps"].get<double>();
        QVERIFY2(pkg >= 45.0 && pkg <= 48.0, std::to_string(pkg).c_str());
        QCOMPARE(r.report["sensor_count"], Rec(30));
        QCOMPARE(r.report["camera"], (Rec{{"ok", true}, {"shape", Rec::array({720, 1280, 3})}}));
        const Rec& st = r.report["stress"];
        QCOMPARE(keys_of(st),
                 (std::vector<std::string>{"ok", "seconds", "avg_load", "start_mhz", "end_mhz", "base_mhz",
                                           "drop_pct", "min_mhz", "verdict", "summary"}));
        QCOMPARE(st["ok"], Rec(true));
        QCOMPARE(st["base_mhz"], Rec(2419));
        QCOMPARE(st["verdict"], Rec("good"));
        QVERIFY(st["seconds"].get<double>() >= 8.0);
        // Eight busy worker processes: at least their share of the host's processors.
        double floor = 100.0 * 8 / std::max(8u, std::thread::hardware_concurrency()) * 0.8;
        QVERIFY2(st["avg_load"].get<double>() >= floor, rec::dumps(st).c_str());
    }

    // A camera that does not open gives a plain text; one that opens without a frame gives an
    // object with "ok" false and a null shape.
    void cameras() {
        QCOMPARE(runs["no camera"].report["camera"], Rec("no camera opened"));
        QCOMPARE(runs["no frame on the read"].report["camera"], (Rec{{"ok", false}, {"shape", nullptr}}));
        QCOMPARE(keys_of(runs["no camera"].report), ALL_KEYS);
    }

    void sensor_reader_missing() {
        Run& r = runs["reader missing"];
        QCOMPARE(keys_of(r.report), NO_SENSOR_KEYS);
        QCOMPARE(r.report["sensor_reader"], Rec(nullptr));
        QCOMPARE(r.report["stress"]["ok"], Rec(true));
        QVERIFY(r.report["camera"].is_object());
    }

    void sensor_reader_without_readings() {
        Run& r = runs["reader silent"];
        // The keys stay although nothing was read: null for the temperature and 0 for the count.
        QCOMPARE(keys_of(r.report), ALL_KEYS);
        QCOMPARE(r.report["cpu_temps"], Rec(nullptr));
        QCOMPARE(r.report["sensor_count"], Rec(0));
    }

    void a_failing_sensor_step_keeps_the_rest() {
        Run& r = runs["sensor step fails"];
        // The error text takes the place of the step's value under "cpu_temps", and "sensor_count"
        // is not reached. The camera and stress steps that follow still run.
        QCOMPARE(keys_of(r.report),
                 (std::vector<std::string>{"admin", "battery", "disks", "system", "memory", "battery_live",
                                           "gpu_temps", "sensor_reader", "cpu_temps", "camera", "stress"}));
        QCOMPARE(r.report["cpu_temps"], Rec("ERROR sensor record has no \"hwtype\""));
        QVERIFY(r.report["sensor_reader"].is_string());
        QCOMPARE(r.report["camera"]["ok"], Rec(true));
        QCOMPARE(r.report["stress"]["ok"], Rec(true));
    }

    void unwritable_output() {
        Run& r = runs["unwritable"];
        QVERIFY(fs::is_directory(r.out));
        QVERIFY(vtext::contains(r.log, "selftest crash\r\nTraceback"));
    }

    void error_texts() {
        QCOMPARE(ui::_error_text(std::make_exception_ptr(std::runtime_error(""))), std::string("ERROR "));
        QCOMPARE(ui::_error_text(std::make_exception_ptr(std::runtime_error("no answer"))),
                 std::string("ERROR no answer"));
        // Something thrown that is not a std::exception has no text to show, so only the prefix
        // remains.
        QCOMPARE(ui::_error_text(std::make_exception_ptr(42)), std::string("ERROR "));
    }
};

// No GUI application is made in this process; the offscreen platform is set only for the programs
// it starts.
QTEST_GUILESS_MAIN(TestSelftest)
#include "test_selftest.moc"
