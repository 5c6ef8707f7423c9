// Real drives, one state everywhere. The SMART data of real drives (byte fixtures under
// tests/data/real_smart/, built from their smartctl outputs) is painted on a drive card,
// with and without a finished bad-sector scan of the drive, and every place that states the
// drive's condition is read back: the card's badge and banner, the result rings and the
// disk pop-up, the Overview tile, the summary line, the overall verdict, the results window
// and the report row. Also where each maker keeps a SATA SSD's life left.
#include <algorithm>

#include <QtTest>

#include "app/App.h"
#include "app/ui.h"
#include "drives/vesk_disk_rings.h"
#include "drives/vesk_disk_smart.h"
#include "drives/vesk_disk_surface.h"
#include "drives/vesk_disk_view.h"
#include "drives/vesk_rings_view.h"
#include "engine/vesk_health_details.h"
#include "engine/vesk_health_engine.h"
#include "runall/vesk_health_auto.h"
#include "runall/vesk_results_popup.h"
#include "tests/drives/drive_kit.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"
#include "tests/views/views_kit.h"
#include "views/vesk_report_page.h"

using drivekit::DriveCard;
using drivekit::SmartPair;
using testkit::json;

namespace {

// The bytes of hexadecimal lines (blanks between fields allowed).
std::vector<std::uint8_t> bytes_of(const Rec& lines) {
    QByteArray hex;
    for (const Rec& l : lines) hex += QByteArray::fromStdString(rec::str(l)).replace(' ', "");
    const QByteArray b = QByteArray::fromHex(hex);
    return std::vector<std::uint8_t>(b.begin(), b.end());
}

struct RealDrive {
    Rec dk;          // the drive as Windows lists it, with a reliability record and no wear
    SmartPair pair;  // its SMART data as the readers decode it from the drive's bytes
};

// A drive of tests/data/real_smart/ as disk 0: the ATA attribute block or the NVMe health
// log decoded by the program's own decoders.
RealDrive real_drive(const QString& slug) {
    const Rec f = json(QString::fromStdString(
        testkit::read_file(testkit::data_dir() + "/real_smart/" + slug.toStdString() + ".json")));
    RealDrive r;
    r.dk = Rec{{"number", "0"},
               {"name", rec::get(f, "model")},
               {"bus", rec::get(f, "bus")},
               {"media", rec::get(f, "media")},
               {"health", "Healthy"},
               {"size", rec::get(f, "size")},
               {"temp", rec::get(f, "temp")},
               {"wear", nullptr},
               {"hours", rec::get(f, "power_on_hours")},
               {"read_err", 0},
               {"write_err", 0},
               {"smart", true}};
    if (rec::str(rec::get(f, "bus")) == "NVMe") {
        const std::vector<std::uint8_t> log = bytes_of(rec::get(f, "log"));
        auto decoded = det::decode_nvme_log(log);
        if (!decoded) qFatal("%s: the NVMe log does not decode", qPrintable(slug));
        r.pair = SmartPair{"nvme", det::to_rec(*decoded)};
    } else {
        const std::vector<std::uint8_t> block = bytes_of(rec::get(f, "block"));
        r.pair = SmartPair{"ata", Rec{{"instance", "SCSI\\Disk&Ven_&Prod_" + rec::str(rec::get(f, "model"))},
                                      {"predict_failure", rec::get(f, "predict_failure") == true},
                                      {"attrs", det::decode_ata_attrs(block)}}};
    }
    return r;
}

// A quick scan of the drive-lab disk 0 that has ended, with `counts` as its read-time classes.
std::shared_ptr<surf::SurfaceScan> ended_scan(const std::array<int, 7>& counts, const std::string& name) {
    auto s = std::make_shared<surf::SurfaceScan>(0, "quick", 0.2, name);
    s->start();
    s->wait(20);
    for (std::size_t i = 0; i < 7; ++i) s->counts[i] = counts[i];
    return s;
}

std::string state_of_colour(const std::string& colour) {
    for (const char* st : {"good", "warn", "bad", "unknown"})
        if (ui::STATE_COL.get(st, "") == colour) return st;
    return "?";
}

// The state that a badge, a result headline or a banner heading states.
std::string state_of_words(const QString& words) {
    static const std::pair<const char*, const char*> WORDS[] = {
        {"Healthy", "good"},
        {"Not reported", "unknown"},
        {"Good", "good"},
        {"Caution", "warn"},
        {"Watch it", "warn"},
        {"!  NEEDS ATTENTION — keep a backup of your files", "warn"},
        {"FAILING", "bad"},
        {"Replace soon", "bad"},
        {"✕  THIS DRIVE IS FAILING — BACK UP YOUR FILES NOW", "bad"}};
    for (const auto& [w, st] : WORDS)
        if (words == QString::fromUtf8(w)) return st;
    return "?";
}

std::string state_of_banner(const QStringList& banner) {
    return banner.isEmpty() ? "good" : state_of_words(banner[0]);
}

}  // namespace

class TestDriveState : public QObject {
    Q_OBJECT
  private slots:
    // Each row: a real drive, the scan of it that ended (its seven read-time counts, or none),
    // the drive's one state, what the overall verdict reads for it, and its life-left box.
    void one_state_everywhere_data() {
        QTest::addColumn<QString>("drive");
        QTest::addColumn<QString>("scan");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("life");  // the ESTIMATED LIFE LEFT box's big text
        const QString clean = "[20000, 0, 0, 0, 0, 0, 0]";
        const QString slow_areas = "[19000, 900, 50, 16, 30, 4, 0]";  // 34 slow areas, none unreadable
        testkit::row("one reallocated sector", "hdd_one_realloc", "", "warn",
                     "needs attention: Reallocated sectors: 1, Reallocation events: 1", "10+ years");
        testkit::row("one reallocated sector, a clean scan", "hdd_one_realloc", clean, "warn",
                     "needs attention: Reallocated sectors: 1, Reallocation events: 1", "10+ years");
        testkit::row("34 slow areas on a sound drive", "intel_233_raw0", slow_areas, "warn",
                     "needs attention: bad-sector scan: 34 slow areas", "Like new");
        testkit::row("a worn SATA SSD", "samsung_850evo_worn", "", "warn",
                     "needs attention: worn out: 15% life left", "333 days");
        testkit::row("a worn SATA SSD, a clean scan: worn, not failing", "samsung_850evo_worn", clean, "warn",
                     "needs attention: worn out: 15% life left", "333 days");
        testkit::row("failure prediction and 1,975 reallocated sectors", "hitachi_failing", "", "bad",
                     "FAILING, back up now: the drive's own failure prediction says it is FAILING; "
                     "Reallocated sectors: 1,975, Reallocation events: 3,831, Pending sectors: 8",
                     "Replace now");
        testkit::row("the same, a clean scan", "hitachi_failing", clean, "bad",
                     "FAILING, back up now: the drive's own failure prediction says it is FAILING; "
                     "Reallocated sectors: 1,975, Reallocation events: 3,831, Pending sectors: 8",
                     "Replace now");
        testkit::row("an NVMe drive with 7 media errors", "samsung_970evo_media_errors", "", "bad",
                     "FAILING, back up now: 7 media errors (data it could not read or write)", "Replace now");
        testkit::row("a sound NVMe drive, a clean scan", "nvme_clean", clean, "good", "", "Like new");
        testkit::row("Phison: life left in 231's raw count", "kingston_kc400", "", "good", "", "10+ years");
        testkit::row("Phison A400: 231's raw and normalised agree", "kingston_a400", "", "good", "",
                     "522 days");
        testkit::row("SanDisk: 233 counts writes, no life figure", "sandisk_ultra2", "", "good", "",
                     "No estimate");
        testkit::row("WD: 233 counts writes, no life figure", "wd_red_sa500", "", "good", "", "No estimate");
        testkit::row("Intel: 233 normalised", "intel_dc_s3500_worn", "", "good", "", "10+ years");
        testkit::row("Samsung: 177", "samsung_177", "", "good", "", "10+ years");
        testkit::row("Samsung data-centre: 177, and 202 is no life figure", "samsung_sm843t", "", "good", "",
                     "10+ years");
        testkit::row("Crucial: 202", "crucial_202", "", "good", "", "10+ years");
        testkit::row("Crucial past its rated life: 202's raw at 128", "crucial_mx500_past_rating", "", "warn",
                     "needs attention: worn out: 0% life left", "0 days");
        testkit::row("Micron: 177, no 202", "micron_177_no_202", "", "good", "", "1,009 days");
        testkit::row("Phison of another brand: 231's raw", "phison_other_brand", "", "good", "", "10+ years");
        testkit::row("Phison of another brand, worn: 231's raw at 21", "phison_other_brand_2", "", "warn",
                     "needs attention: worn out: 21% life left", "197 days");
        testkit::row("SandForce: 231 normalised", "sandforce_231", "", "good", "", "10+ years");
    }
    void one_state_everywhere() {
        QFETCH(QString, drive);
        QFETCH(QString, scan);
        QFETCH(QString, state);
        QFETCH(QString, problem);
        QFETCH(QString, life);
        viewkit::Window w("drive_lab");
        const RealDrive r = real_drive(drive);
        w.app.data["disks"] = Rec::array({r.dk});
        DriveCard* c = drivekit::card(w.app, r.dk);
        w.app._drive_boxes(c, r.dk, r.pair);

        QStringList places;  // "place: state" for every place that states the drive's condition
        std::optional<disk_rings::RingsResult> rings;
        if (!scan.isEmpty()) {
            const Rec n = json(scan);
            std::array<int, 7> counts{};
            for (std::size_t i = 0; i < 7; ++i) counts[i] = static_cast<int>(*rec::whole(n[i]));
            w.app.surf_scan = ended_scan(counts, rec::str(rec::get(r.dk, "name")));
            w.app.tabs->set("Storage");
            rings = disk_rings::show(w.app, *w.app.surf_scan, false);
            QVERIFY(rings);
            w.app.surface_finished();
            places << "rings: " + QString::fromStdString(rings->state)
                   << "ring headline: " +
                          QString::fromStdString(state_of_words(QString::fromStdString(rings->headline)))
                   << "rings' verdict line: " +
                          QString::fromStdString(state_of_words(
                              w.app.rings_box->findChild<ui::Label*>("verdict")->text().section("  ·  ", 0,
                                                                                                0)));
            const QString popup =
                QString::fromStdString(disk_rings::disk_popup_text(*w.app.surf_scan, *rings))
                    .section('\n', 0, 0);
            places << "pop-up: " +
                          QString::fromStdString(state_of_words(popup.section("Disk test finished — ", 1)));
        }
        places << "badge: " + QString::fromStdString(state_of_words(drivekit::badge(c)))
               << "banner: " + QString::fromStdString(state_of_banner(drivekit::alarm(c)));
        ui::Tile* t = w.app.tile["dsk"];
        places << "tile: " + QString::fromStdString(t->_last ? state_of_colour(std::get<2>(*t->_last)) : "?");
        const std::string name = rec::str(rec::get(r.dk, "name"));
        std::string line_state = "none";
        for (const eng::Verdict& l : w.app._summary_lines().first)
            if (l.text.rfind(name + ": ", 0) == 0) line_state = l.state;
        // A good drive needs no line of its own in the overall verdict's problems, but has one.
        places << "summary line: " + QString::fromStdString(line_state);
        const auto_::Findings f = auto_::findings(w.app);
        places << "overall verdict: " + QString::fromStdString(f.state);
        std::string results_state = "none", results_text;
        for (const auto_::ResultSection& s : f.sections)
            if (s.title == "Storage")
                for (const auto_::ResultRow& row : s.rows)
                    if (row.key == name) {
                        results_state = row.state;
                        results_text = row.value;
                    }
        places << "results window: " + QString::fromStdString(results_state);

        QStringList want;
        for (const QString& p : places) want << p.section(": ", 0, 0) + ": " + state;
        QCOMPARE(places, want);

        // The words: the drive problem, and the same in the results window and the report.
        QCOMPARE(drivekit::problem(w.app, "0"), problem.isEmpty() ? QString() : state + ": " + problem);
        const std::string words = problem.isEmpty() ? eng::disk_verdict(r.dk).text : problem.toStdString();
        QVERIFY2(QString::fromStdString(results_text).endsWith(QString::fromStdString(" · " + words)),
                 results_text.c_str());
        const vesk_report_page::Rows report = vesk_report_page::storage_rows(
            w.app.data["disks"], w.app.drive_detail, Rec::object(), *w.app.drive_problems);
        QCOMPARE(report.size(), std::size_t(1));
        QVERIFY2(QString::fromStdString(report[0].second).endsWith(QString::fromStdString(" · " + words)),
                 report[0].second.c_str());

        auto box = viewkit::texts(c->body->findChild<QWidget*>("ESTIMATED LIFE LEFT"));
        QCOMPARE(box.value(1), life);
    }

    // The words of every place come from the drive's one state, as its colour does: a drive
    // judged from its own SMART data reads its own judgement also where Windows keeps no
    // reliability record for it (no administrator rights, a bridge that hides it) or could
    // not tell its health; Windows' "not reported" words stand only where nothing judged it.
    void the_words_follow_the_state_data() {
        QTest::addColumn<QString>("drive");
        QTest::addColumn<bool>("counter");    // Windows keeps a reliability record for the drive
        QTest::addColumn<QString>("health");  // Windows' health status
        QTest::addColumn<bool>("data");       // the drive's own SMART data came back
        QTest::addColumn<QString>("state");   // the one state: card, tile, summary, results window
        QTest::addColumn<QString>("words");   // what the summary, results window and report say
        const QString sound = "No errors reported.";
        testkit::row("no reliability record, its own log read", "kingston_kc400", false, "Healthy", true,
                     "good", sound);
        testkit::row("no reliability record, an NVMe log read", "nvme_clean", false, "Healthy", true, "good",
                     sound);
        testkit::row("Windows could not tell, its own log read", "kingston_kc400", true, "Unknown", true,
                     "good", sound);
        testkit::row("no record and Windows could not tell, its own log read", "kingston_kc400", false,
                     "Unknown", true, "good", sound);
        testkit::row("no record and no data", "kingston_kc400", false, "Healthy", false, "unknown",
                     "Health details need administrator rights or aren't reported by this drive.");
        testkit::row("Windows could not tell and no data", "kingston_kc400", true, "Unknown", false,
                     "unknown", "Windows could not determine the drive's health.");
        testkit::row("no record, a worn drive's own log", "samsung_850evo_worn", false, "Healthy", true,
                     "warn", "needs attention: worn out: 15% life left");
    }
    void the_words_follow_the_state() {
        QFETCH(QString, drive);
        QFETCH(bool, counter);
        QFETCH(QString, health);
        QFETCH(bool, data);
        QFETCH(QString, state);
        QFETCH(QString, words);
        viewkit::Window w("drive_lab");
        RealDrive r = real_drive(drive);
        r.dk["smart"] = counter;
        r.dk["health"] = health.toStdString();
        if (!counter) r.dk["temp"] = nullptr, r.dk["hours"] = nullptr;
        w.app.data = json(R"({"battery": null, "memory": null,
                              "system": {"maker": "Lenvaro", "model": "T14", "activation": "Activated"}})");
        w.app.data["disks"] = Rec::array({r.dk});
        DriveCard* c = drivekit::card(w.app, r.dk);
        w.app._drive_boxes(c, r.dk, std::nullopt);
        w.app._drive_boxes(c, r.dk, data ? r.pair : SmartPair{r.pair.kind, nullptr});
        const std::string name = rec::str(rec::get(r.dk, "name"));

        QStringList places;  // "place: state"
        places << "badge: " + QString::fromStdString(state_of_words(drivekit::badge(c)));
        ui::Tile* t = w.app.tile["dsk"];
        // The tile follows the cards once a card has a health figure to show.
        if (w.app.drive_detail.contains("0"))
            places << "tile: " +
                          QString::fromStdString(t->_last ? state_of_colour(std::get<2>(*t->_last)) : "?");
        std::string line = "none";
        QString line_words;
        for (const eng::Verdict& l : w.app._summary_lines().first)
            if (l.text.rfind(name + ": ", 0) == 0) {
                line = l.state;
                line_words = QString::fromStdString(l.text.substr(name.size() + 2));
            }
        // The summary lists every drive it judged; one nothing judged has no line.
        places << "summary line: " + QString::fromStdString(line);
        std::string results_state = "none", results_text;
        for (const auto_::ResultSection& sec : auto_::findings(w.app).sections)
            if (sec.title == "Storage")
                for (const auto_::ResultRow& row : sec.rows)
                    if (row.key == name) results_state = row.state, results_text = row.value;
        places << "results window: " + QString::fromStdString(results_state);
        QStringList want;
        for (const QString& p : places)
            want << p.section(": ", 0, 0) + ": " +
                        (p.startsWith("summary line") && state == "unknown" ? QString("none") : state);
        QCOMPARE(places, want);

        if (state != "unknown") QCOMPARE(line_words, words);
        QVERIFY2(QString::fromStdString(results_text).endsWith(" · " + words), results_text.c_str());
        const QString page = QString::fromStdString(w.app._report_html());
        QVERIFY2(page.contains(
                     QString::fromStdString(vesk_report_page::escape(" · " + words.toStdString()) + "</td>")),
                 "the report row does not end with the drive's words");
    }

    // The Power-ons chip of real drives: 192 counts the shutdowns that were not clean, but
    // on hard disks it can be the power-off retract count, kept beside the head parkings:
    // more than the power-ons, which no count of unclean shutdowns can be.
    void power_ons_of_real_drives_data() {
        QTest::addColumn<QString>("drive");
        QTest::addColumn<QString>("chip");
        testkit::row("Hitachi: 192 is the retract count (47,436 beside 92 power-ons)", "hdd_one_realloc",
                     "92 · times it was switched on");
        testkit::row("Hitachi, failing: 6,244 beside 86 power-ons", "hitachi_failing",
                     "86 · times it was switched on");
        testkit::row("Phison SSD: 192 unclean shutdowns", "kingston_kc400",
                     "2,606 · 953 without a clean shutdown");
        testkit::row("Intel SSD: 192 unclean shutdowns", "intel_233_raw0",
                     "485 · 9 without a clean shutdown");
        testkit::row("Crucial SSD: 174 unexpected power losses", "crucial_202",
                     "4,193 · 229 without a clean shutdown");
    }
    void power_ons_of_real_drives() {
        QFETCH(QString, drive);
        QFETCH(QString, chip);
        viewkit::Window w("drive_lab");
        const RealDrive r = real_drive(drive);
        QString got = "no chip";
        for (const disk_view::StatChip& c :
             disk_view::stats(w.app, r.dk, "ata", r.pair.data, std::nullopt, ""))
            if (c.label == "Power-ons") got = QString::fromStdString(c.value + " · " + c.hint);
        QCOMPARE(got, chip);
    }

    // The verdict of a scan's scores counts for the drive, with its reason: a drive the scan
    // found slow, and one whose health is below 70 from wear alone, read "warn", as the rings
    // do; one worn below 40 still reads "warn", not "bad".
    void the_scans_scores_count_data() {
        QTest::addColumn<int>("used");        // the NVMe log's percentage used
        QTest::addColumn<QString>("counts");  // the scan's read-time classes
        QTest::addColumn<bool>("slow");       // the scan read nothing fast enough: no bytes counted
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("headline");
        testkit::row("sound", 3, "[1000, 0, 0, 0, 0, 0, 0]", false, "", "Good");
        testkit::row("reads slowly", 3, "[0, 1000, 0, 0, 0, 0, 0]", true,
                     "warn: needs attention: bad-sector scan: reads slowly (performance 48%)", "Watch it");
        testkit::row("half worn", 45, "[1000, 0, 0, 0, 0, 0, 0]", false,
                     "warn: needs attention: wearing out: 55% life left", "Watch it");
        testkit::row("worn out below 40: warn, not bad", 85, "[1000, 0, 0, 0, 0, 0, 0]", false,
                     "warn: needs attention: worn out: 15% life left", "Watch it");
    }
    void the_scans_scores_count() {
        QFETCH(int, used);
        QFETCH(QString, counts);
        QFETCH(bool, slow);
        QFETCH(QString, problem);
        QFETCH(QString, headline);
        viewkit::Window w("drive_lab");
        const Rec dk = json(R"({"number": "0", "name": "NVME ONE", "bus": "NVMe", "media": "SSD",
                                "health": "Healthy", "size": 512110190592, "smart": true})");
        w.app.data["disks"] = Rec::array({dk});
        DriveCard* c = drivekit::card(w.app, dk);
        const Rec log{{"critical_warning", 0},   {"available_spare", 100}, {"spare_threshold", 10},
                      {"percentage_used", used}, {"media_errors", 0},      {"critical_temp_minutes", 0}};
        w.app._drive_boxes(c, dk, SmartPair{"nvme", log});
        const Rec n = json(counts);
        std::array<int, 7> cls{};
        for (std::size_t i = 0; i < 7; ++i) cls[i] = static_cast<int>(*rec::whole(n[i]));
        w.app.surf_scan = ended_scan(cls, "NVME ONE");
        if (slow) w.app.surf_scan->read_bytes = 0;
        w.app.tabs->set("Storage");
        const auto rings = disk_rings::show(w.app, *w.app.surf_scan, false);
        QVERIFY(rings);
        w.app.surface_finished();
        QCOMPARE(drivekit::problem(w.app, "0"), problem);
        QCOMPARE(QString::fromStdString(rings->headline), headline);
        QCOMPARE(QString::fromStdString(state_of_words(drivekit::badge(c))),
                 QString::fromStdString(rings->state));
    }

    // Where each maker keeps a SATA SSD's life left, read from real drives: the figure, the
    // start of Health % and the reason that names it.
    void life_left_where_the_maker_keeps_it_data() {
        QTest::addColumn<QString>("drive");
        QTest::addColumn<int>("left");  // -1: not reported
        testkit::row("Intel, 233 normalised", "intel_dc_s3500_worn", 70);
        testkit::row("Intel, 233 with raw 0", "intel_233_raw0", 100);
        testkit::row("Samsung, 177", "samsung_177", 97);
        testkit::row("Samsung worn, 177", "samsung_850evo_worn", 15);
        testkit::row("Samsung data-centre, 177 beside 202 at 100", "samsung_sm843t", 95);
        testkit::row("Crucial, 202", "crucial_202", 98);
        testkit::row("Kingston KC400, 231 raw beside 100", "kingston_kc400", 88);
        testkit::row("Kingston A400, 231", "kingston_a400", 93);
        testkit::row("Transcend, 169 raw beside 177 at 100", "transcend_smi", 97);
        testkit::row("Crucial past its rated life, 202's raw at 128", "crucial_mx500_past_rating", 0);
        testkit::row("Micron without 202: the generic order finds 177", "micron_177_no_202", 94);
        testkit::row("Phison of another brand, 231 raw beside 100", "phison_other_brand", 97);
        testkit::row("the same, worn", "phison_other_brand_2", 21);
        testkit::row("SandForce, 231 normalised beside a raw of 1", "sandforce_231", 96);
        testkit::row("SanDisk, 233 counts writes", "sandisk_ultra2", -1);
        testkit::row("WD, 233 counts writes", "wd_red_sa500", -1);
    }
    void life_left_where_the_maker_keeps_it() {
        QFETCH(QString, drive);
        QFETCH(int, left);
        const RealDrive r = real_drive(drive);
        const auto got = disk_rings::ata_life_left(r.pair.data, rec::str(rec::get(r.dk, "name")));
        QCOMPARE(got ? static_cast<int>(*got) : -1, left);
        const disk_rings::SmartHealth sh = disk_rings::smart_health(r.dk, "ata", r.pair.data);
        QCOMPARE(sh.start, std::int64_t(left < 0 ? 100 : left));
        QCOMPARE(QString::fromStdString(sh.reasons.at(0)),
                 left < 0 ? QString("wear not reported by the drive")
                          : QString("%1% of its rated life used").arg(100 - left));
    }

    // The whole road on a bench of five real drives: the program reads the disks, fetches
    // their SMART data through the stand-in storage driver, paints their cards, and the
    // saved report names each drive's own verdict.
    void the_report_of_five_real_drives() {
        viewkit::Window w("real_drives");
        for (const auto& job : App::default_inventory())
            if (job.first == "disks") w.app.inventory = {job};
        w.app.run_checks();
        QTRY_VERIFY_WITH_TIMEOUT(
            w.app.drive_cards.size() == 5 && std::all_of(w.app.drive_cards.begin(), w.app.drive_cards.end(),
                                                         [](const auto& c) { return c && c->smart; }),
            20000);
        const QString page = QString::fromStdString(w.app._report_html());
        auto row = [&page](const std::string& key) {
            const QString head =
                QString::fromStdString("<tr><th>" + vesk_report_page::escape(key) + "</th><td>");
            const qsizetype at = page.indexOf(head);
            if (at < 0) return QString("no row");
            const qsizetype from = at + head.size();
            return page.mid(from, page.indexOf("</td>", from) - from);
        };
        auto text = [](const std::string& t) { return QString::fromStdString(vesk_report_page::escape(t)); };
        QCOMPARE(row("Samsung SSD 970 EVO 500GB"),
                 text("500 GB · health 40% · 35 °C · FAILING, back up now: 7 media errors (data it could not "
                      "read or write)"));
        QCOMPARE(row("Samsung SSD 850 EVO 250GB"),
                 text("250 GB · health 15% · 31 °C · needs attention: worn out: 15% life left"));
        QCOMPARE(row("Hitachi HDS721010KLA330"),
                 text("1.0 TB · health 70% · 48 °C · needs attention: Reallocated sectors: 1, Reallocation "
                      "events: 1"));
        QCOMPARE(
            row("Hitachi HDS721050DLE630"),
            text("500 GB · health 10% · 25 °C · FAILING, back up now: the drive's own failure prediction "
                 "says it is FAILING; Reallocated sectors: 1,975, Reallocation events: 3,831, Pending "
                 "sectors: 8"));
        QCOMPARE(row("KINGSTON SKC400S37512G"), text("512 GB · health 88% · 30 °C · No errors reported."));
        // The Overview tile: the lowest health, in the worst state.
        ui::Tile* t = w.app.tile["dsk"];
        QVERIFY(t->_last);
        QCOMPARE(std::get<0>(*t->_last), std::string("10%"));
        QCOMPARE(state_of_colour(std::get<2>(*t->_last)), std::string("bad"));
    }
};

QTEST_MAIN(TestDriveState)
#include "test_drive_state.moc"
