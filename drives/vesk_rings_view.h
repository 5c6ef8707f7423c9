#pragma once
// The result rings under the bad-sector scan's block map: PERFORMANCE and DISK HEALTH with
// their grade words and explanations, the verdict line below them, and the count-up that
// brings a fresh result in. UI thread only.
#include <optional>
#include <string>

#include "drives/vesk_rings_result.h"

class App;
class QWidget;
namespace vesk_disk_surface {
class SurfaceScan;
}

namespace vesk_disk_rings {

// Makes an empty, unplaced rings holder in `parent` and keeps it as App::rings_box.
void build(App& app, QWidget* parent);
// Scores the ended scan's drive and draws both rings and the verdict into the holder (placed
// on first use), counting up in 14 steps 35 ms apart when `animate`. Nothing, without
// scoring, when there is no living holder. A scoring failure reaches the caller.
std::optional<RingsResult> show(App& app, const vesk_disk_surface::SurfaceScan& scan, bool animate = true);
// Takes the rings down, until the next `show`.
void hide(App& app);
// The grade word of a ring: "Excellent" from 90, "Good" from 75, "Fair" from 55, "Poor"
// from 35, "Failing" below.
std::string grade_word(double v);
// The value a count-up shows at step `i` of `steps` towards `final`: "87%".
std::string step_text(double final, int i, int steps);

}  // namespace vesk_disk_rings
