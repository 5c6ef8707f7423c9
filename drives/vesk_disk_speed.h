#pragma once
// The drive speed test.
// placeholder: the speed test run comes with the drive tests; this holds only the verdict
// on a stored result, which the overall verdict reads.
#include <string>

#include "core/vesk_record.h"
#include "engine/eng_verdict.h"

namespace vesk_disk_speed {

// A speed test result judged by its sequential read speed against what a healthy drive
// of its kind reaches; ("info", "") for a failed or stopped test or no result.
eng::Verdict verdict(const Rec& kind, const Rec& result);

}  // namespace vesk_disk_speed

namespace spd = vesk_disk_speed;
