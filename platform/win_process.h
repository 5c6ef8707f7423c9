#pragma once
// Child processes. One helper starts every outside program: an argument vector (the first
// entry is the program's full path; nothing is searched), no console window, an optional
// deadline after which the whole process group is killed and reaped, standard output and
// error read through pipes. Usable from any number of threads at once.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win_types.h"

namespace win {

inline constexpr DWORD CREATE_NO_WINDOW = 0x08000000;

struct RunOptions {
    double timeout_s = 60.0;                               // <= 0: no deadline
    DWORD creation_flags = 0;                              // CREATE_NO_WINDOW and friends
    std::optional<std::string> input;                      // bytes for standard input; none: the null device
    std::vector<std::pair<std::string, std::string>> env;  // added to the inherited environment
    bool capture_stderr = true;
};

struct RunResult {
    bool started = false;    // false: the program is missing or could not be started
    bool timed_out = false;  // the deadline passed and the process group was killed
    int exit_code = -1;      // the exit status; -1 when it was killed by a signal or never ran
    std::string out;         // standard output, raw bytes
    std::string err;         // standard error, raw bytes
    int error = 0;           // errno of a failed start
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
        bool pipe_stderr = false;      // false: standard error goes to the null device
        bool end_with_parent = true;   // killed when the starting process ends
        std::vector<int> inherit_fds;  // further descriptors the child keeps open
        std::vector<std::pair<std::string, std::string>> env;
        std::string working_dir;  // empty: this process's working folder
    };

    // Starts the child; null (and errno in `error`) when it could not be started.
    static std::unique_ptr<Child> start(const std::vector<std::string>& argv, const Options& opts,
                                        int* error = nullptr);
    ~Child();  // kills and reaps the child's process group when it still runs

    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    int pid() const { return pid_; }
    int stdin_fd() const { return in_; }
    int stdout_fd() const { return out_; }
    int stderr_fd() const { return err_; }
    void close_stdin();

    // True while the child has not exited.
    bool running();
    // Waits up to `timeout_s` (< 0: forever) for the exit; the exit code, or none.
    std::optional<int> wait(double timeout_s);
    // Kills the whole process group and reaps the child.
    void kill();
    std::optional<int> exit_code() const { return code_; }

  private:
    Child() = default;
    int pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    bool reaped_ = false;
    std::optional<int> code_;
};

// An event shared with worker processes: a pipe whose write end this process holds.
// Setting it writes one byte; a worker that watches the read end sees the event set when
// the byte arrives, and also when this process is gone (the pipe then reads as closed).
class StopSignal {
  public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void set();
    bool is_set() const;
    // The read end, for a worker to inherit (pass it in Child::Options::inherit_fds).
    int worker_fd() const { return read_fd_; }
    // Worker side: true when the event behind `fd` is set or its owner has ended.
    static bool is_set_fd(int fd, int wait_ms = 0);

  private:
    int read_fd_ = -1, write_fd_ = -1;
    bool set_ = false;
};

// The marker that starts the program's own executable as a worker process.
inline constexpr const char* WORKER_MARKER = "--multiprocessing-fork";

// Starts the program's own executable (program_path()) as a worker process that runs
// `task` with `args`.
std::unique_ptr<Child> start_worker(const std::string& task, const std::vector<std::string>& args,
                                    const Child::Options& opts, int* error = nullptr);

}  // namespace win
