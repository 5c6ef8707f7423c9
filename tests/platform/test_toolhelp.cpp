// Process lists, opening and ending processes, and job objects.
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include <QString>
#include <QtTest>

#include "platform/win_handles.h"
#include "platform/win_process.h"
#include "platform/win_toolhelp.h"
#include "tests/testkit/testkit.h"

namespace {
// The fields the tests need, copied out of the system record so that they outlast the snapshot
// handle.
struct Entry {
    win::DWORD pid, parent;
    std::string name;
};
// Walks a fresh snapshot from the first entry to the last and closes it again, so a call leaves no
// handle behind. The size field has to be set before the first call, which refuses a record of
// another size.
std::vector<Entry> snapshot() {
    std::vector<Entry> out;
    win::HANDLE h = win::CreateToolhelp32Snapshot(win::TH32CS_SNAPPROCESS, 0);
    win::PROCESSENTRY32W e;
    std::memset(&e, 0, sizeof e);
    e.dwSize = sizeof e;
    for (bool ok = win::Process32FirstW(h, &e); ok; ok = win::Process32NextW(h, &e))
        out.push_back(
            {e.th32ProcessID, e.th32ParentProcessID, QString::fromStdU16String(e.szExeFile).toStdString()});
    win::CloseHandle(h);
    return out;
}
// The result points into the given list and is valid only as long as that list. Null means that no
// entry has the pid.
const Entry* find(const std::vector<Entry>& all, int pid) {
    for (const auto& e : all)
        if (static_cast<int>(e.pid) == pid) return &e;
    return nullptr;
}
}  // namespace

class TestToolhelp : public QObject {
    Q_OBJECT
  private slots:
    void snapshot_names_and_creators() {
        testkit::Sandbox box;
        // A program whose name is longer than the kernel's 15-character process name.
        std::string exe = box.path("a_rather_long_program_name");
        // A copy of sleep under a 26-character name gives a real process whose name the kernel
        // would cut to "a_rather_long_p".
        std::filesystem::copy_file("/bin/sleep", exe);
        auto child = win::Child::start({exe, "30"}, {});
        QVERIFY(child);
        // Counted after the child has started, so whatever handles the child object holds are in
        // both counts.
        auto before = win::handle_counts().open();
        auto all = snapshot();
        QCOMPARE(win::handle_counts().open(), before);
        const Entry* me = find(all, ::getpid());
        const Entry* c = find(all, child->pid());
        QVERIFY(me && c);
        QCOMPARE(c->name, std::string("a_rather_long_program_name"));
        QCOMPARE(static_cast<int>(c->parent), ::getpid());
        child->kill();
        // A killed child must also be gone from the list, not linger there as an ended entry.
        QVERIFY(!find(snapshot(), child->pid()));
    }

    void entry_size_is_checked() {
        win::HANDLE h = win::CreateToolhelp32Snapshot(win::TH32CS_SNAPPROCESS, 0);
        win::PROCESSENTRY32W e;
        std::memset(&e, 0, sizeof e);
        e.dwSize = 100;
        QVERIFY(!win::Process32FirstW(h, &e));
        QCOMPARE(win::GetLastError(), win::ERROR_BAD_LENGTH);
        win::CloseHandle(h);
        // The record still has the wrong size, yet the error is now about the handle: the handle
        // is checked before the size.
        QVERIFY(!win::Process32FirstW(h, &e));
        QCOMPARE(win::GetLastError(), win::ERROR_INVALID_HANDLE);
    }

    void open_and_terminate() {
        // This id is far above the largest pid Linux gives out, so no process can have it.
        QCOMPARE(win::OpenProcess(win::PROCESS_TERMINATE, 0, 0x7ffffff0), win::HANDLE(0));
        QCOMPARE(win::GetLastError(), win::ERROR_INVALID_PARAMETER);
        auto child = win::Child::start({"/bin/sleep", "30"}, {});
        // The rights asked for here stay with the handle. Ending the process needs a second
        // handle, opened with PROCESS_TERMINATE.
        win::HANDLE weak = win::OpenProcess(win::PROCESS_QUERY_LIMITED_INFORMATION, 0, child->pid());
        QVERIFY(weak);
        QVERIFY(!win::TerminateProcess(weak, 1));  // not opened for ending it
        QCOMPARE(win::GetLastError(), win::ERROR_ACCESS_DENIED);
        win::HANDLE h = win::OpenProcess(win::PROCESS_TERMINATE, 0, child->pid());
        QCOMPARE(win::GetProcessId(h), static_cast<win::DWORD>(child->pid()));
        QVERIFY(win::TerminateProcess(h, 1));
        // Waiting first makes sure that the process has really ended, so the second attempt below
        // meets a finished process through a handle that is still open.
        QVERIFY(child->wait(5));
        QVERIFY(!win::TerminateProcess(h, 1));  // already ended
        win::CloseHandle(weak);
        win::CloseHandle(h);
    }

    void closing_the_job_ends_its_processes() {
        testkit::Sandbox box;
        win::HANDLE job = win::CreateJobObjectW(nullptr, nullptr);
        QVERIFY(job);
        win::JOBOBJECT_EXTENDED_LIMIT_INFORMATION info;
        std::memset(&info, 0, sizeof info);
        info.BasicLimitInformation.LimitFlags = win::JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        // A structure eight bytes short is refused, so the limit takes effect only with the
        // full-size call that follows.
        QVERIFY(!win::SetInformationJobObject(job, win::JobObjectExtendedLimitInformation, &info,
                                              sizeof info - 8));
        QVERIFY(
            win::SetInformationJobObject(job, win::JobObjectExtendedLimitInformation, &info, sizeof info));
        auto a = win::Child::start({"/bin/sleep", "30"}, {});
        auto b = win::Child::start({"/bin/sleep", "30"}, {});
        win::HANDLE weak = win::OpenProcess(win::PROCESS_TERMINATE, 0, a->pid());
        QVERIFY(!win::AssignProcessToJobObject(job, weak));  // needs the quota right too
        win::CloseHandle(weak);
        // The process handles are closed straight after the assignment; membership belongs to the
        // job and does not depend on them.
        for (auto* c : {a.get(), b.get()}) {
            win::HANDLE h = win::OpenProcess(win::PROCESS_SET_QUOTA | win::PROCESS_TERMINATE, 0, c->pid());
            QVERIFY(win::AssignProcessToJobObject(job, h));
            win::CloseHandle(h);
        }
        // Ending one of the two members shows that the job lists only live processes: the count
        // below is 1, not 2, and the id left is the other child's.
        b->kill();
        win::JOBOBJECT_BASIC_PROCESS_ID_LIST<4> list{};
        QVERIFY(win::QueryInformationJobObject(job, win::JobObjectBasicProcessIdList, &list, sizeof list,
                                               nullptr));
        QCOMPARE(list.NumberOfProcessIdsInList, 1u);
        QCOMPARE(static_cast<int>(list.ProcessIdList[0]), a->pid());
        // Still running just before the close, so its end afterwards comes from the job. This is
        // the only handle to the job, and closing it sets off the kill-on-close limit.
        QVERIFY(a->running());
        win::CloseHandle(job);
        // The end may take a moment to arrive, so the test allows up to five seconds.
        QVERIFY(a->wait(5));

        // With job objects turned off in the machine settings, creation fails with a null handle
        // and access denied, which callers have to cope with.
        box.set_machine({{"job_objects", false}});
        QCOMPARE(win::CreateJobObjectW(nullptr, nullptr), win::HANDLE(0));
        QCOMPARE(win::GetLastError(), win::ERROR_ACCESS_DENIED);
    }
};

QTEST_GUILESS_MAIN(TestToolhelp)
#include "test_toolhelp.moc"
