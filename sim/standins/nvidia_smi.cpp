// The nvidia-smi stand-in. It answers "--query-gpu=<fields>" with "--format=csv[,noheader]
// [,nounits]" from the profile's nvidia-smi.json: {"gpus": [{field: value text, ...}, ...]}
// gives one line per GPU with the asked fields in the asked order ("[N/A]" for a field the
// GPU record lacks), or "text" gives the whole output as it stands; "delay", "exit" and
// "stderr" as in the PowerShell rules. Without the file the driver is missing, as the real
// tool then reports.
#include <string>
#include <vector>

#include "core/vesk_record.h"
#include "sim/standins/standins.h"
#include "sim/vesk_sim.h"

namespace standins {

namespace {

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        std::size_t at = s.find(sep, start);
        out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        start = at + 1;
    }
}

bool has_word(const std::vector<std::string>& words, const std::string& w) {
    for (const auto& x : words)
        if (x == w) return true;
    return false;
}

}  // namespace

int nvidia_smi_main(const std::vector<std::string>& args) {
    sim::log_call("nvidia-smi", args);
    auto profile = sim::read_json("nvidia-smi.json");
    if (!profile || !profile->is_object()) {
        put_out(
            "NVIDIA-SMI has failed because it couldn't communicate with the NVIDIA driver. "
            "Make sure that the latest NVIDIA driver is installed and running.\r\n\r\n");
        return 9;
    }
    pause_for(rec::num(rec::get(*profile, "delay")).value_or(0.0));
    if (rec::get(*profile, "stderr").is_string()) put_err(rec::str(rec::get(*profile, "stderr")));
    int code = static_cast<int>(rec::whole(rec::get(*profile, "exit")).value_or(0));
    if (!rec::get(*profile, "text").is_null() || !rec::get(*profile, "hex").is_null()) {
        put_out(answer_bytes(*profile, ""));
        return code;
    }

    std::vector<std::string> fields, format;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("--query-gpu=", 0) == 0)
            fields = split(a.substr(12), ',');
        else if (a.rfind("--format=", 0) == 0)
            format = split(a.substr(9), ',');
        else {
            put_out("Invalid combination of input arguments. Please run 'nvidia-smi -h' for help.\r\n");
            return 2;
        }
    }
    if (fields.empty() || !has_word(format, "csv")) {
        put_out("Invalid combination of input arguments. Please run 'nvidia-smi -h' for help.\r\n");
        return 2;
    }
    Rec gpus = rec::as_list(rec::get(*profile, "gpus"));
    Rec known = rec::as_list(rec::get(*profile, "fields"));
    for (const std::string& f : fields) {
        bool ok = false;
        for (const Rec& k : known) ok = ok || rec::str(k) == f;
        for (const Rec& g : gpus) ok = ok || rec::has(g, f);
        if (!ok) {
            put_out("Field \"" + f + "\" is not a valid field to query.\r\n\r\n");
            return 2;
        }
    }
    if (gpus.empty()) {
        put_out("No devices were found\r\n");
        return 6;
    }
    std::string out;
    if (!has_word(format, "noheader")) {
        for (std::size_t i = 0; i < fields.size(); ++i) out += (i ? ", " : "") + fields[i];
        out += "\r\n";
    }
    for (const Rec& g : gpus) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const Rec& v = rec::get(g, fields[i]);
            out += i ? ", " : "";
            out += v.is_null() ? "[N/A]" : rec::text(v);
        }
        out += "\r\n";
    }
    put_out(out);
    return code;
}

}  // namespace standins
