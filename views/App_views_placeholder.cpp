// placeholder: the result views, the test-result record and the results window come with
// the result views work. Until then the inventory draws nothing, a result is only
// stored, and the Tests done card lists every test as not run.
#include "app/App.h"
#include "app/ui_dialogs.h"
#include "app/ui.h"

void App::_show(const std::string&) {}

void App::_refresh_tests_summary() {
    if (!c_tests_sum) return;
    QWidget* body = c_tests_sum->body;
    ui::destroy_children(body);
    int i = 0, done = 0;
    for (const auto& [key, name] : TEST_NAMES) {
        const Rec& r = rec::get(results, key);
        if (!rec::is_empty(r)) ++done;
        std::string state = rec::str(rec::get(r, "verdict"), "unknown");
        std::string text = rec::is_empty(r) ? "not run" : rec::str(rec::get(r, "short"));
        auto* cell = new QWidget(body);
        ui::pack(new ui::Label(cell, "●", ui::font(11), ui::STATE_COL.get(state, ui::C["muted"])), {ui::Side::left});
        ui::pack(new ui::Label(cell, name, ui::font(11, true), ui::C["text"]),
                 {ui::Side::left, ui::Fill::none, false, ui::padx(6, 0)});
        ui::pack(new ui::Label(cell, text, ui::font(11), ui::C["muted"]),
                 {ui::Side::left, ui::Fill::none, false, ui::padx(6, 0)});
        ui::grid(cell, i / 2, i % 2, "w", ui::pady(1, 1));
        ++i;
    }
    ui::grid_of(body)->setColumnStretch(0, 1);
    ui::grid_of(body)->setColumnStretch(1, 1);
    c_tests_sum->set_badge("info", std::to_string(done) + " / " + std::to_string(TEST_NAMES.size()) + " done");
}

void App::_set_test(const std::string& key, const std::string& verdict, const std::string& short_text,
                    const std::string& detail, const Rec& extra) {
    Rec r{{"verdict", verdict}, {"short", short_text}, {"summary", detail}, {"ok", verdict == "good"}};
    for (const auto& item : extra.items()) r[item.key()] = item.value();
    results[key] = r;
}
