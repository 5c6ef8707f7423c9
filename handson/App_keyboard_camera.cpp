// The Tests tab's keyboard and webcam tests: each opens its window, and what the window
// hands back becomes the test's verdict.
#include <string>

#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_format.h"
#include "handson/vesk_health_camera.h"
#include "handson/vesk_health_tests.h"

// Opens the keyboard or camera window and hands it back to the caller at once; the verdict is
// stored later, from the callback given to open. The keyboard is judged by the share of keys
// pressed, the camera by the tester's answer. A camera window closed without an answer stores
// nothing, while a keyboard window closed with no key pressed stores "unknown".
std::shared_ptr<tests::KeyboardTest> App::run_keyboard() {
    return tests::KeyboardTest::open(root, false, [this](const tests::KeyboardResult& r) {
        if (r.tested == 0) {
            _set_test("keyboard", "unknown", "not tested", "Not tested: no keys were pressed.");
            return;
        }
        // At least 95% of the keys must have been pressed: of 84 keys, 80 give "good" and 79 give
        // "warn".
        const std::string verdict = r.tested >= 0.95 * r.total ? "good" : "warn";
        const std::string short_text =
            numfmt::integer(r.tested) + " of " + numfmt::integer(r.total) + " keys work";
        std::string detail;
        if (!r.missing.empty()) {
            detail = " · not pressed: ";
            // The text names at most 14 missing keys, then "…"; the stored record below keeps the
            // full list.
            for (std::size_t i = 0; i < r.missing.size() && i < 14; ++i)
                detail += (i ? ", " : "") + r.missing[i];
            if (r.missing.size() > 14) detail += "…";
        }
        _set_test("keyboard", verdict, short_text, short_text + detail, Rec{{"missing", r.missing}});
    });
}

std::shared_ptr<cam::CameraTest> App::run_camera(std::optional<int> auto_) {
    _badge_running("camera", "Look at the camera window, then answer Looks good or Problem.");
    return cam::CameraTest::open(
        root,
        [this](const Rec& r) {
            const Rec& ok = rec::get(r, "ok");
            // The answer has three states: true, false, and anything else for no answer. The
            // get<bool>() below relies on this check.
            if (!ok.is_boolean()) {
                // Closed without an answer: nothing is stored, and the card, which showed this
                // run, shows the earlier result again, or that the test has not run.
                _restore_test_card("camera");
                return;
            }
            // A missing or zero width means no frame size is known, so the text says "no picture"
            // instead of "0×…".
            const auto width = rec::whole(rec::get(r, "width"));
            const std::string res = width && *width != 0
                                        ? numfmt::integer(*width) + "×" + rec::text(rec::get(r, "height")) +
                                              ", " + rec::text(rec::get(r, "fps")) + " fps"
                                        : "no picture";
            if (ok.get<bool>()) {
                std::string summary = "Camera works · " + res;
                if (rec::get(r, "name").is_string()) summary += " · " + rec::str(rec::get(r, "name"));
                _set_test("camera", "good", "Works · " + res, summary);
                return;
            }
            std::string why = "no picture";
            // A black picture is named first, even when frames arrived. Frames that were not black
            // leave the tester's own judgement as the reason, and no frames at all keep "no
            // picture".
            if (rec::get(r, "black") == Rec(true))
                why = "black picture (shutter closed or camera off)";
            else if (rec::whole(rec::get(r, "frames")).value_or(0) != 0)
                why = "the tester saw a problem";
            _set_test("camera", "bad", "Problem", "Camera problem: " + why);
        },
        auto_);
}
