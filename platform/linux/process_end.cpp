// How this process ends on Linux: its own end (ExitProcess), and the requests from outside
// to end it as the console control events they match: SIGTERM as CTRL_SHUTDOWN_EVENT,
// SIGINT (Ctrl+C in the terminal) as CTRL_C_EVENT and SIGHUP (the terminal closed) as
// CTRL_CLOSE_EVENT. A signal the process was started with ignored (a run under nohup, a
// background job's Ctrl+C) stays ignored. The signal handler does only what a signal
// handler may: it writes the signal's number into a pipe made before the handler was
// installed. One thread, started with the first handler, waits on the pipe and runs the
// program's handlers there, with every lock and allocation they like; then, unless a
// handler kept the process (a Ctrl+C handled), it ends the process as the signal would have.
// Before the handlers run, the child processes that end with this process are ended and
// waited for: a handler that takes this run's temporary files away then finds every file
// an outside program will ever write there, and no child starts until the process has
// ended (or was kept).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win_console.h"
#include "platform/win_process.h"

namespace win {

namespace {

// The signals heard, and the event each is.
struct Heard {
    int signal;
    DWORD event;
};
constexpr Heard kHeard[] = {
    {SIGTERM, CTRL_SHUTDOWN_EVENT}, {SIGINT, CTRL_C_EVENT}, {SIGHUP, CTRL_CLOSE_EVENT}};

struct Console {
    std::mutex m;
    std::vector<PHANDLER_ROUTINE> handlers;  // in the order added
    bool listening = false;
};
// Never destroyed: the waiting thread may serve an event while the process runs its exit.
Console& console() {
    static Console* c = new Console;
    return *c;
}

// The pipe's write end, for the signal handler; -1 before the pipe exists.
std::atomic<int> g_notify_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads it");

extern "C" void on_signal(int sig) {
    const int saved = errno;
    const int fd = g_notify_fd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char b = static_cast<unsigned char>(sig);
        ssize_t n = ::write(fd, &b, 1);  // a full pipe already holds a request
        (void)n;
    }
    errno = saved;
}

bool ends_process(DWORD event) {
    return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

// Ends the process as `sig` does by default: no exit handler, no destructor of static
// objects runs, and the parent sees the signal as the cause.
[[noreturn]] void end_by(int sig) {
    struct sigaction dfl;
    std::memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    ::sigaction(sig, &dfl, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}

// Runs the handlers for `event`, the one added last first, until one has handled it.
bool serve(DWORD event) {
    std::vector<PHANDLER_ROUTINE> handlers;
    {
        std::lock_guard<std::mutex> g(console().m);
        handlers = console().handlers;
    }
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it)
        if ((*it)(event)) return true;
    return false;
}

void wait_for_signals(int fd) {
    for (;;) {
        unsigned char b = 0;
        ssize_t n = ::read(fd, &b, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        for (const Heard& h : kHeard) {
            if (h.signal != b) continue;
            end_child_processes();
            const bool handled = serve(h.event);
            if (!handled || ends_process(h.event)) end_by(h.signal);
            resume_child_processes();
        }
    }
}

// Makes the pipe and its waiting thread, then installs the signal handlers; FALSE (with
// the last error) when the pipe or the thread cannot be made.
bool listen() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    try {
        // The thread takes no signal itself: they reach the program's own threads, whose
        // system calls the handler interrupts at most once (SA_RESTART).
        sigset_t all, old;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &old);
        std::thread waiter(wait_for_signals, fds[0]);
        ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
        waiter.detach();
    } catch (...) {
        ::close(fds[0]);
        ::close(fds[1]);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    g_notify_fd.store(fds[1]);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (const Heard& h : kHeard) {
        struct sigaction was;
        if (::sigaction(h.signal, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
        ::sigaction(h.signal, &sa, nullptr);
    }
    return true;
}

}  // namespace

void ExitProcess(unsigned code) {
#if defined(__SANITIZE_ADDRESS__)
    // What the sanitizer's own exit handler would have checked; nothing unless leak
    // detection is on.
    __lsan_do_leak_check();
#endif
    ::_exit(static_cast<int>(code));
}

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
    if (!handler) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Console& c = console();
    std::lock_guard<std::mutex> g(c.m);
    if (!add) {
        for (auto it = c.handlers.rbegin(); it != c.handlers.rend(); ++it) {
            if (*it == handler) {
                c.handlers.erase(std::next(it).base());
                return 1;
            }
        }
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!c.listening) {
        if (!listen()) return 0;
        c.listening = true;
    }
    c.handlers.push_back(handler);
    return 1;
}

}  // namespace win
