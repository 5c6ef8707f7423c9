// Processor temperature from the thermal zones (counter, then WMI), the WMI route alone,
// and the graphics temperatures from the display kernel.
#include <filesystem>

#include <QtTest>

#include "core/vesk_format.h"
#include "engine/eng_temps.h"
#include "platform/win_handles.h"
#include "sim/vesk_sim.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

using testkit::json;

namespace {

// An empty reading becomes a JSON null, so a number and a missing answer go through the same
// comparison with a Rec.
Rec opt(std::optional<double> v) {
    return v ? Rec(*v) : Rec(nullptr);
}

// Counts the recorded PowerShell runs whose script, the sixth argument, names the thermal zone
// class; other scripts are passed over. The index presumes that each recorded run has at least six
// arguments.
std::size_t wmi_runs() {
    std::size_t n = 0;
    for (const Rec& c : sim::calls("powershell"))
        if (c["argv"][5].get<std::string>().find("MSAcpi_ThermalZoneTemperature") != std::string::npos) ++n;
    return n;
}

// The graphics temperatures, with the check that every adapter handle was closed.
Rec gpu_temps() {
    auto before = win::handle_counts();
    Rec r = eng::gpu_temperatures();
    auto after = win::handle_counts();
    // qFatal ends the whole run. QCOMPARE cannot stand here, because on failure it returns without
    // a value and this function returns a Rec.
    if (after.open() != before.open())
        qFatal("gpu_temperatures left %zu handles open", after.open() - before.open());
    return r;
}

}  // namespace

// The processor tests follow one chain: cpu_temperature reads the counter query first and turns to
// PowerShell when that gives nothing usable. What it learns on the way, the open or failed query
// and whether WMI answered, outlives the call, so repeated calls are checked as well as first
// ones.
class TestTemps : public QObject {
    Q_OBJECT
  private slots:
    // The query and the WMI flag belong to the process, not to a Sandbox. Without a reset before
    // and after each test, a route that one test had seen fail would stay off in the next.
    void init() { eng::_temperature_state_reset(); }
    void cleanup() { eng::_temperature_state_reset(); }

    void counter_route_of_the_default_laptop() {
        testkit::Sandbox box;
        Rec zone = rec::get(*sim::read_json("counters.json"), eng::_TZ_COUNTER)["instances"]["\\_TZ.THM0"];
        auto before = win::handle_counts().open();
        // The first call primes the query with the first value; each call then reads the next.
        for (std::size_t i = 1; i < 5; ++i) {
            // Kelvin to Celsius, rounded to one decimal: 322 K gives 48.85 and so 48.9. The index
            // starts at 1 because priming has used up value 0.
            QCOMPARE(opt(eng::cpu_temperature()), Rec(numfmt::round_to(zone[i].get<double>() - 273.15, 1)));
            QCOMPARE(eng::_tz_query_state(), eng::TzQuery::open);
            QCOMPARE(win::handle_counts().open(),
                     before + 2);  // the query and its counter, kept for the process
        }
        QCOMPARE(opt(eng::cpu_temperature()), Rec(48.9));  // 322 K; the last value then stays
        QCOMPARE(opt(eng::cpu_temperature()), Rec(48.9));
        QCOMPARE(wmi_runs(), size_t(0));
        eng::_temperature_state_reset();
        QCOMPARE(win::handle_counts().open(), before);
    }

    void zones_in_and_out_of_range() {
        testkit::Sandbox box("odd_answers");  // 249 K, 400 K, 300.15 K and 320.15 K
        // 249 K is -24.15 °C and 400 K is 126.85 °C, both dropped; of the remaining 27.0 and 47.0
        // the hotter is reported.
        QCOMPARE(opt(eng::cpu_temperature()), Rec(47.0));
        QCOMPARE(wmi_runs(), size_t(0));
        box.write_profile("counters.json",
                          Rec{{eng::_TZ_COUNTER, {{"instances", {{"A", {249}}, {"B", {400}}}}}}}.dump());
        // Drops the query opened on the old counters, so that the next call starts over with the
        // two zones just written.
        eng::_temperature_state_reset();
        QCOMPARE(opt(eng::cpu_temperature()), Rec(100.0));  // every zone out of range: the WMI route
        QCOMPARE(wmi_runs(), size_t(1));
        QCOMPARE(eng::_acpi_ok_state(), std::optional<bool>(true));
    }

    void no_counter_and_no_wmi_answer() {
        testkit::Sandbox box("desktop");
        auto before = win::handle_counts();
        QCOMPARE(opt(eng::cpu_temperature()), Rec(nullptr));
        QCOMPARE(eng::_tz_query_state(), eng::TzQuery::failed);
        QCOMPARE(eng::_acpi_ok_state(), std::optional<bool>(false));
        QCOMPARE(wmi_runs(), size_t(1));
        // open() is what is held now, opened a running total. Comparing the total further down
        // also catches a query that is opened and closed again within one call, which open() would
        // miss.
        auto after_first = win::handle_counts();
        QCOMPARE(after_first.open(), before.open());  // the query that could not take the counter is closed
        for (int i = 0; i < 3; ++i) QCOMPARE(opt(eng::cpu_temperature()), Rec(nullptr));
        QCOMPARE(wmi_runs(), size_t(1));                            // never again in this process
        QCOMPARE(win::handle_counts().opened, after_first.opened);  // and no query opened again
    }

    void wmi_route_switches_itself_off() {
        testkit::Sandbox box("desktop");
        box.set_ps_rules(Rec::array({Rec{{"match", "MSAcpi_ThermalZoneTemperature"}, {"json", {3132}}}}));
        QCOMPARE(opt(eng::cpu_temperature()), Rec(40.1));
        QCOMPARE(eng::_acpi_ok_state(), std::optional<bool>(true));
        QCOMPARE(opt(eng::cpu_temperature()), Rec(40.1));  // a working WMI route runs each time
        QCOMPARE(wmi_runs(), size_t(2));
        // With no rule left the script gets no answer. One such run is enough to switch the route
        // off, even after two good ones, so the fourth call adds no run and the count ends at 3.
        box.set_ps_rules(Rec::array());
        QCOMPARE(opt(eng::cpu_temperature()), Rec(nullptr));
        QCOMPARE(eng::_acpi_ok_state(), std::optional<bool>(false));
        QCOMPARE(opt(eng::cpu_temperature()), Rec(nullptr));
        QCOMPARE(wmi_runs(), size_t(3));
    }

    // Raw values are tenths of a kelvin: 3132 is 313.2 K, or 40.05 °C, which rounds to 40.1.
    void wmi_values_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("want");
        testkit::row("3132 just above the tie", "3132", "40.1");
        testkit::row("2500 not above 2732", "2500", "null");
        // The lower limit is on the raw value and excludes 2732 itself, although 273.2 K would be
        // 0.05 °C.
        testkit::row("2732 not above 2732", "2732", "null");
        testkit::row("2784 tie to even", "2784", "5.2");
        testkit::row("3731", "3731", "100.0");
        testkit::row("4000 not below 120", "4000", "null");
        testkit::row("2982", "2982", "25.1");
        testkit::row("hottest of several", "[3012, 3212, 3100]", "48.1");
        // Read as a number, the text would give about 56.9 and win as the hottest; 27.0 shows that
        // just the true number 3001.5 counted.
        testkit::row("texts and nulls skipped", R"(["3300", null, 3001.5, true])", "27.0");
        testkit::row("nothing", "null", "null");
        testkit::row("the profile's list", "[2500, 3132, \"text\", null, 4000, 2784, 3731]", "100.0");
    }
    void wmi_values() {
        QFETCH(QString, answer);
        QFETCH(QString, want);
        testkit::Sandbox box("desktop");
        Rec a = json(answer);
        // A null answer is set up as an empty text instead of JSON, so that row tests a script
        // that printed nothing.
        box.set_ps_rules(Rec::array({Rec{{"match", "MSAcpi_ThermalZoneTemperature"},
                                         {a.is_null() ? "text" : "json", a.is_null() ? Rec("") : a}}}));
        QCOMPARE(opt(eng::acpi_temperature()), json(want));
        auto calls = sim::calls("powershell");
        QCOMPARE(calls.size(), size_t(1));
        // PowerShell unrolls the @() into the pipe, so one zone prints as a bare number and
        // several as a list; the rows have both shapes.
        QCOMPARE(calls[0]["argv"][5].get<std::string>(),
                 "$ErrorActionPreference='SilentlyContinue';@(Get-CimInstance -Namespace root/wmi -ClassName "
                 "MSAcpi_ThermalZoneTemperature | ForEach-Object { $_.CurrentTemperature }) | ConvertTo-Json "
                 "-Compress");
    }

    void graphics_of_the_default_laptop() {
        testkit::Sandbox box;
        Rec adapters = rec::get(*sim::read_json("display_adapters.json"), "adapters");
        // The integrated adapter reports 0 and the basic display adapter no data: only the
        // NVIDIA adapter has a temperature, and it agrees with the NVIDIA tool's reading.
        Rec want = Rec::array({Rec{{"name", adapters[1]["registry"]["adapter_string"]},
                                   {"temp", adapters[1]["perf"]["temperature"].get<int>() / 10.0},
                                   {"fan_rpm", nullptr}}});
        Rec got = gpu_temps();
        QCOMPARE(rec::dumps(got), rec::dumps(want));
        Rec smi = rec::get(*sim::read_json("nvidia-smi.json"), "gpus")[0];
        QCOMPARE(numfmt::parse_double(smi["temperature.gpu"].get<std::string>()),
                 got[0]["temp"].get<double>());
        QCOMPARE(gpu_temps(), got);  // nothing kept between calls
    }

    void graphics_at_the_edges() {
        testkit::Sandbox box("odd_answers");
        Rec want = json(R"([{"name": "Graphics card", "temp": 5.1, "fan_rpm": null},
                            {"name": "Spaced Name", "temp": 45.3, "fan_rpm": 2100},
                            {"name": "Graphics card", "temp": 70.0, "fan_rpm": null},
                            {"name": "First Usable of LUID 1", "temp": 30.0, "fan_rpm": 800}])");
        QCOMPARE(rec::dumps(gpu_temps(), 1), rec::dumps(want, 1));
    }

    void graphics_without_adapters_data() {
        QTest::addColumn<QString>("profile");
        // If the failed status went unheeded, the adapter listed with it would show up as a 40.0
        // reading instead of the empty list.
        testkit::row("enumeration fails",
                     R"({"enum_status": 3221225473, "adapters": [{"perf": {"temperature": 400}}]})");
        testkit::row("no adapters", R"({"adapters": []})");
        testkit::row("no profile file", "");
    }
    void graphics_without_adapters() {
        QFETCH(QString, profile);
        testkit::Sandbox box("desktop");
        // An empty column means no file at all, so the profile's copy is deleted; remove does
        // nothing if there is none.
        if (profile.isEmpty())
            std::filesystem::remove(box.profile() + "/display_adapters.json");
        else
            box.write_profile("display_adapters.json", profile.toStdString());
        QCOMPARE(gpu_temps(), Rec::array());
    }
};

QTEST_GUILESS_MAIN(TestTemps)
#include "test_temps.moc"
