// What the child-process family builds from the pipe calls alone: the stop event shared
// with worker processes and the start of a worker.
#include "platform/win_process.h"

#include <chrono>
#include <thread>

#include "platform/win_env.h"
#include "platform/win_handles.h"
#include "platform/win_pipes.h"

namespace win {

StopSignal::StopSignal() {
    if (!CreatePipe(&read_, &write_, nullptr, 0)) read_ = write_ = 0;
}

StopSignal::~StopSignal() {
    if (read_) CloseHandle(read_);
    if (write_) CloseHandle(write_);
}

void StopSignal::set() {
    if (set_) return;
    set_ = true;
    if (write_) {
        char b = 1;
        DWORD done = 0;
        WriteFile(write_, &b, 1, &done, nullptr);
    }
}

bool StopSignal::is_set() const {
    return set_;
}

bool StopSignal::is_set_handle(HANDLE h, DWORD wait_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
        DWORD available = 0;
        // A broken pipe (the owner is gone) and a handle that is no open pipe both count as
        // set: a worker must never run on with nobody able to stop it.
        if (!PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr) || available > 0) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::unique_ptr<Child> start_worker(const std::string& task, const std::vector<std::string>& args,
                                    const Child::Options& opts, DWORD* error) {
    std::vector<std::string> argv = {program_path(), WORKER_MARKER, task};
    argv.insert(argv.end(), args.begin(), args.end());
    return Child::start(argv, opts, error);
}

}  // namespace win
