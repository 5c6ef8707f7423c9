#pragma once
// The battery driver's live status as the machine profile plays it: a battery's "status"
// record, moved on by its "timeline" (a power state, capacity, voltage and rate that
// change second by second) and by its "under_load" figures while this program's
// processor-load workers run (see batteries.json in sim/README.md).
#include <string>

#include "core/vesk_record.h"

namespace win::simbat {

// The status record the battery `battery` (its batteries.json record) reports now, in the
// plain form of "status" ({"power_state", "capacity", "voltage", "rate"}) or as a query
// answer form ({"hex"} / {"error"}); null when the driver does not support the query.
Rec status_now(const Rec& battery);

// How busy this program's processor-load workers keep the machine: live workers against
// the logical processors, 0 to 1. `proc` is the process folder they are looked for in.
double worker_share(const std::string& proc = "/proc");

}  // namespace win::simbat
