// The video capture module: OpenCV's capture back ends behind a small C interface. The
// camera layer loads it only when a camera is opened, so the program (and every worker
// process started from it) does not load the capture libraries at start.
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/videoio.hpp>

#include "platform/linux/videoio/capture_module.h"

extern "C" {

void* vesk_cap_open_file(const char* path) {
    auto* cap = new cv::VideoCapture();
    if (cap->open(path, cv::CAP_ANY) && cap->isOpened()) return cap;
    delete cap;
    return nullptr;
}

void* vesk_cap_open_device(int index) {
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    auto* cap = new cv::VideoCapture();
    if (cap->open(index, cv::CAP_V4L2) && cap->isOpened()) return cap;
    delete cap;
    return nullptr;
}

int vesk_cap_set(void* cap, int prop, double value) {
    return static_cast<cv::VideoCapture*>(cap)->set(prop, value);
}

double vesk_cap_get(void* cap, int prop) {
    return static_cast<cv::VideoCapture*>(cap)->get(prop);
}

int vesk_cap_read(void* cap, cv::Mat* frame) {
    return static_cast<cv::VideoCapture*>(cap)->read(*frame);
}

void vesk_cap_release(void* cap) {
    auto* c = static_cast<cv::VideoCapture*>(cap);
    c->release();
    delete c;
}

}  // extern "C"
