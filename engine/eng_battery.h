#pragma once
// Completing the battery report's records from the battery driver and the vendor tool,
// and the battery verdict.
#include <cstdint>
#include <optional>
#include <string>

#include "core/vesk_record.h"
#include "engine/eng_verdict.h"

namespace vesk_health_engine {

// The vendor tool's battery query (Dell Precision Optimizer's WMI class).
extern const std::string _DPO_QUERY;

// Fills gaps in the battery report's records (a list, changed in place) from the battery
// driver: the i-th driver battery completes the i-th record (cycles, temp_c, manufactured,
// serial, never overwriting a value), and a driver battery beyond the report's list becomes
// a record of its own. When the first record still has no cycle count afterwards, the vendor
// tool is asked (cycles_source "Dell Precision Optimizer"). A failing driver query changes
// nothing and skips the vendor query too.
void _merge_driver_info(Rec& bats);

// The vendor tool's cycle count of the first battery, or nothing (tool absent, time-out,
// anything but a positive whole number). Blocks up to 20 seconds.
std::optional<std::int64_t> _dell_dpo_cycles();

// The verdict on a battery's health percentage (full-charge capacity of design).
Verdict battery_verdict(std::optional<double> health);
inline Verdict battery_verdict(double health) {
    return battery_verdict(std::optional<double>(health));
}
// The same for a record value: null, or anything that is not a number, counts as unknown.
Verdict battery_verdict(const Rec& health);

}  // namespace vesk_health_engine

namespace eng = vesk_health_engine;
