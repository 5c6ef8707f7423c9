#pragma once
// Memory slots and modules, and the live battery readings.
#include <map>
#include <string>

#include "core/vesk_record.h"

namespace vesk_health_memory {

// SMBIOS memory type code to generation name; other codes read "".
extern const std::map<int, std::string> MEM_TYPES;
// Memory form-factor code to form name; other codes read "".
extern const std::map<int, std::string> FORM;

// The board's slots and the installed modules (one PowerShell query, 60 s):
// {slots, used, free, max_gb, total_gb, modules: [{slot, size_gb, speed, rated, maker,
// part, type, form}], soldered[, note]}. Null when the query fails (PowerShell missing or
// failing, an answer that is not a record) or its answer reports neither a slot nor a
// module, which no running machine has: the views then say the memory was not reported.
// `slots` is the board's count when it is 1 to 64, else the number of modules.
Rec memory_slots();

// Whether `m` is a MemorySlots record that reports memory: a record with at least one slot
// or one module. Null, an empty record and one of zeros do not.
bool memory_reported(const Rec& m);

// A module's reported manufacturer as a maker's name: a JEDEC code at the start, then
// anywhere; "Unknown maker" for an empty text or one of hexadecimal digits only; else the
// text in title case.
std::string _maker(const Rec& raw);

// The battery at this moment (one PowerShell query, 30 s): {voltage_v, charge_w,
// discharge_w, remaining_mwh, on_charger, charging, percent, minutes_left}, or null when
// the query failed or reported no voltage.
Rec battery_live();

}  // namespace vesk_health_memory

namespace mem = vesk_health_memory;
