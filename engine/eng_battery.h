#pragma once
// Completing battery records from the battery driver, and the battery verdict.
// placeholder: the driver queries and the verdict come with the first hardware readers;
// until then no record is completed.
#include "core/vesk_record.h"

namespace vesk_health_engine {

// Fills gaps in the battery report's records (a list) from the battery driver and the
// vendor tool, in place.
void _merge_driver_info(Rec& bats);

}  // namespace vesk_health_engine

namespace eng = vesk_health_engine;
