#pragma once
// The Tests tab's battery drain and charger checks: one live battery reading (drain) or
// three about 1.5 s apart (charger) taken on a worker thread, judged on the UI thread and
// recorded under the test keys "battery" and "charger" (App::check_drain,
// App::check_charger). The judgements are plain functions over the readings.
#include <optional>
#include <string>
#include <vector>

#include "core/vesk_record.h"

namespace vesk_health_tests {

// A check's record: verdict, short text and detail ("" when the short text says it all).
struct PowerResult {
    std::string verdict, short_text, detail;
    bool operator==(const PowerResult&) const = default;
};

// What the drain check asks when the charger is plugged in.
inline const std::string UNPLUG_FIRST =
    "Unplug the charger first, wait 30 seconds, then press 'Check now' again.";
// Follows the charger check's slow and not-charging details on a Dell laptop.
extern const std::string DELL_TIP;
// The seconds between two of the charger check's three readings.
inline constexpr double CHARGER_GAP_S = 1.5;

// The drain check's record for one BatteryLive reading (null: Windows reports no battery
// status); none while the charger is plugged in, when nothing is recorded.
std::optional<PowerResult> drain_result(const Rec& reading);
// The charger check's record over the readings that gave a value, in the order taken.
PowerResult charger_result(const std::vector<Rec>& reads, bool dell);
// Whether the inventory's system record names Dell as the maker (any letter case).
bool is_dell(const Rec& system);

}  // namespace vesk_health_tests
