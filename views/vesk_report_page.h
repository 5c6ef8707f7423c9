#pragma once
// The health report page as pure functions over the records it sums up: one function per
// section for its rows, the section block, and the page around the blocks. The window
// gathers the records and the live readings; nothing here reads the machine.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QDateTime>

#include "core/vesk_record.h"
#include "engine/eng_verdict.h"

namespace vesk_report_page {

// A section's rows: key text and value text, as the page shows them (not yet escaped).
using Rows = std::vector<std::pair<std::string, std::string>>;

// Page text: & < > and both quotes as entities, the ampersand never twice.
std::string escape(const std::string& s);

// 1. Computer, from the system record (an object; missing values read "?").
Rows computer_rows(const Rec& sys);
// 2. Battery: the first battery the battery record lists; none when it lists none.
// Throws when that battery lacks a value the rows need.
std::optional<Rows> battery_rows(const Rec& battery);
// 3. Memory, from the memory-modules record. Throws when a reported record lacks a value.
Rows memory_rows(const Rec& memory);
// 4. Storage: every disk with a size, with its score from `drive_detail` (disk number to
// [health %, state, ...] or the bare %), its verdict (the drive's own judgement from
// `problems`, else Windows') and its speed result from `speeds` under it. Throws when a
// speed result lacks a figure.
Rows storage_rows(const Rec& disks, const Rec& drive_detail, const Rec& speeds,
                  const std::map<std::string, eng::Verdict>& problems = {});
// 5. Temperatures read once when the page is made: the processor package and the
// graphics sensor record (either may be missing), the idle check's result record and
// the label of the temperature guide in use.
Rows temperature_rows(std::optional<double> pkg, const std::optional<Rec>& gpu, const Rec& idle,
                      const std::string& guide);
// 6. Tests: every (key, name) in display order, its result's summary or "Not run".
// Throws when a stored result has no summary.
Rows tests_rows(const Rec& results, const std::vector<std::pair<std::string, std::string>>& names);

// One section block: its heading in `colour` and a table of its rows.
std::string section(const std::string& title, const std::string& colour, const Rows& rows);

// The page's fixed frame in the light theme's colours around the section blocks.
struct Frame {
    std::string text, text2, meta;      // body, key and meta-line colours
    std::string app_name, app_version;  // the meta line's program and version
    std::string site;                   // the maker's site, linked by its host name
};
std::string page(const Frame& frame, const QDateTime& when, const std::vector<std::string>& blocks);

}  // namespace vesk_report_page
