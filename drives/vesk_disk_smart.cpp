/*
 * Gets one drive's SMART data by the route its bus allows. NVMe drives are asked by disk number,
 * while SATA, ATA and RAID drives share one query whose entries are matched to drives by the words
 * of their names. fetch picks the route; AtaShare::entry runs the shared query under a once flag,
 * so that later callers can read fetch_ and failed_ without a lock. The matching is worked out
 * anew on each call from the same names and entries, so drives asking from different threads get
 * consistent answers.
 */
#include "drives/vesk_disk_smart.h"

#include <QRegularExpression>
#include <QString>

namespace vesk_disk_smart {

// "Fast SSD_X2 1TB" gives fast, ssd and 1tb; x2 falls out for its two characters.
std::vector<std::string> name_words(const std::string& name) {
    static const QRegularExpression split(QStringLiteral("[\\s_\\-]+"));
    std::vector<std::string> out;
    for (const QString& piece : QString::fromStdString(name).split(split, Qt::SkipEmptyParts))
        if (piece.size() > 2) out.push_back(piece.toLower().toStdString());
    return out;
}

bool ata_bus(const std::string& bus) {
    return bus == "SATA" || bus == "ATA" || bus == "RAID";
}

namespace {

bool holds_all(const std::string& instance, const std::vector<std::string>& words, std::size_t upto) {
    // Without this a name that left no words would pass the loop untested and match the first free
    // entry.
    if (words.empty()) return false;
    for (std::size_t i = 0; i < words.size() && i < upto; ++i)
        if (instance.find(words[i]) == std::string::npos) return false;
    return true;
}

}  // namespace

std::vector<int> match_ata(const std::vector<std::string>& names, const Rec& entries) {
    std::vector<std::string> inst;
    if (entries.is_array())
        for (const Rec& e : entries)
            inst.push_back(QString::fromStdString(rec::str(rec::get(e, "instance"))).toLower().toStdString());
    std::vector<std::vector<std::string>> words;
    for (const std::string& n : names) words.push_back(name_words(n));

    std::vector<int> out(names.size(), -1);
    std::vector<bool> used(inst.size(), false);
    // First the entries that hold every word of a name, then those that hold its first two.
    for (std::size_t upto : {std::string::npos, std::size_t{2}}) {
        // With names "Fast SSD 1TB" and "Fast SSD 2TB" and one entry "fast ssd 2tb", the strict
        // round gives it to the second drive. A loose round alone would have given it to the
        // first.
        for (std::size_t d = 0; d < names.size(); ++d) {
            if (out[d] >= 0) continue;
            for (std::size_t e = 0; e < inst.size(); ++e) {
                if (used[e] || !holds_all(inst[e], words[d], upto)) continue;
                out[d] = static_cast<int>(e);
                used[e] = true;
                break;
            }
        }
    }
    return out;
}

vesk_disk_smart::SmartPair AtaShare::entry(std::size_t index) {
    // The exception is caught inside the lambda: one that left it would keep the flag unset, and
    // the next drive would run the query again.
    std::call_once(once_, [this] {
        try {
            fetch_ = det::ata_fetch();
        } catch (...) {
            failed_ = true;
        }
    });
    vesk_disk_smart::SmartPair p;
    if (failed_) {
        p.why = det::NoData::failed;
        return p;
    }
    p.kind = "ata";
    const std::vector<int> match = match_ata(names_, fetch_.drives);
    if (index < match.size() && match[index] >= 0) {
        p.data = fetch_.drives[static_cast<std::size_t>(match[index])];
    } else {
        // A reason given by the query itself goes first; not_supported means that the query worked
        // but no entry fitted.
        p.why = fetch_.why != det::NoData::none ? fetch_.why : det::NoData::not_supported;
    }
    return p;
}

vesk_disk_smart::SmartPair fetch(const Rec& dk, const std::shared_ptr<AtaShare>& ata, std::size_t ata_index) {
    const std::string bus = rec::str(rec::get(dk, "bus"));
    vesk_disk_smart::SmartPair p;
    try {
        if (bus == "NVMe") {
            const Rec& number = rec::get(dk, "number");
            if (!det::_disk_number(number)) {
                p.why = det::NoData::failed;
                return p;
            }
            det::NvmeFetch f = det::nvme_fetch(number);
            p.kind = "nvme";
            if (f.smart)
                p.data = det::to_rec(*f.smart);
            else
                p.why = f.why;
            return p;
        }
        if (ata_bus(bus) && ata) return ata->entry(ata_index);
    } catch (...) {
        return vesk_disk_smart::SmartPair{"", nullptr, det::NoData::failed};
    }
    p.why = det::_elevated() ? det::NoData::not_supported : det::NoData::needs_admin;
    return p;
}

}  // namespace vesk_disk_smart
