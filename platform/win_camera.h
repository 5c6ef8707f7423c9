#pragma once
// Cameras: an OpenCV video capture opened on a capture index through a named back end
// (DirectShow, Media Foundation), as the Windows build opens it.
//
// On this platform the profile's machine.json "camera" decides what capture index 0 is
// (a list gives one entry per index; a single entry is index 0 and there is no other):
//   {"video": "camera/webcam.avi"}  a camera whose picture is that video file, looped and
//                                   delivered at the file's frame rate; with "frames": N
//                                   it stops delivering after N frames;
//   "none"                          no camera: nothing opens;
//   "no_frame"                      a camera that opens but never delivers a frame;
//   "host" or no entry              the host's V4L2 device /dev/video<index> when one exists;
//   {"synthetic": {...}}            a paced test picture (sim/vesk_sim_camera.h).
// Every back end the Windows build asks for sees the same cameras. An open capture is a
// handle in the handle table until it is released.
#include <memory>
#include <string>

#include <opencv2/core/mat.hpp>

#include "platform/win_types.h"

namespace win {

// OpenCV's own numbers for the back ends and properties.
inline constexpr int CAP_DSHOW = 700;
inline constexpr int CAP_MSMF = 1400;
inline constexpr int CAP_PROP_FRAME_WIDTH = 3;
inline constexpr int CAP_PROP_FRAME_HEIGHT = 4;
inline constexpr int CAP_PROP_FPS = 5;

class VideoCapture {
  public:
    VideoCapture(int index, int api);
    ~VideoCapture();
    VideoCapture(const VideoCapture&) = delete;
    VideoCapture& operator=(const VideoCapture&) = delete;

    bool isOpened() const;
    // A requested property; a camera keeps its own frame size when it has no such mode.
    bool set(int prop, double value);
    double get(int prop) const;
    // The next frame (BGR, 8 bits a channel); false and an empty frame when none came.
    bool read(cv::Mat& frame);
    void release();
    // The back end the capture opened on ("DSHOW", "MSMF"; "" when it is not open).
    std::string getBackendName() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    HANDLE handle_ = 0;
};

}  // namespace win
