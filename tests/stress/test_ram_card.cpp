// The "Memory test" card on the small-memory profile: what it shows before, during and
// after a run, what it records, a rebuild during a run, the full test's question, and
// Windows Memory Diagnostic with the event-log line.
#include <QProgressBar>
#include <QRegularExpression>
#include <QtTest>

#include "app/App.h"
#include "app/ui.h"
#include "kit/ui_dialogs.h"
#include "platform/win_env.h"
#include "platform/win_shell.h"
#include "sim/vesk_sim.h"
#include "stress/vesk_ram_card.h"
#include "tests/testkit/jobs.h"
#include "tests/testkit/rows.h"
#include "tests/views/views_kit.h"

using viewkit::json;

namespace {

constexpr int kRunMs = 120000;
const QString kChecking = QString::fromUtf8("Windows Memory Diagnostic: checking the event log…");

Rec memory_value() {
    return json(
        R"({"slots": 2, "used": 1, "free": 1, "total_gb": 2, "max_gb": 16, "modules": [{"slot": "A", "size_gb": 2}]})");
}

template <class W = QWidget>
W* w_of(App& app, const std::string& key) {
    return qobject_cast<W*>(app.ram_w[key].data());
}
QString text_of(App& app, const std::string& key) {
    return w_of<ui::Label>(app, key)->text();
}
QString colour_of(App& app, const std::string& key) {
    return QString::fromStdString(w_of<ui::Label>(app, key)->text_color());
}
QString badge(App& app) {
    return w_of<ui::Card>(app, "card")->badge->text().trimmed();
}
bool ended(App& app) {
    return app.ram_test && app.ram_test->ended().has_value();
}

// A window on the small-memory profile whose Memory tab is drawn; the diagnostic query
// answers with `event` (no rule: the query prints nothing).
struct CardWindow {
    viewkit::Window w{"small_ram"};
    App& app = w.app;
    explicit CardWindow(const Rec& event = Rec()) {
        ui::dialog_seam() = {};
        ui::dialog_seam().active = true;
        if (!event.is_null())
            w.box.set_ps_rules(Rec::array({{{"match", "MemoryDiagnostics-Results"}, {"json", event}}}));
        app.tabs->set("Memory");
        app.data["memory"] = memory_value();
        app._show_memory(memory_value());
        first_mdline = text_of(app, "mdline");
        // The event-log query answers before the case goes on, so none outlives the sandbox;
        // later builds reuse its answer.
        if (!QTest::qWaitFor([&] { return app.ram_md.has_value(); }, 10000)) qWarning("no diagnostic answer");
    }
    QString first_mdline;
    ~CardWindow() {
        if (app.ram_test) {
            app.ram_test->stop();
            if (!QTest::qWaitFor([&] { return ended(app); }, kRunMs)) qWarning("the memory test did not end");
        }
        ui::dialog_seam() = {};
    }
    void ram_profile(const std::string& json_text) const { w.box.write_profile("ram.json", json_text); }
};

}  // namespace

class TestRamCard : public QObject {
    Q_OBJECT
  private slots:
    void before_any_run() {
        CardWindow cw;
        App& app = cw.app;
        QCOMPARE(viewkit::card_titles(app.mem_tab), (QStringList{"Memory slots", "Memory test"}));
        QCOMPARE(badge(app), QString("Not run"));
        QCOMPARE(text_of(app, "status"), QString("Not run yet."));
        QCOMPARE(colour_of(app, "status"), QString::fromStdString(ui::C["muted"]));
        QCOMPARE(w_of<QProgressBar>(app, "bar")->value(), 0);
        QVERIFY(w_of(app, "result")->isHidden());
        auto* quick = w_of<ui::Button>(app, "quick");
        QCOMPARE(quick->text(), QString::fromUtf8("Quick test  ·  256 MB"));
        QCOMPARE(w_of<ui::Button>(app, "full")->text(), QString::fromUtf8("Full test  ·  64 MB"));
        QVERIFY(quick->isEnabled() && w_of<ui::Button>(app, "full")->isEnabled());
        QCOMPARE(quick->style_opts().fill, ui::C["memory"]);
        QVERIFY(!w_of<ui::Button>(app, "stop")->isEnabled());
        QVERIFY(
            viewkit::texts(w_of(app, "card"))
                .contains(
                    "Quick: 256 MB, 6 patterns, under a minute.   Full: 64 MB of the 1.0 GB free now, 46 "
                    "patterns and a 90 s hold test, about 3 minutes. Close other programs first: the laptop "
                    "is slow while the full test runs."));
        QCOMPARE(cw.first_mdline, kChecking);
        QCOMPARE(text_of(app, "mdline"),
                 QString("Windows Memory Diagnostic has not been run on this laptop yet."));
        QCOMPARE(colour_of(app, "mdline"), QString::fromStdString(ui::C["muted"]));
        QVERIFY(!app.results.contains("ram"));
    }

    // The last diagnostic's event: errors by its id, or by what its message says.
    void diagnostic_line_data() {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");
        testkit::row(
            "clean",
            R"({"when": "5 Mar 2024", "id": 1201, "msg": "The Windows Memory Diagnostic tested the computer's memory and detected no errors"})",
            "Windows Memory Diagnostic on 5 Mar 2024: no errors.", "good");
        testkit::row("error id, whatever the message",
                     R"({"when": "5 Mar 2024", "id": 1102, "msg": "no errors"})",
                     "Windows Memory Diagnostic on 5 Mar 2024: hardware errors found.", "bad");
        testkit::row("the other error id", R"({"when": "1 Feb 2023", "id": 1202})",
                     "Windows Memory Diagnostic on 1 Feb 2023: hardware errors found.", "bad");
        testkit::row(
            "errors in the message",
            R"({"when": "9 Jan 2025", "id": 1101, "msg": "The Windows Memory Diagnostic tested the computer's memory and detected hardware ERRORS."})",
            "Windows Memory Diagnostic on 9 Jan 2025: hardware errors found.", "bad");
        testkit::row("an empty answer", R"({})",
                     "Windows Memory Diagnostic has not been run on this laptop yet.", "muted");
    }
    void diagnostic_line() {
        QFETCH(QString, event);
        QFETCH(QString, text);
        QFETCH(QString, colour);
        CardWindow cw(testkit::json(event));
        App& app = cw.app;
        QTRY_COMPARE(text_of(app, "mdline"), text);
        QCOMPARE(colour_of(app, "mdline"), QString::fromStdString(ui::C[colour.toStdString()]));
        // A later build shows the known result at once, without asking again.
        const size_t queries = sim::calls("powershell").size();
        app._show_memory(memory_value());
        QCOMPARE(text_of(app, "mdline"), text);
        QTest::qWait(200);
        QCOMPARE(sim::calls("powershell").size(), queries);
    }

    // A quick run from the button to its record; the overall verdict follows once the
    // inventory is in, and a second start while it runs changes nothing.
    void a_quick_run() {
        CardWindow cw;
        App& app = cw.app;
        app.data =
            json(R"({"battery": {"batteries": []}, "disks": [], "system": {"activation": "Activated"}})");
        app.data["memory"] = memory_value();
        QVERIFY(app.verdict->text().isEmpty());
        w_of<ui::Button>(app, "quick")->invoke();
        auto run = app.ram_test;
        QVERIFY(run && run->running());
        QCOMPARE(badge(app), QString("Testing"));
        QVERIFY(!w_of<ui::Button>(app, "quick")->isEnabled());
        QVERIFY(w_of<ui::Button>(app, "stop")->isEnabled());
        QCOMPARE(w_of<ui::Button>(app, "stop")->style_opts().fill, ui::C["bad"]);
        ram_test::_start(app, "quick");
        QCOMPARE(app.ram_test, run);
        QRegularExpression running(
            QString::fromUtf8("^(Reserving 256 MB of memory…|Quick test · pattern [1-6] of 6: [A-Za-z ,0-9]+ "
                              "· 256 MB( · \\d+:\\d\\d left)?)$"));
        QVERIFY2(running.match(text_of(app, "status")).hasMatch(), qPrintable(text_of(app, "status")));

        QTRY_COMPARE_WITH_TIMEOUT(badge(app), QString("Passed"), kRunMs);
        QCOMPARE(text_of(app, "status"), QString("Quick test finished."));
        QCOMPARE(colour_of(app, "status"), QString::fromStdString(ui::C["text2"]));
        QVERIFY(w_of(app, "result")->isVisible());
        QCOMPARE(text_of(app, "head"), QString::fromUtf8("✓  No memory errors found"));
        QCOMPARE(w_of<ui::Frame>(app, "result")->fill(), ui::tint(ui::C["good"], 0.14, ui::C["panel"]));
        QCOMPARE(w_of<QProgressBar>(app, "bar")->value(), w_of<QProgressBar>(app, "bar")->maximum());
        const Rec& r = app.results.at("ram");
        QCOMPARE(r.size(), size_t(4));
        QCOMPARE(r.at("verdict"), Rec("good"));
        QCOMPARE(r.at("short"), Rec("no errors · 256 MB"));
        QCOMPARE(QString::fromStdString(r.at("summary").get<std::string>()),
                 "No memory errors found: " + text_of(app, "detail"));
        QCOMPARE(r.at("ok"), Rec(true));
        QVERIFY(viewkit::texts(app.c_tests_sum->body).contains(QString::fromUtf8("no errors · 256 MB")));
        QVERIFY(!app.verdict->text().isEmpty());  // the four inventory keys are in
        QVERIFY(w_of<ui::Button>(app, "quick")->isEnabled());
        QVERIFY(!w_of<ui::Button>(app, "stop")->isEnabled());
    }

    // What the card shows and records for each way a run ends.
    void ends_data() {
        QTest::addColumn<QString>("ram");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<QString>("want_badge");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("head");
        QTest::addColumn<QString>("detail");      // a pattern
        QTest::addColumn<QString>("short_text");  // "" when nothing is recorded
        testkit::row(
            "a stuck bit",
            R"({"total_mb": 2048, "avail_mb": 1024, "stuck_bit": {"block": 1, "offset": 12583257, "bit": 3}})",
            false, "Errors", "Quick test finished.",
            QString::fromUtf8("⚠  Memory errors found: 6 bad blocks"),
            "256 MB of free memory tested with 6 patterns in 0:\\d\\d\\. First errors: All zeros at 76 "
            "MB, All "
            "ones at 76 MB, Checkerboard at 76 MB\\. A memory stick is very likely faulty: run Windows "
            "Memory "
            "Diagnostic to confirm, then test one stick at a time to find it\\.",
            "6 errors");
        testkit::row("stopped", R"({"total_mb": 2048, "avail_mb": 1024})", true, "Stopped", "Test stopped.",
                     "Stopped: no errors so far",
                     "\\d+ MB of free memory tested with [0-6] patterns in 0:\\d\\d\\.", "stopped");
        testkit::row("no memory", R"({"total_mb": 2048, "avail_mb": 1024, "alloc_fails_at": 0})", false,
                     "Not run", "Test could not run.", "The memory test could not run",
                     "Windows has no free memory to test right now\\. Close some programs and try "
                     "again\\.",
                     "");
    }
    void ends() {
        QFETCH(QString, ram);
        QFETCH(bool, stop);
        QFETCH(QString, want_badge);
        QFETCH(QString, status);
        QFETCH(QString, head);
        QFETCH(QString, detail);
        QFETCH(QString, short_text);
        CardWindow cw;
        App& app = cw.app;
        app.results["ram"] = json(R"({"verdict": "good", "short": "earlier", "summary": "s", "ok": true})");
        cw.ram_profile(ram.toStdString());
        w_of<ui::Button>(app, "quick")->invoke();
        if (stop) w_of<ui::Button>(app, "stop")->invoke();
        QTRY_VERIFY_WITH_TIMEOUT(!app.ram_test->running(), kRunMs);
        QTRY_COMPARE(badge(app), want_badge);
        QCOMPARE(text_of(app, "status"), status);
        QCOMPARE(text_of(app, "head"), head);
        QVERIFY2(QRegularExpression("^" + detail + "$").match(text_of(app, "detail")).hasMatch(),
                 qPrintable(text_of(app, "detail")));
        QCOMPARE(app.results.at("ram").at("short"),
                 Rec(short_text.isEmpty() ? "earlier" : short_text.toStdString()));
    }

    // The Memory tab is built again during a run (a theme switch): the new card shows the
    // run at once and follows it, its Stop reaches the run, the result is recorded once,
    // and a build after the end shows it again without recording it again. (The full
    // test's hold keeps the run going for as long as the switch takes.)
    void a_theme_switch_during_a_run() {
        CardWindow cw;
        App& app = cw.app;
        ui::dialog_seam().answers = {true};
        w_of<ui::Button>(app, "full")->invoke();
        QVERIFY(app.ram_test && app.ram_test->running());
        QPointer<QWidget> old = app.ram_w["card"];
        app._set_theme("Light");
        QCOMPARE(ui::dialog_seam().shown.size(), size_t(1));  // the question only: not refused
        QTRY_VERIFY(old.isNull());
        QVERIFY(app.ram_test->running());
        QCOMPARE(badge(app), QString("Testing"));
        QVERIFY(!w_of<ui::Button>(app, "full")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(text_of(app, "status").startsWith("Full test · pattern "), kRunMs);
        w_of<ui::Button>(app, "stop")->invoke();
        QTRY_COMPARE_WITH_TIMEOUT(badge(app), QString("Stopped"), kRunMs);
        QCOMPARE(app.results.at("ram").at("short"), Rec("stopped"));
        app.results["ram"]["short"] = "seen";  // a second record would overwrite this
        app._rebuild();
        QCOMPARE(badge(app), QString("Stopped"));
        QVERIFY(!w_of(app, "result")->isHidden());
        QTest::qWait(400);
        QCOMPARE(app.results.at("ram").at("short"), Rec("seen"));
        QCOMPARE(w_of<ui::Card>(app, "card")->findChildren<QTimer*>().size(), qsizetype(0));
    }

    // The full test asks first; Cancel starts nothing, OK a run planned now. Its hold
    // shows in the running text, with the errors found so far; a stop after errors is "bad".
    void the_full_test_asks() {
        CardWindow cw;
        App& app = cw.app;
        cw.ram_profile(
            R"({"total_mb": 2048, "avail_mb": 1024, "stuck_bit": {"block": 0, "offset": 12583257, "bit": 0}})");
        ui::dialog_seam().answers = {false, true};
        w_of<ui::Button>(app, "full")->invoke();
        QVERIFY(!app.ram_test);
        QCOMPARE(ui::dialog_seam().shown.size(), size_t(1));
        QCOMPARE(
            ui::dialog_seam().shown[0].text,
            QString("The full memory test uses 64 MB of memory and takes about 3 minutes. Save your work and "
                    "close other programs first.\n\nStart the full test?"));
        QCOMPARE(badge(app), QString("Not run"));
        w_of<ui::Button>(app, "full")->invoke();
        QVERIFY(app.ram_test && app.ram_test->running());
        QCOMPARE(app.ram_test->mode, std::string("full"));
        QCOMPARE(app.ram_test->size, ram_test::CHUNK);
        QTRY_VERIFY_WITH_TIMEOUT(app.ram_test->_waited.load() >= 1.0, kRunMs);
        QTest::qWait(350);
        QRegularExpression holding(
            QString::fromUtf8("^Full test · pattern 45 of 46: Hold test, all ones · holding \\d+ of 90 s · "
                              "64 MB( · \\d+:\\d\\d left)? · "
                              "44 ERRORS so far$"));
        QVERIFY2(holding.match(text_of(app, "status")).hasMatch(), qPrintable(text_of(app, "status")));
        QCOMPARE(colour_of(app, "status"), QString::fromStdString(ui::C["bad"]));
        w_of<ui::Button>(app, "stop")->invoke();
        QTRY_COMPARE(badge(app), QString("Errors"));
        QCOMPARE(text_of(app, "status"), QString("Test stopped."));
        QVERIFY(text_of(app, "detail").startsWith("64 MB of free memory tested with 44 patterns in "));
        QCOMPARE(app.results.at("ram").at("short"), Rec("44 errors"));
    }

    // Windows Memory Diagnostic opens from the system folder the system reports, after a
    // question; when it cannot be opened the tester is told how to start it.
    void windows_memory_diagnostic() {
        CardWindow cw;
        App& app = cw.app;
        qputenv("SystemRoot", QByteArray(cw.w.box.root().c_str()));  // never where it is looked for
        ui::dialog_seam().answers = {false, true};
        w_of<ui::Button>(app, "mds")->invoke();
        QCOMPARE(ui::dialog_seam().shown.size(), size_t(1));
        QCOMPARE(
            ui::dialog_seam().shown[0].text,
            QString(
                "Windows Memory Diagnostic restarts the laptop and tests every memory cell before Windows "
                "starts (about 10-20 minutes). Windows asks you to restart now or at the next start-up.\n\n"
                "The result shows here the next time you open this app.\n\nOpen it?"));
        QTest::qWait(200);
        QVERIFY(sim::calls("MdSched.exe").empty());
        w_of<ui::Button>(app, "mds")->invoke();
        QTRY_COMPARE(sim::calls("MdSched.exe").size(), size_t(1));
        QCOMPARE(sim::calls("MdSched.exe")[0]["argv"], Rec::array({win::system_program("MdSched.exe")}));
        QCOMPARE(ui::dialog_seam().shown.size(), size_t(2));  // no message after it opened
        const QString line = text_of(app, "mdline");

        std::vector<std::pair<std::string, std::string>> opened;
        win::set_shell_recorder([&](const std::string& verb, const std::string& file) {
            opened.emplace_back(verb, file);
            return true;
        });
        QVERIFY(ram_test::run_windows_diagnostic());
        win::set_shell_recorder({});
        QCOMPARE(opened, (std::vector<std::pair<std::string, std::string>>{
                             {"open", "C:\\Windows\\System32\\MdSched.exe"}}));

        cw.w.box.set_machine(Rec{{"absent_programs", Rec::array({"MdSched.exe"})}});
        ui::dialog_seam().answers = {true};
        w_of<ui::Button>(app, "mds")->invoke();
        QCOMPARE(ui::dialog_seam().shown.size(), size_t(4));
        QCOMPARE(ui::dialog_seam().shown[3].kind, ui::BoxKind::Info);
        QCOMPARE(ui::dialog_seam().shown[3].text,
                 QString("Windows Memory Diagnostic didn't open. Type mdsched in the Start menu to run it."));
        QCOMPARE(text_of(app, "mdline"), line);
        qunsetenv("SystemRoot");
    }

    // The window closes while a run goes on: the run ends by itself and its hand-back
    // finds no window.
    void a_run_outliving_the_window() {
        std::shared_ptr<ram_test::RamTest> run;
        {
            CardWindow cw;
            w_of<ui::Button>(cw.app, "quick")->invoke();
            run = cw.app.ram_test;
            cw.app.ram_test.reset();  // the window's end does not stop it
        }
        QVERIFY(QTest::qWaitFor([&] { return run->ended().has_value(); }, kRunMs));
        TESTKIT_COMPARE_STATE(*run, "done");
        QTest::qWait(50);
    }
};

QTEST_MAIN(TestRamCard)
#include "test_ram_card.moc"
