#include "stress/vesk_ram_test.h"

#include <QLayout>

#include "app/ui.h"

namespace vesk_ram_test {

namespace {

ui::Label* status_of(App& app) {
    auto it = app.ram_w.find("status");
    return it == app.ram_w.end() ? nullptr : qobject_cast<ui::Label*>(it->second.data());
}

// The end of a run, once: a finished run's test result is recorded.
void record(App& app, RamTest& t) {
    const Rec r = t.result();
    if (t.state() == "done" && r.is_object() && r.contains("verdict")) {
        app.results["ram"] = r;
        app._refresh_tests_summary();
        if (app._core_keys_in()) app._summary();
    }
}

}  // namespace

job::Card<RamTest> card_of(App& app) {
    App* a = &app;
    return job::Card<RamTest>([a] {
        job::Card<RamTest>::Parts p;
        p.run = &a->ram_test;
        auto it = a->ram_w.find("card");
        p.card = it == a->ram_w.end() ? nullptr : it->second.data();
        p.root = a->root;
        p.paint = [a] { _paint(*a); };
        p.record = [a](RamTest& t) { record(*a, t); };
        p.poll_ms = 300;
        return p;
    });
}

QWidget* live_card(App& app, QWidget* parent) {
    auto it = app.ram_w.find("card");
    if (it == app.ram_w.end() || !it->second || it->second->parentWidget() != parent) return nullptr;
    return it->second;
}

void build_panel(App& app, QWidget* parent) {
    if (QWidget* card = live_card(app, parent)) {
        if (parent->layout()) parent->layout()->removeWidget(card);
        ui::pack(card, {ui::Side::top, ui::Fill::x, false, ui::pady(10, 0)});
    } else {
        auto* c =
            new ui::Card(parent, "Memory test", ui::C["memory"],
                         "Writes test patterns to the free memory and reads every byte back. Nothing on the "
                         "disk is touched.",
                         "memory");
        ui::pack(c, {ui::Side::top, ui::Fill::x, false, ui::pady(10, 0)});
        auto* status = new ui::Label(c->body, "Not run yet.", ui::font(12), ui::C["muted"]);
        status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        status->set_wrap(1100);
        ui::pack(status, {ui::Side::top, ui::Fill::x});
        app.ram_w = {{"card", c}, {"status", status}};
    }
    card_of(app).built();
}

void _start(App& app, std::function<Rec(job::Job&)> body) {
    card_of(app).start(std::make_shared<RamTest>(),
                       [&body](RamTest& t) { t.launch("memory test", std::move(body)); });
}

void _tick(App& app) {
    card_of(app).poll();
}

void _paint(App& app) {
    ui::Label* status = status_of(app);
    if (!status) return;
    auto t = app.ram_test;
    std::string text = "Not run yet.";
    if (t && t->running())
        text = t->phase();
    else if (t && t->state() != "idle")
        text = t->state() == "error" ? t->phase() : rec::str(rec::get(t->result(), "summary"), t->phase());
    status->set_text(text);
}

}  // namespace vesk_ram_test

bool App::_ram_test_running() const {
    return ram_test && ram_test->running();
}
