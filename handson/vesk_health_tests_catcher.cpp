// The Windows-key catcher of the keyboard test: a low-level keyboard hook on a thread of its
// own that keeps the two Windows keys from the Start menu while the test window is in front
// and queues them for the window.
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <QWidget>

#include "core/vesk_guard.h"
#include "handson/vesk_health_tests.h"
#include "platform/win_keyboard.h"

namespace vesk_health_tests {

struct WinKeyCatcher_::State {
    mutable std::mutex m;
    std::deque<std::pair<int, bool>> q;
    std::atomic<win::DWORD> tid{0};
    win::HWND hwnd = 0;
    std::atomic<bool> stop{false};
    win::HOOKPROC proc = nullptr;
};

namespace {

// A hook procedure gets no context: each hook thread serves one catcher, named here.
thread_local WinKeyCatcher_::State* t_catcher = nullptr;

win::LRESULT catcher_proc(int code, win::WPARAM wp, win::LPARAM lp) {
    try {
        if (code == win::HC_ACTION && t_catcher) {
            const win::DWORD vk = reinterpret_cast<const win::KBDLLHOOKSTRUCT*>(lp)->vkCode;
            if ((vk == win::VK_LWIN || vk == win::VK_RWIN) && win::GetForegroundWindow() == t_catcher->hwnd) {
                std::lock_guard<std::mutex> g(t_catcher->m);
                t_catcher->q.emplace_back(static_cast<int>(vk),
                                          wp == win::WM_KEYDOWN || wp == win::WM_SYSKEYDOWN);
                return 1;
            }
        }
    } catch (...) {
    }
    return win::CallNextHookEx(0, code, wp, lp);
}

void catcher_run(const std::shared_ptr<WinKeyCatcher_::State>& s) {
    t_catcher = s.get();
    s->proc = catcher_proc;
    // The thread's message queue first, so that a stop from now on can be delivered.
    win::MSG msg{};
    win::PeekMessageW(&msg, 0, 0, 0, win::PM_NOREMOVE);
    s->tid = win::GetCurrentThreadId();
    win::HHOOK hook = win::SetWindowsHookExW(win::WH_KEYBOARD_LL, s->proc, win::GetModuleHandleW(nullptr), 0);
    if (!hook) return;
    // A stop that came before the id was known could not post its quit message.
    if (!s->stop)
        while (win::GetMessageW(&msg, 0, 0, 0) > 0) {
        }
    win::UnhookWindowsHookEx(hook);
}

}  // namespace

WinKeyCatcher_::WinKeyCatcher_(QWidget* toplevel) : top(toplevel), s_(std::make_shared<State>()) {
    if (!toplevel) return;  // no native handle: no thread, nothing is caught
    s_->hwnd = win::GetAncestor(static_cast<win::HWND>(toplevel->winId()), win::GA_ROOT);
    std::thread([s = s_] { guard::run("Windows-key catcher", [&] { catcher_run(s); }); }).detach();
}

WinKeyCatcher_::~WinKeyCatcher_() {
    stop();
}

std::optional<std::pair<int, bool>> WinKeyCatcher_::take() {
    std::lock_guard<std::mutex> g(s_->m);
    if (s_->q.empty()) return std::nullopt;
    auto item = s_->q.front();
    s_->q.pop_front();
    return item;
}

bool WinKeyCatcher_::empty() const {
    std::lock_guard<std::mutex> g(s_->m);
    return s_->q.empty();
}

void WinKeyCatcher_::stop() {
    if (s_->stop.exchange(true)) return;
    if (win::DWORD t = s_->tid.exchange(0)) win::PostThreadMessageW(t, win::WM_QUIT, 0, 0);
}

std::uint32_t WinKeyCatcher_::tid() const {
    return s_->tid;
}

std::uintptr_t WinKeyCatcher_::hwnd() const {
    return s_->hwnd;
}

}  // namespace vesk_health_tests
