/*
 * Lists the physical drives through a PowerShell query and judges each one from its health status,
 * error counts and wear. disk_info() cleans the records, and the other functions only read them.
 * disk_cause() picks the single deciding reason, disk_verdict() puts it into words, and
 * drive_verdict() lets the drive card's own findings take precedence.
 */
#include "engine/eng_drives.h"

#include <cmath>

#include "core/vesk_text.h"
#include "engine/eng_powershell.h"

namespace vesk_health_engine {

namespace {

// Sets the order of keys in the output record; a key missing here is still kept, at the end.
const char* const kDiskKeys[] = {"number", "name",        "media",     "bus",      "health",
                                 "size",   "serial_tail", "temp",      "temp_max", "wear",
                                 "hours",  "read_err",    "write_err", "starts",   "smart"};

// The record with its known keys in their usual order (PowerShell prints a hashtable's
// keys in its own order), other keys after them.
Rec in_disk_order(const Rec& d) {
    Rec out = Rec::object();
    for (const char* k : kDiskKeys)
        if (rec::has(d, k)) out[k] = d[k];
    for (auto it = d.begin(); it != d.end(); ++it)
        if (!rec::has(out, it.key())) out[it.key()] = it.value();
    return out;
}

// The comparison is case-sensitive, so status texts are lowercased before they get here.
bool one_of(const std::string& v, std::initializer_list<const char*> options) {
    for (const char* o : options)
        if (v == o) return true;
    return false;
}

}  // namespace

// Casting the enumerations to strings gives names rather than numbers. A serial ending in AB42 is
// cut to those four characters, while one shorter than four stays whole. PowerShell unrolls a
// one-element array in the pipe, so a single disk prints as a bare object.
const std::string _DISKS_PS =
    "@(Get-PhysicalDisk | ForEach-Object { $r = $_ | Get-StorageReliabilityCounter; "
    "@{ number=$_.DeviceId; name=$_.FriendlyName; media=[string]$_.MediaType; bus=[string]$_.BusType; "
    "health=[string]$_.HealthStatus; size=[int64]$_.Size; "
    "serial_tail=(([string]$_.SerialNumber).Trim() -replace '.*(.{4})$','$1'); "
    "temp=$r.Temperature; temp_max=$r.TemperatureMax; wear=$r.Wear; hours=$r.PowerOnHours; "
    "read_err=$r.ReadErrorsUncorrected; write_err=$r.WriteErrorsUncorrected; starts=$r.StartStopCycleCount; "
    "smart=($r -ne $null) } }) | ConvertTo-Json -Depth 3 -Compress";

Rec disk_info() {
    Rec out = Rec::array();
    for (const Rec& item : _as_list(_ps(_DISKS_PS, 90))) {
        if (!item.is_object() || rec::is_empty(item, "size")) continue;
        Rec d = in_disk_order(item);
        // Example: a USB stick whose counter has neither temperature nor hours ends with smart
        // false, so disk_verdict() answers "unknown" instead of "No errors reported."
        if (rec::truthy(rec::get(d, "smart")) && rec::is_empty(d, "temp") && rec::is_empty(d, "hours")) {
            const Rec& media = rec::get(d, "media");
            bool unknown_media = rec::is_empty(media) || rec::str(media) == "Unspecified";
            bool card_or_stick = one_of(rec::str(rec::get(d, "bus")), {"SD", "MMC", "USB"});
            if (unknown_media || card_or_stick) {
                // A counter without readings: the drive is treated like one without a counter.
                d["smart"] = false;
                d["wear"] = nullptr;
                d["temp"] = nullptr;
            }
        }
        out.push_back(std::move(d));
    }
    return out;
}

// The order is the priority: a drive with 3 read errors and a wear of 95 is reported for its
// errors. Missing error counts are taken as 0.
DiskCause disk_cause(const Rec& dk) {
    const Rec& health = rec::get(dk, "health");
    const std::string low = vtext::lower(health.is_null() ? "" : rec::text(health));
    // "Unknown" (5 by number) means Windows cannot tell, which is no failure of the drive.
    if (!one_of(low, {"unknown", "5", "healthy", "0", ""})) return DiskCause::status;
    if (rec::num(rec::get(dk, "read_err")).value_or(0) > 0 ||
        rec::num(rec::get(dk, "write_err")).value_or(0) > 0)
        return DiskCause::errors;
    if (auto w = rec::num(rec::get(dk, "wear")); w && *w >= 70) return DiskCause::wear;
    return DiskCause::none;
}

Verdict disk_verdict(const Rec& dk) {
    const Rec& health = rec::get(dk, "health");
    const std::string status = health.is_null() ? "" : rec::text(health);
    const Rec& wear = rec::get(dk, "wear");
    switch (disk_cause(dk)) {
        case DiskCause::status:
            return {"bad", "Windows reports the drive as " + status + ". Back up now."};
        case DiskCause::errors:
            return {"bad", "Uncorrected read/write errors: back up now and replace the drive."};
        case DiskCause::wear:
            // The dereference relies on disk_cause() having returned wear, which it does only for
            // a numeric value of at least 70. A wear of 75 gives warn, 90 gives bad.
            return {*rec::num(wear) >= 90 ? "bad" : "warn",
                    rec::text(wear) + "% of the rated write endurance used."};
        case DiskCause::none:
            break;
    }
    // Reached only without errors or high wear, so a drive of unknown status with a wear of 80
    // still gets the wear warning.
    if (one_of(vtext::lower(status), {"unknown", "5"}))
        return {"unknown", "Windows could not determine the drive's health."};
    if (!rec::truthy(rec::get(dk, "smart")))
        return {"unknown", "Health details need administrator rights or aren't reported by this drive."};
    return {"good", "No errors reported."};
}

Verdict drive_verdict(const Rec& dk, const std::map<std::string, Verdict>& problems, const Rec& detail) {
    const std::string number = rec::text(rec::get(dk, "number"));
    auto it = problems.find(number);
    if (it != problems.end() && !it->second.state.empty()) return it->second;
    const Verdict windows = disk_verdict(dk);
    const Rec& judged = rec::get(detail, number);
    // An entry of another shape than the card's list, or a missing one, falls back to Windows'
    // verdict.
    if (!judged.is_array() || judged.size() < 2 || !judged[1].is_string()) return windows;
    const std::string state = judged[1].get<std::string>();
    if (state == "good") return {"good", "No errors reported."};
    // Nothing known, or a state without reasons of the card's own: Windows' words for it.
    return {state, windows.text};
}

std::optional<std::int64_t> disk_health_pct(const Rec& dk) {
    auto wear = rec::num(rec::get(dk, "wear"));
    // The finite check protects the integer conversion below, which is undefined for infinity or
    // NaN.
    if (!wear || !std::isfinite(*wear) || !rec::truthy(rec::get(dk, "smart"))) return std::nullopt;
    // A wear of 12.7 is cut to 12 and leaves 88; a wear of 120 would leave -20 and is returned as
    // 0.
    double left = 100.0 - std::trunc(*wear);
    return left < 0 ? 0 : static_cast<std::int64_t>(left);
}

}  // namespace vesk_health_engine
