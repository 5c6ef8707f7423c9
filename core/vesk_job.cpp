#include "core/vesk_job.h"

#include <exception>

#include "core/vesk_guard.h"

namespace vesk_job {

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

void Job::start(const std::shared_ptr<Job>& job, const std::string& where, std::function<Rec(Job&)> body,
                std::function<void()> notify) {
    {
        std::lock_guard<std::mutex> g(job->m_);
        job->state_ = "running";
    }
    job->running_.store(true);
    guard::daemon(where, [job, body = std::move(body), notify = std::move(notify)] {
        Rec value;
        std::string end = "done", error;
        try {
            value = body(*job);
            if (job->stop_requested()) end = "stopped";
        } catch (...) {
            end = "error";
            error = guard::message_of(std::current_exception());
        }
        {
            std::lock_guard<std::mutex> g(job->m_);
            job->result_ = std::move(value);
            job->state_ = end;
            if (end == "error") job->phase_ = error;
        }
        job->running_.store(false);
        if (notify) notify();
    });
}

}  // namespace vesk_job
