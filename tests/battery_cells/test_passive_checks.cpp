// The passive cell checks over battery records at the edges of their rules, and the
// event-log query for unclean boots through the PowerShell stand-in.
#include <cmath>

#include <QtTest>

#include "battery_cells/vesk_battery_cells.h"
#include "core/vesk_clock.h"
#include "core/vesk_format.h"
#include "engine/eng_powershell.h"
#include "sim/vesk_sim.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

using testkit::json;

namespace {

// A null QVariant means a missing reading, while 0 stays a real one, so the rows can tell an
// unknown charge level from an empty battery.
std::optional<double> opt(const QVariant& v) {
    return v.isNull() ? std::nullopt : std::optional<double>(v.toDouble());
}

// Joins state, value and note into one text, so a single compare covers all three. An empty
// optional becomes "none", the word the rows use where a check declines to judge.
QString result_text(const std::optional<cells::CheckResult>& r) {
    return r ? QString::fromStdString(r->state + " | " + r->value + " | " + r->note) : QString("none");
}

// "12% in 1 min @ 2025-03-05T10:00:00; ..." for a list of drops.
QString drops_text(const std::vector<cells::ChargeDrop>& v) {
    QStringList out;
    for (const auto& d : v)
        out << QString("%1% in %2 min @ %3")
                   .arg(d.drop)
                   .arg(QString::fromStdString(numfmt::general(d.minutes)))
                   .arg(d.time.toString(Qt::ISODate));
    return out.join("; ");
}

QString losses_text(const std::vector<cells::PowerLoss>& v) {
    QStringList out;
    for (const auto& l : v) out << QString("%1% @ %2").arg(l.left).arg(l.time.toString(Qt::ISODate));
    return out.join("; ");
}

QDateTime at(const char* iso) {
    return QDateTime::fromString(iso, Qt::ISODate);
}

// A fixed clock for the test's life.
struct FixedClock {
    explicit FixedClock(const char* iso) { vclock::set_fixed(at(iso)); }
    // Runs even when a QCOMPARE fails, because a failed compare returns from the test function and
    // so still leaves the scope. It hands over an empty source, not the one that was set before,
    // so two of these must not overlap.
    ~FixedClock() { vclock::set_source({}); }
};

}  // namespace

// Table-driven tests: QtTest runs each slot that has a _data twin once per row of that twin's
// table, and a failed row doesn't stop the rows after it. The checks up to the power losses get
// their records directly as arguments. The unclean-boot tests each build a Sandbox of their own,
// which answers in place of PowerShell.
class TestPassiveChecks : public QObject {
    Q_OBJECT
  private slots:
    // The level is held to the ends of the table: -5 reads as 0 (3.40 V) and 150 as 100 (4.17 V).
    // A missing level also gives the 0 % voltage, so a caller that needs a real level has to test
    // for it first.
    void ocv_data() {
        QTest::addColumn<QVariant>("pct");
        QTest::addColumn<double>("want");
        testkit::row("no value", QVariant(), 3.40);
        testkit::row("0", QVariant(0), 3.40);
        testkit::row("below 0", QVariant(-5), 3.40);
        testkit::row("55 between points", QVariant(55), 3.845);
        testkit::row("90 on a point", QVariant(90), 4.08);
        testkit::row("100", QVariant(100), 4.17);
        testkit::row("above 100", QVariant(150), 4.17);
    }
    void ocv() {
        QFETCH(QVariant, pct);
        QFETCH(double, want);
        // A value worked out between two points may be off in its last bits, so the compare allows
        // 1e-12. The 17 digits in the message are enough to show the exact double.
        QVERIFY2(std::abs(cells::ocv(opt(pct)) - want) < 1e-12,
                 qPrintable(QString::number(cells::ocv(opt(pct)), 'g', 17)));
    }

    void cells_in_series_data() {
        QTest::addColumn<QVariant>("volts");
        QTest::addColumn<QVariant>("pct");
        QTest::addColumn<int>("want");  // 0: no count
        // The counts fit the pack voltage divided by the cell voltage expected at that charge,
        // then rounded: 11.4 V / 3.82 V is 2.98, so 3 cells, and 16.8 V / 4.17 V is 4.03, so 4.
        testkit::row("3 cells at half charge", QVariant(11.4), QVariant(50), 3);
        testkit::row("4 cells full", QVariant(16.8), QVariant(100), 4);
        testkit::row("2 cells", QVariant(7.6), QVariant(40), 2);
        testkit::row("no voltage", QVariant(), QVariant(80), 0);
        testkit::row("0 V", QVariant(0.0), QVariant(80), 0);
        // 30.0 V / 3.82 V comes to about 8 cells. Past the limit of 6 there is no count at all,
        // not a count cut down to 6.
        testkit::row("too high for 6 cells", QVariant(30.0), QVariant(50), 0);
        // Without a charge level the count would be worked out for 0 %: 12.1 V would read
        // as four cells at 3.0 V.
        testkit::row("no charge level", QVariant(12.1), QVariant(), 0);
    }
    void cells_in_series() {
        QFETCH(QVariant, volts);
        QFETCH(QVariant, pct);
        QFETCH(int, want);
        QCOMPARE(cells::cells_in_series(opt(volts), opt(pct)).value_or(0), want);
    }

    void check_voltage_data() {
        QTest::addColumn<QString>("live");
        QTest::addColumn<int>("s");  // 0: no count
        QTest::addColumn<QString>("want");
        // 3.00 V is far too low for 50 %, yet this is no warning: the charger is raising the
        // voltage, so it isn't compared with the charge.
        testkit::row("charging on the charger",
                     R"({"voltage_v": 9.0, "percent": 50, "charging": true, "on_charger": true})", 3,
                     "info | 3.00 V per cell | while charging: checked when running on battery or full");
        // On the charger at 99 % the cells are held to the range for full cells: 12.0 V / 3 is
        // 4.00 V and warns, while 4.03 V two rows down still passes.
        testkit::row("full but low", R"({"voltage_v": 12.0, "percent": 99, "on_charger": true})", 3,
                     "warn | 4.00 V per cell at 100% | full cells sit at 4.10-4.35 V: charging "
                     "stops early, as it does when one cell fills first");
        testkit::row("full", R"({"voltage_v": 12.3, "percent": 99, "on_charger": true})", 3,
                     "good | 4.10 V per cell at 100% | normal for a full battery");
        testkit::row("full at exactly 4.03 V", R"({"voltage_v": 12.09, "percent": 100, "on_charger": true})",
                     3, "good | 4.03 V per cell at 100% | normal for a full battery");
        testkit::row("heavy use", R"({"voltage_v": 11.1, "percent": 60, "discharge_w": 30.0})", 3,
                     "info | 3.70 V per cell | under heavy use now: checked at a light load");
        // At 25 W the voltage is judged, 3.80 V against the expected 3.82 V. At 30 W, in the row
        // above, it isn't, because a heavy current pulls down the voltage of sound cells too.
        testkit::row("25 W is not heavy", R"({"voltage_v": 11.4, "percent": 50, "discharge_w": 25.0})", 3,
                     "good | 3.80 V per cell at 50% | normal (about 3.82 V expected)");
        // The cell is 0.66 V under the expected 3.66 V and still good, because a level of 15 % is
        // not judged. At 20 % it is, as the next two rows show.
        testkit::row("low charge is not judged", R"({"voltage_v": 9.0, "percent": 15})", 3,
                     "good | 3.00 V per cell at 15% | normal (about 3.66 V expected)");
        // 10.5 V / 3 is 3.50 V, which is 0.19 V under the expected 3.69 V, and warns. The 3.60 V
        // of the next row is 0.09 V under and passes, so the allowed gap lies between these two.
        testkit::row("20 % and low", R"({"voltage_v": 10.5, "percent": 20})", 3,
                     "warn | 3.50 V per cell at 20% | expected about 3.69 V: the pack is low "
                     "for its charge, a common sign of one weak cell");
        testkit::row("20 % and fine", R"({"voltage_v": 10.8, "percent": 20})", 3,
                     "good | 3.60 V per cell at 20% | normal (about 3.69 V expected)");
        testkit::row("no voltage", R"({"percent": 50})", 3, "none");
        testkit::row("no cell count", R"({"voltage_v": 11.4, "percent": 50})", 0, "none");
        testkit::row("no charge level", R"({"voltage_v": 11.4})", 3, "none");
    }
    void check_voltage() {
        QFETCH(QString, live);
        QFETCH(int, s);
        QFETCH(QString, want);
        // The table's 0 has to become an empty optional here: passed on as it is, it would be a
        // count of zero cells and not a missing count.
        QCOMPARE(result_text(cells::check_voltage(json(live), s ? std::optional<int>(s) : std::nullopt)),
                 want);
    }

    void check_wear_data() {
        QTest::addColumn<QString>("battery");
        QTest::addColumn<QString>("want");
        testkit::row("29 cycles, worn", R"({"health_pct": 40.0, "cycles": 29})",
                     "good | 40% after 29 cycles | normal for its cycles");
        // One cycle more than the row above, with the same health, turns good into a warning. The
        // expected figures fit a loss of 0.04 points per cycle: 30 cycles leave 98.8, shown as 99
        // %, and 500 cycles leave 80 %.
        testkit::row("30 cycles, worn", R"({"health_pct": 40.0, "cycles": 30})",
                     "warn | 40% after 30 cycles | about 99% is normal for its "
                     "cycles: wearing much faster than normal, "
                     "often one failing cell (or a lot of heat)");
        // On the test's fixed date this battery is four years old. Its age takes 12 points off the
        // 80 % that 500 cycles alone would leave, which gives 68 %.
        testkit::row("cycles and age", R"({"health_pct": 40.0, "cycles": 500, "manufactured": "2022-12-19"})",
                     "warn | 40% after 500 cycles | about 68% is normal for its cycles and "
                     "age: wearing much faster than normal, often one failing cell (or a lot "
                     "of heat)");
        // 55 % is 25 points under the normal 80 % and still good. The 54.9 % of the next row warns
        // although it is shown as 55 % too, so the compare uses the health before rounding.
        testkit::row("at the limit", R"({"health_pct": 55.0, "cycles": 500})",
                     "good | 55% after 500 cycles | normal for its cycles");
        testkit::row("just past it", R"({"health_pct": 54.9, "cycles": 500})",
                     "warn | 55% after 500 cycles | about 80% is normal for its cycles: "
                     "wearing much faster than normal, often one failing cell (or a lot of "
                     "heat)");
        // From here on the dates are impossible, in the future, incomplete or of the same day.
        // None of them may break the check or turn 90 % after 100 cycles into a warning.
        testkit::row("month 00", R"({"health_pct": 90.0, "cycles": 100, "manufactured": "2023-00-10"})",
                     "good | 90% after 100 cycles | normal for its cycles");
        testkit::row("no such day", R"({"health_pct": 90.0, "cycles": 100, "manufactured": "2023-02-30"})",
                     "good | 90% after 100 cycles | normal for its cycles");
        testkit::row("in the future", R"({"health_pct": 90.0, "cycles": 100, "manufactured": "2030-01-01"})",
                     "good | 90% after 100 cycles | normal for its cycles");
        testkit::row("two parts", R"({"health_pct": 90.0, "cycles": 100, "manufactured": "2023-05"})",
                     "good | 90% after 100 cycles | normal for its cycles");
        testkit::row("made today", R"({"health_pct": 90.0, "cycles": 100, "manufactured": "2026-12-19"})",
                     "good | 90% after 100 cycles | normal for its cycles");
        testkit::row("no health", R"({"cycles": 100})", "none");
        testkit::row("no cycles", R"({"health_pct": 90.0, "cycles": null})", "none");
        testkit::row("0 cycles", R"({"health_pct": 90.0, "cycles": 0})", "none");
    }
    void check_wear() {
        QFETCH(QString, battery);
        QFETCH(QString, want);
        // The expected 68 % depends on the battery's age, so it holds only while the clock stands
        // at this date. The clock must be set before check_wear runs.
        FixedClock clock("2026-12-19T12:00:00");
        QCOMPARE(result_text(cells::check_wear(json(battery))), want);
    }

    void times_data() {
        QTest::addColumn<QString>("value");  // JSON
        QTest::addColumn<QString>("iso");    // "" for no value
        QTest::addColumn<QString>("when");
        testkit::row("to the second", R"("2025-03-05T14:22:05")", "2025-03-05T14:22:05", "5 Mar 14:22");
        // The tail is cut, not converted: +01:00 goes without moving the hour, and .1234567 goes
        // without rounding the seconds.
        testkit::row("fractions and zone cut off", R"("2025-03-15T09:07:59.1234567+01:00")",
                     "2025-03-15T09:07:59", "15 Mar 09:07");
        testkit::row("date alone", R"("2025-03-05")", "2025-03-05T00:00:00", "5 Mar 00:00");
        testkit::row("blank separator", R"("2025-11-30 23:59:00")", "2025-11-30T23:59:00", "30 Nov 23:59");
        testkit::row("without seconds", R"("2025-03-05T14:22")", "2025-03-05T14:22:00", "5 Mar 14:22");
        // Dots are refused, not taken for colons. PowerShell can write such times, see
        // unclean_boots_in_any_culture.
        testkit::row("dotted time", R"("2025-03-05T14.22.05")", "", "?");
        testkit::row("no such day", R"("2025-02-30T10:00:00")", "", "?");
        testkit::row("empty", R"("")", "", "?");
        testkit::row("a number", "20250305", "", "?");
        testkit::row("null", "null", "", "?");
    }
    void times() {
        QFETCH(QString, value);
        QFETCH(QString, iso);
        QFETCH(QString, when);
        const std::optional<QDateTime> t = cells::_ts(json(value));
        // A missing time gives a null QString, which Qt treats as equal to the empty text in the
        // table.
        QCOMPARE(t ? t->toString(Qt::ISODate) : QString(), iso);
        QCOMPARE(QString::fromStdString(cells::_when(t)), when);
    }

    void sudden_drops_data() {
        QTest::addColumn<QString>("usage");
        QTest::addColumn<QString>("want");
        // The base record: start, entry type, on the charger, charge, full charge and length in
        // seconds. pair() fills in the length and puts a second record behind it, so most rows
        // differ from the plain drop of 5000 mWh in one detail.
        const QString a = R"(["2025-03-05T10:00:00", "Active", false, 50000, 50000, %1])";
        auto pair = [&](int dur, const char* b) { return "[" + a.arg(dur) + ", " + b + "]"; };
        testkit::row("one record", "[" + a.arg(60) + "]", "");
        testkit::row("empty", "[]", "");
        // The size of a drop isn't enough. 5000 mWh in 10 minutes is 30 W, which a busy laptop can
        // really use; the same 10 % in 1 minute would be 300 W, so the next row counts.
        testkit::row("10 % in 10 min: 30 W",
                     pair(600, R"(["2025-03-05T10:10:00", "Active", false, 45000, 50000, 60])"), "");
        testkit::row("10 % in 1 min: 300 W",
                     pair(60, R"(["2025-03-05T10:01:00", "Active", false, 45000, 50000, 60])"),
                     "10% in 1 min @ 2025-03-05T10:00:00");
        testkit::row("battery changed",
                     pair(60, R"(["2025-03-05T10:01:00", "BatteryChanged", false, 45000, 50000, 60])"), "");
        // The first record ends at 10:01, so the next one starts after a gap of 3 minutes, which
        // is too long. The gap of 2 in the next row is accepted, and its drop is timed from start
        // to start, 10:00 to 10:03, hence 3 min.
        testkit::row("3 minutes apart after A",
                     pair(60, R"(["2025-03-05T10:04:00", "Active", false, 45000, 50000, 60])"), "");
        testkit::row("2 minutes apart after A",
                     pair(60, R"(["2025-03-05T10:03:00", "Active", false, 45000, 50000, 60])"),
                     "10% in 3 min @ 2025-03-05T10:00:00");
        testkit::row("on the charger", R"([["2025-03-05T10:00:00", "Active", true, 50000, 50000, 60],
                   ["2025-03-05T10:01:00", "Active", false, 45000, 50000, 60]])",
                     "");
        // 45000 of 49000 and 50000 of 50000 are shares of different totals, so their difference is
        // not taken as a drop.
        testkit::row("full changed",
                     pair(60, R"(["2025-03-05T10:01:00", "Active", false, 45000, 49000, 60])"), "");
        // 3900 of 50000 is 7.8 %. It would round to 8 but doesn't count, so the limit is applied
        // before rounding.
        testkit::row("7.8 %", pair(60, R"(["2025-03-05T10:01:00", "Active", false, 46100, 50000, 60])"), "");
        testkit::row("8 %", pair(60, R"(["2025-03-05T10:01:00", "Active", false, 46000, 50000, 60])"),
                     "8% in 1 min @ 2025-03-05T10:00:00");
        // 5000 of 40000 is 12.5 %, which goes to the even 12 where rounding half up would give 13.
        testkit::row("a half goes to even", R"([["2025-03-05T10:00:00", "Active", false, 40000, 40000, 30],
                   ["2025-03-05T10:00:30", "Active", false, 35000, 40000, 30]])",
                     "12% in 0.5 min @ 2025-03-05T10:00:00");
        testkit::row("unreadable time", R"([["yesterday", "Active", false, 50000, 50000, 60],
                   ["2025-03-05T10:01:00", "Active", false, 45000, 50000, 60]])",
                     "");
        testkit::row("records of another shape", R"([7, null, ["2025-03-05T10:00:00"]])", "");
    }
    void sudden_drops() {
        QFETCH(QString, usage);
        QFETCH(QString, want);
        QCOMPARE(drops_text(cells::sudden_drops(json(usage))), want);
    }

    void power_losses_data() {
        QTest::addColumn<QString>("usage");
        QTest::addColumn<QString>("boot");
        QTest::addColumn<QString>("want");
        // The middle record is the last one before a boot at 11:30, and its type and charger flag
        // decide whether the boot counts. %3 and %4 belong to the record after the boot. Each
        // arg() call fills the lowest marker left, so the order of the four calls matters.
        const QString usage = R"([["2025-03-05T10:00:00", "Active", false, 20000, 40000, 600],
                                  ["2025-03-05T11:00:00", "%1", %2, 3000, 40000, 600],
                                  ["2025-03-05T12:00:00", "Active", false, %3, %4, 600]])";
        const QString plain = usage.arg("Active").arg("false").arg(3200).arg(40000);
        testkit::row("before every record", plain, "2025-03-05T09:00:00", "");
        testkit::row("after every record", plain, "2025-03-05T13:00:00", "");
        // The 8 % comes from the record after the boot, 3200 of 40000, and not from the 3000 of
        // the record that the loss is dated by.
        testkit::row("8 % left", plain, "2025-03-05T11:30:00", "8% @ 2025-03-05T11:00:00");
        // The 11:00 record is taken as the one after the boot, so the loss is dated 10:00. Its
        // charge of 3000 of 40000 is 7.5 %, shown as 8.
        testkit::row("a boot at a record's time counts it after", plain, "2025-03-05T11:00:00",
                     "8% @ 2025-03-05T10:00:00");
        testkit::row("7 % left", usage.arg("Active").arg("false").arg(2800).arg(40000), "2025-03-05T11:30:00",
                     "");
        testkit::row("on the charger", usage.arg("Active").arg("true").arg(3200).arg(40000),
                     "2025-03-05T11:30:00", "");
        testkit::row("connected standby", usage.arg("ConnectedStandby").arg("false").arg(3200).arg(40000),
                     "2025-03-05T11:30:00", "8% @ 2025-03-05T11:00:00");
        testkit::row("another entry type", usage.arg("Suspend").arg("false").arg(3200).arg(40000),
                     "2025-03-05T11:30:00", "");
        // The next record's full capacity differs: the last record's own charge counts.
        testkit::row("full changed", usage.arg("Active").arg("false").arg(30000).arg(50000),
                     "2025-03-05T11:30:00", "8% @ 2025-03-05T11:00:00");
        // Here rounding comes before the limit: 7.5 % becomes 8 and counts, while a sudden drop of
        // 7.8 % does not.
        testkit::row("7.5 % goes to 8", usage.arg("Active").arg("false").arg(3000).arg(40000),
                     "2025-03-05T11:30:00", "8% @ 2025-03-05T11:00:00");
    }
    void power_losses() {
        QFETCH(QString, usage);
        QFETCH(QString, boot);
        QFETCH(QString, want);
        QCOMPARE(losses_text(cells::power_losses(json(usage), {at(boot.toLatin1().constData())})), want);
    }

    // Several boots: each judged on its own, in the order of the boots.
    void power_losses_in_boot_order() {
        const Rec usage = json(R"([["2025-03-05T10:00:00", "Active", false, 20000, 40000, 600],
                                   ["2025-03-05T11:00:00", "Active", false, 12000, 40000, 600],
                                   ["2025-03-05T12:00:00", "Active", false, 8000, 40000, 600]])");
        // The later boot is passed first and its loss stays first. The record after 11:30 holds
        // 8000 of 40000, so 20 %; the one after 10:30 holds 12000, so 30 %.
        QCOMPARE(
            losses_text(cells::power_losses(usage, {at("2025-03-05T11:30:00"), at("2025-03-05T10:30:00")})),
            QString("20% @ 2025-03-05T11:00:00; 30% @ 2025-03-05T10:00:00"));
    }

    // The query as PowerShell gets it, and what the event log's answer gives.
    void unclean_boots_from_the_event_log() {
        testkit::Sandbox box;
        box.clear_ps_rules();
        // The {{today}} marks follow the day of the run, so the same event falls outside the 14
        // days whenever the test is run.
        box.set_ps_rules(json(R"([{"match": ["Kernel-Power", "Id=41"],
                                   "events": ["{{today-2}}T12:29:40", "{{today-20}}T08:00:00", "{{today}}T07:01:02"]}])"));
        const std::vector<QDateTime> boots = cells::unclean_boots();
        QCOMPARE(boots.size(), std::size_t(2));  // the one 20 days ago is past the 14 days
        const QDate today = QDate::currentDate();
        QCOMPARE(boots[0], QDateTime(today, QTime(7, 1, 2)));  // newest first, as the log gives them
        QCOMPARE(boots[1], QDateTime(today.addDays(-2), QTime(12, 29, 40)));

        const std::vector<Rec> calls = sim::calls("powershell");
        QVERIFY(!calls.empty());
        // The script is the last argument of the last call. The first check below ties it to
        // _boots_script(14); the second spells out the filter, so a change inside that function is
        // noticed too.
        const std::string script = rec::str(calls.back()["argv"].back());
        QVERIFY(script.find(cells::_boots_script(14)) != std::string::npos);
        QVERIFY(script.find("StartTime=(Get-Date).AddDays(-14)} -MaxEvents 30") != std::string::npos);
    }

    void unclean_boots_answers_data() {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<int>("count");
        // ConvertTo-Json writes a single piped item as a bare text and not as a list of one, so
        // one event arrives in this form and must still count.
        testkit::row("one lone text", R"({"match": "Kernel-Power", "json": "2025-03-05T14:22:05"})", 1);
        testkit::row("a list",
                     R"({"match": "Kernel-Power", "json": ["2025-03-05T14:22:05", "2025-03-01T08:00:00"]})",
                     2);
        testkit::row("unreadable items dropped",
                     R"({"match": "Kernel-Power", "json": ["2025-03-05T14:22:05", 7, null, "soon"]})", 1);
        testkit::row("no events", R"({"match": "Kernel-Power", "text": ""})", 0);
        testkit::row("not JSON",
                     R"({"match": "Kernel-Power", "text": "Get-WinEvent : No events were found"})", 0);
        // An object is not searched for a time inside it; it counts as no boots.
        testkit::row("a record",
                     R"({"match": "Kernel-Power", "json": {"TimeCreated": "2025-03-05T14:22:05"}})", 0);
        testkit::row("no answer", R"({"match": "nothing-asks-this"})", 0);
    }
    void unclean_boots_answers() {
        QFETCH(QString, rule);
        QFETCH(int, count);
        testkit::Sandbox box;
        box.clear_ps_rules();
        box.set_ps_rules(Rec::array({json(rule)}));
        QCOMPARE(cells::unclean_boots().size(), std::size_t(count));
    }

    // An answer longer than the query's 30 events is cut at 30.
    void unclean_boots_are_bounded() {
        testkit::Sandbox box;
        Rec many = Rec::array();
        // All 500 times are equal, so the 30 that remain also show that equal times are not
        // merged.
        for (int i = 0; i < 500; ++i) many.push_back("2025-03-05T14:22:05");
        box.clear_ps_rules();
        box.set_ps_rules(Rec::array({Rec{{"match", "Kernel-Power"}, {"json", many}}}));
        QCOMPARE(cells::unclean_boots().size(), std::size_t(30));
    }

    // Where the culture's time separator is a dot, a custom format would write the times
    // with dots; the sortable form does not.
    void unclean_boots_in_any_culture() {
        testkit::Sandbox box("weak_cells");
        // In a custom .NET format the colon stands for the culture's time separator. This first
        // half shows that the sandbox really has a culture with dots and that _ts refuses such
        // times; without it, the second half could pass under a culture with colons and show
        // nothing.
        const Rec custom = eng::_ps(
            "@(Get-WinEvent -FilterHashtable @{LogName='System'; "
            "ProviderName='Microsoft-Windows-Kernel-Power'; "
            "Id=41; StartTime=(Get-Date).AddDays(-14)} -MaxEvents 30 | ForEach-Object { "
            "$_.TimeCreated.ToString('yyyy-MM-ddTHH:mm:ss') }) | ConvertTo-Json -Compress",
            30);
        QVERIFY(custom.is_array() && custom.size() == 2);
        QVERIFY(rec::str(custom[0]).find("T15.27.10") != std::string::npos);
        QVERIFY(!cells::_ts(custom[0]));

        const std::vector<QDateTime> boots = cells::unclean_boots();
        QCOMPARE(boots.size(), std::size_t(2));
        QCOMPARE(boots[0], QDateTime(QDate::currentDate().addDays(-1), QTime(15, 27, 10)));
    }

    void unclean_boots_without_powershell() {
        testkit::Sandbox box;
        // A missing program has to end in an empty list, the same as a log without events.
        box.set_machine({{"absent_programs", Rec::array({"powershell"})}});
        QVERIFY(cells::unclean_boots().empty());
    }
};

// Starts without a GUI application, so the tests need no display.
QTEST_GUILESS_MAIN(TestPassiveChecks)
#include "test_passive_checks.moc"
