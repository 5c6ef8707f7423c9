#pragma once
// What the device families of this platform share: the profile's records of the battery
// interfaces (batteries.json) and of the physical drives (disks.json).
#include <optional>
#include <string>

#include "core/vesk_record.h"
#include "core/vesk_u128.h"
#include "platform/win_types.h"

namespace win::simdev {

// batteries.json ({} when the profile has none).
Rec battery_profile();
// The battery interfaces that are present, in enumeration order.
Rec present_batteries();
// The present battery interface whose device path is `path` (case-insensitive).
std::optional<Rec> battery_by_path(const std::string& path);
// The disks.json record of physical drive `number`.
std::optional<Rec> disk_by_number(std::uint64_t number);
// CreateFileW on the device namespace other than the volume devices: physical drives and
// battery interfaces.
HANDLE open_device(const std::string& path, DWORD access, DWORD disposition, DWORD flags);

// An unsigned value of up to 128 bits from a profile value: a JSON integer, or a text of
// decimal digits (for values above 2^64 - 1). Nothing for anything else.
std::optional<vesk_u128::U128> u128_of(const Rec& v);
// UTF-8 text as UTF-16LE bytes followed by one NUL character.
std::string utf16z(const std::string& utf8);

}  // namespace win::simdev
