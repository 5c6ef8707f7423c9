// The battery report reader: the report tool's call and its temporary file, the battery
// records, the capacity history with battery changes, the trend and the recent-usage log.
#include <signal.h>

#include <filesystem>
#include <future>

#include <QtTest>

#include "core/vesk_clock.h"
#include "engine/vesk_health_engine.h"
#include "sim/vesk_sim.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

namespace fs = std::filesystem;

namespace {

// Expected dates are written out in several rows, for example day(-20) as 2024-05-26, so moving
// this date means rewriting those rows.
const QDate TODAY(2024, 6, 15);

std::string day(int offset) {
    return TODAY.addDays(offset).toString("yyyy-MM-dd").toStdString();
}

// A battery report with the given inner parts.
std::string report(const std::string& batteries, const std::string& usage = "",
                   const std::string& history = "") {
    // The parts are pasted in without escaping, so callers must pass well-formed fragments. That
    // also lets rows leave out elements or put odd values in them.
    std::string x =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<BatteryReport xmlns=\"http://schemas.microsoft.com/battery/2012\">\n"
        "<Batteries>" +
        batteries + "</Batteries>\n";
    // An empty part leaves its whole element out, which is how rows get a report with no
    // RecentUsage or History at all.
    if (!usage.empty()) x += "<RecentUsage>" + usage + "</RecentUsage>\n";
    if (!history.empty()) x += "<History>" + history + "</History>\n";
    return x + "</BatteryReport>\n";
}

// The figures are texts and not numbers, so rows can pass values such as "x", "+5" or "48000.5".
std::string battery(const std::string& id, const std::string& design, const std::string& full,
                    const std::string& cycles, const std::string& maker = "SMP",
                    const std::string& chem = "LiP") {
    return "<Battery><Id>" + id + "</Id><Manufacturer>" + maker + "</Manufacturer><Chemistry>" + chem +
           "</Chemistry><DesignCapacity>" + design + "</DesignCapacity><FullChargeCapacity>" + full +
           "</FullChargeCapacity><CycleCount>" + cycles + "</CycleCount></Battery>";
}

std::string entry(const std::string& attrs) {
    return "<HistoryEntry " + attrs + " />";
}
// The date carries a time of midnight, while the expected histories hold only the date part.
// Without other arguments the design capacity is 60000 and the entry is not marked as a battery
// change.
std::string hist_point(int offset, int full, int design = 60000, bool changed = false) {
    return entry("LocalStartDate=\"" + day(offset) + "T00:00:00\" BatteryChanged=\"" + (changed ? "1" : "0") +
                 "\" DesignCapacity=\"" + std::to_string(design) + "\" FullChargeCapacity=\"" +
                 std::to_string(full) + "\"");
}

// What the battery driver adds to a list: the expected list completed the same way, so the
// report's own fields are compared exactly whatever the driver of the profile knows.
Rec merged(Rec list) {
    // Runs the engine's own merge against the current sandbox, so it must be called while the same
    // box that served battery_info() is still in place.
    eng::_merge_driver_info(list);
    return list;
}
// battery_info() gives null, not an object with an empty list, when there is no battery.
Rec result_of(const Rec& list) {
    return list.empty() ? Rec(nullptr) : Rec{{"batteries", list}};
}
Rec from_driver_alone() {
    return result_of(merged(Rec::array()));
}

// Looks for the prefix and not the full name, so a report file left under a different process
// number or ending is found as well.
std::vector<std::string> leftovers(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        std::string n = e.path().filename().string();
        if (n.rfind("vesk_battery_", 0) == 0) out.push_back(n);
    }
    return out;
}

// Text is compared instead of values, so key order counts and a failed check prints both sides in
// readable form.
std::string show(const Rec& v) {
    return rec::dumps(v, 1);
}

std::optional<eng::XmlElement> parse(const std::string& xml) {
    return eng::_parse_xml(xml);
}

// The parsed root is used without a check, so the entries given must be well-formed. An empty
// string gives a report without a History element.
Rec history_of(const std::string& entries) {
    auto root = parse(report("", "", entries));
    return eng::_capacity_history(*root, eng::_ns_prefix(root->tag));
}

}  // namespace

// The clock and the report time-out are shared by the whole process, so they are reset around
// every row, while the profile and the recorded calls belong to the Sandbox that each slot builds.
class TestBatteryReport : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test calls this before every slot and every data row. The time-out is set again here
    // because tool_failures() shortens it and nothing else restores it.
    void init() {
        vclock::set_fixed(QDateTime(TODAY, QTime(12, 0)));
        eng::_report_timeout = 60;
    }
    // Runs after a failed check too, so the fixed clock never outlives its row. An empty source
    // brings back the real clock.
    void cleanup() { vclock::set_source({}); }

    // The shipped laptop: one battery at 85 % after 312 cycles, a replacement fitted 15
    // days ago, recent usage over three days.
    void default_laptop() {
        testkit::Sandbox box("default");
        // The simulated report takes its dates from this value and the engine takes today from the
        // fixed clock. The two must agree, or the day counts below would be off.
        box.set_machine({{"today", TODAY.toString("yyyy-MM-dd").toStdString()}});
        Rec got = eng::battery_info();

        auto calls = sim::calls("powercfg");
        QCOMPARE(calls.size(), size_t(1));
        Rec argv = calls[0]["argv"];
        argv.erase(argv.begin());
        // The name depends only on the process id, so every check made by one process writes to
        // the same path.
        std::string file =
            box.temp() + "/vesk_battery_" + std::to_string(QCoreApplication::applicationPid()) + ".xml";
        QCOMPARE(argv, Rec::array({"/batteryreport", "/xml", "/output", file, "/duration", "14"}));
        QVERIFY(leftovers(box.temp()).empty());

        QVERIFY(got.is_object());
        QCOMPARE(got.size(), size_t(1));
        Rec b = got["batteries"][0];
        QCOMPARE(got["batteries"].size(), size_t(1));
        // The report's fields in the report's order, before anything the driver adds.
        std::vector<std::string> keys;
        for (auto it = b.begin(); it != b.end(); ++it) keys.push_back(it.key());
        std::vector<std::string> want_keys = {"name",       "maker",  "chemistry", "design_mwh", "full_mwh",
                                              "health_pct", "cycles", "usage",     "history",    "trend"};
        // Guards the next line, which takes ten keys from the start and would run past the end of
        // a shorter list.
        QVERIFY(keys.size() >= want_keys.size());
        QCOMPARE(std::vector<std::string>(keys.begin(), keys.begin() + 10), want_keys);
        QCOMPARE(b["name"], Rec("5B10W51867"));
        QCOMPARE(b["maker"], Rec("SMP"));
        QCOMPARE(b["chemistry"], Rec("LiP"));
        QCOMPARE(b["design_mwh"], Rec(50450));
        QCOMPARE(b["full_mwh"], Rec(42880));
        // 42880 / 50450 is 84.995 %, which rounds to 85.0.
        QCOMPARE(b["health_pct"], Rec(85.0));
        QCOMPARE(b["cycles"], Rec(312));

        // History since the change: 15 daily points, the old battery's five dropped.
        Rec h = b["history"];
        QCOMPARE(h.size(), size_t(15));
        QCOMPARE(h[0], Rec::array({day(-15), 43310, 50450}));
        QCOMPARE(h[14], Rec::array({day(-1), 42900, 50450}));
        // The trend ends at the battery's present capacity, 42880, not at the last point's 42900.
        // The loss is taken before rounding: 85.847 - 84.995 = 0.852, shown as 0.9, though the
        // rounded percentages differ by 0.8. Over 15 days at 30.4 days a month that makes 1.7.
        QCOMPARE(show(b["trend"]), show(Rec{{"since", day(-15)},
                                            {"days", 15},
                                            {"first_pct", 85.8},
                                            {"now_pct", 85.0},
                                            {"lost_pts", 0.9},
                                            {"per_month", 1.7},
                                            {"verdict", "good"},
                                            {"text", "Stable: no real loss in 15 days."}}));

        Rec u = b["usage"];
        QCOMPARE(u.size(), size_t(12));
        QCOMPARE(u[0], Rec::array({day(-2) + "T07:58:40", "Active", true, 21450, 42880, 6152.0}));
        QCOMPARE(u[3], Rec::array({day(-2) + "T14:02:50", "ConnectedStandby", false, 30910, 42880, 15430.0}));
        QCOMPARE(u[11], Rec::array({day(0) + "T09:45:20", "ReportGenerated", false, 33870, 42880, 0.0}));
        // Every period's duration reaches the next entry.
        for (std::size_t i = 0; i + 1 < u.size(); ++i) {
            QDateTime a =
                QDateTime::fromString(QString::fromStdString(u[i][0].get<std::string>()), Qt::ISODate);
            QDateTime n =
                QDateTime::fromString(QString::fromStdString(u[i + 1][0].get<std::string>()), Qt::ISODate);
            // Start time plus duration has to hit the next start to the second, so a wrong time
            // unit or a dropped entry shows up here. The last entry has no successor; its duration
            // is checked as 0.0 above.
            QCOMPARE(double(a.secsTo(n)), u[i][5].get<double>());
        }
    }

    // The shipped report's dates follow today's date when the profile fixes none.
    void default_dates_follow_the_clock() {
        testkit::Sandbox box("default");
        // Removes the date that init() fixed. The box gets no "today" either, so the simulated
        // tool and the engine both go by the real date.
        vclock::set_source({});
        Rec got = eng::battery_info();
        Rec trend = got["batteries"][0]["trend"];
        QCOMPARE(trend["since"], Rec(QDate::currentDate().addDays(-15).toString("yyyy-MM-dd").toStdString()));
        QCOMPARE(trend["days"], Rec(15));
    }

    // Two checks that overlap (a second "Check again" while the first still reads) share
    // the report file's name; each still reads a whole report.
    void overlapping_calls_each_read_the_report() {
        testkit::Sandbox box("default");
        box.set_machine({{"today", TODAY.toString("yyyy-MM-dd").toStdString()}});
        std::vector<std::future<Rec>> runs;
        // launch::async forces a thread for each check. With the default policy the calls could be
        // deferred and run one after another inside get(), and nothing would overlap.
        for (int i = 0; i < 4; ++i)
            runs.push_back(std::async(std::launch::async, [] { return eng::battery_info(); }));
        for (auto& r : runs) {
            Rec got = r.get();
            QCOMPARE(got["batteries"][0]["history"].size(), size_t(15));
        }
        // Every check runs the tool itself; none is handed another's result.
        QCOMPARE(sim::calls("powercfg").size(), size_t(4));
        // The path is shared, so a check that finishes early must not take the file away from one
        // still reading, and yet the last one must leave nothing behind.
        QVERIFY(leftovers(box.temp()).empty());
    }

    // Ways the report tool fails: the driver's batteries alone, no usage, history or
    // trend, and no report file left behind.
    void tool_failures_data() {
        QTest::addColumn<QString>("mode");  // powercfg/mode.json, or "absent"
        QTest::addColumn<bool>("driver_only");
        testkit::row("no file", R"({"mode": "no_file"})", true);
        // An exit code of 0 does not stand in for the file: without one the report has failed.
        testkit::row("no file, exit 0", R"({"mode": "no_file", "exit": 0})", true);
        testkit::row("hang past the time-out", R"({"mode": "hang", "delay": 30})", true);
        testkit::row("malformed XML", R"({"mode": "malformed"})", true);
        testkit::row("tool not installed", "absent", true);
        // The reverse case: the file is valid, so it is used although the tool reported an error.
        testkit::row("non-zero exit with a valid file", R"({"exit": 3})", false);
    }
    void tool_failures() {
        QFETCH(QString, mode);
        QFETCH(bool, driver_only);
        testkit::Sandbox box("default");
        box.set_machine({{"today", TODAY.toString("yyyy-MM-dd").toStdString()}});
        if (mode == "absent")
            box.set_machine({{"absent_programs", Rec::array({"powercfg"})}});
        else
            box.write_profile("powercfg/mode.json", mode.toStdString());
        // Replaces the 60 seconds from init(), so the row that hangs for 30 seconds is cut off
        // after 2.
        eng::_report_timeout = 2;
        QElapsedTimer t;
        t.start();
        Rec got = eng::battery_info();
        // Above the 2 second time-out with room for a slow machine, yet far below the 30 seconds a
        // hanging tool would take if it were waited for.
        QVERIFY2(t.elapsed() < 10000, std::to_string(t.elapsed()).c_str());
        QVERIFY(leftovers(box.temp()).empty());
        if (driver_only) {
            QCOMPARE(show(got), show(from_driver_alone()));
        } else {
            QCOMPARE(got["batteries"][0]["full_mwh"], Rec(42880));
            QCOMPARE(got["batteries"][0]["history"].size(), size_t(15));
        }
        if (mode.contains("hang")) {
            // The tool was ended at the deadline, not waited for.
            QVERIFY(t.elapsed() >= 2000);
            int pid = sim::calls("powercfg").at(0)["pid"].get<int>();
            // Signal 0 sends nothing and only tests whether the process exists. A child that has
            // ended but was not waited for still counts as existing, so this also proves that it
            // was reaped.
            QVERIFY(::kill(pid, 0) != 0);
        }
    }

    // Reports and the records they give (no driver data in this profile).
    void records_data() {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("want");  // JSON of the result before the driver's completion
        // Three points, the fewest that give a trend.
        std::string hist3 = hist_point(-20, 50000) + hist_point(-10, 49800) + hist_point(-2, 49500);
        testkit::row("no battery anywhere", QString::fromStdString(report("")), "[]");
        // The trend runs from 50000 to the present 48000: 83.33 - 80.0 = 3.33 points in 20 days,
        // or 5.07 a month at 30.4 days, which is past the limit of 5. Ending at the last point's
        // 49500 would give a loss of only 0.83. B's count "x" is not a number and becomes null.
        testkit::row(
            "two batteries: only the first gets usage, history and trend",
            QString::fromStdString(report(
                battery("A", "60000", "48000", "12") + battery("B", "24000", "23000", "x"), "", hist3)),
            R"([{"name": "A", "maker": "SMP", "chemistry": "LiP", "design_mwh": 60000, "full_mwh": 48000,
                   "health_pct": 80.0, "cycles": 12, "usage": [],
                   "history": [["2024-05-26", 50000, 60000], ["2024-06-05", 49800, 60000], ["2024-06-13", 49500, 60000]],
                   "trend": {"since": "2024-05-26", "days": 20, "first_pct": 83.3, "now_pct": 80.0, "lost_pts": 3.3,
                             "per_month": 5.1, "verdict": "bad",
                             "text": "Failing fast: lost 3% of its capacity in 20 days (about 5% a month). Normal wear is a few percent a year. Replace the battery soon."}},
                  {"name": "B", "maker": "SMP", "chemistry": "LiP", "design_mwh": 24000, "full_mwh": 23000,
                   "health_pct": 95.8, "cycles": null}])");
        // An Id of blanks falls back to "Battery", and empty or missing capacities count as 0,
        // which leaves health null. A missing maker is an empty text here, while a record built
        // from the driver alone has null.
        testkit::row(
            "empty texts: defaults",
            QString::fromStdString(report("<Battery><Id> </Id><DesignCapacity></DesignCapacity></Battery>")),
            R"([{"name": "Battery", "maker": "", "chemistry": "", "design_mwh": 0, "full_mwh": 0,
                   "health_pct": null, "cycles": null, "usage": []}])");
        // 46234 / 45000 = 102.74 %. The cycle count of 0 is given as null, because 0 stands for
        // not known.
        testkit::row(
            "more than design: above 100, not capped",
            QString::fromStdString(report(battery("N", "45000", "46234", "0"))),
            R"([{"name": "N", "maker": "SMP", "chemistry": "LiP", "design_mwh": 45000, "full_mwh": 46234,
                   "health_pct": 102.7, "cycles": null, "usage": []}])");
        testkit::row(
            "cycle count with a sign is not all digits",
            QString::fromStdString(report(battery("N", "45000", "40000", "+5"))),
            R"([{"name": "N", "maker": "SMP", "chemistry": "LiP", "design_mwh": 45000, "full_mwh": 40000,
                   "health_pct": 88.9, "cycles": null, "usage": []}])");
        // The history is kept, and trend is present with the value null because two points are too
        // few.
        testkit::row(
            "two history points: history without trend",
            QString::fromStdString(report(battery("A", "60000", "49000", "7"), "",
                                          hist_point(-20, 50000) + hist_point(-1, 49000))),
            R"([{"name": "A", "maker": "SMP", "chemistry": "LiP", "design_mwh": 60000, "full_mwh": 49000,
                   "health_pct": 81.7, "cycles": 7, "usage": [],
                   "history": [["2024-05-26", 50000, 60000], ["2024-06-14", 49000, 60000]], "trend": null}])");
        // The entry has no date, so no point is left, and then both keys are absent; compare the
        // row above, where trend exists as null.
        testkit::row(
            "no usable history point: neither key",
            QString::fromStdString(
                report(battery("A", "60000", "49000", "7"), "",
                       entry("LocalStartDate=\"\" DesignCapacity=\"60000\" FullChargeCapacity=\"1\""))),
            R"([{"name": "A", "maker": "SMP", "chemistry": "LiP", "design_mwh": 60000, "full_mwh": 49000,
                   "health_pct": 81.7, "cycles": 7, "usage": []}])");
        // The date text is passed on unread in the history. Only the trend has to parse the first
        // date, so it alone is lost although there are three points.
        testkit::row(
            "first history date not a date: history, no trend",
            QString::fromStdString(report(battery("A", "60000", "49000", "7"), "",
                                          entry("LocalStartDate=\"Mon 3 June\" DesignCapacity=\"60000\" "
                                                "FullChargeCapacity=\"50000\"") +
                                              hist_point(-10, 49800) + hist_point(-2, 49500))),
            R"([{"name": "A", "maker": "SMP", "chemistry": "LiP", "design_mwh": 60000, "full_mwh": 49000,
                   "health_pct": 81.7, "cycles": 7, "usage": [],
                   "history": [["Mon 3 June", 50000, 60000], ["2024-06-05", 49800, 60000], ["2024-06-13", 49500, 60000]],
                   "trend": null}])");
        // Durations are in units of 100 nanoseconds: 36000000000 / 10000000 = 3600 seconds. An
        // unreadable capacity drops its entry, while an entry with no attributes at all is kept
        // with default values.
        testkit::row(
            "usage entries, the bad one skipped",
            QString::fromStdString(
                report(battery("A", "60000", "49000", "7"),
                       "<UsageEntry LocalTimestamp=\"2024-06-14T08:00:00\" EntryType=\"Active\" Ac=\"1\" "
                       "ChargeCapacity=\"30000\" FullChargeCapacity=\"49000\" Duration=\"36000000000\" />"
                       "<UsageEntry LocalTimestamp=\"x\" ChargeCapacity=\"3.5\" />"
                       "<UsageEntry />")),
            R"([{"name": "A", "maker": "SMP", "chemistry": "LiP", "design_mwh": 60000, "full_mwh": 49000,
                   "health_pct": 81.7, "cycles": 7,
                   "usage": [["2024-06-14T08:00:00", "Active", true, 30000, 49000, 3600.0], ["", "", false, 0, 0, 0.0]]}])");
        // A report whose capacities cannot be read is treated as no report at all.
        testkit::row("capacity not a whole number: driver only",
                     QString::fromStdString(report(battery("A", "60000", "48000.5", "12"), "", hist3)),
                     "driver");
        // One unreadable figure discards the whole report, the good first battery included, so no
        // half-read list is mixed with the driver's.
        testkit::row("design not a whole number in the second battery: driver only",
                     QString::fromStdString(
                         report(battery("A", "60000", "48000", "12") + battery("B", "n/a", "1", "1"))),
                     "driver");
    }
    void records() {
        QFETCH(QString, xml);
        QFETCH(QString, want);
        testkit::Sandbox box("battery_lab");
        box.write_profile("powercfg/report.xml", xml.toStdString());
        Rec got = eng::battery_info();
        // "driver" is a marker and not JSON, so it is handled before parsing. Any other text must
        // be valid JSON, because the parse result is used without a check.
        Rec expected =
            want == "driver" ? from_driver_alone() : result_of(merged(*rec::parse(want.toStdString())));
        QCOMPARE(show(got), show(expected));
        QVERIFY(leftovers(box.temp()).empty());
    }

    // The test profile: a tablet with two batteries and no driver data.
    void two_battery_profile() {
        testkit::Sandbox box("battery_lab");
        box.set_machine({{"today", TODAY.toString("yyyy-MM-dd").toStdString()}});
        Rec got = eng::battery_info();
        Rec list = got["batteries"];
        // Stops the slot here when the second battery is missing, before list[1] is read.
        QVERIFY(list.size() >= 2);
        QCOMPARE(list[0]["name"], Rec("DELL 7FHHV05"));
        QCOMPARE(list[0]["health_pct"], Rec(70.2));
        QCOMPARE(list[0]["trend"]["verdict"], Rec("warn"));
        // 2.3 a month lies between the limits of 2 and 5, hence the warning.
        QCOMPARE(list[0]["trend"]["text"],
                 Rec("Wearing faster than normal: lost 2% in 30 days (about 2.3% a month)."));
        QCOMPARE(list[1]["name"], Rec("Battery"));
        // Usage and history describe the machine's first battery; on the others the keys are
        // absent, not empty.
        QVERIFY(!rec::has(list[1], "usage"));
        QVERIFY(!rec::has(list[1], "history"));
    }

    void history_data() {
        QTest::addColumn<QString>("entries");
        QTest::addColumn<QString>("want");
        auto row = [](const char* name, const std::string& entries, const char* want) {
            testkit::row(name, QString::fromStdString(entries), want);
        };
        // The flag alone does not restart the history. The capacity must also rise by more than a
        // tenth of the design capacity, 6000 here, and this entry adds only 5000.
        row("no change", hist_point(-3, 50000) + hist_point(-2, 55000, 60000, true),
            R"([["2024-06-12", 50000, 60000], ["2024-06-13", 55000, 60000]])");
        // 57000 - 50000 = 7000 is more than 6000, so the older point is dropped and the flagged
        // one becomes the first.
        row("battery change: restarts at the jump",
            hist_point(-3, 50000) + hist_point(-2, 57000, 60000, true), R"([["2024-06-13", 57000, 60000]])");
        // The tenth is of the design capacity, not of the previous value: 50000 to 56000 is a rise
        // of exactly 6000, and the limit itself does not restart.
        row("exactly a tenth more: no restart", hist_point(-3, 50000) + hist_point(-2, 56000, 60000, true),
            R"([["2024-06-12", 50000, 60000], ["2024-06-13", 56000, 60000]])");
        row("jump without the flag: no restart", hist_point(-3, 50000) + hist_point(-2, 59000),
            R"([["2024-06-12", 50000, 60000], ["2024-06-13", 59000, 60000]])");
        // With no earlier point to compare with, the flag has no effect.
        row("first entry flagged", hist_point(-3, 50000, 60000, true) + hist_point(-2, 49000),
            R"([["2024-06-12", 50000, 60000], ["2024-06-13", 49000, 60000]])");
        // The restart is decided before the entry is tested for use. It clears the older point, is
        // then left out itself for want of a date, and the history begins with the entry after it.
        row("flagged jump without a date empties the list",
            hist_point(-3, 40000) +
                entry("BatteryChanged=\"1\" DesignCapacity=\"60000\" FullChargeCapacity=\"58000\"") +
                hist_point(-1, 57900),
            R"([["2024-06-14", 57900, 60000]])");
        // The same order of steps with nothing following, so the result is empty and the old
        // battery's point does not come back.
        row("flagged jump with design 0 empties the list",
            hist_point(-3, 40000) + entry("LocalStartDate=\"2024-06-13\" BatteryChanged=\"1\" "
                                          "DesignCapacity=\"0\" FullChargeCapacity=\"58000\""),
            "[]");
        // An entry with an unreadable figure is skipped before its flag is looked at, so the
        // earlier point survives.
        row("bad figure skipped",
            hist_point(-3, 50000) + entry("LocalStartDate=\"2024-06-13\" BatteryChanged=\"1\" "
                                          "DesignCapacity=\"60000\" FullChargeCapacity=\"9e4\""),
            R"([["2024-06-12", 50000, 60000]])");
        row("missing capacities count as 0", entry("LocalStartDate=\"2024-06-13\""), "[]");
        // Only the date part is used, with no change of time zone: 23:00 UTC on the 11th stays the
        // 11th.
        row("start date when the local one is empty",
            entry("LocalStartDate=\"\" StartDate=\"2024-06-11T23:00:00Z\" DesignCapacity=\"60000\" "
                  "FullChargeCapacity=\"51000\""),
            R"([["2024-06-11", 51000, 60000]])");
        testkit::row("no History element", "", "[]");
    }
    void history() {
        QFETCH(QString, entries);
        QFETCH(QString, want);
        QCOMPARE(show(history_of(entries.toStdString())), show(*rec::parse(want.toStdString())));
    }

    void trend_data() {
        QTest::addColumn<int>("days");      // days since the first point
        QTest::addColumn<double>("first");  // full-charge capacities of the points, design 100000
        QTest::addColumn<double>("last");
        QTest::addColumn<QString>("full_now");  // JSON
        QTest::addColumn<QString>("design");    // JSON
        QTest::addColumn<QString>("want");      // "days verdict | text | first now lost per_month"
        auto row = [](const char* name, int days, double first, double last, const char* full_now,
                      const char* design,
                      const char* want) { testkit::row(name, days, first, last, full_now, design, want); };
        // Below 14 days no judgement is made, however steep the loss: 10 / 13 * 30.4 = 23.4 a
        // month is still only info.
        row("13 days: info", 13, 90000, 80000, "null", "null",
            "13 info|Only 13 days of history so far.|90.0 80.0 10.0 23.4");
        // 0.91645 / 14 * 30.4 = 1.98999, which is shown as 2.0 but judged unrounded, so it stays
        // below the limit of 2. 14 is the first day count that gets a judgement.
        row("14 days, 1.99 a month: good", 14, 100000, 99083.55, "null", "null",
            "14 good|Stable: no real loss in 14 days.|100.0 99.1 0.9 2.0");
        // 152 days are exactly 5 months of 30.4 days, so a loss of 10 points is exactly 2 a month
        // and the limit itself already warns. The next row does the same for 5 with a loss of 25.
        row("exactly 2 a month: warn", 152, 100000, 90000, "null", "null",
            "152 warn|Wearing faster than normal: lost 10% in 152 days (about 2.0% a month).|100.0 90.0 10.0 "
            "2.0");
        row("exactly 5 a month: bad", 152, 100000, 75000, "null", "null",
            "152 bad|Failing fast: lost 25% of its capacity in 152 days (about 5% a month). Normal wear is a "
            "few percent a "
            "year. Replace the battery soon.|100.0 75.0 25.0 5.0");
        // The loss is shown as 1.0, but the text goes by the unrounded 0.99 and reports no real
        // loss; the next row shows that a full 1 is named.
        row("lost 0.99: no real loss", 100, 100000, 99010, "null", "null",
            "100 good|Stable: no real loss in 100 days.|100.0 99.0 1.0 0.3");
        row("lost exactly 1", 100, 100000, 99000, "null", "null",
            "100 good|Stable: lost 1% in 100 days.|100.0 99.0 1.0 0.3");
        row("capacity grew", 30, 80000, 82000, "null", "null",
            "30 good|Stable: no real loss in 30 days.|80.0 82.0 -2.0 -2.0");
        // The given design replaces the one in the points for both ends: 80000 / 200000 = 40 % and
        // 70000 / 200000 = 35 %. The 5 points over 30 days make 5.07 a month.
        row("full now and design given", 30, 80000, 79000, "70000", "200000",
            "30 bad|Failing fast: lost 5% of its capacity in 30 days (about 5% a month). Normal wear is a "
            "few percent a "
            "year. Replace the battery soon.|40.0 35.0 5.0 5.1");
        // A 0 is treated like a missing value, so the figures fall back to 79000 and 100000 from
        // the last point.
        row("full now 0 and design 0: the last point's", 30, 80000, 79000, "0", "0",
            "30 good|Stable: lost 1% in 30 days.|80.0 79.0 1.0 1.0");
        // The day count is never below 1, which avoids a division by zero: 1 point in 1 day gives
        // 30.4 a month. The next row applies the same floor to a negative difference.
        row("first point today: one day", 0, 80000, 79000, "null", "null",
            "1 info|Only 1 days of history so far.|80.0 79.0 1.0 30.4");
        row("first point in the future: one day", -12, 80000, 79000, "null", "null",
            "1 info|Only 1 days of history so far.|80.0 79.0 1.0 30.4");
    }
    void trend() {
        QFETCH(int, days);
        QFETCH(double, first);
        QFETCH(double, last);
        QFETCH(QString, full_now);
        QFETCH(QString, design);
        QFETCH(QString, want);
        // The expected figures follow from the first and last points; the middle one brings the
        // list up to the three that a trend needs.
        Rec hist = Rec::array({Rec::array({day(-days), first, 100000}),
                               Rec::array({day(-days + 1), (first + last) / 2, 100000}),
                               Rec::array({day(0), last, 100000})});
        Rec t =
            eng::capacity_trend(hist, *rec::parse(full_now.toStdString()), *rec::parse(design.toStdString()));
        QCOMPARE(t["since"], Rec(day(-days)));
        // Joins all the figures into one text, so a failing row shows the whole trend at once and
        // not just the first field that differs.
        std::string got = rec::text(t["days"]) + " " + rec::str(t["verdict"]) + "|" + rec::str(t["text"]) +
                          "|" + rec::text(t["first_pct"]) + " " + rec::text(t["now_pct"]) + " " +
                          rec::text(t["lost_pts"]) + " " + rec::text(t["per_month"]);
        QCOMPARE(QString::fromStdString(got), want);
        std::vector<std::string> keys;
        for (auto it = t.begin(); it != t.end(); ++it) keys.push_back(it.key());
        QCOMPARE(keys, (std::vector<std::string>{"since", "days", "first_pct", "now_pct", "lost_pts",
                                                 "per_month", "verdict", "text"}));
    }

    void trend_needs_three_points_and_a_date() {
        Rec two = Rec::array({Rec::array({day(-30), 50000, 60000}), Rec::array({day(0), 49000, 60000})});
        QVERIFY(eng::capacity_trend(two).is_null());
        QVERIFY(eng::capacity_trend(Rec::array()).is_null());
        Rec three = two;
        // The added point shares its date with the one before, and the trend is still given: the
        // points are counted, not the different days.
        three.push_back(Rec::array({day(0), 48000, 60000}));
        QVERIFY(eng::capacity_trend(three).is_object());
        for (const char* bad : {"2024-02-30", "2024/06/01", "20240601", "", "2024-6-1"}) {
            // The same list has just given a trend, so a null now can only be due to the date. It
            // must be a real day in the exact form yyyy-MM-dd: February 30 fails, and so does a
            // month without its leading zero.
            three[0][0] = bad;
            QVERIFY2(eng::capacity_trend(three).is_null(), bad);
        }
    }

    void usage_flags_data() {
        QTest::addColumn<QString>("attrs");
        QTest::addColumn<QString>("want");
        testkit::row("Ac 0", R"(Ac="0")", R"(["", "", false, 0, 0, 0.0])");
        testkit::row("no Ac", "", R"(["", "", false, 0, 0, 0.0])");
        testkit::row("Ac 1", R"(Ac="1")", R"(["", "", true, 0, 0, 0.0])");
        testkit::row("Ac true is not 1", R"(Ac="true")", R"(["", "", false, 0, 0, 0.0])");
        testkit::row("one hour", R"(Duration="36000000000")", R"(["", "", false, 0, 0, 3600.0])");
        // 5000000 / 10000000 = 0.5 seconds, so fractions are kept. Blanks around a number are
        // allowed: " 12 " reads as 12.
        testkit::row("half a second", R"(Duration="5000000" ChargeCapacity=" 12 ")",
                     R"(["", "", false, 12, 0, 0.5])");
    }
    void usage_flags() {
        QFETCH(QString, attrs);
        QFETCH(QString, want);
        auto root = parse(report("", "<UsageEntry " + attrs.toStdString() + " />"));
        Rec u = eng::_recent_usage(*root, eng::_ns_prefix(root->tag));
        QCOMPARE(u.size(), size_t(1));
        QCOMPARE(show(u[0]), show(*rec::parse(want.toStdString())));
    }

    // Elements nested past the cap make the document unreadable rather than a tree too
    // deep to walk.
    void xml_depth_data() {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("parses");
        testkit::row("at the cap", int(eng::MAX_XML_DEPTH), true);
        testkit::row("one past the cap", int(eng::MAX_XML_DEPTH) + 1, false);
        testkit::row("300,000 deep", 300000, false);
    }
    void xml_depth() {
        QFETCH(int, depth);
        QFETCH(bool, parses);
        std::string xml;
        // The root counts as the first level, so a document of exactly MAX_XML_DEPTH nested
        // elements is the deepest that parses.
        for (int i = 0; i < depth; ++i) xml += "<e>";
        for (int i = 0; i < depth; ++i) xml += "</e>";
        QCOMPARE(parse(xml).has_value(), parses);
    }

    void deep_report_counts_as_unreadable() {
        testkit::Sandbox box("default");
        box.set_machine({{"today", TODAY.toString("yyyy-MM-dd").toStdString()}});
        std::string deep;
        for (int i = 0; i < 50000; ++i) deep += "<Batteries>";
        for (int i = 0; i < 50000; ++i) deep += "</Batteries>";
        // The nested elements bear the name the reader looks for, so a search through them would
        // have plenty to find. The result must equal the one without any report, and the file has
        // to be removed as well.
        box.write_profile("powercfg/report.xml", "<BatteryReport>" + deep + "</BatteryReport>");
        QCOMPARE(show(eng::battery_info()), show(from_driver_alone()));
        QVERIFY(leftovers(box.temp()).empty());
    }

    void xml_tree() {
        // Text that is not well-formed gives no tree at all, not the part read so far. The same
        // goes for an empty text and for two root elements.
        QVERIFY(!parse("<a><b></a>"));
        QVERIFY(!parse(""));
        QVERIFY(!parse("<a/><b/>"));
        // Tags are stored as the namespace in braces followed by the local name, so lookups need
        // the prefix that _ns_prefix() takes from the root.
        auto root = parse("<r xmlns='urn:x'><Id> 7 <i/>tail</Id><n:q xmlns:n='urn:n' n:k='v' k='w'/></r>");
        QVERIFY(root);
        QCOMPARE(root->tag, std::string("{urn:x}r"));
        QCOMPARE(eng::_ns_prefix(root->tag), std::string("{urn:x}"));
        QCOMPARE(eng::_ns_prefix("plain"), std::string(""));
        // An element's text is only what stands before its first child, blanks included; "tail"
        // comes after the child and is not part of it.
        QCOMPARE(root->children[0].text, std::string(" 7 "));
        QCOMPARE(root->children[1].tag, std::string("{urn:n}q"));
        QCOMPARE(root->children[1].attr("{urn:n}k").value_or(""), std::string("v"));
        // An attribute without a prefix has no namespace, even under a default xmlns, so k and n:k
        // are two separate attributes.
        QCOMPARE(root->children[1].attr("k").value_or(""), std::string("w"));
        // A report without a namespace reads the same way.
        testkit::Sandbox box("battery_lab");
        box.write_profile(
            "powercfg/report.xml",
            "<BatteryReport><Batteries>" + battery("P", "100", "50", "3") + "</Batteries></BatteryReport>");
        // The root has no namespace, so the prefix is empty and the plain tag names must match as
        // they are. Health is 50 / 100.
        Rec got = eng::battery_info();
        QCOMPARE(got["batteries"][0]["health_pct"], Rec(50.0));
        QCOMPARE(got["batteries"][0]["cycles"], Rec(3));
    }
};

// All slots share this one process, and with it the process id in the report file's name, so every
// slot that reads a report has to leave the temporary folder clean for itself.
QTEST_GUILESS_MAIN(TestBatteryReport)
#include "test_battery_report.moc"
