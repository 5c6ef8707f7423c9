#include "drives/vesk_disk_speed.h"

#include "core/vesk_format.h"

namespace vesk_disk_speed {

namespace {
struct Expect {
    const char* kind;
    double good, slow;
    const char* name;
};
const Expect EXPECT[] = {
    {"nvme", 1500, 800, "an NVMe SSD"},
    {"ssd", 400, 250, "a SATA SSD"},
    {"hdd", 80, 50, "a laptop hard disk"},
};
}  // namespace

eng::Verdict verdict(const Rec& kind, const Rec& result) {
    if (rec::is_empty(result) || !rec::is_empty(result, "error")) return {"info", ""};
    const double rd = rec::num(rec::get(result, "read")).value_or(0.0);
    const std::string k = rec::str(kind);
    for (const Expect& e : EXPECT) {
        if (k != e.kind) continue;
        const std::string name = e.name, good = numfmt::grouped(static_cast<std::int64_t>(e.good));
        if (rd >= e.good) return {"good", "Normal for " + name + "."};
        if (rd >= e.slow)
            return {"warn", "A bit slow for " + name + " (most read " + good +
                                "+ MB/s). A nearly full drive, a budget model or a power-saving mode can do this."};
        return {"bad", "Slow for " + name + " (most read " + good +
                           "+ MB/s). Check that it isn't nearly full; if it stays slow the drive may be failing or "
                           "running in a slow mode."};
    }
    return {"info", "USB drives and memory cards vary a lot; compare with what the box says."};
}

}  // namespace vesk_disk_speed
