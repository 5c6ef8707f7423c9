// The Windows-key catcher over the platform's low-level hook: what it catches with its
// window in front and what it lets by otherwise, and a stop at any moment, also before its
// thread is known, removing the hook. Also the message-queue rules the catcher relies on.
#include <atomic>
#include <thread>

#include <QtTest>

#include "handson/vesk_health_tests.h"
#include "platform/win_keyboard.h"
#include "tests/testkit/testkit.h"

namespace {

std::vector<std::pair<int, bool>> drain(tests::WinKeyCatcher_& c) {
    std::vector<std::pair<int, bool>> out;
    while (auto item = c.take()) out.push_back(*item);
    return out;
}

win::HWND hwnd_of(QWidget& w) {
    return static_cast<win::HWND>(w.winId());
}

// Keys that reached the window in front (no hook swallowed them).
std::vector<std::pair<win::UINT, bool>> g_delivered;

}  // namespace

class TestCatcher : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        win::set_key_sink([](const win::KeyDelivery& d) { g_delivered.emplace_back(d.vk, d.down); });
    }
    void init() { g_delivered.clear(); }

    void catches_the_windows_keys_in_front() {
        testkit::Sandbox box;
        QWidget guarded;
        guarded.show();
        win::note_foreground_window(hwnd_of(guarded));
        const std::size_t hooks = win::installed_keyboard_hooks();
        tests::WinKeyCatcher_ c(&guarded);
        QTRY_COMPARE(win::installed_keyboard_hooks(), hooks + 1);
        QCOMPARE(c.hwnd(), hwnd_of(guarded));
        QVERIFY(win::inject_key(91, true));
        QVERIFY(win::inject_key(91, true));  // a held key repeats its press: each one is queued
        QVERIFY(win::inject_key(91, false));
        QVERIFY(win::inject_key(92, true, true));   // with Alt held: WM_SYSKEYDOWN
        QVERIFY(win::inject_key(92, false, true));  // WM_SYSKEYUP
        QCOMPARE(drain(c), (std::vector<std::pair<int, bool>>{
                               {91, true}, {91, true}, {91, false}, {92, true}, {92, false}}));
        // No other key is queued or swallowed.
        for (win::UINT vk : {65u, 160u, 13u, 93u}) QVERIFY(!win::inject_key(vk, true));
        QVERIFY(c.empty());
        QCOMPARE(g_delivered.size(), std::size_t(4));

        // Another window in front: the Windows keys work as usual.
        QWidget other;
        other.show();
        win::note_foreground_window(hwnd_of(other));
        g_delivered.clear();
        QVERIFY(!win::inject_key(91, true));
        QVERIFY(!win::inject_key(91, false));
        QVERIFY(c.empty());
        QCOMPARE(g_delivered, (std::vector<std::pair<win::UINT, bool>>{{91, true}, {91, false}}));

        c.stop();
        QCOMPARE(c.tid(), 0u);
        QTRY_COMPARE(win::installed_keyboard_hooks(), hooks);
        c.stop();  // a second stop does nothing
        QCOMPARE(c.tid(), 0u);
        win::note_foreground_window(hwnd_of(guarded));
        QVERIFY(!win::inject_key(91, true));  // nothing caught once stopped
        QVERIFY(!win::inject_key(91, false));
    }

    // Stopped before its thread has recorded its id, or after it has: the hook goes either way.
    void stop_at_any_moment() {
        testkit::Sandbox box;
        QWidget guarded;
        guarded.show();
        const std::size_t hooks = win::installed_keyboard_hooks();
        for (int i = 0; i < 40; ++i) {
            tests::WinKeyCatcher_ c(&guarded);
            if (i % 2) QTRY_VERIFY(c.tid() != 0);
            c.stop();
            QCOMPARE(c.tid(), 0u);
        }
        QTRY_COMPARE(win::installed_keyboard_hooks(), hooks);
        {
            tests::WinKeyCatcher_ c(&guarded);
            QTRY_COMPARE(win::installed_keyboard_hooks(), hooks + 1);
            c.stop();
        }
        QTRY_COMPARE(win::installed_keyboard_hooks(), hooks);
    }

    void no_window_no_thread() {
        tests::WinKeyCatcher_ c(nullptr);
        QTest::qWait(50);
        QCOMPARE(c.tid(), 0u);
        QVERIFY(c.empty());
        c.stop();
    }

    void the_hook_cannot_be_installed() {
        testkit::Sandbox box;
        box.set_machine({{"keyboard_hook", "fails"}});
        QWidget guarded;
        guarded.show();
        win::note_foreground_window(hwnd_of(guarded));
        const std::size_t hooks = win::installed_keyboard_hooks();
        tests::WinKeyCatcher_ c(&guarded);
        QTRY_VERIFY(c.tid() != 0);
        QTest::qWait(50);
        QCOMPARE(win::installed_keyboard_hooks(), hooks);
        QVERIFY(!win::inject_key(91, true));
        QVERIFY(!win::inject_key(91, false));
        QVERIFY(c.empty());
        c.stop();  // its thread has ended: the quit message cannot be posted, and that is fine
        QCOMPARE(c.tid(), 0u);
    }

    void thread_queues() {
        // A thread gets its queue with its first queue call; posting before fails.
        std::atomic<win::DWORD> tid{0};
        std::atomic<bool> go{false}, done{false};
        std::atomic<win::UINT> got{0};
        std::thread t([&] {
            tid = win::GetCurrentThreadId();
            while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            win::MSG m{};
            win::PeekMessageW(&m, 0, 0, 0, win::PM_NOREMOVE);
            done = true;
            if (win::GetMessageW(&m, 0, 0, 0) > 0) got = m.message;
        });
        QTRY_VERIFY(tid != 0);
        QCOMPARE(win::PostThreadMessageW(tid, win::WM_USER, 0, 0), 0);
        QCOMPARE(win::GetLastError(), win::ERROR_INVALID_THREAD_ID);
        go = true;
        QTRY_VERIFY(done.load());
        QCOMPARE(win::PostThreadMessageW(tid, win::WM_USER + 1, 0, 0), 1);
        t.join();
        QCOMPARE(got.load(), win::WM_USER + 1);
        // The queue went with its thread.
        QCOMPARE(win::PostThreadMessageW(tid, win::WM_QUIT, 0, 0), 0);
    }

    // A hook runs on its own thread, while that thread waits for messages; newest first.
    void hooks_run_on_their_thread_newest_first() {
        testkit::Sandbox box;
        static std::atomic<int> calls_old{0}, calls_new{0};
        static std::thread::id where;
        static std::atomic<bool> swallow{false};
        auto run = [](win::HOOKPROC proc, std::atomic<win::DWORD>* tid) {
            win::MSG m{};
            win::PeekMessageW(&m, 0, 0, 0, win::PM_NOREMOVE);
            win::HHOOK h =
                win::SetWindowsHookExW(win::WH_KEYBOARD_LL, proc, win::GetModuleHandleW(nullptr), 0);
            *tid = win::GetCurrentThreadId();
            while (win::GetMessageW(&m, 0, 0, 0) > 0) {
            }
            win::UnhookWindowsHookEx(h);
        };
        std::atomic<win::DWORD> tid_old{0}, tid_new{0};
        std::thread t_old(
            run,
            [](int c, win::WPARAM w, win::LPARAM l) -> win::LRESULT {
                ++calls_old;
                return win::CallNextHookEx(0, c, w, l);
            },
            &tid_old);
        QTRY_VERIFY(tid_old != 0);
        std::thread::id new_thread;
        std::thread t_new(
            run,
            [](int c, win::WPARAM w, win::LPARAM l) -> win::LRESULT {
                ++calls_new;
                where = std::this_thread::get_id();
                return swallow ? 1 : win::CallNextHookEx(0, c, w, l);
            },
            &tid_new);
        new_thread = t_new.get_id();
        QTRY_VERIFY(tid_new != 0);
        QVERIFY(!win::inject_key(65, true));
        QCOMPARE(calls_new.load(), 1);
        QCOMPARE(calls_old.load(), 1);
        QVERIFY(where == new_thread);
        swallow = true;
        QVERIFY(win::inject_key(65, false));
        QCOMPARE(calls_new.load(), 2);
        QCOMPARE(calls_old.load(), 1);  // the newer hook took it
        win::PostThreadMessageW(tid_new, win::WM_QUIT, 0, 0);
        win::PostThreadMessageW(tid_old, win::WM_QUIT, 0, 0);
        t_new.join();
        t_old.join();
    }
};

QTEST_MAIN(TestCatcher)
#include "test_catcher.moc"
