#include "core/vesk_guard.h"

#include <cstdio>
#include <mutex>
#include <typeinfo>

#include "platform/win_debug.h"

namespace {

std::mutex& handler_lock() {
    static std::mutex m;
    return m;
}
vesk_guard::CrashHandler& handler() {
    static vesk_guard::CrashHandler h;
    return h;
}

}  // namespace

namespace vesk_guard {

void set_crash_handler(CrashHandler h) {
    std::lock_guard<std::mutex> g(handler_lock());
    handler() = std::move(h);
}

std::string message_of(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "";
}

std::string trace_of(std::exception_ptr error, std::string_view where) {
    std::string out = "Traceback (most recent call last), in ";
    out += where;
    out += ":\n";
    // The throw site's stack, outermost frame first, as the platform's throw hook saw it.
    for (const std::string& frame : win::last_throw_stack()) {
        out += "  ";
        out += frame;
        out += "\n";
    }
    std::string type = win::current_exception_type();
    if (type.empty()) type = "unknown exception";
    std::string msg;
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        type = win::type_name(typeid(e));
        msg = e.what();
    } catch (...) {
    }
    out += type;
    if (!msg.empty()) out += ": " + msg;
    out += "\n";
    return out;
}

void report(std::exception_ptr error, std::string_view where) noexcept {
    try {
        std::string trace = trace_of(error, where);
        CrashHandler h;
        {
            std::lock_guard<std::mutex> g(handler_lock());
            h = handler();
        }
        if (h)
            h(trace);
        else
            std::fputs(trace.c_str(), stderr);
    } catch (...) {
    }
}

Pacer& Pacer::instance() {
    static QPointer<Pacer> pacer;
    if (!pacer) pacer = new Pacer();
    return *pacer;
}

Pacer::Pacer() : QObject(QCoreApplication::instance()) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] { next(); });
}

void Pacer::add(std::function<void()> f) {
    queue_.push_back(std::move(f));
    if (!timer_.isActive()) timer_.start(0);
}

void Pacer::next() {
    if (queue_.empty()) return;
    std::function<void()> f = std::move(queue_.front());
    queue_.pop_front();
    run("paced callback", f);
    // The next one is due a millisecond from now, not at once: a timer due at once would
    // fire again in the same pass of the loop, which then never gets to painting.
    if (!queue_.empty() && !timer_.isActive()) timer_.start(1);
}

}  // namespace vesk_guard
