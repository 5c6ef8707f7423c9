#pragma once
// "Run all tests" / "Quick check" (the sequencer is runall/vesk_auto_runner.h) and the
// surface-scan controls of the Storage tab.
#include <string>

#include "app/App.h"
#include "app/ui.h"
#include "drives/vesk_disk_surface.h"
#include "drives/vesk_surface_card.h"
#include "runall/vesk_auto_runner.h"

namespace vesk_health_auto {

// The bad-sector scan card lives in drives/vesk_surface_card; the sequencer and the Tests
// tab reach it through these names.
inline void build_surface_panel(App& app, QWidget* parent) {
    surfc::build_surface_panel(app, parent);
}
inline bool surface_running(App& app) {
    return surfc::surface_running(app);
}
inline void stop_surface(App& app) {
    surfc::stop_surface(app);
}
// Starts a bad-sector scan of the drive chosen on the scan card; `quiet` shows no message
// and no progress panel. False when it did not start.
inline bool start_surface(App& app, const std::string& mode, int seconds = 60, bool quiet = false) {
    return surfc::start_surface(app, mode, seconds, quiet);
}

// Shows the main tab view's page `name` (App::_goto_tab).
inline void goto_tab(App& app, const std::string& name) {
    app._goto_tab(name);
}

}  // namespace vesk_health_auto

namespace auto_ = vesk_health_auto;
