#pragma once
// Helpers for the result-view tests: a shown main window whose inventory readers the test
// chooses, readers held until the test lets them answer, and look-ups of what a page shows.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <QLayout>
#include <QtTest>

#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_guard.h"
#include "tests/testkit/testkit.h"

namespace viewkit {

// A main window on a sandboxed profile, shown at 1320 x 880, with no inventory readers of
// its own: its first check (200 ms after start) has run and found nothing.
struct Window {
    testkit::Sandbox box;
    App app;
    explicit Window(const std::string& profile = "default") : box(profile) {
        app.inventory.clear();
        app.root->resize(1320, 880);
        app.root->show();
        QTest::qWait(260);
    }
};

// Readers that wait until the test opens their gate. Shared with the worker threads, so
// it outlives a test that ends early.
struct Gates {
    std::mutex m;
    std::condition_variable cv;
    std::set<std::string> open;

    void release(const std::string& key) {
        {
            std::lock_guard<std::mutex> g(m);
            open.insert(key);
        }
        cv.notify_all();
    }
    void release_all() {
        for (const char* k : {"battery", "battery_live", "disks", "system", "memory", "adapters", "nvidia"})
            release(k);
    }
    void wait(const std::string& key) {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return open.count(key) > 0; });
    }
};

// Nothing waits for its turn on the UI thread: every answer that came in has been shown,
// the overall verdict included.
inline bool settled() {
    return guard::Pacer::instance().waiting() == 0;
}

// The seven jobs answering `values[key]` (null for a key it lacks) once the gate opens.
inline std::vector<App::InventoryJob> gated(const std::shared_ptr<Gates>& gates, const Rec& values) {
    std::vector<App::InventoryJob> jobs;
    for (const auto& [key, reader] : App::default_inventory()) {
        (void)reader;
        Rec v = rec::get(values, key);
        jobs.push_back({key, [gates, key = key, v] {
                            gates->wait(key);
                            return v;
                        }});
    }
    return jobs;
}

// The seven jobs answering at once.
inline std::vector<App::InventoryJob> answering(const Rec& values) {
    auto gates = std::make_shared<Gates>();
    gates->release_all();
    return gated(gates, values);
}

// The widgets that `parent`'s stacking layout holds, in packing order.
inline std::vector<QWidget*> packed(QWidget* parent) {
    std::vector<QWidget*> out;
    if (QLayout* l = parent->layout())
        for (int i = 0; i < l->count(); ++i)
            if (QWidget* w = l->itemAt(i)->widget()) out.push_back(w);
    return out;
}

// The titles of the cards packed directly into `parent`, in order.
inline QStringList card_titles(QWidget* parent) {
    QStringList out;
    for (QWidget* w : packed(parent))
        if (auto* c = qobject_cast<ui::Card*>(w)) out << c->title_lbl->text();
    return out;
}

// The texts of every label under `w`, in creation order.
inline QStringList texts(QWidget* w) {
    QStringList out;
    for (ui::Label* l : w->findChildren<ui::Label*>()) out << l->text();
    return out;
}

inline ui::Label* label_with(QWidget* w, const QString& text) {
    for (ui::Label* l : w->findChildren<ui::Label*>())
        if (l->text() == text) return l;
    return nullptr;
}

// The key/value rows that kv() drew into `body`: key text to value label.
inline std::vector<std::pair<QString, ui::Label*>> kv_rows(QWidget* body) {
    std::vector<std::pair<QString, ui::Label*>> out;
    auto* g = qobject_cast<QGridLayout*>(body->layout());
    if (!g) return out;
    for (int r = 0; r < g->rowCount(); ++r) {
        QLayoutItem* k = g->itemAtPosition(r, 0);
        QLayoutItem* v = g->itemAtPosition(r, 1);
        if (!k || !v) continue;
        auto* kl = qobject_cast<ui::Label*>(k->widget());
        auto* vl = qobject_cast<ui::Label*>(v->widget());
        if (kl && vl) out.emplace_back(kl->text(), vl);
    }
    return out;
}

// The value label of the row `key`, or null.
inline ui::Label* kv_value(QWidget* body, const QString& key) {
    for (auto& [k, v] : kv_rows(body))
        if (k == key) return v;
    return nullptr;
}

inline QStringList kv_keys(QWidget* body) {
    QStringList out;
    for (auto& [k, v] : kv_rows(body)) out << k;
    return out;
}

inline Rec json(const char* text) {
    return *rec::parse(text);
}

}  // namespace viewkit
