// The PowerShell stand-in. It finds the script after "-Command" and answers it from the
// profile's rules: powershell/answers.json first, then every powershell/rules/*.json in
// name order, each a list of rules; the first rule whose "match" texts all occur in the
// script wins. A rule gives its output as "text", "hex" (raw bytes, for
// output that is not valid UTF-8), "json" (a JSON value, printed compact) or "file" (a
// file in the profile's powershell folder) or "events" (event-log times, events.cpp), and
// may add "stderr", "delay" (seconds before answering) and "exit" (the exit code). A script
// that no rule matches prints nothing.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/vesk_record.h"
#include "sim/standins/standins.h"
#include "sim/vesk_sim.h"

namespace standins {

int powershell_main(const std::vector<std::string>& args) {
    sim::log_call("powershell", args);
    std::string script;
    for (std::size_t i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "-Command") {
            script = args[i + 1];
            break;
        }
    }
    Rec rules = Rec::array();
    auto add = [&rules](const std::optional<Rec>& list) {
        if (list && list->is_array())
            for (const Rec& r : *list) rules.push_back(r);
    };
    add(sim::read_json("powershell/answers.json"));
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(sim::path("powershell/rules"), ec))
        if (e.path().extension() == ".json") files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) add(sim::read_json("powershell/rules/" + f));
    for (const Rec& rule : rules) {
        Rec match = rec::as_list(rec::get(rule, "match"));
        bool all = true;
        for (const Rec& m : match) {
            if (!m.is_string() || script.find(m.get<std::string>()) == std::string::npos) {
                all = false;
                break;
            }
        }
        if (!all) continue;
        pause_for(rec::num(rec::get(rule, "delay")).value_or(0.0));
        put_out(rec::has(rule, "events") ? event_answer(rule, script) : answer_bytes(rule, "powershell"));
        if (rec::get(rule, "stderr").is_string()) put_err(rec::str(rec::get(rule, "stderr")));
        return static_cast<int>(rec::whole(rec::get(rule, "exit")).value_or(0));
    }
    return 0;
}

}  // namespace standins
