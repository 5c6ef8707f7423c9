// Whole machines as the self-test reads them: the battery report, system, memory and live
// battery readers in the self-test's order on the shipped laptop (each filled, all telling
// of one machine) and on a desktop test profile.
#include <cmath>

#include <QtTest>

#include "app/vesk_selftest.h"
#include "core/vesk_text.h"
#include "engine/vesk_health_engine.h"
#include "tests/testkit/testkit.h"

namespace {
// Comparing dumped text covers the whole record at once, including nulls and number forms, and a
// failure prints readable text.
std::string show(const Rec& v) {
    return rec::dumps(v, 1);
}
}  // namespace

class TestMachines : public QObject {
    Q_OBJECT
  private slots:
    void default_laptop_readers_agree() {
        testkit::Sandbox box("default");
        // The self-test's order: battery, (disks), system, memory, battery_live.
        Rec report = Rec::object();
        report["battery"] = eng::battery_info();
        report["system"] = eng::system_info();
        report["memory"] = mem::memory_slots();
        report["battery_live"] = mem::battery_live();

        const Rec& sys = report["system"];
        const Rec& memory = report["memory"];
        const Rec& live = report["battery_live"];
        // Checked before the batteries are indexed, because battery_info() can give null for a
        // machine without one.
        QVERIFY(report["battery"].is_object());
        const Rec& bat = report["battery"]["batteries"][0];

        // Every key filled.
        for (const char* k : {"maker", "model", "family", "version", "os", "build", "installed", "cpu",
                              "cores", "threads", "base_mhz", "ram_total", "bios", "license_status",
                              "license_name", "license_channel", "tpm_present", "tpm_enabled", "tpm_version"})
            QVERIFY2(rec::truthy(rec::get(sys, k)), k);
        QCOMPARE(sys["activation"], Rec("Activated"));
        QCOMPARE(sys["bitlocker"].size(), size_t(1));
        QCOMPARE(sys["gpus"].size(), size_t(2));
        for (const char* k : {"name", "maker", "chemistry", "design_mwh", "full_mwh", "health_pct", "cycles",
                              "usage", "history", "trend"})
            QVERIFY2(rec::truthy(rec::get(bat, k)), k);
        // The discharge rate must be non-zero here, as the minutes check further down divides by
        // it. The charger flag is left out of the list because false is a proper value for it.
        for (const char* k : {"voltage_v", "discharge_w", "remaining_mwh", "percent", "minutes_left"})
            QVERIFY2(rec::truthy(rec::get(live, k)), k);
        QVERIFY(rec::has(memory, "note"));

        // Memory: the system's modules are the memory reader's modules.
        QCOMPARE(sys["modules"].size(), memory["modules"].size());
        std::int64_t bytes = 0;
        // Modules are paired by index, so both readers must list them in the same order as well as
        // agree on their values.
        for (std::size_t i = 0; i < sys["modules"].size(); ++i) {
            const Rec& a = sys["modules"][i];
            const Rec& b = memory["modules"][i];
            QCOMPARE(a["slot"], b["slot"]);
            QCOMPARE(a["part"], b["part"]);
            QCOMPARE(a["speed"], b["speed"]);
            // One reader gives bytes and the other GiB: 17179869184 / 1073741824 = 16.
            QCOMPARE(a["cap"].get<std::int64_t>() / 1073741824, b["size_gb"].get<std::int64_t>());
            // The readers may spell a maker differently, as with "CORSAIR" and "Corsair" in the
            // desktop test, so letter case is ignored.
            QCOMPARE(vtext::upper(b["maker"].get<std::string>()),
                     vtext::upper(a["maker"].get<std::string>()));
            bytes += a["cap"].get<std::int64_t>();
        }
        // Windows reports slightly less memory than is installed. With the desktop's figures,
        // 34088882176 lies below the 34359738368 installed and above 95 % of it, about 32.6
        // billion. Multiplying before dividing matters, since 95 / 100 alone is 0 in integers.
        QVERIFY(sys["ram_total"].get<std::int64_t>() < bytes);
        QVERIFY(sys["ram_total"].get<std::int64_t>() > bytes * 95 / 100);
        QCOMPARE(memory["used"].get<std::int64_t>() + memory["free"].get<std::int64_t>(),
                 memory["slots"].get<std::int64_t>());

        // Battery: a used battery near 85 % of design after a few hundred cycles, whose
        // report, history, usage log and live readings agree.
        double full = bat["full_mwh"].get<double>();
        QVERIFY(bat["health_pct"].get<double>() >= 80 && bat["health_pct"].get<double>() <= 90);
        QVERIFY(bat["cycles"].get<int>() >= 200 && bat["cycles"].get<int>() < 600);
        // A history point holds the full capacity at index 1 and the design capacity at index 2.
        // The newest point may differ from the report's full capacity by less than half a percent,
        // for instance by under 200 at 40000 mWh.
        const Rec& last_point = bat["history"].back();
        QCOMPARE(last_point[2], bat["design_mwh"]);
        QVERIFY(std::abs(last_point[1].get<double>() - full) < full * 0.005);
        // In a usage entry, index 3 is the remaining charge and index 4 the full capacity, so no
        // entry may hold more than the battery can.
        for (const Rec& u : bat["usage"]) {
            QCOMPARE(u[4].get<double>(), full);
            QVERIFY(u[3].get<double>() <= full);
        }
        const Rec& last_use = bat["usage"].back();
        // The newest log entry must describe the same moment as the live reading: equal charge and
        // the same charger state.
        QCOMPARE(last_use[3], live["remaining_mwh"]);
        QCOMPARE(last_use[2].get<bool>(), live["on_charger"].get<bool>());
        // The percentage is rounded, not cut: 30600 of 40000 mWh is 76.5 and gives 77.
        QCOMPARE(live["percent"].get<int>(),
                 int(std::lround(live["remaining_mwh"].get<double>() * 100 / full)));
        // Watts times 1000 are milliwatts, and mWh divided by mW gives hours. For example, 30000
        // mWh at 10 W last 3 hours, or 180 minutes.
        double minutes =
            live["remaining_mwh"].get<double>() / (live["discharge_w"].get<double>() * 1000) * 60;
        QVERIFY(std::abs(minutes - live["minutes_left"].get<double>()) < 5);
        QCOMPARE(bat["trend"]["verdict"], Rec("good"));
        QCOMPARE(bat["trend"]["days"], Rec(15));

        // The report file form holds the four keys in the self-test's order.
        std::string text = ui::selftest_text(report);
        // The closing quote and colon in the search text keep "battery" from matching
        // "battery_live".
        auto at = [&](const char* key) { return text.find(std::string("\"") + key + "\": "); };
        QVERIFY(at("battery") < at("system"));
        QVERIFY(at("system") < at("memory"));
        QVERIFY(at("memory") < at("battery_live"));
        // A missing key gives npos, the largest size_t, so the check above would pass without
        // "battery_live". Only this line catches that.
        QVERIFY(at("battery_live") != std::string::npos);
    }

    // A desktop without a battery, run without administrator rights.
    void desktop() {
        testkit::Sandbox box("desktop");
        Rec bats = Rec::array();
        // The expected battery answer is built from the driver query alone: null if it adds
        // nothing, otherwise the batteries it found. The test therefore claims that the battery
        // report contributes nothing on this machine.
        eng::_merge_driver_info(bats);
        Rec driver = bats.empty() ? Rec(nullptr) : Rec{{"batteries", bats}};
        QCOMPARE(show(eng::battery_info()), show(driver));

        // Without administrator rights some answers are absent, and the record keeps their keys:
        // the TPM details are null and the BitLocker list is empty. License status 5 has to appear
        // as "Notification mode".
        Rec want_sys = *rec::parse(R"J({
          "maker": "To Be Filled By O.E.M.", "model": "To Be Filled By O.E.M.", "family": null, "version": null,
          "os": "Microsoft Windows 10 Home", "build": "19045", "installed": "05/21/2023 20:14:09",
          "cpu": "AMD Ryzen 7 7700X 8-Core Processor", "cores": 8, "threads": 16, "base_mhz": 4501,
          "ram_total": 34088882176,
          "modules": [{"cap": 17179869184, "speed": 4800, "maker": "CORSAIR", "part": "CMK32GX5M2B6000C36", "slot": "DIMM_A2"},
                      {"cap": 17179869184, "speed": 4800, "maker": "CORSAIR", "part": "CMK32GX5M2B6000C36", "slot": "DIMM_B2"}],
          "gpus": [{"name": "NVIDIA GeForce RTX 3060", "driver": "32.0.15.6094"}],
          "bios": "2.10",
          "license_status": 5, "license_name": "Windows(R), Core edition", "license_channel": "Retail",
          "tpm_present": false, "tpm_enabled": null, "tpm_version": null, "bitlocker": [],
          "activation": "Notification mode"})J");
        QCOMPARE(show(eng::system_info()), show(want_sys));

        Rec want_mem = *rec::parse(R"J({"slots": 4, "used": 2, "free": 2, "max_gb": 192, "total_gb": 32,
            "modules": [
              {"slot": "DIMM_A2", "size_gb": 16, "speed": 4800, "rated": 6000, "maker": "Corsair",
               "part": "CMK32GX5M2B6000C36", "type": "DDR5", "form": "DIMM"},
              {"slot": "DIMM_B2", "size_gb": 16, "speed": 4800, "rated": 6000, "maker": "Corsair",
               "part": "CMK32GX5M2B6000C36", "type": "DDR5", "form": "DIMM"}],
            "soldered": 0})J");
        // The note is the expected result of modules rated at 6000 but running at 4800. It is
        // added last, after "soldered", to match the reader's record in the dumped text.
        want_mem["note"] =
            "2 modules rated for 6000 MT/s run at 4800 MT/s: the slowest module or the laptop's limit sets "
            "the speed for all.";
        QCOMPARE(show(mem::memory_slots()), show(want_mem));

        // Without a battery the live reader gives null, not an object with empty fields.
        QVERIFY(mem::battery_live().is_null());
    }
};

QTEST_GUILESS_MAIN(TestMachines)
#include "test_machines.moc"
