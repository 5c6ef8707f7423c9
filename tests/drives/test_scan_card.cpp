// The Storage tab's bad-sector scan card: the block map touches only the cells that changed,
// the overlay's progress text, the drive menu and its default, the refusals of a start, a
// scan of a profile drive with faults from the button to its recorded result, the end of a
// scan that read nothing, the overlay's bar when a scan ends, and texts that wrap to the
// width they are laid out at.
#include <QProgressBar>
#include <QtTest>

#include "app/App.h"
#include "app/ui.h"
#include "drives/vesk_disk_rings.h"
#include "drives/vesk_disk_surface.h"
#include "drives/vesk_rings_view.h"
#include "drives/vesk_surface_card.h"
#include "engine/eng_drives.h"
#include "kit/ui_dialogs.h"
#include "platform/win_user.h"
#include "shared_panels/vesk_progress.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"
#include "tests/views/views_kit.h"

Q_DECLARE_METATYPE(std::string)

using testkit::json;

namespace {

const char* LAB_DISKS = R"([{"number": "0", "name": "LAB", "bus": "SATA", "media": "SSD", "size": 78643200,
                            "smart": false}])";

// Faults that make each of `blocks` read in 250 ms every time, slow even when read twice:
// three of them make a scan end "warn".
QString slow_blocks(std::initializer_list<int> blocks) {
    QStringList f;
    for (int b : blocks)
        f << QString(R"({"offset": %1, "length": 4096, "attempts": [250]})").arg(qint64(b) * surf::BLOCK);
    return "[" + f.join(", ") + "]";
}

// True when `l` is laid out at the width it wraps at, and that width reaches its parent's
// right edge less `right` pixels: the label takes the room it is given, no narrower.
bool fills(const ui::Label* l, int right) {
    return l && l->isVisible() && l->wrap() == l->width() &&
           l->geometry().right() == l->parentWidget()->width() - 1 - right;
}

QString why(const ui::Label* l) {
    if (!l) return "no label";
    return QString("wrap %1, at x %2 width %3 in %4")
        .arg(l->wrap())
        .arg(l->x())
        .arg(l->width())
        .arg(l->parentWidget()->width());
}

}  // namespace

class TestScanCard : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        ui::dialog_seam() = {};
        ui::dialog_seam().active = true;
        win::clear_user_records();
    }

    // A drawing with every bin changed touches all 600 cells, one with none changed touches
    // none, one with a few changed only those; a new width or a forced drawing redraws all.
    void the_map_touches_only_what_changed() {
        QWidget host;
        auto* map = new surfc::BlockMap(&host);
        map->resize(1002, map->height());
        std::vector<int> bins(surf::BINS, -1);
        map->draw(bins, false);
        QCOMPARE(map->touched(), 600);
        map->draw(bins, false);
        QCOMPARE(map->touched(), 0);
        std::vector<int> all(surf::BINS, 0);
        map->draw(all, false);
        QCOMPARE(map->touched(), 600);
        all[7] = 6;
        all[599] = 3;
        map->draw(all, false);
        QCOMPARE(map->touched(), 2);
        QCOMPARE(map->drawn(), all);
        map->draw(all, true);
        QCOMPARE(map->touched(), 600);
        map->resize(702, map->height());
        map->draw(all, false);
        QCOMPARE(map->touched(), 600);
    }

    void cell_geometry_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("bin");
        QTest::addColumn<QRectF>("cell");
        testkit::row("1002 px, bin 0", 1002, 0, QRectF(1, 1, 18, 13));
        testkit::row("1002 px, bin 49 top right", 1002, 49, QRectF(981, 1, 18, 13));
        testkit::row("1002 px, bin 50 second row", 1002, 50, QRectF(1, 16, 18, 13));
        testkit::row("702 px, bin 599 bottom right", 702, 599, QRectF(687, 166, 12, 13));
        testkit::row("narrower than 200 px counts as 200", 80, 1, QRectF(4.96, 1, 1.96, 13));
    }
    void cell_geometry() {
        QFETCH(int, width);
        QFETCH(int, bin);
        QFETCH(QRectF, cell);
        QWidget host;
        auto* map = new surfc::BlockMap(&host);
        map->resize(width, map->height());
        const QRectF got = map->cell(bin);
        QVERIFY2(
            std::abs(got.x() - cell.x()) < 1e-9 && got.y() == cell.y() &&
                std::abs(got.width() - cell.width()) < 1e-9 && got.height() == cell.height(),
            qPrintable(QString("%1 %2 %3 %4").arg(got.x()).arg(got.y()).arg(got.width()).arg(got.height())));
    }

    void progress_texts_data() {
        QTest::addColumn<qint64>("blocks");
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("eta");  // below 0: none
        QTest::addColumn<qint64>("bad");
        QTest::addColumn<QString>("text");
        testkit::row("all pieces", qint64(12345), 412.6, 95.4, qint64(2),
                     "12,345 blocks · 413 MB/s · 1:35 left · 2 UNREADABLE");
        testkit::row("minutes not wrapped into hours", qint64(1), 0.0, 8107.0, qint64(0),
                     "1 blocks · 0 MB/s · 135:07 left");
        testkit::row("no estimate, unreadable without separator", qint64(1234567), 412.5, -1.0, qint64(1234),
                     "1,234,567 blocks · 412 MB/s · 1234 UNREADABLE");
        testkit::row("half rounds to even", qint64(0), 1413.5, 0.0, qint64(0),
                     "0 blocks · 1,414 MB/s · 0:00 left");
    }
    void progress_texts() {
        QFETCH(qint64, blocks);
        QFETCH(double, speed);
        QFETCH(double, eta);
        QFETCH(qint64, bad);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(surfc::progress_text(
                     blocks, speed, eta < 0 ? std::nullopt : std::optional<double>(eta), bad)),
                 text);
    }

    // The menu's drives and its default; a choice survives a refill that offers it again.
    void the_drive_menu_data() {
        QTest::addColumn<QString>("disks");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QString>("chosen");
        const char* a = R"({"number": "10", "name": "A", "bus": "NVMe", "size": 512110190592})";
        const char* b = R"({"number": "2", "name": "B", "bus": "SATA", "size": 1000204886016})";
        const char* u = R"({"number": "1", "name": "U", "bus": "USB", "size": 31914983424})";
        testkit::row(
            "internal disks first, numbers as whole numbers", QString("[%1, %2, %3]").arg(a, b, u),
            QStringList{"Disk 10: A · 512 GB · NVMe", "Disk 2: B · 1.0 TB · SATA", "Disk 1: U · 32 GB · USB"},
            "Disk 2: B · 1.0 TB · SATA");
        testkit::row("only USB: the lowest of them",
                     QString(R"([{"number": "3", "name": "X", "bus": "SD", "size": 1}, %1])").arg(u),
                     QStringList{"Disk 3: X · 0 GB · SD", "Disk 1: U · 32 GB · USB"},
                     "Disk 1: U · 32 GB · USB");
        testkit::row("a lower-case bus counts as internal; missing fields read None",
                     QString(R"([%1, {"size": 2000000000}])")
                         .arg(R"({"number": "1", "name": "U", "bus": "usb", "size": 5})"),
                     QStringList{"Disk 1: U · 0 GB · usb", "Disk None: None · 2 GB · None"},
                     "Disk None: None · 2 GB · None");
        testkit::row("no usable disk: the menu keeps its text",
                     R"([{"number": "0", "size": 0}, {"number": "1"}])", QStringList{"Reading drives…"},
                     "Reading drives…");
    }
    void the_drive_menu() {
        QFETCH(QString, disks);
        QFETCH(QStringList, labels);
        QFETCH(QString, chosen);
        viewkit::Window w("drive_lab");
        w.app.data["disks"] = json(disks);
        surfc::drives_refreshed(w.app);
        QStringList got;
        for (const std::string& v : w.app.surf_menu->values()) got << QString::fromStdString(v);
        QCOMPARE(got, labels);
        QCOMPARE(QString::fromStdString(w.app.surf_menu->get()), chosen);
        if (labels.size() < 2) return;
        w.app.surf_menu->set(labels.first().toStdString());
        surfc::drives_refreshed(w.app);
        QCOMPARE(QString::fromStdString(w.app.surf_menu->get()), labels.first());
        QCOMPARE(QString::fromStdString(rec::text(surfc::_chosen(w.app)["number"])),
                 labels.first().section(':', 0, 0).mid(5));
    }

    // The count-up's steps, a half going to the even neighbour, and the grade words.
    void count_up_data() {
        QTest::addColumn<double>("final");
        QTest::addColumn<QStringList>("steps");
        testkit::row("to 87", 87.0,
                     QStringList{"6%", "12%", "19%", "25%", "31%", "37%", "44%", "50%", "56%", "62%", "68%",
                                 "75%", "81%", "87%"});
        testkit::row(
            "to 7", 7.0,
            QStringList{"0%", "1%", "2%", "2%", "2%", "3%", "4%", "4%", "4%", "5%", "6%", "6%", "6%", "7%"});
        testkit::row("to 0", 0.0, QStringList(14, "0%"));
    }
    void count_up() {
        QFETCH(double, final);
        QFETCH(QStringList, steps);
        QStringList got;
        for (int i = 1; i <= 14; ++i) got << QString::fromStdString(disk_rings::step_text(final, i, 14));
        QCOMPARE(got, steps);
        QCOMPARE(disk_rings::grade_word(90), std::string("Excellent"));
        QCOMPARE(disk_rings::grade_word(89.9), std::string("Good"));
        QCOMPARE(disk_rings::grade_word(55), std::string("Fair"));
        QCOMPARE(disk_rings::grade_word(34), std::string("Failing"));
    }

    // The rings of an ended scan: placed once, replaced by a second show, sub texts wrapped to
    // their panel; nothing without a holder.
    void the_result_rings() {
        viewkit::Window w("drive_lab");
        w.app.data["disks"] = json(R"([{"number": "0", "name": "LAB", "bus": "SATA", "media": "SSD",
                                        "size": 78643200, "smart": false}])");
        auto scan = std::make_shared<surf::SurfaceScan>(0, "quick", 0.3, "LAB");
        scan->start();
        QVERIFY(scan->wait(20));
        ui::Frame* box = w.app.rings_box;
        QVERIFY(box && box->isHidden());
        w.app.tabs->set("Storage");
        QTest::qWait(150);
        auto res = disk_rings::show(w.app, *scan, false);
        QVERIFY(res);
        QVERIFY(!box->isHidden());
        auto* health = box->findChild<QWidget*>("ring_health");
        QVERIFY(health);
        QCOMPARE(health->findChild<ui::Label*>("sub")->text(),
                 QString("Wear not reported by the drive; no errors and no bad sectors."));
        QCOMPARE(health->findChild<ui::Label*>("word")->text(),
                 QString::fromStdString(disk_rings::grade_word(static_cast<double>(res->health))));
        QTest::qWait(50);
        health->resize(500, health->height());
        QCOMPARE(health->findChild<ui::Label*>("sub")->wrap(), 330);
        health->resize(300, health->height());
        QCOMPARE(health->findChild<ui::Label*>("sub")->wrap(), 160);
        QVERIFY(box->findChild<ui::Label*>("verdict")->text().startsWith(
            QString::fromStdString(res->headline) + "  ·  "));
        disk_rings::show(w.app, *scan, true);
        QCOMPARE(box->findChildren<QWidget*>("ring_health").size(), qsizetype(1));
        delete box;
        QVERIFY(!disk_rings::show(w.app, *scan));
    }

    // Starts that are refused change nothing they should not; a full scan asks first.
    void refusals() {
        viewkit::Window w("drive_lab");
        w.app.data["disks"] = json(R"([{"number": "0", "name": "LAB", "bus": "SATA", "media": "HDD",
                                        "size": 78643200}])");
        surfc::drives_refreshed(w.app);

        // A declined full scan: the hard-disk line, no scan.
        ui::dialog_seam().answers = {false};
        QVERIFY(!surfc::start_surface(w.app, "full"));
        QCOMPARE(ui::dialog_seam().shown.size(), std::size_t(1));
        QVERIFY(
            ui::dialog_seam().shown[0].text.contains("Disk 0: LAB · 0 GB · SATA\n\nA hard disk takes about"));
        QVERIFY(!w.app.surf_scan);

        // A running scan: a second start changes nothing.
        w.box.write_profile("disks.json",
                            R"({"disks": [{"number": 0, "length": 78643200, "throttle_mb_s": 5}]})");
        QVERIFY(surfc::start_surface(w.app, "quick", 30, true));
        auto first = w.app.surf_scan;
        QVERIFY(!w.app.surf_btn_q->isEnabled() && w.app.surf_btn_s->isEnabled());
        QVERIFY(!surfc::start_surface(w.app, "quick", 30, true));
        QCOMPARE(w.app.surf_scan, first);
        surfc::stop_surface(w.app);
        QTRY_VERIFY(!first->running() && first->_reported);
        QVERIFY(w.app.surf_btn_q->isEnabled() && !w.app.surf_btn_s->isEnabled());

        // No usable disk: nothing starts, nothing is shown.
        const std::size_t boxes = ui::dialog_seam().shown.size();
        w.app.data["disks"] = json(R"([{"number": "0", "size": 0}])");
        QVERIFY(!surfc::start_surface(w.app, "quick"));
        QCOMPARE(w.app.surf_scan, first);
        QCOMPARE(ui::dialog_seam().shown.size(), boxes);

        // Without administrator rights: a quiet start records the skip without a message.
        w.box.set_machine(Rec{{"admin", false}});
        w.app.data["disks"] = json(R"([{"number": "0", "name": "LAB", "size": 78643200}])");
        QVERIFY(!surfc::start_surface(w.app, "quick", 30, true));
        QCOMPARE(ui::dialog_seam().shown.size(), boxes);
        QCOMPARE(QString::fromStdString(rec::str(w.app.results["surface"]["short"])),
                 QString("needs administrator"));
        QVERIFY(!surfc::start_surface(w.app, "quick"));
        QCOMPARE(ui::dialog_seam().shown.size(), boxes + 1);
        QCOMPARE(w.app.surf_scan, first);
    }

    // A full scan of a small profile drive with two unreadable blocks: the buttons run and come
    // back, the map shows crosses where the legend counts them, the result is recorded once.
    void a_scan_with_bad_blocks() {
        viewkit::Window w("drive_lab");
        w.box.write_profile("disks.json",
                            R"({"disks": [{"number": 0, "length": 78643200, "faults": [
                                {"offset": 0, "length": 4096, "attempts": ["fail"]},
                                {"offset": 52428800, "length": 4096, "attempts": ["fail"]}]}]})");
        w.app.data["disks"] = json(R"([{"number": "0", "name": "LAB", "bus": "SATA", "media": "SSD",
                                        "size": 78643200, "health": "Healthy", "smart": false}])");
        w.app._show_drives(w.app.data["disks"]);
        ui::dialog_seam().answers = {true};
        w.app.surf_btn_f->click();
        QVERIFY(w.app.surf_scan);
        QTRY_VERIFY_WITH_TIMEOUT(w.app.surf_scan->_reported, 20000);
        QCOMPARE(w.app.surf_scan->state(), std::string("done"));
        QCOMPARE(w.app.surf_scan->counts[6].load(), std::int64_t(2));
        QCOMPARE(w.app.surf_leg[6]->text(), QString("2"));
        const std::vector<int>& drawn = w.app.surf_canvas->drawn();
        QCOMPARE(std::count(drawn.begin(), drawn.end(), 6), std::ptrdiff_t(2));
        QCOMPARE(drawn[0], 6);
        QVERIFY(w.app.surf_btn_q->isEnabled() && !w.app.surf_btn_s->isEnabled());
        const Rec& r = w.app.results["surface"];
        QCOMPARE(QString::fromStdString(rec::str(r["verdict"])), QString("bad"));
        QCOMPARE(w.app.surf_status->text(), QString::fromStdString(w.app.surf_scan->verdict().long_text));
        // The drive card is repainted with the scan's reason.
        QVERIFY(w.app.drive_problems && w.app.drive_problems->count("0"));

        // A theme switch keeps the ended scan on the rebuilt card.
        const std::string other = w.app.theme == "dark" ? "light" : "dark";
        w.app._set_theme(other);
        QTRY_VERIFY(w.app.theme == other && w.app.surf_leg.size() == 7 && w.app.surf_leg[6] &&
                    w.app.surf_leg[6]->text() == "2");
    }

    // A scan that read no block has nothing to score: no rings (an earlier scan's go) and no
    // pop-up, and the overlay says what the status line says. Only a scan the tester stopped
    // says "Stopped".
    void a_scan_that_reads_nothing_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<bool>("stop_first");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("word");
        testkit::row("an empty drive", "full", 60, qint64(0), false, "done", "Nothing read");
        testkit::row("a quick scan without time", "quick", 0, qint64(78643200), false, "done",
                     "Nothing read");
        testkit::row("stopped before the first read", "full", 60, qint64(78643200), true, "stopped",
                     "Stopped");
    }
    void a_scan_that_reads_nothing() {
        QFETCH(QString, mode);
        QFETCH(int, seconds);
        QFETCH(qint64, length);
        QFETCH(bool, stop_first);
        QFETCH(QString, state);
        QFETCH(QString, word);
        viewkit::Window w("drive_lab");
        w.box.write_profile("disks.json", QString(R"({"disks": [{"number": 0, "length": %1},
                                                       {"number": 1, "length": 78643200}]})")
                                              .arg(length)
                                              .toStdString());
        w.app.data["disks"] = json(LAB_DISKS);
        surfc::drives_refreshed(w.app);
        w.app.tabs->set("Storage");
        // The rings of an earlier scan of another disk.
        auto earlier = std::make_shared<surf::SurfaceScan>(1, "quick", 0.3, "OTHER");
        earlier->start();
        QVERIFY(earlier->wait(20));
        QVERIFY(disk_rings::show(w.app, *earlier, false));
        QVERIFY(w.app.rings_box->findChild<QWidget*>("ring_perf"));

        const QString title = "Bad-sector scan · " + mode;
        if (stop_first) {
            // Stopped before the worker reached its first block.
            auto scan = std::make_shared<surf::SurfaceScan>(0, mode.toStdString(), seconds, "LAB");
            scan->stop();
            scan->start();
            QVERIFY(scan->wait(20));
            w.app.surf_scan = scan;
            w.app._pp_open(title, "Disk 0: LAB · read only", QString::fromStdString(ui::C["drives"]), [] {});
            surfc::_record(w.app, *scan);
        } else {
            ui::dialog_seam().answers = {true};
            QVERIFY(surfc::start_surface(w.app, mode.toStdString(), seconds));
            QTRY_VERIFY_WITH_TIMEOUT(w.app.surf_scan->_reported, 20000);
        }
        const std::size_t asked = ui::dialog_seam().shown.size();
        const surf::SurfaceScan& s = *w.app.surf_scan;
        QCOMPARE(QString::fromStdString(s.state()), state);
        QCOMPARE(s.blocks(), std::int64_t(0));

        const QString said = "No block was read, so this scan says nothing about the drive's surface.";
        QCOMPARE(w.app.surf_status->text(), said);
        auto* pw = w.app.pp->w.get();
        QCOMPARE(pw->pct->text(), word);
        QCOMPARE(pw->head->text(), title + QString::fromUtf8(" — nothing read"));
        QCOMPARE(pw->status->text(), "LAB: " + said);
        QCOMPARE(QString::fromStdString(rec::str(w.app.results["surface"]["short"])),
                 QString("nothing read"));
        QVERIFY(!w.app.rings_box->findChild<QWidget*>("ring_perf"));
        QVERIFY(!w.app.rings_box->findChild<QWidget*>("rings_verdict"));
        // The finished panel's announcement: a beep, and no message box.
        QTRY_COMPARE_WITH_TIMEOUT(win::beeps_played().size(), std::size_t(1), 2000);
        QCOMPARE(ui::dialog_seam().shown.size(), asked);

        // Rebuilt by a theme switch, the card shows no rings for it either.
        w.app._set_theme(w.app.theme == "dark" ? "light" : "dark");
        QTRY_VERIFY(w.app.surf_status && w.app.surf_status->text() == said);
        QVERIFY(w.app.rings_box && !w.app.rings_box->findChild<QWidget*>("ring_perf"));
    }

    // When a scan ends the overlay's bar shows what was done: full for a scan that finished,
    // also one whose last poll saw it part-way, and the share reached for a stopped one.
    void the_bar_at_the_end_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("faults");
        QTest::addColumn<double>("read_mb_s");  // 0: unpaced
        QTest::addColumn<bool>("stop");
        testkit::row("a short full scan that finishes", "full", 60, slow_blocks({0, 1, 2}), 0.0, false);
        testkit::row("a quick scan that finishes", "quick", 3, slow_blocks({0, 4, 8}), 0.0, false);
        testkit::row("a full scan stopped part-way", "full", 60, "[]", 20.0, true);
        testkit::row("a quick scan stopped part-way", "quick", 30, "[]", 20.0, true);
    }
    void the_bar_at_the_end() {
        QFETCH(QString, mode);
        QFETCH(int, seconds);
        QFETCH(QString, faults);
        QFETCH(double, read_mb_s);
        QFETCH(bool, stop);
        viewkit::Window w("drive_lab");
        w.box.write_profile(
            "disks.json", QString(R"({"disks": [{"number": 0, "length": 78643200, "faults": %1%2}]})")
                              .arg(faults, read_mb_s > 0 ? QString(", \"read_mb_s\": %1").arg(read_mb_s) : "")
                              .toStdString());
        w.app.data["disks"] = json(LAB_DISKS);
        surfc::drives_refreshed(w.app);
        ui::dialog_seam().answers = {true};
        QVERIFY(surfc::start_surface(w.app, mode.toStdString(), seconds));
        auto scan = w.app.surf_scan;
        std::shared_ptr<vesk_progress::ProgressPanel::W> pw = w.app.pp->w;
        if (stop) {
            // Stopped a while after a poll, so that the last poll did not see where it ends.
            const double first = pw->frac;
            QTRY_VERIFY_WITH_TIMEOUT(pw->frac != first, 5000);
            QTest::qWait(200);
            surfc::stop_surface(w.app);
        }
        QTRY_VERIFY_WITH_TIMEOUT(scan->_reported, 20000);
        QCOMPARE(QString::fromStdString(scan->state()), QString(stop ? "stopped" : "done"));
        if (!stop) QCOMPARE(QString::fromStdString(scan->verdict().state), QString("warn"));
        const double done = !stop ? 1.0 : mode == "full" ? scan->progress.load() : scan->elapsed() / seconds;
        QVERIFY(done > 0);
        QCOMPARE(pw->bar->value(), static_cast<int>(done * ui::BAR_STEPS));
        QCOMPARE(pw->pct->text(), QString("Check"));
    }

    // Wrapped texts of the Storage tab take the width they are laid out at: the scan card's
    // status line after a theme switch rebuilt the window at its own size, and the drive
    // chips' hints after "Check again" repainted the cards while a scan ran.
    void texts_wrap_to_their_laid_out_width() {
        testkit::Sandbox box("default");
        App app;
        app.inventory = {{"disks", [] { return eng::disk_info(); }}};
        app.root->show();
        QTRY_VERIFY_WITH_TIMEOUT(!app.drive_cards.empty() && app.drive_cards[0] && app.drive_cards[0]->smart,
                                 20000);
        app.tabs->set("Storage");

        // A scan runs while the tester checks again: the drive cards are painted anew, on screen.
        QVERIFY(surfc::start_surface(app, "quick", 30, true));
        const QPointer<vesk_disk_view::DriveCard> old = app.drive_cards[0];
        app.run_checks();
        auto hints = [&] {
            std::vector<ui::Label*> out;
            for (const QPointer<vesk_disk_view::DriveCard>& c : app.drive_cards) {
                QWidget* g = c ? c->body->findChild<QWidget*>("chips") : nullptr;
                if (!g) continue;
                for (ui::Frame* f : g->findChildren<ui::Frame*>(QString(), Qt::FindDirectChildrenOnly)) {
                    const QList<ui::Label*> ls =
                        f->findChildren<ui::Label*>(QString(), Qt::FindDirectChildrenOnly);
                    if (!ls.isEmpty()) out.push_back(ls.last());  // the hint under the figure
                }
            }
            return out;
        };
        QTRY_VERIFY_WITH_TIMEOUT(old.isNull() && !app.drive_cards.empty() && app.drive_cards[0] &&
                                     app.drive_cards[0]->smart && hints().size() > 3,
                                 20000);
        QVERIFY(app.surf_scan->running());
        auto all_fill = [&] {
            const std::vector<ui::Label*> hs = hints();
            return std::all_of(hs.begin(), hs.end(), [](ui::Label* h) { return fills(h, 12); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(all_fill(), 3000);
        surfc::stop_surface(app);
        QTRY_VERIFY_WITH_TIMEOUT(app.surf_scan->_reported, 20000);
        QVERIFY(app.surf_status->text().startsWith("No unreadable or slow areas found"));

        // The theme switch builds the card while it is still narrow.
        const std::string other = app.theme == "dark" ? "light" : "dark";
        const QPointer<ui::Label> before = app.surf_status.data();
        app._set_theme(other);
        QTRY_VERIFY(before.isNull() && app.surf_status);
        app.tabs->set("Storage");
        QTRY_VERIFY2_WITH_TIMEOUT(fills(app.surf_status, 12), qPrintable(why(app.surf_status)), 3000);
        QVERIFY(app.surf_status->text().startsWith("No unreadable or slow areas found"));
        // A wider window gives it more room, a narrower one less.
        for (int dw : {200, -100}) {
            app.root->resize(app.root->width() + dw, app.root->height());
            QTRY_VERIFY2_WITH_TIMEOUT(fills(app.surf_status, 12), qPrintable(why(app.surf_status)), 3000);
        }
    }
};

QTEST_MAIN(TestScanCard)
#include "test_scan_card.moc"
