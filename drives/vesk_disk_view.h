#pragma once
// The drive card's summary: the figures (how long the drive has worked, how much of its
// rated life it has used, how long it should still last, its health with the reasons,
// a one-word condition and the key-number chips) and the panel that draws them into a
// drive card with its SMART table. UI thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/vesk_record.h"
#include "drives/vesk_drive_card.h"

class App;

namespace vesk_disk_view {

// Above this many days the life-left box shows "10+ years".
inline constexpr int TEN_YEARS_DAYS = 3650;
// The head parkings (load/unload cycles) a laptop hard disk is rated for.
inline constexpr std::int64_t HDD_PARKINGS_RATED = 600000;

// One key-number chip: caption, value, state ("good", "warn", "bad" or "info") and a hint.
struct StatChip {
    std::string label, value, state, hint;
    friend bool operator==(const StatChip&, const StatChip&) = default;
};

// One row of the SMART table: label, value and whether the value is fine.
struct SmartRow {
    std::string label, value;
    bool ok = true;
    friend bool operator==(const SmartRow&, const SmartRow&) = default;
};

// The life-left box: big text, small text, state.
struct LifeLeft {
    std::string big, small, state;
    friend bool operator==(const LifeLeft&, const LifeLeft&) = default;
};

// Health %, its reasons, and Performance % with its note when a scan of the drive counts.
struct Health {
    std::int64_t h = 0;
    std::vector<std::string> reasons;
    std::optional<std::int64_t> perf;
    std::string pnote;
};

// ---- figures ----

// Power-on hours: the NVMe log's, else Windows', else ATA attribute 9's (its low 32 bits).
std::optional<std::int64_t> worked_hours(const Rec& dk, const std::string& kind, const Rec& d);
// Percent of the rated life used, or nothing when the drive does not count wear.
std::optional<std::int64_t> wear_used(const Rec& dk, const std::string& kind, const Rec& d);
// "1,235 days", "1 day".
std::string days_text(double days);
// "less than a month", "about 2 months", "about 4.6 years", "about 10 years".
std::string years_text(double days);
// The life-left estimate from the wear counter, or from the head parkings of a hard disk.
LifeLeft life_left(std::optional<std::int64_t> hours, std::optional<std::int64_t> used, bool is_hdd,
                   std::optional<std::int64_t> parkings = std::nullopt, const std::string& st = "good");
// Health % and its reasons; the scores of a finished scan of this drive when there is one.
Health health(const App& app, const Rec& dk, const std::string& kind, const Rec& d);
// "Excellent", "Good", "Fair", "Poor" or "Failing".
std::string word_for(std::int64_t h, const std::string& st);
// The few numbers that matter, as chips.
std::vector<StatChip> stats(const App& app, const Rec& dk, const std::string& kind, const Rec& d,
                            std::optional<std::int64_t> perf, const std::string& pnote);
// The chip of the drive's last speed test, when it was tested.
std::vector<StatChip> speed_chip(const App& app, const Rec& dk);

// ---- panel ----

// Draws the summary into `card.body` (emptied by the caller) and returns the health % its
// ring shows, or nothing when the drive has no health data.
std::optional<std::int64_t> render(App& app, DriveCard& card, const Rec& dk, const std::string& kind,
                                   const Rec& d, const std::string& st, const std::vector<std::string>& bad,
                                   const std::vector<std::string>& warn, const std::vector<SmartRow>& rows,
                                   const std::optional<std::string>& note);

}  // namespace vesk_disk_view

namespace disk_view = vesk_disk_view;
