// Child processes on Linux: a vfork-like start and exec of an absolute path (no search
// path), a process group of its own so a deadline can kill everything the child started,
// the parent-death signal so children end with the thread that waits for them, and poll()
// on the pipes. The children that end with this process are listed, so that a request
// from outside to end it can end them first (end_child_processes).
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "platform/linux/fd_handles.h"
#include "platform/win_env.h"
#include "platform/win_process.h"
#include "sim/vesk_sim.h"

extern char** environ;

namespace win {

namespace {

using Clock = std::chrono::steady_clock;

// Every child gets the entry VESK_ORIGIN=<creator pid>:<own pid> in its environment, filled
// between its start and exec. The process list reads it back as the parent process id, which
// on Windows stays the creator's id for the child's whole life, also after the creator has
// ended (Linux re-parents orphans, so the kernel's parent id cannot tell that).
constexpr char ORIGIN_KEY[] = "VESK_ORIGIN";

struct ExecBlock {
    std::vector<std::string> argv_store, env_store;
    std::vector<char*> argv, envp;
    std::array<char, 64> origin{};

    ExecBlock(const std::vector<std::string>& args,
              const std::vector<std::pair<std::string, std::string>>& extra,
              const std::string& inherited = "") {
        argv_store = args;
        for (auto& a : argv_store) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (char** e = environ; e && *e; ++e) {
            std::string entry(*e);
            std::string key = entry.substr(0, entry.find('='));
            bool replaced = key == ORIGIN_KEY || key == fdh::INHERIT_KEY;
            for (auto& kv : extra) replaced = replaced || kv.first == key;
            if (!replaced) env_store.push_back(entry);
        }
        for (auto& kv : extra) env_store.push_back(kv.first + "=" + kv.second);
        if (!inherited.empty()) env_store.push_back(std::string(fdh::INHERIT_KEY) + "=" + inherited);
        for (auto& e : env_store) envp.push_back(e.data());
        envp.push_back(origin.data());
        envp.push_back(nullptr);
    }
};

// Async-signal-safe: writes "VESK_ORIGIN=<parent>:<self>" into the block's own buffer.
void stamp_origin(char* buf, std::size_t size, pid_t parent, pid_t self) {
    std::size_t n = 0;
    auto put = [&](char c) {
        if (n + 1 < size) buf[n++] = c;
    };
    auto put_num = [&](long v) {
        char digits[24];
        int k = 0;
        do {
            digits[k++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v > 0 && k < 24);
        while (k > 0) put(digits[--k]);
    };
    for (const char* p = ORIGIN_KEY; *p; ++p) put(*p);
    put('=');
    put_num(parent);
    put(':');
    put_num(self);
    buf[n] = '\0';
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// What a child needs between its start and exec. `keep` (may be null): descriptors the
// child keeps; `dir` (null or empty: this process's): its working folder.
struct ChildStart {
    ExecBlock* ex;
    pid_t parent;
    int in_fd, out_fd, err_fd;
    bool with_parent;
    const std::vector<int>* keep;
    int report_fd;
    const char* dir;
};

// In the child, between its start and exec: only async-signal-safe calls, and nothing that
// takes a lock or allocates (the child shares the memory of this process until the exec).
[[noreturn]] void exec_child(const ChildStart& c) {
    ExecBlock& ex = *c.ex;
    ::setpgid(0, 0);
    stamp_origin(ex.origin.data(), ex.origin.size(), c.parent, ::getpid());
    if (c.with_parent) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != c.parent) ::_exit(127);
    }
    int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(c.in_fd >= 0 ? c.in_fd : null_fd, 0);
    ::dup2(c.out_fd >= 0 ? c.out_fd : null_fd, 1);
    ::dup2(c.err_fd >= 0 ? c.err_fd : null_fd, 2);
    if (c.keep)
        for (int fd : *c.keep) {
            int flags = ::fcntl(fd, F_GETFD);
            if (flags >= 0) ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
        }
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s) ::sigaction(s, &sa, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (c.dir && *c.dir && ::chdir(c.dir) != 0) {
        int e = errno;
        ssize_t n = ::write(c.report_fd, &e, sizeof e);
        (void)n;
        ::_exit(127);
    }
    ::execve(ex.argv[0], ex.argv.data(), ex.envp.data());
    int e = errno;
    ssize_t n = ::write(c.report_fd, &e, sizeof e);
    (void)n;
    ::_exit(127);
}

int child_main(void* arg) {
    exec_child(*static_cast<const ChildStart*>(arg));
}

// Starts the child as vfork does: it shares this process's memory until its exec, so
// neither the page tables of this (large, many-threaded) process are copied nor its pages
// made copy-on-write, which would hold up the other threads' memory use, the UI thread's
// painting among them. Only this thread waits, until the exec. The child runs on a stack of
// its own with every signal blocked until it has set all handlers back to the default, so
// that no handler of ours runs in it. Returns the child's pid, or -1 with errno set.
pid_t start_child(ChildStart& c) {
    constexpr std::size_t kStack = 64 * 1024;
    void* stack =
        ::mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return -1;
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    pid_t pid = ::clone(child_main, static_cast<char*>(stack) + kStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &c);
    int e = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
#if defined(__SANITIZE_ADDRESS__)
    // The child's frames never returned: their guard marks would outlive the stack.
    __asan_unpoison_memory_region(stack, kStack);
#endif
    ::munmap(stack, kStack);
    errno = e;
    return pid;
}

// Waits for the exec report of a freshly started child: 0 when it started, else its errno.
int exec_result(int report_fd) {
    int e = 0;
    ssize_t n;
    do {
        n = ::read(report_fd, &e, sizeof e);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof e) ? e : 0;
}

// Long-lived children of this process that have not been reaped. A profile's machine.json
// "process_limit" caps them, as a system out of process resources refuses further
// processes: a start beyond the cap fails with EAGAIN.
std::atomic<int> g_live_children{0};

bool over_process_limit() {
    auto limit = rec::whole(sim::flag("process_limit"));
    return limit && g_live_children.load() >= *limit;
}

int decode_status(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return -1;
}

void kill_group(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

// The children that end with this process and are not yet reaped, each the leader of its
// own process group. A child is listed in the same locked step that starts it and taken off
// in the same locked step that reaps it: so an end of the process misses none that has
// started, and the list never holds an id that the system may have handed on to another
// process. While `ending`, no child starts.
struct Children {
    std::mutex m;
    std::set<pid_t> live;
    bool ending = false;
};
// Never destroyed: a request to end may be served while the process runs its exit.
Children& children() {
    static Children* c = new Children;
    return *c;
}

// Starts the child (start_child) and lists it when it ends with this process; -1 with
// errno set when it could not be started, or with `refused` set while the process ends.
pid_t start_listed(ChildStart& c, bool& refused) {
    Children& k = children();
    std::lock_guard<std::mutex> g(k.m);
    refused = k.ending;
    if (refused) return -1;
    pid_t pid = start_child(c);
    if (pid > 0 && c.with_parent) k.live.insert(pid);
    return pid;
}

// Waits until the child `pid` has ended, without reaping it: its id stays its own.
void wait_ended(pid_t pid) {
    siginfo_t info;
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
}

// Reaps the child `pid`, after waiting for its end when `block`, and takes it off the list.
// What waitpid answers: `pid` when reaped, 0 while it runs, -1 with errno set (ECHILD: it
// was reaped elsewhere, and is off the list too).
pid_t reap(pid_t pid, int* status, bool block) {
    if (block) wait_ended(pid);
    Children& k = children();
    std::lock_guard<std::mutex> g(k.m);
    pid_t w;
    do {
        w = ::waitpid(pid, status, WNOHANG);
    } while (w < 0 && errno == EINTR);
    const int e = errno;
    if (w == pid || (w < 0 && e == ECHILD)) k.live.erase(pid);
    errno = e;
    return w;
}

}  // namespace

RunResult run_process(const std::vector<std::string>& argv, const RunOptions& opts) {
    RunResult r;
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') {
        r.error = ERROR_FILE_NOT_FOUND;
        return r;
    }
    fdh::ignore_sigpipe();
    ExecBlock ex(argv, opts.env);
    int outp[2] = {-1, -1}, errp[2] = {-1, -1}, inp[2] = {-1, -1}, rep[2] = {-1, -1};
    if (::pipe2(outp, O_CLOEXEC) || ::pipe2(errp, O_CLOEXEC) || ::pipe2(rep, O_CLOEXEC) ||
        (opts.input && ::pipe2(inp, O_CLOEXEC))) {
        r.error = fdh::error_of(errno);
        for (int* p : {outp, errp, inp, rep}) {
            close_fd(p[0]);
            close_fd(p[1]);
        }
        return r;
    }
    ChildStart start{.ex = &ex,
                     .parent = ::getpid(),
                     .in_fd = inp[0],
                     .out_fd = outp[1],
                     .err_fd = opts.capture_stderr ? errp[1] : -1,
                     .with_parent = true,
                     .keep = nullptr,
                     .report_fd = rep[1],
                     .dir = nullptr};
    bool refused = false;
    pid_t pid = start_listed(start, refused);
    const int start_errno = errno;
    close_fd(outp[1]);
    close_fd(errp[1]);
    close_fd(inp[0]);
    close_fd(rep[1]);
    if (pid < 0) {
        r.error = refused ? ERROR_SHUTDOWN_IN_PROGRESS : fdh::error_of(start_errno);
        close_fd(outp[0]);
        close_fd(errp[0]);
        close_fd(inp[1]);
        close_fd(rep[0]);
        return r;
    }
    ::setpgid(pid, pid);
    int e = exec_result(rep[0]);
    close_fd(rep[0]);
    if (e) {
        reap(pid, nullptr, true);
        close_fd(outp[0]);
        close_fd(errp[0]);
        close_fd(inp[1]);
        r.error = fdh::error_of(e);
        return r;
    }
    r.started = true;

    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                                       opts.timeout_s > 0 ? opts.timeout_s : 1e9));
    std::size_t written = 0;
    const std::string input = opts.input.value_or("");
    if (inp[1] >= 0) ::fcntl(inp[1], F_SETFL, O_NONBLOCK);
    if (inp[1] >= 0 && input.empty()) close_fd(inp[1]);
    char buf[65536];
    while (outp[0] >= 0 || errp[0] >= 0) {
        // Whole milliseconds rounded up: the wait never ends before the deadline.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            r.timed_out = true;
            break;
        }
        pollfd fds[3];
        int n = 0;
        int idx_out = -1, idx_err = -1, idx_in = -1;
        if (outp[0] >= 0) idx_out = n, fds[n++] = {outp[0], POLLIN, 0};
        if (errp[0] >= 0) idx_err = n, fds[n++] = {errp[0], POLLIN, 0};
        if (inp[1] >= 0) idx_in = n, fds[n++] = {inp[1], POLLOUT, 0};
        int pr = ::poll(fds, static_cast<nfds_t>(n), static_cast<int>(left > 1000 ? 1000 : left));
        if (pr < 0 && errno != EINTR) break;
        if (pr <= 0) continue;
        auto drain = [&](int idx, int& fd, std::string& into) {
            if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
            ssize_t got = ::read(fd, buf, sizeof buf);
            if (got > 0)
                into.append(buf, static_cast<std::size_t>(got));
            else if (got == 0 || (errno != EINTR && errno != EAGAIN))
                close_fd(fd);
        };
        drain(idx_out, outp[0], r.out);
        drain(idx_err, errp[0], r.err);
        if (idx_in >= 0 && (fds[idx_in].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t w = ::write(inp[1], input.data() + written, input.size() - written);
            if (w > 0) written += static_cast<std::size_t>(w);
            if (w < 0 && errno != EAGAIN && errno != EINTR) close_fd(inp[1]);
            if (written >= input.size()) close_fd(inp[1]);
        }
    }
    close_fd(outp[0]);
    close_fd(errp[0]);
    close_fd(inp[1]);

    int status = 0;
    while (!r.timed_out) {
        pid_t w = reap(pid, &status, false);
        if (w == pid) {
            r.exit_code = decode_status(status);
            ::kill(-pid, SIGKILL);  // anything the child left behind in its group
            return r;
        }
        if (w < 0 && errno != EINTR) return r;
        if (Clock::now() >= deadline) {
            r.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill_group(pid);
    reap(pid, &status, true);
    r.exit_code = -1;
    return r;
}

std::unique_ptr<Child> Child::start(const std::vector<std::string>& argv, const Options& opts, DWORD* error) {
    auto fail = [error](DWORD e) -> std::unique_ptr<Child> {
        if (error) *error = e;
        SetLastError(e);
        return nullptr;
    };
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return fail(ERROR_FILE_NOT_FOUND);
    if (over_process_limit()) return fail(ERROR_NO_SYSTEM_RESOURCES);
    // The inherited handles keep their values in the child (see fd_handles.h).
    std::vector<int> keep;
    std::string inherited;
    for (HANDLE h : opts.inherit_handles) {
        int fd = fdh::fd_of(h);
        if (fd < 0) return fail(ERROR_INVALID_HANDLE);
        keep.push_back(fd);
        if (!inherited.empty()) inherited += ",";
        inherited += std::to_string(h) + ":" + std::to_string(fd);
    }
    fdh::ignore_sigpipe();
    ExecBlock ex(argv, opts.env, inherited);
    int inp[2] = {-1, -1}, outp[2] = {-1, -1}, errp[2] = {-1, -1}, rep[2] = {-1, -1};
    bool ok = ::pipe2(rep, O_CLOEXEC) == 0;
    if (ok && opts.pipe_stdin) ok = ::pipe2(inp, O_CLOEXEC) == 0;
    if (ok && opts.pipe_stdout) ok = ::pipe2(outp, O_CLOEXEC) == 0;
    if (ok && opts.pipe_stderr) ok = ::pipe2(errp, O_CLOEXEC) == 0;
    if (!ok) {
        int e = errno;
        for (int* p : {inp, outp, errp, rep}) {
            close_fd(p[0]);
            close_fd(p[1]);
        }
        return fail(fdh::error_of(e));
    }
    ChildStart start{.ex = &ex,
                     .parent = ::getpid(),
                     .in_fd = inp[0],
                     .out_fd = outp[1],
                     .err_fd = errp[1],
                     .with_parent = opts.end_with_parent,
                     .keep = &keep,
                     .report_fd = rep[1],
                     .dir = opts.working_dir.c_str()};
    bool refused = false;
    pid_t pid = start_listed(start, refused);
    const int start_errno = errno;
    close_fd(inp[0]);
    close_fd(outp[1]);
    close_fd(errp[1]);
    close_fd(rep[1]);
    if (pid < 0) {
        close_fd(inp[1]);
        close_fd(outp[0]);
        close_fd(errp[0]);
        close_fd(rep[0]);
        return fail(refused ? ERROR_SHUTDOWN_IN_PROGRESS : fdh::error_of(start_errno));
    }
    ::setpgid(pid, pid);
    int e = exec_result(rep[0]);
    close_fd(rep[0]);
    if (e) {
        reap(pid, nullptr, true);
        close_fd(inp[1]);
        close_fd(outp[0]);
        close_fd(errp[0]);
        return fail(fdh::error_of(e));
    }
    std::unique_ptr<Child> c(new Child());
    ++g_live_children;
    c->pid_ = static_cast<DWORD>(pid);
    if (inp[1] >= 0) c->in_ = fdh::register_fd(inp[1]);
    if (outp[0] >= 0) c->out_ = fdh::register_fd(outp[0]);
    if (errp[0] >= 0) c->err_ = fdh::register_fd(errp[0]);
    return c;
}

Child::~Child() {
    if (!reaped_) kill();
    for (HANDLE* h : {&in_, &out_, &err_}) {
        if (*h) CloseHandle(*h);
        *h = 0;
    }
}

bool Child::running() {
    if (reaped_) return false;
    int status = 0;
    const pid_t pid = static_cast<pid_t>(pid_);
    pid_t w = reap(pid, &status, false);
    if (w == pid) {
        reaped_ = true;
        --g_live_children;
        code_ = decode_status(status);
        return false;
    }
    if (w < 0 && errno == ECHILD) {
        // Already reaped elsewhere: its id may belong to another process by now, so it is
        // never signalled again.
        reaped_ = true;
        --g_live_children;
        return false;
    }
    return w == 0;
}

std::optional<int> Child::wait(double timeout_s) {
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(timeout_s < 0 ? 1e9 : timeout_s));
    while (running()) {
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return code_;
}

void Child::kill() {
    if (reaped_) return;
    const pid_t pid = static_cast<pid_t>(pid_);
    kill_group(pid);
    int status = 0;
    reap(pid, &status, true);
    reaped_ = true;
    --g_live_children;
    code_ = decode_status(status);
}

void end_child_processes() {
    Children& k = children();
    std::lock_guard<std::mutex> g(k.m);
    k.ending = true;
    for (pid_t pid : k.live) kill_group(pid);
    for (pid_t pid : k.live) wait_ended(pid);
}

void resume_child_processes() {
    Children& k = children();
    std::lock_guard<std::mutex> g(k.m);
    k.ending = false;
}

}  // namespace win
