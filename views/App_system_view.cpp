// The System view: the thermal profile of this laptop and its guide line, the header's
// maker and model, and the Overview's "System & security" card.
#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_guard.h"
#include "core/vesk_value_text.h"
#include "sensors/vesk_thermal_profiles.h"

using ui::C;

void App::_show_system(const Rec& s) {
    // The profile is matched first; a failure there costs only the guide line.
    try {
        thermal = thp::match(s);
        std::string guide = thp::describe(thermal);
        if (thermal.source != "model") guide += GUIDE_GENERIC_SUFFIX;
        if (guide_lbl) guide_lbl->set_text(guide);
    } catch (...) {
        ui::log("thermal profile: " + guard::message_of(std::current_exception()));
    }

    const std::string name =
        machine_name(vtext::plain_or(rec::get(s, "maker"), ""), vtext::plain_or(rec::get(s, "model"), ""));
    if (model_lbl) model_lbl->set_text(name.empty() ? "This computer" : name);

    std::string gpus;
    const Rec list = rec::as_list(rec::get(s, "gpus"));
    for (std::size_t i = 0; i < list.size(); ++i)
        gpus += (i ? ", " : "") + vtext::plain(rec::get(list[i], "name"), "");

    const bool activated = rec::get(s, "activation") == "Activated";

    // The security query always reports `tpm_present`; without it (PowerShell missing or
    // failing, or no system record at all) neither the TPM nor BitLocker was reported.
    const bool security_reported = rec::has(s, "tpm_present");
    std::string tpm;
    if (!security_reported) {
        tpm = "Not reported";
    } else if (rec::get(s, "tpm_present") == true) {
        std::string version = vtext::plain(rec::get(s, "tpm_version"));
        tpm = "Present (TPM " + version.substr(0, version.find(',')) + ")";
    } else {
        tpm = ui::is_admin() ? "Off in BIOS or not present" : "Needs administrator";
    }

    std::vector<std::string> volumes, protected_drives;
    for (const Rec& v : rec::as_list(rec::get(s, "bitlocker"))) {
        if (rec::is_empty(v, "drive")) continue;
        volumes.push_back(rec::text(rec::get(v, "drive")));
        if (rec::get(v, "prot") == 1) protected_drives.push_back(volumes.back());
    }
    std::string bitlocker;
    if (!security_reported) {
        bitlocker = "Not reported";
    } else if (volumes.empty()) {
        bitlocker = ui::is_admin() ? "Not in use" : "Needs administrator";
    } else if (protected_drives.empty()) {
        bitlocker = "Off on all drives";
    } else {
        bitlocker = "On for ";
        for (std::size_t i = 0; i < protected_drives.size(); ++i)
            bitlocker += (i ? ", " : "") + protected_drives[i];
    }

    std::vector<ui::KvRow> rows = {
        {"Processor", vtext::plain(rec::get(s, "cpu")) + " · " + vtext::plain(rec::get(s, "cores")) +
                          " cores / " + vtext::plain(rec::get(s, "threads")) + " threads"},
        {"Graphics", gpus.empty() ? "?" : gpus},
        {"Windows",
         ui::KvValue(vtext::plain(rec::get(s, "os")) + " · " + vtext::plain(rec::get(s, "activation")),
                     C[activated ? "good" : "warn"])},
        {"TPM chip", tpm},
        {"BitLocker", bitlocker},
        {"BIOS", vtext::plain_or(rec::get(s, "bios"), "?")},
    };
    if (!c_sys) return;
    ui::kv(c_sys->body, rows, 900);
    // The rows stay together at the top when the card is taller than they are.
    ui::grid_of(c_sys->body)->setRowStretch(static_cast<int>(rows.size()), 1);
    if (activated)
        c_sys->set_badge("good", "Activated");
    else
        c_sys->set_badge("warn", "Check Windows");
}
