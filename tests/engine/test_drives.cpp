// The drive inventory, Windows' drive verdict and the drive life percentage.
#include <QtTest>

#include "engine/eng_drives.h"
#include "engine/eng_powershell.h"
#include "sim/vesk_sim.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

using testkit::json;

namespace {

// The drive rule's answer in the sandbox profile.
Rec profile_disks() {
    // A missing or unreadable rules file becomes an empty list, so the function then ends in null
    // and the caller's comparison fails instead of the test crashing.
    Rec rules = sim::read_json("powershell/rules/drives.json").value_or(Rec::array());
    // The first rule whose pattern mentions the cmdlet is taken.
    for (const Rec& rule : rules)
        if (rec::text(rule["match"]).find("Get-PhysicalDisk") != std::string::npos) return rule["json"];
    return nullptr;
}

}  // namespace

// The slots with a Sandbox send `eng::disk_info()` through simulated PowerShell answers, then pass
// the resulting records to `disk_verdict` and `disk_health_pct`. The last two table tests skip the
// script and give hand-written records straight to those functions, which is why they can cover
// combinations that the profiles do not contain.
class TestDrives : public QObject {
    Q_OBJECT
  private slots:
    void script_and_default_laptop() {
        testkit::Sandbox box;
        Rec disks = eng::disk_info();
        // Compared as dumped text, so the order of the keys counts as well as their values.
        QCOMPARE(rec::dumps(disks, 1),
                 rec::dumps(profile_disks(), 1));  // two healthy drives, taken as they are
        QCOMPARE(disks[0]["bus"], Rec("NVMe"));
        QCOMPARE(disks[1]["bus"], Rec("SATA"));
        auto calls = sim::calls("powershell");
        // One script run has to answer for the whole inventory; a run per drive would fail here.
        QCOMPARE(calls.size(), size_t(1));
        // The script is pinned word for word, so an edit to it must be repeated here, and it has
        // to keep the text `Get-PhysicalDisk` that the rules match on. `smart` is true only when
        // the reliability counter returned something. Only the last four characters of the serial
        // number leave the script; a shorter one passes unchanged because the pattern needs four.
        // The pipe into ConvertTo-Json unrolls the list, so a single drive arrives as a bare
        // object.
        QCOMPARE(calls[0]["argv"][5].get<std::string>(),
                 "$ErrorActionPreference='SilentlyContinue';"
                 "@(Get-PhysicalDisk | ForEach-Object { $r = $_ | Get-StorageReliabilityCounter; "
                 "@{ number=$_.DeviceId; name=$_.FriendlyName; media=[string]$_.MediaType; "
                 "bus=[string]$_.BusType; "
                 "health=[string]$_.HealthStatus; size=[int64]$_.Size; "
                 "serial_tail=(([string]$_.SerialNumber).Trim() -replace '.*(.{4})$','$1'); "
                 "temp=$r.Temperature; temp_max=$r.TemperatureMax; wear=$r.Wear; hours=$r.PowerOnHours; "
                 "read_err=$r.ReadErrorsUncorrected; write_err=$r.WriteErrorsUncorrected; "
                 "starts=$r.StartStopCycleCount; "
                 "smart=($r -ne $null) } }) | ConvertTo-Json -Depth 3 -Compress");
        for (const Rec& d : disks) {
            QCOMPARE(eng::disk_verdict(d), (eng::Verdict{"good", "No errors reported."}));
            // The life percentage is what the wear leaves over: a wear of 3 gives 97.
            QCOMPARE(eng::disk_health_pct(d), std::optional<std::int64_t>(100 - d["wear"].get<int>()));
        }
    }

    void odd_answers_profile() {
        testkit::Sandbox box("odd_answers");
        Rec disks = eng::disk_info();
        // The expected records after `disk_info()` has finished with them. Drive 0 keeps `smart`
        // although its temperature is 0, because 1200 hours count as a reading. The SD card keeps
        // its 0 hours beside `smart` false, while its temperature and wear are null.
        Rec want = json(R"([
          {"number": "0", "name": "NVMe Zero Temp", "media": "SSD", "bus": "NVMe", "health": "Healthy", "size": 256060514304,
           "serial_tail": "0001", "temp": 0, "temp_max": 0, "wear": 72, "hours": 1200, "read_err": 0, "write_err": 0,
           "starts": null, "smart": true},
          {"number": "1", "name": "USB Stick", "media": "Unspecified", "bus": "USB", "health": "Healthy", "size": 31914983424,
           "serial_tail": "", "temp": null, "temp_max": null, "wear": null, "hours": null, "read_err": null, "write_err": null,
           "starts": null, "smart": false},
          {"number": "4", "name": "SD Card", "media": "SSD", "bus": "SD", "health": "0", "size": 63864569856,
           "serial_tail": "A1", "temp": null, "temp_max": null, "wear": null, "hours": 0, "read_err": null, "write_err": null,
           "starts": null, "smart": false},
          {"number": "5", "name": "Scrambled Order", "media": "SSD", "bus": "RAID", "health": "Healthy", "size": 128035676160,
           "serial_tail": "9Z9Z", "temp": 30, "temp_max": 50, "wear": 90, "hours": 900, "read_err": 0, "write_err": 0,
           "starts": 10, "smart": true}])");
        QCOMPARE(rec::dumps(disks, 1), rec::dumps(want, 1));
        // A wear of 72 lies between the limits of 70 and 90, so it is a warning even though
        // Windows calls the drive healthy.
        QCOMPARE(eng::disk_verdict(disks[0]),
                 (eng::Verdict{"warn", "72% of the rated write endurance used."}));
        // Windows says Healthy here, but without a working counter that is not enough for a good
        // verdict.
        QCOMPARE(eng::disk_verdict(disks[1]).state, std::string("unknown"));
        QCOMPARE(eng::disk_verdict(disks[2]).state, std::string("unknown"));
        // A wear of exactly 90 is already bad.
        QCOMPARE(eng::disk_verdict(disks[3]),
                 (eng::Verdict{"bad", "90% of the rated write endurance used."}));
    }

    void failing_drives_profile() {
        testkit::Sandbox box("failing_drive");
        Rec disks = eng::disk_info();
        QCOMPARE(disks.size(), size_t(3));  // the empty card reader is left out
        QCOMPARE(eng::disk_verdict(disks[0]),
                 (eng::Verdict{"bad", "Windows reports the drive as Warning. Back up now."}));
        QCOMPARE(eng::disk_verdict(disks[1]),
                 (eng::Verdict{"bad", "Windows reports the drive as Unhealthy. Back up now."}));
        QCOMPARE(disks[2]["smart"], Rec(false));  // a USB stick's counter without readings
        // This drive has no usable counter either, yet the text is about the undetermined health.
        // That check therefore comes before the one for missing details.
        QCOMPARE(eng::disk_verdict(disks[2]),
                 (eng::Verdict{"unknown", "Windows could not determine the drive's health."}));
        // Zero and no value are different answers: 0 means that a wear reading exists and the
        // rated endurance is used up, while an empty optional means that nothing can be said.
        QCOMPARE(eng::disk_health_pct(disks[0]), std::optional<std::int64_t>(0));
        QCOMPARE(eng::disk_health_pct(disks[1]), std::nullopt);
        QCOMPARE(eng::disk_health_pct(disks[2]), std::nullopt);
    }

    // Without the rights the drives are still listed, and only their counters are missing. The
    // verdict must then be unknown, not good, and no percentage may be made up.
    void without_administrator_rights() {
        testkit::Sandbox box("nonadmin");
        Rec disks = eng::disk_info();
        QCOMPARE(disks.size(), size_t(2));
        for (const Rec& d : disks) {
            QCOMPARE(d["smart"], Rec(false));
            QCOMPARE(
                eng::disk_verdict(d),
                (eng::Verdict{"unknown",
                              "Health details need administrator rights or aren't reported by this drive."}));
            QCOMPARE(eng::disk_health_pct(d), std::nullopt);
        }
    }

    void answer_shapes_data() {
        // `text` is raw script output and `json` is a value for the script to return, so both
        // unreadable output and well-formed but unexpected values can be tried.
        QTest::addColumn<QString>("rule");
        QTest::addColumn<int>("count");
        testkit::row("no output", R"({"text": ""})", 0);
        testkit::row("empty list", R"({"text": "[]"})", 0);
        testkit::row("not JSON", R"({"text": "Get-PhysicalDisk : Access denied"})", 0);
        // A single record is wrapped into a list of one, the shape that PowerShell gives for a
        // lone drive.
        testkit::row("one disk, a lone record", R"({"json": {"number": "0", "size": 1000, "smart": false}})",
                     1);
        // Valid JSON that is neither a record nor a list counts as no drives.
        testkit::row("a lone number", R"({"json": 5})", 0);
        // The drive without a size is dropped and the other stays, so one unusable entry does not
        // cost the rest.
        testkit::row("size as null",
                     R"({"json": [{"number": "0", "size": null}, {"number": "1", "size": 1}]})", 1);
    }
    void answer_shapes() {
        QFETCH(QString, rule);
        QFETCH(int, count);
        testkit::Sandbox box;
        Rec r = json(rule);
        // Added here so that the rows hold just the answer; without it the rule would not be tied
        // to the drive script.
        r["match"] = "Get-PhysicalDisk";
        box.set_ps_rules(Rec::array({r}));
        Rec disks = eng::disk_info();
        // Callers get a list in each of these cases, so they can loop over it without first
        // testing for null or an error.
        QVERIFY(disks.is_array());
        QCOMPARE(int(disks.size()), count);
    }

    void corrections_data() {
        // A counter is discounted when it has neither a temperature nor hours above zero and the
        // drive is on USB, SD or MMC, or its media type is unspecified, empty or missing. Either
        // reading is enough to keep it.
        QTest::addColumn<QString>("disk");
        QTest::addColumn<bool>("smart");  // after the correction
        // Each row starts with `smart` true and a wear of 4, so a false or a null in the result
        // must come from the correction. The size is needed because a drive without one is
        // dropped.
        const char* base = R"("size": 1, "smart": true, "wear": 4)";
        testkit::row("USB, no readings",
                     QString(R"({"bus": "USB", "media": "SSD", "temp": 0, "hours": null, %1})").arg(base),
                     false);
        testkit::row("MMC, no readings", QString(R"({"bus": "MMC", "media": "SSD", %1})").arg(base), false);
        testkit::row("SD, no readings",
                     QString(R"({"bus": "SD", "media": "SSD", "temp": 0, "hours": 0, %1})").arg(base), false);
        testkit::row("unspecified media", QString(R"({"bus": "SATA", "media": "Unspecified", %1})").arg(base),
                     false);
        testkit::row("empty media", QString(R"({"bus": "SATA", "media": "", %1})").arg(base), false);
        testkit::row("no media key", QString(R"({"bus": "SATA", %1})").arg(base), false);
        // Unspecified media alone would discount the counter, but the 1200 hours keep it even with
        // a temperature of 0.
        testkit::row(
            "NVMe temp 0 hours 1200",
            QString(R"({"bus": "NVMe", "media": "Unspecified", "temp": 0, "hours": 1200, %1})").arg(base),
            true);
        testkit::row("USB with a temperature",
                     QString(R"({"bus": "USB", "media": "SSD", "temp": 31, %1})").arg(base), true);
        // Missing readings alone are no reason to discount the counter: neither the bus nor the
        // media type is suspect here.
        testkit::row("SATA SSD, no readings", QString(R"({"bus": "SATA", "media": "SSD", %1})").arg(base),
                     true);
    }
    void corrections() {
        QFETCH(QString, disk);
        QFETCH(bool, smart);
        testkit::Sandbox box;
        box.set_ps_rules(
            Rec::array({Rec{{"match", "Get-PhysicalDisk"}, {"json", Rec::array({json(disk)})}}}));
        // The answer holds one drive with a size, so index 0 exists.
        Rec d = eng::disk_info()[0];
        QCOMPARE(d["smart"], Rec(smart));
        // A discounted counter must lose its values as well as its flag; a leftover wear of 4
        // would otherwise look like a real reading.
        if (!smart) {
            QVERIFY(d["wear"].is_null());
            QVERIFY(d["temp"].is_null());
        } else {
            QCOMPARE(d["wear"], Rec(4));
        }
    }

    void verdict_data() {
        // The rows fix the order of the checks as well as the texts. Uncorrected errors win over
        // unknown health, unknown health wins over a missing counter, and errors and wear are
        // judged even where `smart` is false or absent.
        QTest::addColumn<QString>("disk");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("text");
        const QString good = "No errors reported.";
        const QString admin = "Health details need administrator rights or aren't reported by this drive.";
        const QString errors = "Uncorrected read/write errors: back up now and replace the drive.";
        testkit::row("healthy", R"({"health": "Healthy", "smart": true, "wear": 3})", "good", good);
        testkit::row("health Warning", R"({"health": "Warning", "smart": true})", "bad",
                     "Windows reports the drive as Warning. Back up now.");
        // Health may arrive as a number in text form. A value not recognised as healthy or unknown
        // counts as bad and is quoted as it came.
        testkit::row("health by number", R"({"health": "2", "smart": true})", "bad",
                     "Windows reports the drive as 2. Back up now.");
        // The comparison ignores case; the rows below show that 0, an empty text and a missing key
        // also count as no complaint.
        testkit::row("health HEALTHY", R"({"health": "HEALTHY", "smart": true})", "good", good);
        testkit::row("health 0", R"({"health": "0", "smart": true})", "good", good);
        testkit::row("health empty", R"({"health": "", "smart": true})", "good", good);
        testkit::row("health missing", R"({"smart": true})", "good", good);
        testkit::row("health Unknown", R"({"health": "Unknown", "smart": true})", "unknown",
                     "Windows could not determine the drive's health.");
        testkit::row("health 5", R"({"health": "5"})", "unknown",
                     "Windows could not determine the drive's health.");
        // A definite error must not be hidden behind a health that Windows could not determine.
        testkit::row("Unknown with errors", R"({"health": "Unknown", "read_err": 2, "smart": true})", "bad",
                     errors);
        testkit::row("read error before wear",
                     R"({"health": "Healthy", "read_err": 1, "wear": 10, "smart": true})", "bad", errors);
        testkit::row("write error", R"({"write_err": 3, "smart": false})", "bad", errors);
        // Null error counts are treated as no errors.
        testkit::row("errors null", R"({"read_err": null, "write_err": null, "smart": true})", "good", good);
        testkit::row("wear 69", R"({"wear": 69, "smart": true})", "good", good);
        testkit::row("wear 70", R"({"wear": 70, "smart": true})", "warn",
                     "70% of the rated write endurance used.");
        testkit::row("wear 72", R"({"wear": 72, "smart": true})", "warn",
                     "72% of the rated write endurance used.");
        // The wear is not rounded before the check: 89.5 would become 90 and turn bad. The text
        // keeps the decimal.
        testkit::row("wear 89.5", R"({"wear": 89.5, "smart": true})", "warn",
                     "89.5% of the rated write endurance used.");
        testkit::row("wear 90", R"({"wear": 90, "smart": true})", "bad",
                     "90% of the rated write endurance used.");
        // The wear may pass 100 and is shown as reported. There is no `smart` key here, so the
        // wear check must come before the one for a missing counter.
        testkit::row("wear 104", R"({"wear": 104})", "bad", "104% of the rated write endurance used.");
        testkit::row("no counter", R"({"health": "Healthy", "smart": false})", "unknown", admin);
        testkit::row("empty record", "{}", "unknown", admin);
    }
    void verdict() {
        QFETCH(QString, disk);
        QFETCH(QString, state);
        QFETCH(QString, text);
        eng::Verdict v = eng::disk_verdict(json(disk));
        QCOMPARE(QString::fromStdString(v.state), state);
        QCOMPARE(QString::fromStdString(v.text), text);
    }

    void health_pct_data() {
        QTest::addColumn<QString>("disk");
        // The percentage is held at 0 or above, so -1 cannot be mistaken for a real result.
        QTest::addColumn<int>("want");  // -1: none
        testkit::row("wear 3", R"({"wear": 3, "smart": true})", 97);
        testkit::row("wear 0", R"({"wear": 0, "smart": true})", 100);
        testkit::row("wear 100", R"({"wear": 100, "smart": true})", 0);
        // 100 - 150 would be -50, which is held at 0.
        testkit::row("wear 150", R"({"wear": 150, "smart": true})", 0);
        // The fraction is cut from the wear before the subtraction: 3.7 becomes 3 and leaves 97.
        // Subtracting first would give 96.3 and so 96.
        testkit::row("wear 3.7", R"({"wear": 3.7, "smart": true})", 97);
        testkit::row("no counter", R"({"wear": 3, "smart": false})", -1);
        // Unlike the verdict, the percentage needs `smart` to be present and true; a wear value
        // alone is not enough.
        testkit::row("smart missing", R"({"wear": 3})", -1);
        testkit::row("wear null", R"({"wear": null, "smart": true})", -1);
        testkit::row("wear missing", R"({"smart": true})", -1);
    }
    void health_pct() {
        QFETCH(QString, disk);
        QFETCH(int, want);
        auto got = eng::disk_health_pct(json(disk));
        QCOMPARE(got ? int(*got) : -1, want);
    }
};

QTEST_GUILESS_MAIN(TestDrives)
#include "test_drives.moc"
