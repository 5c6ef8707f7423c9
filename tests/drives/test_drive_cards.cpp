// Judging and painting the Storage tab's drive cards: the NVMe, ATA and Windows rules and a
// finished scan, the badge, border and alarm banner, what the overall verdict reads, the
// SMART table and its note, the Overview drive tile, and a rebuild of the tab.
#include <QtTest>

#include "app/App.h"
#include "app/ui.h"
#include "drives/vesk_disk_rings.h"
#include "drives/vesk_disk_smart.h"
#include "drives/vesk_disk_surface.h"
#include "engine/eng_drives.h"
#include "tests/drives/drive_kit.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"
#include "tests/views/views_kit.h"

// Feeds hand-made disk records and SMART answers to the Storage tab's painting code and reads back
// what it leaves on the screen and in the app's state. The judging tests open a window on a
// profile, make a card, call _drive_boxes and compare the card with drive_detail, the problem text
// and the Overview tile, which that same call updates. The rebuild tests go in through
// _show_drives or run_checks instead; there the SMART answers arrive later, so the test must let
// events run until a card's smart is set. The declaration on this line lets std::string be a
// column type in the data tables.
Q_DECLARE_METATYPE(std::string)

using drivekit::DriveCard;
using drivekit::SmartPair;
using testkit::json;

namespace {

// Windows' own figures for a healthy NVMe disk. The card is found again by its number, so results
// for this record are read under "0" in drive_detail and in the problem text.
const char* NVME_DK =
    R"({"number": "0", "name": "NVME ONE", "bus": "NVMe", "media": "SSD", "health": "Healthy",
                          "size": 512110190592, "wear": 3, "read_err": 0, "write_err": 0, "temp": 38, "smart": true})";
// The SATA counterpart, numbered "1". It carries a wear figure of 4, which matters for ATA drives:
// where the SMART attributes hold no life counter, the life used comes from this figure.
const char* SATA_DK =
    R"({"number": "1", "name": "SATA ONE", "bus": "SATA", "media": "SSD", "health": "Healthy",
                          "size": 1000204886016, "wear": 4, "read_err": 0, "write_err": 0, "temp": 33, "smart": true})";

// A clean NVMe log in the record form of the health-log reader, with `over` merged in.
Rec nvme_log(const QString& over = "{}") {
    // The values are chosen to sit clear of the limits the rules test: spare 100 against a limit
    // of 10, 3% used, no media errors and no minutes above the critical temperature. A row that
    // changes one key therefore tests that one rule alone. The 2,114 error log entries and 97
    // unsafe shutdowns stay in on purpose of the check: they must not make the drive read as
    // unhealthy.
    Rec log = json(R"({"critical_warning": 0, "temp_c": 38, "available_spare": 100, "spare_threshold": 10,
                       "percentage_used": 3, "data_read_bytes": 21316142080000, "data_written_bytes": 15043355136000,
                       "power_cycles": 2841, "power_on_hours": 6212, "unsafe_shutdowns": 97, "media_errors": 0,
                       "error_log_entries": 2114, "warning_temp_minutes": 0, "critical_temp_minutes": 0})");
    // Keys in `over` replace the defaults and the rest stay, so "{}" gives the clean log
    // unchanged.
    log.update(json(over));
    return log;
}

// Lays the keys of `over` on top of the base record. A null in `over` counts as a value too:
// {"wear": null} takes the place of the base's figure, which is how a row describes a drive whose
// wear Windows does not report.
Rec merged(const char* base, const QString& over) {
    Rec r = json(base);
    r.update(json(over));
    return r;
}

// The colour at the top of a card's health ring, where every arc starts.
QColor ring_top(DriveCard* c) {
    // The ring is a label looked up by object name. Without one the result is an invalid colour,
    // whose channels read as 0, so the comparison with a real state colour fails instead of the
    // test crashing on a null pointer.
    auto* ring = c->body->findChild<QLabel*>("ring");
    if (!ring) return {};
    const QImage img = ring->pixmap().toImage();
    return img.pixelColor(img.width() / 2, 9);  // the middle of the stroke, 9.5 px inside the edge
}

// Compares channel by channel with a tolerance of 6, because a drawn pixel may differ slightly
// from the colour it was painted with. A red of 200 matches 206 but not 207, and one channel out
// of range is enough to fail.
bool same_colour(const QColor& a, const std::string& b) {
    const QColor c(QString::fromStdString(b));
    return std::abs(a.red() - c.red()) <= 6 && std::abs(a.green() - c.green()) <= 6 &&
           std::abs(a.blue() - c.blue()) <= 6;
}

// An ATA SmartData record as the failure-prediction reader makes it, from the SMART block's
// bytes (hexadecimal pairs, blanks allowed).
Rec ata_from_block(const QString& hex) {
    // fromHex skips characters that are not hexadecimal digits, so the blanks that set the fields
    // apart in the test tables do no harm.
    const QByteArray b = QByteArray::fromHex(hex.toLatin1());
    // The copy turns plain chars into unsigned bytes. Where char is signed, the byte ca would
    // otherwise be -54 and not attribute id 202.
    const std::vector<std::uint8_t> block(b.begin(), b.end());
    return Rec{{"instance", "SCSI\\DISK&PROD_SATA_ONE"},
               {"predict_failure", false},
               {"attrs", det::decode_ata_attrs(block)}};
}

// A critical ATA attribute record.
Rec crit(int id, const std::string& name, std::int64_t raw) {
    // Value and worst are fixed at 100, so the raw count is the only thing in the record that can
    // make the rules complain.
    return Rec{{"id", id}, {"name", name}, {"value", 100}, {"worst", 100}, {"raw", raw}, {"critical", true}};
}

// A scan of the drive-lab disk 0 that has ended "done" or "stopped", its counts then set.
std::shared_ptr<surf::SurfaceScan> ended_scan(std::int64_t disk, bool stopped,
                                              const std::array<int, 7>& counts) {
    // Runs a real scan to its end, because the state "done" or "stopped" is set by the scan itself
    // and not by the helper. Asking it to stop before it starts gives a "stopped" scan without
    // depending on how fast the disk is read.
    auto s = std::make_shared<surf::SurfaceScan>(disk, "quick", 0.2);
    if (stopped) s->stop();
    s->start();
    s->wait(20);
    // The counts go in after wait(), once the scan has ended, so that its own results cannot
    // overwrite them. The verdict is worked out from these counts when it is asked for. Index 5
    // holds the slow areas and index 6 the unreadable ones, as the problem texts in
    // a_finished_scan show.
    for (std::size_t i = 0; i < 7; ++i) s->counts[i] = counts[i];
    return s;
}

}  // namespace

// Qt Test runs the private slots as tests, and a slot with the suffix _data fills the table for
// the slot of the same name, which then runs once per row. QFETCH finds a column by its name and
// type at run time, so renaming a column or changing its type must be done in both places. Each
// test that needs a window builds its own, so cards, scans and verdicts do not carry over from one
// row to the next.
class TestDriveCards : public QObject {
    Q_OBJECT
  private slots:
    // The rows sit on both sides of the limits, so a shift by one in a rule shows up. An expected
    // SMART row that ends in " !" is one the card marks as a cause for concern.
    void nvme_rules_data() {
        QTest::addColumn<QString>("dk");   // merged into NVME_DK
        QTest::addColumn<QString>("log");  // merged into the clean log
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("row");  // one SMART row that must be shown
        testkit::row("clean", "{}", "{}", "Healthy", "", "Percentage used = 3%");
        // Wear may pass 100%. The life left then stops at 0% and does not go to -20%, while the
        // table still shows the real 120%. Worn out alone is a warning and not a failure.
        testkit::row("120 % used: worn out, a bad row", "{}", R"({"percentage_used": 120})", "Caution",
                     "warn: needs attention: worn out: 0% life left", "Percentage used = 120% !");
        // The spare rule is a strict "below": 10% left with a limit of 10% is still healthy, and
        // 9% is failing.
        testkit::row("spare at its limit", "{}", R"({"available_spare": 10})", "Healthy", "",
                     "Available spare = 10% (limit 10%)");
        testkit::row("spare one below", "{}", R"({"available_spare": 9})", "FAILING",
                     "bad: FAILING, back up now: spare blocks used up (9% left, limit 10%)",
                     "Available spare = 9% (limit 10%) !");
        // The limit on time above the critical temperature is 60 minutes and includes 60 itself:
        // 59 is healthy, 60 warns.
        testkit::row("59 minutes hot", "{}", R"({"critical_temp_minutes": 59})", "Healthy", "",
                     "Minutes above warning / critical temp = 0 / 59");
        testkit::row("60 minutes hot", "{}", R"({"critical_temp_minutes": 60})", "Caution",
                     "warn: needs attention: 60 minutes above its critical temperature",
                     "Minutes above warning / critical temp = 0 / 60 !");
        // Only the critical minutes count and are named in the reason. The 5,000 minutes above the
        // warning temperature appear in the row but not in the problem text.
        testkit::row("1234 minutes hot", "{}",
                     R"({"warning_temp_minutes": 5000, "critical_temp_minutes": 1234})", "Caution",
                     "warn: needs attention: 1,234 minutes above its critical temperature",
                     "Minutes above warning / critical temp = 5,000 / 1,234 !");
        // Two reasons of different weight: the critical warning is bad, and 88% used (100 - 88 =
        // 12% left) is a warning. The worse state decides the badge, its reason comes first, and
        // the two are joined with "; ".
        testkit::row(
            "critical warning and 12 % left: bad reasons first", "{}",
            R"({"critical_warning": 4, "percentage_used": 88})", "FAILING",
            "bad: FAILING, back up now: the drive itself reports a critical warning; worn out: 12% life "
            "left",
            "Critical warning = Yes (4) !");
        // The row shows two figures, but the media errors make it bad; the clean log has 2,114 log
        // entries and still reads healthy.
        testkit::row("media errors", "{}", R"({"media_errors": 1234, "error_log_entries": 9})", "FAILING",
                     "bad: FAILING, back up now: 1,234 media errors (data it could not read or write)",
                     "Media errors · error log entries = 1,234 · 9 !");
        // Windows' verdict is combined with the log's: a clean log never makes a drive that
        // Windows reports as unhealthy read healthy.
        testkit::row("clean log, Windows unhealthy", R"({"health": "Unhealthy"})", "{}", "FAILING",
                     "bad: FAILING, back up now: Windows reports this drive as unhealthy",
                     "Percentage used = 3%");
        testkit::row("clean log, Windows counts read errors", R"({"read_err": 3})", "{}", "FAILING",
                     "bad: FAILING, back up now: Windows reports uncorrected read/write errors on it",
                     "Percentage used = 3%");
        testkit::row("clean log, Windows warns", R"({"wear": 75})", "{}", "Caution",
                     "warn: needs attention: Windows reports 75% of its rated write endurance used",
                     "Percentage used = 3%");
        // Log and Windows both say 75% used. The problem text names the wear once, in the words of
        // the log, so that one cause does not read as two.
        testkit::row("worn log and Windows warns: the log's reason is enough", R"({"wear": 75})",
                     R"({"percentage_used": 75})", "Caution",
                     "warn: needs attention: worn out: 25% life left", "Percentage used = 75%");
        // Without Windows' counters the log alone is enough for a "Healthy" badge; compare the USB
        // stick in without_smart_data_data, which has neither and reads "Not reported".
        testkit::row("clean log, Windows without counters", R"({"smart": false, "wear": null})", "{}",
                     "Healthy", "", "Percentage used = 3%");
    }
    void nvme_rules() {
        QFETCH(QString, dk);
        QFETCH(QString, log);
        QFETCH(QString, badge);
        QFETCH(QString, problem);
        QFETCH(QString, row);
        viewkit::Window w("drive_lab");
        const Rec d = merged(NVME_DK, dk);
        DriveCard* c = drivekit::card(w.app, d);
        // The first half of the pair names the kind of SMART data, which decides whether the NVMe
        // or the ATA rules and table are used. The app's state must be read after this call, since
        // it is what fills drive_detail and the tile.
        w.app._drive_boxes(c, d, SmartPair{"nvme", nvme_log(log)});
        QCOMPARE(drivekit::badge(c), badge);
        QCOMPARE(drivekit::problem(w.app, "0"), problem);
        QVERIFY2(drivekit::smart_rows(c).contains(row), qPrintable(drivekit::smart_rows(c).join("\n")));
        // The number of rows stays at seven whatever the verdict: a finding marks a row and does
        // not add one.
        QCOMPARE(drivekit::smart_rows(c).size(), 7);
        // The card, its banner, the tile and what the overall verdict reads agree.
        const std::string st = problem.isEmpty() ? "good" : problem.section(':', 0, 0).toStdString();
        // The problem text starts with its state, so "bad: FAILING, ..." gives "bad", and an empty
        // text stands for "good". Element 1 of the drive's detail holds the same state.
        QCOMPARE(QString::fromStdString(rec::str(w.app.drive_detail["0"][1])), QString::fromStdString(st));
        QCOMPARE(drivekit::alarm(c).isEmpty(), st == "good");
        // The tile's last painted values are kept in a tuple whose third element is the colour. If
        // the tile was never painted the empty string is compared instead, which fails the check
        // without reading an empty optional.
        QCOMPARE(w.app.tile["dsk"]->_last ? std::get<2>(*w.app.tile["dsk"]->_last) : std::string(),
                 ui::STATE_COL[st]);
    }

    // One critical count above 10 turns the drive bad; counts from 1 to 10 only warn. first_row
    // checks the top of the table, which is attribute 5 unless the drive predicts its own failure.
    void ata_rules_data() {
        QTest::addColumn<QString>("dk");  // merged into SATA_DK
        QTest::addColumn<bool>("predict");
        QTest::addColumn<QString>("raws");  // raw counts of four critical attributes 5, 197, 198, 187
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("first_row");
        testkit::row("clean", "{}", false, "[0, 0, 0, 0]", "Healthy", "",
                     "  5  Reallocated sectors = 100 / 100 · raw 0");
        // The drive is bad because of the fourth count, 11, yet the text stops after three names
        // and leaves that one out. The state must therefore be worked out from all the counts and
        // not from the ones named.
        testkit::row("four critical, the fourth above 10: bad, three named", "{}", false, "[3, 2, 1, 11]",
                     "FAILING",
                     "bad: FAILING, back up now: Reallocated sectors: 3, Pending sectors: 2, Offline "
                     "uncorrectable: 1",
                     "  5  Reallocated sectors = 100 / 100 · raw 3 !");
        // The same counts with the last at 10 rather than 11: the text names the same three
        // attributes, but the state drops to a warning.
        testkit::row(
            "none above 10: warn", "{}", false, "[3, 2, 1, 10]", "Caution",
            "warn: needs attention: Reallocated sectors: 3, Pending sectors: 2, Offline uncorrectable: 1",
            "  5  Reallocated sectors = 100 / 100 · raw 3 !");
        // The prediction outweighs four clean counts and Windows' "Healthy". It also gets a row of
        // its own, placed ahead of the attributes.
        testkit::row("Windows unknown and a failure prediction",
                     R"({"smart": false, "wear": null, "health": "Healthy"})", true, "[0, 0, 0, 0]",
                     "FAILING",
                     "bad: FAILING, back up now: the drive's own failure prediction says it is FAILING",
                     "Drive's own failure prediction = FAILING: back up now !");
        testkit::row("clean SMART, Windows unhealthy", R"({"health": "Unhealthy"})", false, "[0, 0, 0, 0]",
                     "FAILING", "bad: FAILING, back up now: Windows reports this drive as unhealthy",
                     "  5  Reallocated sectors = 100 / 100 · raw 0");
        // The single write error Windows counts is bad, one reallocated sector is a warning. Both
        // reasons are kept because they are different findings, with the bad one first.
        testkit::row(
            "SMART warns, Windows unhealthy: both reasons", R"({"write_err": 1})", false, "[1, 0, 0, 0]",
            "FAILING",
            "bad: FAILING, back up now: Windows reports uncorrected read/write errors on it; Reallocated "
            "sectors: 1",
            "  5  Reallocated sectors = 100 / 100 · raw 1 !");
        // At exactly 70 the wear already warns, but still as Windows' reason; the "worn out"
        // wording takes over further on, as the row with 80 shows.
        testkit::row("clean SMART, Windows warns", R"({"wear": 70})", false, "[0, 0, 0, 0]", "Caution",
                     "warn: needs attention: Windows reports 70% of its rated write endurance used",
                     "  5  Reallocated sectors = 100 / 100 · raw 0");
        // The attributes in this test include no life counter, so the life used is Windows' wear:
        // 100 - 80 = 20% left. Windows' own sentence about the wear is then dropped.
        testkit::row("Windows' wear past 70: worn out, in the drive's own words", R"({"wear": 80})", false,
                     "[0, 0, 0, 0]", "Caution", "warn: needs attention: worn out: 20% life left",
                     "  5  Reallocated sectors = 100 / 100 · raw 0");
        // Wear on its own stops at a warning even with 5% left, so "back up now" is kept for
        // drives that show faults.
        testkit::row("Windows bad for its wear alone: worn out reads warn", R"({"wear": 95})", false,
                     "[0, 0, 0, 0]", "Caution", "warn: needs attention: worn out: 5% life left",
                     "  5  Reallocated sectors = 100 / 100 · raw 0");
    }
    void ata_rules() {
        QFETCH(QString, dk);
        QFETCH(bool, predict);
        QFETCH(QString, raws);
        QFETCH(QString, badge);
        QFETCH(QString, problem);
        QFETCH(QString, first_row);
        viewkit::Window w("drive_lab");
        const Rec d = merged(SATA_DK, dk);
        const Rec r = json(raws);
        Rec attrs =
            Rec::array({crit(5, "Reallocated sectors", r[0]), crit(197, "Pending sectors", r[1]),
                        crit(198, "Offline uncorrectable", r[2]), crit(187, "Uncorrectable errors", r[3])});
        // An attribute that is not critical, added last. Its raw value of 1,024 is far above the
        // limit of 10 and must not count, and its value and worst differ so that a swap of the two
        // would show.
        attrs.push_back(Rec{{"id", 9},
                            {"name", "Power-on hours"},
                            {"value", 99},
                            {"worst", 98},
                            {"raw", 1024},
                            {"critical", false}});
        const Rec data{
            {"instance", "SCSI\\DISK&PROD_SATA_ONE"}, {"predict_failure", predict}, {"attrs", attrs}};
        DriveCard* c = drivekit::card(w.app, d);
        w.app._drive_boxes(c, d, SmartPair{"ata", data});
        QCOMPARE(drivekit::badge(c), badge);
        QCOMPARE(drivekit::problem(w.app, "1"), problem);
        // Row 0 is the finding under test. The last row must be attribute 9 in the clean and the
        // failing cases alike, unmarked and with a thousands separator in the raw value.
        const QStringList rows = drivekit::smart_rows(c);
        QCOMPARE(rows.value(0), first_row);
        QCOMPARE(rows.last(), QString("  9  Power-on hours = 99 / 98 · raw 1,024"));
    }

    // Without SMART data the card is judged by Windows alone, and the note says why the
    // details are missing once the fetch has come back.
    void without_smart_data_data() {
        QTest::addColumn<QString>("dk");
        QTest::addColumn<bool>("fetched");
        QTest::addColumn<int>("why");  // det::NoData
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("note");
        const QString usb = R"({"number": "2", "name": "USB DISK", "bus": "USB", "media": "Unspecified",
                                "health": "Healthy", "size": 31914983424, "smart": false})";
        // Before the fetch has come back the note stays empty, but Windows' verdict already gives
        // the full alarm. The banner does not wait for SMART data.
        testkit::row("Windows bad",
                     R"({"number": "2", "bus": "USB", "health": "Unhealthy", "size": 1, "smart": false})",
                     false, 0, "FAILING",
                     "bad: FAILING, back up now: Windows reports this drive as unhealthy",
                     "✕  THIS DRIVE IS FAILING — BACK UP YOUR FILES NOW", "");
        testkit::row(
            "Windows warns",
            R"({"number": "2", "bus": "SATA", "health": "Healthy", "wear": 71, "size": 1, "smart": true})",
            true, int(det::NoData::not_supported), "Caution",
            "warn: needs attention: Windows reports 71% of its rated write endurance used",
            "!  NEEDS ATTENTION — keep a backup of your files",
            "This drive (or its USB adapter) doesn't share detailed health data.");
        testkit::row("USB stick before its fetch", usb, false, 0, "Not reported", "", "", "");
        testkit::row("USB stick after its fetch", usb, true, int(det::NoData::not_supported), "Not reported",
                     "", "", "");  // no health data at all: the verdict sentence says why, no note
        // The same lack of details has another cause here, so the note asks for administrator
        // rights and does not blame the drive or its adapter.
        testkit::row(
            "NVMe without rights",
            R"({"number": "0", "bus": "NVMe", "health": "Healthy", "size": 1, "wear": 3, "smart": true})",
            true, int(det::NoData::needs_admin), "Healthy", "", "",
            "Detailed health needs administrator rights.");
    }
    void without_smart_data() {
        QFETCH(QString, dk);
        QFETCH(bool, fetched);
        QFETCH(int, why);
        QFETCH(QString, badge);
        QFETCH(QString, problem);
        QFETCH(QString, heading);
        QFETCH(QString, note);
        viewkit::Window w("drive_lab");
        const Rec d = json(dk);
        DriveCard* c = drivekit::card(w.app, d);
        // An empty optional means the fetch has not answered yet. A pair with an empty kind and
        // null data means it answered without data, and its last field says why. The note depends
        // on telling these two apart.
        std::optional<SmartPair> pair;
        if (fetched) pair = SmartPair{"", nullptr, static_cast<det::NoData>(why)};
        w.app._drive_boxes(c, d, pair);
        QCOMPARE(drivekit::badge(c), badge);
        QCOMPARE(drivekit::problem(w.app, rec::str(d["number"])), problem);
        // value(0) gives an empty string when there is no banner, which is what the rows without a
        // problem expect; indexing an empty list would abort.
        QCOMPARE(drivekit::alarm(c).value(0), heading);
        QCOMPARE(drivekit::text_of(c->body, "note"), note);
        QVERIFY(drivekit::smart_rows(c).isEmpty());
        if (!problem.isEmpty())  // never an empty "Why: ."
            QVERIFY(drivekit::alarm(c).value(1).startsWith("Why: Windows reports"));
    }

    // Two makers' SATA SSDs as their SMART blocks give them. On the first, attribute 202
    // reads 100 and is no life counter; its wear levelling count (177) is. The other keeps
    // its life left in 202 and has no 177. The ring, the verdict sentence and the life-left
    // estimate agree on the life used.
    void life_attributes_of_two_makers_data() {
        // The blocks are written as two leading bytes and then entries of twelve: id, two flag
        // bytes, value, worst, six raw bytes with the lowest first, and one closing byte. For
        // example, id 09 with raw 8b4a01000000 is 0x014a8b, or 84,619 hours.
        QTest::addColumn<QString>("block");
        QTest::addColumn<int>("health");
        QTest::addColumn<QString>("sentence");
        QTest::addColumn<QStringList>("worked");  // the WORKED SO FAR box
        QTest::addColumn<QStringList>("left");    // the ESTIMATED LIFE LEFT box
        // Attribute 177 reads 5b, which is 91, so 9% is used. 84,619 hours / 24 is 3,526 days. At
        // the same rate the remaining 91% would last 84,619 × 91 / 9 hours, about 35,650 days, so
        // the box shows the capped "10+ years" and "more than 3,650 days". Taking 202 for the life
        // counter would give 100% health and nothing to estimate from.
        QTest::newRow("wear levelling count 91, attribute 202 at 100, 84,619 hours")
            << "1e00"
               "05 3300 64 64 000000000000 00"
               "09 3200 63 63 8b4a01000000 00"  // 84,619 hours
               "0c 3200 63 63 1c0200000000 00"
               "b1 1300 5b 5b 2c0d00000000 00"  // 177: 91
               "b3 1300 64 64 000000000000 00"
               "b5 3200 64 64 000000000000 00"
               "b6 3200 64 64 000000000000 00"
               "b7 1300 64 64 000000000000 00"
               "bb 3200 64 64 000000000000 00"
               "be 3200 43 2d 210000000000 00"
               "c3 1a00 c8 c8 000000000000 00"
               "c7 3e00 fd fd 000000000000 00"
               "ca 3300 64 64 000000000000 00"  // 202: 100, not a life counter here
               "eb 1200 63 63 5f0000000000 00"
               "f1 3200 63 63 a4b1f3d10600 00"
            << 91 << "This SATA SSD is in excellent condition: 9% of its rated life used, no errors reported."
            << QStringList{"WORKED SO FAR", "3,526 days", "84,619 hours powered on in its life"}
            << QStringList{"ESTIMATED LIFE LEFT", "10+ years",
                           "more than 3,650 days of powered-on time at the same use"};
        // Attribute 202 reads 58, which is 88, so 12% is used, and it wins over attribute 173 at
        // 95. 9,700 hours / 24 is 404 days. The rest is 9,700 × 88 / 12, about 71,133 hours or
        // 2,964 days, and divided by 365 that is 8.1 years.
        QTest::newRow("life left in 202 (88), no 177, 9,700 hours")
            << "1000"
               "01 2f00 64 64 000000000000 00"
               "05 3200 64 64 000000000000 00"
               "09 3200 64 64 e42500000000 00"  // 9,700 hours
               "0c 3200 64 64 9a0500000000 00"
               "ab 3200 64 64 000000000000 00"
               "ad 3200 5f 5f 7b0000000000 00"  // 173: 95, after 202 in the order
               "ae 3200 64 64 2a0000000000 00"
               "b4 3300 00 00 1e0000000000 00"
               "bb 3200 64 64 000000000000 00"
               "c2 2200 41 30 23001e003000 00"
               "c5 3200 64 64 000000000000 00"
               "ca 3000 58 58 0c0000000000 00"  // 202: 88
            << 88 << "This SATA SSD is in good condition: 12% of its rated life used, no errors reported."
            << QStringList{"WORKED SO FAR", "404 days", "9,700 hours powered on in its life"}
            << QStringList{"ESTIMATED LIFE LEFT", "2,964 days",
                           "about 8.1 years of powered-on time at the same use"};
    }
    void life_attributes_of_two_makers() {
        QFETCH(QString, block);
        QFETCH(int, health);
        QFETCH(QString, sentence);
        QFETCH(QStringList, worked);
        QFETCH(QStringList, left);
        viewkit::Window w("drive_lab");
        // Windows keeps a reliability record for the drive but reports no wear of its own.
        const Rec d = merged(SATA_DK, R"({"wear": null})");
        DriveCard* c = drivekit::card(w.app, d);
        w.app._drive_boxes(c, d, SmartPair{"ata", ata_from_block(block)});
        // Element 0 of the drive's detail is the health figure that the ring shows, so this ties
        // the ring to the sentence and the two boxes below.
        QCOMPARE(QString::fromStdString(rec::text(w.app.drive_detail["1"][0])), QString::number(health));
        QCOMPARE(drivekit::text_of(c->body, "sentence"), sentence);
        // The boxes carry their title as object name, and the title is also the first text inside,
        // which is why the expected lists begin with it.
        auto box = [c](const char* title) { return viewkit::texts(c->body->findChild<QWidget*>(title)); };
        QCOMPARE(box("WORKED SO FAR"), worked);
        QCOMPARE(box("ESTIMATED LIFE LEFT"), left);
        QCOMPARE(drivekit::badge(c), QString("Healthy"));
    }

    // The ring of a drive judged bad or warn is drawn in that state's colour whatever its
    // figure; a good drive's ring takes the colour of its score.
    void the_ring_colour_follows_the_state_data() {
        QTest::addColumn<QString>("log");  // merged into the clean NVMe log
        QTest::addColumn<QString>("badge");
        QTest::addColumn<int>("health");
        QTest::addColumn<std::string>("colour");  // a state's name, or "score"
        // Only 3% is used, yet media errors bring the health down to 40. Colouring by score alone
        // could still give a shade that is not the "bad" red, which is what this row and the next
        // guard against.
        testkit::row("bad at 40 %: media errors", R"({"media_errors": 5})", "FAILING", 40,
                     std::string("bad"));
        testkit::row("warn at 75 %: hot for hours", R"({"critical_temp_minutes": 90})", "Caution", 75,
                     std::string("warn"));
        // With nothing wrong the health is simply 100 - 3 = 97, and the colour is looked up from
        // that figure.
        testkit::row("good at 97 %", "{}", "Healthy", 97, std::string("score"));
    }
    void the_ring_colour_follows_the_state() {
        QFETCH(QString, log);
        QFETCH(QString, badge);
        QFETCH(int, health);
        QFETCH(std::string, colour);
        viewkit::Window w("drive_lab");
        const Rec d = json(NVME_DK);
        DriveCard* c = drivekit::card(w.app, d);
        w.app._drive_boxes(c, d, SmartPair{"nvme", nvme_log(log)});
        QCOMPARE(drivekit::badge(c), badge);
        QCOMPARE(QString::fromStdString(rec::text(w.app.drive_detail["0"][0])), QString::number(health));
        const std::string want = colour == "score" ? disk_rings::grade_color(health) : ui::C[colour];
        QVERIFY2(same_colour(ring_top(c), want),
                 qPrintable(ring_top(c).name() + " is not " + QString::fromStdString(want)));
    }

    // Paints one card three times, from bad to warn to clean, so it checks both the look of a
    // state and that nothing of the state before is left behind.
    void the_banner_and_border() {
        viewkit::Window w("drive_lab");
        const Rec d = json(NVME_DK);
        DriveCard* c = drivekit::card(w.app, d);
        w.app._drive_boxes(c, d,
                           SmartPair{"nvme", nvme_log(R"({"critical_warning": 1, "percentage_used": 80})")});
        QCOMPARE(drivekit::alarm(c),
                 (QStringList{
                     "✕  THIS DRIVE IS FAILING — BACK UP YOUR FILES NOW",
                     "Why: the drive itself reports a critical warning; worn out: 20% life left. It can stop "
                     "working at any moment: copy your photos and documents to another disk before anything "
                     "else, then replace it."}));
        QCOMPARE(c->border_color(), ui::C["bad"]);
        QCOMPARE(c->border_width(), 3);
        // The fill is the panel colour with 7% of the state colour mixed in; a good card gets the
        // plain panel colour back further down.
        QCOMPARE(c->fill(), ui::tint(ui::C["bad"], 0.07, ui::C["panel"]));
        // The banner sits between the header and the summary.
        auto* box = qobject_cast<QBoxLayout*>(c->layout());
        // indexOf gives -1 for a widget that is not in the layout, and -1 would pass the "before
        // the body" check, so presence is tested as well.
        QVERIFY(box->indexOf(c->alarm) >= 0 && box->indexOf(c->alarm) < box->indexOf(c->body));

        w.app._drive_boxes(c, d, SmartPair{"nvme", nvme_log(R"({"percentage_used": 80})")});
        QCOMPARE(drivekit::alarm(c),
                 (QStringList{"!  NEEDS ATTENTION — keep a backup of your files",
                              "Why: worn out: 20% life left. Not failing yet, but check it again "
                              "soon."}));
        QCOMPARE(c->border_color(), ui::C["warn"]);
        // The repaint must replace the banner and not stack a second one. findChildren also sees
        // widgets that only wait for deletion, so the old banner has to leave the card during the
        // paint itself.
        QCOMPARE(c->findChildren<ui::Frame*>("alarm").size(), qsizetype(1));

        // Clean on the next paint: the banner and the problem go, the border turns green.
        w.app._drive_boxes(c, d, SmartPair{"nvme", nvme_log()});
        QVERIFY(!c->alarm);
        QVERIFY(c->findChildren<ui::Frame*>("alarm").isEmpty());
        QCOMPARE(drivekit::problem(w.app, "0"), QString());
        QCOMPARE(c->border_color(), ui::C["good"]);
        QCOMPARE(c->border_width(), 2);
        QCOMPARE(c->fill(), ui::C["panel"]);
        QCOMPARE(
            drivekit::text_of(c->body, "sentence"),
            QString(
                "This NVMe SSD is in excellent condition: 3% of its rated life used, no errors reported."));
    }

    // The last scan of the disk counts for its card, also when it was stopped; a scan of another
    // disk does not, nor one that read nothing.
    void a_finished_scan() {
        // The steps build on one another: one card is repainted while the app's current scan is
        // swapped, so the order of the blocks matters. The record has "smart": false and the fetch
        // brings nothing, which leaves the scan as the only thing that can move the badge away
        // from "Not reported".
        viewkit::Window w("drive_lab");
        const Rec d =
            json(R"({"number": "0", "name": "LAB", "bus": "SATA", "media": "SSD", "health": "Healthy",
                               "size": 78643200, "smart": false})");
        w.app.data["disks"] = Rec::array({d});
        DriveCard* c = drivekit::card(w.app, d);
        const SmartPair none{"", nullptr, det::NoData::not_supported};
        w.app._drive_boxes(c, d, none);
        QCOMPARE(drivekit::badge(c), QString("Not reported"));

        // 900 good areas do not make up for two unreadable ones, and the stop does not void what
        // was found before it.
        w.app.surf_scan = ended_scan(0, true, {900, 0, 0, 0, 0, 0, 2});
        QCOMPARE(QString::fromStdString(w.app.surf_scan->state()), QString("stopped"));
        w.app._drive_boxes(c, d, std::nullopt);
        QCOMPARE(drivekit::problem(w.app, "0"),
                 QString("bad: FAILING, back up now: bad-sector scan: 2 unreadable areas"));
        QCOMPARE(drivekit::badge(c), QString("FAILING"));

        // The same bad counts, but for disk 1. The repaint has to take back the problem and the
        // badge that the earlier scan gave disk 0.
        w.app.surf_scan = ended_scan(1, true, {900, 0, 0, 0, 0, 0, 2});
        w.app._drive_boxes(c, d, c->smart);
        QCOMPARE(drivekit::problem(w.app, "0"), QString());
        QCOMPARE(drivekit::badge(c), QString("Not reported"));

        // A clean scan turns an unknown drive good, and the repaint after the scan shows it at
        // once, as the scan's rings do.
        w.app.surf_scan = ended_scan(0, false, {900, 0, 0, 0, 0, 0, 0});
        QCOMPARE(QString::fromStdString(w.app.surf_scan->verdict().state), QString("good"));
        // No call to _drive_boxes here: surface_finished has to find the scanned disk's card and
        // repaint it on its own.
        w.app.surface_finished();
        QCOMPARE(drivekit::badge(c), QString("Healthy"));
        QCOMPARE(c->border_width(), 2);

        // A scan that read nothing says nothing about the drive.
        const Rec good = json(NVME_DK);
        DriveCard* g = drivekit::card(w.app, good);
        // With zero areas read in all seven counts there is no evidence either way, so the verdict
        // from the NVMe log stands.
        w.app.surf_scan = ended_scan(0, true, {0, 0, 0, 0, 0, 0, 0});
        w.app._drive_boxes(g, good, SmartPair{"nvme", nvme_log()});
        QCOMPARE(drivekit::badge(g), QString("Healthy"));

        // A scan that found something repaints the scanned disk's card.
        w.app.surf_scan = ended_scan(0, false, {900, 0, 0, 0, 0, 3, 0});
        w.app.surface_finished();
        QCOMPARE(drivekit::problem(w.app, "0"),
                 QString("warn: needs attention: bad-sector scan: 3 slow areas"));
    }

    void the_drive_tile() {
        viewkit::Window w("drive_lab");
        // The third disk has no size and is left out of the count, which is why the tile says "2
        // drives".
        w.app.data["disks"] =
            json(R"([{"number": "0", "size": 1}, {"number": "1", "size": 1}, {"number": "2"}])");
        ui::Tile* t = w.app.tile["dsk"];
        // An entry is health, state and temperature. The tile takes the lowest health, 64, with
        // that drive's state, and the highest temperature known, 41, passing over the null. The
        // bar's fraction is 64 / 100.
        w.app.drive_detail = json(R"({"0": [87, "good", 41], "1": [64, "warn", null]})");
        w.app._drive_tile();
        QCOMPARE(std::get<0>(*t->_last), std::string("64%"));
        QCOMPARE(t->sub->text(), QString("2 drives · up to 41 °C · lowest shown"));
        QCOMPARE(std::get<2>(*t->_last), ui::STATE_COL["warn"]);
        QCOMPARE(std::get<3>(*t->_last), std::optional<double>(0.64));
        // With figures for a single drive there is no lowest to point out, so "lowest shown" goes,
        // while the drive count still comes from the disk list. 38.5 reads as 38 and is not
        // rounded up.
        w.app.drive_detail = json(R"({"0": [87, "good", 38.5]})");
        w.app._drive_tile();
        QCOMPARE(t->sub->text(), QString("2 drives · up to 38 °C"));
        w.app.drive_detail = Rec::object();
        w.app._drive_tile();  // nothing to show: unchanged
        QCOMPARE(t->sub->text(), QString("2 drives · up to 38 °C"));
    }

    // A rebuild: cards for the disks with a size, in order, and the tile from Windows' figures
    // until the drives' own figures come in.
    void rebuilding_the_tab_data() {
        QTest::addColumn<bool>("admin");
        QTest::addColumn<QString>("disks");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("big");
        QTest::addColumn<QString>("sub");
        QTest::addColumn<std::string>("state");
        // Health is 100 less the wear: 87 and 64, and the lower one is shown. Disk 2 has size 0,
        // so it gets no card, and neither its 90 °C nor its "Unhealthy" may reach the tile.
        testkit::row(
            "two drives, 87 and 64", true,
            R"([{"number": "0", "name": "A", "bus": "NVMe", "size": 1000000000, "health": "Healthy", "wear": 13,
                    "temp": 41, "smart": true},
                   {"number": "1", "name": "B", "bus": "SATA", "size": 2000000000000, "health": "Healthy", "wear": 36,
                    "temp": 38.6, "smart": true},
                   {"number": "2", "name": "C", "bus": "USB", "size": 0, "health": "Unhealthy", "temp": 90}])",
            QStringList{"A  ·  1 GB  ·  NVMe", "B  ·  2.0 TB  ·  SATA"}, "64%", "2 drives · up to 41 °C",
            std::string("good"));
        // Disk B has a card and counts as a drive, but it has no figures, so it must not pull the
        // 87% down. No temperature is known, so that part of the line is dropped.
        testkit::row(
            "one drive; an unknown state is skipped", true,
            R"([{"number": "0", "name": "A", "bus": "NVMe", "size": 1000000000, "health": "Healthy", "wear": 13,
                    "smart": true},
                   {"number": "1", "name": "B", "bus": "USB", "size": 1000000000, "health": "Healthy", "smart": false}])",
            QStringList{"A  ·  1 GB  ·  NVMe", "B  ·  1 GB  ·  USB"}, "87%", "2 drives", std::string("good"));
        // With nothing to show, the tile explains itself by the rights the app has: the drive
        // reported nothing when elevated, administrator rights are needed otherwise.
        testkit::row("no disk, elevated", true, "[]", QStringList{}, "—", "Not reported by the drive",
                     std::string("unknown"));
        testkit::row("no disk with a size, not elevated", false, R"([{"number": "0", "size": 0}])",
                     QStringList{}, "—", "Needs administrator", std::string("unknown"));
    }
    void rebuilding_the_tab() {
        QFETCH(bool, admin);
        QFETCH(QString, disks);
        QFETCH(QStringList, titles);
        QFETCH(QString, big);
        QFETCH(QString, sub);
        QFETCH(std::string, state);
        viewkit::Window w("drive_lab");
        // The rights are set before the tab is built, because the tile's text for an empty list
        // depends on them.
        w.box.set_machine(Rec{{"admin", admin}});
        w.app.data["disks"] = json(disks);
        w.app._show_drives(json(disks));
        QStringList got;
        for (const auto& c : w.app.drive_cards) got << c->title_lbl->text();
        QCOMPARE(got, titles);
        // The two tool cards come first, whether or not there are disks.
        QCOMPARE(viewkit::card_titles(w.app.drv_tab).mid(0, 2),
                 (QStringList{"Bad-sector scan", "Drive speed test"}));
        // The "no storage" label and the drive cards exclude each other: it must be there exactly
        // when no title was collected.
        QCOMPARE(viewkit::label_with(w.app.drv_tab, "No storage (SSD / hard disk) reported.") != nullptr,
                 titles.isEmpty());
        ui::Tile* t = w.app.tile["dsk"];
        QCOMPARE(QString::fromStdString(std::get<0>(*t->_last)), big);
        QCOMPARE(t->sub->text(), sub);
        // The fallback to the muted colour covers a state that has no entry of its own in the
        // colour table.
        QCOMPARE(std::get<2>(*t->_last), ui::STATE_COL.get(state, ui::C["muted"]));
        // The cards' fetches answer later (this profile reports nothing) and are painted then.
        QTRY_VERIFY(std::all_of(w.app.drive_cards.begin(), w.app.drive_cards.end(),
                                [](const auto& c) { return c && c->smart.has_value(); }));
    }

    // Which ATA entry each drive gets: all name words beat the first two, an entry serves one
    // drive, a drive without a match gets none.
    void matching_ata_entries_data() {
        // The result holds one number per drive name: the index of its entry in the instances
        // list, or -1 for none.
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("instances");
        QTest::addColumn<QList<int>>("match");
        const QString tb = "SCSI\\Disk&Ven_Samsung&Prod_SSD_860_EVO_1TB\\4&1&0";
        const QString gb = "SCSI\\Disk&Ven_Samsung&Prod_SSD_860_EVO_500GB\\4&1&1";
        // Both names share the words "Samsung SSD 860 EVO", so only the size tells them apart.
        // Pairing by position, or by the first words alone, would swap the two drives' data.
        testkit::row("two of one line, listed the other way round",
                     QStringList{"Samsung SSD 860 EVO 500GB", "Samsung SSD 860 EVO 1TB"}, QStringList{tb, gb},
                     QList<int>{1, 0});
        // The entry's name ends after "5", so no drive matches it in full. Both match on "Samsung"
        // and "SSD"; the first takes the entry and the second must go without, or two cards would
        // show the same data.
        testkit::row("a cut product name: the first two words, each entry once",
                     QStringList{"Samsung SSD 860 EVO 500GB", "Samsung SSD 860 EVO 1TB"},
                     QStringList{"SCSI\\Disk&Ven_Samsung&Prod_SSD_860_EVO_5\\4&1&1"}, QList<int>{0, -1});
        // The 1TB drive comes first and would match entry 0 on its first two words, but that entry
        // fits the 500GB drive in full. The full matches therefore have to be settled for the
        // whole list before the looser rule is tried.
        testkit::row("a full match is kept for its own drive",
                     QStringList{"Samsung SSD 860 EVO 1TB", "Samsung SSD 860 EVO 500GB"},
                     QStringList{gb, "SCSI\\Disk&Ven_Samsung&Prod_SSD_86\\4&1&0"}, QList<int>{1, 0});
        // "X Y" leaves no word long enough to compare. An empty word list must count as no match,
        // since a plain "all words found" test would be true for it with any entry.
        testkit::row("another maker, and a name of short pieces only",
                     QStringList{"WDC WD10SPZX-22Z10T0", "X Y"}, QStringList{tb}, QList<int>{-1, -1});
    }
    void matching_ata_entries() {
        QFETCH(QStringList, names);
        QFETCH(QStringList, instances);
        QFETCH(QList<int>, match);
        std::vector<std::string> n;
        for (const QString& s : names) n.push_back(s.toStdString());
        Rec entries = Rec::array();
        for (const QString& i : instances) entries.push_back(Rec{{"instance", i.toStdString()}});
        const std::vector<int> got = disk_smart::match_ata(n, entries);
        QCOMPARE(QList<int>(got.begin(), got.end()), match);
    }

    // Two SATA SSDs of one line on a profile that lists the larger one's SMART data first:
    // each card shows its own drive's data.
    void two_drives_of_one_line() {
        viewkit::Window w("worn_ssds");
        const Rec disks = eng::disk_info();
        w.app.data["disks"] = disks;
        w.app._show_drives(disks);
        QCOMPARE(w.app.drive_cards.size(), std::size_t(2));
        // has_data() is stricter than a fetch that has merely answered: an answer without data
        // would leave no rows to compare.
        QTRY_VERIFY(std::all_of(w.app.drive_cards.begin(), w.app.drive_cards.end(),
                                [](const auto& c) { return c && c->smart && c->smart->has_data(); }));
        // The power-on hours tell the drives apart: 31,120 belongs to the first card and 1,850 to
        // the second, so swapped entries fail both checks.
        QVERIFY(drivekit::smart_rows(w.app.drive_cards[0])
                    .contains("  9  Power-on hours = 99 / 99 · raw 31,120"));
        QVERIFY(
            drivekit::smart_rows(w.app.drive_cards[1]).contains("  9  Power-on hours = 99 / 99 · raw 1,850"));
        // The worn drive is worn, not failing: Windows' wear counter, not a health status it
        // does not report.
        QCOMPARE(drivekit::problem(w.app, "0"), QString("warn: needs attention: worn out: 8% life left"));
        QCOMPARE(drivekit::problem(w.app, "1"), QString());
    }

    // A storage driver that takes 3 s to answer: the cards and the tile are there at once from
    // Windows' figures, the window keeps handling events while it waits, then both cards fill.
    void a_slow_ata_query() {
        viewkit::Window w("worn_ssds");
        Rec rules = json(
            QString::fromStdString(testkit::read_file(w.box.profile() + "/powershell/rules/drives.json")));
        // The loop goes by reference so that the delay lands in `rules` itself. The changed file
        // is written back before the disks are read and the tab is built, so the SMART query finds
        // the delay in place.
        for (Rec& r : rules)
            if (rec::str(r["match"][0]) == "MSStorageDriver_FailurePredictStatus") r["delay"] = 3;
        w.box.write_profile("powershell/rules/drives.json", rules.dump());
        const Rec disks = eng::disk_info();
        w.app.data["disks"] = disks;
        w.app._show_drives(disks);
        QCOMPARE(w.app.drive_cards.size(), std::size_t(2));
        // Checked straight after _show_drives returns and before events run again. It shows that
        // the call started the fetch without waiting for it.
        QVERIFY(!w.app.drive_cards[0]->smart && !w.app.drive_cards[1]->smart);
        QCOMPARE(w.app.tile["dsk"]->sub->text(), QString("2 drives · up to 38 °C"));
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        // At 20 ms a tick, a 3 s wait has room for about 150 ticks. The test asks for more than
        // 50, which leaves slack for a loaded machine but not for a blocked event loop.
        tick.start(20);
        // The longer timeout of 15 s replaces the default 5 s of QTRY_VERIFY, which the 3 s delay
        // would nearly use up.
        QTRY_VERIFY_WITH_TIMEOUT(w.app.drive_cards[0]->smart && w.app.drive_cards[1]->smart, 15000);
        // Events ran all along the wait (a thread that blocked the window would leave a few).
        QVERIFY2(ticks > 50, qPrintable(QString::number(ticks)));
        QVERIFY(w.app.drive_cards[0]->smart->has_data());
    }

    // The SMART table the tester opened stays open across a repaint of its card and across the
    // theme switch, which rebuilds the window; the other card's stays shut.
    void the_smart_table_stays_open() {
        viewkit::Window w("worn_ssds");
        // The inventory is cut down to the disks, so run_checks fetches nothing else and the tab
        // is rebuilt from real profile data, as it is again after the theme switch.
        w.app.inventory = {{"disks", [] { return eng::disk_info(); }}};
        w.app.run_checks();
        QTRY_VERIFY(w.app.data.contains("disks"));
        // The button is looked up again on each use. A repaint or a theme switch builds new
        // widgets, so a stored pointer could point to a deleted one.
        auto toggle = [&](std::size_t i) {
            return w.app.drive_cards[i]->body->findChild<QPushButton*>("smart_toggle");
        };
        auto open = [&](std::size_t i) {
            // isHidden() tells whether the table itself was hidden; isVisible() would also be
            // false when the tab or window around it is not shown. The button's text is checked
            // too, so that arrow and table cannot disagree.
            QWidget* t = w.app.drive_cards[i]->body->findChild<QWidget*>("smart_table");
            return t && !t->isHidden() && toggle(i)->text().startsWith("▾  Hide technical details");
        };
        // The size is tested first because toggle() indexes the list. The buttons come only with
        // the SMART data, so their presence also means both fetches are painted.
        QTRY_VERIFY(w.app.drive_cards.size() == 2 && toggle(0) && toggle(1));
        QVERIFY(!open(0) && !open(1));
        toggle(0)->click();
        QVERIFY(open(0) && !open(1));
        // Repaints the card with its own record and SMART pair, so nothing but the repaint itself
        // could close the table.
        w.app._drive_boxes(w.app.drive_cards[0], w.app.drive_cards[0]->dk, w.app.drive_cards[0]->smart);
        QVERIFY(open(0) && !open(1));
        const std::string other = w.app.theme == "dark" ? "light" : "dark";
        w.app._set_theme(other);
        // The old cards go away during the rebuild, so the list may be empty or hold a null card
        // for a while. The conditions are ordered to check that before toggle() reaches into a
        // card.
        QTRY_VERIFY(w.app.theme == other && !w.app.drive_cards.empty() && w.app.drive_cards[0] &&
                    w.app.drive_cards.size() == 2 && toggle(0) && toggle(1));
        QVERIFY(open(0) && !open(1));
        // Closing must work on the rebuilt card as well: the remembered state is a starting point
        // and must not hold the table open.
        toggle(0)->click();
        QVERIFY(!open(0));
    }
};

// Supplies main() and the application object that widgets need. The .moc include after it is
// required because the class with Q_OBJECT is declared in a .cpp file; without it the class's
// meta-object code would not be linked.
QTEST_MAIN(TestDriveCards)
#include "test_drive_cards.moc"
