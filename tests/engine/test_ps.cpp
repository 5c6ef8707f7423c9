/*
 * Runs scripts through eng::_ps against a simulated PowerShell and checks the JSON value that
 * comes back. A test sets rules in its sandbox, each with a word to find in the script and the
 * text, bytes, exit code or delay to answer with, then calls _ps. The sandbox has to exist before
 * the rules are set and must live until the call log has been read with sim::calls. Output that is
 * not exactly one JSON value gives null, as do a timeout and an absent program.
 */
#include <signal.h>

#include <chrono>

#include <QtTest>

#include "engine/vesk_health_engine.h"
#include "sim/vesk_sim.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

using namespace std::chrono;

class TestPs : public QObject {
    Q_OBJECT
  private slots:
    void answers_data() {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("want");  // the result as JSON text
        testkit::row("nothing", R"({"match": "nomatch-never"})", "null");
        testkit::row("white space only", R"({"text": "  \r\n\t "})", "null");
        testkit::row("null", R"({"text": "null\r\n"})", "null");
        testkit::row("integer", R"({"text": "5"})", "5");
        // Three layers of escaping: the C++ literal holds the rule's JSON, whose text is itself
        // JSON with a doubled backslash, and the value is C:\Windows.
        testkit::row("quoted text", "{\"text\": \"\\\"C:\\\\\\\\Windows\\\"\\r\\n\"}", "\"C:\\\\Windows\"");
        testkit::row("lone record", "{\"text\": \"{\\\"n\\\":1,\\\"s\\\":4000787030016}\"}",
                     "{\"n\":1,\"s\":4000787030016}");
        testkit::row("warning line first", "{\"text\": \"WARNING: slow\\r\\n{\\\"n\\\":1}\"}", "null");
        testkit::row("two values", R"({"text": "1\r\n2"})", "null");
        // The stray byte ff becomes U+FFFD, written EF BF BD. The literal is split before the b,
        // because \xBDb would be read as one longer escape.
        testkit::row("invalid UTF-8", R"({"hex": "7b2261223a22c3a9ff6222207d"})",
                     "{\"a\":\"é\xEF\xBF\xBD"
                     "b\"}");
        // The exit code does not matter as long as the output can be read.
        testkit::row("non-zero exit", R"({"text": "[1,2]", "exit": 1, "stderr": "boom"})", "[1,2]");
        // Far deeper than any script's answer: not taken for JSON.
        const std::string deep = std::string(100000, '[') + std::string(100000, ']');
        testkit::row("nested 100,000 deep",
                     QString::fromStdString(Rec{{"text", "{\"a\": " + deep + "}"}}.dump()), "null");
    }
    void answers() {
        QFETCH(QString, rule);
        QFETCH(QString, want);
        testkit::Sandbox box;
        Rec r = *rec::parse(rule.toStdString());
        // Rows without a match word get one that occurs in the script below; the first row brings
        // its own, which never does.
        if (!rec::has(r, "match")) r["match"] = "Get-Thing";
        box.set_ps_rules(Rec::array({r}));
        Rec got = eng::_ps("Get-Thing | ConvertTo-Json -Compress", 20);
        QCOMPARE(QString::fromStdString(got.dump()), want);
    }

    void exact_argument_list() {
        testkit::Sandbox box;
        box.set_ps_rules(Rec::array({Rec{{"match", "Get-X"}, {"text", "1"}}}));
        QCOMPARE(eng::_ps("Get-X\n| Out", 20), Rec(1));
        auto calls = sim::calls("powershell");
        QCOMPARE(calls.size(), size_t(1));
        Rec argv = calls[0]["argv"];
        // The program's own entry is dropped, so the comparison covers the arguments alone. The
        // script stays a single argument despite its line break.
        argv.erase(argv.begin());
        QCOMPARE(argv, Rec::array({"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
                                   "$ErrorActionPreference='SilentlyContinue';Get-X\n| Out"}));
    }

    void one_element_array_becomes_a_list() {
        testkit::Sandbox box;
        box.set_ps_rules(Rec::array({Rec{{"match", "Get-Disk"}, {"text", "{\"Number\":0}"}}}));
        // PowerShell prints a one-element list as a bare record; _as_list wraps it again and turns
        // null into an empty list.
        Rec list = eng::_as_list(eng::_ps("Get-Disk", 20));
        QCOMPARE(list.size(), size_t(1));
        QCOMPARE(list[0]["Number"], Rec(0));
        QCOMPARE(eng::_as_list(eng::_ps("Get-Nothing", 20)), Rec::array());
    }

    void hang_ends_at_the_timeout_with_nothing_left() {
        testkit::Sandbox box;
        box.set_ps_rules(Rec::array({Rec{{"match", "Get-Slow"}, {"text", "1"}, {"delay", 60}}}));
        auto t0 = steady_clock::now();
        Rec got = eng::_ps("Get-Slow", 1);
        double took = duration<double>(steady_clock::now() - t0).count();
        QVERIFY(got.is_null());
        // The lower bound shows that the timeout was waited for, the upper one that the 60 second
        // delay was not.
        QVERIFY2(took >= 1.0 && took < 3.0, std::to_string(took).c_str());
        auto calls = sim::calls("powershell");
        QCOMPARE(calls.size(), size_t(1));
        int pid = calls[0]["pid"].get<int>();
        // Signal 0 sends nothing and merely asks whether the process exists. An ended child that
        // has not been waited for would still exist, so it must be reaped too.
        QVERIFY(::kill(pid, 0) != 0);
    }

    void powershell_absent() {
        testkit::Sandbox box;
        box.set_machine({{"absent_programs", Rec::array({"powershell"})}});
        // The rule would answer 1 if a process were started, so null and an empty call log show
        // that none was.
        box.set_ps_rules(Rec::array({Rec{{"match", "Get"}, {"text", "1"}}}));
        auto t0 = steady_clock::now();
        QVERIFY(eng::_ps("Get-Anything", 60).is_null());
        QVERIFY(duration<double>(steady_clock::now() - t0).count() < 0.5);
        QVERIFY(sim::calls("powershell").empty());
    }
};

QTEST_GUILESS_MAIN(TestPs)
#include "test_ps.moc"
