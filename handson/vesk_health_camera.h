#pragma once
// The webcam test: opening a camera, the cameras' names, and the camera window with its
// live picture, frame rate and black-picture warning.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QComboBox>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "core/vesk_record.h"
#include "kit/ui_theme.h"
#include "platform/win_camera.h"

namespace vesk_health_camera {

// Opens camera `index` through DirectShow, else Media Foundation, asking for 1280 x 720.
// Returns the capture once it has delivered a first frame (that frame is dropped), or
// null when no back end gave one; a capture that opened without a frame is released.
// The caller owns the capture and releases it.
std::unique_ptr<win::VideoCapture> open_camera(int index);

// The friendly names of the working cameras, in the order Windows usually numbers them,
// each once; empty on any failure.
std::vector<std::string> camera_names();
// The names in a PowerShell answer: lines trimmed, empty ones and repeats left out.
std::vector<std::string> names_of(const std::string& text);

// The camera window's own colours (it keeps its dark look whatever the theme).
inline const std::string BG = ui::palette("dark")["bg"], PANEL = ui::fixed::camera::PANEL,
                         PANEL2 = ui::fixed::camera::PANEL2, LINE = ui::fixed::camera::LINE,
                         TEXT = ui::fixed::camera::TEXT, TEXT2 = ui::palette("dark")["system"],
                         GOOD = ui::palette("dark")["good"], BAD = ui::palette("dark")["bad"],
                         WARN = ui::palette("dark")["warn"];

// A black picture: more than 20 frames, more than 80 % of them dark.
bool is_black(long frames, long dark);

inline const std::string NO_PICTURE =
    "No picture: the camera is missing, turned off in Windows privacy settings, or used by another app.";
inline const std::string BLACK_PICTURE =
    "The picture is black: open the privacy shutter or the camera switch (often F8/F10 or a slider above the "
    "screen).";

// The camera window. It lives while its window does (the window holds it); a caller that
// keeps it holds a shared pointer. Each start of a camera runs one capture worker, which
// alone owns and releases its capture; a worker whose start was superseded releases its
// capture without showing it.
class CameraTest : public std::enable_shared_from_this<CameraTest> {
  public:
    // The result handed to `on_done`: ok (true, false or null), frames, fps (whole), width,
    // height (or null), black, name (or null).
    using Done = std::function<void(const Rec&)>;
    static std::shared_ptr<CameraTest> open(QWidget* master, Done on_done,
                                            std::optional<int> auto_ = std::nullopt);

    // Ends the test with the tester's answer (none: closed without one); once.
    void finish(std::optional<bool> ok);
    // The result of this moment with the answer `ok`.
    Rec result(std::optional<bool> ok) const;
    void _switch(const std::string& value);
    void _toggle_mirror();
    void _start(int index);
    void _stop();
    void _paint();
    void _auto_tick();
    bool exists() const { return !closed_ && win; }

    // What the capture worker and the window share, under its lock.
    struct Shared;

    Done on_done;
    std::optional<int> auto_;
    bool mirror = true;
    QPointer<QWidget> win;
    QPointer<QLabel> status;
    QPointer<QComboBox> cam_menu;
    QPointer<QLabel> view;
    std::optional<std::chrono::steady_clock::time_point> t_auto;
    std::vector<std::string> names;
    int index = 0;
    QPixmap _tk;  // the picture shown now
    // The counts of the running camera (frames read, dark ones) and its measured rate.
    long frames() const;
    long dark() const;
    std::optional<double> fps() const;

  private:
    CameraTest() = default;
    std::shared_ptr<Shared> sh_;
    bool closed_ = false;
};

}  // namespace vesk_health_camera

namespace cam = vesk_health_camera;
