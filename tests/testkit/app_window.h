#pragma once
// A main window on a sandboxed profile, shown at 1320 x 880, without inventory readers,
// its message boxes and questions answered by the dialog seam (no answer queued: Cancel).
// VESK_SHOT_THEME=light opens it in the light theme, for pictures a person looks at.
#include <string>

#include <QtTest>

#include "app/App.h"
#include "kit/ui_dialogs.h"
#include "tests/testkit/testkit.h"

namespace testkit {

struct AppWindow {
    Sandbox box;
    App app;
    explicit AppWindow(const std::string& profile = "default") : box(profile) {
        ui::DialogSeam& seam = ui::dialog_seam();
        seam = ui::DialogSeam{};
        seam.active = true;
        app.inventory.clear();
        app.root->resize(1320, 880);
        app.root->show();
        QTest::qWait(260);
        if (qgetenv("VESK_SHOT_THEME") == "light") {
            app._set_theme("Light");
            QTest::qWait(150);
        }
    }
    ~AppWindow() { ui::dialog_seam() = ui::DialogSeam{}; }
};

}  // namespace testkit
