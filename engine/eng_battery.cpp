/*
 * Completes a list of battery records in place from the battery driver, then asks PowerShell for a
 * cycle count only if the first record still lacks one, and grades a health percentage in three
 * bands. Records and driver batteries are paired by position, not by name or serial number, so
 * both lists have to be in the same order.
 */
#include "engine/eng_battery.h"

#include "core/vesk_format.h"
#include "core/vesk_text.h"
#include "engine/eng_powershell.h"
#include "engine/vesk_battery_ioctl.h"
#include "platform/win_env.h"
#include "platform/win_process.h"

namespace vesk_health_engine {

// Stop makes a missing class a terminating error, so no figure reaches the output and the reader
// returns nothing.
const std::string _DPO_QUERY =
    "(Get-CimInstance -Namespace root/cimv2/DPO -ClassName DPO_Battery -ErrorAction Stop | Select-Object "
    "-First 1).Cycle_Count";

namespace {

// A record built from a driver battery alone, for a battery the report does not list.
Rec from_driver(const Rec& d) {
    Rec r = Rec::object();
    r["name"] = rec::is_empty(d, "name") ? Rec("Battery") : d["name"];
    r["maker"] = rec::get(d, "manufacturer");
    r["chemistry"] = rec::get(d, "chemistry");
    const Rec& design = rec::get(d, "design_mwh");
    const Rec& full = rec::get(d, "full_mwh");
    r["design_mwh"] = rec::is_empty(design) ? Rec(0) : design;
    r["full_mwh"] = rec::is_empty(full) ? Rec(0) : full;
    // No figure from a capacity the driver does not know: that would be an estimate.
    auto dv = rec::num(design), fv = rec::num(full);
    // A full capacity of 41000 against a design of 50000 gives 82.0. An unknown figure is stored
    // as 0 above, but leaves the health null.
    r["health_pct"] =
        (!rec::is_empty(design) && dv && fv) ? Rec(numfmt::round_to(*fv * 100.0 / *dv, 1)) : Rec(nullptr);
    // The merge loop fills this from the same driver battery right after appending the record.
    r["cycles"] = nullptr;
    return r;
}

}  // namespace

void _merge_driver_info(Rec& bats) {
    Rec drv;
    try {
        drv = vesk_battery_ioctl::batteries();
    } catch (...) {
        return;
    }
    if (!bats.is_array() || !drv.is_array()) return;
    for (std::size_t i = 0; i < drv.size(); ++i) {
        const Rec& d = drv[i];
        // The index grows by one, so the appended record lands exactly at i. Take the reference
        // below only after this, since appending can move the records.
        if (i >= bats.size()) bats.push_back(from_driver(d));
        Rec& b = bats[i];
        if (!b.is_object()) continue;
        auto count = rec::whole(rec::get(d, "cycle_count")).value_or(0);
        if (rec::is_empty(b, "cycles") && count > 0) b["cycles"] = d["cycle_count"];
        for (const char* key : {"temp_c", "manufactured", "serial"})
            if (!rec::is_empty(d, key) && rec::is_empty(b, key)) b[key] = d[key];
    }
    if (!bats.empty() && bats[0].is_object() && rec::is_empty(bats[0], "cycles")) {
        if (auto n = _dell_dpo_cycles()) {
            bats[0]["cycles"] = *n;
            bats[0]["cycles_source"] = "Dell Precision Optimizer";
        }
    }
}

std::optional<std::int64_t> _dell_dpo_cycles() {
    try {
        std::string exe = win::system_program("powershell");
        if (exe.empty()) return std::nullopt;
        win::RunOptions opts;
        opts.timeout_s = 20;
        opts.creation_flags = NO_WINDOW;
        win::RunResult r = win::run_process({exe, "-NoProfile", "-Command", _DPO_QUERY}, opts);
        if (!r.started || r.timed_out) return std::nullopt;
        std::string out = vtext::strip(vtext::utf8_lossy(r.out));
        // Error text, a sign or a decimal point is turned away before the number is parsed.
        if (out.empty() || out.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        auto n = numfmt::parse_int(out);
        if (!n || *n <= 0) return std::nullopt;
        return n;
    } catch (...) {
        return std::nullopt;
    }
}

Verdict battery_verdict(std::optional<double> health) {
    if (!health) return {"unknown", "Windows did not report the battery's design capacity."};
    // The limits are inclusive and unrounded: 80 is good, 79.9 and 60 are warn, 59.9 is bad.
    if (*health >= 80) return {"good", "Normal wear."};
    if (*health >= 60) return {"warn", "Worn: shorter runtime than new. Plan a replacement."};
    return {"bad", "Heavily worn: replace the battery."};
}

Verdict battery_verdict(const Rec& health) {
    return battery_verdict(rec::num(health));
}

}  // namespace vesk_health_engine
