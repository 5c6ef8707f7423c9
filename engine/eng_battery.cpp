#include "engine/eng_battery.h"

namespace vesk_health_engine {

void _merge_driver_info(Rec&) {}

}  // namespace vesk_health_engine
