// The NVMe health log and the ATA SMART attributes, compared with the profile's drives.
#include <span>

#include <QtTest>

#include "core/vesk_text.h"
#include "engine/vesk_health_details.h"
#include "platform/win_handles.h"
#include "sim/vesk_sim.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

using testkit::json;

namespace {

// nvme_smart as a record (null for nothing), checking that the drive handle was closed.
Rec nvme(const Rec& number) {
    // The count is compared before and after, so handles opened elsewhere earlier do not matter.
    auto before = win::handle_counts().open();
    auto s = det::nvme_smart(number);
    // Uses qFatal because QCOMPARE returns without a value on failure and so does not fit a
    // function that returns a record. It ends the whole run.
    if (win::handle_counts().open() != before) qFatal("nvme_smart left a handle open");
    return s ? det::to_rec(*s) : Rec(nullptr);
}

// Returns the reply of the first rule whose match text contains the given word, or null if there
// is none. It reads the profile of the active sandbox, so one has to exist, and a missing file
// counts as an empty list.
Rec profile_rule(const char* family, const char* match) {
    Rec rules = sim::read_json(std::string("powershell/rules/") + family).value_or(Rec::array());
    for (const Rec& r : rules)
        if (rec::text(r["match"]).find(match) != std::string::npos) return r["json"];
    return nullptr;
}

// A byte string from hexadecimal pairs, blanks between them allowed.
std::vector<std::uint8_t> hex(const QString& text) {
    // fromHex skips characters that are not hexadecimal digits, which is what allows blanks
    // between the pairs.
    QByteArray b = QByteArray::fromHex(text.toLatin1());
    return std::vector<std::uint8_t>(b.begin(), b.end());
}

// `size` bytes of `fill`, with little-endian values of `width` bytes put at their offsets.
struct Put {
    // Byte offset from the start of the block. The caller keeps offset plus width within the
    // block, as bytes_with does not check it.
    std::size_t at;
    // In bytes, 16 at most, since lo and hi together hold no more.
    int width;
    std::uint64_t lo;
    std::uint64_t hi = 0;  // bits 64-127 of a 16-byte value
};
std::vector<std::uint8_t> bytes_with(std::size_t size, std::uint8_t fill, std::initializer_list<Put> puts) {
    std::vector<std::uint8_t> b(size, fill);
    for (const Put& p : puts)
        for (int i = 0; i < p.width; ++i) {
            // Bytes 8 to 15 are taken from hi, because shifting a 64-bit value by 64 or more is
            // undefined. As an example, 310 with width 2 is 0x0136 and is stored as 36 01.
            std::uint64_t v = i < 8 ? p.lo >> (8 * i) : p.hi >> (8 * (i - 8));
            b[p.at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
        }
    return b;
}

// The fields of an NVMe log that are read, put at their offsets over bytes that are not read.
std::vector<std::uint8_t> nvme_log(std::size_t size, std::uint8_t fill = 0xEE) {
    // Nearly every field has a value of its own, so one read from a wrong offset shows up. 310
    // kelvin is 37 degrees, and the fifth 16-byte field, at 144, follows the one at 128 that holds
    // 2^64 + 4 and so needs its upper half.
    std::vector<std::uint8_t> b = bytes_with(512, fill,
                                             {{0, 1, 1},
                                              {1, 2, 310},
                                              {3, 1, 90},
                                              {4, 1, 10},
                                              {5, 1, 7},
                                              {32, 16, 1000},
                                              {48, 16, 2},
                                              {112, 16, 3},
                                              {128, 16, 4, 1},
                                              {144, 16, 5},
                                              {160, 16, 6},
                                              {176, 16, 7},
                                              {192, 4, 8},
                                              {196, 4, 9}});
    // The page is cut after it has been filled: the last field ends at byte 200, and writing it
    // into a shorter block would run past its end.
    b.resize(size);
    return b;
}

// Points into the given drive, so that record must outlive the pointer. The tests dereference the
// result directly and therefore ask for ids that the drive holds.
const Rec* attr(const Rec& drive, int id) {
    for (const Rec& a : drive["attrs"])
        if (a["id"] == id) return &a;
    return nullptr;
}

}  // namespace

class TestSmart : public QObject {
    Q_OBJECT
  private slots:
    void nvme_log_of_the_default_laptop() {
        testkit::Sandbox box;
        Rec log = rec::get(*sim::read_json("disks.json"), "disks")[0]["nvme_log"];
        // A data unit in the NVMe log is 1000 blocks of 512 bytes, hence the factor 512000.
        auto bytes = [&log](const char* k) { return log[k].get<std::uint64_t>() * 512000; };
        // The expected figures are worked out from the profile itself, so the test follows along
        // when the profile's log is edited. The temperature is stored in kelvin and loses 273.
        Rec want = {{"critical_warning", log["critical_warning"]},
                    {"temp_c", log["composite_temp_k"].get<int>() - 273},
                    {"available_spare", log["available_spare"]},
                    {"spare_threshold", log["spare_threshold"]},
                    {"percentage_used", log["percentage_used"]},
                    {"data_read_bytes", bytes("data_units_read")},
                    {"data_written_bytes", bytes("data_units_written")},
                    {"power_cycles", log["power_cycles"]},
                    {"power_on_hours", log["power_on_hours"]},
                    {"unsafe_shutdowns", log["unsafe_shutdowns"]},
                    {"media_errors", log["media_errors"]},
                    {"error_log_entries", log["error_log_entries"]},
                    {"warning_temp_minutes", log["warning_temp_minutes"]},
                    {"critical_temp_minutes", log["critical_temp_minutes"]}};
        // The number is given as text here and as an integer at the end of the test; both have to
        // lead to the same log.
        Rec got = nvme(Rec("0"));
        QCOMPARE(rec::dumps(got, 1), rec::dumps(want, 1));
        // The log agrees with what Windows' reliability counter reports for the same drive.
        Rec disk = profile_rule("drives.json", "Get-PhysicalDisk")[0];
        QCOMPARE(got["temp_c"], disk["temp"]);
        QCOMPARE(got["percentage_used"], disk["wear"]);
        QCOMPARE(got["power_on_hours"], disk["hours"]);
        QCOMPARE(nvme(Rec(0)), got);  // an integer number serves as well
    }

    // The first column picks a drive of the odd_answers profile, each with a log or a failure of
    // its own.
    void nvme_log_at_the_edges_data() {
        QTest::addColumn<int>("disk");
        QTest::addColumn<QString>("want");
        // Counters up to 2^64 - 1 stay numbers and larger ones become text. The bytes read are
        // 2^64 units times 512000. A wear of 150 percent is passed on and not cut to 100.
        testkit::row("128-bit counters", 0,
                     R"({"critical_warning": 16, "temp_c": null, "available_spare": 100,
            "spare_threshold": 10, "percentage_used": 150, "data_read_bytes": "9444732965739290427392000",
            "data_written_bytes": "174224571863520493293247799005065324264960000", "power_cycles": 18446744073709551615,
            "power_on_hours": "18446744073709551621", "unsafe_shutdowns": "36893488147419103232", "media_errors": 1,
            "error_log_entries": "1208925819614629174706176", "warning_temp_minutes": 4294967295, "critical_temp_minutes": 7})");
        // The reply buffer has 560 bytes, so a log starting at 400 leaves 160, fewer than the 200
        // that the fields take up.
        testkit::row("log starts at 400: 160 bytes", 1, "null");
        // 560 - 360 = 200 bytes, exactly enough for the last field to fit.
        testkit::row("log starts at 360: exactly 200 bytes", 2, R"({"critical_warning": 0, "temp_c": 37,
            "available_spare": 0, "spare_threshold": 0, "percentage_used": 2, "data_read_bytes": 512000000,
            "data_written_bytes": 0, "power_cycles": 0, "power_on_hours": 0, "unsafe_shutdowns": 0, "media_errors": 0,
            "error_log_entries": 0, "warning_temp_minutes": 3, "critical_temp_minutes": 1})");
        testkit::row("query fails", 3, "null");
        // 250 kelvin give 250 - 273 = -23, so the temperature has to be worked out with a sign.
        testkit::row("below freezing, one unit", 4,
                     R"({"critical_warning": 0, "temp_c": -23, "available_spare": 0,
            "spare_threshold": 0, "percentage_used": 0, "data_read_bytes": 512000000, "data_written_bytes": 512000,
            "power_cycles": 0, "power_on_hours": 0, "unsafe_shutdowns": 0, "media_errors": 0, "error_log_entries": 0,
            "warning_temp_minutes": 0, "critical_temp_minutes": 0})");
        testkit::row("no such disk", 9, "null");
    }
    void nvme_log_at_the_edges() {
        QFETCH(int, disk);
        QFETCH(QString, want);
        testkit::Sandbox box("odd_answers");
        QCOMPARE(rec::dumps(nvme(Rec(disk)), 1), rec::dumps(json(want), 1));
    }

    void nvme_needs_an_nvme_drive_and_administrator_rights() {
        {
            // The inner block ends the first sandbox before the second one is set up, so two never
            // exist at once.
            testkit::Sandbox box;
            QCOMPARE(nvme(Rec("1")), Rec(nullptr));  // the SATA drive
        }
        testkit::Sandbox box("nonadmin");
        QCOMPARE(nvme(Rec("0")), Rec(nullptr));
    }

    // A disk number may be an integer or a text of plain decimal digits, up to the largest 32-bit
    // value.
    void disk_numbers_data() {
        QTest::addColumn<QString>("number");  // JSON
        QTest::addColumn<int>("want");        // -1: refused
        testkit::row("integer", "0", 0);
        testkit::row("digits", "\"1\"", 1);
        testkit::row("leading zeros", "\"007\"", 7);
        // An int column cannot hold 4294967295, so -2 stands for it and disk_numbers() puts the
        // real value in.
        testkit::row("largest", "\"4294967295\"", -2);
        testkit::row("too large", "\"4294967296\"", -1);
        testkit::row("negative", "-1", -1);
        testkit::row("negative text", "\"-1\"", -1);
        testkit::row("plus", "\"+1\"", -1);
        testkit::row("blank after", "\"1 \"", -1);
        testkit::row("hexadecimal", "\"0x1\"", -1);
        testkit::row("exponent", "\"1e0\"", -1);
        // The text is 0\..\1. The whole text has to consist of digits, so a leading digit does not
        // let the rest through.
        testkit::row("path", "\"0\\\\..\\\\1\"", -1);
        // This is an Arabic-Indic digit one: a digit in Unicode, but not one of 0 to 9.
        testkit::row("other digits", "\"\u0661\"", -1);
        testkit::row("empty", "\"\"", -1);
        // Whole in value but written as a fraction. The type decides, and for the same reason true
        // in the next row is not taken for 1.
        testkit::row("fraction", "1.0", -1);
        testkit::row("boolean", "true", -1);
        testkit::row("null", "null", -1);
    }
    void disk_numbers() {
        QFETCH(QString, number);
        QFETCH(int, want);
        auto n = det::_disk_number(json(number));
        if (want == -1) {
            QVERIFY(!n);
        } else {
            QVERIFY(n);
            // Both sides are widened to 64 bits, so the largest number does not turn negative.
            QCOMPARE(qint64(*n), want == -2 ? qint64(4294967295LL) : qint64(want));
        }
    }

    // The record column shows where the form changes: 2^64 - 1 is still a JSON number, and 2^64 is
    // text.
    void wide_counts_data() {
        QTest::addColumn<QString>("high");  // upper 64 bits, decimal
        QTest::addColumn<QString>("low");   // lower 64 bits, decimal
        QTest::addColumn<uint>("times");
        QTest::addColumn<QString>("digits");
        QTest::addColumn<QString>("grouped");
        QTest::addColumn<QString>("record");  // JSON
        testkit::row("zero", "0", "0", 512000u, "0", "0", "0");
        testkit::row("1000 units", "0", "1000", 512000u, "512000000", "512,000,000", "512000000");
        testkit::row("largest 64-bit", "0", "18446744073709551615", 1u, "18446744073709551615",
                     "18,446,744,073,709,551,615", "18446744073709551615");
        testkit::row("2^64", "1", "0", 1u, "18446744073709551616", "18,446,744,073,709,551,616",
                     "\"18446744073709551616\"");
        // The product needs about 147 bits, so times() has to carry beyond the 128 bits it starts
        // from and must not wrap around.
        testkit::row("2^128 - 1, in bytes", "18446744073709551615", "18446744073709551615", 512000u,
                     "174224571863520493293247799005065324264960000",
                     "174,224,571,863,520,493,293,247,799,005,065,324,264,960,000",
                     "\"174224571863520493293247799005065324264960000\"");
    }
    void wide_counts() {
        QFETCH(QString, high);
        QFETCH(QString, low);
        QFETCH(uint, times);
        QFETCH(QString, digits);
        QFETCH(QString, grouped);
        QFETCH(QString, record);
        // The lower half comes first in the braces, while the table lists the upper half first.
        const vesk_u128::U128 v{low.toULongLong(), high.toULongLong()};
        det::WideCount c = det::WideCount(v).times(times);
        QCOMPARE(QString::fromStdString(c.digits()), digits);
        QCOMPARE(QString::fromStdString(c.grouped()), grouped);
        QCOMPARE(c.to_rec(), json(record));
        // The double has to equal the one Qt reads from the same decimal digits.
        QCOMPARE(c.to_double(), digits.toDouble());
    }

    void ata_attributes_of_the_default_laptop() {
        testkit::Sandbox box;
        // The profile's own reply supplies the expected instance name, so the test does not repeat
        // it.
        Rec reply = profile_rule("drives.json", "MSStorageDriver_FailurePredictData");
        Rec drives = det::ata_smart();
        QCOMPARE(drives.size(), size_t(1));  // PowerShell printed a lone record
        const Rec& d = drives[0];
        QCOMPARE(d["instance"], reply[0]["instance"]);
        QCOMPARE(d["predict_failure"], Rec(false));
        QCOMPARE(d["attrs"].size(), size_t(23));
        // An id missing from the name table is shown as "Attribute" plus its number, and the
        // critical mark must agree with ATA_CRITICAL in both directions.
        for (const Rec& a : d["attrs"]) {
            int id = a["id"].get<int>();
            auto name = det::ATA_NAMES.find(id);
            QCOMPARE(a["name"].get<std::string>(),
                     name != det::ATA_NAMES.end() ? name->second : "Attribute " + std::to_string(id));
            QCOMPARE(a["critical"].get<bool>(), det::ATA_CRITICAL.count(id) == 1);
        }
        // The attributes agree with the drive's reliability counter in the same profile.
        Rec disk = profile_rule("drives.json", "Get-PhysicalDisk")[1];
        QCOMPARE((*attr(d, 9))["raw"], disk["hours"]);
        QCOMPARE((*attr(d, 12))["raw"], disk["starts"]);
        QCOMPARE((*attr(d, 194))["raw"], disk["temp"]);
        // Attribute 173 counts down from 100 while the reliability counter's wear counts up, so
        // the two add up to 100.
        QCOMPARE((*attr(d, 173))["value"], Rec(100 - disk["wear"].get<int>()));
        // This value is larger than 32 bits can hold and would be cut short if just the low four
        // bytes were read.
        QCOMPARE((*attr(d, 246))["raw"], Rec(14832112004LL));
        QCOMPARE((*attr(d, 5))["critical"], Rec(true));
        QCOMPARE((*attr(d, 171))["name"], Rec("Attribute 171"));
        // The drive cards find the entry by the first words of the drive's name.
        QVERIFY(vtext::contains(vtext::lower(d["instance"].get<std::string>()),
                                vtext::lower(disk["name"].get<std::string>())));
        auto calls = sim::calls("powershell");
        // Entry 5 is the script: the program comes first, then -NoProfile, -ExecutionPolicy,
        // Bypass and -Command. back() takes the latest call.
        QCOMPARE(calls.back()["argv"][5].get<std::string>(),
                 "$ErrorActionPreference='SilentlyContinue';" + det::_ATA_PS);
        // Pins the script's text. It asks for the status list once and finds each drive's entry by
        // InstanceName; a drive without an entry gets predict false through the cast to bool.
        QCOMPARE(det::_ATA_PS,
                 std::string(
                     "$st = @(Get-CimInstance -Namespace root/wmi -ClassName "
                     "MSStorageDriver_FailurePredictStatus); "
                     "@(Get-CimInstance -Namespace root/wmi -ClassName MSStorageDriver_FailurePredictData | "
                     "ForEach-Object { $i = $_.InstanceName; $p = ($st | Where-Object InstanceName -eq $i | "
                     "Select-Object -First 1).PredictFailure; @{ instance=$i; predict=[bool]$p; "
                     "data=[int[]]$_.VendorSpecific } }) | ConvertTo-Json -Depth 3 -Compress"));
    }

    void ata_attributes_at_the_edges() {
        // Eight entries fit because (100 - 2) / 12 gives 8, with a 2-byte header and 12 bytes per
        // entry.
        testkit::Sandbox box("odd_answers");
        // A 100-byte block: eight entries at most, empty slots skipped wherever they stand.
        Rec want = json(R"([
          {"instance": "ODD\\SHORT_BLOCK_0", "predict_failure": false, "attrs": [
            {"id": 194, "name": "Temperature", "value": 67, "worst": 41, "raw": 42, "critical": false, "raw48": 214749675562},
            {"id": 9, "name": "Power-on hours", "value": 99, "worst": 99, "raw": 10000, "critical": false, "raw48": 10000},
            {"id": 170, "name": "Attribute 170", "value": 100, "worst": 100, "raw": 5, "critical": false, "raw48": 5},
            {"id": 5, "name": "Reallocated sectors", "value": 100, "worst": 100, "raw": 6618611909121, "critical": true,
             "raw48": 6618611909121},
            {"id": 190, "name": "Airflow temperature", "value": 60, "worst": 45, "raw": 40, "critical": false, "raw48": 74986405560360},
            {"id": 199, "name": "CRC errors", "value": 200, "worst": 200, "raw": 7, "critical": false, "raw48": 7}]},
          {"instance": "", "predict_failure": null, "attrs": []}])");
        // raw48 keeps the six raw bytes as one number, and raw is the part that carries the
        // reading. For attribute 194, 214749675562 is 50 * 2^32 + 20 * 2^16 + 42, and raw is 42.
        QCOMPARE(rec::dumps(det::ata_smart(), 1), rec::dumps(want, 1));
    }

    void ata_failing_drive() {
        testkit::Sandbox box("failing_drive");
        Rec d = det::ata_smart()[0];
        QCOMPARE(d["predict_failure"], Rec(true));
        // Gathers the attributes marked critical into a map, so one that is marked without being
        // expected fails the comparison, just like a missing one.
        std::map<int, std::int64_t> critical;
        for (const Rec& a : d["attrs"])
            if (a["critical"].get<bool>()) critical[a["id"].get<int>()] = a["raw"].get<std::int64_t>();
        QCOMPARE(critical,
                 (std::map<int, std::int64_t>{{5, 312}, {187, 138}, {196, 312}, {197, 24}, {198, 24}}));
        QCOMPARE((*attr(d, 190))["raw"], Rec(42));  // only the first raw byte
        QCOMPARE((*attr(d, 194))["raw"], Rec(42));
    }

    // An empty or unreadable reply means no drives, but a reply that is JSON with a wrong shape
    // throws. One bad item fails the whole reply and is not skipped.
    void ata_replies_data() {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<int>("drives");  // -1: the call throws
        testkit::row("nothing (no rights)", R"({"text": ""})", 0);
        testkit::row("not JSON", R"({"text": "Access denied"})", 0);
        // The second drive has no data at all and still counts, so a missing block is not an
        // error.
        testkit::row("two drives", R"({"json": [{"instance": "A", "data": []}, {"instance": "B"}]})", 2);
        testkit::row("item not a record", R"({"json": [{"instance": "A"}, 5]})", -1);
        // Block values have to be whole numbers from 0 to 255; 256 would become 0 if it were
        // simply cut to a byte.
        testkit::row("value above a byte", R"({"json": {"instance": "A", "data": [0, 0, 256]}})", -1);
        testkit::row("negative value", R"({"json": {"instance": "A", "data": [-1]}})", -1);
        testkit::row("fraction", R"({"json": {"instance": "A", "data": [1.5]}})", -1);
        testkit::row("text value", R"({"json": {"instance": "A", "data": ["7"]}})", -1);
        testkit::row("data not a list", R"({"json": {"instance": "A", "data": "0102"}})", -1);
    }
    void ata_replies() {
        QFETCH(QString, rule);
        QFETCH(int, drives);
        testkit::Sandbox box;
        Rec r = json(rule);
        // The rows leave the match word out, and it is added here so that the rule answers the
        // failure-prediction query.
        r["match"] = "MSStorageDriver_FailurePredictData";
        box.set_ps_rules(Rec::array({r}));
        if (drives < 0) {
            QVERIFY_THROWS_EXCEPTION(std::exception, det::ata_smart());
        } else {
            QCOMPARE(int(det::ata_smart().size()), drives);
        }
    }

    void ata_without_administrator_rights() {
        testkit::Sandbox box("nonadmin");
        QCOMPARE(det::ata_smart(), Rec::array());
    }
    // ---- decoders over bytes ----

    void nvme_log_decoder_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("want");  // JSON, null for nothing
        const QString all =
            R"({"critical_warning": 1, "temp_c": 37, "available_spare": 90, "spare_threshold": 10,
            "percentage_used": 7, "data_read_bytes": 512000000, "data_written_bytes": 1024000, "power_cycles": 3,
            "power_on_hours": "18446744073709551620", "unsafe_shutdowns": 5, "media_errors": 6,
            "error_log_entries": 7, "warning_temp_minutes": 8, "critical_temp_minutes": 9})";
        testkit::row("whole page", 512, all);
        // The last field starts at 196 and has 4 bytes, so 200 bytes give the same record as the
        // whole page.
        testkit::row("the fields read and no more", 200, all);
        // A log that is one byte short gives nothing at all, not a record with its last field
        // missing.
        testkit::row("one byte short of the fields", 199, "null");
        testkit::row("nothing", 0, "null");
    }
    void nvme_log_decoder() {
        QFETCH(int, size);
        QFETCH(QString, want);
        auto s = det::decode_nvme_log(nvme_log(static_cast<std::size_t>(size)));
        QCOMPARE(rec::dumps(s ? det::to_rec(*s) : Rec(nullptr), 1), rec::dumps(json(want), 1));
    }

    void nvme_temperature_zero_is_not_reported() {
        auto log = nvme_log(512);
        // Bytes 1 and 2 hold the temperature in kelvin. Without the special case a 0 would come
        // out as -273 degrees.
        log[1] = log[2] = 0;
        QCOMPARE(det::to_rec(*det::decode_nvme_log(log))["temp_c"], Rec(nullptr));
    }

    // Where the log lies in the storage query's reply, and whether the reply holds it.
    void nvme_log_in_reply_data() {
        QTest::addColumn<uint>("offset");    // the returned DataOffset
        QTest::addColumn<uint>("returned");  // the byte count the query reported
        QTest::addColumn<int>("length");     // of the log found, -1 for none
        // The offset counts from byte 8 of the reply, so the log starts at 40 + 8 = 48 and has 560
        // - 48 = 512 bytes.
        testkit::row("whole log", 40u, 560u, 512);
        testkit::row("reply holds 100 log bytes", 40u, 148u, -1);
        // 248 - 48 leaves 200 bytes, the least that is accepted; the next row leaves 199 and is
        // refused.
        testkit::row("reply holds the fields read", 40u, 248u, 200);
        testkit::row("one byte short", 40u, 247u, -1);
        testkit::row("nothing returned", 40u, 0u, -1);
        // The reported count is limited to the buffer's real 560 bytes, so the log ends there and
        // is 512 bytes long.
        testkit::row("count past the buffer", 40u, 100000u, 512);
        testkit::row("log starts at 400", 392u, 560u, -1);
        testkit::row("log starts at 360", 352u, 560u, 200);
        // Adding 8 to this offset in 32 bits would wrap around to 7 and seem to lie inside the
        // buffer, so the row checks that it is refused.
        testkit::row("offset past the buffer", 0xFFFFFFFFu, 560u, -1);
    }
    void nvme_log_in_reply() {
        QFETCH(uint, offset);
        QFETCH(uint, returned);
        QFETCH(int, length);
        // An empty reply of 560 bytes, with just the log's offset written at byte 24.
        std::vector<std::uint8_t> reply = bytes_with(560, 0, {{24, 4, offset}});
        auto log = det::_nvme_log_in_reply(reply, returned);
        QCOMPARE(log ? int(log->size()) : -1, length);
        // The result is a view into the reply and not a copy, so the reply has to stay alive while
        // the log is read.
        if (log) QCOMPARE(log->data(), reply.data() + 8 + offset);
    }

    // Why a fetch has no log, as the drive cards tell the user.
    void nvme_fetch_reasons_data() {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("disks");   // disks.json to use instead of the profile's, or ""
        QTest::addColumn<QString>("number");  // JSON
        QTest::addColumn<QString>("why");
        // An empty reason means that the log was read. The other rows tell apart a missing drive,
        // one of another kind, missing rights and a failed or short reply.
        testkit::row("read", "default", "", "\"0\"", "");
        testkit::row("SATA drive", "default", "", "\"1\"", "not_supported");
        testkit::row("no such disk", "default", "", "9", "no_drive");
        testkit::row("not a disk number", "default", "", "\"0\\\\1\"", "no_drive");
        testkit::row("no administrator rights", "nonadmin", "", "0", "needs_admin");
        testkit::row("log past the buffer", "odd_answers", "", "1", "short_reply");
        testkit::row("query fails", "odd_answers", "", "3", "failed");
        // A query that succeeds with six bytes of log (37 °C, full spare): the rest of the
        // buffer is what was sent, zeros that would read as a healthy drive.
        testkit::row("reply shorter than the log", "default",
                     R"({"disks": [{"number": 0, "nvme_log": {"hex": "003601640a00"}}]})", "0",
                     "short_reply");
    }
    void nvme_fetch_reasons() {
        QFETCH(QString, profile);
        QFETCH(QString, disks);
        QFETCH(QString, number);
        QFETCH(QString, why);
        testkit::Sandbox box(profile.toStdString());
        // Has to come after the sandbox is set up and before the fetch, which reads the replaced
        // file.
        if (!disks.isEmpty()) box.write_profile("disks.json", disks.toStdString());
        auto before = win::handle_counts().open();
        det::NvmeFetch f = det::nvme_fetch(json(number));
        QCOMPARE(win::handle_counts().open(), before);
        QCOMPARE(QString(det::no_data_word(f.why)), why);
        QCOMPARE(f.smart.has_value(), why.isEmpty());
        // nvme_smart has to agree with nvme_fetch on whether there is a log, although it gives no
        // reason.
        QCOMPARE(det::nvme_smart(json(number)).has_value(), why.isEmpty());
    }

    // Raw values as drives pack them: counters in the low bytes, other fields above them.
    void ata_raw_values_data() {
        // The raw bytes are written lowest first: 10 27 is 0x2710, which is 10000.
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("raw");  // the six raw bytes
        QTest::addColumn<qulonglong>("want");
        testkit::row("power-on hours", 9, "102700000000", 10000ull);
        // The upper two bytes hold 34 12 here. They must not enter the hours, so the result equals
        // the row above.
        testkit::row("power-on hours, minutes above", 9, "102700003412", 10000ull);
        testkit::row("start/stop count", 4, "d20400000100", 1234ull);
        testkit::row("power cycles", 12, "400600000100", 1600ull);
        testkit::row("reallocation events", 196, "030000000500", 3ull);
        testkit::row("head flying hours", 240, "e8030000ff7f", 1000ull);
        // The low two bytes, 6b 01, are 0x016b = 363. The average in the next two bytes is left
        // out.
        testkit::row("spin-up time, average above", 3, "6b01a6010000", 363ull);
        // Just the first byte is the temperature: 2a is 42, with 20 and 50 packed above it.
        testkit::row("temperature, lowest and highest above", 194, "2a0014003200", 42ull);
        testkit::row("airflow temperature", 190, "280010003c00", 40ull);
        // The counter needs its full width: 0x10 * 2^32 + 0x1000 = 68719476736 + 4096 =
        // 68719480832.
        testkit::row("total LBAs written: all 48 bits", 241, "001000001000", 68719480832ull);
        testkit::row("total LBAs read: all 48 bits", 242, "ffffffffffff", 281474976710655ull);
        testkit::row("reallocated sectors: all 48 bits", 5, "010203040506", 6618611909121ull);
        // With no known layout nothing is cut off, so the fifth byte counts and gives 2^32.
        testkit::row("unknown attribute: all 48 bits", 170, "000000000100", 4294967296ull);
    }
    void ata_raw_values() {
        QFETCH(int, id);
        QFETCH(QString, raw);
        QFETCH(qulonglong, want);
        std::vector<std::uint8_t> b = hex(raw);
        // The span has a fixed length of 6, so a row must supply exactly twelve hexadecimal
        // digits.
        QCOMPARE(qulonglong(det::ata_raw_value(id, std::span<const std::uint8_t, 6>(b.data(), 6))), want);
    }

    void ata_attribute_block() {
        // Header, power-on hours with minutes packed above, an empty slot, total LBAs written,
        // and a last entry cut off by the end of the block.
        std::vector<std::uint8_t> block =
            hex("0a00"
                "09 3200 62 62 102700003412 00"
                "00 0000 00 00 000000000000 00"
                "f1 0000 64 64 001000001000 00"
                "c5 3200 64 64 01000000");
        // Value and worst are 0x62 = 98. For the hours, raw48 is 0x1234 * 2^32 + 10000 =
        // 20014547609360, while raw is 10000. The last entry has 9 of its 12 bytes and must not
        // appear.
        Rec want = json(R"([
            {"id": 9, "name": "Power-on hours", "value": 98, "worst": 98, "raw": 10000, "critical": false,
             "raw48": 20014547609360},
            {"id": 241, "name": "Total LBAs written", "value": 100, "worst": 100, "raw": 68719480832,
             "critical": false, "raw48": 68719480832}])");
        QCOMPARE(rec::dumps(det::decode_ata_attrs(block), 1), rec::dumps(want, 1));
        // An empty block has not even a header and must give an empty list, not an error.
        QCOMPARE(det::decode_ata_attrs({}), Rec::array());
    }

    // The same empty result has two reasons: without administrator rights it is needs_admin, and
    // with them a silent or unreadable query means not_supported.
    void ata_fetch_reasons_data() {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("reply");  // the failure-prediction query's rule, or ""
        QTest::addColumn<int>("drives");
        QTest::addColumn<QString>("why");
        testkit::row("one drive", "default", "", 1, "");
        testkit::row("no administrator rights", "nonadmin", "", 0, "needs_admin");
        testkit::row("nothing, elevated", "default", R"({"text": ""})", 0, "not_supported");
        testkit::row("not JSON, elevated", "default", R"({"text": "Access denied"})", 0, "not_supported");
    }
    void ata_fetch_reasons() {
        QFETCH(QString, profile);
        QFETCH(QString, reply);
        QFETCH(int, drives);
        QFETCH(QString, why);
        testkit::Sandbox box(profile.toStdString());
        // With no reply in the row, the profile's own rules stay in force; otherwise a single rule
        // takes their place.
        if (!reply.isEmpty()) {
            Rec r = json(reply);
            r["match"] = "MSStorageDriver_FailurePredictData";
            box.set_ps_rules(Rec::array({r}));
        }
        det::AtaFetch f = det::ata_fetch();
        QCOMPARE(int(f.drives.size()), drives);
        QCOMPARE(QString(det::no_data_word(f.why)), why);
    }
};

QTEST_GUILESS_MAIN(TestSmart)
#include "test_smart.moc"
