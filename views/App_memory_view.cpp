// The Memory view: the Overview's memory tile and, on the Memory tab, one box per board
// slot (filled or empty), the speed note and the memory-test card below.
#include <algorithm>

#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_value_text.h"
#include "engine/vesk_health_memory.h"
#include "stress/vesk_ram_card.h"

using ui::C;
using ui::Fill;
using ui::Side;

namespace {

// The most slot boxes drawn: far more than any laptop board has, few enough that a board
// reporting thousands of slots is drawn at once.
constexpr int MAX_SLOT_BOXES = 32;

// A label of a slot box, stacked from the top, 12 px in from both sides.
void box_line(QWidget* box, const std::string& text, const ui::Font& f, const std::string& colour, int above,
              int below) {
    auto* l = new ui::Label(box, text, f, colour);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    l->setWordWrap(true);  // a quarter of the card is narrow: long part numbers wrap in their box
    ui::pack(l, {Side::top, Fill::x, false, ui::pad(12, 12, above, below)});
}

}  // namespace

void App::_show_memory(const Rec& m) {
    if (!mem_tab) return;
    // Everything goes: the memory-test card is built again below from the run on the App.
    for (QWidget* w : mem_tab->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete w;

    ui::Tile* t = tile.count("mem") ? tile["mem"].data() : nullptr;
    if (!mem::memory_reported(m)) {
        if (t) t->set("—", "Not reported", "unknown");
        ram_test::build_panel(*this, mem_tab);
        return;
    }

    const Rec& nslots = rec::get(m, "slots");
    const Rec& used = rec::get(m, "used");
    const Rec& free = rec::get(m, "free");
    const Rec& total = rec::get(m, "total_gb");
    const Rec& maxgb = rec::get(m, "max_gb");
    auto p = [](const Rec& v) { return vtext::plain(v); };

    if (t) {
        const double most = rec::is_empty(maxgb) ? vtext::num0(total) : vtext::num0(maxgb);
        t->set(p(total) + " GB",
               p(used) + " of " + p(nslots) + " slots used" +
                   (rec::is_empty(free) ? " · all full" : " · " + p(free) + " free"),
               "info", vtext::num0(total) / std::max(1.0, most));
    }

    auto* card =
        new ui::Card(mem_tab, "Memory slots", C["memory"],
                     p(nslots) + " slots on the board · " + p(used) + " used · " + p(free) + " empty · " +
                         p(total) + " GB installed · board maximum " + p(maxgb) + " GB",
                     "memory");
    ui::pack(card, {Side::top, Fill::x});
    card->set_badge("info", p(used) + "/" + p(nslots) + " used");

    auto* grid = new QWidget(card->body);
    ui::pack(grid, {Side::top, Fill::x});
    const Rec modules = rec::as_list(rec::get(m, "modules"));
    const double wanted = std::max(vtext::num0(nslots), static_cast<double>(modules.size()));
    const int n = static_cast<int>(std::clamp(wanted, 0.0, static_cast<double>(MAX_SLOT_BOXES)));
    const int cols = std::min(4, std::max(1, n));
    for (int i = 0; i < n; ++i) {
        ui::grid_of(grid)->setColumnStretch(i % cols, 1);
        const bool filled = i < static_cast<int>(modules.size());
        auto* box = new ui::Frame(grid, C[filled ? "panel2" : "bg"], 10, 2, C[filled ? "memory" : "line"]);
        box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // equal columns
        ui::grid(box, i / cols, i % cols, "nsew", ui::pad(4, 4, 4, 4));
        if (filled) {
            const Rec& mod = modules[static_cast<std::size_t>(i)];
            const Rec& speed = rec::get(mod, "speed");
            const Rec& rated = rec::get(mod, "rated");
            std::string line = vtext::plain(rec::get(mod, "type"), "") + " " +
                               vtext::plain(rec::get(mod, "form"), "") + " · " + p(speed) + " MT/s";
            if (!rec::is_empty(rated) && !rec::is_empty(speed) && rated != speed)
                line += " (rated " + p(rated) + ")";
            box_line(box, p(rec::get(mod, "slot")), ui::font(10, true), C["memory"], 8, 0);
            box_line(box, p(rec::get(mod, "size_gb")) + " GB", ui::font(24, true), C["text"], 0, 0);
            box_line(box, line, ui::font(11), C["text2"], 0, 0);
            box_line(
                box,
                vtext::plain(rec::get(mod, "maker"), "") + " · " + vtext::plain(rec::get(mod, "part"), ""),
                ui::font(10), C["muted"], 0, 10);
        } else {
            box_line(box, "Slot " + std::to_string(i + 1), ui::font(10, true), C["muted"], 8, 0);
            box_line(box, "Empty", ui::font(24, true), C["muted"], 0, 0);
            box_line(box, "Free for an upgrade", ui::font(11), C["muted"], 0, 10);
        }
    }

    if (wanted > n) {
        auto* more = new ui::Label(
            card->body,
            numfmt::fixed(wanted, 0) + " slots reported; the first " + std::to_string(n) + " are shown.",
            ui::font(11), C["muted"]);
        more->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        ui::pack(more, {Side::top, Fill::x, false, ui::pady(8, 0)});
    }

    if (!rec::is_empty(m, "note")) {
        auto* note = new ui::Label(card->body, vtext::plain(rec::get(m, "note")), ui::font(11), C["warn"]);
        note->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        note->set_wrap(1100);
        ui::pack(note, {Side::top, Fill::x, false, ui::pady(8, 0)});
    }

    ram_test::build_panel(*this, mem_tab);
}
