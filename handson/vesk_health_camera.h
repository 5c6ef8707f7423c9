#pragma once
// The webcam test's camera access.
#include <memory>

#include "platform/win_camera.h"

namespace vesk_health_camera {

// Opens camera `index` through DirectShow, else Media Foundation, asking for 1280 x 720.
// Returns the capture once it has delivered a first frame (that frame is dropped), or
// null when no back end gave one; a capture that opened without a frame is released.
// The caller owns the capture and releases it.
std::unique_ptr<win::VideoCapture> open_camera(int index);

}  // namespace vesk_health_camera
