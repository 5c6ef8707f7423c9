// The theme switch: the palette is refilled and the window's content destroyed and built
// again from the App's stored state (selected tab, inventory, test verdicts, notes).
#include <QApplication>
#include <QLayout>

#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_guard.h"
#include "core/vesk_text.h"
#include "drives/vesk_speed_panel.h"
#include "kit/ui_dialogs.h"
#include "runall/vesk_health_auto.h"
#include "sensors/vesk_sensor_service.h"
#include "sensors/vesk_thermal_profiles.h"
#include "shared_panels/vesk_progress.h"

// Any verdict other than the three tested reads "Done", so "info" and "unknown" get that word as
// well.
std::string App::badge_word(const std::string& v) {
    if (v == "good") return "Passed";
    if (v == "warn") return "Check";
    if (v == "bad") return "Problem";
    return "Done";
}

// Returns the sentence to show the user, or an empty string when a rebuild may go ahead. The first
// match wins: with a stress test and a test run both going, the stress message is shown.
std::string App::_switch_blocker() const {
    if (stress || gstress) return "Change the theme after the stress test has finished.";
    // A rebuild would destroy widgets that these jobs still update.
    if (runner && runner->active) return "Change the theme after the test run has finished.";
    if ((pp && pp->active() && !pp->done()) || speedp::running(const_cast<App&>(*this)) ||
        auto_::surface_running(const_cast<App&>(*this)) || _cell_test_running())
        return "Change the theme after the running test has finished.";
    return "";
}

// Compares in lower case, so "Dark" matches a stored "dark"; choosing the current theme returns
// before anything is saved or rebuilt.
void App::_set_theme(const std::string& value) {
    std::string word = vtext::lower(value);
    if (word == theme) return;
    std::string why = _switch_blocker();
    if (!why.empty()) {
        if (theme_sw) {
            // A refused choice is undone on the switch: the stored word gets a capital, "dark"
            // becoming "Dark", to match the switch's own wording.
            std::string shown = theme;
            if (!shown.empty())
                shown[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(shown[0])));
            theme_sw->set(shown);
        }
        ui::show_box(root, ui::BoxKind::Info, QString::fromStdString(ui::APP_NAME),
                     QString::fromStdString(why));
        return;
    }
    // The palette is applied before the rebuild is queued, because new widgets take their colours
    // from it while they are being constructed.
    theme = word;
    ui::save_theme(theme);
    ui::apply_theme(theme);
    // Deferred, not called directly: the request can come from the theme switch itself, which
    // _rebuild deletes with the rest of the window's content.
    guard::after(10, root, [this] { _rebuild(); });
}

// The selected tab is read first because it lives in the tab widget, which is about to be deleted.
// After _build the views are refilled from data and results.
void App::_rebuild() {
    std::string shown_tab = tabs ? tabs->get() : "";

    // Everything inside the main window goes; the program's pop-up windows stay.
    const auto kids = root->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // The list holds direct children only, since deleting one takes its descendants along; a
    // recursive list would contain pointers already freed.
    for (QWidget* w : kids)
        if (!w->isWindow()) delete w;
    // The layout is not a widget, so the loop leaves it behind, and Qt refuses to install a second
    // layout on a widget that still has one.
    delete root->layout();
    // root itself survives the rebuild, so its background has to be changed by hand.
    QPalette pal = root->palette();
    pal.setColor(QPalette::Window, ui::C.q("bg"));
    root->setPalette(pal);

    _build();

    if (!shown_tab.empty()) {
        // A tab name that set rejects by throwing leaves the tab chosen by _build.
        try {
            tabs->set(shown_tab);
        } catch (...) {
        }
    }

    // The inventory, key by key; a view that fails is logged and the others still drawn.
    std::vector<std::string> keys;
    // Keys are copied first, so the loop stays valid even if _show changes data.
    for (const auto& item : data.items()) keys.push_back(item.key());
    for (const std::string& key : keys) {
        try {
            _show(key);
        } catch (...) {
            ui::log("rebuild " + key + ": " + guard::message_of(std::current_exception()));
        }
    }

    _paint_test_cards();
    _refresh_tests_summary();

    // The guide line, with the suffix the System view gives a profile that is not the
    // model's own once the system record has been shown.
    if (guide_lbl) {
        std::string guide = thp::describe(thermal);
        if (data.contains("system") && thermal.source != "model") guide += GUIDE_GENERIC_SUFFIX;
        guide_lbl->set_text(guide);
    }

    const Rec& idle_rec = rec::get(results, "idle");
    if (!rec::is_empty(idle_rec) && idle_lbl) {
        const std::string v = rec::str(rec::get(idle_rec, "verdict"));
        // Any verdict but "good" gets the warning sign, "info" included.
        idle_lbl->set_text((v != "good" ? "⚠  " : "✓  ") + rec::str(rec::get(idle_rec, "summary")));
        idle_lbl->set_text_color(ui::STATE_COL.get(v, ui::C["text"]));
    }

    if (!ui::is_admin())
        _pawn_note("Run as administrator to read CPU temperature and all sensors.");
    else
        _check_sensor_driver();
}

void App::_paint_test_cards() {
    for (const auto& item : results.items()) _paint_test_card(item.key());
}

// Puts a card back to its stored result, or to "Not run" when there is none. _paint_test_card also
// returns false for a missing card, hence the second lookup.
void App::_restore_test_card(const std::string& key) {
    if (_paint_test_card(key)) return;
    auto it = test_cards.find(key);
    if (it == test_cards.end()) return;
    auto& [card, lbl] = it->second;
    if (card) card->set_badge("unknown", "Not run");
    if (lbl) {
        lbl->set_text("Not run yet");
        lbl->set_text_color(ui::C["muted"]);
    }
}

// Returns true only when the key has a card and its result holds a verdict; otherwise the card is
// left untouched.
bool App::_paint_test_card(const std::string& key) {
    auto it = test_cards.find(key);
    if (it == test_cards.end()) return false;
    const Rec& r = rec::get(results, key);
    const Rec& v = rec::get(r, "verdict");
    if (rec::is_empty(v)) return false;
    const std::string verdict = rec::str(v);
    auto& [card, lbl] = it->second;
    if (card) card->set_badge(verdict, badge_word(verdict));
    if (lbl) {
        std::string text;
        // The summary is preferred over the short text; with neither, the label is emptied.
        if (!rec::is_empty(r, "summary"))
            text = rec::str(rec::get(r, "summary"));
        else if (rec::has(r, "short"))
            text = rec::str(rec::get(r, "short"));
        lbl->set_text(text);
        lbl->set_text_color(ui::STATE_COL.get(verdict, ui::C["text"]));
    }
    return true;
}
