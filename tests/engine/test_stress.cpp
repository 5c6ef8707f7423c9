// The processor stress run with its real worker processes (the built program started in
// worker mode), scripted clock sequences and every way a run can end.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <QtTest>

#include "engine/eng_cpu.h"
#include "platform/win_env.h"
#include "tests/testkit/processes.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

namespace fs = std::filesystem;

namespace {
const char* const PERF = "\\Processor Information(_Total)\\% Processor Performance";

// True while the process exists and has not ended (a zombie has ended).
bool alive(int pid) {
    std::string st = testkit::read_file("/proc/" + std::to_string(pid) + "/stat");
    auto close = st.rfind(')');
    return close != std::string::npos && close + 2 < st.size() && st[close + 2] != 'Z';
}

// What the scheduler counted for a process: its processor time in nanoseconds, how often
// it gave the processor up to wait (to sleep, block, or poll with a time-out), and how
// often the system had to read one of its pages back from disk. A process that is busy the
// whole time waits only while the system reads its pages back (as often as a machine short
// of memory makes it), or a few times for the system's own work; a worker that pauses
// between bursts of work waits hundreds of times a second.
constexpr long kSystemWaits = 10;
struct Sched {
    long long run_ns = -1;
    long waits = -1;
    long page_reads = -1;
};
Sched sched_of(int pid) {
    Sched s;
    std::istringstream(testkit::read_file("/proc/" + std::to_string(pid) + "/schedstat")) >> s.run_ns;
    std::istringstream status(testkit::read_file("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            s.waits = std::stol(line.substr(line.find(':') + 1));
    // The major faults: the twelfth field of stat, the tenth after the name's ')'.
    std::string st = testkit::read_file("/proc/" + std::to_string(pid) + "/stat");
    if (auto close = st.rfind(')'); close != std::string::npos) {
        std::istringstream rest(st.substr(close + 1));
        std::string field;
        for (int i = 0; i < 10 && rest >> field; ++i) {
        }
        if (rest) s.page_reads = std::stol(field);
    }
    return s;
}
// The waits between two counts that the system's reading back of pages does not explain.
long own_waits(const Sched& a, const Sched& b) {
    return (b.waits - a.waits) - (b.page_reads - a.page_reads);
}

using testkit::burn_workers;

void script(const testkit::Sandbox& box, int processors, const Rec& perf) {
    box.set_machine({{"logical_processors", processors}, {"power_info", {{"max_mhz", 2000}}}});
    box.write_profile("counters.json", Rec{{PERF, perf}}.dump());
}

// Paces `t` on a clock of its own that moves one second a wait, each wait a real second
// (the workers run meanwhile); `during(n)` is called in the n-th wait.
void paced(eng::StressTest& t, std::function<void(int)> during = {}) {
    auto clock = std::make_shared<double>(0.0);
    auto waits = std::make_shared<int>(0);
    t._clock = [clock] { return *clock; };
    t._wait = [clock, waits, during] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (during) during(++*waits);
        *clock += 1.0;
    };
}

std::vector<int> pids_of(const eng::StressTest& t) {
    std::vector<int> out;
    for (const auto& p : t._procs) out.push_back(p->pid());
    return out;
}
}  // namespace

class TestStress : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { testkit::use_app_exe(); }

    void loads_every_processor_and_judges_the_clocks() {
        testkit::Sandbox box;
        // Prime and idle reading first, then one value per second: the clock falls to 88 % of
        // base, which is below the 90 % line.
        Rec perf = Rec::array({5, 10, 100, 100, 100, 85, 85, 85, 85, 85, 85, 85});
        script(box, 2, perf);
        std::vector<std::vector<int>> seen;
        std::vector<Sched> first, third;
        std::vector<std::optional<eng::CpuClocks>> clocks;
        eng::StressTest t(7, [&](const eng::StressSample&, const std::optional<eng::CpuClocks>& c) {
            clocks.push_back(c);
            auto w = burn_workers(static_cast<int>(::getpid()));
            seen.push_back(w);
            if (seen.size() == 1)
                for (int pid : w) first.push_back(sched_of(pid));
            if (seen.size() == 3)
                for (int pid : w) third.push_back(sched_of(pid));
        });
        // The run's own clock moves one second a wait, however long the busy machine takes
        // for a sample; the workers still run for a real second each time.
        paced(t);
        Rec r = t.run();

        QCOMPARE(t.samples.size(), std::size_t(7));
        QCOMPARE(clocks.size(), t.samples.size());
        for (std::size_t i = 0; i < t.samples.size(); ++i) {
            const auto& s = t.samples[i];
            double want = 2000.0 * perf[std::min(i + 2, perf.size() - 1)].get<double>() / 100.0;
            QCOMPARE(s.mhz.value_or(-1), want);
            QCOMPARE(clocks[i]->avg_mhz, want);
            QVERIFY(s.load >= 0.0 && s.load <= 100.0);
            QCOMPARE(s.t, static_cast<double>(i + 1));
        }
        // Two real worker processes, busy the whole time.
        QCOMPARE(seen.front().size(), std::size_t(2));
        auto started = pids_of(t);
        std::sort(started.begin(), started.end());
        std::sort(seen.front().begin(), seen.front().end());
        QCOMPARE(seen.front(), started);
        // Between the first and the third sample each worker ran and did not wait.
        QCOMPARE(third.size(), std::size_t(2));
        for (std::size_t i = 0; i < 2; ++i) {
            QVERIFY2(first[i].run_ns >= 0 && first[i].waits >= 0 && first[i].page_reads >= 0,
                     "no scheduler counts for a worker");
            QVERIFY(third[i].run_ns > first[i].run_ns);
            QVERIFY2(own_waits(first[i], third[i]) <= kSystemWaits,
                     (std::to_string(own_waits(first[i], third[i])) + " waits of a busy worker").c_str());
        }
        for (int pid : pids_of(t)) QVERIFY(!alive(pid));

        QCOMPARE(rec::str(r["verdict"]), std::string("warn"));
        QCOMPARE(r["base_mhz"], Rec(2000));
        QCOMPARE(r["end_mhz"], Rec(1760));
    }

    void no_time_or_stopped_before_the_start() {
        testkit::Sandbox box;
        script(box, 2, Rec::array({100}));
        eng::StressTest zero(0);
        Rec r = zero.run();
        QCOMPARE(r, (Rec{{"ok", false}, {"summary", "The test was stopped too early to judge."}}));
        QVERIFY(zero.samples.empty());
        QCOMPARE(zero._procs.size(), std::size_t(2));
        for (int pid : pids_of(zero)) QVERIFY(!alive(pid));

        eng::StressTest stopped(30);
        stopped.stop();
        QCOMPARE(stopped.run()["ok"], Rec(false));
        QVERIFY(stopped.samples.empty());
        QVERIFY(burn_workers(static_cast<int>(::getpid())).empty());
    }

    void one_worker_when_the_count_is_unknown() {
        testkit::Sandbox box;
        script(box, 0, Rec::array({100}));
        eng::StressTest t(0);
        t.run();
        QCOMPARE(t._procs.size(), std::size_t(1));
    }

    void stop_during_a_sleep_keeps_that_sample() {
        testkit::Sandbox box;
        script(box, 1, Rec::array({100}));
        int calls = 0;
        eng::StressTest t(30,
                          [&](const eng::StressSample&, const std::optional<eng::CpuClocks>&) { ++calls; });
        // The stop comes while the run waits for its second sample.
        paced(t, [&](int wait) {
            if (wait == 2) t.stop();
        });
        t.run();
        QCOMPARE(t.samples.size(), std::size_t(2));
        QCOMPARE(calls, 2);
        for (int pid : pids_of(t)) QVERIFY(!alive(pid));
    }

    void failing_callback_stops_the_workers_first() {
        testkit::Sandbox box;
        script(box, 2, Rec::array({100}));
        eng::StressTest t(30, [](const eng::StressSample&, const std::optional<eng::CpuClocks>&) {
            throw std::runtime_error("chart went away");
        });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, t.run());
        QCOMPARE(t.samples.size(), std::size_t(1));
        for (int pid : pids_of(t)) QVERIFY(!alive(pid));
    }

    void a_worker_that_cannot_start_ends_the_others() {
        testkit::Sandbox box;
        script(box, 3, Rec::array({100}));
        box.set_machine({{"process_limit", 1}});
        eng::StressTest t(30);
        try {
            t.run();
            QFAIL("the run should fail");
        } catch (const std::runtime_error& e) {
            QVERIFY2(std::string(e.what()).find("worker 2 of 3") != std::string::npos, e.what());
        }
        QCOMPARE(t._procs.size(), std::size_t(1));
        for (int pid : pids_of(t)) QVERIFY(!alive(pid));
        QVERIFY(burn_workers(static_cast<int>(::getpid())).empty());
    }

    void a_worker_without_an_open_stop_channel_ends_by_itself_data() {
        QTest::addColumn<QString>("stop");  // the burn task's argument
        QTest::addColumn<bool>("inherit");  // whether the worker inherits the stop channel
        testkit::row("a handle that was never opened", "1000000", false);
        testkit::row("a real channel, not inherited", "<channel>", false);
        testkit::row("inherited, then its owner ends", "<channel>", true);
    }
    void a_worker_without_an_open_stop_channel_ends_by_itself() {
        QFETCH(QString, stop);
        QFETCH(bool, inherit);
        testkit::use_app_exe();
        auto channel = std::make_unique<win::StopSignal>();
        std::string arg = stop == "<channel>" ? std::to_string(channel->worker_handle()) : stop.toStdString();
        win::Child::Options o;
        o.pipe_stdout = false;
        if (inherit) o.inherit_handles = {channel->worker_handle()};
        auto worker = win::start_worker("burn", {arg}, o);
        QVERIFY(worker);
        if (inherit) {
            QVERIFY(!worker->wait(0.5));  // it watches a live channel
            channel.reset();              // the owner's end goes away
        }
        // It ends: the bound only keeps a worker that runs on from holding the suite up.
        QCOMPARE(worker->wait(120).value_or(-9), 0);
    }

    void workers_end_with_their_parent() {
        testkit::Sandbox box;
        script(box, 2, Rec::array({100}));
        // This test program again, in its stress-parent role: it runs a long stress test.
        win::Child::Options o;
        o.pipe_stdout = false;
        o.env = {{"VESK_TEST_ROLE", "stress_parent"}, {"VESK_APP", testkit::app_exe()}};
        auto parent = win::Child::start({fs::read_symlink("/proc/self/exe").string()}, o);
        QVERIFY(parent);
        std::vector<int> workers;
        QTRY_VERIFY_WITH_TIMEOUT((workers = burn_workers(parent->pid())).size() == 2, 10000);
        parent->kill();
        for (int pid : workers) QTRY_VERIFY_WITH_TIMEOUT(!alive(pid), 3000);
    }
};

int main(int argc, char** argv) {
    if (const char* role = std::getenv("VESK_TEST_ROLE"); role && std::string(role) == "stress_parent") {
        win::set_program_path(std::getenv("VESK_APP"));
        eng::StressTest(120).run();
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestStress t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_stress.moc"
