#pragma once
// Helpers for the live-sensor tests: a main window on a sandboxed profile whose clock the
// test moves, sensor lines fed to its service as if the reader had printed them, and the
// texts of a tile and a tree.

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <QtTest>

#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_clock.h"
#include "core/vesk_guard.h"
#include "platform/win_env.h"
#include "platform/win_handles.h"
#include "platform/win_pipes.h"
#include "sensors/vesk_sensor_service.h"
#include "tests/testkit/sensor_feed.h"
#include "tests/testkit/testkit.h"

namespace sensorkit {

// The wall clock the window and the sensor service read, in seconds since the epoch.
struct Clock {
    std::shared_ptr<std::atomic<double>> t = std::make_shared<std::atomic<double>>(1.7e9);
    Clock() {
        auto at = t;
        vclock::set_source(
            [at] { return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(*at * 1000.0)); });
    }
    ~Clock() { vclock::set_source({}); }
    double now() const { return *t; }
    void advance(double s) { *t = *t + s; }
};

// Runs the service's pump over `bytes` as if the reader had printed them and ended.
inline void feed(sens::SensorService& svc, const std::string& bytes) {
    try {
        testkit::feed_sensors(svc, bytes);
    } catch (...) {
        // A malformed record ends the pump, as it ends the reader's pump in the program.
    }
}

inline Rec sensor(const std::string& hw, const std::string& hwtype, const std::string& type,
                  const std::string& name, const Rec& value, const Rec& min = nullptr,
                  const Rec& max = nullptr) {
    return Rec{{"hw", hw},       {"hwtype", hwtype}, {"type", type}, {"name", name},
               {"value", value}, {"min", min},       {"max", max}};
}
inline std::string line_of(const std::vector<Rec>& records) {
    Rec list = Rec::array();
    for (const auto& r : records) list.push_back(r);
    return Rec{{"sensors", list}}.dump() + "\n";
}

// The first line that the default laptop's sensor reader prints.
inline std::string default_line() {
    std::string all = testkit::read_file(std::string(VESK_PROFILES) + "/default/sensors/lines.jsonl");
    return all.substr(0, all.find('\n') + 1);
}

// A main window whose sensor reader is never found (the program's folder has none), so the
// test alone feeds its service; its start-up timers have not run.
struct Window {
    testkit::Sandbox box;
    Clock clock;
    App app;
    std::vector<std::string> reports;  // traces the guard caught
    explicit Window(const std::string& profile = "default", bool with_reader = false) : box(profile), app() {
        if (!with_reader) win::set_program_path(box.path("bin/Kelvaro_Ombrel"));
        guard::set_crash_handler([this](const std::string& trace) { reports.push_back(trace); });
        app.inventory.clear();
        app.root->resize(1320, 880);
        app.root->show();
    }
    ~Window() {
        // A fall-back query still under way ends before the next window asks its own.
        for (int i = 0; i < 3000 && app._acpi_busy; ++i) QTest::qWait(10);
        guard::set_crash_handler({});
        testkit::use_app_exe();
    }
    // Feeds one line at the window's clock and runs one tick.
    void tick_with(const std::string& line) {
        if (!line.empty()) feed(*app.sensors, line);
        app._sensor_tick();
    }
};

inline QStringList tile_texts(App& app, const std::string& key) {
    ui::Tile* t = app.tile[key];
    if (!t || !t->_last) return {};
    return {QString::fromStdString(std::get<0>(*t->_last)), t->sub->text(),
            QString::fromStdString(std::get<2>(*t->_last))};
}

// The rows of a tree as "text|now|min|max" lines, children indented by two blanks.
inline QStringList tree_rows(QTreeWidget* t) {
    QStringList out;
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
        QString line = QString(depth * 2, ' ') + item->text(0);
        if (!item->text(1).isEmpty()) line += "|" + item->text(1) + "|" + item->text(2) + "|" + item->text(3);
        out << line;
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < t->topLevelItemCount(); ++i) walk(t->topLevelItem(i), 0);
    return out;
}

}  // namespace sensorkit
