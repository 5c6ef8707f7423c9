#pragma once
// Helpers for the drive card tests: a drive card made as the Storage tab makes it, and what
// a painted card shows.
#include <QGridLayout>
#include <QtTest>

#include "app/App.h"
#include "app/ui.h"
#include "drives/vesk_drive_card.h"

namespace drivekit {

using vesk_disk_smart::SmartPair;
using vesk_disk_view::DriveCard;

// A new drive card for `dk` at the end of the Storage tab, listed in App::drive_cards.
inline DriveCard* card(App& app, const Rec& dk) {
    auto* c = new DriveCard(app.drv_tab, rec::str(rec::get(dk, "name")), ui::C["drives"], "", "drives");
    ui::pack(c, {ui::Side::top, ui::Fill::x, false, ui::pady(0, 8)});
    c->dk = dk;
    app.drive_cards.push_back(c);
    return c;
}

// The label of `w` named `name`, or null.
inline ui::Label* named(QWidget* w, const char* name) {
    return w ? w->findChild<ui::Label*>(name) : nullptr;
}

inline QString text_of(QWidget* w, const char* name) {
    ui::Label* l = named(w, name);
    return l ? l->text() : QString();
}

// The SMART table's rows as "label = value", with " !" after a row that is not ok.
inline QStringList smart_rows(DriveCard* c) {
    QStringList out;
    auto* table = c->body->findChild<QWidget*>("smart_table");
    auto* g = table ? qobject_cast<QGridLayout*>(table->layout()) : nullptr;
    if (!g) return out;
    for (int r = 0; r < g->rowCount(); ++r) {
        auto cell = [&](int col) {
            QLayoutItem* it = g->itemAtPosition(r, col);
            return it ? qobject_cast<ui::Label*>(it->widget()) : nullptr;
        };
        ui::Label *dot = cell(0), *key = cell(1), *value = cell(2);
        if (!dot || !key || !value) continue;
        out << key->text() + " = " + value->text() + (dot->text_color() == ui::C["bad"] ? " !" : "");
    }
    return out;
}

// The alarm banner's heading and text, empty without a banner.
inline QStringList alarm(DriveCard* c) {
    QStringList out;
    if (!c->alarm) return out;
    for (ui::Label* l : c->alarm->findChildren<ui::Label*>()) out << l->text();
    return out;
}

inline QString badge(DriveCard* c) {
    return c->badge->text().trimmed();
}

// What the overall verdict reads for disk `number`: "state: text", or "" without an item.
inline QString problem(const App& app, const std::string& number) {
    if (!app.drive_problems) return "";
    auto it = app.drive_problems->find(number);
    if (it == app.drive_problems->end()) return "";
    return QString::fromStdString(it->second.state + ": " + it->second.text);
}

}  // namespace drivekit
