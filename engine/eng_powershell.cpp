/*
 * Turns a script into a record by way of a child process, and every failure on that path comes out
 * as null, which _as_list makes an empty list for callers that loop.
 */
#include "engine/eng_powershell.h"

#include "core/vesk_text.h"
#include "platform/win_env.h"

namespace vesk_health_engine {

Rec _ps(const std::string& script, double timeout) {
    try {
        std::string exe = win::system_program("powershell");
        if (exe.empty()) return nullptr;
        // The prefix keeps a failed cmdlet from stopping the script, so the remaining fields still
        // get printed.
        std::vector<std::string> argv = {
            exe,      "-NoProfile", "-ExecutionPolicy",
            "Bypass", "-Command",   "$ErrorActionPreference='SilentlyContinue';" + script};
        win::RunOptions opts;
        opts.timeout_s = timeout;
        opts.creation_flags = NO_WINDOW;
        win::RunResult r = win::run_process(argv, opts);
        if (!r.started || r.timed_out) return nullptr;
        std::string out = vtext::strip(vtext::normalise_newlines(vtext::utf8_lossy(r.out)));
        if (out.empty()) return nullptr;
        auto v = rec::parse(out);
        return v ? *v : Rec(nullptr);
    } catch (...) {
        return nullptr;
    }
}

Rec _as_list(const Rec& v) {
    return rec::as_list(v);
}

}  // namespace vesk_health_engine
