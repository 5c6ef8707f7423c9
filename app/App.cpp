/*
 * Creates the main window, runs the event loop and takes the window down again. The constructor
 * applies the theme, places the window, fills the state fields, builds the content and schedules
 * the hardware checks and the sensor reader for shortly after. A close request is caught by an
 * event filter and passed to _close, which asks running work to stop, deletes the window and quits
 * the loop. The window is held in a QPointer that reads null once it is gone.
 */
#include "app/App.h"

#include <algorithm>
#include <stdexcept>

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>

#include "app/ui.h"
#include "core/vesk_guard.h"
#include "drives/vesk_speed_panel.h"
#include "engine/vesk_health_engine.h"
#include "platform/win_process.h"
#include "runall/vesk_health_auto.h"
#include "sensors/vesk_sensor_service.h"
#include "sensors/vesk_thermal_profiles.h"
#include "shared_panels/vesk_report.h"

namespace {

// Routes the window manager's close request to App::_close.
class CloseFilter : public QObject {
  public:
    CloseFilter(App* app, QObject* parent) : QObject(parent), app_(app) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && watched == app_->root) {
            event->ignore();
            // Copied to a local because _close deletes the window and with it this filter, its
            // child; nothing after the call may touch a member.
            App* app = app_;
            guard::run("close", [app] { app->_close(); });
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    App* app_;
};

}  // namespace

App::App() {
    // Comes first because the window background below and the widgets made in _build read their
    // colours from the applied palette.
    theme = ui::load_theme();
    ui::apply_theme(theme);
    ui::install_fonts();
    root = new QWidget(nullptr, Qt::Window);
    vesk_report::install(root, ui::APP_NAME, ui::APP_VERSION, ui::LOG_PATH());
    root->setWindowTitle(QString::fromStdString(ui::APP_NAME + " " + ui::APP_VERSION));

    // Sized and placed within the part of the screen that windows may use (without the
    // taskbar), so that the whole window, footer included, is on the screen.
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    const QRect place = window_geometry(avail);
    root->resize(place.size());
    root->move(place.topLeft());
    root->setMinimumSize(window_minimum(avail));
    QPalette pal = root->palette();
    pal.setColor(QPalette::Window, ui::C.q("bg"));
    root->setPalette(pal);
    root->setAutoFillBackground(true);

    _icon = QPixmap::fromImage(ui::logo_image(64));
    if (!_icon.isNull()) {
        root->setWindowIcon(QIcon(_icon));
        QApplication::setWindowIcon(QIcon(_icon));  // the default of every later window
    }

    data = Rec::object();
    results = Rec::object();
    drive_detail = Rec::object();
    sensors = std::make_shared<sens::SensorService>();
    // Matched against an empty record for now; it must be set before _build, which prints the
    // profile's description on the Overview tab.
    thermal = thp::match(Rec::object());
    runner = std::make_unique<auto_::AutoRunner>(this);
    pp = nullptr;

    _build();

    close_filter_ = new CloseFilter(this, root);
    root->installEventFilter(close_filter_);

    ui::log("app start");
    guard::after(200, root, [this] { run_checks(); });
    guard::after(400, root, [this] { _start_sensors(); });
}

App::~App() {
    // After _close the pointer is already null and this deletes nothing.
    delete root.data();
}

void App::run() {
    if (root) root->show();
    QApplication::exec();
}

QRect App::window_geometry(const QRect& avail) {
    const int sw = avail.width(), sh = avail.height();
    // An available area of 1366 x 728 gives w = min(1320, 1326) = 1320 and h = min(880, 658) =
    // 658, placed at x = 46 / 2 = 23 and y = 70 / 3 = 23. The lower bound of 1 keeps the size
    // positive on a tiny area.
    const int w = std::max(1, std::min(1320, sw - 40)), h = std::max(1, std::min(880, sh - 70));
    const int x = ui::floor_div(sw - w, 2), y = std::max(0, ui::floor_div(sh - h, 3));
    return QRect(avail.x() + x, avail.y() + y, w, h);
}

QSize App::window_minimum(const QRect& avail) {
    const QRect g = window_geometry(avail);
    return QSize(std::min(1120, g.width()), std::min(720, g.height()));
}

void App::run_each_quietly(const std::vector<std::function<void()>>& steps) {
    for (const auto& step : steps) {
        try {
            step();
        } catch (...) {
        }
    }
}

void App::_close() {
    // Each stop request is tried on its own and its failure ignored, so one failure cannot
    // leave a later job running (the speed test must still delete its file).
    run_each_quietly({
        [this] {
            if (runner && runner->active) runner->stop();
        },
        [this] {
            if (sensors) sensors->stop();
        },
        [this] { _gpu_close(); },
        [this] {
            if (stress) stress->stop();
        },
        [this] { _stop_cell_test(); },
        [this] { auto_::stop_surface(*this); },
        [this] { speedp::stop_and_wait(*this, 4.0); },
    });
    // The filter is removed first so that a close event raised during the deletion cannot enter
    // _close again.
    if (root) {
        root->removeEventFilter(close_filter_);
        delete root.data();
    }
    QCoreApplication::quit();
}
