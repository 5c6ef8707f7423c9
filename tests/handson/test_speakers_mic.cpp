// The speaker and microphone cards of the Tests tab: when the speaker question comes and
// what its answers record; the microphone's meter, playback, question and verdicts, and a
// cancelled question that changes nothing (a question left without an answer through the
// window system: test_mic_unanswered.cpp).
#include <QtTest>

#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_clock.h"
#include "platform/win_sound.h"
#include "tests/handson/handson_kit.h"
#include "tests/testkit/rows.h"

// Plays the part of a user at the speaker and microphone cards. A handkit::Window holds the App,
// the tests press through run_speaker and run_mic, and the answers queued in
// ui::dialog_seam().choices are given to the questions in turn. An answer must be queued before
// its question opens; with an empty queue the question counts as cancelled. The outcome is read
// from app.results, the card's badge and line, handkit::asked() and the records of the win layer.
// Timers and threads do the work, so the tests wait with qWait and the QTRY macros, which keep the
// event loop running.
Q_DECLARE_METATYPE(Rec)

namespace {

// Compared word for word with what the app asks, so a change of wording there has to be made here
// too.
const QString kSpeakerQuestion =
    "Did you hear the tone clearly from the left speaker, then the right, without crackling?";
const QString kMicQuestion = "Did you hear your own voice clearly, without noise or crackling?";

// The meter has 24 cells, so filled must lie between 0 and 24: meter(12) shows twelve full and
// twelve empty ones.
QString meter(int filled) {
    return "Speak now  " + QString("▮").repeated(filled) + QString("▯").repeated(24 - filled);
}

// The report's time stands still while a test runs.
struct FixedClock {
    // The destructor puts the clock back even when a failing QCOMPARE returns from the test early,
    // so later tests are not left with a frozen time.
    FixedClock() { vclock::set_fixed(QDateTime(QDate(2026, 12, 19), QTime(10, 0))); }
    ~FixedClock() { vclock::set_source({}); }
};

// Counts attempts to open the microphone, so a second recording started by a second press would
// show as 2.
int opens() {
    int n = 0;
    for (const win::WaveInCall& c : win::wavein_calls()) n += c.name == "waveInOpen";
    return n;
}

}  // namespace

class TestSpeakersMic : public QObject {
    Q_OBJECT
  private slots:
    // Presses ("wait" lets 2 s pass), answers in order, then how many questions came and
    // what is stored.
    void speaker_question_data() {
        // An empty verdict means that nothing may be stored. The answers travel as int and are
        // cast back to ui::Answer in the test.
        QTest::addColumn<QStringList>("presses");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<bool>("stored_before");
        QTest::addColumn<int>("asked");
        QTest::addColumn<QString>("verdict");
        const int Y = int(ui::Answer::Yes), N = int(ui::Answer::No), C = int(ui::Answer::Cancel);
        // The Both button does not stand for the right side: until right itself is pressed, no
        // question comes.
        testkit::row("both, left: not yet", QStringList{"both", "left", "wait"}, QList<int>{}, false, 0, "");
        testkit::row("both, left, right: yes", QStringList{"both", "left", "right", "wait"}, QList<int>{Y},
                     false, 1, "good");
        // The third press comes before the first question has opened, so two questions follow. No
        // is stored first and Yes replaces it, which gives good.
        testkit::row("right again before the question: both answers, the later wins",
                     QStringList{"left", "right", "right", "wait"}, QList<int>{N, Y}, false, 2, "good");
        testkit::row("answer no", QStringList{"right", "left", "wait"}, QList<int>{N}, false, 1, "bad");
        // The result stored beforehand keeps the question away, and its info verdict must still be
        // there at the end.
        testkit::row("a stored result: tones only", QStringList{"left", "right", "wait"}, QList<int>{}, true,
                     0, "info");
        // Cancel stores nothing and the two sides still count as played, so a single press of Both
        // brings the second question.
        testkit::row("cancel, then any press asks again",
                     QStringList{"left", "right", "wait", "both", "wait"}, QList<int>{C, Y}, false, 2,
                     "good");
    }
    void speaker_question() {
        QFETCH(QStringList, presses);
        QFETCH(QList<int>, answers);
        QFETCH(bool, stored_before);
        QFETCH(int, asked);
        QFETCH(QString, verdict);
        handkit::Window w;
        App& app = w.app;
        for (int a : answers) ui::dialog_seam().choices.push_back(static_cast<ui::Answer>(a));
        if (stored_before) app._set_test("speakers", "info", "played by the test run", "");
        win::clear_sound_records();
        int tones = 0;
        for (const QString& p : presses) {
            if (p == "wait") {
                // 2000 ms is longer than the 1600 ms delay before the question. qWait lets the
                // timers run meanwhile, which a plain sleep would not.
                QTest::qWait(2000);
                continue;
            }
            app.run_speaker(p.toStdString());
            ++tones;
        }
        QCOMPARE(handkit::asked().size(), qsizetype(asked));
        for (const QString& q : handkit::asked()) QCOMPARE(q, kSpeakerQuestion);
        // Each tone plays on its own thread, so the last records may arrive a little after the
        // press.
        QTRY_COMPARE(win::sounds_played().size(), std::size_t(tones));  // every press plays
        if (verdict.isEmpty()) {
            QVERIFY(!app.results.contains("speakers"));
            QCOMPARE(app.test_cards.at("speakers").first->badge->text(), QString(" Not run "));
            return;
        }
        QCOMPARE(QString::fromStdString(app.results.at("speakers").at("verdict")), verdict);
        if (verdict == "good")
            QCOMPARE(app.test_cards.at("speakers").second->text(), QString("Both speakers played cleanly"));
        if (verdict == "bad") QCOMPARE(app.results.at("speakers").at("short"), Rec("Problem heard"));
    }

    void speaker_question_comes_after_1600_ms() {
        handkit::Window w;
        App& app = w.app;
        app.run_speaker("left");
        app.run_speaker("right");
        // Stops 300 ms short of the question, which leaves room for a wait that overruns. The QTRY
        // after it then allows up to 5 s.
        QTest::qWait(1300);
        QVERIFY(handkit::asked().isEmpty());
        QTRY_COMPARE(handkit::asked().size(), qsizetype(1));
        QVERIFY(!app.results.contains("speakers"));  // no answer queued: cancelled
        QCOMPARE(app.test_cards.at("speakers").second->text(), QString("Not run yet"));
    }

    void mic_records_clearly() {
        handkit::Window w;  // the default laptop's microphone hears a phrase, loudest at 62 %
        App& app = w.app;
        ui::dialog_seam().choices = {ui::Answer::Yes};
        win::clear_sound_records();
        auto& [card, line] = app.test_cards.at("mic");
        app.run_mic();
        app.run_mic();  // a second press while recording does nothing
        QCOMPARE(card->badge->text(), QString(" Recording "));
        QTRY_VERIFY(line->text().startsWith("Speak now  "));
        QCOMPARE(line->text_color(), std::string("#84CC16"));
        app.tabs->set("Tests");
        QTest::qWait(1200);
        handkit::shot(app.root, "tests_tab_mic_meter");
        // The recording lasts 4 s (64000 frames at 16000 Hz), close to the 5 s that QTRY allows by
        // default, so a longer limit is given.
        QTRY_COMPARE_WITH_TIMEOUT(line->text(), QString("Playing back what you said…"), 8000);
        QCOMPARE(line->text_color(), ui::C["text2"]);
        // The busy mark is already off when the playback line appears, before the question has
        // been asked.
        QVERIFY(!app._mic_busy);
        // One opening for two presses shows that the second press was ignored.
        QCOMPARE(opens(), 1);
        QTRY_COMPARE(win::sounds_played().size(), std::size_t(1));
        const win::PlayedSound played = win::sounds_played()[0];
        QCOMPARE(played.channels, 1);
        QCOMPARE(played.rate, 16000);
        QCOMPARE(played.frames, std::size_t(64000));
        QCOMPARE(played.peak[0], 26214);  // brought to 80 % of full scale
        QTest::qWait(4000);
        QVERIFY(handkit::asked().isEmpty());  // 4.6 s after the playback starts
        QTRY_COMPARE(handkit::asked(), QStringList{kMicQuestion});
        const Rec& r = app.results.at("mic");
        QCOMPARE(r.at("verdict"), Rec("good"));
        QCOMPARE(r.at("short"), Rec("Records clearly"));
        QCOMPARE(r.at("summary"), Rec("Microphone records clearly · loudest level 62%"));
        QCOMPARE(card->badge->text(), QString(" Passed "));
        handkit::shot(app.root, "tests_tab_mic_done");
    }

    // The profile's microphone decides: its loudest sample (the meter's bars follow it), a
    // device that cannot open or start. -1 bars: no meter line.
    void mic_outcomes_data() {
        // An answer of -1 means that no question may come, and so no playback either.
        QTest::addColumn<Rec>("microphone");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("bars");
        QTest::addColumn<QString>("short_text");
        QTest::addColumn<QString>("summary");
        const QString silent =
            "The microphone recorded only silence: it may be muted, disabled or blocked in Windows privacy "
            "settings.";
        auto sine = [](int a) { return Rec{{"sine", {{"amplitude", a}}}}; };
        // The silence limit lies between these two rows: 655 / 32768 = 0.01999 counts as silence,
        // while 656 / 32768 = 0.02002 is played back and asked about.
        testkit::row("655: silent", sine(655), -1, 1, "Silent", silent);
        testkit::row("656: played and asked", sine(656), int(ui::Answer::No), 1, "Problem heard",
                     "Microphone recorded with a problem · loudest level 2%");
        // 4096 / 32768 is 12.5 %, which rounds to the even 12. In the next row 37.5 % rounds to
        // the even 38.
        testkit::row("peak 0.125: 12 %, halves to even", sine(4096), int(ui::Answer::Yes), 12,
                     "Records clearly", "Microphone records clearly · loudest level 12%");
        testkit::row("peak 0.375: 38 %, a full meter", sine(12288), int(ui::Answer::Yes), 24,
                     "Records clearly", "Microphone records clearly · loudest level 38%");
        testkit::row("no device", Rec("none"), -1, -1, "No microphone",
                     "No microphone found: No microphone could be opened (winmm error 2).");
        testkit::row("does not start", Rec{{"silence", true}, {"start_error", 1}}, -1, -1, "No microphone",
                     "No microphone found: No microphone could be started (winmm error 1).");
    }
    void mic_outcomes() {
        QFETCH(Rec, microphone);
        QFETCH(int, answer);
        QFETCH(int, bars);
        QFETCH(QString, short_text);
        QFETCH(QString, summary);
        handkit::Window w;
        w.box.set_machine({{"microphone", microphone}});
        App& app = w.app;
        if (answer >= 0) ui::dialog_seam().choices = {static_cast<ui::Answer>(answer)};
        win::clear_sound_records();
        auto& [card, line] = app.test_cards.at("mic");
        app.run_mic();
        // A steady sine gives the same level in every buffer, so the meter line stays the same
        // long enough for the polling to see it.
        if (bars >= 0) QTRY_COMPARE(line->text(), meter(bars));
        // Where a question is asked, 4 s of recording and more than 4 s of playback come before
        // the result, so the default limit of 5 s would not do.
        QTRY_COMPARE_WITH_TIMEOUT(app.results.contains("mic"), true, 14000);
        const Rec& r = app.results.at("mic");
        QCOMPARE(QString::fromStdString(r.at("short")), short_text);
        QCOMPARE(QString::fromStdString(r.at("summary")), summary);
        // Silence and a missing microphone count as bad, just like a problem the user heard.
        QCOMPARE(r.at("verdict"), Rec(short_text == "Records clearly" ? "good" : "bad"));
        QCOMPARE(line->text(), summary);
        QCOMPARE(handkit::asked().size(), qsizetype(answer >= 0 ? 1 : 0));
        // Nothing is played back unless the question follows.
        QCOMPARE(win::sounds_played().size(), std::size_t(answer >= 0 ? 1 : 0));
        QVERIFY(!app._mic_busy);
    }

    // A second recording answered with Cancel changes nothing: the first recording's result
    // stays stored, and its card, the tests summary, the overall verdict and the report
    // still show it.
    void cancel_keeps_the_earlier_result_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<QString>("summary");
        testkit::row("after Yes", int(ui::Answer::Yes), "Microphone records clearly · loudest level 62%");
        testkit::row("after No", int(ui::Answer::No),
                     "Microphone recorded with a problem · loudest level 62%");
    }
    void cancel_keeps_the_earlier_result() {
        QFETCH(int, first);
        QFETCH(QString, summary);
        handkit::Window w;  // the default laptop's microphone hears a phrase, loudest at 62 %
        App& app = w.app;
        const FixedClock clock;  // the report carries the time
        // Fixed scan data, so that a difference between the two reports can come only from the
        // test results.
        app.data = *rec::parse(
            R"({"battery": null, "disks": [], "system": {"activation": "Activated"}, "memory": null})");
        // The two recordings take these in order: the row's answer for the first, Cancel for the
        // second.
        ui::dialog_seam().choices = {static_cast<ui::Answer>(first), ui::Answer::Cancel};
        auto& [card, line] = app.test_cards.at("mic");
        app.run_mic();
        QTRY_COMPARE_WITH_TIMEOUT(app.results.contains("mic"), true, 14000);
        QCOMPARE(QString::fromStdString(app.results.at("mic").at("summary")), summary);
        // These are copies. References would follow whatever the second recording writes and then
        // compare equal to themselves.
        const Rec stored = app.results.at("mic");
        const QString badge = card->badge->text(), text = line->text(), verdict = app.verdict->text();
        const std::string colour = line->text_color();
        const QStringList tests_summary = viewtexts(app);
        const std::string report = app._report_html();
        QVERIFY(report.find(summary.toStdString()) != std::string::npos);

        app.run_mic();
        // Waits for the second question because a cancelled one leaves no new result to wait for.
        // The 50 ms after it let the app finish handling the answer.
        QTRY_COMPARE_WITH_TIMEOUT(handkit::asked().size(), qsizetype(2), 14000);
        QTest::qWait(50);
        QVERIFY(app.results.contains("mic"));
        QCOMPARE(app.results.at("mic"), stored);
        QCOMPARE(card->badge->text(), badge);
        QCOMPARE(line->text(), text);
        QCOMPARE(line->text_color(), colour);
        QCOMPARE(viewtexts(app), tests_summary);
        QCOMPARE(app.verdict->text(), verdict);
        QCOMPARE(app._report_html(), report);
    }

  private:
    // Lists the text of every label in the tests summary, so a changed, added or missing line
    // makes the lists differ. It stands outside the slots section, otherwise Qt Test would run it
    // as a test.
    static QStringList viewtexts(App& app) {
        QStringList out;
        for (ui::Label* l : app.c_tests_sum->body->findChildren<ui::Label*>()) out << l->text();
        return out;
    }
};

// The cards are real widgets, so this program needs the full GUI application object.
QTEST_MAIN(TestSpeakersMic)
#include "test_speakers_mic.moc"
