#pragma once
// The battery report: one record per battery from Windows' battery report tool, with the
// recent-usage log, the capacity history and its trend on the first battery, completed
// from the battery driver.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/vesk_record.h"
#include "platform/win_temp.h"

namespace vesk_health_engine {

// One element of a parsed XML document. Names carry their namespace in front as
// "{uri}name"; `text` is the character data before the first child element.
struct XmlElement {
    std::string tag;
    std::vector<std::pair<std::string, std::string>> attrs;
    std::string text;
    std::vector<XmlElement> children;

    // The attribute `name`, or nothing when the element has none.
    std::optional<std::string> attr(const std::string& name) const;
    // The first direct child named `tag`, or null.
    const XmlElement* child(const std::string& tag) const;
    // Every element named `tag` in document order, this one included.
    std::vector<const XmlElement*> iter(const std::string& tag) const;
};

// The deepest nesting of elements that _parse_xml accepts. The battery report nests a few
// levels; the element tree is walked and freed by recursion, so a deeper document is
// refused rather than built.
inline constexpr std::size_t MAX_XML_DEPTH = 256;

// Parses a whole XML document; nothing when it is not well formed or nests elements more
// than MAX_XML_DEPTH deep.
std::optional<XmlElement> _parse_xml(const std::string& bytes);
// The namespace prefix of a tag: its leading "{...}" part, or "".
std::string _ns_prefix(const std::string& tag);

// The report tool's output file in TEMP: vesk_battery_<process id>.xml.
inline constexpr win::TempKind BATTERY_REPORT_FILE{"vesk_battery_", ".xml"};

// Seconds the report tool may run before it is ended.
inline double _report_timeout = 60;

// {"batteries": [BatteryInfo, ...]}, or null when neither the report nor the driver knows
// a battery. Runs the report tool (up to _report_timeout), then the driver and vendor
// queries. The temporary report file is gone when it returns. Never throws for what the
// report holds: an unreadable report leaves the driver's batteries alone.
Rec battery_info();

// The report's full-charge capacity history since the last battery change: a list of
// [date "YYYY-MM-DD", full mWh, design mWh], oldest first.
Rec _capacity_history(const XmlElement& root, const std::string& ns);

// Capacity loss per month with its verdict, measured against vclock::now(); null with
// fewer than 3 points or when the first point's date is not a calendar date. A zero or
// null `full_now` or `design` falls back to the last point's figures.
Rec capacity_trend(const Rec& hist, const Rec& full_now = nullptr, const Rec& design = nullptr);

// The report's recent-usage log: a list of [local time, entry type, on charger, charge mWh,
// full-charge mWh, seconds].
Rec _recent_usage(const XmlElement& root, const std::string& ns);

}  // namespace vesk_health_engine

namespace eng = vesk_health_engine;
