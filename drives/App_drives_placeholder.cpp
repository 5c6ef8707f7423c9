// The drive cards of the Storage tab and the Overview drive tile.
// placeholder: drive scoring, the health and performance rings, the SMART reads and
// tables and the alarm banner come with the drive cards. Until then each disk gets a card
// with its name, size, bus and Windows' verdict, and the tile shows Windows' figures.
#include <algorithm>

#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_format.h"
#include "engine/vesk_health_engine.h"

void App::_show_drives(const Rec& disks) {
    if (!drv_tab) return;
    for (QWidget* w : drv_tab->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w != surf_card.data() && w != speed_card.data()) delete w;

    std::optional<std::int64_t> lowest;
    std::optional<double> hottest;
    std::string worst = "good";
    int shown = 0;
    for (const Rec& dk : rec::as_list(disks)) {
        if (rec::is_empty(dk, "size")) continue;
        ++shown;
        const std::string st = eng::disk_verdict(dk).state;
        if (st != "unknown") worst = ui::worst(worst, st);
        if (auto pct = eng::disk_health_pct(dk)) lowest = lowest ? std::min(*lowest, *pct) : *pct;
        if (auto t = rec::num(rec::get(dk, "temp")); t && *t != 0)
            hottest = hottest ? std::max(*hottest, *t) : *t;
        auto* card = new ui::Card(drv_tab,
                                  rec::str(rec::get(dk, "name")) + "  ·  " + ui::gb(rec::get(dk, "size")) +
                                      "  ·  " + rec::str(rec::get(dk, "bus")),
                                  ui::C["drives"], "", "drives");
        ui::pack(card, {ui::Side::top, ui::Fill::x, false, ui::pady(0, 8)});
        card->set_badge(st, st == "good"      ? "Good"
                            : st == "warn"    ? "Caution"
                            : st == "bad"     ? "Bad"
                            : st == "unknown" ? "Not reported"
                                              : "?");
    }
    if (!shown) {
        auto* none =
            new ui::Label(drv_tab, "No storage (SSD / hard disk) reported.", ui::font(11), ui::C["muted"]);
        ui::pack(none, {ui::Side::top, ui::Fill::none, false, ui::pady(20, 20)});
    }

    ui::Tile* t = tile.count("dsk") ? tile["dsk"].data() : nullptr;
    if (!t) return;
    if (lowest) {
        std::string sub = std::to_string(shown) + " drive" + (shown == 1 ? "" : "s");
        if (hottest) sub += " · up to " + numfmt::fixed(*hottest, 0) + " °C";
        t->set(std::to_string(*lowest) + "%", sub, worst, *lowest / 100.0);
    } else {
        t->set("—", ui::is_admin() ? "Not reported by the drive" : "Needs administrator", "unknown");
    }
}
