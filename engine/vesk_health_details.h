#pragma once
// Drive health data and graphics details read straight from the hardware and its tools:
// the NVMe health log, the ATA SMART attributes, the display adapters and the NVIDIA tool.
// Only what the hardware and Windows report is read; nothing is estimated.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/vesk_record.h"
#include "core/vesk_u128.h"

namespace vesk_health_details {

// ---- NVMe health log -------------------------------------------------------------------

// An unsigned count of up to 192 bits, exact: the NVMe log's 128-bit counters and the byte
// totals made from them (data units × 512000, which can pass 128 bits).
class WideCount {
  public:
    WideCount() = default;
    WideCount(vesk_u128::U128 v) : limbs_{v.lo, v.hi, 0} {}  // NOLINT: a count converts implicitly
    // This count times `m`, exact.
    WideCount times(std::uint32_t m) const;

    bool fits_u64() const { return limbs_[1] == 0 && limbs_[2] == 0; }
    std::uint64_t low64() const { return limbs_[0]; }
    double to_double() const;
    // Decimal digits, and the same with "," between groups of three.
    std::string digits() const;
    std::string grouped() const;
    // The count as a record value: an integer up to 2^64 - 1, else its decimal digits as a
    // text (a record integer holds at most 64 bits).
    Rec to_rec() const;

    friend bool operator==(const WideCount&, const WideCount&) = default;

  private:
    std::uint64_t limbs_[3] = {0, 0, 0};  // bits 0-63, 64-127 and 128-191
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

// Why a fetch of a drive's own health data has nothing. The drive cards tell a drive whose
// data needs administrator rights apart from one that does not report it.
enum class NoData {
    none,           // the data was read
    needs_admin,    // the program runs without administrator rights
    not_supported,  // the drive or its driver does not answer the query (not NVMe, a USB adapter)
    short_reply,    // the reply ends before the fields that are read
    no_drive,       // no drive has that number
    failed,         // any other failure of the query
};
// The reason as a word: "" for none, else "needs_admin", "not_supported", "short_reply",
// "no_drive" or "failed".
const char* no_data_word(NoData why);

// The size of the SMART / Health Information log page, and how much of its start holds
// every field that is read (up to the critical-temperature minutes).
inline constexpr std::size_t NVME_LOG_SIZE = 512;
inline constexpr std::size_t NVME_LOG_FIELDS = 200;

// Decodes the log page (its first NVME_LOG_FIELDS bytes at least); nothing when shorter.
std::optional<NvmeSmart> decode_nvme_log(std::span<const std::uint8_t> log);

// The log inside the storage property query's reply: `reply` is the whole output buffer,
// `returned` the byte count the query reported. The log starts at 8 + the returned
// DataOffset and ends with the returned bytes (at most NVME_LOG_SIZE); nothing when fewer
// than NVME_LOG_FIELDS bytes of it were returned.
std::optional<std::span<const std::uint8_t>> _nvme_log_in_reply(std::span<const std::uint8_t> reply,
                                                                std::uint32_t returned);

// The disk number of a \\.\PhysicalDrive path: a record integer from 0 up, or a text of
// decimal digits only; nothing for anything else (it goes into a device path).
std::optional<std::uint32_t> _disk_number(const Rec& disk_number);

// One fetch of a drive's health log: the log, or (`smart` empty) the reason there is none.
struct NvmeFetch {
    std::optional<NvmeSmart> smart;
    NoData why = NoData::none;
};

// The health log of NVMe disk `disk_number` (a DiskInfo `number`) and why there is none: no
// administrator rights, no such disk, not NVMe (or a driver without the query), a reply too
// short for the log, any other failure. Opens the drive only for the storage property query
// (no sector is read or written) and always closes it. Never throws.
NvmeFetch nvme_fetch(const Rec& disk_number);
// The log alone: nvme_fetch's `smart`.
std::optional<NvmeSmart> nvme_smart(const Rec& disk_number);

// ---- ATA SMART attributes --------------------------------------------------------------

// Attribute id to display name.
extern const std::map<int, std::string> ATA_NAMES;
// The ids whose attribute counts as critical.
extern const std::set<int> ATA_CRITICAL;
// The storage driver's failure-prediction query.
extern const std::string _ATA_PS;

// The raw value of attribute `id` from its six raw bytes (little-endian), as drives pack
// them: the first byte for the temperatures (190, 194), the low 16 bits for the spin-up time
// (3), the low 32 bits for the hour and event counters (4, 9, 12, 196, 240), all 48 bits for
// every other attribute (the LBA totals 241 and 242 among them).
std::uint64_t ata_raw_value(int id, std::span<const std::uint8_t, 6> raw);

// The attribute table of one drive's SMART data block (the storage driver's vendor-specific
// bytes: a 2-byte header, then 30 entries of 12 bytes), in table order: {id, name, value,
// worst, raw (ata_raw_value), critical, raw48 (all six raw bytes as one number)}. Entries
// that do not fit in the block and empty slots (id 0) are left out.
Rec decode_ata_attrs(std::span<const std::uint8_t> block);

// One drive record of the failure-prediction reply's item: {instance (text), predict_failure
// (bool or null), attrs}. Throws for an item that is not a record or data that are not bytes.
Rec _ata_drive(const Rec& item);

// One fetch of the ATA attributes: the drive records in reply order, and, when there are
// none, the reason (needs_admin without administrator rights, else not_supported).
struct AtaFetch {
    Rec drives = Rec::array();
    NoData why = NoData::none;
};
// Throws on a malformed reply, as _ata_drive does.
AtaFetch ata_fetch();
// The drive records alone: ata_fetch's `drives`.
Rec ata_smart();
// Whether the program runs with administrator rights (true when the check cannot be made).
bool _elevated();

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

// The NVIDIA tool's fixed locations, in the order they are tried: the current drivers'
// System32 copy, then the older drivers' own folder.
extern const std::vector<std::string> NVSMI_LOCATIONS;
// The NVIDIA tool at the first of its fixed locations where it is installed, or nothing.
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
