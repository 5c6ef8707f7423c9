// Completing the battery report's records from the driver and the vendor tool, the vendor
// query itself, and the battery verdict.
#include <chrono>

#include <QtTest>

#include "engine/eng_battery.h"
#include "engine/eng_powershell.h"
#include "platform/win_handles.h"
#include "sim/vesk_sim.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

using testkit::json;

using namespace std::chrono;

namespace {

// Writes the driver's batteries (each gets a path and a tag) into the sandbox profile.
void set_driver(const testkit::Sandbox& box, const Rec& batteries) {
    Rec list = Rec::array();
    int n = 0;
    // Each record is taken by copy, so adding the path and tag leaves the caller's list as it was.
    for (Rec b : batteries) {
        ++n;
        // Numbering starts at 1 and also serves as the tag, so two batteries in one row never
        // share a path or a tag.
        b["path"] = "\\\\?\\acpi#pnp0c0a#" + std::to_string(n) + "#{72631e54-78a4-11d0-bcf7-00aa00b7b32a}";
        b["tag"] = n;
        list.push_back(b);
    }
    // An empty list is written too, so a row with no driver batteries states that outright instead
    // of keeping what the profile holds.
    box.write_profile("batteries.json", Rec{{"interfaces", list}}.dump());
}

// Counts the recorded PowerShell calls that carry the vendor query. Such a call has four
// arguments: the program, -NoProfile, -Command and the query text. Other PowerShell calls do not
// add to the count.
std::size_t vendor_queries() {
    std::size_t n = 0;
    for (const Rec& c : sim::calls("powershell"))
        if (c["argv"].size() == 4 && c["argv"][3] == eng::_DPO_QUERY) ++n;
    return n;
}

}  // namespace

// Qt Test runs the private slots in order and feeds each one the rows of the slot with the same
// name plus _data. Slots that reach the driver or PowerShell build their own Sandbox, so no row
// sees another row's batteries or recorded calls.
class TestBatteryMerge : public QObject {
    Q_OBJECT
  private slots:
    void merge_data() {
        QTest::addColumn<QString>("report");  // the battery report's records
        QTest::addColumn<QString>("driver");  // the driver's batteries (driver record form)
        QTest::addColumn<QString>("vendor");  // the vendor query's output; "absent": class missing
        QTest::addColumn<QString>("want");
        QTest::addColumn<bool>("asked");  // whether the vendor tool was asked

        const char* info241 =
            R"([{"information": {"chemistry": "LION", "designed_capacity": 50000, "full_charged_capacity": 43210, "cycle_count": 241}}])";
        // A driver count of 0 means no count, so it is not copied over the null and the vendor
        // tool is still asked.
        testkit::row(
            "driver has no count, vendor absent", R"([{"name": "A", "cycles": null}])",
            R"([{"information": {"chemistry": "LION", "designed_capacity": 50000, "full_charged_capacity": 43210, "cycle_count": 0}}])",
            "absent", R"([{"name": "A", "cycles": null}])", true);
        // A 0 in the report is a gap as well. The driver's 241 fills it, and with a count in hand
        // the vendor tool is left alone.
        testkit::row("report count 0 replaced by driver", R"([{"name": "A", "cycles": 0}])", info241,
                     "absent", R"([{"name": "A", "cycles": 241}])", false);
        // The report comes first: 35 stays although the driver says 241 and the vendor tool would
        // say 412.
        testkit::row("report count kept", R"([{"name": "A", "cycles": 35}])", info241, "412",
                     R"([{"name": "A", "cycles": 35}])", false);
        // The expected temperature fits tenths of a kelvin less 2731: 2982 - 2731 = 251, shown as
        // 25.1. Health is 43210 / 50000 = 86.42 %, rounded to 86.4.
        testkit::row(
            "no report: built from the driver", "[]",
            R"([{"information": {"chemistry": "LiP", "designed_capacity": 50000, "full_charged_capacity": 43210, "cycle_count": 97},
                   "device_name": "DRV-1", "manufacturer": "SMP", "serial": "77", "temperature": 2982,
                   "manufacture_date": {"day": 2, "month": 11, "year": 2021}}])",
            "absent",
            R"([{"name": "DRV-1", "maker": "SMP", "chemistry": "LiP", "design_mwh": 50000, "full_mwh": 43210,
                    "health_pct": 86.4, "cycles": 97, "temp_c": 25.1, "manufactured": "2021-11-02", "serial": "77"}])",
            false);
        // 34500 / 40000 is exactly 86.25 %, a tie that binary floating point holds exactly.
        // Rounding half to even gives 86.2, where rounding half up would give 86.3. The row also
        // fixes the defaults: a missing maker is null, a missing chemistry is an empty text.
        testkit::row(
            "health of exactly 86.25 goes to even", "[]",
            R"([{"information": {"designed_capacity": 40000, "full_charged_capacity": 34500, "cycle_count": 5}}])",
            "absent",
            R"([{"name": "Battery", "maker": null, "chemistry": "", "design_mwh": 40000, "full_mwh": 34500,
                    "health_pct": 86.2, "cycles": 5}])",
            false);
        // Health needs a design capacity above 0 to divide by; without one it is null. The missing
        // cycle count is what makes the merge ask the vendor tool.
        testkit::row(
            "design 0: no health", "[]",
            R"([{"information": {"chemistry": "LION", "designed_capacity": 0, "full_charged_capacity": 0}}])",
            "absent",
            R"([{"name": "Battery", "maker": null, "chemistry": "LION", "design_mwh": 0, "full_mwh": 0,
                    "health_pct": null, "cycles": null}])",
            true);
        // A full capacity of 0 is a real reading here, so health is 0.0 and not null.
        testkit::row(
            "full 0: health 0.0", "[]",
            R"([{"information": {"designed_capacity": 50000, "full_charged_capacity": 0, "cycle_count": 3}}])",
            "absent",
            R"([{"name": "Battery", "maker": null, "chemistry": "", "design_mwh": 50000, "full_mwh": 0,
                    "health_pct": 0.0, "cycles": 3}])",
            false);
        // 4294967295 is the largest 32-bit unsigned value. As a capacity it becomes 0, as a cycle
        // count null, and the null count leads to the vendor query.
        testkit::row(
            "unknown markers give no figures", "[]",
            R"([{"information": {"chemistry": "LION", "designed_capacity": 4294967295, "full_charged_capacity": 4294967295, "cycle_count": 4294967295}}])",
            "absent",
            R"([{"name": "Battery", "maker": null, "chemistry": "LION", "design_mwh": 0, "full_mwh": 0,
                    "health_pct": null, "cycles": null}])",
            true);
        // The record shows full_mwh 0 just as in the row for a true 0, yet health is null. The
        // unknown marker therefore has to be told apart before it is turned into 0.
        testkit::row(
            "unknown full capacity gives no health", "[]",
            R"([{"information": {"designed_capacity": 50000, "full_charged_capacity": 4294967295, "cycle_count": 10}}])",
            "absent",
            R"([{"name": "Battery", "maker": null, "chemistry": "", "design_mwh": 50000, "full_mwh": 0,
                    "health_pct": null, "cycles": 10}])",
            false);
        // 2731 comes out as 0 degrees, which is taken as no reading, so the null in the report
        // stays.
        testkit::row("driver temperature of 0 is not copied",
                     R"([{"name": "A", "cycles": 5, "temp_c": null}])", R"([{"temperature": 2731}])",
                     "absent", R"([{"name": "A", "cycles": 5, "temp_c": null}])", false);
        // An empty text counts as a gap and a filled one does not: the date is completed, with day
        // and month padded to two digits, while the report's serial stays. temp_c, a key the
        // record lacked, goes to the end.
        testkit::row(
            "report serial kept, gaps filled",
            R"([{"name": "A", "cycles": 9, "serial": "REPORT", "manufactured": ""}])",
            R"([{"serial": "DRIVER", "manufacture_date": {"day": 1, "month": 2, "year": 2020}, "temperature": 3000}])",
            "absent",
            R"([{"name": "A", "cycles": 9, "serial": "REPORT", "manufactured": "2020-02-01", "temp_c": 26.9}])",
            false);
        // Records are paired by position, not by name. The first driver battery completes A, and
        // the second, with no partner in the report, becomes a new record.
        testkit::row(
            "driver list longer", R"([{"name": "A", "cycles": 1}])",
            R"([{"serial": "ONE"}, {"device_name": "Second", "information": {"designed_capacity": 100, "full_charged_capacity": 50, "cycle_count": 2}}])",
            "absent", R"([{"name": "A", "cycles": 1, "serial": "ONE"},
                   {"name": "Second", "maker": null, "chemistry": "", "design_mwh": 100, "full_mwh": 50, "health_pct": 50.0, "cycles": 2}])",
            false);
        // B has no driver partner and keeps its null count. The vendor tool is still not asked,
        // because only the first battery's count decides that, and A received 6.
        testkit::row(
            "driver list shorter", R"([{"name": "A", "cycles": null}, {"name": "B", "cycles": null}])",
            R"([{"information": {"designed_capacity": 1, "full_charged_capacity": 1, "cycle_count": 6}}])",
            "absent", R"([{"name": "A", "cycles": 6}, {"name": "B", "cycles": null}])", false);
        // cycles_source is written together with a vendor count, so a record without that key got
        // its count elsewhere.
        testkit::row(
            "vendor count for the first battery only",
            R"([{"name": "A", "cycles": null}, {"name": "B", "cycles": null}])", "[]", "412\r\n",
            R"([{"name": "A", "cycles": 412, "cycles_source": "Dell Precision Optimizer"}, {"name": "B", "cycles": null}])",
            true);
        // The vendor tool would answer 412, but there is no record to put the count in, so it is
        // not asked.
        testkit::row("no battery anywhere", "[]", "[]", "412", "[]", false);
    }
    void merge() {
        QFETCH(QString, report);
        QFETCH(QString, driver);
        QFETCH(QString, vendor);
        QFETCH(QString, want);
        QFETCH(bool, asked);
        testkit::Sandbox box("desktop");
        set_driver(box, json(driver));
        if (vendor != "absent")
            box.set_ps_rules(Rec::array({Rec{{"match", "DPO_Battery"}, {"text", vendor.toStdString()}}}));
        // Taken after the sandbox is set up, so the comparison at the end sees only handles that
        // the merge itself opened and did not close.
        auto before = win::handle_counts().open();
        Rec bats = json(report);
        eng::_merge_driver_info(bats);
        // Comparing the serialized text makes the order of the keys part of the check, not just
        // their values.
        QCOMPARE(rec::dumps(bats, 1), rec::dumps(json(want), 1));
        // An exact count: a second query for the same merge fails the row just as a missing one
        // does.
        QCOMPARE(vendor_queries(), size_t(asked ? 1 : 0));
        QCOMPARE(win::handle_counts().open(), before);
    }

    void default_laptop_record_from_the_driver() {
        // Without a battery report the default laptop's battery comes from its driver alone,
        // and its figures are the profile's.
        testkit::Sandbox box;
        // The expected values are read from the profile itself, so they follow it when its figures
        // change; only the health below is a fixed number.
        Rec b = rec::get(*sim::read_json("batteries.json"), "interfaces")[0];
        Rec bats = Rec::array();
        eng::_merge_driver_info(bats);
        QCOMPARE(bats.size(), size_t(1));
        QCOMPARE(bats[0]["name"], b["device_name"]);
        QCOMPARE(bats[0]["maker"], b["manufacturer"]);
        QCOMPARE(bats[0]["design_mwh"], b["information"]["designed_capacity"]);
        QCOMPARE(bats[0]["full_mwh"], b["information"]["full_charged_capacity"]);
        QCOMPARE(bats[0]["health_pct"], Rec(85.0));  // 42880 / 50450
        QCOMPARE(bats[0]["cycles"], b["information"]["cycle_count"]);
        QCOMPARE(bats[0]["serial"], b["serial"]);
        QVERIFY(!rec::has(bats[0], "cycles_source"));
        QCOMPARE(eng::battery_verdict(bats[0]["health_pct"]).state, std::string("good"));
    }

    void vendor_query_data() {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("want");  // JSON
        testkit::row("a count", R"({"text": "412\r\n"})", "412");
        testkit::row("blanks around", R"({"text": "  35 \n"})", "35");
        // Zero and negative numbers are no counts, the same rule the merge applies to the report
        // and the driver.
        testkit::row("zero", R"({"text": "0\r\n"})", "null");
        testkit::row("negative", R"({"text": "-5"})", "null");
        testkit::row("fraction", R"({"text": "1.5"})", "null");
        testkit::row("text", R"({"text": "Cycle_Count"})", "null");
        testkit::row("nothing", R"({"text": ""})", "null");
        testkit::row("class missing", R"({"text": "", "stderr": "Invalid namespace", "exit": 1})", "null");
        // The output alone decides. A usable number is accepted despite the error exit, and the
        // row above gives null because its output is empty.
        testkit::row("count with an error exit", R"({"text": "7", "exit": 1})", "7");
        // The hex form hands over raw bytes. Output that cannot be decoded gives no count at all,
        // not the digits that could be picked out of it.
        testkit::row("undecodable", R"({"hex": "31ff32"})", "null");
    }
    void vendor_query() {
        QFETCH(QString, rule);
        QFETCH(QString, want);
        testkit::Sandbox box("desktop");
        Rec r = json(rule);
        r["match"] = "DPO_Battery";
        box.set_ps_rules(Rec::array({r}));
        auto n = eng::_dell_dpo_cycles();
        QCOMPARE(n ? Rec(*n) : Rec(nullptr), json(want));
        auto calls = sim::calls("powershell");
        // One call whatever the outcome: a failed query is not repeated.
        QCOMPARE(calls.size(), size_t(1));
        Rec argv = calls[0]["argv"];
        argv.erase(argv.begin());
        // The command is spelled out here and not taken from eng::_DPO_QUERY. vendor_queries()
        // follows that constant, so this is the check that notices a change to the query text.
        QCOMPARE(argv,
                 Rec::array(
                     {"-NoProfile", "-Command",
                      "(Get-CimInstance -Namespace root/cimv2/DPO -ClassName DPO_Battery -ErrorAction Stop | "
                      "Select-Object -First 1).Cycle_Count"}));
    }

    void vendor_query_gives_up_after_20_seconds() {
        testkit::Sandbox box("desktop");
        // The answer 5 would be a valid count, so an empty result can only come from the time
        // limit. The 60 second delay lies well past it.
        box.set_ps_rules(Rec::array({Rec{{"match", "DPO_Battery"}, {"text", "5"}, {"delay", 60}}}));
        auto t0 = steady_clock::now();
        QVERIFY(!eng::_dell_dpo_cycles());
        double took = duration<double>(steady_clock::now() - t0).count();
        // The slot really waits the 20 seconds; the 3 above that leave room for ending the
        // process.
        QVERIFY2(took >= 20.0 && took < 23.0, std::to_string(took).c_str());
    }

    void vendor_query_without_powershell() {
        testkit::Sandbox box("desktop");
        box.set_machine({{"absent_programs", Rec::array({"powershell"})}});
        QVERIFY(!eng::_dell_dpo_cycles());
        // No call is recorded either, so the empty result comes from the missing program and not
        // from a failed query.
        QVERIFY(sim::calls("powershell").empty());
    }

    void verdict_data() {
        QTest::addColumn<QString>("health");  // JSON
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("text");
        const QString good = "Normal wear.", worn = "Worn: shorter runtime than new. Plan a replacement.",
                      heavy = "Heavily worn: replace the battery.",
                      none = "Windows did not report the battery's design capacity.";
        testkit::row("none", "null", "unknown", none);
        testkit::row("not a number", "\"85\"", "unknown", none);
        testkit::row("100", "100", "good", good);
        // Both limits belong to the better side: 80 is still good and 60 is still worn, while 79.9
        // and 59.9 fall to the next state.
        testkit::row("80", "80", "good", good);
        testkit::row("79.9", "79.9", "warn", worn);
        testkit::row("60", "60.0", "warn", worn);
        testkit::row("59.9", "59.9", "bad", heavy);
        testkit::row("0", "0.0", "bad", heavy);
        testkit::row("over 100", "104.2", "good", good);
    }
    void verdict() {
        QFETCH(QString, health);
        QFETCH(QString, state);
        QFETCH(QString, text);
        eng::Verdict v = eng::battery_verdict(json(health));
        QCOMPARE(QString::fromStdString(v.state), state);
        QCOMPARE(QString::fromStdString(v.text), text);
        // A plain number must give the same verdict as its JSON form. The is_number test keeps the
        // row with the text "85" out of this, since that one has to stay unknown whatever rec::num
        // makes of it.
        if (auto n = rec::num(json(health)); n && json(health).is_number())
            QVERIFY(eng::battery_verdict(*n) == v);
    }
};

// Runs the slots under a core application, so no display is needed. The .moc file is included
// below because a Q_OBJECT class declared in a .cpp needs its meta-object code in the same unit.
QTEST_GUILESS_MAIN(TestBatteryMerge)
#include "test_battery_merge.moc"
