/*
 * Runs the graphics stress in a child process and brings its messages back over a pipe. The parent
 * creates the queue, starts the worker with the pipe's write end and a stop handle, then tells the
 * queue that the worker has started; from there a background thread decodes lines into a list that
 * the caller polls. The child parses the handle numbers from its arguments and renders until done
 * or stopped. A separate watcher runs a slow query in the background and keeps its latest answer.
 * Background threads share ownership of the state they use, so they may outlive the object that
 * started them.
 */
#include "stress/vesk_gpu_worker.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "core/vesk_format.h"
#include "core/vesk_guard.h"
#include "platform/win_handles.h"
#include "platform/win_pipes.h"

namespace vesk_gpu_stress {

namespace {
// The longest line the queue reads: a message is a few dozen bytes, a renderer name a few
// hundred.
constexpr std::size_t MAX_LINE = 4096;
}  // namespace

// ---- the queue ----

struct GpuQueue::State {
    std::mutex m;
    std::condition_variable cv;
    std::deque<GpuQueueMessage> items;
    bool closed = false;
    // Set once and never cleared: from then on the reader thread owns the read handle and is the
    // one to close it.
    bool reading = false;
    win::HANDLE read = 0;
};

GpuQueue::GpuQueue() : st_(std::make_shared<State>()) {
    if (!win::CreatePipe(&st_->read, &write_, nullptr, 0))
        throw std::runtime_error("could not make the graphics worker's queue: " +
                                 win::system_message(win::GetLastError()));
}

GpuQueue::~GpuQueue() {
    if (write_) win::CloseHandle(write_);
    std::lock_guard<std::mutex> g(st_->m);
    // Once a reader runs, closing its handle here would pull it away in mid-read, so the handle is
    // closed here only if no reader was started.
    if (!st_->reading && st_->read) {
        win::CloseHandle(st_->read);
        st_->read = 0;
    }
}

void GpuQueue::worker_started() {
    // A pipe reports its end only when no write handle is left open. Keeping the parent's copy
    // would leave the reader waiting after the worker exits, so call this once the child has
    // inherited its own.
    if (write_) {
        win::CloseHandle(write_);
        write_ = 0;
    }
    {
        std::lock_guard<std::mutex> g(st_->m);
        // A second call stops here, so two threads never read one pipe.
        if (st_->reading || !st_->read) return;
        st_->reading = true;
    }
    std::shared_ptr<State> st = st_;
    guard::daemon("graphics stress queue", [st] {
        win::PipeLineReader lines(st->read, MAX_LINE);
        std::string line;
        while (lines.next(line)) {
            std::optional<GpuQueueMessage> m = decode(line);
            // A line that does not decode is skipped and reading goes on.
            if (!m) continue;
            std::lock_guard<std::mutex> g(st->m);
            st->items.push_back(std::move(*m));
        }
        std::lock_guard<std::mutex> g(st->m);
        win::CloseHandle(st->read);
        st->read = 0;
        // Set after the last message is stored, so a caller that sees the queue closed can still
        // drain what remains.
        st->closed = true;
        st->cv.notify_all();
    });
}

std::optional<GpuQueueMessage> GpuQueue::get_nowait() {
    std::lock_guard<std::mutex> g(st_->m);
    if (st_->items.empty()) return std::nullopt;
    GpuQueueMessage m = std::move(st_->items.front());
    st_->items.pop_front();
    return m;
}

bool GpuQueue::wait_closed(double timeout_s) {
    std::unique_lock<std::mutex> g(st_->m);
    // Before a reader is started nothing could ever signal the condition, so the answer comes at
    // once instead of after the timeout.
    if (!st_->reading) return st_->closed;
    return st_->cv.wait_for(g, std::chrono::duration<double>(timeout_s), [&] { return st_->closed; });
}

// ---- the worker process ----

std::unique_ptr<win::Child> start_worker(int seconds, GpuQueue& q, const win::StopSignal& stop,
                                         win::DWORD* error) {
    win::Child::Options opts;
    opts.creation_flags = win::CREATE_NO_WINDOW;
    opts.pipe_stdout = false;
    // Inherited handles keep their numeric values in the child, which is why passing them as plain
    // numbers in the arguments works.
    opts.inherit_handles = {stop.worker_handle(), q.worker_handle()};
    return win::start_worker(
        WORKER_TASK,
        {numfmt::integer(seconds), numfmt::integer(stop.worker_handle()), numfmt::integer(q.worker_handle())},
        opts, error);
}

int worker_main(const std::vector<std::string>& args) {
    if (args.size() != 3) return 2;
    std::optional<std::int64_t> seconds = numfmt::parse_int(args[0]);
    std::optional<std::int64_t> stop = numfmt::parse_int(args[1]);
    std::optional<std::int64_t> queue = numfmt::parse_int(args[2]);
    // Windows handles have 32 significant bits, so a valid one fits this range; zero and negative
    // numbers are refused before the cast.
    auto is_handle = [](const std::optional<std::int64_t>& h) { return h && *h > 0 && *h <= 0xFFFFFFFFLL; };
    if (!seconds || *seconds < 0 || *seconds > MAX_SECONDS || !is_handle(stop) || !is_handle(queue)) return 2;
    const auto stop_h = static_cast<win::HANDLE>(*stop);
    const auto queue_h = static_cast<win::HANDLE>(*queue);
    // A put whose reader has gone (the main window ended) is dropped; the stop signal then
    // reads as set and the worker ends at its next frame.
    Put put = [queue_h](const GpuQueueMessage& m) {
        // The newline marks the end of a message for the line reader at the other end.
        const std::string line = encode(m) + "\n";
        win::DWORD done = 0;
        win::WriteFile(queue_h, line.data(), static_cast<win::DWORD>(line.size()), &done, nullptr);
    };
    StopSet stopped = [stop_h] { return win::StopSignal::is_set_handle(stop_h); };
    run(static_cast<double>(*seconds), put, stopped);
    return 0;
}

// ---- the NVIDIA tool ----

struct NvidiaWatch::State {
    mutable std::mutex m;
    Rec last = Rec::array();
    bool busy = false;
    Query query;
};

NvidiaWatch::NvidiaWatch(Query query) : st_(std::make_shared<State>()) {
    st_->query = std::move(query);
}

void NvidiaWatch::request() {
    {
        // Testing and setting the flag under one lock keeps two callers from both starting a
        // query; a request made while one runs is dropped.
        std::lock_guard<std::mutex> g(st_->m);
        if (st_->busy) return;
        st_->busy = true;
    }
    std::shared_ptr<State> st = st_;
    guard::daemon("nvidia-smi query", [st] {
        // A query that throws, is not set or returns something other than an array leaves this
        // empty, and the empty array then replaces the previous answer.
        Rec answer = Rec::array();
        try {
            Rec r = st->query ? st->query() : Rec::array();
            if (r.is_array()) answer = std::move(r);
        } catch (...) {
        }
        // The lock is taken only after the query has finished, so readers of the last answer do
        // not wait for it. The answer and the cleared flag become visible together.
        std::lock_guard<std::mutex> g(st->m);
        st->last = std::move(answer);
        st->busy = false;
    });
}

Rec NvidiaWatch::last() const {
    std::lock_guard<std::mutex> g(st_->m);
    return st_->last;
}

bool NvidiaWatch::busy() const {
    std::lock_guard<std::mutex> g(st_->m);
    return st_->busy;
}

}  // namespace vesk_gpu_stress
