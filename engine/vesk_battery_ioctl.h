#pragma once
// The battery driver, queried straight through its I/O controls: every present battery
// interface is found with SetupAPI, opened, tagged and asked for its static data or its
// live status. Read-only; needs no administrator rights. Nothing is cached: each call
// enumerates, opens, queries and closes again.
#include <optional>
#include <string>
#include <vector>

#include "core/vesk_record.h"
#include "platform/win_setupapi.h"
#include "platform/win_types.h"

namespace vesk_battery_ioctl {

using win::DWORD;

extern const win::GUID GUID_DEVCLASS_BATTERY;
inline constexpr DWORD DIGCF_PRESENT = 0x2;
inline constexpr DWORD DIGCF_DEVICEINTERFACE = 0x10;
inline constexpr DWORD IOCTL_BATTERY_QUERY_TAG = 0x294040;
inline constexpr DWORD IOCTL_BATTERY_QUERY_INFORMATION = 0x294044;
inline constexpr DWORD IOCTL_BATTERY_QUERY_STATUS = 0x29404C;
inline constexpr DWORD LEVEL_INFORMATION = 0;
inline constexpr DWORD LEVEL_TEMPERATURE = 2;
inline constexpr DWORD LEVEL_DEVICE_NAME = 4;
inline constexpr DWORD LEVEL_MANUFACTURE_DATE = 5;
inline constexpr DWORD LEVEL_MANUFACTURER = 6;
inline constexpr DWORD LEVEL_SERIAL = 8;
inline constexpr DWORD POWER_ONLINE = 0x1;
inline constexpr DWORD CHARGING = 0x4;
inline constexpr DWORD CRITICAL = 0x8;
inline constexpr win::HANDLE INVALID = win::INVALID_HANDLE_VALUE;

// The battery driver's marker for a capacity or count it does not know.
inline constexpr std::uint32_t UNKNOWN_VALUE = 0xFFFFFFFF;

// The device paths of the present battery interfaces, in enumeration order, at most 8.
std::vector<std::string> _paths();
// One I/O control: the bytes the driver wrote (possibly none), or nothing when it failed.
std::optional<std::string> _ioctl(win::HANDLE h, DWORD code, const std::string& inbuf, DWORD out_size);

// DriverBatteryInfo records, one per battery that answers the tag query. Keys only where
// the driver answered: chemistry, design_mwh, full_mwh, cycle_count (these four together;
// a capacity or count the driver marks as unknown is null), name, manufacturer, serial,
// temp_c (°C, one decimal), manufactured ("YYYY-MM-DD").
Rec batteries();

// DriverBatteryStatus records {voltage_v, rate_w, capacity_mwh, on_ac, charging, critical},
// one per battery that answers the tag and the status query. Cheap enough to poll.
Rec status();

}  // namespace vesk_battery_ioctl
