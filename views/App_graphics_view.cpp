// The Graphics view: one card per display adapter (at most three, side by side), with the
// NVIDIA tool's figures added to the adapter they belong to.
#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_value_text.h"

using ui::C;

namespace {

constexpr double DEDICATED_BYTES = 2147483648.0;  // 2 GiB of own video memory
constexpr double GIB = 1073741824.0;
constexpr double MIB = 1048576.0;

// A value rounded to a whole number, "?" when it is missing.
std::string whole(const Rec& v) {
    return vtext::fixed(v, 0, "?");
}

// Video memory in whole gigabytes, or in whole megabytes below one gigabyte (an integrated
// adapter's 128 MB would otherwise read 0 GB).
std::string vram_text(double bytes) {
    if (bytes >= GIB) return numfmt::fixed(bytes / GIB, 0) + " GB";
    return numfmt::fixed(bytes / MIB, 0) + " MB";
}

// The first NVIDIA record whose name stands in the adapter's name.
const Rec* nvidia_of(const Rec& adapter, const Rec& nvidia) {
    const std::string name = rec::str(rec::get(adapter, "name"));
    if (name.empty()) return nullptr;
    for (const Rec& n : nvidia) {
        const std::string nn = rec::str(rec::get(n, "name"));
        if (!nn.empty() && name.find(nn) != std::string::npos) return &n;
    }
    return nullptr;
}

}  // namespace

void App::_show_graphics() {
    const Rec adapters = rec::as_list(rec::get(data, "adapters"));
    const Rec nvidia = rec::as_list(rec::get(data, "nvidia"));
    if (!gpu_cards) return;
    ui::destroy_children(gpu_cards);
    auto* frame = new QWidget(gpu_cards);
    ui::pack(frame, {ui::Side::top, ui::Fill::x});
    QGridLayout* g = ui::grid_of(frame);

    for (std::size_t i = 0; i < adapters.size() && i < 3; ++i) {
        const Rec& a = adapters[i];
        const int col = static_cast<int>(i);
        g->setColumnStretch(col, 1);
        const Rec* nv = nvidia_of(a, nvidia);
        const double vram = vtext::num0(rec::get(a, "vram"));
        const bool dedicated = nv || vram >= DEDICATED_BYTES;

        auto* card =
            new ui::Card(frame, vtext::plain_or(rec::get(a, "name"), "Graphics"), C["gpu"], "", "gpu");
        card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // equal shares of the width
        ui::grid(card, 0, col, "nsew", ui::padx(4, 4));
        card->set_badge("info", dedicated ? "Dedicated" : "Integrated");

        std::vector<ui::KvRow> rows;
        rows.push_back({"Maker", vtext::plain_or(rec::get(a, "vendor"), "?")});
        rows.push_back({"Video memory", vram != 0 ? vram_text(vram) : "Shared with system RAM"});
        rows.push_back({"Driver", vtext::plain(rec::get(a, "driver")) + " (" +
                                      vtext::plain(rec::get(a, "date"), "") + ")"});
        rows.push_back({"Display", rec::is_empty(a, "hz") ? "Not driving a display"
                                                          : vtext::plain(rec::get(a, "res"), "") + " @ " +
                                                                vtext::plain(rec::get(a, "hz")) + " Hz"});
        if (nv) {
            const Rec& n = *nv;
            rows.push_back({"VBIOS", vtext::plain_or(rec::get(n, "vbios_version"), "?")});
            rows.push_back({"Max clocks", rec::is_empty(n, "clocks.max.gr")
                                              ? "?"
                                              : "GPU " + whole(rec::get(n, "clocks.max.gr")) +
                                                    " MHz · memory " + whole(rec::get(n, "clocks.max.mem")) +
                                                    " MHz"});
            rows.push_back({"PCIe link", rec::is_empty(n, "pcie.link.gen.max")
                                             ? "?"
                                             : "Gen " + whole(rec::get(n, "pcie.link.gen.max")) + " x" +
                                                   whole(rec::get(n, "pcie.link.width.max")) + " (now Gen " +
                                                   whole(rec::get(n, "pcie.link.gen.current")) + " x" +
                                                   whole(rec::get(n, "pcie.link.width.current")) +
                                                   ", idle saves power)"});
            rows.push_back({"Power limit", rec::is_empty(n, "power.limit")
                                               ? "Set by the laptop"
                                               : whole(rec::get(n, "power.limit")) + " W"});
        }
        ui::kv(card->body, rows, 330);
        // The rows stay together at the top of a card that is as tall as a longer neighbour.
        ui::grid_of(card->body)->setRowStretch(static_cast<int>(rows.size()), 1);
    }
}
