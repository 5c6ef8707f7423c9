#pragma once
// What the drive result rings hand back once a scan's drive has been scored: the two
// scores, the verdict and the drive's type name. The scan card chooses its closing pop-up
// from it.
#include <cstdint>
#include <string>

namespace vesk_disk_rings {

struct RingsResult {
    std::int64_t health = 0;  // Health %
    std::int64_t perf = 0;    // Performance %
    std::string state;        // "good", "warn" or "bad"
    std::string headline;     // "Good", "Watch it" or "Replace soon"
    std::string advice;       // the advice sentence of the verdict
    std::string type_name;    // the drive kind's display name, e.g. "NVMe SSD"
    friend bool operator==(const RingsResult&, const RingsResult&) = default;
};

}  // namespace vesk_disk_rings
