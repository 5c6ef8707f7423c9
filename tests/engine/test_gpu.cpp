// The display adapters and the NVIDIA tool.
#include <signal.h>

#include <chrono>
#include <filesystem>

#include <QtTest>

#include "engine/vesk_health_details.h"
#include "platform/win_env.h"
#include "sim/vesk_sim.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

using testkit::json;

using namespace std::chrono;

namespace {

// Takes the adapter answer straight from the first rule of the profile's gpu.json, so the expected
// values follow the test data instead of being copied here. The rule is picked by position: a rule
// inserted before it would change what both callers compare against.
Rec adapters_rule() {
    Rec rules = sim::read_json("powershell/rules/gpu.json").value_or(Rec::array());
    return rules[0]["json"];
}

// The adjacent literals join into one argument without blanks, 21 field names in all. The test
// compares the launched argument with this text exactly, so the order counts as much as the names.
const char* kFields =
    "--query-gpu=name,driver_version,vbios_version,memory.total,memory.used,clocks.gr,clocks.mem,clocks.max."
    "gr,"
    "clocks.max.mem,temperature.gpu,power.draw,power.limit,fan.speed,utilization.gpu,utilization.memory,"
    "pcie.link.gen.current,pcie.link.gen.max,pcie.link.width.current,pcie.link.width.max,pstate,"
    "clocks_event_reasons.active";

}  // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name without the ending. The tests build their own Sandbox, and the call
// counts below rely on starting from zero there.
class TestGpu : public QObject {
    Q_OBJECT
  private slots:
    void adapters_of_the_default_laptop() {
        testkit::Sandbox box;
        Rec want = adapters_rule();
        // Changes the expected records in place, because the reader keeps only the day: the first
        // ten characters give "03/22/2023".
        for (Rec& a : want) a["date"] = a["date"].get<std::string>().substr(0, 10);  // "03/22/2023 00:00:00"
        Rec got = det::gpu_adapters();
        QCOMPARE(rec::dumps(got, 1), rec::dumps(want, 1));
        // The script joins width, ' x ' and height as strings, and a null converts to empty text
        // there, so only the separator with its blanks is left.
        QCOMPARE(got[1]["res"], Rec(" x "));  // the NVIDIA adapter drives no display
        QVERIFY(got[1]["hz"].is_null());
        auto calls = sim::calls("powershell");
        QCOMPARE(calls.size(), size_t(1));
        // Element 5 of the argument list holds the script, which is compared character by
        // character. An edit to the query in the engine, even to its blanks, has to be repeated
        // here.
        QCOMPARE(
            calls[0]["argv"][5].get<std::string>(),
            "$ErrorActionPreference='SilentlyContinue';"
            "$cls = "
            "'HKLM:\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}'; "
            "$keys = @(Get-ChildItem $cls -ErrorAction SilentlyContinue | ForEach-Object { Get-ItemProperty "
            "$_.PSPath "
            "-ErrorAction SilentlyContinue }); @(Get-CimInstance Win32_VideoController | ForEach-Object { $n "
            "= $_.Name; "
            "$k = $keys | Where-Object { $_.DriverDesc -eq $n } | Select-Object -First 1; $mem = $null; if "
            "($k) { $mem = "
            "$k.'HardwareInformation.qwMemorySize' }; @{ name=$n; driver=$_.DriverVersion; "
            "date=([string]$_.DriverDate); "
            "vram=$mem; res=([string]$_.CurrentHorizontalResolution + ' x ' + "
            "[string]$_.CurrentVerticalResolution); "
            "hz=$_.CurrentRefreshRate; vendor=$_.AdapterCompatibility } }) | ConvertTo-Json -Depth 3 "
            "-Compress");
    }

    void adapters_at_the_edges() {
        testkit::Sandbox box("odd_answers");
        // One record for each unusual kind of answer. Missing dates become empty text and unusable
        // memory sizes become null, yet the adapter itself stays in the list. The comparison is of
        // dumped text, so number forms matter as well as values.
        Rec want = json(R"([
          {"name": "Adapter DMTF", "driver": "30.0.1", "date": "2023-06-21", "vram": 4293918720, "res": "2560 x 1440", "hz": 144, "vendor": "Vendor A"},
          {"name": "Adapter Text", "driver": "30.0.2", "date": "06/21/2023", "vram": 1073741824, "res": "1920 x 1080", "hz": 60, "vendor": "Vendor B"},
          {"name": "Adapter Bytes", "driver": null, "date": "", "vram": null, "res": " x ", "hz": null, "vendor": null},
          {"name": "Adapter Abc", "driver": "1", "date": "", "vram": null, "res": " x ", "hz": null, "vendor": "Vendor C"},
          {"name": "Adapter Zero", "driver": "2", "vram": null, "res": "800 x 600", "hz": 60, "vendor": "Vendor D", "date": ""},
          {"name": "Adapter Float", "driver": "3", "date": "2021", "vram": 2147483648, "res": "1024 x 768", "hz": 75, "vendor": "Vendor E"}])");
        QCOMPARE(rec::dumps(det::gpu_adapters(), 1), rec::dumps(want, 1));
    }

    // Value and want are JSON texts, so the inner quotes decide the type: "\"20230621\"" is a
    // string, while "20230621" is a number. Both must give the same day.
    void adapter_fields_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");  // JSON
        QTest::addColumn<QString>("want");   // JSON
        testkit::row("WMI date", "date", "\"20230621000000.000000-000\"", "\"2023-06-21\"");
        testkit::row("eight digits", "date", "\"20230621\"", "\"2023-06-21\"");
        // Seven digits cannot be split into year, month and day, so the text passes through
        // instead of becoming a wrong date.
        testkit::row("seven digits", "date", "\"2023062\"", "\"2023062\"");
        testkit::row("date as a number", "date", "20230621", "\"2023-06-21\"");
        testkit::row("text date", "date", "\"06/21/2023 00:00:00\"", "\"06/21/2023\"");
        // The input has 12 characters in 23 UTF-8 bytes and the result 10 characters in 19 bytes.
        // A cut at 10 bytes would stop after the fifth letter and lose the hyphen.
        testkit::row("ten characters, not bytes", "date",
                     "\"\u00e9\u00e9\u00e9\u00e9\u00e9-\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\"",
                     "\"\u00e9\u00e9\u00e9\u00e9\u00e9-\u00e9\u00e9\u00e9\u00e9\"");
        testkit::row("no date", "date", "null", "\"\"");
        testkit::row("memory", "vram", "4293918720", "4293918720");
        // This is 12 GiB, exactly three times 2^32, so a value squeezed into 32 bits would come
        // out as 0.
        testkit::row("memory above 4 GB", "vram", "12884901888", "12884901888");
        testkit::row("memory 0", "vram", "0", "null");
        testkit::row("memory null", "vram", "null", "null");
        testkit::row("memory as raw bytes", "vram", "[0, 0, 0, 128]", "null");
        testkit::row("memory text abc", "vram", "\"abc\"", "null");
        testkit::row("memory text digits", "vram", "\" 536870912 \"", "536870912");
        testkit::row("memory text 0", "vram", "\"0\"", "null");
        // The fraction is cut off, not rounded: rounding .75 up would end in 825.
        testkit::row("memory fraction", "vram", "1073741824.75", "1073741824");
        // A boolean must not pass as the number 1, which a loose numeric conversion would make of
        // it.
        testkit::row("memory boolean", "vram", "true", "null");
    }
    void adapter_fields() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, want);
        testkit::Sandbox box;
        // A record with a usable value in every field. Each row then replaces a single key, so a
        // difference in the result comes from that key alone.
        Rec a = {{"name", "A"},    {"driver", "1"}, {"date", "20200101"}, {"vram", 1},
                 {"res", "1 x 1"}, {"hz", 60},      {"vendor", "V"}};
        a[key.toStdString()] = json(value);
        // The answer is a bare object, not an array, which is what ConvertTo-Json writes when one
        // item is piped to it. The reader still has to return a list of one.
        box.set_ps_rules(
            Rec::array({Rec{{"match", "Win32_VideoController"}, {"json", a}}}));  // a lone record
        Rec got = det::gpu_adapters();
        QCOMPARE(got.size(), size_t(1));
        QCOMPARE(rec::dumps(got[0][key.toStdString()]), rec::dumps(json(want)));
    }

    void adapters_query_fails() {
        testkit::Sandbox box;
        // The answer is plain text that does not parse as JSON. The reader must turn that into an
        // empty list, neither null nor an exception.
        box.set_ps_rules(
            Rec::array({Rec{{"match", "Win32_VideoController"}, {"text", "Get-CimInstance : error"}}}));
        QCOMPARE(det::gpu_adapters(), Rec::array());
    }

    void nvidia_tool_of_the_default_laptop() {
        testkit::Sandbox box;
        // Numeric pieces come back as doubles, so 2048 is expected as 2048.0. "throttle" is not a
        // queried field: it is derived from the reasons mask, and 0x1 names no reason.
        Rec want = json(
            R"([{"name": "NVIDIA GeForce MX450", "driver_version": 536.67, "vbios_version": "90.17.4C.00.5C",
            "memory.total": 2048.0, "memory.used": 5.0, "clocks.gr": 300.0, "clocks.mem": 405.0, "clocks.max.gr": 1575.0,
            "clocks.max.mem": 5001.0, "temperature.gpu": 43.0, "power.draw": 3.47, "power.limit": 28.5, "fan.speed": null,
            "utilization.gpu": 0.0, "utilization.memory": 0.0, "pcie.link.gen.current": 1.0, "pcie.link.gen.max": 4.0,
            "pcie.link.width.current": 4.0, "pcie.link.width.max": 4.0, "pstate": "P8",
            "clocks_event_reasons.active": "0x0000000000000001", "throttle": []}])");
        Rec got = det::nvidia_info();
        QCOMPARE(rec::dumps(got, 1), rec::dumps(want, 1));
        // Field by field it is what the profile's tool prints.
        Rec gpu = rec::get(*sim::read_json("nvidia-smi.json"), "gpus")[0];
        for (const std::string& f : det::NVSMI_FIELDS)
            QCOMPARE(got[0][f], det::_nvsmi_value(gpu[f].get<std::string>()));
        QCOMPARE(got[0]["name"], adapters_rule()[1]["name"]);  // the same card as Windows lists
        auto calls = sim::calls("nvidia-smi");
        QCOMPARE(calls.size(), size_t(1));
        Rec argv = calls[0]["argv"];
        // The tool is started by its full path. If no path is found, "?" makes the comparison fail
        // instead of dereferencing an empty optional.
        QCOMPARE(argv[0].get<std::string>(), det::_nvsmi_path().value_or("?"));
        // With the path removed, the remaining arguments must be exactly the two listed, so an
        // extra option fails the test too.
        argv.erase(argv.begin());
        QCOMPARE(argv, Rec::array({kFields, "--format=csv,noheader,nounits"}));
    }

    void nvidia_tool_at_the_edges() {
        testkit::Sandbox box("odd_answers");
        Rec got = det::nvidia_info();
        // Lines of 20 and 22 pieces and the tool's error line are passed over.
        QCOMPARE(got.size(), size_t(4));
        // The mask 0x44 is 0x40 plus 0x04, which gives the two throttle reasons at the end. Texts
        // such as "+5" and "5." stay strings even in numeric fields, because conversion goes by
        // the form of the piece and not by its column.
        Rec odd = json(
            R"j({"name": "GPU Odd", "driver_version": 551.86, "vbios_version": null, "memory.total": null,
            "memory.used": null, "clocks.gr": null, "clocks.mem": -5.0, "clocks.max.gr": 12.5, "clocks.max.mem": "1e3",
            "temperature.gpu": "+5", "power.draw": ".5", "power.limit": "5.", "fan.speed": "P0", "utilization.gpu": 0.0,
            "utilization.memory": 0.0, "pcie.link.gen.current": 4.0, "pcie.link.gen.max": 4.0,
            "pcie.link.width.current": 16.0, "pcie.link.width.max": 16.0, "pstate": "P0",
            "clocks_event_reasons.active": "0x44", "throttle": ["power limit", "thermal (hardware)"]})j");
        QCOMPARE(rec::dumps(got[0], 1), rec::dumps(odd, 1));
        QCOMPARE(got[1]["name"], Rec("GPU Brakes"));
        QCOMPARE(got[1]["throttle"], Rec::array({"thermal (software)", "hardware slowdown", "power brake"}));
        // A field the tool could not give is null, and a null mask yields an empty reason list
        // rather than a null one.
        QCOMPARE(got[2]["clocks_event_reasons.active"], Rec(nullptr));
        QCOMPARE(got[2]["throttle"], Rec::array());
        QCOMPARE(got[3]["throttle"], Rec::array());
    }

    // A piece becomes a number only when it is an optional minus, digits, and optionally a point
    // with more digits. Many number parsers would also take "1e3", "+5" and ".5", so swapping in a
    // library conversion would break those rows.
    void tool_values_data() {
        QTest::addColumn<QString>("piece");
        QTest::addColumn<QString>("want");  // JSON
        testkit::row("number", "551.86", "551.86");
        testkit::row("negative", "-5", "-5.0");
        testkit::row("trailing zero", "12.50", "12.5");
        testkit::row("exponent", "1e3", "\"1e3\"");
        testkit::row("plus", "+5", "\"+5\"");
        testkit::row("no leading digit", ".5", "\".5\"");
        testkit::row("no trailing digit", "5.", "\"5.\"");
        testkit::row("state", "P8", "\"P8\"");
        testkit::row("not available", "[N/A]", "null");
        testkit::row("not supported", "[Not Supported]", "null");
        testkit::row("bare N/A", "N/A", "null");
        testkit::row("empty", "", "null");
        // The mask has to survive as text, since _throttle_reasons gives nothing for a number.
        testkit::row("hexadecimal", "0x0000000000000004", "\"0x0000000000000004\"");
    }
    void tool_values() {
        QFETCH(QString, piece);
        QFETCH(QString, want);
        QCOMPARE(rec::dumps(det::_nvsmi_value(piece.toStdString())), rec::dumps(json(want)));
    }

    void throttle_reasons_data() {
        QTest::addColumn<QString>("mask");  // JSON
        QTest::addColumn<QString>("want");
        testkit::row("0x44", "\"0x44\"", R"j(["power limit", "thermal (hardware)"])j");
        // 0xA8 is 0x80 + 0x20 + 0x08. The software thermal bit, 0x20, is named first although 0x08
        // is lower, so the order comes from the table and not from the bit values.
        testkit::row("0xA8, table order", "\"0xA8\"",
                     R"j(["thermal (software)", "hardware slowdown", "power brake"])j");
        testkit::row("idle only", "\"0x0000000000000001\"", "[]");
        // All 64 bits are set, a value that does not fit a signed 64-bit integer. Bits without a
        // name are ignored, which leaves the five known reasons.
        testkit::row(
            "all bits", "\"0xFFFFFFFFFFFFFFFF\"",
            R"j(["power limit", "thermal (software)", "thermal (hardware)", "hardware slowdown", "power brake"])j");
        testkit::row("no 0x", "\"4\"", R"j(["power limit"])j");
        testkit::row("upper-case 0X", "\"0X20\"", R"j(["thermal (software)"])j");
        testkit::row("null", "null", "[]");
        testkit::row("zero", "0.0", "[]");
        // The text "4" means the power limit, but the number 4.0 must give no reason.
        testkit::row("a number is not hexadecimal text", "4.0", "[]");
        testkit::row("not hexadecimal", "\"0xZZ\"", "[]");
    }
    void throttle_reasons() {
        QFETCH(QString, mask);
        QFETCH(QString, want);
        QCOMPARE(det::_throttle_reasons(json(mask)), json(want));
    }

    void no_nvidia_tool() {
        testkit::Sandbox box;
        box.set_machine({{"absent_programs", Rec::array({"nvidia-smi"})}});
        QVERIFY(!det::_nvsmi_path());
        QCOMPARE(det::nvidia_info(), Rec::array());
        // An empty result alone could also come from a failed start. The empty call log shows that
        // nothing was launched.
        QVERIFY(sim::calls("nvidia-smi").empty());
    }

    // The tool's fixed locations in their order: System32 first, the older drivers' own
    // folder second.
    void tool_locations_data() {
        QTest::addColumn<QString>("installed");  // where the profile installs it, "" for System32
        QTest::addColumn<QString>("found");      // the stand-in found, "" for none
        testkit::row("System32", "", "nvidia-smi");
        testkit::row("older drivers' folder", "C:\\Program Files\\NVIDIA Corporation\\NVSMI\\nvidia-smi.exe",
                     "NVSMI/nvidia-smi");
        testkit::row("folder named in other letter case",
                     "c:\\program files\\nvidia corporation\\nvsmi\\NVIDIA-SMI.EXE", "NVSMI/nvidia-smi");
        // The tool is installed but in neither fixed folder, so it counts as absent: the reader
        // does not search elsewhere.
        testkit::row("elsewhere", "D:\\Tools\\nvidia-smi.exe", "");
    }
    void tool_locations() {
        QFETCH(QString, installed);
        QFETCH(QString, found);
        testkit::Sandbox box;
        // For the System32 row nothing is set, which leaves the sandbox's default installation in
        // place.
        if (!installed.isEmpty())
            box.set_machine({{"program_locations", {{"nvidia-smi", installed.toStdString()}}}});
        QCOMPARE(det::NVSMI_LOCATIONS,
                 (std::vector<std::string>{"C:\\Windows\\System32\\nvidia-smi.exe",
                                           "C:\\Program Files\\NVIDIA Corporation\\NVSMI\\nvidia-smi.exe"}));
        auto path = det::_nvsmi_path();
        // An empty string stands for "no path" on both sides. A found path is expected below
        // win::sysbin_dir(), where the Windows location is mapped to a local program.
        QCOMPARE(path ? QString::fromStdString(*path) : QString(),
                 found.isEmpty() ? QString()
                                 : QString::fromStdString(win::sysbin_dir() + "/" + found.toStdString()));
        Rec got = det::nvidia_info();
        QCOMPARE(got.size(), size_t(found.isEmpty() ? 0 : 1));
        auto calls = sim::calls("nvidia-smi");
        QCOMPARE(calls.size(), size_t(found.isEmpty() ? 0 : 1));
        // The program that was run must be the one _nvsmi_path() reported, so the lookup and the
        // launch cannot drift apart.
        if (!found.isEmpty()) QCOMPARE(calls[0]["argv"][0].get<std::string>(), *path);
    }

    void tool_without_a_driver_or_gpu() {
        testkit::Sandbox box;
        std::filesystem::remove(box.profile() + "/nvidia-smi.json");  // the tool cannot reach a driver
        QCOMPARE(det::nvidia_info(), Rec::array());
        box.write_profile("nvidia-smi.json", R"({"gpus": []})");  // "No devices were found"
        QCOMPARE(det::nvidia_info(), Rec::array());
        // Both attempts started the tool, so the two empty lists came from its answers and not
        // from a skipped launch.
        QCOMPARE(sim::calls("nvidia-smi").size(), size_t(2));
    }

    void desktop_card() {
        testkit::Sandbox box("desktop");
        Rec got = det::nvidia_info();
        QCOMPARE(got.size(), size_t(1));
        // The fan speed is a number here, where the laptop's card gives null for the same field.
        QCOMPARE(got[0]["fan.speed"], Rec(30.0));
        QCOMPARE(got[0]["memory.total"], Rec(12288.0));
        QCOMPARE(det::gpu_adapters()[0]["date"], Rec("2024-03-14"));
    }

    // The tool is told to wait 60 seconds, far beyond the limit. The lower bound shows that it was
    // given its full 10 seconds, and the upper bound leaves 2 seconds for ending it.
    void hanging_tool_is_ended_after_10_seconds() {
        testkit::Sandbox box;
        box.write_profile("nvidia-smi.json", R"({"gpus": [{"name": "X"}], "delay": 60})");
        auto t0 = steady_clock::now();
        QCOMPARE(det::nvidia_info(), Rec::array());
        double took = duration<double>(steady_clock::now() - t0).count();
        QVERIFY2(took >= 10.0 && took < 12.0, std::to_string(took).c_str());
        auto calls = sim::calls("nvidia-smi");
        QCOMPARE(calls.size(), size_t(1));
        // Signal 0 delivers nothing and only asks whether the process exists. A killed child that
        // has not been waited for still exists as a zombie, so this also requires the reader to
        // reap it.
        QVERIFY(::kill(calls[0]["pid"].get<int>(), 0) != 0);
    }
};

QTEST_GUILESS_MAIN(TestGpu)
#include "test_gpu.moc"
