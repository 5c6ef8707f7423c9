#pragma once
// The drive scores and their result rings, and the closing pop-up texts of the disk test
// and of the battery drain check.
#include <optional>
#include <string>
#include <utility>

#include "core/vesk_record.h"
#include "drives/vesk_rings_result.h"

class App;
namespace vesk_disk_surface {
class SurfaceScan;
}

namespace vesk_disk_rings {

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
