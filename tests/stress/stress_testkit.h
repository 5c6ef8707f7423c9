#pragma once
// Helpers for the stress-test window tests: a main window on a sandboxed profile whose
// worker processes start from the built program, with the dialog seam on, temperatures
// set as the sensor service's last reading, and the texts of the stress widgets.
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QtTest>

#include "app/App.h"
#include "app/ui.h"
#include "app/ui_dialogs.h"
#include "core/vesk_guard.h"
#include "platform/win_handles.h"
#include "platform/win_pipes.h"
#include "platform/win_process.h"
#include "sensors/vesk_sensor_service.h"
#include "shared_panels/vesk_progress.h"
#include "tests/testkit/testkit.h"

namespace stresskit {

// Runs `svc`'s pump over `bytes` as if the sensor reader had printed them and ended.
inline void feed(sens::SensorService& svc, const std::string& bytes) {
    win::HANDLE r = 0, w = 0;
    QVERIFY(win::CreatePipe(&r, &w, nullptr, 0));
    std::thread writer([&] {
        win::DWORD done = 0;
        win::WriteFile(w, bytes.data(), static_cast<win::DWORD>(bytes.size()), &done, nullptr);
        win::CloseHandle(w);
    });
    try {
        svc._pump(r);
    } catch (...) {
    }
    writer.join();
    win::CloseHandle(r);
}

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
    feed(*app.sensors, Rec{{"sensors", list}}.dump() + "\n");
}

// The stress widgets of the Tests tab: the "cpu" and "gpu" cards with their buttons, the
// stress card's line and its "Stop test". Made here when the tab has not made them.
inline void ensure_cards(App& app) {
    if (app.test_cards.count("cpu") && app.test_cards.count("gpu") && app.stress_lbl && app.stress_stop)
        return;
    auto* page = new QWidget(app.root);
    auto add = [&](const std::string& key, const std::vector<std::string>& labels) {
        auto* card = new ui::Card(page, key, ui::C[key]);
        auto* lbl = new ui::Label(card->body, "Not run yet", ui::font(11), ui::C["muted"]);
        app.test_cards[key] = {card, lbl};
        auto& btns = app.test_btns[key];
        btns.clear();
        for (const std::string& l : labels) {
            auto* b = new ui::Button(card->body, l, ui::ButtonStyle{});
            if (l == "Stop") {
                b->setEnabled(false);
                b->set_fill(ui::C["panel2"]);
            }
            btns.push_back(b);
        }
    };
    add("cpu", {"Run 60 s", "5 min", "Stop"});
    add("gpu", {"Run 60 s", "10 min", "Stop"});
    app.stress_stop = new ui::Button(page, "Stop test", ui::ButtonStyle{});
    app.stress_stop->setEnabled(false);
    app.stress_stop->set_fill(ui::C["panel2"]);
    app.stress_lbl = new ui::Label(page, "Start a processor or graphics test to see it here.", ui::font(11),
                                   ui::C["text2"]);
}

// A main window on `profile`. The profile's sensor reader prints nothing, so the test's
// readings are the only ones; its start-up inventory does not run.
struct Window {
    testkit::Sandbox box;
    std::unique_ptr<App> owned;
    App& app;
    std::vector<std::string> reports;  // traces the guard caught

    explicit Window(const std::string& profile = "default")
        : box(prepare(profile)), owned(make()), app(*owned) {
        guard::set_crash_handler([this](const std::string& trace) { reports.push_back(trace); });
        app.inventory.clear();
        app.root->resize(1320, 880);
        app.root->show();
        ensure_cards(app);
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
    std::unique_ptr<App> make() {
        box.write_profile("sensors/lines.jsonl", "");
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
