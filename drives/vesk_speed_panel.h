#pragma once
// The drive speed test card.
// placeholder: the card's menu, run and result come with the drive test cards; the card
// shows its title and description, and sweeps what a killed test left behind (the engine
// is drives/vesk_disk_speed).
#include "app/App.h"
#include "app/ui.h"
#include "drives/vesk_disk_speed.h"

namespace vesk_speed_panel {

// Deletes what a killed speed test left behind (the engine leaves a running test alone).
inline void _remove_leftover() {
    try {
        spd::remove_leftovers();
    } catch (...) {
    }
}

// placeholder: builds the "Drive speed test" card below what `parent` holds.
inline void build(App& app, QWidget* parent) {
    auto* card = new ui::Card(
        parent, "Drive speed test", ui::C["drives"],
        "How fast the drive reads and writes, the same numbers disk benchmark apps show. It writes "
        "one 1 GB test file, reads it back and deletes it; your own files are not touched. About "
        "20 seconds.",
        "drives");
    ui::pack(card, {ui::Side::top, ui::Fill::x, false, ui::pady(0, 8)});
    app.speed_card = card;
    _remove_leftover();
    if (!app.speed_results) app.speed_results = Rec::object();
}

// placeholder: refills the card's drive menu from App::data["disks"]; the card has no menu yet.
inline void fill_menu(App&) {}

// placeholder: true while a speed test's worker thread runs.
inline bool running(App&) {
    return false;
}

// Stops a running speed test and waits up to `secs` for it to delete its file.
inline void stop_and_wait(App&, double secs = 4.0) {
    (void)secs;
}

}  // namespace vesk_speed_panel

namespace speedp = vesk_speed_panel;
