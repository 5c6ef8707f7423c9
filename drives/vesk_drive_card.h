#pragma once
// One drive card of the Storage tab: the Card with the drive's inventory record, its SMART
// findings once their fetch has come back (drives/vesk_disk_smart.h), and its alarm banner.
#include <optional>
#include <string>

#include <QPointer>

#include "core/vesk_record.h"
#include "drives/vesk_disk_smart.h"
#include "kit/ui_widgets.h"

namespace vesk_disk_view {

class DriveCard : public ui::Card {
  public:
    using ui::Card::Card;
    Rec dk;                                           // the drive's DiskInfo record
    std::optional<vesk_disk_smart::SmartPair> smart;  // nothing until the fetch has come back
    QPointer<ui::Frame> alarm;                        // the alarm banner, when one is shown
    std::string state = "unknown";                    // the drive's state as last painted
};

}  // namespace vesk_disk_view
