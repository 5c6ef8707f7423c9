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

}  // namespace vesk_guard
