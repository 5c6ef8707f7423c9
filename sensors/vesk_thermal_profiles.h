#pragma once
// Typical temperatures per laptop model.
// placeholder: the model table and its matching come with the thermal guides; until then
// every machine gets the generic profile.
#include <string>

#include "core/vesk_record.h"

namespace vesk_thermal_profiles {

// The thermal profile of a system record; the generic profile for an empty record.
Rec match(const Rec& system);
// The one-line temperature guide of a profile.
std::string describe(const Rec& profile);

}  // namespace vesk_thermal_profiles

namespace thp = vesk_thermal_profiles;
