// The memory test's plan: run sizes and rough lengths for the worked machines, the two
// pattern lists, the size and duration texts, and the memory figures from the profile.
#include <QtTest>

#include "stress/vesk_ram_card.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

using ram_test::GB;
using ram_test::MB;

// Qt Test calls the private slots in declaration order. A slot whose name ends in _data runs
// before the slot of the same name, which then runs once for each row and reads its columns with
// QFETCH. The sizes, patterns and texts are checked as plain function results, with no test run
// started. Only the last check needs a sandbox, because it reads memory figures from a profile
// that the test rewrites midway.
class TestRamPlan : public QObject {
    Q_OBJECT
  private slots:
    // Worked figures: quick with 10 GB available takes a quarter, 2.5 GB or 40 blocks of 64 MB.
    // The expected seconds are 3 plus 1/64 per block and pattern, so 40 blocks by 6 patterns give
    // 3 + 3.75 = 6.75. Full has 46 patterns and 180 seconds more: 183 + 129 * 46 / 64 = 275.71875.
    // A changed pattern count therefore shifts these lengths too.
    void sizes_and_lengths_data() {
        QTest::addColumn<double>("total_gb");
        QTest::addColumn<double>("avail_gb");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("blocks");
        QTest::addColumn<double>("seconds");
        testkit::row("16/10 quick", 16.0, 10.0, "quick", 40, 6.75);
        testkit::row("16/10 full", 16.0, 10.0, "full", 129, 275.71875);
        testkit::row("32/24 quick, the 4 GB cap", 32.0, 24.0, "quick", 64, 9.0);
        testkit::row("32/24 full", 32.0, 24.0, "full", 322, 414.4375);
        testkit::row("8/3 quick", 8.0, 3.0, "quick", 12, 4.125);
        testkit::row("8/3 full, the 1.5 GB margin", 8.0, 3.0, "full", 24, 200.25);
        testkit::row("8/1 quick", 8.0, 1.0, "quick", 4, 3.375);
        testkit::row("8/1 full, never below one block", 8.0, 1.0, "full", 1, 183.71875);
        // Zero total and zero available are what mem_status gives on failure; the plan still asks
        // for one block.
        testkit::row("failed status quick", 0.0, 0.0, "quick", 1, 3.09375);
        testkit::row("failed status full", 0.0, 0.0, "full", 1, 183.71875);
        testkit::row("another mode plans the full test", 16.0, 10.0, "thorough", 129, 275.71875);
    }
    void sizes_and_lengths() {
        QFETCH(double, total_gb);
        QFETCH(double, avail_gb);
        QFETCH(QString, mode);
        QFETCH(int, blocks);
        QFETCH(double, seconds);
        const auto total = static_cast<std::uint64_t>(total_gb * GB),
                   avail = static_cast<std::uint64_t>(avail_gb * GB);
        // The block count is widened before multiplying, since 322 blocks of 64 MB exceed 32 bits.
        QCOMPARE(ram_test::plan_size(mode.toStdString(), total, avail),
                 std::uint64_t(blocks) * ram_test::CHUNK);
        QCOMPARE(ram_test::estimate_s(mode.toStdString(), total, avail), seconds);
    }

    void pattern_lists() {
        using P = ram_test::Pattern;
        const std::vector<P> quick = ram_test::patterns("quick");
        QCOMPARE(quick, (std::vector<P>{{"All zeros", 0, 0},
                                        {"All ones", 255, 0},
                                        {"Checkerboard", 85, 0},
                                        {"Inverse checkerboard", 170, 0},
                                        {"Random data", P::RANDOM, 0},
                                        {"Random data, 2nd seed", P::RANDOM, 0}}));
        // The full list is two rounds of 22 patterns followed by two holds, so round 2 of pattern
        // i sits at 22 + i. Walking zero, bit 1 is at 13 and again at 35, with byte 255 - 2 = 253.
        const std::vector<P> full = ram_test::patterns("full");
        QCOMPARE(full.size(), size_t(46));
        QCOMPARE(ram_test::patterns("anything"), full);
        struct Row {
            std::size_t at;
            P p;
        };
        for (const Row& r : std::vector<Row>{
                 {3, {"Inverse checkerboard", 170, 0}},
                 {4, {"Walking one, bit 0", 1, 0}},
                 {11, {"Walking one, bit 7", 128, 0}},
                 {12, {"Walking zero, bit 0", 254, 0}},
                 {19, {"Walking zero, bit 7", 127, 0}},
                 {20, {"Random data", P::RANDOM, 0}},
                 {21, {"Random data, 2nd seed", P::RANDOM, 0}},
                 {22, {"All zeros (round 2)", 0, 0}},
                 {35, {"Walking zero, bit 1 (round 2)", 253, 0}},
                 {43, {"Random data, 2nd seed (round 2)", P::RANDOM, 0}},
                 {44, {"Hold test, all ones", 255, ram_test::FADE_S}},
                 {45, {"Hold test, all zeros", 0, ram_test::FADE_S}},
             })
            QVERIFY2(full[r.at] == r.p, full[r.at].name.c_str());
        // Each call makes its own list.
        std::vector<P> mine = ram_test::patterns("quick");
        mine[0].name = "changed";
        QCOMPARE(ram_test::patterns("quick")[0].name, std::string("All zeros"));
    }

    void size_texts_data() {
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<QString>("text");
        testkit::row("zero", quint64(0), "0 MB");
        testkit::row("a block", quint64(64 * MB), "64 MB");
        // The unit is picked before rounding: one byte short of 1 GB stays in MB and then rounds
        // up to 1024.
        testkit::row("a byte short of a GB", quint64(GB - 1), "1024 MB");
        testkit::row("a GB", quint64(GB), "1.0 GB");
        testkit::row("7.5 GB", quint64(7.5 * GB), "7.5 GB");
        // 2.25 and 2.75 are exact in binary, so both are true ties at one decimal.
        testkit::row("a tie goes to the even digit", quint64(2.25 * GB), "2.2 GB");
        testkit::row("and up when that is even", quint64(2.75 * GB), "2.8 GB");
    }
    void size_texts() {
        QFETCH(quint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(ram_test::_fmt_gb(bytes)), text);
    }

    void duration_texts_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        testkit::row("59", 59.0, "under a minute");
        testkit::row("60", 60.0, "about 1 minute");
        testkit::row("90, a tie to even", 90.0, "about 2 minutes");
        // 150 / 60 = 2.5 goes down to 2, where rounding halves up would give 3; 90 and 210 alone
        // couldn't tell the two rules apart.
        testkit::row("150, a tie to even", 150.0, "about 2 minutes");
        testkit::row("210, a tie to even", 210.0, "about 4 minutes");
    }
    void duration_texts() {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(ram_test::_mins(seconds)), text);
    }

    // The figures come from the profile's memory; the blocks this process holds count as
    // used, and a failing status call gives (0, 0).
    void memory_figures() {
        // The sandbox comes first so that the figures below are the profile's, and as a local it
        // is also torn down when a failed check returns early.
        testkit::Sandbox box("small_ram");
        QCOMPARE(ram_test::mem_status(), std::make_pair(2 * GB, GB));
        void* block = win::VirtualAlloc(nullptr, ram_test::CHUNK, win::MEM_COMMIT | win::MEM_RESERVE,
                                        win::PAGE_READWRITE);
        QVERIFY(block);
        QCOMPARE(ram_test::mem_status().second, GB - ram_test::CHUNK);
        // MEM_RELEASE requires a size of 0 and frees the whole reservation.
        QVERIFY(win::VirtualFree(block, 0, win::MEM_RELEASE));
        // The profile still names a total here, yet both figures must come back as 0.
        box.write_profile("ram.json", R"({"status": "fails", "total_mb": 2048})");
        QCOMPARE(ram_test::mem_status(), std::make_pair(std::uint64_t(0), std::uint64_t(0)));
    }
};

QTEST_MAIN(TestRamPlan)
#include "test_ram_plan.moc"
