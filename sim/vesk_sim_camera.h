#pragma once
// A synthetic camera of the machine profile: a test picture of a given size and brightness
// delivered at a given frame rate, with dark frames and read failures where the profile
// asks for them. machine.json "camera": {"synthetic": {...}} (or one such entry per
// capture index in a list), every member optional:
//   "width", "height"     frame size (1280 x 720)
//   "fps"                 frames a second (30)
//   "brightness"          the mean value of a picture frame, 0 to 255 (110)
//   "dark_share"          the share of frames that are nearly black (mean 2), spread evenly (0)
//   "frames"              reads that deliver a frame, the opener's test frame included; the
//                         rest fail (no limit)
//   "first_read_fails"    true, or "dshow" / "msmf": the first read on that back end fails
//   "backends"            the back ends that open the camera (["dshow", "msmf"])
//   "open_delay"          seconds that opening takes (0)
#include <optional>
#include <string>
#include <vector>

#include "core/vesk_record.h"

namespace vesk_sim {

struct SyntheticCamera {
    int width = 1280;
    int height = 720;
    double fps = 30;
    double brightness = 110;
    double dark_share = 0;
    long frames = -1;              // -1: no limit
    std::string first_read_fails;  // "", "all", "dshow" or "msmf"
    std::vector<std::string> backends = {"dshow", "msmf"};
    double open_delay = 0;
};

// The synthetic camera of a profile's camera entry, or nothing when the entry is another kind.
std::optional<SyntheticCamera> synthetic_camera(const Rec& entry);
// Whether frame `k` (from 0) of the camera is a dark one.
bool synthetic_dark(const SyntheticCamera& cam, long k);
// Frame `k` as rows of blue, green, red bytes (width x height x 3): colour bars with a
// square that moves from frame to frame, or a nearly black frame.
void synthetic_frame(const SyntheticCamera& cam, long k, std::vector<unsigned char>& bgr);

}  // namespace vesk_sim
