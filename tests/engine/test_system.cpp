// The system inventory: three queries at once, merged in a fixed order and tidied.
#include <set>

#include <QtTest>

#include "engine/vesk_health_engine.h"
#include "sim/vesk_sim.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

namespace {

// The runner puts this in front of a script, and the test compares the whole text sent, so a
// change there must be made here too. The setting lets a script carry on past a class that cannot
// be read: its variable stays null and the record is still printed with the remaining fields.
const std::string PREAMBLE = "$ErrorActionPreference='SilentlyContinue';";

// The three scripts as Windows is asked them.
const std::string MAIN =
    "\n"
    "$cs = Get-CimInstance Win32_ComputerSystem\n"
    "$os = Get-CimInstance Win32_OperatingSystem\n"
    "$cpu = Get-CimInstance Win32_Processor | Select-Object -First 1\n"
    "$bios = Get-CimInstance Win32_BIOS\n"
    "$csp = Get-CimInstance Win32_ComputerSystemProduct\n"
    "$mem = @(Get-CimInstance Win32_PhysicalMemory | ForEach-Object { @{cap=[int64]$_.Capacity; "
    "speed=$_.ConfiguredClockSpeed; maker=$_.Manufacturer; part=($_.PartNumber -as [string]).Trim(); "
    "slot=$_.DeviceLocator} })\n"
    "$gpu = @(Get-CimInstance Win32_VideoController | ForEach-Object { @{name=$_.Name; "
    "driver=$_.DriverVersion} })\n"
    "@{\n"
    " maker=$cs.Manufacturer; model=$cs.Model; family=$cs.SystemFamily; version=$csp.Version;\n"
    " os=$os.Caption; build=$os.BuildNumber; installed=([string]$os.InstallDate);\n"
    " cpu=$cpu.Name.Trim(); cores=$cpu.NumberOfCores; threads=$cpu.NumberOfLogicalProcessors; "
    "base_mhz=$cpu.MaxClockSpeed;\n"
    " ram_total=[int64]$cs.TotalPhysicalMemory; modules=$mem; gpus=$gpu; bios=$bios.SMBIOSBIOSVersion\n"
    "} | ConvertTo-Json -Depth 4 -Compress\n";
// When no product matches the filter, $l is null and the three fields are printed as null, which
// the tidying step then shows as activation "Unknown".
const std::string LICENCE =
    "$l = Get-CimInstance SoftwareLicensingProduct -Filter \"PartialProductKey IS NOT NULL AND Name LIKE "
    "'Windows%'\" | "
    "Select-Object -First 1; @{license_status=$l.LicenseStatus; license_name=$l.Name; "
    "license_channel=$l.ProductKeyChannel} | ConvertTo-Json -Compress";
// The cast to bool turns a missing TPM into false, while the two fields read from it become null.
// That gives the mixed form of the "without administrator rights" row below.
const std::string SECURITY =
    "\n"
    "$tpm = Get-CimInstance -Namespace root/cimv2/security/microsofttpm -ClassName Win32_Tpm\n"
    "$bl = @(Get-CimInstance -Namespace root/cimv2/security/microsoftvolumeencryption -ClassName "
    "Win32_EncryptableVolume | ForEach-Object { @{drive=$_.DriveLetter; prot=$_.ProtectionStatus} })\n"
    "@{tpm_present=[bool]$tpm; tpm_enabled=$tpm.IsEnabled_InitialValue; tpm_version=$tpm.SpecVersion; "
    "bitlocker=$bl} | ConvertTo-Json -Depth 3 -Compress\n";

// Builds one scripted PowerShell answer. The match texts used in these tests each occur in just
// one of the three scripts, so a rule replaces one query's answer and leaves the others alone. The
// delay is in seconds, and the key is left out when there is none.
Rec rule(const char* match, const std::string& json_text, double delay = 0) {
    Rec r = {{"match", match}, {"text", json_text}};
    if (delay > 0) r["delay"] = delay;
    return r;
}

// Comparing as text makes a failed comparison print both records. The wanted records are written
// in the order the keys arrive: main, licence, security, then what tidying adds. Keep that order
// when you extend them.
std::string show(const Rec& v) {
    return rec::dumps(v, 1);
}

}  // namespace

// The tests that call system_info need a Sandbox to answer the queries, while those that call
// _finish_system or _as_list pass a record in directly and need none. A slot whose name ends in
// _data supplies the rows for the slot of the same name, which Qt runs once per row.
class TestSystem : public QObject {
    Q_OBJECT
  private slots:
    // Covers the whole path from the queries to the tidied record. The two module makers show both
    // spellings: "Samsung" is what the code 80CE gives, "KINGSTON" is the upper case a plain name
    // gets.
    void default_laptop() {
        testkit::Sandbox box("default");
        Rec got = eng::system_info();
        Rec want = *rec::parse(R"J({
          "maker": "LENOVO", "model": "20TDS0A700", "family": "ThinkPad E15 Gen 2", "version": "ThinkPad E15 Gen 2",
          "os": "Microsoft Windows 11 Pro", "build": "22631", "installed": "11/02/2023 18:40:12",
          "cpu": "11th Gen Intel(R) Core(TM) i5-1135G7 @ 2.40GHz", "cores": 4, "threads": 8, "base_mhz": 2419,
          "ram_total": 17014128640,
          "modules": [{"cap": 8589934592, "speed": 2666, "maker": "Samsung", "part": "K4AAG165WA-BCWE", "slot": "ChannelA-DIMM0 Onboard"},
                      {"cap": 8589934592, "speed": 2666, "maker": "KINGSTON", "part": "KCP426SS8/8", "slot": "ChannelB-DIMM0"}],
          "gpus": [{"name": "Intel(R) Iris(R) Xe Graphics", "driver": "31.0.101.4255"},
                   {"name": "NVIDIA GeForce MX450", "driver": "31.0.15.3667"}],
          "bios": "R1EET62W (1.62 )",
          "license_status": 1, "license_name": "Windows(R), Professional edition", "license_channel": "OEM:DM",
          "tpm_present": true, "tpm_enabled": true, "tpm_version": "2.0, 0, 1.38", "bitlocker": [{"drive": "C:", "prot": 1}],
          "activation": "Activated"})J");
        QCOMPARE(show(got), show(want));

        // The three scripts exactly as written, each behind the runner's preamble.
        std::multiset<std::string> scripts;
        // The queries run at once, so their calls may be logged in any order. A multiset ignores
        // the order but still notices a query sent twice, which a plain set would hide. The script
        // is the last argument of each call.
        for (const Rec& c : sim::calls("powershell")) scripts.insert(c["argv"].back().get<std::string>());
        QCOMPARE(scripts,
                 (std::multiset<std::string>{PREAMBLE + MAIN, PREAMBLE + LICENCE, PREAMBLE + SECURITY}));
    }

    void activation_data() {
        QTest::addColumn<QString>("status");  // JSON, or "missing"
        QTest::addColumn<QString>("want");
        // The index is the licence status, so the order of these texts matters: status 1 is
        // "Activated", and 2 and 3 both give "Grace period".
        const char* texts[] = {"Unlicensed",  "Activated",         "Grace period",  "Grace period",
                               "Not genuine", "Notification mode", "Extended grace"};
        for (int i = 0; i <= 6; ++i) QTest::addRow("%d", i) << QString::number(i) << texts[i];
        testkit::row("7", "7", "Unknown");
        testkit::row("-1", "-1", "Unknown");
        testkit::row("null", "null", "Unknown");
        testkit::row("missing", "missing", "Unknown");
        // The type counts as well as the value: the string "1" and the boolean true are not taken
        // for status 1, but the number 1.0 is.
        testkit::row("text", "\"1\"", "Unknown");
        testkit::row("true", "true", "Unknown");
        testkit::row("1.0", "1.0", "Activated");
    }
    void activation() {
        QFETCH(QString, status);
        QFETCH(QString, want);
        Rec d = Rec::object();
        // A missing key and a null value are separate cases, so "missing" leaves the key out of
        // the record altogether.
        if (status != "missing") d["license_status"] = *rec::parse(status.toStdString());
        QCOMPARE(QString::fromStdString(eng::_finish_system(d)["activation"].get<std::string>()), want);
    }

    // A lone record must become a list of one and null an empty list, so that readers can loop
    // over all three keys without checking their form.
    void finish_lists_and_makers() {
        Rec d = *rec::parse(
            R"({"maker": "X", "modules": {"cap": 4294967296, "maker": "80AD80AD", "slot": "DIMM 0"},
                                 "gpus": {"name": "G", "driver": "1"}, "bitlocker": null})");
        // The record is changed in place as well as returned; this call ignores the result and
        // checks d itself.
        eng::_finish_system(d);
        Rec want1 = *rec::parse(R"({"maker": "X",
            "modules": [{"cap": 4294967296, "maker": "SK hynix", "slot": "DIMM 0"}],
            "gpus": [{"name": "G", "driver": "1"}], "bitlocker": [], "activation": "Unknown"})");
        QCOMPARE(show(d), show(want1));
        // Even an empty record gets the activation text and the three lists, the same result as
        // when all the queries fail.
        Rec empty = Rec::object();
        QCOMPARE(
            show(eng::_finish_system(empty)),
            show(*rec::parse(R"({"activation": "Unknown", "modules": [], "gpus": [], "bitlocker": []})")));
    }

    // Each module's maker through the JEDEC table as the system record shows it.
    void module_makers_data() {
        QTest::addColumn<QString>("maker");  // JSON, or "missing"
        QTest::addColumn<QString>("want");
        testkit::row("code at the start, more digits after", R"("80AD000080AD")", "SK hynix");
        // Both 802C and 859B occur inside this text and neither stands at its start, so the order
        // of the table decides, and the answer is Micron.
        testkit::row("code in the middle: first row in table order", R"("0000802C859B")", "Micron");
        testkit::row("later row found only inside", R"("FF8C42FF")", "Kingston");
        testkit::row("a name, no code", R"("Samsung")", "SAMSUNG");
        testkit::row("zeros", R"("0000")", "Unknown maker");
        testkit::row("hexadecimal letters", R"("ABCDEF")", "Unknown maker");
        // Three hexadecimal letters are kept as a name, whereas the four digits of "0000" and the
        // six of "ABCDEF" are taken for codes that are not known.
        testkit::row("short hexadecimal", R"("ACE")", "ACE");
        // Null and a missing maker both end as an empty string, not as "Unknown maker", so the key
        // can be read as text afterwards.
        testkit::row("null", "null", "");
        testkit::row("missing", "missing", "");
    }
    void module_makers() {
        QFETCH(QString, maker);
        QFETCH(QString, want);
        Rec m = {{"cap", 1}};
        if (maker != "missing") m["maker"] = *rec::parse(maker.toStdString());
        // The second module has a known code in every row. It shows that the loop goes on past the
        // first module, whatever form that one's maker has.
        Rec d = {{"modules", Rec::array({m, Rec{{"maker", "80CE"}}})}};
        eng::_finish_system(d);
        QCOMPARE(QString::fromStdString(d["modules"][0]["maker"].get<std::string>()), want);
        QCOMPARE(d["modules"][1]["maker"], Rec("Samsung"));
    }

    void security_forms_data() {
        QTest::addColumn<QString>("answer");  // the security query's answer ("" for none)
        QTest::addColumn<QString>("want");    // the security keys of the record
        testkit::row(
            "TPM and two volumes",
            R"({"tpm_present":true,"tpm_enabled":true,"tpm_version":"2.0, 0, 1.59","bitlocker":[{"drive":"C:","prot":1},{"drive":null,"prot":0}]})",
            R"({"tpm_present": true, "tpm_enabled": true, "tpm_version": "2.0, 0, 1.59", "bitlocker": [{"drive": "C:", "prot": 1}, {"drive": null, "prot": 0}]})");
        testkit::row(
            "one volume: a lone record",
            R"({"tpm_present":true,"tpm_enabled":false,"tpm_version":"1.2, 2, 3","bitlocker":{"drive":"C:","prot":0}})",
            R"({"tpm_present": true, "tpm_enabled": false, "tpm_version": "1.2, 2, 3", "bitlocker": [{"drive": "C:", "prot": 0}]})");
        testkit::row("without administrator rights",
                     R"({"tpm_present":false,"tpm_enabled":null,"tpm_version":null,"bitlocker":[]})",
                     R"({"tpm_present": false, "tpm_enabled": null, "tpm_version": null, "bitlocker": []})");
        testkit::row("encryption class silent: null list",
                     R"({"tpm_present":true,"tpm_enabled":true,"tpm_version":"2.0","bitlocker":null})",
                     R"({"tpm_present": true, "tpm_enabled": true, "tpm_version": "2.0", "bitlocker": []})");
        // Here the TPM keys are absent, while the row without administrator rights has them as
        // false and null. A reader can therefore tell a failed query from one that found no TPM.
        testkit::row("query failed", "", R"({"bitlocker": []})");
        testkit::row("empty record", "{}", R"({"bitlocker": []})");
    }
    void security_forms() {
        QFETCH(QString, answer);
        QFETCH(QString, want);
        // The default profile goes on answering the main and licence queries; the rule set below
        // changes the security answer alone.
        testkit::Sandbox box("default");
        Rec rules = Rec::array();
        if (!answer.isEmpty())
            rules.push_back(rule("microsofttpm", answer.toStdString()));
        else
            rules.push_back(Rec{{"match", "microsofttpm"}, {"text", ""}});
        box.set_ps_rules(rules);
        Rec got = eng::system_info();
        Rec sec = Rec::object();
        // Copies just the keys that exist, so a key that is absent does not turn into null and the
        // two cases stay apart in the comparison.
        for (const char* k : {"tpm_present", "tpm_enabled", "tpm_version", "bitlocker"})
            if (rec::has(got, k)) sec[k] = got[k];
        QCOMPARE(show(sec), show(*rec::parse(want.toStdString())));
        // The licence answer must survive whatever the security query returns, including nothing.
        QCOMPARE(got["activation"], Rec("Activated"));
    }

    // The main query failing leaves the other two answers, the activation and empty lists.
    void main_query_fails() {
        testkit::Sandbox box("default");
        // Text that does not parse counts as a failed query and adds no keys. The empty modules
        // and gpus in the wanted record come from the tidying step, as does the activation.
        box.set_ps_rules(Rec::array({Rec{{"match", "Win32_ComputerSystemProduct"}, {"text", "not json"}}}));
        Rec got = eng::system_info();
        Rec want3 = *rec::parse(R"({
            "license_status": 1, "license_name": "Windows(R), Professional edition", "license_channel": "OEM:DM",
            "tpm_present": true, "tpm_enabled": true, "tpm_version": "2.0, 0, 1.38", "bitlocker": [{"drive": "C:", "prot": 1}],
            "activation": "Activated", "modules": [], "gpus": []})");
        QCOMPARE(show(got), show(want3));
    }

    void every_query_fails() {
        testkit::Sandbox box("default");
        // With the program absent none of the queries can start, and the result must still be a
        // usable record, not an exception.
        box.set_machine({{"absent_programs", Rec::array({"powershell"})}});
        QCOMPARE(
            show(eng::system_info()),
            show(*rec::parse(R"({"activation": "Unknown", "modules": [], "gpus": [], "bitlocker": []})")));
    }

    // The three queries run at the same time, and the merge keeps the order main,
    // licence, security whichever answers first; a later answer's key replaces an earlier one.
    void queries_run_at_once_and_merge_in_order() {
        testkit::Sandbox box("default");
        box.clear_ps_rules();
        // The delays make the answers arrive in the reverse of the merge order: security after 0.5
        // s, licence after 1.0 s, main after 1.5 s. All three set "note", so merging by arrival
        // would leave "main" there, while the fixed order leaves "security".
        box.set_ps_rules(
            Rec::array({rule("Win32_ComputerSystemProduct",
                             R"({"model":"M","note":"main","modules":{"maker":"0198"}})", 1.5),
                        rule("SoftwareLicensingProduct", R"({"license_status":3,"note":"licence"})", 1.0),
                        rule("microsofttpm", R"({"tpm_present":false,"note":"security"})", 0.5)}));
        QElapsedTimer t;
        t.start();
        Rec got = eng::system_info();
        // One after the other the queries would need at least 1.5 + 1.0 + 0.5 = 3.0 seconds; at
        // once they need little more than the longest, 1.5. The limit of 2.8 seconds lies between,
        // with room for a slow machine.
        QVERIFY2(t.elapsed() < 2800, std::to_string(t.elapsed()).c_str());
        Rec want4 = *rec::parse(R"({"model": "M", "note": "security", "modules": [{"maker": "Kingston"}],
            "license_status": 3, "tpm_present": false, "activation": "Grace period", "gpus": [], "bitlocker": []})");
        QCOMPARE(show(got), show(want4));
    }

    // Null gives an empty list, a list comes back as it is without being nested again, and a lone
    // record is wrapped in a list of one.
    void as_list() {
        QCOMPARE(eng::_as_list(nullptr), Rec::array());
        QCOMPARE(eng::_as_list(Rec::array({1, 2})), Rec::array({1, 2}));
        QCOMPARE(eng::_as_list(Rec{{"a", 1}}), Rec::array({Rec{{"a", 1}}}));
    }
};

// The guiless main creates a QCoreApplication, so the test runs on a machine without a display.
QTEST_GUILESS_MAIN(TestSystem)
#include "test_system.moc"
