// Cameras through OpenCV: the profile's camera (a video file played at its own frame
// rate, no camera, or a camera without frames) or the host's V4L2 device.
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/videoio.hpp>

#include "platform/win_camera.h"
#include "platform/win_handles.h"
#include "sim/vesk_sim.h"

namespace win {

namespace {

struct CaptureObject : HandleObject {};

using Clock = std::chrono::steady_clock;

// The profile's entry for capture index `index`: null when the profile names no camera.
Rec camera_entry(int index) {
    Rec cam = sim::flag("camera");
    if (cam.is_array()) return index >= 0 && static_cast<std::size_t>(index) < cam.size() ? cam[index] : Rec("none");
    if (cam.is_null()) return Rec();
    return index == 0 ? cam : Rec("none");
}

}  // namespace

struct VideoCapture::Impl {
    enum class Kind { none, video, no_frame, device } kind = Kind::none;
    cv::VideoCapture cap;
    double fps = 30.0;
    Clock::time_point next_frame{};
    long frames_left = -1;  // a camera that stops delivering after that many frames
};

VideoCapture::VideoCapture(int index, int api) : impl_(std::make_unique<Impl>()) {
    if (api != CAP_DSHOW && api != CAP_MSMF) return;
    Rec entry = camera_entry(index);
    std::string word = entry.is_string() ? entry.get<std::string>() : "";
    if (entry.is_object()) {
        std::string file = sim::path(rec::str(rec::get(entry, "video")));
        if (!rec::str(rec::get(entry, "video")).empty() && impl_->cap.open(file, cv::CAP_ANY) && impl_->cap.isOpened()) {
            impl_->kind = Impl::Kind::video;
            if (auto n = rec::whole(rec::get(entry, "frames"))) impl_->frames_left = static_cast<long>(*n);
            double f = impl_->cap.get(cv::CAP_PROP_FPS);
            if (f > 0 && f < 1000) impl_->fps = f;
        }
    } else if (word == "no_frame") {
        impl_->kind = Impl::Kind::no_frame;
    } else if (entry.is_null() || word == "host") {
        std::string dev = "/dev/video" + std::to_string(index);
        std::error_code ec;
        if (index >= 0 && std::filesystem::exists(dev, ec)) {
            static std::once_flag quiet;
            std::call_once(quiet, [] { cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR); });
            if (impl_->cap.open(index, cv::CAP_V4L2) && impl_->cap.isOpened()) impl_->kind = Impl::Kind::device;
        }
    }
    if (impl_->kind != Impl::Kind::none) handle_ = register_handle(std::make_shared<CaptureObject>());
}

VideoCapture::~VideoCapture() { release(); }

bool VideoCapture::isOpened() const { return impl_->kind != Impl::Kind::none; }

bool VideoCapture::set(int prop, double value) {
    switch (impl_->kind) {
    case Impl::Kind::device:
        return impl_->cap.set(prop, value);
    case Impl::Kind::video:
    case Impl::Kind::no_frame:
        // The recorded camera has one mode: the request is taken and the size stays.
        return prop == CAP_PROP_FRAME_WIDTH || prop == CAP_PROP_FRAME_HEIGHT;
    default:
        return false;
    }
}

double VideoCapture::get(int prop) const {
    switch (impl_->kind) {
    case Impl::Kind::device:
        return impl_->cap.get(prop);
    case Impl::Kind::video:
        if (prop == CAP_PROP_FPS) return impl_->fps;
        return impl_->cap.get(prop);
    default:
        return 0.0;
    }
}

bool VideoCapture::read(cv::Mat& frame) {
    frame.release();
    switch (impl_->kind) {
    case Impl::Kind::device:
        return impl_->cap.read(frame) && !frame.empty();
    case Impl::Kind::video: {
        if (impl_->frames_left == 0) return false;
        if (impl_->frames_left > 0) --impl_->frames_left;
        // A camera delivers its frames at its own pace: wait for the next frame's time.
        auto now = Clock::now();
        if (impl_->next_frame > now) std::this_thread::sleep_until(impl_->next_frame);
        auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / impl_->fps));
        impl_->next_frame = std::max(impl_->next_frame, now) + period;
        if (!impl_->cap.read(frame) || frame.empty()) {
            impl_->cap.set(cv::CAP_PROP_POS_FRAMES, 0);  // the recording loops
            if (!impl_->cap.read(frame)) frame.release();
        }
        return !frame.empty();
    }
    default:
        return false;
    }
}

void VideoCapture::release() {
    if (impl_->cap.isOpened()) impl_->cap.release();
    impl_->kind = Impl::Kind::none;
    if (handle_) {
        CloseHandle(handle_);
        handle_ = 0;
    }
}

}  // namespace win
