// placeholder: the report commands and the HTML health report come with the report work.
#include "app/App.h"
#include "app/ui.h"
#include "app/ui_dialogs.h"

void App::show_report() {
    for (const char* k : {"battery", "disks", "system", "memory"})
        if (!data.contains(k)) {
            ui::show_box(root, ui::BoxKind::Info, QString::fromStdString(ui::APP_NAME), "Wait a moment until the first check finishes.");
            return;
        }
}
