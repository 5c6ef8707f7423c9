// The memory calls over real memory: the profile's budget holds however much a caller asks
// for, locking needs a working set raised first, and the system folder's buffer rules.
#include <QtTest>

#include "platform/win_env.h"
#include "platform/win_memory.h"
#include "tests/testkit/testkit.h"

namespace {
constexpr win::SIZE_T kBlock = 64u << 20;
void* commit() {
    return win::VirtualAlloc(nullptr, kBlock, win::MEM_COMMIT | win::MEM_RESERVE, win::PAGE_READWRITE);
}
}  // namespace

class TestMemory : public QObject {
    Q_OBJECT
  private slots:
    void the_budget_holds() {
        testkit::Sandbox box("small_ram");
        box.write_profile("ram.json", R"({"total_mb": 65536, "avail_mb": 60000, "budget_mb": 128})");
        void* a = commit();
        void* b = commit();
        QVERIFY(a && b);
        QCOMPARE(static_cast<unsigned char*>(b)[kBlock - 1], static_cast<unsigned char>(0));
        win::SetLastError(0);
        QVERIFY(!commit());
        QCOMPARE(win::GetLastError(), win::ERROR_NOT_ENOUGH_MEMORY);
        QVERIFY(win::VirtualFree(a, 0, win::MEM_RELEASE));
        QVERIFY(!win::VirtualFree(a, 0, win::MEM_RELEASE));  // released once only
        void* c = commit();                                  // room again
        QVERIFY(c);
        QVERIFY(win::VirtualFree(b, 0, win::MEM_RELEASE));
        QVERIFY(win::VirtualFree(c, 0, win::MEM_RELEASE));
    }

    void locking_needs_a_working_set() {
        testkit::Sandbox box("small_ram");
        const win::HANDLE self = win::GetCurrentProcess();
        win::SIZE_T mn = 0, mx = 0;
        QVERIFY(win::GetProcessWorkingSetSize(self, &mn, &mx));
        void* a = commit();
        QVERIFY(a);
        win::SetLastError(0);
        QVERIFY(!win::VirtualLock(a, kBlock));  // the default working set is far smaller
        QCOMPARE(win::GetLastError(), win::ERROR_WORKING_SET_QUOTA);
        QVERIFY(win::SetProcessWorkingSetSize(self, mn + 2 * kBlock, mx + 3 * kBlock));
        QVERIFY(win::VirtualLock(a, kBlock));
        QVERIFY(win::VirtualUnlock(a, kBlock));
        QVERIFY(!win::VirtualUnlock(a, kBlock));  // not locked any more
        QVERIFY(win::VirtualFree(a, 0, win::MEM_RELEASE));
        QVERIFY(win::SetProcessWorkingSetSize(self, mn, mx));
        win::MEMORYSTATUSEX st{};
        st.dwLength = 32;  // a record of another size is refused
        QVERIFY(!win::GlobalMemoryStatusEx(&st));
    }

    void system_folder() {
        char16_t small[8] = {};
        QCOMPARE(win::GetSystemDirectoryW(small, 8), win::DWORD(20));  // the size needed, zero included
        char16_t dir[20] = {};
        QCOMPARE(win::GetSystemDirectoryW(dir, 20), win::DWORD(19));
        QCOMPARE(QString::fromStdU16String(dir), QString("C:\\Windows\\System32"));
    }
};

QTEST_MAIN(TestMemory)
#include "test_memory.moc"
