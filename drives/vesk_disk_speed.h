#pragma once
// The drive speed test engine: one unbuffered test file on one of the drive's volumes.
// placeholder: the test itself (volumes, test folder, run) comes with the drive tests;
// only the verdict on a stored result is here, which the health report already reads.
#include "core/vesk_record.h"
#include "engine/eng_verdict.h"

namespace vesk_disk_speed {

// The verdict on a speed test result (a SpeedResult record, or null) for a drive of kind
// `kind` ("nvme", "ssd", "hdd", "usb"; null or any other text is not judged). Only the
// sequential read speed counts; a missing read counts as 0. A result with an error, or no
// result, gives ("info", "").
eng::Verdict verdict(const Rec& kind, const Rec& result);

}  // namespace vesk_disk_speed

namespace spd = vesk_disk_speed;
