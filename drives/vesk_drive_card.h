#pragma once
// One drive card of the Storage tab: the Card with the drive's inventory record, its SMART
// findings once their fetch has come back, and its alarm banner.
#include <optional>
#include <string>

#include <QPointer>

#include "core/vesk_record.h"
#include "engine/vesk_health_details.h"
#include "kit/ui_widgets.h"

namespace vesk_disk_view {

// What one SMART fetch brought back: the form of the data ("nvme", "ata", or "" when the
// bus has no fetch or the fetch failed) and the drive's SmartData record (null when there
// is none). `why` tells a drive whose data needs administrator rights apart from one that
// does not share it.
struct SmartPair {
    std::string kind;
    Rec data;
    det::NoData why = det::NoData::none;
    // True when `data` is a non-empty record.
    bool has_data() const { return data.is_object() && !data.empty(); }
};

class DriveCard : public ui::Card {
  public:
    using ui::Card::Card;
    Rec dk;                          // the drive's DiskInfo record
    std::optional<SmartPair> smart;  // nothing until the fetch has come back
    QPointer<ui::Frame> alarm;       // the alarm banner, when one is shown
};

}  // namespace vesk_disk_view
