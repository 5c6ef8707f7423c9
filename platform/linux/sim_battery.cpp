// The battery status of the machine profile over time.
//
// "timeline": [entry, ...] plays the status second by second from the battery's first
// status query in this process (per profile folder): each entry holds for its "seconds"
// (default 1) and sets the fields it names on top of "status" and the entries before it;
// an entry {"error": code} makes the query fail for its time; after the last entry its
// status stays.
// "under_load": {"extra_mw": W, "resistance_mohm": R} makes the battery react to the
// program's processor-load workers (the "burn" workers of the stress run) while it runs
// on battery: with a share k of the logical processors busy, the discharge rate grows by
// k x W mW and the voltage falls by the extra current times the pack's internal
// resistance R.
#include "platform/linux/sim_battery.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include "core/vesk_text.h"
#include "platform/linux/proc_files.h"
#include "platform/win_processor.h"
#include "sim/vesk_sim.h"

namespace win::simbat {

namespace {

using Clock = std::chrono::steady_clock;

// Seconds since the first status query of this battery of this profile.
double seconds_since_first(const std::string& key) {
    static std::mutex m;
    static std::map<std::string, Clock::time_point> first;
    std::lock_guard<std::mutex> g(m);
    auto it = first.try_emplace(key, Clock::now()).first;
    return std::chrono::duration<double>(Clock::now() - it->second).count();
}

using procfs::read_all;

}  // namespace

double worker_share(const std::string& proc) {
    const std::string marker("--multiprocessing-fork\0burn\0", 28);
    const pid_t me = ::getpid();
    int workers = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(proc, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (read_all(proc + "/" + name + "/cmdline").find(marker) == std::string::npos) continue;
        const std::string st = read_all(proc + "/" + name + "/stat");
        const auto close = st.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(st.substr(close + 2));
        std::string state;
        long ppid = 0;
        rest >> state >> ppid;
        if (ppid == me && state != "Z") ++workers;
    }
    const DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return std::min(1.0, static_cast<double>(workers) / static_cast<double>(n ? n : 1));
}

Rec status_now(const Rec& battery) {
    Rec status = rec::get(battery, "status");
    const Rec& timeline = rec::get(battery, "timeline");
    if (timeline.is_array() && !timeline.empty()) {
        if (!status.is_object() || status.contains("hex") || status.contains("error")) status = Rec::object();
        double t =
            seconds_since_first(sim::profile_dir() + "|" + vtext::lower(rec::str(rec::get(battery, "path"))));
        Rec failing;
        for (const Rec& entry : timeline) {
            if (!entry.is_object()) continue;
            failing = entry.contains("error") ? Rec{{"error", entry["error"]}} : Rec();
            for (const auto& item : entry.items())
                if (item.key() != "seconds" && item.key() != "error") status[item.key()] = item.value();
            const double hold = rec::num(rec::get(entry, "seconds")).value_or(1.0);
            if (t < hold) break;
            t -= hold;
        }
        if (!failing.is_null()) return failing;
    }
    const Rec& load = rec::get(battery, "under_load");
    if (!load.is_object() || !status.is_object() || status.contains("hex") || status.contains("error"))
        return status;
    const auto power_state = rec::whole(rec::get(status, "power_state")).value_or(0);
    if (power_state & 1) return status;  // on the charger the adapter carries the load
    const double share = worker_share();
    if (share <= 0) return status;
    const double extra_mw = rec::num(rec::get(load, "extra_mw")).value_or(0.0) * share;
    const double mv = rec::num(rec::get(status, "voltage")).value_or(0.0);
    status["rate"] =
        static_cast<std::int64_t>(std::llround(rec::num(rec::get(status, "rate")).value_or(0.0) - extra_mw));
    if (mv > 0) {
        // mW over mV is amperes; amperes times milliohms is millivolts.
        const double sag_mv = extra_mw / mv * rec::num(rec::get(load, "resistance_mohm")).value_or(0.0);
        status["voltage"] = static_cast<std::int64_t>(std::llround(std::max(0.0, mv - sag_mv)));
    }
    return status;
}

}  // namespace win::simbat
