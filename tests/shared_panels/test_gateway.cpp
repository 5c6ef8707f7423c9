/*
 * Drives the App's progress calls (_pp_open, _pp_upd, _pp_finish) as a caller would and reads the
 * outcome from the panel's widgets, the recorded beeps and the captured dialogs. init() gives each
 * case a new sandbox and App with empty records, and cleanup() takes them down in reverse. The
 * data tables map a verdict and a share done to title, counter, colours and bar. The other cases
 * finish with no panel open and open one while a run-all is active. An open panel announces its
 * end a moment later through the event loop, so those checks poll or wait.
 */
#include <atomic>
#include <memory>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_clock.h"
#include "kit/ui_dialogs.h"
#include "platform/win_user.h"
#include "runall/vesk_health_auto.h"
#include "shared_panels/vesk_progress.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

namespace {
// The cast avoids integer division. The maximum must not be 0, which is what a bar in its busy
// state has.
double bar_frac(const App& a) {
    return a.pp->w->bar->value() / double(a.pp->w->bar->maximum());
}
// Takes the first match in the style sheet, so a background-color rule ahead of the text colour
// would be read instead. The result is upper case, so the expected hex value must be too; no match
// gives an empty string.
QString colour_of(QWidget* w) {
    return QRegularExpression("color: (#[0-9A-Fa-f]{6})").match(w->styleSheet()).captured(1).toUpper();
}
}  // namespace

class TestGateway : public QObject {
    Q_OBJECT
    std::unique_ptr<testkit::Sandbox> box;
    std::unique_ptr<App> app;

  private slots:
    // The seam is reset and switched on before the App exists, so a box raised during the case
    // lands in shown, and the beep count starts at zero.
    void init() {
        box = std::make_unique<testkit::Sandbox>();
        ui::dialog_seam() = {};
        ui::dialog_seam().active = true;
        win::clear_user_records();
        app = std::make_unique<App>();
    }
    // The App goes while its sandbox and clock source are still in place; only then is the source
    // dropped, so a fake time does not reach the next case.
    void cleanup() {
        app.reset();
        box.reset();
        vclock::set_source({});
    }

    // A task driven through the gateway from start to end on a fake clock, as a caller does
    // it: counter, time line with its estimate, Stop, the end look, Close.
    void a_task_from_open_to_close_data() {
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("counter");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("status_colour");
        QTest::addColumn<win::UINT>("beep");
        // Orange shares green's sound and differs in counter and colours; only red gets the error
        // sound. The status line keeps the plain text colour for green but takes the verdict's
        // colour for the other two.
        testkit::row("green", "good", QString::fromUtf8("✓  Drive speed test — 2,950 MB/s read"), "Passed",
                     "good", "text", win::MB_ICONASTERISK);
        testkit::row("orange", "warn", QString::fromUtf8("Drive speed test — 2,950 MB/s read"), "Check",
                     "warn", "warn", win::MB_ICONASTERISK);
        testkit::row("red", "bad", QString::fromUtf8("Drive speed test — 2,950 MB/s read"), "Failed", "bad",
                     "bad", win::MB_ICONHAND);
    }
    void a_task_from_open_to_close() {
        QFETCH(QString, verdict);
        QFETCH(QString, title);
        QFETCH(QString, counter);
        QFETCH(QString, colour);
        QFETCH(QString, status_colour);
        QFETCH(win::UINT, beep);
        const QDateTime start(QDate(2026, 12, 18), QTime(9, 0));
        // The window's reader threads ask the clock too, also after this case has ended:
        // the stand-in owns the time it hands out.
        auto at = std::make_shared<std::atomic<qint64>>(start.toMSecsSinceEpoch());
        vclock::set_source([at] { return QDateTime::fromMSecsSinceEpoch(at->load()); });
        // Seconds count from the start, not from the previous call: 12 and then 75 means 75 s in
        // all, hence "Took 1:15" at the end.
        auto set_now = [&](int secs) { at->store(start.addSecs(secs).toMSecsSinceEpoch()); };
        int stops = 0;
        app->_pp_open("Drive speed test", "C: · a 1 GB test file", QString::fromStdString(ui::C["drives"]),
                      [&] {
                          ++stops;
                          app->pp->cancelling();  // what the caller shows while its work winds down
                      });
        // Borrowed from the panel, so it is not used after the Close click.
        auto* w = app->pp->w.get();
        QCOMPARE(w->pct->text(), QString("0%"));
        QCOMPARE(colour_of(w->pct), QString::fromStdString(ui::C["drives"]));
        app->_pp_upd(0.1, "Writing the test file");
        QCOMPARE(w->pct->text(), QString("10%"));
        QCOMPARE(w->time->text(), QString("Elapsed 0:00"));  // too early for an estimate
        // A quarter done in 12 s puts the whole at 48 s, which leaves the 0:36 expected below.
        set_now(12);
        app->_pp_upd(0.25, "Reading it back");
        QCOMPARE(w->pct->text(), QString("25%"));
        QCOMPARE(w->status->text(), QString("Reading it back"));
        QCOMPARE(w->time->text(), QString::fromUtf8("Elapsed 0:12 · about 0:36 left"));
        QTest::mouseClick(w->cancel, Qt::LeftButton);
        QCOMPARE(stops, 1);
        QCOMPARE(w->status->text(), QString::fromUtf8("Cancelling…"));
        QVERIFY(!w->cancel->isEnabled());
        set_now(75);
        // Finishing after Stop was pressed still gives the full end look: the verdict decides, not
        // the earlier cancel.
        app->_pp_finish(verdict.toStdString(), "2,950 MB/s read",
                        "Sequential read 2,950 MB/s, write 1,480 MB/s.");
        QCOMPARE(w->head->text(), title);
        QCOMPARE(colour_of(w->head), QString::fromStdString(ui::C[colour.toStdString()]));
        QCOMPARE(w->pct->text(), counter);
        QCOMPARE(colour_of(w->status), QString::fromStdString(ui::C[status_colour.toStdString()]));
        QCOMPARE(w->time->text(), QString("Took 1:15"));
        QVERIFY(!w->cancel);
        auto buttons = w->row->findChildren<QPushButton*>();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons[0]->text(), QString("Close"));
        QTRY_COMPARE_WITH_TIMEOUT(win::beeps_played().size(), size_t(1), 2000);
        QCOMPARE(win::beeps_played()[0], beep);
        QVERIFY(ui::dialog_seam().shown.empty());
        // A QPointer turns null when its widget is deleted, so the check after the click proves
        // that the card is gone and not just hidden.
        QPointer<QWidget> card = w->ov;
        QTest::mouseClick(buttons[0], Qt::LeftButton);
        QVERIFY(card.isNull());
        // The panel object outlives its card and is merely inactive, which gives the late calls
        // below something to land on.
        QVERIFY(app->pp && !app->pp->active());
        app->_pp_upd(0.9, "late");  // reaches the closed panel and does nothing
        app->_pp_finish("good", "again", "");
        // Longer than the panel's announcement delay, so a beep from the second finish would have
        // been counted by now.
        QTest::qWait(250);
        QCOMPARE(win::beeps_played().size(), size_t(1));
    }

    void finish_by_verdict_data() {
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<double>("frac");
        QTest::addColumn<double>("done");  // below 0: the caller gives no share done
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("counter");
        QTest::addColumn<double>("bar");
        QTest::addColumn<QString>("colour");
        testkit::row("overheat late", "bad", 0.7, -1.0, "",
                     QString::fromUtf8("Processor stress test — overheating, 99 °C"), "Failed", 1.0, "bad");
        // only past half does a failure fill the bar
        testkit::row("overheat at half", "bad", 0.5, -1.0, "",
                     QString::fromUtf8("Processor stress test — overheating, 99 °C"), "Failed", 0.5, "bad");
        testkit::row("overheat early", "bad", 0.3, -1.0, "",
                     QString::fromUtf8("Processor stress test — overheating, 99 °C"), "Failed", 0.3, "bad");
        // Past half, yet the bar stays at 0.7: filling it belongs to "bad" alone, although
        // "unknown" shares its colour.
        testkit::row("did not run", "unknown", 0.7, -1.0, "",
                     QString::fromUtf8("Processor stress test — stopped"), "Stopped", 0.7, "bad");
        testkit::row("good", "good", 0.4, -1.0, "",
                     QString::fromUtf8("✓  Processor stress test — no throttling"), "Passed", 1.0, "good");
        testkit::row("info", "info", 0.4, -1.0, "", QString::fromUtf8("Processor stress test — note"),
                     "Check", 0.4, "warn");
        // The caller knows where the run ended: the bar shows that, not the last update.
        testkit::row("finished after the last update", "warn", 0.6, 1.0, "",
                     QString::fromUtf8("Processor stress test — note"), "Check", 1.0, "warn");
        // Also past half and "bad", but a given share done wins over the filling rule, so the bar
        // stands at 0.65 and not at 1.0.
        testkit::row("stopped past half with a failure", "bad", 0.6, 0.65, "",
                     QString::fromUtf8("Processor stress test — 2 unreadable areas"), "Failed", 0.65, "bad");
        testkit::row("stopped early", "info", 0.1, 0.12, "",
                     QString::fromUtf8("Processor stress test — stopped, nothing bad"), "Check", 0.12,
                     "warn");
        // The caller's own word takes the counter's place, where the verdict alone would have
        // given "Stopped".
        testkit::row("a word of its own", "unknown", 0.0, 1.0, "Nothing read",
                     QString::fromUtf8("Processor stress test — nothing read"), "Nothing read", 1.0, "bad");
    }
    void finish_by_verdict() {
        QFETCH(QString, verdict);
        QFETCH(double, frac);
        QFETCH(double, done);
        QFETCH(QString, word);
        QFETCH(QString, title);
        QFETCH(QString, counter);
        QFETCH(double, bar);
        QFETCH(QString, colour);
        app->_pp_open("Processor stress test", "60 s at full load", QString::fromStdString(ui::C["cpu"]),
                      [] {});
        QVERIFY(app->pp && app->pp->compact);
        QCOMPARE(app->pp->relwidth, 0.62);
        QCOMPARE(app->pp->w->cancel->text(), QString("Stop"));
        app->_pp_upd(frac, "running");
        // Everything after the first dash: "Processor stress test — stopped, nothing bad" yields
        // "stopped, nothing bad". The gateway has to rebuild the full title from this and the name
        // given at opening, adding the tick for "good".
        QString short_text = title.section(QString::fromUtf8(" — "), 1);
        app->_pp_finish(verdict.toStdString(), short_text, "detail text", QString(), true,
                        done < 0 ? std::nullopt : std::optional<double>(done), word);
        auto* w = app->pp->w.get();
        QCOMPARE(w->head->text(), title);
        QCOMPARE(w->pct->text(), counter);
        // Compared in thousandths, because the bar holds whole steps and the quotient need not
        // equal the expected double.
        QCOMPARE(qRound(bar_frac(*app) * 1000), qRound(bar * 1000));
        QCOMPARE(colour_of(w->head), QString::fromStdString(ui::C[colour.toStdString()]));
        QCOMPARE(w->status->text(), QString("detail text"));
        QTRY_COMPARE_WITH_TIMEOUT(win::beeps_played().size(), size_t(1), 2000);
        QVERIFY(ui::dialog_seam().shown.empty());  // no pop-up text: beep and raise only
    }

    void without_an_open_panel_only_a_popup_is_announced() {
        app->_pp_finish("good", "done", "");
        QTest::qWait(250);
        QVERIFY(win::beeps_played().empty());
        app->_pp_finish("bad", "done", "", "The drive has bad blocks.", false);
        // Checked without waiting: with no panel open, the beep and the box come within the call
        // itself.
        QCOMPARE(win::beeps_played(), std::vector<win::UINT>{win::MB_ICONHAND});
        QCOMPARE(ui::dialog_seam().shown.size(), size_t(1));
        QCOMPARE(ui::dialog_seam().shown[0].kind, ui::BoxKind::Error);
        // with an open panel the box follows the end state, not popup_ok
        app->_pp_open("Bad-sector scan · quick", "Disk 0 · read only", "#A855F7", [] {});
        app->_pp_finish("warn", "3 slow blocks", "Disk 0: slow", "Some blocks are slow.", false);
        QTRY_COMPARE_WITH_TIMEOUT(ui::dialog_seam().shown.size(), size_t(2), 2000);
        QCOMPARE(ui::dialog_seam().shown[1].kind, ui::BoxKind::Info);
        QCOMPARE(ui::dialog_seam().shown[1].text, QString("Some blocks are slow."));
    }

    void a_run_all_keeps_the_card_away_and_removes_an_open_one() {
        app->_pp_open("Drive speed test", "C:", "#A855F7", [] {});
        QPointer<QWidget> first = app->pp->w->ov;
        app->_pp_open("Drive speed test", "C:", "#A855F7", [] {});
        // Opening again deletes the earlier card at once, so two cards never stand over each
        // other.
        QVERIFY(first.isNull());
        QPointer<QWidget> second = app->pp->w->ov;
        app->runner->active = true;
        app->_pp_open("Processor stress test", "", "#F97316", [] {});
        // Here the panel object itself is gone, unlike after Close, so the update below has to
        // cope with a null pp.
        QVERIFY(!app->pp);
        QVERIFY(second.isNull());  // not left on screen with a live Stop button
        app->_pp_upd(0.5, "nowhere");
        // the layout requests that the removals posted find no panel object behind them
        app->root->resize(app->root->width() + 40, app->root->height());
        // Lets the posted requests run; one that still pointed at a deleted panel would be used
        // here.
        QTest::qWait(50);
    }
};

QTEST_MAIN(TestGateway)
#include "test_gateway.moc"
