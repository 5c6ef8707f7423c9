#include "drives/vesk_disk_speed.h"

#include <string>

#include "core/vesk_format.h"

namespace vesk_disk_speed {

namespace {

struct Expect {
    const char* kind;
    int good;  // MB/s most healthy drives of the kind reach
    int slow;  // MB/s below which the drive is slow
    const char* name;
};

constexpr Expect EXPECT[] = {
    {"nvme", 1500, 800, "an NVMe SSD"},
    {"ssd", 400, 250, "a SATA SSD"},
    {"hdd", 80, 50, "a laptop hard disk"},
};

}  // namespace

eng::Verdict verdict(const Rec& kind, const Rec& result) {
    if (rec::is_empty(result) || !result.is_object() || rec::truthy(rec::get(result, "error")))
        return {"info", ""};
    double rd = rec::num(rec::get(result, "read")).value_or(0.0);
    const Expect* e = nullptr;
    if (kind.is_string())
        for (const Expect& x : EXPECT)
            if (kind.get<std::string>() == x.kind) e = &x;
    if (!e) return {"info", "USB drives and memory cards vary a lot; compare with what the box says."};
    std::string name = e->name;
    std::string good = numfmt::grouped(static_cast<std::int64_t>(e->good));
    if (rd >= e->good) return {"good", "Normal for " + name + "."};
    if (rd >= e->slow)
        return {"warn",
                "A bit slow for " + name + " (most read " + good +
                    "+ MB/s). A nearly full drive, a budget model or a power-saving mode can do this."};
    return {
        "bad",
        "Slow for " + name + " (most read " + good +
            "+ MB/s). Check that it isn't nearly full; if it stays slow the drive may be failing or running "
            "in a slow mode."};
}

}  // namespace vesk_disk_speed
