// The memory test engine on a few real blocks of the small-memory profile: a clean run,
// the faults the profile injects (a bit that reads back wrong, two blocks that are one
// memory), reservations and locks that fail, and stops at the places a stop can land.
#include <atomic>
#include <memory>

#include <QRegularExpression>
#include <QtTest>

#include "core/vesk_clock.h"
#include "stress/vesk_ram_test.h"
#include "tests/testkit/jobs.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

using ram_test::CHUNK;
using ram_test::MB;
using ram_test::RamTest;

namespace {

constexpr int kRunMs = 120000;
const char* const kNoMemory =
    "Windows has no free memory to test right now. Close some programs and try again.";

std::shared_ptr<RamTest> run_to_end(const std::string& mode = "quick") {
    auto t = std::make_shared<RamTest>(mode);
    t->start();
    if (!QTest::qWaitFor([&] { return t->ended().has_value(); }, kRunMs))
        qFatal("the memory test did not end");
    return t;
}

QString detail_of(const RamTest& t) {
    return QString::fromStdString(std::get<2>(t.verdict()));
}

// What every end leaves: no block held, the working-set limits as before.
void verify_released(std::pair<win::SIZE_T, win::SIZE_T> ws) {
    QCOMPARE(ram_test::mem_status().second, ram_test::GB);  // the profile's 1 GB free again
    win::SIZE_T mn = 0, mx = 0;
    QVERIFY(win::GetProcessWorkingSetSize(win::GetCurrentProcess(), &mn, &mx));
    QCOMPARE(std::make_pair(mn, mx), ws);
}

std::pair<win::SIZE_T, win::SIZE_T> working_set() {
    win::SIZE_T mn = 0, mx = 0;
    win::GetProcessWorkingSetSize(win::GetCurrentProcess(), &mn, &mx);
    return {mn, mx};
}

}  // namespace

class TestRamEngine : public QObject {
    Q_OBJECT
    std::unique_ptr<testkit::Sandbox> box;

  private slots:
    void init() { box = std::make_unique<testkit::Sandbox>("small_ram"); }
    void cleanup() {
        vclock::set_source({});
        box.reset();
    }

    void a_clean_quick_run() {
        const auto ws = working_set();
        auto t = std::make_shared<RamTest>();
        QCOMPARE(t->state(), std::string("idle"));
        QVERIFY(!t->running());
        QCOMPARE(t->elapsed(), 0.0);
        QVERIFY(!t->eta());
        QCOMPARE(t->size, 4 * CHUNK);
        t->start();
        QVERIFY(t->running());
        QVERIFY(t->state() == "preparing" || t->state() == "running");
        QVERIFY(QTest::qWaitFor([&] { return t->ended().has_value(); }, kRunMs));
        TESTKIT_COMPARE_STATE(*t, "done");
        QCOMPARE(t->pass_i.load(), 6);
        QCOMPARE(t->frac.load(), 1.0);
        QCOMPARE(t->tested.load(), 4 * CHUNK);
        QCOMPARE(t->bytes_done.load(), 2 * 4 * CHUNK * 6);
        QVERIFY(t->locked.load());
        QCOMPARE(t->bad_blocks.load(), std::int64_t(0));
        const auto [state, head, detail] = t->verdict();
        QCOMPARE(state, std::string("good"));
        QCOMPARE(head, std::string("No memory errors found"));
        QVERIFY2(QRegularExpression("^256 MB of free memory tested with 6 patterns in 0:\\d\\d\\.$")
                     .match(QString::fromStdString(detail))
                     .hasMatch(),
                 detail.c_str());
        verify_released(ws);
    }

    // A bit that reads back the opposite of what was written is found by every pattern,
    // as one bad page each, at the MiB it lies in (block 1, 12 MiB in: 76 MB).
    void a_stuck_bit() {
        box->write_profile("ram.json", R"({"total_mb": 2048, "avail_mb": 1024,
            "stuck_bit": {"block": 1, "offset": 12583257, "bit": 3}})");
        auto t = run_to_end();
        TESTKIT_COMPARE_STATE(*t, "done");
        QCOMPARE(t->bad_blocks.load(), std::int64_t(6));
        const std::vector<ram_test::BadEntry> bad = t->bad_list();
        QCOMPARE(bad.size(), size_t(6));
        for (std::size_t i = 0; i < bad.size(); ++i)
            QCOMPARE(bad[i], (ram_test::BadEntry{t->pats[i].name, 76}));
        const auto [state, head, detail] = t->verdict();
        QCOMPARE(state, std::string("bad"));
        QCOMPARE(head, std::string("Memory errors found: 6 bad blocks"));
        QVERIFY2(
            detail.find(". First errors: All zeros at 76 MB, All ones at 76 MB, Checkerboard at 76 MB. A "
                        "memory stick is very likely faulty: run Windows Memory Diagnostic to confirm, then "
                        "test one stick at a time to find it.") != std::string::npos,
            detail.c_str());
    }

    // Two blocks that are one memory hold the same bytes under every byte pattern: only
    // the rotated random data shows that the first block holds the second one's data,
    // on every page of it. The list keeps the first 20.
    void aliased_blocks() {
        box->write_profile("ram.json",
                           R"({"total_mb": 1024, "avail_mb": 512, "alias": {"block": 1, "onto": 0}})");
        auto t = run_to_end();
        QCOMPARE(t->tested.load(), 2 * CHUNK);
        QCOMPARE(t->bad_blocks.load(), std::int64_t(2 * CHUNK / ram_test::PAGE));
        const std::vector<ram_test::BadEntry> bad = t->bad_list();
        QCOMPARE(bad.size(), size_t(20));
        for (const auto& b : bad) QCOMPARE(b, (ram_test::BadEntry{"Random data", 0}));
        QCOMPARE(std::get<1>(t->verdict()), std::string("Memory errors found: 32,768 bad blocks"));
        QVERIFY(detail_of(*t).contains(
            "First errors: Random data at 0 MB, Random data at 0 MB, Random data at 0 MB."));
    }

    void block_work_rotation() {
        QCOMPARE(ram_test::rotation(0, true), std::uint64_t(0));
        QCOMPARE(ram_test::rotation(1, true), std::uint64_t(28672));
        QCOMPARE(ram_test::rotation(2, true), std::uint64_t(57344));
        QCOMPARE(ram_test::rotation(16384, true), std::uint64_t(0));
        QCOMPARE(ram_test::rotation(5, false), std::uint64_t(0));
        std::vector<unsigned char> ref(CHUNK), block(CHUNK);
        for (std::size_t i = 0; i < CHUNK; ++i) ref[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
        const std::uint64_t rot = ram_test::rotation(3, true);
        ram_test::write_block(block.data(), ref.data(), rot);
        for (std::uint64_t x : {std::uint64_t(0), CHUNK - rot - 1, CHUNK - rot, CHUNK - 1})
            QCOMPARE(block[x], ref[(x + rot) % CHUNK]);
        QVERIFY(ram_test::verify_block(block.data(), ref.data(), rot));
        QVERIFY(!ram_test::verify_block(block.data(), ref.data(), 0));
        block[CHUNK - 1] ^= 1;  // in the second part of a rotated block
        QVERIFY(!ram_test::verify_block(block.data(), ref.data(), rot));
    }

    // Reservations and locks that Windows refuses: the run tests what it has, or ends in
    // "error" when it has nothing; either way everything is given back.
    void refused_memory_data() {
        QTest::addColumn<QString>("ram");
        QTest::addColumn<QString>("state");
        QTest::addColumn<quint64>("tested");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("detail");  // a pattern
        const QString page_file = QRegularExpression::escape(
            " Windows didn't let the test lock all of it in RAM, so part may have been in the page file.");
        testkit::row("no block at all", R"("alloc_fails_at": 0)", "error", quint64(0), false,
                     QRegularExpression::escape(kNoMemory));
        testkit::row("two blocks of four", R"("alloc_fails_at": 2)", "done", quint64(2 * CHUNK), true,
                     R"(128 MB of free memory tested with 6 patterns in 0:\d\d\.)");
        testkit::row("lock refused on the third block", R"("lock_fails_at": 2)", "done", quint64(4 * CHUNK),
                     false, R"(256 MB of free memory tested with 6 patterns in 0:\d\d\.)" + page_file);
        testkit::row("working set not raised", R"("working_set": "fails")", "done", quint64(4 * CHUNK), false,
                     R"(256 MB of free memory tested with 6 patterns in 0:\d\d\.)" + page_file);
    }
    void refused_memory() {
        QFETCH(QString, ram);
        QFETCH(QString, state);
        QFETCH(quint64, tested);
        QFETCH(bool, locked);
        QFETCH(QString, detail);
        box->write_profile("ram.json", R"({"total_mb": 2048, "avail_mb": 1024, )" + ram.toStdString() + "}");
        const auto ws = working_set();
        auto t = run_to_end();
        TESTKIT_COMPARE_STATE(*t, state);
        QCOMPARE(t->tested.load(), tested);
        QCOMPARE(t->locked.load(), locked);
        const auto [verdict, head, why] = t->verdict();
        QCOMPARE(verdict, std::string(state == "error" ? "unknown" : "good"));
        QCOMPARE(head,
                 std::string(state == "error" ? "The memory test could not run" : "No memory errors found"));
        QVERIFY2(QRegularExpression("^" + detail + "$").match(QString::fromStdString(why)).hasMatch(),
                 why.c_str());
        box->write_profile("ram.json", R"({"total_mb": 2048, "avail_mb": 1024})");
        verify_released(ws);
    }

    // Stop before the first block is reserved: a stopped run that tested nothing, not one
    // that found no memory.
    void stop_before_reserving() {
        auto t = std::make_shared<RamTest>();
        t->stop();
        t->start();
        QVERIFY(QTest::qWaitFor([&] { return t->ended().has_value(); }, kRunMs));
        TESTKIT_COMPARE_STATE(*t, "stopped");
        QCOMPARE(t->tested.load(), std::uint64_t(0));
        QCOMPARE(std::get<0>(t->verdict()), std::string("info"));
        QVERIFY(detail_of(*t).startsWith("0 MB of free memory tested with 0 patterns in 0:0"));
    }

    void stop_during_the_first_pattern() {
        auto t = std::make_shared<RamTest>();
        t->start();
        while (t->state() == "preparing") QThread::yieldCurrentThread();
        t->stop();
        QVERIFY(QTest::qWaitFor([&] { return t->ended().has_value(); }, kRunMs));
        TESTKIT_COMPARE_STATE(*t, "stopped");
        QCOMPARE(t->pass_i.load(), 0);
        QVERIFY(t->bytes_done.load() < 2 * 4 * CHUNK);
        QCOMPARE(std::get<1>(t->verdict()), std::string("Stopped: no errors so far"));
        QVERIFY(detail_of(*t).startsWith("256 MB of free memory tested with 0 patterns in "));
    }

    // The full test on one block, its holds passed on a clock the test moves on. A stop in
    // the first hold skips the rest; a stop in the last hold still counts every pattern.
    void stops_in_the_holds_data() {
        QTest::addColumn<int>("stop_at");
        QTest::addColumn<int>("pass_i");
        QTest::addColumn<QString>("patterns");
        testkit::row("first hold", 44, 44, "with 44 patterns");
        testkit::row("last hold", 45, 46, "with 46 patterns");
    }
    void stops_in_the_holds() {
        QFETCH(int, stop_at);
        QFETCH(int, pass_i);
        QFETCH(QString, patterns);
        auto shift = std::make_shared<std::atomic<qint64>>(0);
        vclock::set_source([shift] { return QDateTime::currentDateTime().addSecs(shift->load()); });
        auto t = std::make_shared<RamTest>("full");
        QCOMPARE(t->size, CHUNK);
        t->start();
        for (int hold = 44; hold <= stop_at; ++hold) {
            QVERIFY(
                QTest::qWaitFor([&] { return t->pass_i.load() == hold && t->_waited.load() > 0; }, kRunMs));
            if (hold < stop_at) shift->fetch_add(100);  // this hold is over
        }
        QCOMPARE(t->pass_name(), t->pats[stop_at].name);
        t->stop();
        QVERIFY(QTest::qWaitFor([&] { return t->ended().has_value(); }, 2000));
        TESTKIT_COMPARE_STATE(*t, "stopped");
        QCOMPARE(t->pass_i.load(), pass_i);
        QCOMPARE(t->_waited.load(), 0.0);
        QCOMPARE(std::get<0>(t->verdict()), std::string("info"));
        QVERIFY2(detail_of(*t).contains("64 MB of free memory tested " + patterns),
                 qPrintable(detail_of(*t)));
    }

    // The run time in the verdict: whole seconds as minutes and two-digit seconds.
    void run_time_texts_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("took");
        testkit::row("59 s", 59, "in 0:59.");
        testkit::row("62 min 5 s", 3725, "in 62:05.");
    }
    void run_time_texts() {
        QFETCH(int, seconds);
        QFETCH(QString, took);
        box->write_profile("ram.json", R"({"total_mb": 2048, "avail_mb": 256})");
        const QDateTime t0 = QDateTime::currentDateTime();
        auto later = std::make_shared<std::atomic<bool>>(false);
        vclock::set_source([=] { return later->load() ? t0.addSecs(seconds) : t0; });
        auto t = std::make_shared<RamTest>();
        t->start();
        later->store(true);  // the run takes far longer than this line
        QVERIFY(QTest::qWaitFor([&] { return t->ended().has_value(); }, kRunMs));
        QVERIFY2(detail_of(*t).endsWith(took), qPrintable(detail_of(*t)));
    }
};

QTEST_MAIN(TestRamEngine)
#include "test_ram_engine.moc"
