#pragma once
// Typical temperatures per laptop model: the built-in table of model families, the generic
// fall-backs chosen from the processor and graphics chips, the guide texts, and the three
// verdicts that judge measured temperatures against a profile. The values are workshop
// guides for a healthy machine in a 22-25 °C room, never promises.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/vesk_record.h"
#include "engine/eng_verdict.h"

namespace vesk_thermal_profiles {

// A temperature range (low, high) in whole °C.
using Range = std::pair<int, int>;

// What a healthy machine of the matched model typically shows, and its alert limits.
struct ThermalProfile {
    std::string label;              // the model family, or the generic class's label
    Range idle_cpu{0, 0};           // typical processor temperature at idle
    std::optional<Range> idle_gpu;  // typical graphics chip temperature at idle (none: no discrete chip)
    int idle_alert = 0;             // processor alert limit at idle
    int gpu_idle_alert = 0;         // graphics alert limit at idle
    Range load_cpu{0, 0};           // typical processor temperature under full load
    std::optional<Range> load_gpu;  // typical graphics chip temperature under full load
    int cpu_alert = 0;              // processor alert limit under full load (the re-paste guide)
    int gpu_alert = 86;             // graphics alert limit under full load
    std::string source;             // "model" for a table row, "generic" for a fall-back
    friend bool operator==(const ThermalProfile&, const ThermalProfile&) = default;
};

// The seven values a table row or fall-back stores (a profile without label,
// gpu_idle_alert and source).
struct ValueSet {
    Range idle_cpu;
    std::optional<Range> idle_gpu;
    int idle_alert;
    Range load_cpu;
    std::optional<Range> load_gpu;
    int cpu_alert;
    std::optional<int> gpu_alert;
};

// One row of the model table: maker pattern, model pattern, label and values.
struct Row {
    std::string maker;
    std::string model;
    std::string label;
    ValueSet values;
};

// Maker patterns, searched in the lower-case maker text.
extern const std::string DELL, HP, LEN, ASUS, MSI, ACER, MS, APPLE, RAZER, GIGA, SAMSUNG, HUAWEI, LG, FUJ,
    TOSH, PANA;
// Value sets that rows share.
extern const ValueSet OFFICE_OLD, OFFICE_NEW, THIN_NEW, CONSUMER, GAMING, SLIM_GAMING;
// The model table in match order: the first row whose two patterns are found wins.
extern const std::vector<Row> ROWS;
// The fall-backs by class key ("perf", "thin", "any"): label and values.
struct Generic {
    std::string key;
    std::string label;
    ValueSet values;
};
extern const std::vector<Generic> GENERIC;
// Names of discrete graphics chips (searched without regard to case).
extern const std::string DGPU;

// A new profile; gpu_idle_alert is the smaller of idle_alert and the idle GPU range's high
// end + 12, gpu_alert 86 when none is given.
ThermalProfile _profile(const std::string& label, Range idle_cpu, std::optional<Range> idle_gpu,
                        int idle_alert, Range load_cpu, std::optional<Range> load_gpu, int cpu_alert,
                        std::optional<int> gpu_alert, const std::string& source);

// The profile of a system record (maker, model, family, version, cpu, gpus); a generic one
// when no row matches. Every record, null or empty included, gives a profile.
ThermalProfile match(const Rec& system);
// A range as "40-49 °C", or "?" when there is none.
std::string rng(const std::optional<Range>& r);
// The one-line temperature guide of a profile.
std::string describe(const ThermalProfile& p);

// The idle verdict: state "good" or "warn", a short text and the sentence.
struct IdleVerdict {
    std::string state;
    std::string short_;
    std::string text;
};
// Judges the median idle temperatures (either may be none) after `minutes` of quiet.
IdleVerdict idle_verdict(const ThermalProfile& p, std::optional<double> cpu, std::optional<double> gpu,
                         double minutes);
// Judges the peak processor temperature of a stress run (none or 0: nothing was read);
// the sentence is empty or begins with a blank.
eng::Verdict cpu_load_check(const ThermalProfile& p, std::optional<double> peak);
// The graphics stress verdict's (warn, bad) limits.
std::pair<int, int> gpu_limits(const ThermalProfile& p);

}  // namespace vesk_thermal_profiles

namespace thp = vesk_thermal_profiles;
