// The battery drain and charger checks: their records over readings at the limits of the
// charger's rules, and both checks from the Tests tab on simulated laptops (the drain's
// pop-up, the charger plugged in, a Dell that does not charge, a laptop without battery
// status), the run-all completion called once.
#include <QtTest>

#include "handson/App_power_checks.h"
#include "tests/handson/handson_kit.h"
#include "tests/testkit/rows.h"

using testkit::json;
namespace tests = vesk_health_tests;

namespace {

Rec live(const char* text) {
    return json(text);
}

// Flattens a result into one string so a row can check the verdict, short text and detail in a
// single compare. An empty optional becomes "none", which keeps "no result at all" apart from a
// result whose verdict is "unknown".
QString text(const std::optional<tests::PowerResult>& r) {
    if (!r) return "none";
    return QString::fromStdString(r->verdict + " | " + r->short_text + " | " + r->detail);
}

// The result line of a Tests-tab card.
tests::PowerResult recorded(App& app, const std::string& key) {
    const Rec r = app.results[key];
    // The stored record names its fields differently from PowerResult: "short" fills short_text
    // and "summary" fills detail. The tests below wait for the check to finish before they read
    // the record here.
    return {rec::str(rec::get(r, "verdict")), rec::str(rec::get(r, "short")),
            rec::str(rec::get(r, "summary"))};
}

}  // namespace

// The first half feeds readings straight into drain_result, charger_result and is_dell. The second
// half starts the same checks through App on a simulated laptop and reads back what was stored.
class TestPowerChecks : public QObject {
    Q_OBJECT
  private slots:
    void drain_data() {
        QTest::addColumn<Rec>("reading");
        QTest::addColumn<QString>("want");
        // 125 minutes is 2 * 60 + 5, printed as "2 h 5 min" without a leading zero. The estimate
        // appears in both the short text and the detail.
        testkit::row("with the time left",
                     live(R"({"on_charger": false, "discharge_w": 8.5, "percent": 64, "minutes_left": 125})"),
                     "info | 8.5 W, about 2 h 5 min left | On battery: using 8.5 W · 64% charge · Windows "
                     "estimates 2 h 5 "
                     "min left");
        // Without minutes_left the time part drops out of both texts, with no placeholder left
        // behind.
        testkit::row("no time left", live(R"({"on_charger": false, "discharge_w": 8.5, "percent": 64})"),
                     "info | 8.5 W | On battery: using 8.5 W · 64% charge");
        // The missing values are treated differently: the power falls back to 0.0 W, while the
        // charge level prints as "?". A full hour keeps its zero minutes, so 60 gives "1 h 0 min".
        testkit::row(
            "no power figure, no charge level", live(R"({"on_charger": false, "minutes_left": 60})"),
            "info | 0.0 W, about 1 h 0 min left | On battery: using 0.0 W · ?% charge · Windows estimates "
            "1 h 0 "
            "min left");
        // On the charger there is no drain to report, so the optional comes back empty.
        // drain_on_the_charger_only_asks covers what the check does in that case.
        testkit::row("on the charger", live(R"({"on_charger": true, "discharge_w": 0, "percent": 90})"),
                     "none");
        // A null reading still gives a result, unlike a reading on the charger. Its detail is
        // empty, which is why the expected text ends right after the last separator.
        testkit::row("no reading", Rec(nullptr), "unknown | No battery | ");
    }
    void drain() {
        QFETCH(Rec, reading);
        QFETCH(QString, want);
        QCOMPARE(text(tests::drain_result(reading)), want);
    }

    // One list of readings (the largest charge power counts; voltage and charge come from
    // the last) against the verdict and the short text.
    void charger_data() {
        QTest::addColumn<Rec>("reads");
        QTest::addColumn<bool>("dell");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("short_text");
        // Builds a list with one reading on the charger. The numbers are passed as text so that a
        // row can also give "null" for the charge level.
        auto one = [](const char* w, const char* pct) {
            return json(("[{\"on_charger\": true, \"charge_w\": " + std::string(w) +
                         ", \"voltage_v\": 12.31, \"percent\": " + pct + "}]")
                            .c_str());
        };
        testkit::row("no reading", Rec::array(), false, "unknown", "No battery");
        testkit::row("not plugged in",
                     json(R"([{"on_charger": false, "charge_w": 0, "voltage_v": 11.9, "percent": 50}])"),
                     true, "info", "not plugged in");
        // One reading on the charger is enough to count as connected, even though the last one is
        // off it. The largest power, 24.4 W, is printed as 24 W and is well above the slow limit.
        testkit::row("only the second reading on the charger",
                     json(R"([{"on_charger": false, "charge_w": 0, "voltage_v": 11.9, "percent": 40},
                        {"on_charger": true, "charge_w": 24.4, "voltage_v": 12.0, "percent": 40},
                        {"on_charger": false, "charge_w": 3.0, "voltage_v": 12.2, "percent": 41}])"),
                     false, "good", "charging 24 W");
        // The lower limit is inclusive: 1 W already counts as charging. It is under 10 W at 50 %
        // charge, so it is also slow.
        testkit::row("exactly 1 W charges, slowly", one("1", "50"), false, "warn", "charging 1 W (slow)");
        testkit::row("exactly 10 W is not slow", one("10", "50"), false, "good", "charging 10 W");
        // The slow rule looks at the unrounded power. 9.9 W is below 10 and therefore slow,
        // although the short text rounds it to 10 W.
        testkit::row("9.9 W at 79 % is slow", one("9.9", "79"), false, "warn", "charging 10 W (slow)");
        // From 80 % on, low power no longer counts as slow, so the same 9.9 W changes from "warn"
        // to "good".
        testkit::row("9.9 W at 80 % is not", one("9.9", "80"), false, "good", "charging 10 W");
        // Below 1 W the battery counts as not charging, and then the charge level decides: 95 % or
        // more means full and good, less means a warning. The next two rows test both sides of
        // that limit.
        testkit::row("0.9 W at 96 %: full", one("0.9", "96"), false, "good", "connected · battery full");
        testkit::row("exactly 95 %: full", one("0", "95"), false, "good", "connected · battery full");
        testkit::row("0.9 W at 94 %: not charging", one("0.9", "94"), false, "warn",
                     "connected, not charging");
        // Without a charge level nothing is built on 0 %.
        testkit::row("charging, no charge level", one("5", "null"), false, "good", "charging 5 W");
        // With no level it can't be told whether the battery is full, so the verdict is "unknown"
        // rather than the warning that a known 94 % gets.
        testkit::row("not charging, no charge level", one("0", "null"), false, "unknown",
                     "connected, not charging");
    }
    void charger() {
        QFETCH(Rec, reads);
        QFETCH(bool, dell);
        QFETCH(QString, verdict);
        QFETCH(QString, short_text);
        const tests::PowerResult r = tests::charger_result(rec::as_list(reads).get<std::vector<Rec>>(), dell);
        QCOMPARE(QString::fromStdString(r.verdict), verdict);
        QCOMPARE(QString::fromStdString(r.short_text), short_text);
        // Catches a missing charge level printed as 0 %. The leading space in the search keeps
        // proper values such as "50%" from matching.
        QVERIFY2(r.detail.find(" 0%") == std::string::npos, r.detail.c_str());
    }

    void charger_details() {
        const auto reads = [](const char* text) { return json(text).get<std::vector<Rec>>(); };
        // Whole watts in the short text, one decimal in the detail.
        const tests::PowerResult slow = tests::charger_result(
            reads(R"([{"on_charger": true, "charge_w": 8.4, "voltage_v": 12.31, "percent": 40}])"), false);
        QCOMPARE(slow.short_text, std::string("charging 8 W (slow)"));
        QCOMPARE(slow.detail,
                 std::string("Charger works: 8.4 W going into the battery · battery 12.3 V · 40% charged. "
                             "Charging is slow: a weak or wrong adapter, or a USB-C charger with too few "
                             "watts."));
        // This reading has no charge_w at all and must still give the "not connected" text. The
        // Dell flag is set, so the exact compare also shows that no tip is added here.
        QCOMPARE(
            tests::charger_result(reads(R"([{"on_charger": false, "voltage_v": 11.94, "percent": 45}])"),
                                  true)
                .detail,
            std::string("Charger not connected (battery 45%, 11.9 V). Plug it in and press 'Check now'."));
        // 99 % is above the full limit, so 0 W is explained as normal instead of being reported as
        // a charger problem.
        QCOMPARE(
            tests::charger_result(
                reads(R"([{"on_charger": true, "charge_w": 0, "voltage_v": 12.6, "percent": 99}])"), false)
                .detail,
            std::string("Charger connected and powering the laptop · battery full (99%, 12.6 V), so it isn't "
                        "charging "
                        "right now (normal)."));

        // The Dell tip follows the slow and the not-charging details only.
        const struct {
            const char* reads;
            bool tip;
        } cases[] = {
            {R"([{"on_charger": true, "charge_w": 8.4, "voltage_v": 12.3, "percent": 40}])", true},
            {R"([{"on_charger": true, "charge_w": 0, "voltage_v": 12.3, "percent": 40}])", true},
            {R"([{"on_charger": true, "charge_w": 30, "voltage_v": 12.3, "percent": 40}])", false},
            {R"([{"on_charger": true, "charge_w": 0, "voltage_v": 12.3, "percent": 97}])", false},
            {R"([{"on_charger": false, "charge_w": 0, "voltage_v": 12.3, "percent": 40}])", false},
            {"[]", false},
        };
        for (const auto& c : cases) {
            // Each list is judged twice, with the Dell flag as the one difference, so a change in
            // the detail can come from nothing else.
            const std::string with = tests::charger_result(reads(c.reads), true).detail;
            const std::string without = tests::charger_result(reads(c.reads), false).detail;
            QCOMPARE(with.ends_with(tests::DELL_TIP), c.tip);
            QVERIFY(!without.ends_with(tests::DELL_TIP));
            // The tip must be purely appended: the text in front of it stays the same as for
            // another maker.
            if (c.tip) QCOMPARE(with, without + tests::DELL_TIP);
        }
    }

    void dell_maker_data() {
        QTest::addColumn<Rec>("system");
        QTest::addColumn<bool>("dell");
        testkit::row("Dell Inc.", json(R"({"maker": "Dell Inc."})"), true);
        testkit::row("DELL", json(R"({"maker": "DELL"})"), true);
        testkit::row("other maker", json(R"({"maker": "LENOVO"})"), false);
        testkit::row("empty maker", json(R"({"maker": ""})"), false);
        testkit::row("no system record", Rec(nullptr), false);
    }
    void dell_maker() {
        QFETCH(Rec, system);
        QFETCH(bool, dell);
        QCOMPARE(tests::is_dell(system), dell);
    }

    // ---- from the Tests tab, on simulated laptops ----

    void drain_on_battery_shows_the_battery_popup() {
        handkit::Window w;
        App& app = w.app;
        app.data["battery"] = json(R"({"batteries": [{"name": "B", "design_mwh": 50000, "full_mwh": 45000,
            "health_pct": 90.0, "cycles": 120}]})");
        // The check finishes later, from the event loop, so the record is awaited for up to 20
        // seconds instead of being read at once.
        app.check_drain();
        QTRY_VERIFY_WITH_TIMEOUT(app.results.contains("battery"), 20000);
        const tests::PowerResult r = recorded(app, "battery");
        QCOMPARE(QString::fromStdString(r.verdict), QString("info"));
        QCOMPARE(QString::fromStdString(r.short_text), QString("7.9 W, about 4 h 17 min left"));
        QCOMPARE(QString::fromStdString(r.detail),
                 QString("On battery: using 7.9 W · 79% charge · Windows estimates 4 h 17 min left"));
        // This has to pass before shown[0] is read below; on a failed compare the test function
        // returns and the empty list is never indexed.
        QTRY_COMPARE(ui::dialog_seam().shown.size(), std::size_t(1));
        QVERIFY(ui::dialog_seam().shown[0].text.contains("7.9 W"));
        handkit::shot(app.root, "drain_checked");
    }

    void drain_on_the_charger_only_asks() {
        handkit::Window w("charging");
        App& app = w.app;
        app.check_drain();
        QTRY_VERIFY_WITH_TIMEOUT(!ui::dialog_seam().shown.empty(), 20000);
        QCOMPARE(handkit::asked(), QStringList{QString::fromStdString(tests::UNPLUG_FIRST)});
        // A record that must not appear can't be waited for. The pause gives a late one time to
        // arrive before its absence is checked.
        QTest::qWait(200);
        QVERIFY(!app.results.contains("battery"));
    }

    void charger_on_simulated_laptops_data() {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("short_text");
        QTest::addColumn<bool>("tip");
        testkit::row("charging", "charging", "good", "charging 25 W", false);
        testkit::row("a Dell that does not charge", "dell_charger", "warn", "connected, not charging", true);
        testkit::row("on battery", "default", "info", "not plugged in", false);
        testkit::row("no battery status", "desktop", "unknown", "No battery", false);
    }
    void charger_on_simulated_laptops() {
        QFETCH(QString, profile);
        QFETCH(QString, verdict);
        QFETCH(QString, short_text);
        QFETCH(bool, tip);
        handkit::Window w(profile.toStdString());
        App& app = w.app;
        // The maker as the inventory's system reader found it.
        if (profile == "dell_charger") app.data["system"] = json(R"({"maker": "Dell Inc."})");
        // A counter rather than a flag, because a flag could not show a second call. The wait ends
        // at the first call, and the extra 100 ms lets a repeated one raise the count to 2.
        int done = 0;
        app.check_charger([&done] { ++done; });
        QTRY_VERIFY_WITH_TIMEOUT(done > 0, 30000);
        QTest::qWait(100);
        QCOMPARE(done, 1);
        const tests::PowerResult r = recorded(app, "charger");
        QCOMPARE(QString::fromStdString(r.verdict), verdict);
        QCOMPARE(QString::fromStdString(r.short_text), short_text);
        // The tip depends on the maker as well as the readings, so it is expected just for the
        // profile whose system record is set above.
        QCOMPARE(QString(r.detail.c_str()).endsWith(QString::fromStdString(tests::DELL_TIP)), tip);
        if (profile == "dell_charger") handkit::shot(app.root, "charger_dell");
    }
};

QTEST_MAIN(TestPowerChecks)
#include "test_power_checks.moc"
