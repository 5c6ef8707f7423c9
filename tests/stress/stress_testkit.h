#pragma once
// Helpers for the stress-test window tests: a main window on a sandboxed profile whose
// worker processes start from the built program, with the dialog seam on, temperatures
// set as the sensor service's last reading, and the texts of the stress widgets.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QtTest>

#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_guard.h"
#include "kit/ui_dialogs.h"
#include "platform/win_process.h"
#include "sensors/vesk_sensor_service.h"
#include "shared_panels/vesk_progress.h"
#include "tests/testkit/sensor_feed.h"
#include "tests/testkit/testkit.h"

namespace stresskit {

// Makes `cpu` (the package) and `gpu` the window's current temperatures, unsmoothed: a
// fresh sensor service that has read one line.
inline void set_temps(App& app, std::optional<double> cpu, std::optional<double> gpu = std::nullopt) {
    Rec list = Rec::array();
    auto add = [&](const char* hw, const char* hwtype, const char* name, double v) {
        list.push_back(Rec{{"hw", hw},
                           {"hwtype", hwtype},
                           {"type", "Temperature"},
                           {"name", name},
                           {"value", v},
                           {"min", nullptr},
                           {"max", nullptr}});
    };
    if (cpu) add("Intel Core i7-8650U", "Cpu", "CPU Package", *cpu);
    if (gpu) add("NVIDIA GeForce MX150", "GpuNvidia", "GPU Core", *gpu);
    app.sensors = std::make_shared<sens::SensorService>();
    testkit::feed_sensors(*app.sensors, Rec{{"sensors", list}}.dump() + "\n");
}

// A main window on `profile`. Unless `reader` is set, the profile's sensor reader prints
// nothing, so the test's readings are the only ones; the start-up inventory does not run.
struct Window {
    testkit::Sandbox box;
    std::unique_ptr<App> owned;
    App& app;
    std::vector<std::string> reports;  // traces the guard caught

    explicit Window(const std::string& profile = "default", bool reader = false)
        : box(prepare(profile)), owned(make(reader)), app(*owned) {
        guard::set_crash_handler([this](const std::string& trace) { reports.push_back(trace); });
        app.inventory.clear();
        app.root->resize(1320, 880);
        app.root->show();
    }
    ~Window() {
        guard::set_crash_handler({});
        ui::dialog_seam() = ui::DialogSeam();
    }

    static const std::string& prepare(const std::string& profile) {
        testkit::use_app_exe();
        ui::dialog_seam() = ui::DialogSeam();
        ui::dialog_seam().active = true;
        return profile;
    }
    std::unique_ptr<App> make(bool reader) {
        if (!reader) box.write_profile("sensors/lines.jsonl", "");
        return std::make_unique<App>();
    }
};

// The stress card line.
inline QString line(App& app) {
    return app.stress_lbl ? app.stress_lbl->text() : QString();
}

// The badge and result text of a test card.
inline QStringList card_of(App& app, const std::string& key) {
    auto& [card, lbl] = app.test_cards.at(key);
    return {card->badge->text().trimmed(), lbl->text()};
}

// The progress overlay's status line, or "" when none is shown.
inline QString overlay_status(App& app) {
    return app.pp && app.pp->w && app.pp->w->status ? app.pp->w->status->text() : QString();
}

// A child process that stands in for a worker: it runs for `seconds` (0: it has ended
// already when this returns).
inline std::shared_ptr<win::Child> stand_in_worker(double seconds) {
    win::Child::Options opts;
    opts.pipe_stdout = false;
    std::shared_ptr<win::Child> c = win::Child::start({"/bin/sleep", std::to_string(seconds)}, opts);
    if (c && seconds == 0) c->wait(5.0);
    return c;
}

}  // namespace stresskit
