#include "battery_cells/vesk_battery_cells.h"

#include <QLayout>

#include "app/ui.h"

namespace vesk_battery_cells {

namespace {

ui::Label* status_of(App& app) {
    auto it = app.cell_w.find("status");
    return it == app.cell_w.end() ? nullptr : qobject_cast<ui::Label*>(it->second.data());
}

// The end of a run, once: a finished run's test result is recorded.
void record(App& app, CellTest& t) {
    const Rec r = t.result();
    if (t.state() == "done" && r.is_object() && r.contains("verdict")) {
        app.results["cells"] = r;
        app._refresh_tests_summary();
        if (app._core_keys_in()) app._summary();
    }
}

}  // namespace

job::Card<CellTest> card_of(App& app) {
    App* a = &app;
    return job::Card<CellTest>([a] {
        job::Card<CellTest>::Parts p;
        p.run = &a->cell_test;
        auto it = a->cell_w.find("card");
        p.card = it == a->cell_w.end() ? nullptr : it->second.data();
        p.root = a->root;
        p.paint = [a] { _paint(*a); };
        p.record = [a](CellTest& t) { record(*a, t); };
        p.poll_ms = 400;
        return p;
    });
}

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
    }
    card_of(app).built();
}

void _start(App& app, std::function<Rec(job::Job&)> body) {
    card_of(app).start(std::make_shared<CellTest>(),
                       [&body](CellTest& t) { t.launch("cell check", std::move(body)); });
}

void _tick(App& app) {
    card_of(app).poll();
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
