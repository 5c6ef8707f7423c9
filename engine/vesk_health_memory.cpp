/*
 * Builds two records from PowerShell replies: the memory slots with their modules, and the
 * battery's present readings. `memory_slots` has each raw module reshaped by `slot_module`, then
 * works out the totals and the speed note from the reshaped records, so those steps must come in
 * that order. `battery_live` scales a single flat reply. Both give null when the reply holds
 * nothing usable. The keys in the two scripts are the contract with the reading code: a key
 * renamed in one place has to be renamed in the other.
 */
#include "engine/vesk_health_memory.h"

#include <algorithm>
#include <optional>

#include <QString>

#include "core/vesk_format.h"
#include "core/vesk_text.h"
#include "engine/eng_memory_makers.h"
#include "engine/eng_powershell.h"

namespace vesk_health_memory {

using vesk_health_engine::_as_list;
using vesk_health_engine::_JEDEC;
using vesk_health_engine::_ps;

// Codes missing here are not an error; `table_name` turns them into an empty text.
const std::map<int, std::string> MEM_TYPES = {
    {20, "DDR"},    {21, "DDR2"},   {24, "DDR3"},   {26, "DDR4"}, {27, "LPDDR"},
    {28, "LPDDR2"}, {29, "LPDDR3"}, {30, "LPDDR4"}, {34, "DDR5"}, {35, "LPDDR5"},
};

const std::map<int, std::string> FORM = {
    {8, "DIMM"}, {12, "SO-DIMM"}, {13, "SO-DIMM"}, {0, ""}, {1, ""}, {2, ""},
};

namespace {

// Slot counts and capacities are summed, so a machine that lists several memory arrays gives one
// total. `maxkb` and `cap` are cast to int64 because byte and kilobyte sizes can pass 32 bits.
const char* const MEMORY_SCRIPT =
    "\n"
    "$arr = @(Get-CimInstance Win32_PhysicalMemoryArray | Where-Object Use -eq 3)\n"
    "@{\n"
    " slots=[int](($arr | Measure-Object MemoryDevices -Sum).Sum);\n"
    " maxkb=[int64](($arr | Measure-Object MaxCapacityEx -Sum).Sum);\n"
    " modules=@(Get-CimInstance Win32_PhysicalMemory | ForEach-Object { @{slot=$_.DeviceLocator; "
    "cap=[int64]$_.Capacity; speed=$_.ConfiguredClockSpeed; rated=$_.Speed; maker=$_.Manufacturer; "
    "part=([string]$_.PartNumber).Trim(); type=$_.SMBIOSMemoryType; form=$_.FormFactor} })\n"
    "} | ConvertTo-Json -Depth 4 -Compress\n";

// Joins two sources: the driver's BatteryStatus for voltage and rates, Win32_Battery for
// percentage and run time. Only the first battery of each is taken.
const char* const LIVE_SCRIPT =
    "\n"
    "$s = Get-CimInstance -Namespace root/wmi -ClassName BatteryStatus | Select-Object -First 1\n"
    "$w = Get-CimInstance Win32_Battery | Select-Object -First 1\n"
    "@{ voltage=$s.Voltage; charge_rate=$s.ChargeRate; discharge_rate=$s.DischargeRate; "
    "remaining=$s.RemainingCapacity;\n"
    "   online=$s.PowerOnline; charging=$s.Charging; discharging=$s.Discharging; critical=$s.Critical;\n"
    "   percent=$w.EstimatedChargeRemaining; runtime=$w.EstimatedRunTime } | ConvertTo-Json -Compress\n";

// The most slots a board's count may give. Laptop and desktop boards have two to eight,
// workstation and two-socket server boards up to 48; the firmware field is 16 bits wide, and
// a board that leaves it unset reports 65535. A count above this, or below 1, is no count.
constexpr std::int64_t MAX_SLOTS = 64;

// A member as a whole number: integers as they are, other numbers within the int64 range
// cut to their whole part, a text of digits read; 0 for anything else (absent, null and a
// number past the int64 range included).
std::int64_t int_of(const Rec& v) {
    // Integers are tried first, so large ones never pass through a double and lose digits.
    if (auto w = rec::whole(v)) return *w;
    // The range is tested before the cast, because converting a double outside int64 is undefined.
    // The upper bound is exclusive since 2^63 itself does not fit, and NaN fails both comparisons
    // and gives 0.
    if (auto d = rec::num(v)) return *d >= -0x1p63 && *d < 0x1p63 ? static_cast<std::int64_t>(*d) : 0;
    if (v.is_string()) return numfmt::parse_int(v.get<std::string>()).value_or(0);
    return 0;
}

std::string table_name(const std::map<int, std::string>& table, const Rec& code) {
    if (code.is_boolean()) return "";
    auto w = rec::whole(code);
    if (!w) return "";
    // Clamping keeps a huge code from wrapping into a valid one: 4294967316 cut to 32 bits would
    // be 20 and read as "DDR".
    auto it = table.find(static_cast<int>(std::clamp<std::int64_t>(*w, INT32_MIN, INT32_MAX)));
    return it == table.end() ? "" : it->second;
}

std::string text_of(const Rec& v) {
    if (v.is_null()) return "";
    return v.is_string() ? v.get<std::string>() : rec::text(v);
}

// Capitalises the first letter after anything that is not a letter and lowers the rest: "G.SKILL"
// becomes "G.Skill".
std::string title_case(const QString& s) {
    QString out;
    out.reserve(s.size());
    bool after_letter = false;
    for (QChar c : s) {
        if (c.isLetter()) {
            out += after_letter ? c.toLower() : c.toUpper();
            after_letter = true;
        } else {
            out += c;
            after_letter = false;
        }
    }
    return out.toStdString();
}

// Plain decimal text of a speed.
std::string speed_text(double v) {
    return numfmt::integer(static_cast<std::int64_t>(v));
}

Rec slot_module(const Rec& m) {
    Rec r = Rec::object();
    std::string slot = vtext::strip(text_of(rec::get(m, "slot")));
    r["slot"] = slot.empty() ? "?" : slot;
    // Bytes to whole GB by integer division: 8589934592 gives 8, and a module below 1 GB gives 0.
    r["size_gb"] = int_of(rec::get(m, "cap")) / 1073741824;
    r["speed"] = rec::get(m, "speed");
    r["rated"] = rec::get(m, "rated");
    r["maker"] = _maker(rec::get(m, "maker"));
    r["part"] = vtext::strip(text_of(rec::get(m, "part")));
    r["type"] = table_name(MEM_TYPES, rec::get(m, "type"));
    r["form"] = table_name(FORM, rec::get(m, "form"));
    return r;
}

// "N module(s) rated for R MT/s run(s) at S MT/s: …" when a module runs below its rating.
std::optional<std::string> slow_note(const Rec& modules) {
    int n = 0;
    double top_rated = 0;
    std::optional<double> lowest;
    for (const Rec& m : modules) {
        // A module that reports no configured speed takes no part in the lowest speed.
        if (auto s = rec::num(m["speed"])) lowest = lowest ? std::min(*lowest, *s) : *s;
        auto rated = rec::num(m["rated"]);
        auto speed = rec::num(m["speed"]);
        // Zero means no usable figure, so such a module is not counted as slow. With ratings of
        // 5600 and 4800 and both running at 4800, only the first counts, and the note reads "1
        // module rated for 5600 MT/s runs at 4800 MT/s".
        if (rated && speed && *rated != 0 && *speed != 0 && *rated > *speed) {
            top_rated = n == 0 ? *rated : std::max(top_rated, *rated);
            ++n;
        }
    }
    if (n == 0) return std::nullopt;
    // `lowest` is certain to hold a value here: a counted module has a speed, and that speed was
    // already taken in.
    return std::to_string(n) + " module" + (n > 1 ? "s" : "") + " rated for " + speed_text(top_rated) +
           " MT/s run" + (n == 1 ? "s" : "") + " at " + speed_text(*lowest) +
           " MT/s: the slowest module or the laptop's limit sets the speed for all.";
}

}  // namespace

std::string _maker(const Rec& raw) {
    QString q = QString::fromStdString(text_of(raw)).toUpper().trimmed();
    std::string t = q.toStdString();
    // The whole table is tried for a match at the start before a match anywhere in the text. In a
    // single loop, an early entry found in the middle could win over a later one that fits the
    // start.
    for (const auto& [code, name] : _JEDEC)
        if (vtext::starts_with(t, code)) return name;
    for (const auto& [code, name] : _JEDEC)
        if (vtext::contains(t, code)) return name;
    // A text of hex digits alone that matched no table entry is a maker code, not a name, so it is
    // not shown as one.
    bool hex = std::all_of(t.begin(), t.end(),
                           [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
    if (hex) return "Unknown maker";  // also the empty text
    return title_case(q);
}

bool memory_reported(const Rec& m) {
    if (!m.is_object()) return false;
    return !rec::as_list(rec::get(m, "modules")).empty() || rec::num(rec::get(m, "slots")).value_or(0) > 0;
}

Rec memory_slots() {
    Rec d = _ps(MEMORY_SCRIPT, 60);
    if (!d.is_object()) return nullptr;
    Rec modules = Rec::array();
    for (const Rec& m : _as_list(rec::get(d, "modules"))) modules.push_back(slot_module(m));
    std::int64_t reported = int_of(rec::get(d, "slots"));
    std::int64_t used = static_cast<std::int64_t>(modules.size());
    std::int64_t total = 0;
    std::int64_t soldered = 0;
    for (const Rec& m : modules) {
        total += m["size_gb"].get<std::int64_t>();
        std::string slot = vtext::lower(m["slot"].get<std::string>());
        // A module counts once even if its slot name holds both words.
        if (vtext::contains(slot, "onboard") || vtext::contains(slot, "soldered")) ++soldered;
    }
    // A count the board cannot have (none, 0, negative, past MAX_SLOTS): the modules' count.
    std::int64_t board = reported >= 1 && reported <= MAX_SLOTS ? reported : used;
    Rec r = Rec::object();
    r["slots"] = board;
    r["used"] = used;
    // The board may report fewer slots than there are modules: 1 slot with 2 modules gives 0 free,
    // not -1.
    r["free"] = std::max<std::int64_t>(0, board - used);
    // Kilobytes to whole GB: 67108864 gives 64.
    r["max_gb"] = int_of(rec::get(d, "maxkb")) / 1048576;
    r["total_gb"] = total;
    r["modules"] = modules;
    r["soldered"] = soldered;
    if (auto note = slow_note(modules)) r["note"] = *note;
    // The check runs on the finished record, whose `slots` already has the fallback applied, so a
    // board count without any modules is still reported.
    return memory_reported(r) ? r : Rec(nullptr);
}

Rec battery_live() {
    Rec a = _ps(LIVE_SCRIPT, 30);
    if (!a.is_object() || a.empty()) return nullptr;
    auto volts = rec::num(rec::get(a, "voltage"));
    // Voltage decides whether there is a live reading at all; other missing values do not discard
    // the record.
    if (!volts) return nullptr;
    auto watts = [&](const char* key) {
        // Thousandths to whole units with one decimal, so 12345 gives 12.3; a missing rate counts
        // as 0.
        return numfmt::round_to(rec::num(rec::get(a, key)).value_or(0.0) / 1000.0, 1);
    };
    Rec r = Rec::object();
    r["voltage_v"] = numfmt::round_to(*volts / 1000.0, 2);
    r["charge_w"] = watts("charge_rate");
    r["discharge_w"] = watts("discharge_rate");
    r["remaining_mwh"] = rec::get(a, "remaining");
    r["on_charger"] = rec::truthy(rec::get(a, "online"));
    r["charging"] = rec::truthy(rec::get(a, "charging"));
    r["percent"] = rec::get(a, "percent");
    auto runtime = rec::num(rec::get(a, "runtime"));
    // Only run times strictly between 0 and 6000 minutes are passed on; anything else becomes
    // null, which means no estimate.
    r["minutes_left"] = runtime && *runtime > 0 && *runtime < 6000 ? rec::get(a, "runtime") : Rec(nullptr);
    return r;
}

}  // namespace vesk_health_memory
