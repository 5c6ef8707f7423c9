#pragma once
// "Run all tests" / "Quick check" and the surface-scan controls of the Storage tab.
// placeholder: the sequencer and the scan card come with their own work; until then the
// card shows its title and description, and the stop and running checks reach the scan
// engine (drives/vesk_disk_surface) through App::surf_scan.
#include "app/App.h"
#include "app/ui.h"
#include "drives/vesk_disk_surface.h"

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

// True while App::surf_scan holds a scan whose state is "running".
inline bool surface_running(App& app) {
    return app.surf_scan && app.surf_scan->state() == "running";
}

// Asks the scan in App::surf_scan to stop; returns at once (the scan's poll sees the end).
inline void stop_surface(App& app) {
    if (app.surf_scan) app.surf_scan->stop();
}

}  // namespace vesk_health_auto

namespace auto_ = vesk_health_auto;
