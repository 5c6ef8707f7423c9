#include "handson/vesk_health_camera.h"

#include <opencv2/core/mat.hpp>

namespace vesk_health_camera {

std::unique_ptr<win::VideoCapture> open_camera(int index) {
    for (int api : {win::CAP_DSHOW, win::CAP_MSMF}) {
        auto cap = std::make_unique<win::VideoCapture>(index, api);
        if (cap->isOpened()) {
            cap->set(win::CAP_PROP_FRAME_WIDTH, 1280);
            cap->set(win::CAP_PROP_FRAME_HEIGHT, 720);
            cv::Mat frame;
            if (cap->read(frame)) return cap;
        }
        cap->release();
    }
    return nullptr;
}

}  // namespace vesk_health_camera
