#include "app/vesk_selftest.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "core/vesk_guard.h"
#include "core/vesk_text.h"
#include "engine/vesk_health_engine.h"
#include "engine/vesk_health_memory.h"
#include "handson/vesk_health_camera.h"
#include "kit/ui_core.h"
#include "platform/win_types.h"
#include "sensors/vesk_sensor_service.h"

namespace ui {

namespace {

// A reader's result as it goes into the report: records unchanged, none as null, lists
// element by element.
Rec as_rec(const Rec& v) {
    return v;
}
template <class T>
Rec as_rec(const std::optional<T>& v) {
    return v ? as_rec(*v) : Rec();
}
template <class T>
Rec as_rec(const std::vector<T>& v) {
    Rec out = Rec::array();
    for (const auto& x : v) out.push_back(as_rec(x));
    return out;
}
template <class T>
Rec as_rec(const T& v) {
    return Rec(v);
}

// Runs one step; a failure leaves "ERROR " and its message under the step's key.
template <class F>
void step(Rec& report, const std::string& key, F&& f) {
    try {
        report[key] = as_rec(f());
    } catch (...) {
        report[key] = _error_text(std::current_exception());
    }
}

void sleep_s(double s) {
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

// The sensor reader's path and, when it starts, the package temperature and the number of
// sensors after its first readings. A failure goes under the key being filled; what was
// collected before stays, and the reader is ended in every case.
void sensor_step(Rec& report) {
    std::string key = "sensor_reader";
    std::unique_ptr<sens::SensorService> svc;
    try {
        svc = std::make_unique<sens::SensorService>();
        report["sensor_reader"] = as_rec(sens::reader_path());
        key = "cpu_temps";
        if (!svc->start()) return;
        for (int i = 0; i < 40; ++i) {
            sleep_s(0.5);
            if (!svc->snapshot().empty()) break;
        }
        sleep_s(4.0);
        report["cpu_temps"] = as_rec(svc->cpu_temps().first);
        key = "sensor_count";
        report["sensor_count"] = svc->snapshot().size();
    } catch (...) {
        report[key] = _error_text(std::current_exception());
    }
    if (svc) svc->stop();
}

Rec camera_step() {
    std::unique_ptr<win::VideoCapture> cap = vesk_health_camera::open_camera(0);
    if (!cap) return "no camera opened";
    cv::Mat frame;
    bool ok = cap->read(frame);
    Rec shape;
    if (!frame.empty()) {
        shape = Rec::array({frame.rows, frame.cols});
        if (frame.channels() > 1) shape.push_back(frame.channels());
    }
    cap->release();
    return Rec{{"ok", ok}, {"shape", shape}};
}

}  // namespace

std::string _error_text(std::exception_ptr e) {
    return "ERROR " + guard::message_of(e);
}

std::string selftest_text(const Rec& report) {
    return win::text_mode(rec::dumps(report, 1));
}

void _selftest(const std::string& out_path) {
    Rec report = Rec::object();
    report["admin"] = is_admin();

    step(report, "battery", eng::battery_info);
    step(report, "disks", eng::disk_info);
    step(report, "system", eng::system_info);
    step(report, "memory", mem::memory_slots);
    step(report, "battery_live", mem::battery_live);
    step(report, "gpu_temps", eng::gpu_temperatures);

    sensor_step(report);
    step(report, "camera", camera_step);
    step(report, "stress", [] { return eng::StressTest(8).run(); });

    std::ofstream f(out_path, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot open " + out_path + " for writing");
    f << selftest_text(report);
    if (!f.flush()) throw std::runtime_error("cannot write " + out_path);
}

}  // namespace ui
