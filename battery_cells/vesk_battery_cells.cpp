#include "battery_cells/vesk_battery_cells.h"

#include <QLayout>

#include "app/ui.h"
#include "core/vesk_guard.h"

namespace vesk_battery_cells {

namespace {

ui::Label* status_of(App& app) {
    auto it = app.cell_w.find("status");
    return it == app.cell_w.end() ? nullptr : qobject_cast<ui::Label*>(it->second.data());
}

// The end of a run, on the UI thread: its result is recorded once, then shown.
void finished(App& app) {
    auto t = app.cell_test;
    if (t && !t->running() && !t->reported) {
        t->reported = true;
        const Rec r = t->result();
        if (t->state() == "done" && r.is_object() && r.contains("verdict")) {
            app.results["cells"] = r;
            app._refresh_tests_summary();
            if (app._core_keys_in()) app._summary();
        }
    }
    _paint(app);
}

}  // namespace

QWidget* live_card(App& app, QWidget* parent) {
    auto it = app.cell_w.find("card");
    if (it == app.cell_w.end() || !it->second || it->second->parentWidget() != parent) return nullptr;
    return it->second;
}

void build_card(App& app, QWidget* parent, const Rec&, const Rec&) {
    if (QWidget* card = live_card(app, parent)) {
        if (parent->layout()) parent->layout()->removeWidget(card);
        ui::pack(card, {ui::Side::top, ui::Fill::x, false, ui::pady(8, 0)});
    } else {
        auto* c = new ui::Card(
            parent, "Cell check", ui::C["battery"],
            "Windows doesn't report each cell's voltage (only a battery tool wired to the pack can), "
            "so no program can name the bad cell. These checks read the whole pack and look for "
            "the marks a weak cell leaves.",
            "battery");
        ui::pack(c, {ui::Side::top, ui::Fill::x, false, ui::pady(8, 0)});
        auto* status = new ui::Label(c->body, "", ui::font(11), ui::C["muted"]);
        status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        status->set_wrap(1100);
        ui::pack(status, {ui::Side::top, ui::Fill::x});
        app.cell_w = {{"card", c}, {"status", status}};
        if (app.cell_test && app.cell_test->running()) _tick(app);  // a new card takes up the running work
    }
    _paint(app);
}

void _start(App& app, std::function<Rec(job::Job&)> body) {
    if (app.cell_test && app.cell_test->running()) return;
    auto t = std::make_shared<CellTest>();
    app.cell_test = t;
    // The worker holds the run and a guarded way back: once the window is gone, nothing.
    App* a = &app;
    job::Job::start(t, "cell check", std::move(body), guard::to_ui(app.root, [a] { finished(*a); }));
    _tick(app);
}

void _tick(App& app) {
    auto it = app.cell_w.find("card");
    if (it == app.cell_w.end() || !it->second) return;
    _paint(app);
    App* a = &app;
    if (app.cell_test && app.cell_test->running()) guard::after(400, it->second, [a] { _tick(*a); });
}

void _paint(App& app) {
    ui::Label* status = status_of(app);
    if (!status) return;
    auto t = app.cell_test;
    std::string text;
    if (t && t->running())
        text = t->phase();
    else if (t && t->state() != "idle")
        text = t->state() == "error" ? t->phase() : rec::str(rec::get(t->result(), "summary"), t->phase());
    status->set_text(text);
    status->setVisible(!text.empty());
}

}  // namespace vesk_battery_cells

bool App::_cell_test_running() const {
    return cell_test && cell_test->running();
}
