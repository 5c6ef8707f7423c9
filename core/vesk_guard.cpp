#include "core/vesk_guard.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <typeinfo>

namespace {

// The stack of the most recent throw on this thread, captured by the throw hook below, so
// that a trace shows where a failure started rather than where it was caught.
constexpr int kMaxFrames = 48;
thread_local void* t_frames[kMaxFrames];
thread_local int t_nframes = 0;

std::mutex& handler_lock() {
    static std::mutex m;
    return m;
}
vesk_guard::CrashHandler& handler() {
    static vesk_guard::CrashHandler h;
    return h;
}

std::string demangle(const char* name) {
    int status = 0;
    char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = (status == 0 && d) ? d : name;
    std::free(d);
    return out;
}

// "module(symbol+0x12) [0x...]" -> "symbol (module)"
std::string frame_text(const char* raw) {
    std::string s(raw);
    auto open = s.find('(');
    auto plus = s.find('+', open == std::string::npos ? 0 : open);
    auto close = s.find(')', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || close == std::string::npos) return s;
    std::string module = s.substr(0, open);
    auto slash = module.rfind('/');
    if (slash != std::string::npos) module = module.substr(slash + 1);
    std::string sym =
        s.substr(open + 1, (plus != std::string::npos && plus < close ? plus : close) - open - 1);
    if (sym.empty()) return "?? (" + module + ")";
    return demangle(sym.c_str()) + " (" + module + ")";
}

}  // namespace

extern "C" {
// Records the throw site's stack, then hands over to the run-time's own throw.
[[noreturn]] void __cxa_throw(void* obj, void* type, void (*dest)(void*)) {
    using Throw = void (*)(void*, void*, void (*)(void*));
    static Throw real = reinterpret_cast<Throw>(dlsym(RTLD_NEXT, "__cxa_throw"));
    t_nframes = backtrace(t_frames, kMaxFrames);
    real(obj, type, dest);
    std::abort();
}
}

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
    if (t_nframes > 0) {
        char** names = backtrace_symbols(t_frames, t_nframes);
        // Skip the throw hook itself; list the outermost frame first.
        for (int i = t_nframes - 1; i >= 1; --i) {
            out += "  ";
            out += names ? frame_text(names[i]) : std::string("??");
            out += "\n";
        }
        std::free(names);
    }
    std::string type = "unknown exception";
    std::string msg;
    if (std::type_info* t = abi::__cxa_current_exception_type()) type = demangle(t->name());
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        type = demangle(typeid(e).name());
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
