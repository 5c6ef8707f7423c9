// The simulated battery's look at this program's processor-load workers: the share of the
// logical processors they keep busy, found in the process list whatever else runs, and
// ends, on the machine meanwhile.
#include <unistd.h>

#include <filesystem>
#include <string>

#include <QtTest>

#include "platform/linux/sim_battery.h"
#include "tests/testkit/testkit.h"

namespace fs = std::filesystem;

namespace {

using namespace std::string_literals;

const std::string kWorker = "/opt/Kelvaro_Ombrel\0--multiprocessing-fork\0burn\0"s + "7\0"s;

// A process in the list `proc` as /proc shows it: its command line and its stat line.
void process(const std::string& proc, int pid, const std::string& cmdline, int parent, char state = 'R') {
    const std::string dir = proc + "/" + std::to_string(pid);
    testkit::write_file(dir + "/cmdline", cmdline);
    testkit::write_file(dir + "/stat", std::to_string(pid) + " (Kelvaro_Ombrel) " + state + " " +
                                           std::to_string(parent) + " " + std::to_string(pid) + " 0 0\n");
}

}  // namespace

class TestSimBattery : public QObject {
    Q_OBJECT
  private slots:
    // This process's live workers count; an ended one, another program's workers and other
    // programs do not. A process whose files give a read error (one that ended while they
    // were read) is passed over, as one that is gone.
    void live_workers_of_this_process() {
        testkit::Sandbox box;
        box.set_machine({{"logical_processors", 4}});
        const std::string proc = box.path("proc");
        const int me = static_cast<int>(::getpid());
        process(proc, 10, kWorker, me);
        process(proc, 11, kWorker, me);
        process(proc, 12, kWorker, me, 'Z');
        process(proc, 13, kWorker, me + 1);
        process(proc, 14, "/opt/Kelvaro_Ombrel\0--self-test\0"s, me);
        fs::create_directories(proc + "/15/cmdline");  // reading it fails
        testkit::write_file(proc + "/16/cmdline", kWorker);
        fs::create_directories(proc + "/16/stat");
        QCOMPARE(win::simbat::worker_share(proc), 0.5);
    }
};

QTEST_GUILESS_MAIN(TestSimBattery)
#include "test_sim_battery.moc"
