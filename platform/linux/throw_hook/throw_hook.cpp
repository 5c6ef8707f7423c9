// The throw hook: this program's own __cxa_throw records the stack with backtrace(3), then
// hands over to the C++ run-time's throw, found with dlsym(RTLD_NEXT).
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdlib>
#include <string>

#include "platform/win_debug.h"

namespace {

constexpr int kMaxFrames = 48;
thread_local void* t_frames[kMaxFrames];
thread_local int t_nframes = 0;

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

namespace win {

std::vector<std::string> last_throw_stack() {
    std::vector<std::string> out;
    if (t_nframes <= 0) return out;
    char** names = backtrace_symbols(t_frames, t_nframes);
    // Frame 0 is the hook itself.
    for (int i = t_nframes - 1; i >= 1; --i) out.push_back(names ? frame_text(names[i]) : std::string("??"));
    std::free(names);
    return out;
}

std::string type_name(const std::type_info& type) {
    return demangle(type.name());
}

std::string current_exception_type() {
    std::type_info* t = abi::__cxa_current_exception_type();
    return t ? demangle(t->name()) : std::string();
}

}  // namespace win
