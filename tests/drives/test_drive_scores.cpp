// The drive score rules: the colour scale, the drive kind, the SSD life attributes, Health %
// from the drive's own data and Windows' verdict, the scan caps, Performance % with its note,
// and the verdict.
#include <QtTest>

#include "drives/vesk_disk_rings.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

// Checks the rules that turn a drive's data and a scan's block counts into colours, caps,
// percentages and a verdict, without an App or a real disk. Health is built in steps, each tested
// alone before the whole: the wear gives a start value, findings in the drive's data add caps, the
// scan may add one more, and the lowest of them all is the result. Performance is a separate
// number that comes from the scan alone. Tables hold records as JSON text, which the slots parse
// before each call.
Q_DECLARE_METATYPE(std::string)

using testkit::json;

namespace {

// An ATA SmartData record with the given (id, name, value, raw, critical) attributes.
Rec ata(const QString& attrs, bool predict = false) {
    // Only the attribute list differs between the rows that use this helper. The other fields
    // complete the record, so the rows can stay as short as one or two attributes.
    Rec d = Rec::object();
    d["instance"] = "X";
    d["predict_failure"] = predict;
    d["attrs"] = json(attrs);
    return d;
}

// Puts the reasons on one line with " | " between them, so their order is compared as well as
// their words. An empty list gives an empty string.
QString joined(const std::vector<std::string>& v) {
    QStringList out;
    for (const auto& s : v) out << QString::fromStdString(s);
    return out.join(" | ");
}

// Writes each cap as its number and its reason, for example "40 3 media errors". An empty expected
// text therefore means that no cap was found.
QString caps_text(const std::vector<disk_rings::Cap>& caps) {
    QStringList out;
    for (const auto& c : caps) out << QString::number(c.cap) + " " + QString::fromStdString(c.reason);
    return out.join(" | ");
}

// A Windows record with nothing wrong and 3 % wear. Rows that pair it with a log of 10 % or 120 %
// show the log's figure being used in place of this one.
const char* HEALTHY_NVME = R"({"number": "0", "bus": "NVMe", "media": "SSD", "health": "Healthy", "wear": 3,
                               "read_err": 0, "write_err": 0, "smart": true})";
// A log in which no field reaches a limit, so it must produce no cap. Its 3 % used leads to the
// start value 97.
const char* CLEAN_LOG =
    R"({"critical_warning": 0, "temp_c": 38, "available_spare": 100, "spare_threshold": 10,
                            "percentage_used": 3, "media_errors": 0, "critical_temp_minutes": 0})";

}  // namespace

// The tests share no state: each row builds its own input, so slots and rows can be added or moved
// freely.
class TestDriveScores : public QObject {
    Q_OBJECT
  private slots:
    // The colour is mixed between fixed points of the scale, and input outside 0 to 100 is moved
    // to the nearer end first. A number given as text must produce the same colour as the number
    // itself.
    void grade_colour_data() {
        QTest::addColumn<QString>("pct");  // JSON: a number or a numeric text
        QTest::addColumn<QString>("colour");
        testkit::row("100", "100", "#16A34A");
        testkit::row("85", "85", "#65C21B");
        testkit::row("55", "55", "#F59E0B");
        testkit::row("50", "50", "#F6900F");
        testkit::row("0", "0", "#B91C1C");
        testkit::row("150 is 100", "150", "#16A34A");
        testkit::row("-5 is 0", "-5", "#B91C1C");
        testkit::row("a numeric text", "\"55\"", "#F59E0B");
        // Halfway between the colours for 85 and 100, each channel ends in a half: red 61.5, green
        // 178.5, blue 50.5. Rounding to even gives 62, 178 and 50, which is #3EB232; always
        // rounding up would give a different green and blue.
        testkit::row("92.5: halves to even", "92.5", "#3EB232");
        testkit::row("77.5: halves to even", "77.5", "#98B912");
    }
    void grade_colour() {
        QFETCH(QString, pct);
        QFETCH(QString, colour);
        QCOMPARE(QString::fromStdString(disk_rings::grade_color(json(pct))), colour);
    }

    // The result is a pair: a short key that the rules work with and a name for display. One key
    // can have several names, as "ssd" does with "SATA SSD" and plain "SSD".
    void kind_data() {
        QTest::addColumn<QString>("dk");
        QTest::addColumn<std::string>("kind");
        QTest::addColumn<std::string>("name");
        testkit::row("NVMe", R"({"bus": "NVMe", "media": "SSD"})", std::string("nvme"),
                     std::string("NVMe SSD"));
        // The media type is stronger than the USB bus: an SSD in a USB case is judged as an SSD.
        // Only when the media says nothing useful, as in the next row, does the bus make it "usb".
        testkit::row("USB with media SSD", R"({"bus": "USB", "media": "SSD"})", std::string("ssd"),
                     std::string("SATA SSD"));
        testkit::row("USB, unspecified", R"({"bus": "USB", "media": "Unspecified"})", std::string("usb"),
                     std::string("USB / card drive"));
        testkit::row("SD card", R"({"bus": "SD"})", std::string("usb"), std::string("USB / card drive"));
        // The bus is compared with its exact spelling, so this falls through to the default "ssd".
        // The media type is compared without regard to case, as the next row shows.
        testkit::row("lower-case nvme is not NVMe", R"({"bus": "nvme"})", std::string("ssd"),
                     std::string("SSD"));
        testkit::row("lower-case hdd", R"({"bus": "SATA", "media": "hdd"})", std::string("hdd"),
                     std::string("hard disk"));
        testkit::row("nothing known", "{}", std::string("ssd"), std::string("SSD"));
    }
    void kind() {
        QFETCH(QString, dk);
        QFETCH(std::string, kind);
        QFETCH(std::string, name);
        QCOMPARE(disk_rings::kind_of(json(dk)), std::make_pair(kind, name));
    }

    // Several attributes can carry the life left, and the rows fix which one is believed: 231,
    // then 233, 177, 202, and after those 169 and 173. The position in the list plays no part, so
    // most rows put the weaker attribute first.
    void life_left_attrs_data() {
        QTest::addColumn<QString>("attrs");
        QTest::addColumn<int>("left");  // -1: none
        testkit::row("231 first", R"([{"id": 233, "value": 80}, {"id": 231, "value": 91}])", 91);
        testkit::row("a 0 is not reported", R"([{"id": 231, "value": 0}, {"id": 202, "value": 96}])", 96);
        testkit::row("177 before 202", R"([{"id": 202, "value": 100}, {"id": 177, "value": 91}])", 91);
        testkit::row("233 before 177", R"([{"id": 177, "value": 70}, {"id": 233, "value": 95}])", 95);
        testkit::row("202 before 169 and 173",
                     R"([{"id": 173, "value": 60}, {"id": 169, "value": 70}, {"id": 202, "value": 88}])", 88);
        // 253 cannot be a percentage, so the search moves on to 177 and its 40.
        testkit::row("above 100 is not a share", R"([{"id": 231, "value": 253}, {"id": 177, "value": 40}])",
                     40);
        // A value that stays at 100 while the raw field counts something, here 7,510, says nothing
        // about wear. It is skipped in favour of 177. In the next row the raw field is itself 100,
        // which agrees with the value, so that one is accepted.
        testkit::row("a value pinned at 100 beside a count is no life figure",
                     R"([{"id": 233, "value": 100, "raw": 7510}, {"id": 177, "value": 91, "raw": 305}])", 91);
        testkit::row("a value of 100 beside a raw percentage is",
                     R"([{"id": 233, "value": 100, "raw": 100}])", 100);
        // For 231 the raw field is used when the value sits at 100 and the raw is a plausible
        // share: 97 here. In the next row the value has already moved to 95, so it is believed and
        // the raw 1 is not.
        testkit::row("231 pinned at 100 keeps the life left in its raw count",
                     R"([{"id": 231, "value": 100, "raw": 97}, {"id": 177, "value": 60}])", 97);
        testkit::row("231 counting down beside a raw of 1 is read as it counts",
                     R"([{"id": 231, "value": 95, "raw": 1}])", 95);
        // A drive at 128 % of its rated life has 100 - 128 = -28 left, which one unsigned byte
        // stores as 228. With no other attribute to ask, that means 0 left; in the row with 253,
        // where 177 is available, the other attribute is used instead.
        testkit::row("a life left wrapped past the rated life, nothing else: 0 left",
                     R"([{"id": 202, "value": 228, "raw": 128}])", 0);
        testkit::row("none", R"([{"id": 5, "value": 100}])", -1);
        testkit::row("no attrs", "[]", -1);
    }
    void life_left_attrs() {
        QFETCH(QString, attrs);
        QFETCH(int, left);
        auto got = disk_rings::ata_life_left(ata(attrs));
        // An empty result becomes -1, which keeps "no life figure" distinct from a reported 0.
        QCOMPARE(got ? static_cast<int>(*got) : -1, left);
    }

    // The start value, the reasons for it and the caps are checked separately, because this step
    // does not yet combine them: a start of 90 stays 90 even beside a cap of 15.
    void own_health_data() {
        QTest::addColumn<QString>("dk");
        QTest::addColumn<std::string>("kind");
        QTest::addColumn<QString>("d");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("reasons");
        QTest::addColumn<QString>("caps");
        testkit::row("clean NVMe log", HEALTHY_NVME, std::string("nvme"), CLEAN_LOG, 97,
                     "3% of its rated life used", "");
        // 100 - 120 would be negative, so the start stops at 0. The reason still tells the real
        // figure of 120 %.
        testkit::row("NVMe past its endurance starts at 0", HEALTHY_NVME, std::string("nvme"),
                     R"({"percentage_used": 120})", 0, "120% of its rated life used", "");
        // Every finding adds its own cap, in the order the checks run, and none replaces another.
        // The values sit at or past a limit: a spare of 0 counts as used up, and 60 minutes of
        // critical temperature is the first number that counts.
        testkit::row(
            "NVMe spare 0 of 10, media errors, hot", HEALTHY_NVME, std::string("nvme"),
            R"({"percentage_used": 10, "critical_warning": 4, "available_spare": 0, "spare_threshold": 10,
                  "media_errors": 1234, "critical_temp_minutes": 60})",
            90, "10% of its rated life used",
            "15 the drive reports a critical warning | 20 its spare blocks are used up | 40 1,234 media "
            "errors | 75 it has run above its critical temperature");
        // The counterpart to the row above: a spare equal to its threshold and 59 minutes are both
        // still allowed, so no cap appears.
        testkit::row(
            "NVMe spare at its threshold, 59 minutes hot", HEALTHY_NVME, std::string("nvme"),
            R"({"percentage_used": 10, "available_spare": 10, "spare_threshold": 10, "critical_temp_minutes": 59})",
            90, "10% of its rated life used", "");
        // The data is null, so Windows' wear of 3 takes the place of the log, and the result is
        // the same 97 as for the clean log.
        testkit::row("NVMe without its log: Windows' wear", HEALTHY_NVME, std::string("nvme"), "null", 97,
                     "3% of its rated life used", "");
        // The start of 10 is already below the cap of 20. Both are reported as they are, since
        // choosing the lower one is left to the final score.
        testkit::row("Windows reports errors",
                     R"({"number": "0", "bus": "NVMe", "health": "Unhealthy", "wear": 90, "smart": true})",
                     std::string(""), "null", 10, "90% of its rated life used",
                     "20 Windows reports errors on it");
        // The attribute reports what is left, the reason what is used: 88 left starts at 88 and
        // reads "12%". The row after this passes the same attribute for a hard disk, where it is
        // ignored and the start is 100.
        testkit::row("SATA SSD without Windows wear: its life attribute",
                     R"({"number": "1", "bus": "SATA", "media": "SSD", "health": "Healthy", "smart": false})",
                     std::string("ata"), R"({"attrs": [{"id": 231, "value": 88}]})", 88,
                     "12% of its rated life used", "");
        testkit::row("a hard disk never uses the SSD life attributes",
                     R"({"number": "1", "bus": "SATA", "media": "HDD", "health": "Healthy", "smart": false})",
                     std::string("ata"), R"({"attrs": [{"id": 231, "value": 88}]})", 100,
                     "wear not reported by the drive", "");
        // Only attributes marked critical count, so the 900 power-on hours add nothing. The reason
        // names at most two of them to stay short, while the cap takes all of them into account.
        testkit::row("reallocated 8, pending 12: cap 35, a third counts but is not named",
                     R"({"number": "1", "bus": "SATA", "media": "HDD", "health": "Healthy", "smart": false})",
                     std::string("ata"),
                     R"({"attrs": [{"id": 5, "name": "Reallocated sectors", "raw": 8, "critical": true},
                             {"id": 9, "name": "Power-on hours", "raw": 900, "critical": false},
                             {"id": 197, "name": "Pending sectors", "raw": 12, "critical": true},
                             {"id": 198, "name": "Offline uncorrectable", "raw": 1, "critical": true}]})",
                     100, "wear not reported by the drive", "35 Reallocated sectors 8, Pending sectors 12");
        // A count of 3 in place of 12 pending sectors keeps the milder cap of 70, although 8 and 3
        // together make 11.
        testkit::row("reallocated 8, pending 3: cap 70", "{}", std::string("ata"),
                     R"({"attrs": [{"id": 5, "name": "Reallocated sectors", "raw": 8, "critical": true},
                             {"id": 197, "name": "Pending sectors", "raw": 3, "critical": true}]})",
                     100, "wear not reported by the drive", "70 Reallocated sectors 8, Pending sectors 3");
        // The counts named are just 1 and 2, yet the cap is the strict 35 because of the 11 in the
        // third attribute, which the reason leaves out. Looking only at the named ones would miss
        // it.
        testkit::row("a third critical attribute decides the cap", "{}", std::string("ata"),
                     R"({"attrs": [{"id": 5, "name": "A", "raw": 1, "critical": true},
                             {"id": 197, "name": "B", "raw": 2, "critical": true},
                             {"id": 198, "name": "C", "raw": 11, "critical": true}]})",
                     100, "wear not reported by the drive", "35 A 1, B 2");
        testkit::row("failure prediction", "{}", std::string("ata"),
                     R"({"predict_failure": true, "attrs": []})", 100, "wear not reported by the drive",
                     "10 its own failure prediction says FAILING");
        // 281,474,976,710,655 is 2^48 - 1, the largest number a six-byte raw field can hold. It
        // must be printed in full, with separators, and not overflow on the way.
        testkit::row(
            "raw at its 48-bit maximum", "{}", std::string("ata"),
            R"({"attrs": [{"id": 5, "name": "Reallocated sectors", "raw": 281474976710655, "critical": true}]})",
            100, "wear not reported by the drive", "35 Reallocated sectors 281,474,976,710,655");
        // The count is 2^65, more than any 64-bit integer holds, so it travels as text. It must
        // still count as an error and be printed digit for digit.
        testkit::row("an NVMe count past 64 bits", "{}", std::string("nvme"),
                     R"({"percentage_used": 1, "media_errors": "36893488147419103232"})", 99,
                     "1% of its rated life used", "40 36,893,488,147,419,103,232 media errors");
    }
    void own_health() {
        QFETCH(QString, dk);
        QFETCH(std::string, kind);
        QFETCH(QString, d);
        QFETCH(int, start);
        QFETCH(QString, reasons);
        QFETCH(QString, caps);
        disk_rings::SmartHealth h = disk_rings::smart_health(json(dk), kind, json(d));
        QCOMPARE(static_cast<int>(h.start), start);
        QCOMPARE(joined(h.reasons), reasons);
        QCOMPARE(caps_text(h.caps), caps);
    }

    // The seven counts run from the fastest reads to the unreadable blocks at index 6; index 5
    // holds reads of 600 ms or more, and index 4 the step before it, from 200 ms. At most one cap
    // results, with unreadable blocks as the strictest case.
    void scan_caps_data() {
        QTest::addColumn<QString>("counts");
        QTest::addColumn<QString>("cap");
        testkit::row("one unreadable", "[100, 0, 0, 0, 0, 0, 1]", "15 1 unreadable block (bad sectors)");
        testkit::row("two unreadable", "[100, 0, 0, 0, 0, 0, 2]", "15 2 unreadable blocks (bad sectors)");
        testkit::row("one very slow: plural stays", "[100, 0, 0, 0, 0, 1, 0]", "70 1 slow blocks");
        testkit::row("five of 600 ms or more", "[100, 0, 0, 0, 0, 5, 0]", "35 5 very slow blocks");
        // Slow blocks are weighed against the size of the scan. In 5,000 blocks 20 are tolerated
        // at the cap of 70 and 21 are not; in 20,000 the line lies at 40, which is 0.2 %. For the
        // smaller scan 0.2 % would be only 10, so there the fixed 20 applies.
        testkit::row("21 slow in 5,000", "[4979, 0, 0, 0, 21, 0, 0]", "35 21 very slow blocks");
        testkit::row("20 slow in 5,000", "[4980, 0, 0, 0, 20, 0, 0]", "70 20 slow blocks");
        testkit::row("41 slow in 20,000", "[19959, 0, 0, 0, 41, 0, 0]", "35 41 very slow blocks");
        testkit::row("40 slow in 20,000", "[19960, 0, 0, 0, 40, 0, 0]", "70 40 slow blocks");
        // Two reads of the 200 ms step are too few for a cap, while a single one of 600 ms or
        // more, tested above, already limits the health to 70.
        testkit::row("two of 200 ms", "[100, 0, 0, 0, 2, 0, 0]", "");
        testkit::row("nothing read", "[0, 0, 0, 0, 0, 0, 0]", "");
    }
    void scan_caps() {
        QFETCH(QString, counts);
        QFETCH(QString, cap);
        std::array<std::int64_t, 7> c{};
        const Rec r = json(counts);
        // Reads exactly seven numbers, so each row has to supply all seven, zeros included.
        for (std::size_t i = 0; i < 7; ++i) c[i] = r[i].get<std::int64_t>();
        auto got = disk_rings::scan_cap(c);
        QCOMPARE(got ? caps_text({*got}) : QString(), cap);
    }

    // Runs the whole calculation: the lowest of the start and the caps is the health, and the
    // reasons follow in the order start, the drive's own caps, scan cap. The expected speed in the
    // note depends on the drive kind and also on the mode: 400 MB/s for a SATA SSD in a full scan,
    // 250 in a quick one.
    void scores_data() {
        QTest::addColumn<QString>("dk");
        QTest::addColumn<std::string>("kind");
        QTest::addColumn<QString>("d");
        QTest::addColumn<std::string>("mode");
        QTest::addColumn<QString>("counts");
        QTest::addColumn<double>("speed");
        QTest::addColumn<int>("health");
        QTest::addColumn<int>("perf");
        QTest::addColumn<QString>("reasons");
        QTest::addColumn<QString>("note");
        const char* SSD =
            R"({"number": "1", "bus": "SATA", "media": "SSD", "health": "Healthy", "wear": 5, "smart": true})";
        const char* HDD =
            R"({"number": "1", "bus": "SATA", "media": "HDD", "health": "Healthy", "smart": false})";
        // 998 blocks in all. The first 900 are 90 % and the first two steps, 950, are 95 %, which
        // is why the same counts read "90% under 5 ms" for the SSD and "95% under 20 ms" for the
        // hard disk. The 5 + 3 in the slow steps are the "8 slow blocks" that cap both at 70.
        const QString counts = "[900, 50, 30, 10, 5, 3, 0]";
        testkit::row("SSD full scan", SSD, std::string(""), "null", std::string("full"), counts, 300.0, 70,
                     88, "5% of its rated life used | 8 slow blocks",
                     "300 MB/s average (a healthy SATA SSD reaches about 400 MB/s in "
                     "this test) · 90% of reads under 5 ms");
        testkit::row(
            "hard disk full scan", HDD, std::string(""), "null", std::string("full"), counts, 90.0, 70, 92,
            "wear not reported by the drive | 8 slow blocks",
            "90 MB/s average (a healthy hard disk reaches about 110 MB/s in this test) · 95% of reads "
            "under 20 "
            "ms");
        // 5,000 MB/s is twenty times the expected 250, but the speed counts as fully reached and
        // no more, so performance ends at 100.
        testkit::row(
            "faster than expected earns no more", SSD, std::string(""), "null", std::string("quick"),
            "[1000, 0, 0, 0, 0, 0, 0]", 5000.0, 95, 100,
            "5% of its rated life used | no errors and no bad sectors",
            "5,000 MB/s average (a healthy SATA SSD reaches about 250 MB/s in this test) · 100% of reads "
            "under 5 "
            "ms");
        // With no blocks counted the share of fast reads is a division by zero that has to come
        // out as 0 %. Health is not touched by the empty scan and stays at 100 - 5 = 95.
        testkit::row(
            "nothing read: performance 0, no scan cap", SSD, std::string(""), "null", std::string("quick"),
            "[0, 0, 0, 0, 0, 0, 0]", 0.0, 95, 0, "5% of its rated life used | no errors and no bad sectors",
            "0 MB/s average (a healthy SATA SSD reaches about 250 MB/s in this test) · 0% of reads under "
            "5 ms");
        // The lowest of 90, 40 and 70 is the 40 from the media errors. The slow block no longer
        // changes the number, but its reason is still listed. 1,000 of 1,001 fast reads round to
        // 100%.
        testkit::row(
            "own caps before the scan cap",
            R"({"number": "0", "bus": "NVMe", "media": "SSD", "health": "Healthy", "smart": true})",
            std::string("nvme"), R"({"percentage_used": 10, "media_errors": 3})", std::string("quick"),
            "[1000, 0, 0, 0, 0, 1, 0]", 700.0, 40, 100,
            "10% of its rated life used | 3 media errors | 1 slow blocks",
            "700 MB/s average (a healthy NVMe SSD reaches about 700 MB/s in this test) · 100% of reads "
            "under 5 "
            "ms");
        // A cap can only lower the health, never raise it: the start of 10 stays under the cap of
        // 20. The record says Healthy here, so it is the wear of 90 that brings in the Windows
        // reason.
        testkit::row(
            "start 10 under the Windows cap 20",
            R"({"number": "0", "bus": "NVMe", "health": "Healthy", "wear": 90, "smart": true})",
            std::string(""), "null", std::string("quick"), "[10, 0, 0, 0, 0, 0, 0]", 700.0, 10, 100,
            "90% of its rated life used | Windows reports errors on it",
            "700 MB/s average (a healthy NVMe SSD reaches about 700 MB/s in this test) · 100% of reads "
            "under 5 "
            "ms");
        // An empty record must still give a complete result: the default kind with its plain "SSD"
        // name, a start of 100 and an expected speed of 250 MB/s.
        testkit::row(
            "a disk that is not in the inventory", "{}", std::string(""), "null", std::string("quick"),
            "[10, 0, 0, 0, 0, 0, 0]", 250.0, 100, 100,
            "wear not reported by the drive | no errors and no bad sectors",
            "250 MB/s average (a healthy SSD reaches about 250 MB/s in this test) · 100% of reads under 5 "
            "ms");
    }
    void scores() {
        QFETCH(QString, dk);
        QFETCH(std::string, kind);
        QFETCH(QString, d);
        QFETCH(std::string, mode);
        QFETCH(QString, counts);
        QFETCH(double, speed);
        QFETCH(int, health);
        QFETCH(int, perf);
        QFETCH(QString, reasons);
        QFETCH(QString, note);
        disk_rings::ScanFigures f;
        f.disk = 1;
        f.mode = mode;
        const Rec c = json(counts);
        for (std::size_t i = 0; i < 7; ++i) f.counts[i] = c[i].get<std::int64_t>();
        f.speed = speed;
        // The drive's own data goes in as a pair of its kind and record, separate from Windows'
        // record and from the scan figures. Both percentages are compared as whole numbers.
        disk_rings::DiskScores s = disk_rings::disk_scores(json(dk), {kind, json(d)}, f);
        QCOMPARE(static_cast<int>(s.health), health);
        QCOMPARE(static_cast<int>(s.perf), perf);
        QCOMPARE(joined(s.reasons), reasons);
        QCOMPARE(QString::fromStdString(s.note), note);
    }

    // The rows sit on the limits. Health below 40 means "Replace soon" even with full performance,
    // health below 70 is at best "Watch it", and 70 with a performance of 50 is already enough for
    // "Good".
    void verdicts_data() {
        QTest::addColumn<double>("h");
        QTest::addColumn<double>("p");
        QTest::addColumn<std::string>("state");
        QTest::addColumn<std::string>("headline");
        testkit::row("39, 100", 39.0, 100.0, std::string("bad"), std::string("Replace soon"));
        testkit::row("40, 49", 40.0, 49.0, std::string("warn"), std::string("Watch it"));
        testkit::row("69, 100", 69.0, 100.0, std::string("warn"), std::string("Watch it"));
        testkit::row("70, 50", 70.0, 50.0, std::string("good"), std::string("Good"));
    }
    void verdicts() {
        QFETCH(double, h);
        QFETCH(double, p);
        QFETCH(std::string, state);
        QFETCH(std::string, headline);
        const disk_rings::Judgement j = disk_rings::verdict(h, p);
        QCOMPARE(j.state, state);
        QCOMPARE(j.headline, headline);
    }
};

// Runs on a core application without a GUI, which is enough because these rules deal only in
// numbers and text. The moc include has to follow the class, as it is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDriveScores)
#include "test_drive_scores.moc"
