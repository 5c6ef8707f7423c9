#pragma once
// The drive cards' SMART fetch: a drive's NVMe health log, or its entry among the ATA SMART
// data that the storage driver reports for all ATA drives at once. Runs on worker threads;
// touches no widget.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/vesk_record.h"
#include "engine/vesk_health_details.h"

namespace vesk_disk_smart {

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

// The pieces of a drive name that an ATA entry's instance text is matched with: split at
// runs of blanks, underscores and hyphens, those longer than 2 characters, in lower case.
std::vector<std::string> name_words(const std::string& name);

// Which ATA entry (index into `entries`, -1 for none) belongs to each drive named in
// `names`. An entry whose instance holds every word of a name is preferred to one that
// holds only its first two words (the only one, when there is one); each entry goes to
// one drive at most, and drives take entries in the order they are named.
std::vector<int> match_ata(const std::vector<std::string>& names, const Rec& entries);

// The ATA query of one rebuild of the drive cards, shared by its ATA drives: the first
// drive that needs it runs it, the others wait for that answer, so all of them are matched
// against the same list.
class AtaShare {
  public:
    explicit AtaShare(std::vector<std::string> names) : names_(std::move(names)) {}
    // The entry of drive `index` (its place in the names) and why there is none.
    SmartPair entry(std::size_t index);

  private:
    std::vector<std::string> names_;
    std::once_flag once_;
    det::AtaFetch fetch_;
    bool failed_ = false;
};

// The SMART findings of drive `dk` (on a worker thread): its NVMe log for bus "NVMe", its
// ATA entry from `ata` (drive `ata_index`) for "SATA", "ATA" and "RAID", nothing for any
// other bus. Never throws: a failing reader gives an empty pair.
SmartPair fetch(const Rec& dk, const std::shared_ptr<AtaShare>& ata, std::size_t ata_index);

// The buses whose drives are matched with the ATA data.
bool ata_bus(const std::string& bus);

}  // namespace vesk_disk_smart

namespace disk_smart = vesk_disk_smart;
