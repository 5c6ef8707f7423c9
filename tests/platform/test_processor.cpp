/*
 * Checks processor times, power information and performance counters through the Windows-named
 * calls. The system times are read without a sandbox; the other tests first put their values in a
 * sandbox's machine settings or counters.json and then compare what the calls return. A single
 * counter value can be read only after its query has been collected.
 */
#include <cstring>

#include <QtTest>

#include "platform/win_handles.h"
#include "platform/win_processor.h"
#include "tests/testkit/testkit.h"

namespace {
// Joins the two 32-bit halves into one 64-bit count. The high half is widened before the shift,
// because shifting a 32-bit value by 32 is undefined. High 1 and low 5 give 4294967301.
std::uint64_t ft(const win::FILETIME& f) {
    return (std::uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime;
}
}  // namespace

class TestProcessor : public QObject {
    Q_OBJECT
  private slots:
    void system_times_count_idle_inside_kernel() {
        win::FILETIME idle, kernel, user;
        QVERIFY(win::GetSystemTimes(&idle, &kernel, &user));
        // Kernel time includes idle time, so busy time is kernel plus user minus idle. That
        // difference makes sense only while this holds.
        QVERIFY(ft(kernel) >= ft(idle));
        QVERIFY(ft(user) > 0);
    }

    void power_information_from_the_profile() {
        testkit::Sandbox box;
        box.set_machine({{"logical_processors", 4}, {"power_info", {{"max_mhz", Rec::array({2400, 1800})}}}});
        QCOMPARE(win::GetActiveProcessorCount(win::ALL_PROCESSOR_GROUPS), 4u);
        win::PROCESSOR_POWER_INFORMATION ppi[4];
        QCOMPARE(win::CallNtPowerInformation(win::ProcessorInformation, nullptr, 0, ppi, sizeof ppi), 0);
        QCOMPARE(ppi[0].MaxMhz, 2400u);
        QCOMPARE(ppi[1].MaxMhz, 1800u);
        // The profile lists clocks for two of the four processors, yet the last entry is filled in
        // with its number too.
        QCOMPARE(ppi[3].Number, 3u);
        // One byte less than four whole records is refused.
        QCOMPARE(win::CallNtPowerInformation(win::ProcessorInformation, nullptr, 0, ppi, sizeof ppi - 1),
                 win::STATUS_BUFFER_TOO_SMALL);
        box.set_machine({{"power_info", {{"status", -1073741823}}}});
        QVERIFY(win::CallNtPowerInformation(win::ProcessorInformation, nullptr, 0, ppi, sizeof ppi) != 0);
    }

    void counter_values_move_on_at_each_collection() {
        testkit::Sandbox box;
        box.write_profile("counters.json",
                          R"({"\\Processor Information(_Total)\\% Processor Performance": [100, 112.5, 60],
            "\\Thermal Zone Information(*)\\Temperature": {"instances": {"\\_TZ.THM0": [320.15], "\\_TZ.CPUZ": [300.15]}}})");
        auto before = win::handle_counts().open();
        win::PDH_HQUERY q = 0;
        win::PDH_HCOUNTER c = 0, tz = 0;
        QCOMPARE(win::PdhOpenQueryW(nullptr, 0, &q), 0);
        QCOMPARE(
            win::PdhAddEnglishCounterW(q, "\\Processor Information(_Total)\\% Processor Performance", 0, &c),
            0);
        QCOMPARE(win::PdhAddEnglishCounterW(q, "\\No Such\\Counter", 0, &tz), win::PDH_CSTATUS_NO_OBJECT);
        win::PDH_FMT_COUNTERVALUE v;
        QVERIFY(win::PdhGetFormattedCounterValue(c, win::PDH_FMT_DOUBLE, nullptr, &v) !=
                0);  // nothing collected yet
        std::vector<double> seen;
        // Four collections over three listed values: each collection moves one value on, and the
        // last value, 60, is repeated once the list is used up.
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(win::PdhCollectQueryData(q), 0);
            QCOMPARE(win::PdhGetFormattedCounterValue(c, win::PDH_FMT_DOUBLE, nullptr, &v), 0);
            seen.push_back(v.doubleValue);
        }
        QCOMPARE(seen, (std::vector<double>{100, 112.5, 60, 60}));

        QCOMPARE(win::PdhAddEnglishCounterW(q, "\\Thermal Zone Information(*)\\Temperature", 0, &tz), 0);
        win::DWORD size = 0, count = 0;
        // With no buffer this call only reports the size needed, so its status is not checked.
        win::PdhGetFormattedCounterArrayW(tz, win::PDH_FMT_DOUBLE, &size, &count, nullptr);
        // Two records of 24 bytes make 48; the instance names need room beyond that.
        QVERIFY(size >= 48);
        std::vector<std::uint8_t> buf(size);
        QCOMPARE(win::PdhGetFormattedCounterArrayW(tz, win::PDH_FMT_DOUBLE, &size, &count, buf.data()), 0);
        QCOMPARE(count, 2u);
        double k0, k1;
        // In each 24-byte record the name pointer takes bytes 0 to 7, the status and its padding 8
        // to 15, and the double starts at 16. The second record's double is therefore at 40.
        std::memcpy(&k0, buf.data() + 16, 8);
        std::memcpy(&k1, buf.data() + 24 + 16, 8);
        QCOMPARE(k0, 320.15);
        QCOMPARE(k1, 300.15);
        QCOMPARE(win::PdhCloseQuery(q), 0);
        // Neither counter is closed on its own; closing the query has to release them for the
        // count to match.
        QCOMPARE(win::handle_counts().open(), before);
    }
};

QTEST_GUILESS_MAIN(TestProcessor)
#include "test_processor.moc"
