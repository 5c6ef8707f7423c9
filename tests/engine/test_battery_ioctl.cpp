// The battery driver readings, compared field by field with the profile's driver records.
#include <QtTest>

#include "core/vesk_format.h"
#include "engine/vesk_battery_ioctl.h"
#include "platform/win_handles.h"
#include "sim/vesk_sim.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

namespace bio = vesk_battery_ioctl;

namespace {

// The form of a Windows device interface path, ending in the battery interface class. Only the
// number differs, so a path tells which interface of the profile it came from.
std::string path_of(int n) {
    return "\\\\?\\acpi#pnp0c0a#" + std::to_string(n) + "#{72631e54-78a4-11d0-bcf7-00aa00b7b32a}";
}

// Takes the parsed value without a test, so the text must be valid JSON; it is meant for the
// literals in these tests.
Rec json(const QString& text) {
    return *rec::parse(text.toStdString());
}

// Both readings, with the check that they leave no handle open.
struct Readings {
    Rec bats, live;
};
// Braces evaluate from left to right, so batteries() runs before status(), and one pair of counts
// spans both. It uses qFatal because the QtTest checks return without a value and so do not fit a
// function that returns one.
Readings read_all() {
    auto before = win::handle_counts();
    Readings r{bio::batteries(), bio::status()};
    auto after = win::handle_counts();
    if (after.open() != before.open())
        qFatal("a battery reading left %zu handles open", after.open() - before.open());
    return r;
}

}  // namespace

class TestBatteryIoctl : public QObject {
    Q_OBJECT
  private slots:
    void default_laptop_matches_its_driver_record() {
        testkit::Sandbox box;
        // Copied out of the list, because the parsed file is a temporary; the references info and
        // s below point into this copy.
        Rec b = rec::as_list(rec::get(*sim::read_json("batteries.json"), "interfaces"))[0];
        const Rec& info = b["information"];
        Readings r = read_all();
        QCOMPARE(r.bats.size(), size_t(1));
        // The expected record is worked out from the profile, so a change to the laptop's figures
        // there needs none here, except for the date and the fixed temperature check below.
        Rec want = {{"chemistry", info["chemistry"]},
                    {"design_mwh", info["designed_capacity"]},
                    {"full_mwh", info["full_charged_capacity"]},
                    {"cycle_count", info["cycle_count"]},
                    {"name", b["device_name"]},
                    {"manufacturer", b["manufacturer"]},
                    {"serial", b["serial"]},
                    {"temp_c", numfmt::round_to(b["temperature"].get<int>() / 10.0 - 273.15, 1)},
                    {"manufactured", "2020-09-14"}};
        // Compared as text, since JSON values of 1 and 1.0 count as equal while their dumps
        // differ; the type of each number is checked too.
        QCOMPARE(rec::dumps(r.bats[0]), rec::dumps(want));
        QCOMPARE(r.bats[0]["temp_c"], Rec(28.1));  // 3012: 301.2 - 273.15 = 28.05 above the tie

        const Rec& s = b["status"];
        QCOMPARE(r.live.size(), size_t(1));
        // Driver units are mV and mW. The sign is turned round: the driver reports a discharge as
        // negative, while rate_w is positive when the battery gives power.
        Rec live = {{"voltage_v", s["voltage"].get<int>() / 1000.0},
                    {"rate_w", -s["rate"].get<int>() / 1000.0},
                    {"capacity_mwh", s["capacity"]},
                    {"on_ac", false},
                    {"charging", false},
                    {"critical", false}};
        QCOMPARE(rec::dumps(r.live[0]), rec::dumps(live));
    }

    void odd_driver_answers() {
        testkit::Sandbox box("odd_answers");
        // Nine interfaces: the fourth has no detail, the ninth is never enumerated.
        std::vector<std::string> paths = bio::_paths();
        // The list skips an interface without detail and goes on with the next, so 5 to 8 are
        // still found after the gap at 4.
        QCOMPARE(paths, (std::vector<std::string>{path_of(1), path_of(2), path_of(3), path_of(5), path_of(6),
                                                  path_of(7), path_of(8)}));
        Readings r = read_all();
        // Six records from seven paths. A query that fails drops its own keys, not the battery, so
        // even an empty object keeps its place. Figures the driver marks as unknown are null, and
        // text that cannot be decoded shows U+FFFD.
        Rec want = json(R"([
            {"name": "Short Info", "manufacturer": "Odd Maker", "serial": ""},
            {"chemistry": "LION", "design_mwh": null, "full_mwh": null, "cycle_count": null, "manufactured": "0-03-15"},
            {},
            {"chemistry": "LI\ufffd", "design_mwh": 50000, "full_mwh": 43210, "cycle_count": 0, "name": "A\ufffd",
             "manufacturer": "Maker", "serial": "S-0007", "temp_c": 25.1, "manufactured": "2022-03-15"},
            {"chemistry": "NiMH", "design_mwh": 60000, "full_mwh": 30000, "cycle_count": 800, "name": "Eighth",
             "temp_c": 26.9}])");
        QCOMPARE(rec::dumps(r.bats, 1), rec::dumps(want, 1));
        // Three records here against six above: a battery whose status cannot be read has no
        // entry, so the two lists must not be matched by position.
        Rec live = json(R"([
            {"voltage_v": null, "rate_w": 0.0, "capacity_mwh": null, "on_ac": false, "charging": false, "critical": false},
            {"voltage_v": 11.1, "rate_w": -20.0, "capacity_mwh": 0, "on_ac": true, "charging": true, "critical": false},
            {"voltage_v": 10.8, "rate_w": 15.0, "capacity_mwh": 1200, "on_ac": false, "charging": false, "critical": true}])");
        QCOMPARE(rec::dumps(r.live, 1), rec::dumps(live, 1));
    }

    void no_battery() {
        testkit::Sandbox box("desktop");
        QVERIFY(bio::_paths().empty());
        Readings r = read_all();
        // An empty array and not null, so callers can loop over the result without a test.
        QCOMPARE(r.bats, Rec::array());
        QCOMPARE(r.live, Rec::array());
        // Here the listing of interfaces itself fails, and the result is the same as for a machine
        // without a battery.
        box.write_profile("batteries.json", R"({"class_list": "fails"})");
        QCOMPARE(read_all().bats, Rec::array());
    }

    void single_values_data() {
        QTest::addColumn<QString>("battery");  // merged into a plain battery
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("want");  // JSON, or "absent"
        // The driver counts in tenths of a kelvin: 298.2 - 273.15 = 25.05, which rounds up to
        // 25.1.
        testkit::row("temp 2982", R"({"temperature": 2982})", "temp_c", "25.1");
        testkit::row("temp 3000", R"({"temperature": 3000})", "temp_c", "26.9");
        // 2000 is 200 K or -73.15 degrees and 4000 is 126.85 degrees; readings as far out as these
        // are dropped, not reported.
        testkit::row("temp 2000", R"({"temperature": 2000})", "temp_c", "absent");
        testkit::row("temp 4000", R"({"temperature": 4000})", "temp_c", "absent");
        testkit::row("temp 0", R"({"temperature": 0})", "temp_c", "absent");
        // A temperature is four bytes, so an answer of three is treated as none.
        testkit::row("temp 3 bytes", R"({"temperature": {"hex": "a60b00"}})", "temp_c", "absent");
        testkit::row("date", R"({"manufacture_date": {"day": 15, "month": 3, "year": 2022}})", "manufactured",
                     "\"2022-03-15\"");
        // Month 0 makes the date unusable, yet year 0 in the next row is kept. The year is written
        // without padding: "0-03-15".
        testkit::row("date month 0", R"({"manufacture_date": {"day": 15, "month": 0, "year": 2022}})",
                     "manufactured", "absent");
        testkit::row("date year 0", R"({"manufacture_date": {"day": 15, "month": 3, "year": 0}})",
                     "manufactured", "\"0-03-15\"");
        testkit::row("date bytes", R"({"manufacture_date": {"hex": "0f03e607"}})", "manufactured",
                     "\"2022-03-15\"");
        // An answer made up of NULs is an empty serial, while an answer of no bytes at all, two
        // rows on, leaves the key out.
        testkit::row("serial of NULs", R"({"serial": {"hex": "000000000000"}})", "serial", "\"\"");
        testkit::row("serial blanks", R"({"serial": "  SN 42 \t"})", "serial", "\"SN 42\"");
        testkit::row("serial empty answer", R"({"serial": {"hex": ""}})", "serial", "absent");
        testkit::row("serial query fails", R"({"serial": {"error": 31}})", "serial", "absent");
        testkit::row("info 35 bytes", R"({"information": {"hex": "0000008001000000"}})", "design_mwh",
                     "absent");
        testkit::row("chemistry blanks", R"({"information": {"chemistry": " Li", "designed_capacity": 1}})",
                     "chemistry", "\"Li\"");
        testkit::row("chemistry all NUL", R"({"information": {"chemistry": "", "designed_capacity": 1}})",
                     "chemistry", "\"\"");
        // 4294967295 is the driver's mark for an unknown capacity. The key stays with null, so a
        // known battery with an unknown figure differs from a query that failed.
        testkit::row("unknown design", R"({"information": {"designed_capacity": 4294967295}})", "design_mwh",
                     "null");
        testkit::row("zero cycles", R"({"information": {"designed_capacity": 1}})", "cycle_count", "0");
        testkit::row("voltage 11100", R"({"status": {"voltage": 11100}})", "voltage_v", "11.1");
        // A voltage of 0 counts as unknown, just like the marker in the next row; a capacity of 0
        // further down is a valid reading and stays 0.
        testkit::row("voltage 0", R"({"status": {"voltage": 0}})", "voltage_v", "null");
        testkit::row("voltage unknown", R"({"status": {"voltage": 4294967295}})", "voltage_v", "null");
        testkit::row("rate -15000", R"({"status": {"rate": -15000}})", "rate_w", "15.0");
        testkit::row("rate 20000", R"({"status": {"rate": 20000}})", "rate_w", "-20.0");
        // Expected as 0.0: turning the sign of a floating-point zero would give -0.0, which dumps
        // differently.
        testkit::row("rate 0", R"({"status": {"rate": 0}})", "rate_w", "0.0");
        // The driver's mark for an unknown rate is the lowest 32-bit integer, which has no
        // positive counterpart, so it must be caught before the sign is turned. It becomes 0.0 and
        // not null.
        testkit::row("rate unknown", R"({"status": {"rate": -2147483648}})", "rate_w", "0.0");
        testkit::row("capacity unknown", R"({"status": {"capacity": 4294967295}})", "capacity_mwh", "null");
        testkit::row("capacity 0", R"({"status": {"capacity": 0}})", "capacity_mwh", "0");
        // The state is a set of bits: 1 is on AC, 2 discharging, 4 charging, 8 critical. 5 is 1 +
        // 4, so on AC and charging.
        testkit::row("state 5 on AC", R"({"status": {"power_state": 5}})", "on_ac", "true");
        testkit::row("state 5 charging", R"({"status": {"power_state": 5}})", "charging", "true");
        testkit::row("state 5 critical", R"({"status": {"power_state": 5}})", "critical", "false");
        testkit::row("state 2 on AC", R"({"status": {"power_state": 2}})", "on_ac", "false");
        testkit::row("state 2 charging", R"({"status": {"power_state": 2}})", "charging", "false");
        testkit::row("state 8 critical", R"({"status": {"power_state": 8}})", "critical", "true");
        // A full status is 16 bytes; a shorter one is not read in part.
        testkit::row("status 12 bytes", R"({"status": {"hex": "010000000000000000000000"}})", "on_ac",
                     "absent");
    }
    void single_values() {
        QFETCH(QString, battery);
        QFETCH(QString, key);
        QFETCH(QString, want);
        testkit::Sandbox box("desktop");
        Rec b = {{"path", path_of(1)}, {"tag", 3}, {"status", {{"power_state", 1}}}};
        // A merge patch joins objects key by key, so a row that sets only a voltage keeps
        // power_state 1 from the plain battery; any other value replaces the old one.
        b.merge_patch(json(battery));
        box.write_profile("batteries.json", Rec{{"interfaces", Rec::array({b})}}.dump());
        Readings r = read_all();
        // The row's own JSON picks the reading: rows that change the status are looked up in live,
        // the others in bats.
        bool live = rec::has(json(battery), "status");
        const Rec& list = live ? r.live : r.bats;
        std::string k = key.toStdString();
        if (want == "absent") {
            // Holds both when the battery has no record at all, as with a short status, and when
            // its record lacks just this key.
            QVERIFY(list.empty() || !rec::has(list[0], k));
        } else {
            QCOMPARE(list.size(), size_t(1));
            // Keeps "null" apart from "absent": the key has to be there even when its value is
            // null.
            QVERIFY(rec::has(list[0], k));
            QCOMPARE(rec::dumps(list[0][k]), rec::dumps(json(want)));
        }
    }

    void a_battery_that_does_not_answer_its_tag_is_left_out() {
        testkit::Sandbox box("desktop");
        // The first battery gives an empty answer for its tag, the second fails the query, the
        // third answers. All three have a serial, so a battery read without a valid tag would show
        // up by name.
        box.write_profile(
            "batteries.json",
            Rec{{"interfaces",
                 Rec::array({Rec{{"path", path_of(1)}, {"tag", Rec{{"hex", ""}}}, {"serial", "EMPTY TAG"}},
                             Rec{{"path", path_of(2)}, {"tag", Rec{{"error", 2}}}, {"serial", "NO TAG"}},
                             Rec{{"path", path_of(3)},
                                 {"tag", 5},
                                 {"serial", "OK"},
                                 {"status", {{"voltage", 1}}}}})}}
                .dump());
        Readings r = read_all();
        // The third battery has no information record and is still listed with the one value it
        // gave; the tag alone decides whether a battery is in.
        QCOMPARE(rec::dumps(r.bats), std::string(R"([{"serial": "OK"}])"));
        QCOMPARE(r.live.size(), size_t(1));
    }
};

QTEST_GUILESS_MAIN(TestBatteryIoctl)
#include "test_battery_ioctl.moc"
