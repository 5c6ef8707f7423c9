#pragma once
// Drive health data and graphics details read straight from the hardware and its tools:
// the NVMe health log, the ATA SMART attributes, the display adapters and the NVIDIA tool.
// Only what the hardware and Windows report is read; nothing is estimated.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/vesk_record.h"

namespace vesk_health_details {

// ---- NVMe health log -------------------------------------------------------------------

// An unsigned count of up to 192 bits, exact: the NVMe log's 128-bit counters and the byte
// totals made from them (data units × 512000, which can pass 128 bits).
class WideCount {
  public:
    WideCount() = default;
    WideCount(unsigned __int128 v) : lo_(v) {}  // NOLINT: a count converts implicitly
    // This count times `m`, exact.
    WideCount times(std::uint32_t m) const;

    bool fits_u64() const { return hi_ == 0 && (lo_ >> 64) == 0; }
    std::uint64_t low64() const { return static_cast<std::uint64_t>(lo_); }
    double to_double() const;
    // Decimal digits, and the same with "," between groups of three.
    std::string digits() const;
    std::string grouped() const;
    // The count as a record value: an integer up to 2^64 - 1, else its decimal digits as a
    // text (a record integer holds at most 64 bits).
    Rec to_rec() const;

    friend bool operator==(const WideCount&, const WideCount&) = default;

  private:
    unsigned __int128 lo_ = 0;  // bits 0-127
    std::uint64_t hi_ = 0;      // bits 128-191
};

// The NVMe form of SmartData: the SMART / Health Information log page (02h).
struct NvmeSmart {
    int critical_warning = 0;      // the critical-warning bits, not decoded
    std::optional<int> temp_c;     // composite temperature (kelvin - 273); none when 0
    int available_spare = 0;       // percent
    int spare_threshold = 0;       // percent
    int percentage_used = 0;       // percent of rated endurance used (may pass 100)
    WideCount data_read_bytes;     // data units read × 512000
    WideCount data_written_bytes;  // data units written × 512000
    WideCount power_cycles;
    WideCount power_on_hours;
    WideCount unsafe_shutdowns;
    WideCount media_errors;  // media and data integrity errors
    WideCount error_log_entries;
    std::uint32_t warning_temp_minutes = 0;
    std::uint32_t critical_temp_minutes = 0;

    friend bool operator==(const NvmeSmart&, const NvmeSmart&) = default;
};

// The record form, its 14 keys in the log's order (counters as WideCount::to_rec).
Rec to_rec(const NvmeSmart& s);

// The disk number of a \\.\PhysicalDrive path: a record integer from 0 up, or a text of
// decimal digits only; nothing for anything else (it goes into a device path).
std::optional<std::uint32_t> _disk_number(const Rec& disk_number);

// The health log of NVMe disk `disk_number` (a DiskInfo `number`), or nothing: no
// administrator rights, no such disk, not NVMe, a failing or short reply. Opens the drive
// only for the storage property query (no sector is read or written) and always closes it.
std::optional<NvmeSmart> nvme_smart(const Rec& disk_number);

// ---- ATA SMART attributes --------------------------------------------------------------

// Attribute id to display name.
extern const std::map<int, std::string> ATA_NAMES;
// The ids whose attribute counts as critical.
extern const std::set<int> ATA_CRITICAL;
// The storage driver's failure-prediction query.
extern const std::string _ATA_PS;

// ATA SmartData records, one per drive instance of the storage driver, in reply order:
// {instance (text), predict_failure (bool or null), attrs: [{id, name, value, worst, raw,
// critical}...]}. Empty when the query gives nothing. Throws on a malformed reply (an item
// that is not a record, a data value that is not a byte).
Rec ata_smart();

// ---- Graphics adapters and the NVIDIA tool ---------------------------------------------

extern const std::string _ADAPTERS_PS;
// The NVIDIA tool's query fields, in the order of its columns and of the record's keys.
extern const std::vector<std::string> NVSMI_FIELDS;
// Clock-event reason bits and their texts, in the order of the decoded list.
extern const std::vector<std::pair<std::uint64_t, std::string>> THROTTLE_BITS;

// GpuAdapter records {name, driver, date ("YYYY-MM-DD", the first ten characters of another
// form, or ""), vram (bytes or null), res ("W x H"), hz, vendor}, in the order Windows lists
// them; empty on failure. Blocks up to 60 seconds.
Rec gpu_adapters();

// The NVIDIA tool at its fixed location, or nothing when it is not installed.
std::optional<std::string> _nvsmi_path();

// NvidiaInfo records, one per GPU line of the tool: the 21 NVSMI_FIELDS (null, a number or a
// text each) and "throttle", the decoded clock-event reasons. Empty without the tool or on
// any failure. Blocks up to 10 seconds.
Rec nvidia_info();
// The value of one piece of the tool's output: null, a number or the text itself.
Rec _nvsmi_value(const std::string& piece);
// The reason texts of a clock-event mask value (null, a number or a hexadecimal text).
Rec _throttle_reasons(const Rec& mask);

}  // namespace vesk_health_details

namespace det = vesk_health_details;
