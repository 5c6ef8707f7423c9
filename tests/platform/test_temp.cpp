// Temporary files by kind: this process's names, removal at the close, and the sweep at the
// start that takes away only the files of processes that are gone.
#include <filesystem>

#include <QtTest>

#include "platform/win_process.h"
#include "platform/win_temp.h"
#include "tests/testkit/testkit.h"

namespace fs = std::filesystem;

namespace {
constexpr win::TempKind kKind{"vesk_probe_", ".tmp"};

// The id of a process that has ended (a child that ran and was waited for).
std::string ended_pid() {
    auto c = win::Child::start({"/bin/true"}, {});
    if (!c) return "0";
    c->wait(10);
    return std::to_string(c->pid());
}
}  // namespace

class TestTemp : public QObject {
    Q_OBJECT
  private slots:
    void own_files_go_at_the_close() {
        testkit::Sandbox box;
        std::string path = win::own_temp_path(kKind);
        QCOMPARE(path, box.temp() + "/vesk_probe_" + std::to_string(win::GetCurrentProcessId()) + ".tmp");
        testkit::write_file(path, "report");
        // One that its work already dropped is not removed twice; an unlisted file stays.
        std::string other = win::own_temp_path({"vesk_other_", ".xml"});
        win::drop_temp_file(other);
        testkit::write_file(other, "written again after it was dropped");
        QCOMPARE(win::remove_own_temp_files(), 1);
        QVERIFY(!fs::exists(path));
        QVERIFY(fs::exists(other));
        QCOMPARE(win::remove_own_temp_files(), 0);
    }

    void sweep_takes_only_files_of_ended_processes() {
        testkit::Sandbox box;
        auto sleeper = win::Child::start({"/bin/sleep", "30"}, {});
        QVERIFY(sleeper);
        const std::string dead = ended_pid(), live = std::to_string(sleeper->pid()),
                          mine = std::to_string(win::GetCurrentProcessId());
        const std::vector<std::pair<std::string, bool>> files = {
            {"vesk_probe_" + dead + ".tmp", false},  // its process is gone
            {"vesk_probe_" + live + ".tmp", true},   // another program that still runs
            {"vesk_probe_" + mine + ".tmp", true},   // this process
            {"vesk_probe_.tmp", true},               // no process id
            {"vesk_probe_12ab.tmp", true},           // not a process id
            {"vesk_probe_" + dead + ".tmp.bak", true},
            {"other_" + dead + ".tmp", true},
        };
        for (const auto& [name, keep] : files) testkit::write_file(box.temp() + "/" + name, "x");
        fs::create_directories(box.temp() + "/vesk_probe_1999999999.tmp");  // a folder is left alone
        QCOMPARE(win::sweep_stale_temp_files(kKind), 1);
        for (const auto& [name, keep] : files)
            QVERIFY2(fs::exists(box.temp() + "/" + name) == keep, name.c_str());
        QVERIFY(fs::is_directory(box.temp() + "/vesk_probe_1999999999.tmp"));
        sleeper->kill();
    }
};

QTEST_GUILESS_MAIN(TestTemp)
#include "test_temp.moc"
