#pragma once
// The physical drives as Windows' storage layer reports them, and Windows' own verdict.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/vesk_record.h"
#include "engine/eng_verdict.h"

namespace vesk_health_engine {

// The drive inventory script: every disk of Get-PhysicalDisk with its reliability counter.
extern const std::string _DISKS_PS;

// The physical disks, in the order Windows lists them: a list of DiskInfo records
// {number (text), name, media, bus, health, size (bytes), serial_tail, temp, temp_max, wear,
// hours, read_err, write_err, starts, smart}. Disks without a size are left out; a counter
// that holds no readings on a drive of unknown media or on a SD, MMC or USB bus counts as
// none (smart false, wear and temp null). Empty when the query gives nothing. Blocks up to
// 90 seconds.
Rec disk_info();

// What Windows' verdict on one DiskInfo record comes from, the first that applies: a health
// status other than healthy (or "Unknown", which is no failure), uncorrected read or write
// errors, a wear counter of 70 or more; none of these.
enum class DiskCause { status, errors, wear, none };
DiskCause disk_cause(const Rec& dk);

// Windows' verdict on one DiskInfo record, from its health status, uncorrected errors and
// wear (bad from 90, warn from 70). A health status of "Unknown" does not count as a failure.
Verdict disk_verdict(const Rec& dk);

// The words for drive `dk` wherever a line states its condition (the summary, the results
// window, the report), from the state its drive card settled: its problems in `problems`
// (disk number as text to the drive card's verdict) when it has some; "No errors reported."
// for a drive the card judged sound from its data (`detail`, disk number as text to the
// card's [health, state, temperature]); Windows' verdict where the card judged nothing.
Verdict drive_verdict(const Rec& dk, const std::map<std::string, Verdict>& problems, const Rec& detail);

// The drive's remaining life in percent: 100 minus its wear, never below 0; nothing when
// the wear is not reported or the drive has no reliability counter.
std::optional<std::int64_t> disk_health_pct(const Rec& dk);

}  // namespace vesk_health_engine

namespace eng = vesk_health_engine;
