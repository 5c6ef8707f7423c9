// The first inventory: seven reader jobs on daemon threads, their values stored on the UI
// thread and routed to their views, and the overall verdict once the four core keys are in.
#include <exception>

#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_guard.h"
#include "engine/vesk_health_engine.h"

std::vector<App::InventoryJob> App::default_inventory() {
    return {
        {"battery", [] { return eng::battery_info(); }}, {"battery_live", [] { return mem::battery_live(); }},
        {"disks", [] { return eng::disk_info(); }},      {"system", [] { return eng::system_info(); }},
        {"memory", [] { return mem::memory_slots(); }},  {"adapters", [] { return det::gpu_adapters(); }},
        {"nvidia", [] { return det::nvidia_info(); }},
    };
}

bool App::_core_keys_in() const {
    for (const std::string& k : CORE_KEYS)
        if (!data.contains(k)) return false;
    return true;
}

void App::run_checks() {
    data = Rec::object();
    drive_detail = Rec::object();
    drive_smart_seen.clear();
    data_check.clear();
    const int check = ++check_no;

    for (const char* k : {"bat", "dsk", "mem"}) {
        auto it = tile.find(k);
        if (it != tile.end() && it->second) it->second->set("…", "Reading…", "unknown");
    }
    if (verdict) verdict->set_text("");

    // Each worker holds its reader and a guarded way back to the UI thread, nothing else:
    // once the window is gone its value is dropped. Values that come in together are shown
    // one per pass of the event loop.
    for (const auto& [key, reader] : inventory) {
        auto deliver = guard::to_ui_paced(
            root, [this, key = key, check](Rec value) { _arrive(key, check, std::move(value)); });
        guard::daemon("inventory " + key, [key = key, reader = reader, deliver]() mutable {
            Rec value;
            try {
                value = reader();
            } catch (...) {
                std::exception_ptr e = std::current_exception();
                ui::log(key + ": " + guard::message_of(e) + "\n" + guard::trace_of(e, "inventory " + key));
                value = nullptr;
            }
            deliver(std::move(value));
        });
    }
}

void App::_arrive(const std::string& key, int check, Rec value) {
    // A reader of an earlier check that ends late fills a key the current check has not
    // answered yet (its own job replaces the value later), but never replaces a newer value.
    auto it = data_check.find(key);
    if (data.contains(key) && it != data_check.end() && it->second > check) return;
    data[key] = std::move(value);
    data_check[key] = check;
    _show(key);
}

void App::_show(const std::string& name) {
    const Rec v = rec::get(data, name);
    if (name == "battery" || name == "battery_live")
        _show_battery();
    else if (name == "disks")
        _show_drives(rec::is_empty(v) ? Rec::array() : v);
    else if (name == "memory")
        _show_memory(v);
    else if (name == "adapters" || name == "nvidia")
        _show_graphics();
    else if (name == "system")
        _show_system(rec::is_empty(v) ? Rec::object() : v);
    if (_core_keys_in()) _summary_soon();
}

void App::_summary_soon() {
    if (_summary_waiting) return;
    _summary_waiting = true;
    QPointer<QWidget> window = root;
    guard::Pacer::instance().add([this, window] {
        if (!window) return;
        _summary_waiting = false;
        if (_core_keys_in()) _summary();
    });
}
