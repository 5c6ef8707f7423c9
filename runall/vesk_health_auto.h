#pragma once
// "Run all tests" / "Quick check" and the surface-scan controls of the Storage tab.
// placeholder: the sequencer and the scan card come with their own work; until then the
// card shows its title and description, and the stop and running checks reach the scan
// engine (drives/vesk_disk_surface) through App::surf_scan.
#include <string>

#include <QPointer>
#include <QTimer>

#include "app/App.h"
#include "app/ui.h"
#include "drives/vesk_disk_surface.h"

namespace vesk_health_auto {

class AutoRunner {
  public:
    explicit AutoRunner(App* app) : app(app) {}
    App* app;
    bool active = false;
    // placeholder: the run-all sequence comes with the sequencer; until then nothing runs.
    void start(const std::string& mode = "full") { ui::log("Run all tests (" + mode + "): not built yet"); }
    void stop() { ui::log("Stopping the test run: not built yet"); }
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

// placeholder: refills the scan card's drive menu from App::data["disks"]; the card has no
// menu yet.
inline void drives_refreshed(App&) {}

// True while App::surf_scan holds a scan whose state is "running".
inline bool surface_running(App& app) {
    return app.surf_scan && app.surf_scan->state() == "running";
}

// Asks the scan in App::surf_scan to stop; returns at once (the scan's poll sees the end).
inline void stop_surface(App& app) {
    if (app.surf_scan) app.surf_scan->stop();
}

// placeholder: the surface scan comes with the drive tests; until then nothing starts.
inline void start_surface(App&, const std::string& mode, int seconds = 60, bool quiet = false) {
    (void)seconds;
    (void)quiet;
    ui::log("Bad-sector scan (" + mode + "): not built yet");
}

// Shows the main tab view's page `name`, and selects it once more 180 ms later if it is
// still the page shown, so that its layout is drawn.
inline void goto_tab(App& app, const std::string& name) {
    if (!app.tabs || app.tabs->get() == name) return;
    app.tabs->set(name);
    QPointer<ui::TabView> tabs = app.tabs;
    QTimer::singleShot(180, tabs, [tabs, name] {
        if (tabs && tabs->get() == name) tabs->set(name);
    });
}

}  // namespace vesk_health_auto

namespace auto_ = vesk_health_auto;
