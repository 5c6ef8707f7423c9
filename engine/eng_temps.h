#pragma once
// Processor and graphics temperatures as Windows itself exposes them: the ACPI thermal
// zones (performance counter first, WMI second) and the display driver's adapter data.
#include <optional>
#include <string>

#include "core/vesk_record.h"

namespace vesk_health_engine {

extern const std::string _ACPI_PS;
extern const std::string _TZ_COUNTER;

// The hottest ACPI thermal zone in °C (one decimal), or nothing. The counter route is
// tried on every call (its query is opened once and kept for the process); only when it
// gives nothing is the WMI route taken, and once that has given nothing it is never
// taken again. Meant for one thread (the sensor tick); never throws.
std::optional<double> cpu_temperature();

// The hottest thermal zone through WMI alone (°C, one decimal, 5 to 120 exclusive), or
// nothing. Blocks up to 20 seconds. Never throws.
std::optional<double> acpi_temperature();

// GpuTemperature records {name, temp (°C, one decimal), fan_rpm (or null)}, one per
// adapter with a usable temperature, in enumeration order; an adapter seen twice (same
// LUID) counts once. Every adapter handle of the enumeration is closed. Never throws.
Rec gpu_temperatures();

// The state of the thermal-zone caches: whether the counter query was never tried, is
// open, or failed; and the WMI route's last outcome (nothing: never tried).
enum class TzQuery { untried, open, failed };
TzQuery _tz_query_state();
std::optional<bool> _acpi_ok_state();
// Closes the kept counter query and forgets both caches, as at process start (for tests).
void _temperature_state_reset();

}  // namespace vesk_health_engine

namespace eng = vesk_health_engine;
