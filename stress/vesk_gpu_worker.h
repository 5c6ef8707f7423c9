#pragma once
// The graphics worker as a process: the message queue from the worker to the main window (a
// pipe whose lines a reader thread takes into memory, so the worker's puts never wait and the
// main window's takes never block), the worker's start with its typed arguments, the worker
// table's entry, and the NVIDIA tool's readings taken off the UI thread.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/vesk_record.h"
#include "platform/win_process.h"
#include "stress/vesk_gpu_stress.h"

namespace vesk_gpu_stress {

// The name of the graphics worker in the worker table.
inline constexpr const char* WORKER_TASK = "gpu_stress";
// The longest test the worker accepts, in seconds.
inline constexpr int MAX_SECONDS = 24 * 3600;

// The main window's end of the worker's message queue.
class GpuQueue {
  public:
    GpuQueue();   // a new pipe; throws when none can be made
    ~GpuQueue();  // the reader thread gives the pipe back once the worker's end is closed
    GpuQueue(const GpuQueue&) = delete;
    GpuQueue& operator=(const GpuQueue&) = delete;

    // The write end, for the worker to inherit.
    win::HANDLE worker_handle() const { return write_; }
    // Once the worker has been started (or failed to start): closes this process's copy of the
    // write end and starts the reader, so the queue ends when the worker does.
    void worker_started();
    // The next message without waiting, or none when the queue holds nothing now.
    std::optional<GpuQueueMessage> get_nowait();
    // Waits up to `timeout_s` until everything the worker wrote has been read (its end of the
    // pipe is closed); true when it was.
    bool wait_closed(double timeout_s);

    struct State;

  private:
    std::shared_ptr<State> st_;
    win::HANDLE write_ = 0;
};

// Starts the graphics worker for `seconds` with the queue and the stop signal (ends with the
// program); null, with the last error in `error`, when it could not be started.
std::unique_ptr<win::Child> start_worker(int seconds, GpuQueue& q, const win::StopSignal& stop,
                                         win::DWORD* error = nullptr);

// The worker table's entry: arguments seconds (a whole number), the stop signal's handle and
// the queue's handle; the exit status (2 for arguments that do not fit).
int worker_main(const std::vector<std::string>& args);

// The NVIDIA tool's last answer for the graphics poll. The tool may take up to its time-out to
// answer, so each query runs on a daemon worker and the poll reads the last answer.
class NvidiaWatch {
  public:
    using Query = std::function<Rec()>;
    explicit NvidiaWatch(Query query);

    // Starts one query unless one is under way.
    void request();
    // The last answer: a list of NvidiaInfo records, empty before the first answer and after a
    // failure.
    Rec last() const;
    bool busy() const;

    struct State;

  private:
    std::shared_ptr<State> st_;
};

}  // namespace vesk_gpu_stress
