// The battery drain and charger checks of the Tests tab.
#include "handson/App_power_checks.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include <QString>

#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_format.h"
#include "core/vesk_guard.h"
#include "drives/vesk_disk_rings.h"
#include "engine/vesk_health_memory.h"
#include "kit/ui_dialogs.h"
#include "shared_panels/vesk_progress.h"

namespace vesk_health_tests {

// Reads the battery on a worker thread, judges the readings on the UI thread and stores the
// outcome with _set_test. check_drain passes one reading through drain_done to drain_result;
// check_charger collects up to three for charger_result. The two judging functions touch no
// widgets or App state, so their outcome depends on their arguments alone.
const std::string DELL_TIP =
    " On a Dell: restart, press F2 and look at Battery information / AC adapter type. If it says 'Unknown' "
    "or "
    "the laptop warns 'The AC power adapter wattage and type cannot be determined', the adapter or its "
    "centre "
    "pin (or the DC socket) is faulty.";

namespace {

// A charge level as Windows reports it, "?" when it does not (never 0).
std::string pct_text(const std::optional<double>& pct) {
    return pct ? numfmt::fixed(*pct, 0) : "?";
}

std::string volts_text(const Rec& reading) {
    const std::optional<double> v = rec::num(rec::get(reading, "voltage_v"));
    return v ? numfmt::fixed(*v, 1) : "?";
}

}  // namespace

std::optional<PowerResult> drain_result(const Rec& reading) {
    if (!reading.is_object()) return PowerResult{"unknown", "No battery", ""};
    // An empty result tells drain_done to show the unplug message and store nothing, unlike the
    // "No battery" record above.
    if (rec::truthy(rec::get(reading, "on_charger"))) return std::nullopt;
    const std::string w = numfmt::fixed(rec::num(rec::get(reading, "discharge_w")).value_or(0.0), 1);
    const std::optional<double> mins = rec::num(rec::get(reading, "minutes_left"));
    std::string left;
    if (mins) {
        // Whole minutes are split by 60: 135.7 becomes 135, shown as "2 h 15 min left".
        const auto m = static_cast<std::int64_t>(std::floor(*mins));
        left = std::to_string(m / 60) + " h " + std::to_string(m % 60) + " min left";
    }
    const std::string pct = pct_text(rec::num(rec::get(reading, "percent")));
    return PowerResult{
        "info", w + " W" + (mins ? ", about " + left : ""),
        "On battery: using " + w + " W · " + pct + "% charge" + (mins ? " · Windows estimates " + left : "")};
}

PowerResult charger_result(const std::vector<Rec>& reads, bool dell) {
    // Must come first, since reads.back() below needs at least one reading.
    if (reads.empty()) return {"unknown", "No battery", "No battery data: can't check the charger."};
    const Rec& last = reads.back();
    double w = 0.0;
    bool plugged = false;
    // The highest charging power counts, and one reading on the charger is enough to be plugged
    // in, so a single 0 W reading does not hide charging: 0, 12 and 9 W give 12 W. Level and
    // voltage come from the last reading.
    for (const Rec& r : reads) {
        w = std::max(w, rec::num(rec::get(r, "charge_w")).value_or(0.0));
        plugged = plugged || rec::truthy(rec::get(r, "on_charger"));
    }
    const std::optional<double> pct = rec::num(rec::get(last, "percent"));
    const std::string p = pct_text(pct), v = volts_text(last);
    // The tip begins with a space, so it can follow a finished sentence directly; for other makers
    // it adds nothing.
    const std::string tip = dell ? DELL_TIP : "";
    if (!plugged)
        return {"info", "not plugged in",
                "Charger not connected (battery " + p + "%, " + v + " V). Plug it in and press 'Check now'."};
    // Less than 1 W counts as not charging and falls through to the cases below.
    if (w >= 1) {
        // Slow only below 80 %: near full every battery takes less. An unknown level is not
        // taken for a low one.
        const bool slow = w < 10 && pct && *pct < 80;
        return {
            slow ? "warn" : "good", "charging " + numfmt::fixed(w, 0) + " W" + (slow ? " (slow)" : ""),
            "Charger works: " + numfmt::fixed(w, 1) + " W going into the battery · battery " + v + " V · " +
                p + "% charged" +
                (slow
                     ? ". Charging is slow: a weak or wrong adapter, or a USB-C charger with too few watts." +
                           tip
                     : ".")};
    }
    // Has to stay ahead of the comparison below, which reads the level without checking it again.
    if (!pct)
        return {
            "unknown", "connected, not charging",
            "Charger connected but the battery is not charging, and Windows doesn't report its charge level "
            "(?%, " +
                v + " V), so it can't tell whether the battery is full."};
    if (*pct >= 95)
        return {"good", "connected · battery full",
                "Charger connected and powering the laptop · battery full (" + p + "%, " + v +
                    " V), so it isn't charging right now (normal)."};
    // Reached when plugged in, under 1 W and below 95%: 94% warns where 95% passes as full.
    return {"warn", "connected, not charging",
            "Charger connected but the battery is NOT charging at " + p + "% (" + v +
                " V). Either a charge limit is switched on (Dell 'Primarily AC' / 'Adaptive', Lenovo "
                "Conservation "
                "mode, ASUS/HP battery care), or the adapter is too weak or not recognised." +
                tip};
}

bool is_dell(const Rec& system) {
    return QString::fromStdString(rec::str(rec::get(system, "maker"))).toLower().contains("dell");
}

}  // namespace vesk_health_tests

namespace {

namespace tests = vesk_health_tests;

void drain_done(App& app, const Rec& reading) {
    const std::optional<tests::PowerResult> r = tests::drain_result(reading);
    if (!r) {
        ui::show_box(app.root, ui::BoxKind::Info, QString::fromStdString(ui::APP_NAME),
                     QString::fromStdString(tests::UNPLUG_FIRST));
        return;
    }
    app._set_test("battery", r->verdict, r->short_text, r->detail);
    // A null reading has already been recorded as "No battery" and has no figures for a popup.
    if (!reading.is_object()) return;
    if (auto pop = disk_rings::battery_popup_text(app, reading))
        vesk_progress::announce(app.root, QString::fromStdString(ui::APP_NAME), pop->first,
                                QString::fromStdString(pop->second));
}

}  // namespace

void App::check_drain() {
    App* a = this;
    auto back = guard::to_ui(root, [a](Rec reading) { drain_done(*a, reading); });
    // The query can take up to 30 s, so it runs off the UI thread.
    guard::daemon("battery drain check", [back] { back(mem::battery_live()); });
}

void App::check_charger(std::function<void()> on_done) {
    // Read before the worker starts, so the thread needs nothing from the App's data.
    const bool dell = tests::is_dell(rec::get(data, "system"));
    App* a = this;
    auto back = guard::to_ui(root, [a, dell, on_done](std::vector<Rec> reads) {
        // The caller's completion runs once whatever happens here; a failure goes on after it.
        try {
            const tests::PowerResult r = tests::charger_result(reads, dell);
            a->_set_test("charger", r.verdict, r.short_text, r.detail);
        } catch (...) {
            if (on_done) on_done();
            throw;
        }
        // Kept outside the try block: if on_done itself threw in there, the catch would call it a
        // second time.
        if (on_done) on_done();
    });
    guard::daemon("charger check", [back] {
        std::vector<Rec> reads;
        // The pause comes before the second and third readings only, 3 s in all besides the
        // queries. Failed readings are dropped, so the list can be shorter than three.
        for (int i = 0; i < 3; ++i) {
            if (i) std::this_thread::sleep_for(std::chrono::duration<double>(tests::CHARGER_GAP_S));
            Rec r = mem::battery_live();
            if (r.is_object()) reads.push_back(std::move(r));
        }
        // Sent even when the list is empty, so that a result is stored and on_done still runs.
        back(reads);
    });
}
