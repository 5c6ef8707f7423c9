#include "stress/vesk_ram_test.h"

#include <QLayout>

#include "app/ui.h"
#include "core/vesk_guard.h"

namespace vesk_ram_test {

namespace {

ui::Label* status_of(App& app) {
    auto it = app.ram_w.find("status");
    return it == app.ram_w.end() ? nullptr : qobject_cast<ui::Label*>(it->second.data());
}

// The end of a run, on the UI thread: its result is recorded once, then shown.
void finished(App& app) {
    auto t = app.ram_test;
    if (t && !t->running() && !t->reported) {
        t->reported = true;
        const Rec r = t->result();
        if (t->state() == "done" && r.is_object() && r.contains("verdict")) {
            app.results["ram"] = r;
            app._refresh_tests_summary();
            if (app._core_keys_in()) app._summary();
        }
    }
    _paint(app);
}

}  // namespace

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
        if (app.ram_test && app.ram_test->running()) _tick(app);  // a new card takes up the running work
    }
    _paint(app);
}

void _start(App& app, std::function<Rec(job::Job&)> body) {
    if (app.ram_test && app.ram_test->running()) return;
    auto t = std::make_shared<RamTest>();
    app.ram_test = t;
    // The worker holds the run and a guarded way back: once the window is gone, nothing.
    App* a = &app;
    job::Job::start(t, "memory test", std::move(body), guard::to_ui(app.root, [a] { finished(*a); }));
    _tick(app);
}

void _tick(App& app) {
    auto it = app.ram_w.find("card");
    if (it == app.ram_w.end() || !it->second) return;
    _paint(app);
    App* a = &app;
    if (app.ram_test && app.ram_test->running()) guard::after(300, it->second, [a] { _tick(*a); });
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
