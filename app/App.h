#pragma once
// The main window object and hub of the program. It is not a widget: the window is its
// field `root`. Every panel, test and view receives the App and keeps its state in the
// App's fields; the methods that a subsystem gives it are defined in that subsystem's
// folder.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QRect>
#include <QWidget>

#include "core/vesk_record.h"

namespace vesk_health_engine {
class StressTest;
class CpuSampler;
}  // namespace vesk_health_engine
namespace vesk_sensor_service {
class SensorService;
}
namespace vesk_health_auto {
class AutoRunner;
}
namespace vesk_ram_test {
class RamTest;
}
namespace vesk_battery_cells {
class CellTest;
}
namespace vesk_disk_surface {
class SurfaceScan;
}
namespace vesk_progress {
class ProgressPanel;
}
namespace win {
class Child;
class StopSignal;
}  // namespace win

class App {
public:
    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Runs the event loop until the main window has been closed.
    void run();
    // The window's close request: stops what runs, in a fixed order, and destroys the window.
    void _close();

    // The window's size and place for a screen of `sw` x `sh`: at most 1320 x 880, centred
    // horizontally, a third of the free height from the top.
    static QRect window_geometry(int sw, int sh);
    // Runs every step in order; a failing step is ignored and does not skip the next.
    static void run_each_quietly(const std::vector<std::function<void()>>& steps);

    // ---- main window shell (app/) ----
    void _build();

    // ---- result views (views/) ----
    void run_checks();

    // ---- progress gateway (shared_panels/) ----
    void _pp_open(const QString& title, const QString& sub, const QString& col, std::function<void()> on_cancel);
    void _pp_upd(std::optional<double> frac, const QString& text);
    void _pp_finish(const std::string& verdict, const QString& short_text, const QString& detail,
                    const QString& popup_msg = QString(), bool popup_ok = true);

    // ---- live sensors (sensors/) ----
    void _start_sensors();

    // ---- fields set by the constructor, in this order ----
    std::string theme;
    QPointer<QWidget> root;
    QPixmap _icon;
    Rec data = Rec::object();
    Rec results = Rec::object();
    Rec hist = Rec{{"cpu", Rec::array()}, {"gpu", Rec::array()}, {"cpuavg", Rec::array()}};
    Rec drive_detail = Rec::object();
    std::shared_ptr<vesk_health_engine::StressTest> stress;
    std::shared_ptr<win::Child> gstress;
    std::shared_ptr<vesk_sensor_service::SensorService> sensors;
    Rec thermal;
    Rec idle = Rec{{"start", nullptr}, {"samples", Rec::array()}, {"load", nullptr}, {"done", false}};
    std::shared_ptr<vesk_health_engine::CpuSampler> _cpu_sampler;
    std::shared_ptr<vesk_ram_test::RamTest> ram_test;
    std::shared_ptr<vesk_battery_cells::CellTest> cell_test;
    Rec cell_boots;
    std::shared_ptr<vesk_disk_surface::SurfaceScan> surf_scan;
    std::unique_ptr<vesk_health_auto::AutoRunner> runner;
    std::shared_ptr<vesk_progress::ProgressPanel> pp;

    // ---- fields that later operations create ----
    std::shared_ptr<win::StopSignal> gstop;  // with gstress (graphics stress)

private:
    QObject* close_filter_ = nullptr;
};
