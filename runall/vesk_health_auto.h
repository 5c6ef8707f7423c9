#pragma once
// "Run all tests" / "Quick check" and the surface-scan controls of the Storage tab.
// placeholder: the sequencer and the surface scan come with their own work; these do
// nothing but draw the scan card's title and description.
#include "app/App.h"
#include "app/ui.h"

namespace vesk_health_auto {

class AutoRunner {
  public:
    explicit AutoRunner(App* app) : app(app) {}
    App* app;
    bool active = false;
};

// placeholder: builds the "Bad-sector scan" card below what `parent` holds.
inline void build_surface_panel(App& app, QWidget* parent) {
    auto* card =
        new ui::Card(parent, "Bad-sector scan", ui::C["drives"],
                     "Reads the SSD / hard disk block by block and times every read. Nothing is written to "
                     "it. Unreadable blocks are bad sectors; very slow blocks are weak areas that often go "
                     "bad next. Quick scan samples the whole disk in 1 minute; Full scan reads every block.",
                     "drives");
    ui::pack(card, {ui::Side::top, ui::Fill::x, false, ui::pady(0, 8)});
    app.surf_card = card;
}

// placeholder: true while App::surf_scan holds a scan whose state is "running".
inline bool surface_running(App&) {
    return false;
}

// Asks a running surface scan to stop; returns at once.
inline void stop_surface(App&) {}

}  // namespace vesk_health_auto

namespace auto_ = vesk_health_auto;
