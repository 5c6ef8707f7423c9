#pragma once
// "Run all tests" / "Quick check" and the surface-scan controls of the Storage tab.
// placeholder: the sequencer and the surface scan come with their own work; these do nothing.
class App;

namespace vesk_health_auto {

class AutoRunner {
public:
    explicit AutoRunner(App* app) : app(app) {}
    App* app;
    bool active = false;
};

// Asks a running surface scan to stop; returns at once.
inline void stop_surface(App&) {}

}  // namespace vesk_health_auto

namespace auto_ = vesk_health_auto;
