/*
 * Tests ProgressPanel on a bare window, without the App around it. init() installs a clock that
 * reads g_now and at() moves it, so elapsed times and estimates are exact, while the panel's
 * ticker and its delayed announcement still run in real time and have to be waited for. The cases
 * follow a panel's life: show, update, cancel or close, finish, announcement. They look at the
 * record that show() returns, which can outlive both the widgets and the panel.
 */
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include "core/vesk_clock.h"
#include "kit/ui_dialogs.h"
#include "platform/win_user.h"
#include "shared_panels/vesk_progress.h"
#include "tests/testkit/rows.h"

using vesk_progress::ProgressPanel;

namespace {
QDateTime g_now;
// Sets the time as an offset from 09:00, not as a step from the last call. Fractions survive to
// the millisecond: at(10.5) is 10,500 ms after the start.
void at(double seconds) {
    g_now = QDateTime(QDate(2026, 12, 18), QTime(9, 0)).addMSecs(qint64(seconds * 1000));
}
// Needs a maximum above 0, so it holds only once the bar has left its busy state.
double bar_frac(const ProgressPanel& p) {
    return p.w->bar->value() / double(p.w->bar->maximum());
}
QString colour_of(QWidget* w) {
    QRegularExpression re("color: (#[0-9A-Fa-f]{6})");
    return re.match(w->styleSheet()).captured(1).toUpper();
}
}  // namespace

class TestProgress : public QObject {
    Q_OBJECT
    std::unique_ptr<QWidget> root;

    // The panel gets root as a plain pointer. Cases keep the panel in a local variable, so it is
    // gone before cleanup() deletes root.
    std::unique_ptr<ProgressPanel> panel(ProgressPanel::Options o = {}) {
        return std::make_unique<ProgressPanel>(root.get(), std::move(o));
    }

  private slots:
    void init() {
        at(0);
        vclock::set_source([] { return g_now; });
        root = std::make_unique<QWidget>();
        // The width counts: the compact card below is expected at 84 % of it, 1008 pixels.
        root->resize(1200, 800);
        root->show();
        ui::dialog_seam() = {};
        ui::dialog_seam().active = true;
        win::clear_user_records();
    }
    void cleanup() {
        root.reset();
        vclock::set_source({});
    }

    void mmss_data() {
        QTest::addColumn<double>("sec");
        QTest::addColumn<QString>("text");
        // Negative times read as zero and fractions are cut, not rounded: 59.9 stays 0:59. Hours
        // appear from 3600 s on and may grow past two digits; 3725 s is 1 h, 2 min and 5 s. The
        // text serves as both row name and expected value.
        for (auto [s, t] : std::vector<std::pair<double, const char*>>{{0, "0:00"},
                                                                       {-5, "0:00"},
                                                                       {59.9, "0:59"},
                                                                       {61, "1:01"},
                                                                       {3599, "59:59"},
                                                                       {3600, "1:00:00"},
                                                                       {3725, "1:02:05"},
                                                                       {360000, "100:00:00"}})
            testkit::row(t, s, t);
    }
    void mmss() {
        QFETCH(double, sec);
        QFETCH(QString, text);
        QCOMPARE(vesk_progress::mmss(sec), text);
    }

    void palette_takes_only_texts() {
        ProgressPanel::Options o;
        // An array is no text, so "accent" keeps its built-in colour. A key the panel does not
        // know is accepted, and asking for one that nobody set gives black.
        o.pal = {{"accent", Rec::array({"#111111", "#222222"})}, {"text", "#123456"}, {"extra", "#ABCDEF"}};
        auto p = panel(std::move(o));
        QCOMPARE(p->_c("accent"), QString("#1473E6"));
        QCOMPARE(p->_c("text"), QString("#123456"));
        QCOMPARE(p->_c("extra"), QString("#ABCDEF"));
        QCOMPARE(p->_c("nothing"), QString("#000000"));
    }

    void update_clamps_and_estimates() {
        auto p = panel();
        p->update(0.5);  // before show: nothing, no crash
        // done() is already true before the first show, so it means that no job is running, not
        // that one has finished; active() tells whether a panel is up.
        QVERIFY(!p->active() && p->done());
        p->show("Scan", "");
        QVERIFY(p->active() && !p->done());
        QVERIFY(p->w->sub->isHidden());
        p->update(1.7);
        QCOMPARE(p->w->pct->text(), QString("100%"));
        QCOMPARE(p->w->frac, 1.0);
        QCOMPARE(bar_frac(*p), 1.0);
        p->update(-0.2);
        QCOMPARE(p->w->pct->text(), QString("0%"));
        QCOMPARE(p->w->frac, 0.0);
        p->update(0.995);
        QCOMPARE(p->w->pct->text(), QString("100%"));
        // estimate bounds are exclusive: 0.03 and 10 s show none
        at(10);
        // Half done after 10 s would mean 10 s left, but the elapsed time has to be above 10 for
        // an estimate to show.
        p->update(0.5);
        QCOMPARE(p->w->time->text(), QString("Elapsed 0:10"));
        at(10.5);
        p->update(0.03);
        QCOMPARE(p->w->time->text(), QString("Elapsed 0:10"));
        // Just over both bounds: 10.5 s × 0.969 / 0.031 is about 328 s, or 5:28. Only the minutes
        // are compared, so rounding of the seconds does not matter.
        p->update(0.031);
        QVERIFY(p->w->time->text().startsWith(QString::fromUtf8("Elapsed 0:10 · about 5:")));
        at(20);
        // 20 s for a quarter leaves three times as much, 60 s.
        p->update(0.25, QString("Reading"));
        QCOMPARE(p->w->time->text(), QString::fromUtf8("Elapsed 0:20 · about 1:00 left"));
        // Without a fraction the percentage stays as it was, but the estimate is dropped from the
        // time line.
        p->update(std::nullopt, QString("Still reading"));
        QCOMPARE(p->w->status->text(), QString("Still reading"));
        QCOMPARE(p->w->pct->text(), QString("25%"));
        QCOMPARE(p->w->time->text(), QString("Elapsed 0:20"));
        // The caller's text replaces the percentage while the bar still moves; the next update
        // without such text brings the percentage back.
        p->update(0.4, std::nullopt, QString("1,204 files"));
        QCOMPARE(p->w->pct->text(), QString("1,204 files"));
        QCOMPARE(bar_frac(*p), 0.4);
        p->update(0.5);
        QCOMPARE(p->w->pct->text(), QString("50%"));
    }

    void indeterminate_ticks_until_a_fraction_arrives() {
        auto p = panel();
        auto w = p->show("Scan", "sub", true, {}, true);
        // A maximum of 0 is how QProgressBar shows a busy state without a share done. Until a
        // fraction or a text arrives, the counter shows the elapsed time.
        QCOMPARE(w->bar->maximum(), 0);
        QCOMPARE(w->pct->text(), QString("0:00"));
        at(3);
        QTRY_COMPARE_WITH_TIMEOUT(w->time->text(), QString("Elapsed 0:03"), 2000);
        p->update(std::nullopt, std::nullopt, QString("1,204 files"));
        at(5);
        QTRY_COMPARE_WITH_TIMEOUT(w->time->text(), QString("Elapsed 0:05"), 2000);
        QCOMPARE(w->pct->text(), QString("1,204 files"));  // the ticker no longer writes the counter
        p->update(0.2);
        QVERIFY(!w->indet);
        QVERIFY(w->bar->maximum() > 0);
        QCOMPARE(bar_frac(*p), 0.2);
        at(9);
        // The wait has to outlast a tick: only then does a text still at 0:05, with the clock at 9
        // s, prove that the ticker stopped.
        QTest::qWait(700);
        QCOMPARE(w->time->text(), QString("Elapsed 0:05"));  // the ticker has ended
    }

    void a_deleted_panel_leaves_no_ticker() {
        auto p = panel();
        auto w = p->show("Scan", "", true, {}, true);  // the caller still holds the record
        p.reset();
        at(2);
        QTest::qWait(700);  // the pending tick finds its panel gone
        QVERIFY(w->ov.isNull());
    }

    void cancel_and_titles() {
        int cancels = 0;
        ProgressPanel::Options o;
        o.on_cancel = [&] { ++cancels; };
        auto p = panel(std::move(o));
        auto w = p->show("Test", "");
        // With on_cancel given, the panel calls it and leaves status and button alone; the caller
        // decides what to show.
        w->cancel->click();
        QCOMPARE(cancels, 1);
        QCOMPARE(w->status->text(), QString::fromUtf8("Starting…"));
        QVERIFY(w->cancel->isEnabled());

        auto q = panel();
        auto w2 = q->show("Test", "sub");
        // Without a callback the panel itself shows the cancelling state and disables the button,
        // so a second click does nothing.
        w2->cancel->click();
        QCOMPARE(w2->status->text(), QString::fromUtf8("Cancelling…"));
        QVERIFY(!w2->cancel->isEnabled());
        q->set_title("New");
        QCOMPARE(w2->head->text(), QString("New"));
        QCOMPARE(w2->sub->text(), QString("sub"));
        // An empty subtitle clears the old one, whereas leaving the argument out, as above, keeps
        // it.
        q->set_title("Newer", QString(""));
        QCOMPARE(w2->sub->text(), QString(""));
        QCOMPARE(w2->title, QString("Newer"));

        auto r = panel();
        auto w3 = r->show("No cancel", "", false);
        QVERIFY(!w3->cancel);
    }

    void close_removes_then_calls_back() {
        bool seen_active = true;
        ProgressPanel::Options o;
        ProgressPanel* raw = nullptr;
        // The options are built before the panel exists, so the lambda holds raw by reference and
        // finds the pointer that is set further down. It must see an inactive panel, because
        // close() removes first and calls back second.
        o.on_close = [&] { seen_active = raw->active(); };
        auto p = panel(std::move(o));
        raw = p.get();
        QPointer<QWidget> ov = p->show("T")->ov;
        p->close();
        QVERIFY(!seen_active);
        QVERIFY(ov.isNull());
        // Removing an already closed panel, even twice, has to be harmless.
        p->destroy();
        p->destroy();
        // a second show replaces the first and restarts the clock
        auto a = p->show("A");
        at(30);
        auto b = p->show("B");
        QVERIFY(a->ov.isNull());
        at(31);
        // Time counts from the second show at 30 s, so the clock at 31 s gives 0:01 and not 0:31.
        p->update(0.5);
        QCOMPARE(b->time->text(), QString("Elapsed 0:01"));
    }

    void finish_looks_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("frac");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("counter");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<double>("bar");
        QTest::addColumn<bool>("good_sound");
        testkit::row("ok", "", true, 0.63, QString::fromUtf8("✓  Scan — finished"), "100%", "#16A34A", 1.0,
                     true);
        testkit::row("fail at 0.4", "", false, 0.4, QString::fromUtf8("Scan — stopped"), "Stopped", "#DC2626",
                     0.4, false);
        // A failure at 0.98 or above fills the bar; 0.979 in the next row stays put, so the bound
        // is inclusive. The state "fail" also overrides ok being true.
        testkit::row("fail at 0.98", "fail", true, 0.98, QString::fromUtf8("Scan — stopped"), "Stopped",
                     "#DC2626", 1.0, false);
        testkit::row("fail at 0.979", "fail", true, 0.979, QString::fromUtf8("Scan — stopped"), "Stopped",
                     "#DC2626", 0.979, false);
        // The state wins over ok being false: the look is "Done" with the good sound, and the bar
        // stays at 0.5.
        testkit::row("warn beats ok", "warn", false, 0.5, QString::fromUtf8("Scan — finished"), "Done",
                     "#B45309", 0.5, true);
    }
    void finish_looks() {
        QFETCH(QString, state);
        QFETCH(bool, ok);
        QFETCH(double, frac);
        QFETCH(QString, title);
        QFETCH(QString, counter);
        QFETCH(QString, colour);
        QFETCH(double, bar);
        QFETCH(bool, good_sound);
        auto p = panel();
        auto w = p->show("Scan", "");
        p->update(frac);
        at(75);
        p->finish(ok, "All read", std::nullopt, std::nullopt, state);
        // A finished panel is done but still active, since it stays on screen until its Close
        // button is pressed.
        QVERIFY(w->done && p->done() && p->active());
        QCOMPARE(w->head->text(), title);
        QCOMPARE(colour_of(w->head), colour);
        QCOMPARE(w->pct->text(), counter);
        QCOMPARE(qRound(bar_frac(*p) * 1000), qRound(bar * 1000));
        QCOMPARE(w->time->text(), QString("Took 1:15"));
        // Only a plain success keeps the normal text colour in the status line; the other ends
        // tint it like the title.
        QCOMPARE(colour_of(w->status), state.isEmpty() && ok ? QString("#0F172A") : colour);
        QVERIFY(!w->cancel);
        auto buttons = w->row->findChildren<QPushButton*>();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons[0]->text(), QString("Close"));
        QCOMPARE(buttons[0]->size(), QSize(130, 40));
        p->update(0.1);  // finished: no change
        QCOMPARE(w->pct->text(), counter);
        // 150 ms later: the sound, the window in front, the box with the status text
        QTRY_COMPARE_WITH_TIMEOUT(win::beeps_played().size(), size_t(1), 2000);
        QCOMPARE(win::beeps_played()[0], good_sound ? win::MB_ICONASTERISK : win::MB_ICONHAND);
        // No further wait: the box is raised in the same delayed step as the beep.
        QCOMPARE(ui::dialog_seam().shown.size(), size_t(1));
        QCOMPARE(ui::dialog_seam().shown[0].text, QString("All read"));
        QCOMPARE(ui::dialog_seam().shown[0].title, QString("Kelvaro"));
        QCOMPARE(ui::dialog_seam().shown[0].kind, good_sound ? ui::BoxKind::Info : ui::BoxKind::Error);
        buttons[0]->click();
        QVERIFY(!p->active());
    }

    void finish_edge_cases() {
        auto p = panel();
        p->finish(true, "nothing shown");  // no panel: nothing announced
        auto w = p->show("Job", "");
        // An unknown state is refused before anything changes, so the job is still running, Stop
        // is still there and the panel can be finished properly afterwards.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 p->finish(true, "x", std::nullopt, std::nullopt, "great"));
        QVERIFY(!w->done);
        QVERIFY(w->cancel);
        bool second = false;
        std::vector<vesk_progress::FinishButton> two = {{"Save", [] {}, true},
                                                        {"Details", [&] { second = true; }, false}};
        // Each empty text counts as given: the title becomes blank instead of the default one, and
        // the empty announcement suppresses the box although popups are allowed.
        p->finish(true, "msg", QString(""), two, "", "42 files", QString(""), true);
        QCOMPARE(w->head->text(), QString(""));
        QCOMPARE(w->pct->text(), QString("42 files"));
        auto buttons = w->row->findChildren<QPushButton*>();
        QCOMPARE(buttons.size(), 2);
        // The layout places the new buttons only when events are handled; before that their x
        // positions mean nothing.
        QApplication::processEvents();
        QVERIFY(buttons[0]->x() > buttons[1]->x());  // the first stands at the right
        QTest::qWait(300);
        // Exactly one, so the finish made before any panel was shown stayed silent.
        QCOMPARE(win::beeps_played().size(), size_t(1));
        QVERIFY(ui::dialog_seam().shown.empty());  // empty announcement text: no box

        ProgressPanel::Options c;
        c.compact = true;
        auto q = std::make_unique<ProgressPanel>(root.get(), std::move(c));
        auto cw = q->show("Card", "", true, {}, true);
        QCOMPARE(cw->cancel->size(), QSize(100, 34));
        QCOMPARE(cw->card->y(), 10);
        QCOMPARE(cw->card->width(), int(1200 * 0.84));
        // No update came before, so the busy bar has to turn into a normal one standing at 0.
        q->finish(false, "stopped", std::nullopt, std::nullopt, "", "", std::nullopt, false);
        QCOMPARE(bar_frac(*q), 0.0);
        // The big word is never cut: 96 is the counter's least width, a longer word widens it.
        QApplication::processEvents();
        QVERIFY(cw->pct->width() >= 96);
        QVERIFY(cw->pct->width() >= cw->pct->fontMetrics().horizontalAdvance("Stopped"));
        auto cb = cw->row->findChildren<QPushButton*>();
        QCOMPARE(cb[0]->size(), QSize(100, 34));
        QCOMPARE(cb[0]->font().pixelSize(), 13);
        // The second beep is the card's; the first came from the other panel. Turning the popup
        // off leaves the sound on.
        QTRY_COMPARE_WITH_TIMEOUT(win::beeps_played().size(), size_t(2), 2000);
        QVERIFY(ui::dialog_seam().shown.empty());  // popup false
    }
};

QTEST_MAIN(TestProgress)
#include "test_progress.moc"
