// The memory slots reader and the live battery readings.
#include <QtTest>

#include "engine/vesk_health_engine.h"
#include "sim/vesk_sim.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

namespace {

// A whole-string comparison in the two default laptop tests joins this prefix to the script, so a
// changed blank or semicolon here fails both of them.
const std::string PREAMBLE = "$ErrorActionPreference='SilentlyContinue';";

// The expected script, character for character, line breaks included. Slots and capacity are
// summed over the arrays that pass the filter, so a machine with several arrays gives one figure.
// The part number is cast to a string before Trim, because a null has no Trim to call.
const std::string MEMORY =
    "\n"
    "$arr = @(Get-CimInstance Win32_PhysicalMemoryArray | Where-Object Use -eq 3)\n"
    "@{\n"
    " slots=[int](($arr | Measure-Object MemoryDevices -Sum).Sum);\n"
    " maxkb=[int64](($arr | Measure-Object MaxCapacityEx -Sum).Sum);\n"
    " modules=@(Get-CimInstance Win32_PhysicalMemory | ForEach-Object { @{slot=$_.DeviceLocator; "
    "cap=[int64]$_.Capacity; "
    "speed=$_.ConfiguredClockSpeed; rated=$_.Speed; maker=$_.Manufacturer; "
    "part=([string]$_.PartNumber).Trim(); "
    "type=$_.SMBIOSMemoryType; form=$_.FormFactor} })\n"
    "} | ConvertTo-Json -Depth 4 -Compress\n";

// Two WMI classes feed one answer: percent and runtime come from Win32_Battery, the rest from
// BatteryStatus. Select-Object -First 1 keeps a single battery from each, so the answer is one
// record and not a list.
const std::string LIVE =
    "\n"
    "$s = Get-CimInstance -Namespace root/wmi -ClassName BatteryStatus | Select-Object -First 1\n"
    "$w = Get-CimInstance Win32_Battery | Select-Object -First 1\n"
    "@{ voltage=$s.Voltage; charge_rate=$s.ChargeRate; discharge_rate=$s.DischargeRate; "
    "remaining=$s.RemainingCapacity;\n"
    "   online=$s.PowerOnline; charging=$s.Charging; discharging=$s.Discharging; critical=$s.Critical;\n"
    "   percent=$w.EstimatedChargeRemaining; runtime=$w.EstimatedRunTime } | ConvertTo-Json -Compress\n";

// Begins with a blank because the speed figure stands right before it, as in "runs at 2666"
// followed by " MT/s". As a plain C string it can be appended to both std::string and QString.
const char* NOTE_TAIL = " MT/s: the slowest module or the laptop's limit sets the speed for all.";

// Both sides of a comparison pass through this one writer, so a mismatch is reported as readable
// indented text.
std::string show(const Rec& v) {
    return rec::dumps(v, 1);
}

// Answers the memory script with the given text and returns what the reader makes of it. The text
// is passed on as it stands, so it may be broken JSON. The match word has to occur in the script,
// or the rule would not apply. The sandbox ends on return, but the record is handed back by value.
Rec memory_with(const std::string& answer) {
    testkit::Sandbox box("default");
    box.set_ps_rules(Rec::array({Rec{{"match", "Win32_PhysicalMemoryArray"}, {"text", answer}}}));
    return mem::memory_slots();
}

// The counterpart of memory_with for the battery script, which is recognised by its BatteryStatus
// class name.
Rec live_with(const std::string& answer) {
    testkit::Sandbox box("default");
    box.set_ps_rules(Rec::array({Rec{{"match", "BatteryStatus"}, {"text", answer}}}));
    return mem::battery_live();
}

}  // namespace

// Qt Test runs the private slots as tests and calls a slot named like a test plus _data first, to
// fill its table. Renaming one of such a pair without the other leaves the test without rows.
class TestMemory : public QObject {
    Q_OBJECT
  private slots:
    // Reads the profile's own answer, with no rule replaced, and so covers the whole way from the
    // started process to the finished record.
    void default_laptop() {
        testkit::Sandbox box("default");
        Rec got = mem::memory_slots();
        Rec want1 = *rec::parse(R"({"slots": 2, "used": 2, "free": 0, "max_gb": 64, "total_gb": 16,
            "modules": [
              {"slot": "ChannelA-DIMM0 Onboard", "size_gb": 8, "speed": 2666, "rated": 3200, "maker": "Samsung",
               "part": "K4AAG165WA-BCWE", "type": "DDR4", "form": "SO-DIMM"},
              {"slot": "ChannelB-DIMM0", "size_gb": 8, "speed": 2666, "rated": 2666, "maker": "Kingston",
               "part": "KCP426SS8/8", "type": "DDR4", "form": "SO-DIMM"}],
            "soldered": 1})");
        // The first module runs at 2666 though rated for 3200, and the second runs at its rating
        // of 2666, so the note speaks of one module.
        want1["note"] = std::string("1 module rated for 3200 MT/s runs at 2666") + NOTE_TAIL;
        QCOMPARE(show(got), show(want1));
        auto calls = sim::calls("powershell");
        // One PowerShell start has to serve slots and modules together; a second query would fail
        // here even if the record were right.
        QCOMPARE(calls.size(), size_t(1));
        QCOMPARE(calls[0]["argv"].back().get<std::string>(), PREAMBLE + MEMORY);
    }

    // No figures to show: PowerShell missing or failing, and answers that report neither a
    // slot nor a module (what the script prints when the memory classes give nothing).
    void failed_query_is_not_reported() {
        testkit::Sandbox box("default");
        // With the program absent there is no process to answer, and the reader must still return
        // null and not throw.
        box.set_machine({{"absent_programs", Rec::array({"powershell"})}});
        QCOMPARE(mem::memory_slots(), Rec(nullptr));
        // The last answer does carry a slot count, but one far above the 64 that is the most
        // taken. It counts as none, and with no module to stand in for it the result is null.
        for (const char* answer : {"garbage", "[1]", "{}", R"({"slots":0,"maxkb":0,"modules":[]})",
                                   R"({"slots":null,"maxkb":null,"modules":null})",
                                   R"({"slots":9223372036854775807,"modules":[]})"})
            QVERIFY2(memory_with(answer).is_null(), answer);
    }

    // The wanted text holds six figures in the order that board() joins them, so a new figure has
    // to be added in both places.
    void board_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("want");  // slots used free max_gb total_gb soldered
        // The two modules stand in for the count of 0, which gives 2 slots, 2 used and 0 free.
        // Twice 4294967296 bytes is 8 GiB, and the missing maxkb reads as 0.
        testkit::row("0 slots reported, two modules",
                     R"({"slots":0,"modules":[{"cap":4294967296},{"cap":4294967296}]})", "2 2 0 0 8 0");
        // The reported 2 slots are kept although three modules are listed; 2 - 3 would be -1, and
        // free stops at 0.
        testkit::row("2 slots, three modules: never negative", R"({"slots":2,"modules":[{},{},{}]})",
                     "2 3 0 0 0 0");
        // PowerShell may print a single module as a bare record, which has to count as a list of
        // one. The limit is in KiB: 33554432 / 1048576 = 32 GiB.
        testkit::row("4 slots, one lone module",
                     R"({"slots":4,"maxkb":33554432,"modules":{"cap":8589934592}})", "4 1 3 32 8 0");
        // Whole gibibytes are rounded down, so 1048575 / 1048576 gives 0. A board with one empty
        // slot is still a record, unlike one with neither slot nor module.
        testkit::row("max just under a gibibyte", R"({"slots":1,"maxkb":1048575,"modules":[]})",
                     "1 0 1 0 0 0");
        // The words "onboard" and "soldered" are found in upper, lower or mixed case. "DIMM 0" has
        // neither of them, so 3 of the 4 modules count as soldered.
        testkit::row(
            "soldered forms",
            R"({"slots":4,"modules":[{"slot":"ChannelA-DIMM0 Onboard"},{"slot":"SOLDERED 1"},{"slot":"DIMM 0"},{"slot":"onBoard"}]})",
            "4 4 0 0 0 3");
        // Counts no board has, and numbers past the int64 range, are no count: the
        // modules' count stands in, as it does for a count of 0.
        const std::string two = R"(,"modules":[{"cap":4294967296},{"cap":4294967296}]})";
        // The count is spliced in as text, because several rows need numbers that no C++ integer
        // type here could hold, such as 1e300.
        auto count = [&](const char* n) {
            return QString::fromStdString("{\"slots\":" + std::string(n) + two);
        };
        testkit::row("slots: a plausible count", count("4"), "4 2 2 0 8 0");
        // The upper bound is inclusive: 64 is kept and leaves 64 - 2 = 62 free, while 65 in the
        // next row falls back to the 2 modules.
        testkit::row("slots: 64, the most taken", count("64"), "64 2 62 0 8 0");
        testkit::row("slots: 65", count("65"), "2 2 0 0 8 0");
        testkit::row("slots: 0", count("0"), "2 2 0 0 8 0");
        testkit::row("slots: negative", count("-3"), "2 2 0 0 8 0");
        testkit::row("slots: the int64 top", count("9223372036854775807"), "2 2 0 0 8 0");
        testkit::row("slots: the int64 bottom", count("-9223372036854775808"), "2 2 0 0 8 0");
        testkit::row("slots: one past the int64 top", count("9223372036854775808"), "2 2 0 0 8 0");
        testkit::row("slots: 1e300", count("1e300"), "2 2 0 0 8 0");
        testkit::row("slots: -1e300", count("-1e300"), "2 2 0 0 8 0");
        // A limit too large for int64 is shown as 0, the same as a missing one, and the other
        // figures are not affected.
        testkit::row("most memory 1e300: not reported",
                     R"({"slots":2,"maxkb":1e300,"modules":[{"cap":4294967296},{"cap":4294967296}]})",
                     "2 2 0 0 8 0");
        // The module still fills a slot, so used stays 2, but it adds nothing to the total: only
        // the 4 GiB of its neighbour remain.
        testkit::row("a module of 1e300 bytes: no size",
                     R"({"slots":2,"modules":[{"cap":1e300},{"cap":4294967296}]})", "2 2 0 0 4 0");
    }
    void board() {
        QFETCH(QString, answer);
        QFETCH(QString, want);
        Rec r = memory_with(answer.toStdString());
        std::string got;
        // Joins the six figures with single blanks in the column order of board_data; the
        // separator is left out before the first one.
        for (const char* k : {"slots", "used", "free", "max_gb", "total_gb", "soldered"})
            got += (got.empty() ? "" : " ") + rec::text(r[k]);
        QCOMPARE(QString::fromStdString(got), want);
    }

    // Each row gives one raw module and the complete record expected from it, so a key that is
    // missing or added shows up as well.
    void module_data() {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("want");
        // Slot and part lose their outer blanks, 17179869184 bytes are 16 GiB, and the maker comes
        // from the code 80AD at the start of the digits.
        testkit::row(
            "full",
            R"({"slot":" DIMM A ","cap":17179869184,"speed":4800,"rated":4800,"maker":"80AD000080AD","part":" HMCG78AGBSA095N ","type":34,"form":12})",
            R"({"slot": "DIMM A", "size_gb": 16, "speed": 4800, "rated": 4800, "maker": "SK hynix", "part": "HMCG78AGBSA095N", "type": "DDR5", "form": "SO-DIMM"})");
        // An empty module still yields the full set of keys. Speeds stay null, so "not reported"
        // can be told from a number, while the size becomes 0 and the texts get fallbacks.
        testkit::row(
            "nothing reported", "{}",
            R"({"slot": "?", "size_gb": 0, "speed": null, "rated": null, "maker": "Unknown maker", "part": "", "type": "", "form": ""})");
        // A rated speed of 0 is passed through as 0 and not turned into null. A slot of blanks is
        // treated like a missing one, and type 0 and form 9 give empty texts.
        testkit::row(
            "nulls and blanks",
            R"({"slot":"   ","cap":null,"speed":null,"rated":0,"maker":null,"part":null,"type":0,"form":9})",
            R"({"slot": "?", "size_gb": 0, "speed": null, "rated": 0, "maker": "Unknown maker", "part": "", "type": "", "form": ""})");
        // 536870912 bytes are half a gibibyte and round down to 0, the same figure as for a module
        // with no size.
        testkit::row(
            "half a gibibyte, DIMM, DDR4",
            R"({"slot":"","cap":536870912,"type":26,"form":8,"maker":"samsung"})",
            R"({"slot": "?", "size_gb": 0, "speed": null, "rated": null, "maker": "Samsung", "part": "", "type": "DDR4", "form": "DIMM"})");
        testkit::row(
            "exactly 8 GiB, LPDDR5, form 13",
            R"({"cap":8589934592,"type":35,"form":13,"maker":"0000802C0000"})",
            R"({"slot": "?", "size_gb": 8, "speed": null, "rated": null, "maker": "Micron", "part": "", "type": "LPDDR5", "form": "SO-DIMM"})");
    }
    void module() {
        QFETCH(QString, module);
        QFETCH(QString, want);
        // The slot count of 1 only makes the board plausible; the check looks at the first entry
        // of the module list.
        Rec r = memory_with("{\"slots\":1,\"modules\":[" + module.toStdString() + "]}");
        QCOMPARE(show(r["modules"][0]), show(*rec::parse(want.toStdString())));
    }

    // Whole maps are compared, so an entry added to either table has to be added here too. The
    // forms 0, 1 and 2 are listed with an empty text on purpose: they are part of the table and
    // not left to a fallback.
    void tables() {
        std::map<int, std::string> types = {{20, "DDR"},   {21, "DDR2"},   {24, "DDR3"},   {26, "DDR4"},
                                            {27, "LPDDR"}, {28, "LPDDR2"}, {29, "LPDDR3"}, {30, "LPDDR4"},
                                            {34, "DDR5"},  {35, "LPDDR5"}};
        QCOMPARE(mem::MEM_TYPES, types);
        std::map<int, std::string> forms = {{0, ""},     {1, ""},         {2, ""},
                                            {8, "DIMM"}, {12, "SO-DIMM"}, {13, "SO-DIMM"}};
        QCOMPARE(mem::FORM, forms);
    }

    // A module counts as slow when its speed is below its rating and neither is null or 0. The
    // note then names the number of slow modules, the highest rating and the lowest speed.
    void slow_note_data() {
        QTest::addColumn<QString>("modules");  // speed/rated pairs as JSON
        QTest::addColumn<QString>("want");     // the note, or "none"
        testkit::row("one below", R"([{"speed":2666,"rated":3200}])",
                     QString("1 module rated for 3200 MT/s runs at 2666") + NOTE_TAIL);
        // Ratings 3200 and 2933 give 3200. The speed of 2400 comes from the third module, which
        // runs at its own rating and is not among the two counted.
        testkit::row(
            "two below, lowest over all",
            R"([{"speed":2933,"rated":3200},{"speed":2666,"rated":2933},{"speed":2400,"rated":2400}])",
            QString("2 modules rated for 3200 MT/s run at 2400") + NOTE_TAIL);
        testkit::row("one below beside one at its rating",
                     R"([{"speed":3200,"rated":3200},{"speed":2666,"rated":3200}])",
                     QString("1 module rated for 3200 MT/s runs at 2666") + NOTE_TAIL);
        // The order of the modules does not matter: here the lowest speed stands first, in a
        // module that is not counted.
        testkit::row("lowest from a module at its rating",
                     R"([{"speed":2400,"rated":2400},{"speed":2666,"rated":3200}])",
                     QString("1 module rated for 3200 MT/s runs at 2400") + NOTE_TAIL);
        // A reported 0 is not counted as a slow module, yet it does take part in the lowest speed.
        // A null, in the next row, is left out of both.
        testkit::row("a speed of 0 beside one below",
                     R"([{"speed":0,"rated":3200},{"speed":2666,"rated":3200}])",
                     QString("1 module rated for 3200 MT/s runs at 0") + NOTE_TAIL);
        testkit::row("a missing speed takes no part",
                     R"([{"speed":null,"rated":3200},{"speed":2666,"rated":3200}])",
                     QString("1 module rated for 3200 MT/s runs at 2666") + NOTE_TAIL);
        // Equal figures give no note; the speed has to be strictly below the rating.
        testkit::row("at its rating", R"([{"speed":3200,"rated":3200}])", "none");
        testkit::row("faster than rated", R"([{"speed":3200,"rated":2666}])", "none");
        testkit::row("rated null", R"([{"speed":2666,"rated":null}])", "none");
        testkit::row("rated 0", R"([{"speed":2666,"rated":0}])", "none");
        testkit::row("speed 0", R"([{"speed":0,"rated":3200}])", "none");
        testkit::row("speed missing", R"([{"rated":3200}])", "none");
    }
    void slow_note() {
        QFETCH(QString, modules);
        QFETCH(QString, want);
        Rec r = memory_with("{\"slots\":4,\"modules\":" + modules.toStdString() + "}");
        // "none" stands for a key that is absent, so a note that is present but null would fail in
        // get and not pass as "none".
        QCOMPARE(QString::fromStdString(rec::has(r, "note") ? r["note"].get<std::string>() : "none"), want);
        // The note comes last.
        std::string last;
        // Walks to the final key in the record's own order. Without a note, "soldered" must be the
        // last one.
        for (auto it = r.begin(); it != r.end(); ++it) last = it.key();
        QCOMPARE(last, std::string(rec::has(r, "note") ? "note" : "soldered"));
    }

    // Makers arrive either as hexadecimal codes or as names. Codes are looked up in a table, and
    // names are put into title case.
    void makers_data() {
        QTest::addColumn<QString>("raw");  // JSON
        QTest::addColumn<QString>("want");
        testkit::row("code at the start", R"("80AD000080AD")", "SK hynix");
        testkit::row("code inside", R"("0000802C0000")", "Micron");
        testkit::row("table order inside", R"("00859B0198")", "Crucial");
        // Outer blanks are trimmed and the code is found in lower case too.
        testkit::row("blanks around a code", R"("  80ce ")", "Samsung");
        testkit::row("null", "null", "Unknown maker");
        testkit::row("empty", R"("")", "Unknown maker");
        testkit::row("blanks only", R"("   ")", "Unknown maker");
        testkit::row("zeros", R"("0000")", "Unknown maker");
        // Text made up of hexadecimal digits alone is taken for a code, so "ACE" is an unknown
        // code and not a maker's name.
        testkit::row("letters A to F only", R"("ACE")", "Unknown maker");
        testkit::row("samsung", R"("samsung")", "Samsung");
        testkit::row("SAMSUNG", R"("SAMSUNG")", "Samsung");
        // A name goes through title case even if the table knows the maker, hence "Sk Hynix" here
        // against "SK hynix" from the code.
        testkit::row("SK HYNIX", R"("SK HYNIX")", "Sk Hynix");
        testkit::row("A-DATA", R"("A-DATA")", "A-Data");
        // A letter after a digit, a hyphen, a dot or a blank starts a new word and becomes a
        // capital; the letters after it become small.
        testkit::row("9905KINGSTON", R"("9905KINGSTON")", "9905Kingston");
        testkit::row("g.skill", R"("g.skill")", "G.Skill");
        // Case changes must cover letters beyond ASCII: the inner É of "MÉMOIRE" has to become é.
        testkit::row("accented letters", R"("ÉLPIDA MÉMOIRE")", "Élpida Mémoire");
    }
    void makers() {
        QFETCH(QString, raw);
        QFETCH(QString, want);
        QCOMPARE(QString::fromStdString(mem::_maker(*rec::parse(raw.toStdString()))), want);
    }

    // ---- live battery ----

    void live_default_laptop() {
        testkit::Sandbox box("default");
        Rec got = mem::battery_live();
        // The answer's "discharging" and "critical" fields have no place in the record; raw
        // figures in thousandths are turned into volts and watts.
        Rec want2 = *rec::parse(R"({"voltage_v": 12.1, "charge_w": 0.0, "discharge_w": 7.9,
            "remaining_mwh": 33870, "on_charger": false, "charging": false, "percent": 79, "minutes_left": 257})");
        QCOMPARE(show(got), show(want2));
        auto calls = sim::calls("powershell");
        QCOMPARE(calls.size(), size_t(1));
        QCOMPARE(calls[0]["argv"].back().get<std::string>(), PREAMBLE + LIVE);
    }

    // Voltage decides whether there is a record at all; each other field may be missing and then
    // becomes 0.0, false or null by its kind.
    void live_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("want");
        // 11403 becomes 11.4 because two decimals give 11.40, and 45321 becomes 45.3. The run time
        // of 5999 is the highest that is kept.
        testkit::row(
            "charging",
            R"({"voltage":11403,"charge_rate":45321,"discharge_rate":0,"remaining":30123,"online":true,"charging":true,"discharging":false,"critical":false,"percent":61,"runtime":5999})",
            R"({"voltage_v": 11.4, "charge_w": 45.3, "discharge_w": 0.0, "remaining_mwh": 30123, "on_charger": true, "charging": true, "percent": 61, "minutes_left": 5999})");
        // Rounding follows the stored binary value. 12.345 is held slightly above the tie and
        // gives 12.35, while 12.35 is held slightly below it and gives 12.3 at one decimal.
        testkit::row(
            "two decimals of volts", R"({"voltage":12345,"discharge_rate":12350})",
            R"({"voltage_v": 12.35, "charge_w": 0.0, "discharge_w": 12.3, "remaining_mwh": null, "on_charger": false, "charging": false, "percent": null, "minutes_left": null})");
        // A voltage of 0 is a reading, unlike null, so the record stays. A run time of 0 is not an
        // estimate and becomes null.
        testkit::row(
            "voltage 0 still gives a record",
            R"({"voltage":0,"charge_rate":null,"discharge_rate":null,"online":null,"charging":null,"runtime":0})",
            R"({"voltage_v": 0.0, "charge_w": 0.0, "discharge_w": 0.0, "remaining_mwh": null, "on_charger": false, "charging": false, "percent": null, "minutes_left": null})");
        // The first value that is dropped. The percentage next to it is kept, so an unknown run
        // time does not spoil the other figures.
        testkit::row(
            "run time 6000 is unknown", R"({"voltage":12000,"runtime":6000,"percent":100})",
            R"({"voltage_v": 12.0, "charge_w": 0.0, "discharge_w": 0.0, "remaining_mwh": null, "on_charger": false, "charging": false, "percent": 100, "minutes_left": null})");
        testkit::row(
            "run time of an unknown estimate", R"({"voltage":12000,"runtime":71582788})",
            R"({"voltage_v": 12.0, "charge_w": 0.0, "discharge_w": 0.0, "remaining_mwh": null, "on_charger": false, "charging": false, "percent": null, "minutes_left": null})");
        testkit::row(
            "run time 1", R"({"voltage":12000,"runtime":1})",
            R"({"voltage_v": 12.0, "charge_w": 0.0, "discharge_w": 0.0, "remaining_mwh": null, "on_charger": false, "charging": false, "percent": null, "minutes_left": 1})");
        // A percentage alone is not enough, since it comes from the other WMI class.
        testkit::row("no voltage: no battery", R"({"voltage":null,"percent":80})", "null");
        testkit::row("voltage missing", R"({"percent":80})", "null");
        testkit::row("empty record", "{}", "null");
        testkit::row("nothing printed", "", "null");
    }
    void live() {
        QFETCH(QString, answer);
        QFETCH(QString, want);
        QCOMPARE(show(live_with(answer.toStdString())), show(*rec::parse(want.toStdString())));
    }

    void live_without_powershell() {
        testkit::Sandbox box("default");
        box.set_machine({{"absent_programs", Rec::array({"powershell"})}});
        QVERIFY(mem::battery_live().is_null());
    }
};

// Starts Qt without a GUI, so no display is needed. The moc file is included below because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestMemory)
#include "test_memory.moc"
