#include "sim/vesk_sim_camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vesk_sim {

std::optional<SyntheticCamera> synthetic_camera(const Rec& entry) {
    const Rec& s = rec::get(entry, "synthetic");
    if (!s.is_object()) return std::nullopt;
    SyntheticCamera c;
    c.width = static_cast<int>(
        std::clamp<std::int64_t>(rec::whole(rec::get(s, "width")).value_or(c.width), 16, 4096));
    c.height = static_cast<int>(
        std::clamp<std::int64_t>(rec::whole(rec::get(s, "height")).value_or(c.height), 16, 4096));
    c.fps = std::clamp(rec::num(rec::get(s, "fps")).value_or(c.fps), 1.0, 240.0);
    c.brightness = std::clamp(rec::num(rec::get(s, "brightness")).value_or(c.brightness), 0.0, 255.0);
    c.dark_share = std::clamp(rec::num(rec::get(s, "dark_share")).value_or(0.0), 0.0, 1.0);
    if (auto n = rec::whole(rec::get(s, "frames"))) c.frames = std::max<long>(0, static_cast<long>(*n));
    const Rec& first = rec::get(s, "first_read_fails");
    if (first.is_boolean() && first.get<bool>()) c.first_read_fails = "all";
    if (first.is_string()) c.first_read_fails = first.get<std::string>();
    if (rec::get(s, "backends").is_array()) {
        c.backends.clear();
        for (const Rec& b : rec::get(s, "backends"))
            if (b.is_string()) c.backends.push_back(b.get<std::string>());
    }
    c.open_delay = std::clamp(rec::num(rec::get(s, "open_delay")).value_or(0.0), 0.0, 60.0);
    return c;
}

bool synthetic_dark(const SyntheticCamera& cam, long k) {
    // Evenly spread: frame k is dark when it takes the running count of dark frames up.
    return std::floor((k + 1) * cam.dark_share + 1e-9) > std::floor(k * cam.dark_share + 1e-9);
}

void synthetic_frame(const SyntheticCamera& cam, long k, std::vector<unsigned char>& bgr) {
    const std::size_t w = static_cast<std::size_t>(cam.width), h = static_cast<std::size_t>(cam.height);
    bgr.resize(w * h * 3);
    if (synthetic_dark(cam, k)) {
        std::memset(bgr.data(), 2, bgr.size());
        return;
    }
    // Eight bars: white, yellow, cyan, green, magenta, red, blue, black (BGR), whose mean is
    // half of full scale; scaled so the frame's mean is the camera's brightness.
    static const unsigned char BARS[8][3] = {{255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0},
                                             {255, 0, 255},   {0, 0, 255},   {255, 0, 0},   {0, 0, 0}};
    const double scale = std::min(2.0, cam.brightness / 127.5);
    std::vector<unsigned char> row(w * 3);
    for (std::size_t x = 0; x < w; ++x)
        for (int ch = 0; ch < 3; ++ch)
            row[x * 3 + ch] = static_cast<unsigned char>(std::min(255.0, BARS[x * 8 / w][ch] * scale));
    for (std::size_t y = 0; y < h; ++y) std::memcpy(bgr.data() + y * w * 3, row.data(), row.size());
    // A square that moves a little with every frame, so the picture is visibly live.
    const std::size_t side = std::max<std::size_t>(8, std::min(w, h) / 8);
    const std::size_t x0 = static_cast<std::size_t>(k * 7) % (w - side), y0 = (h - side) / 2;
    const auto grey = static_cast<unsigned char>(std::min(255.0, 128 * scale));
    for (std::size_t y = y0; y < y0 + side; ++y) std::memset(bgr.data() + (y * w + x0) * 3, grey, side * 3);
}

}  // namespace vesk_sim
