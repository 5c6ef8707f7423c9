// The main window's progress gateway: long tasks open, move on and finish one compact
// progress card at the top of the window through these three methods.
#include "app/App.h"
#include "app/ui.h"
#include "shared_panels/vesk_progress.h"

void App::_pp_open(const QString& title, const QString& sub, const QString& col,
                   std::function<void()> on_cancel) {
    // An open card is removed, also when a run-all keeps the new one from opening: a card
    // left on screen would keep its running look and a live Stop button for ever.
    if (pp) {
        pp->destroy();
        pp = nullptr;
    }
    if (_run_active()) return;
    auto c = [](const char* key) { return Rec(ui::C[key]); };
    vesk_progress::ProgressPanel::Options o;
    o.pal = Rec{{"bg", c("bg")},       {"surface", c("panel")},       {"surface_alt", c("panel2")},
                {"border", c("line")}, {"accent", col.toStdString()}, {"accent_hover", col.toStdString()},
                {"green", c("good")},  {"green_hover", c("good")},    {"orange", c("warn")},
                {"red", c("bad")},     {"text", c("text")},           {"text2", c("text2")},
                {"muted", c("muted")}};
    o.ff = QString::fromStdString(ui::F);
    o.app_name = QString::fromStdString(ui::APP_NAME);
    o.compact = true;
    o.relwidth = 0.62;
    o.cancel_text = "Stop";
    o.on_cancel = std::move(on_cancel);
    pp = std::make_shared<vesk_progress::ProgressPanel>(root, std::move(o));
    pp->show(title, sub);
}

void App::_pp_upd(std::optional<double> frac, const QString& text) {
    if (pp) pp->update(frac, text);
}

void App::_pp_finish(const std::string& verdict, const QString& short_text, const QString& detail,
                     const QString& popup_msg, bool popup_ok, std::optional<double> done,
                     const QString& word) {
    const QString app_name = QString::fromStdString(ui::APP_NAME);
    if (!pp || !pp->active() || pp->done()) {
        if (!popup_msg.isEmpty()) vesk_progress::announce(root, app_name, popup_ok, popup_msg);
        return;
    }
    QString state, big;
    if (verdict == "good") {
        state = "ok";
        big = "Passed";
    } else if (verdict == "info" || verdict == "warn") {
        state = "warn";
        big = "Check";
    } else if (verdict == "unknown") {
        state = "fail";
        big = "Stopped";
    } else {
        state = "fail";
        big = "Failed";
    }
    if (!word.isEmpty()) big = word;
    // The bar ends where the run did when the caller says so; otherwise at the last fraction
    // it was given, a failure past half filling it.
    if (done)
        pp->update(*done);
    else if (verdict == "bad" && pp->w->frac > 0.5)
        pp->w->frac = 1.0;
    QString t = pp->w->title;
    QString title =
        (state == "ok" ? QString::fromUtf8("✓  ") : QString()) + t + QString::fromUtf8(" — ") + short_text;
    QString announce = !popup_msg.isEmpty() ? popup_msg : t + ": " + short_text + ".";
    pp->finish(state != "fail", !detail.isEmpty() ? detail : short_text, title, std::nullopt, state, big,
               announce, !popup_msg.isEmpty());
}
