/*
 * Runs a job's body on its own thread and publishes the outcome to readers on other threads.
 * launch marks the job as started; the worker then stores the outcome under the mutex, clears the
 * running flag, calls release and last the end callback. The getters return copies taken under
 * that same mutex.
 */
#include "core/vesk_job.h"

#include <exception>
#include <typeinfo>

namespace vesk_job {

namespace {

// The failure's message, or the name of its kind when it has none.
std::string failure_text(std::exception_ptr e) {
    std::string msg = guard::message_of(e);
    if (!msg.empty()) return msg;
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return typeid(x).name();
    } catch (...) {
    }
    return "unknown failure";
}

bool final_word(const std::string& s) {
    return s == "done" || s == "stopped" || s == "error";
}

}  // namespace

std::string Job::state() const {
    std::lock_guard<std::mutex> g(m_);
    return state_;
}

std::string Job::phase() const {
    std::lock_guard<std::mutex> g(m_);
    return phase_;
}

void Job::set_phase(const std::string& text) {
    std::lock_guard<std::mutex> g(m_);
    phase_ = text;
}

Rec Job::result() const {
    std::lock_guard<std::mutex> g(m_);
    return result_;
}

std::string Job::error() const {
    std::lock_guard<std::mutex> g(m_);
    return error_;
}

void Job::set_state(const std::string& word) {
    std::lock_guard<std::mutex> g(m_);
    if (!final_word(state_)) state_ = word;
}

void Job::launch(const std::string& where, std::function<Rec(Job&)> body, const std::string& first) {
    // The worker's copy of this pointer keeps the job alive after the window drops its own.
    // Without an owning shared_ptr this line throws, before any state has changed.
    std::shared_ptr<Job> job = shared_from_this();
    {
        std::lock_guard<std::mutex> g(m_);
        state_ = first;
    }
    running_.store(true);
    guard::daemon(where, [job, body = std::move(body)] {
        Rec value;
        std::string end = "done", error;
        try {
            value = body(*job);
            // A body that returns after a stop request ends as "stopped", yet its value is still
            // stored as the result.
            if (job->stop_requested()) end = "stopped";
        } catch (...) {
            end = "error";
            error = failure_text(std::current_exception());
        }
        {
            std::lock_guard<std::mutex> g(job->m_);
            job->result_ = std::move(value);
            job->state_ = end;
            if (end == "error") job->phase_ = job->error_ = error;
        }
        // Cleared only after the outcome is stored, so a reader that sees running() false, as
        // Card::settle does, finds the final state and result.
        job->running_.store(false);
        try {
            job->release();
        } catch (...) {
        }
        std::function<void()> notify = std::move(job->on_end_);
        job->on_end_ = nullptr;
        if (notify) notify();
    });
}

}  // namespace vesk_job
