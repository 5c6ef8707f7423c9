#pragma once
// The state of one piece of background work, shared by the worker thread that does it and
// the window that shows it. The window keeps the job (never inside a widget) and reads it
// when it paints; the worker holds only the job, so a card can be destroyed and built again
// while the work goes on.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/vesk_record.h"

namespace vesk_job {

class Job {
  public:
    virtual ~Job() = default;

    // "idle" until started, "running", then "done", "stopped" (asked to stop) or "error".
    std::string state() const;
    bool running() const { return running_.load(); }
    // What the work does now, for a status line.
    std::string phase() const;
    void set_phase(const std::string& text);
    // The body's result; set before the state leaves "running".
    Rec result() const;
    // Asks the work to stop; the body sees it through stop_requested().
    void stop() { stop_.store(true); }
    bool stop_requested() const { return stop_.load(); }
    // Set by the window once it has handled the end (recorded the result).
    bool reported = false;

    // Runs `body` on a daemon worker thread; its value becomes the result (an exception
    // gives the state "error" and its message as the phase). Then `notify` is called on the
    // worker thread: it is expected to post to the UI thread (guard::to_ui).
    static void start(const std::shared_ptr<Job>& job, const std::string& where,
                      std::function<Rec(Job&)> body, std::function<void()> notify);

  private:
    mutable std::mutex m_;
    std::atomic<bool> running_{false}, stop_{false};
    std::string state_ = "idle", phase_;
    Rec result_;
};

}  // namespace vesk_job

namespace job = vesk_job;
