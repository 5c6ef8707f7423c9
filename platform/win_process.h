#pragma once
// Child processes. One helper starts every outside program: an argument vector (the first
// entry is the program's full path; nothing is searched), no console window, an optional
// deadline after which the whole process tree is ended, standard output and error read
// through pipes. Usable from any number of threads at once. Errors are Windows error codes
// (ERROR_FILE_NOT_FOUND for a missing program and so on); pipes are handles (win_pipes.h).
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win_types.h"

namespace win {

inline constexpr DWORD CREATE_NO_WINDOW = 0x08000000;
inline constexpr DWORD ERROR_NO_SYSTEM_RESOURCES = 1450;
inline constexpr DWORD ERROR_SHUTDOWN_IN_PROGRESS = 1115;

// This process's id.
DWORD GetCurrentProcessId();

// Ends this process with exit code `code`. Every other thread ends first, where it stands;
// no exit handler and no destructor of the program's static objects runs after that, so a
// thread that was still at work never meets an object destroyed under it. Buffered
// standard streams are not flushed. (Windows: ExitProcess called directly, not through the
// C run-time's exit. Here: _exit, after the leak check that a sanitizer build makes at
// every end of a process.)
[[noreturn]] void ExitProcess(unsigned code);

// Binds the standard input, output and error that this process lacks (a windowed program
// has none of its own) to the null device "NUL", so that anything written there goes
// nowhere.
void bind_missing_std_handles();

struct RunOptions {
    double timeout_s = 60.0;                               // <= 0: no deadline
    DWORD creation_flags = 0;                              // CREATE_NO_WINDOW and friends
    std::optional<std::string> input;                      // bytes for standard input; none: the null device
    std::vector<std::pair<std::string, std::string>> env;  // added to the inherited environment
    bool capture_stderr = true;
};

struct RunResult {
    bool started = false;    // false: the program is missing or could not be started
    bool timed_out = false;  // the deadline passed and the process tree was ended
    int exit_code = -1;      // the exit code; -1 when it was ended from outside or never ran
    std::string out;         // standard output, raw bytes
    std::string err;         // standard error, raw bytes
    DWORD error = 0;         // the last error of a failed start
};

// Runs one program to its end (or its deadline) and returns what it printed.
RunResult run_process(const std::vector<std::string>& argv, const RunOptions& opts = {});

// A long-lived child process with pipes to its standard streams.
class Child {
  public:
    struct Options {
        DWORD creation_flags = 0;
        bool pipe_stdin = false;
        bool pipe_stdout = true;
        bool pipe_stderr = false;     // false: standard error goes to the null device
        bool end_with_parent = true;  // ended when the starting process ends
        // Handles of this process that the child inherits, under the same values (a
        // worker learns them from its command line). Only these are inherited.
        std::vector<HANDLE> inherit_handles;
        std::vector<std::pair<std::string, std::string>> env;
        std::string working_dir;  // empty: this process's working folder
    };

    // Starts the child; null (and the last error in `error`) when it could not be started.
    static std::unique_ptr<Child> start(const std::vector<std::string>& argv, const Options& opts,
                                        DWORD* error = nullptr);
    ~Child();  // ends the child's process tree when it still runs; closes the pipe ends

    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    DWORD pid() const { return pid_; }
    // This process's ends of the child's pipes; 0 for a stream that has no pipe. They stay
    // open as long as the Child (DuplicateHandle gives a reader a copy of its own).
    HANDLE stdin_pipe() const { return in_; }
    HANDLE stdout_pipe() const { return out_; }
    HANDLE stderr_pipe() const { return err_; }

    // True while the child has not exited.
    bool running();
    // Waits up to `timeout_s` (< 0: forever) for the exit; the exit code, or none.
    std::optional<int> wait(double timeout_s);
    // Ends the whole process tree and waits for the child.
    void kill();
    std::optional<int> exit_code() const { return code_; }

  private:
    Child() = default;
    DWORD pid_ = 0;
    HANDLE in_ = 0, out_ = 0, err_ = 0;
    bool reaped_ = false;
    std::optional<int> code_;
};

// For the platform's own end of the process (win_console.h): ends every child process that
// ends with this process (each run_process child, each Child with end_with_parent) with
// everything in its process group, and returns once each of those children has ended, so
// that none of them writes anything more. From then on no child starts (run_process and
// Child::start fail with ERROR_SHUTDOWN_IN_PROGRESS) until resume_child_processes, for a
// process that is kept after all. (Windows: TerminateJobObject on the kill-on-close job
// that holds these children, then a wait on their handles.)
void end_child_processes();
void resume_child_processes();

// An event shared with worker processes: a pipe whose write end this process holds.
// Setting it writes one byte; a worker that watches the read end sees the event set when
// the byte arrives, and also when this process is gone (the pipe is then broken) or the
// handle it was given is not an open pipe (a worker never runs on unwatched).
class StopSignal {
  public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void set();
    bool is_set() const;
    // The read end, for a worker to inherit (pass it in Child::Options::inherit_handles and
    // its value on the worker's command line).
    HANDLE worker_handle() const { return read_; }
    // Worker side: true when the event behind `h` is set, its owner has ended or `h` is not
    // an open pipe; waits up to `wait_ms` for that.
    static bool is_set_handle(HANDLE h, DWORD wait_ms = 0);

  private:
    HANDLE read_ = 0, write_ = 0;
    bool set_ = false;
};

// The marker that starts the program's own executable as a worker process.
inline constexpr const char* WORKER_MARKER = "--multiprocessing-fork";

// Starts the program's own executable (program_path()) as a worker process that runs
// `task` with `args`.
std::unique_ptr<Child> start_worker(const std::string& task, const std::vector<std::string>& args,
                                    const Child::Options& opts, DWORD* error = nullptr);

}  // namespace win
