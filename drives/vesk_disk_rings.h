#pragma once
// The drive scores: the drive kind taken from the inventory record, Health % (how much
// life is left and how sound the drive is) with the caps that lower it, Performance % (how
// fast a bad-sector scan read the drive against a healthy one of its kind), the verdict
// and the colour scale of scores. Also the closing pop-up texts of the disk test and of the
// battery drain check. Nothing here draws, keeps state or starts a thread.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/vesk_record.h"
#include "drives/vesk_disk_smart.h"
#include "drives/vesk_drive_card.h"
#include "drives/vesk_rings_result.h"

class App;
namespace vesk_disk_surface {
class SurfaceScan;
}

namespace vesk_disk_rings {

// ---- tables ----

// The colour scale of a 0 to 100 score, from the best score to the worst.
struct Stop {
    int score, r, g, b;
};
inline constexpr std::array<Stop, 7> STOPS = {{
    {100, 22, 163, 74},
    {85, 101, 194, 27},
    {70, 202, 176, 8},
    {55, 245, 158, 11},
    {40, 249, 115, 22},
    {20, 220, 38, 38},
    {0, 185, 28, 28},
}};

// The average read speed (MB/s) that a healthy drive of each kind reaches in the bad-sector
// scan, in a full and in a quick scan. The speed test has its own table.
struct Expect {
    const char* kind;
    double full, quick;
};
inline constexpr std::array<Expect, 4> EXPECT = {{
    {"nvme", 1200, 700},
    {"ssd", 400, 250},
    {"hdd", 110, 12},
    {"usb", 60, 25},
}};

// The score one block earns in each read-time class (under 5 ms … unreadable): the hdd row
// serves hard disks, every other kind takes the ssd row.
inline constexpr std::array<double, 7> WEIGHTS_SSD = {1, 0.8, 0.5, 0.2, 0, 0, 0};
inline constexpr std::array<double, 7> WEIGHTS_HDD = {1, 1, 0.85, 0.4, 0.1, 0, 0};

// The ATA attributes whose normalised value is a SATA SSD's life left in percent, in the
// order they are tried. The wear levelling count (177) comes before 202: the drives that
// keep their life left in 202 report no 177, while some that report 177 use 202 for
// something else (it reads 100 whatever the wear).
inline constexpr std::array<int, 6> LIFE_ATTRS = {231, 233, 177, 202, 169, 173};

// ---- numbers of outside records ----

// A count as a number: a record number, or a text of decimal digits (counters too large
// for a record integer); nothing for anything else.
std::optional<double> count_of(const Rec& v);
// The count, or 0 when there is none.
double count0(const Rec& v);
// True when the count is there and not 0 (a text of digits other than zeros counts).
bool non_zero(const Rec& v);
// The count with "," between groups of three digits; a text of digits keeps every digit;
// "not reported" when there is no count.
std::string grouped_count(const Rec& v);
// The count as a plain whole number (no separators); "not reported" when there is none.
std::string plain_count(const Rec& v);

// ---- rules ----

// The colour of a score (a number, or a text holding one) as "#RRGGBB", clamped to 0..100.
std::string grade_color(double pct);
std::string grade_color(const Rec& pct);

// (kind word, type name): "nvme" / "NVMe SSD", "ssd" / "SATA SSD", "hdd" / "hard disk",
// "usb" / "USB / card drive", or the fall-back "ssd" / "SSD".
std::pair<std::string, std::string> kind_of(const Rec& dk);

// The attribute with id `aid` of an ATA SmartData record, or null.
Rec ata_attr(const Rec& d, int aid);
// Where a maker keeps a SATA SSD's life left: the model names it applies to (a pattern
// that the start of the model name matches, in any case, with runs of blanks as one), and
// the attributes that hold it, tried in order, each read in the way that maker fills it.
// A maker whose drives keep their life in none of the attributes lists no source.
enum class LifeRead {
    left,      // the normalised value is the life left in percent
    raw_left,  // the raw count is the life left in percent
    raw_used,  // the raw count is the part used in percent, also past 100
};
struct LifeSource {
    int id;
    LifeRead read;
};
struct LifeLayout {
    const char* pattern;
    std::vector<LifeSource> sources;
};
const std::vector<LifeLayout>& LIFE_LAYOUTS();
// The layout of the drive with model name `model`, or null for a maker not in the table.
const LifeLayout* life_layout(const std::string& model);

// A SATA SSD's life left in percent (whole number), or nothing when the drive does not
// report it. A drive whose maker is in LIFE_LAYOUTS is read where that maker keeps it; any
// other, and one whose maker's attributes are all missing, from the first LIFE_ATTRS
// attribute whose normalised value is 1 to 100 and that is not a counter (a value pinned at
// 100 beside a raw count above 100); a 231 pinned at 100 beside a raw of 1 to 99 keeps the
// life left in its raw count. A normalised life left counts down in one byte and wraps past
// the drive's rated life (100 − 128 reads 228): a value above 100, where nothing else gives
// the figure, is a drive worn past its rating, 0 % left.
std::optional<std::int64_t> ata_life_left(const Rec& d, const std::string& model = "");
// Percent of its rated life that a drive has used, when it has no NVMe log to say so:
// Windows' wear counter where Windows keeps a reliability record for it, else for a SATA
// SSD (`kind` "ata") its life attribute; nothing when neither is reported.
std::optional<std::int64_t> used_without_log(const Rec& dk, const std::string& kind, const Rec& d);

// A cap on Health % and the reason behind it.
struct Cap {
    std::int64_t cap;
    std::string reason;
    friend bool operator==(const Cap&, const Cap&) = default;
};
// The drive judged from its own data and Windows' verdict, without a scan: the start value,
// the reasons (the first says where the start value came from) and the caps, in the order
// they were found. The health shown is the lowest of the start value and the caps.
struct SmartHealth {
    std::int64_t start = 100;
    std::vector<std::string> reasons;
    std::vector<Cap> caps;
};
SmartHealth smart_health(const Rec& dk, const std::string& kind, const Rec& d);

// One finding about a drive: "bad" or "warn", the drive card's words for it, the cap it
// puts on Health % with the result rings' words, and whether it is wear alone (a drive
// that is only worn reads "warn", never "bad").
struct Finding {
    std::string state;
    std::string reason;
    std::optional<Cap> cap;
    int cap_order = 0;  // where its cap stands among the caps of the drive's own data
    bool wear = false;
};
// The findings of the drive's own data (`kind` "nvme" or "ata" and its SmartData), in the
// order the card names them.
std::vector<Finding> own_findings(const Rec& dk, const std::string& kind, const Rec& d);
// What Windows' verdict on the drive adds, when it is "bad" or "warn". A verdict that
// comes from the wear counter alone is a wear finding: "warn", whatever Windows says.
std::optional<Finding> windows_finding(const Rec& dk);

// What the scores read of a finished scan: its disk, mode, the seven counts (copied once)
// and its average read speed.
struct ScanFigures {
    Rec disk;
    std::string mode;
    std::array<std::int64_t, 7> counts{};
    double speed = 0;
};
ScanFigures figures_of(const vesk_disk_surface::SurfaceScan& s);

// The scan cap: unreadable, very slow or slow blocks, the first that applies.
std::optional<Cap> scan_cap(const std::array<std::int64_t, 7>& c);

struct DiskScores {
    std::int64_t health = 0;
    std::int64_t perf = 0;
    std::vector<std::string> reasons;
    std::string note;  // the performance note
    std::string type_name;
};
// The whole Health and Performance rule for a drive that a surface scan has read.
DiskScores disk_scores(const App& app, const vesk_disk_surface::SurfaceScan& s);
// The same for a drive record and its SMART findings.
DiskScores disk_scores(const Rec& dk, const vesk_disk_smart::SmartPair& smart, const ScanFigures& f);

// The drive record of disk `num` in the inventory (an empty record when it is not listed)
// and the SMART findings of its card (an empty pair while there are none).
std::pair<Rec, vesk_disk_smart::SmartPair> _drive_of(const App& app, const Rec& num);

struct Judgement {
    std::string state, headline, advice;
    friend bool operator==(const Judgement&, const Judgement&) = default;
};
Judgement verdict(double h, double p);
// The word for a drive's health `h` in state `st`: "Failing" for a "bad" drive whatever its
// figure; otherwise "Excellent" from 90, "Good" from 75, "Fair" from 55, "Poor" from 35 and
// "Failing" below, except that a "warn" drive (worn, not failing) is "Poor" at worst.
std::string health_word(double h, const std::string& st);
// The verdict's headline and advice for a drive whose one state is `state`.
Judgement verdict_of(const std::string& state);

// A drive's one condition, which its card, the result rings and the disk pop-up, the
// Overview tile, the summary, the overall verdict, the results window and the report all
// state: the worse of the drive's own judgement (its data, Windows' verdict and the last
// scan's verdict) and the verdict of the scan's scores, where wear alone reads "warn".
struct DriveState {
    std::string state = "unknown";       // "good", "warn", "bad", or "unknown" (nothing known)
    std::vector<std::string> bad, warn;  // the reasons: the drive's own first, then the scan's
    std::optional<DiskScores> scores;    // the scores of the scan, when it read any block
};
// `scan` is the last scan of this drive (null for none); only an ended one (done or
// stopped) counts.
DriveState drive_state(const Rec& dk, const vesk_disk_smart::SmartPair& smart,
                       const vesk_disk_surface::SurfaceScan* scan);

// ---- result pop-up texts ----

// The closing text of a disk test: the headline, the drive's name and type, both scores
// and the advice, one per line. Only the scan's name is read.
std::string disk_popup_text(const vesk_disk_surface::SurfaceScan& scan, const RingsResult& res);
// The same from the scan's name alone.
std::string disk_popup_text(const std::string& name, const RingsResult& res);

// The closing text of the battery drain check and whether it is good news (an information
// pop-up rather than an error one): the first battery of the inventory, and `live` (a
// BatteryLive record, or null) for the power drawn right now. Nothing when the inventory
// holds no battery.
std::optional<std::pair<bool, std::string>> battery_popup_text(const App& app, const Rec& live = nullptr);
// The same from an inventory map (App::data).
std::optional<std::pair<bool, std::string>> battery_popup_text_of(const Rec& data, const Rec& live = nullptr);

}  // namespace vesk_disk_rings

namespace disk_rings = vesk_disk_rings;
