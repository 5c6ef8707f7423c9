/*
 * Builds, fills and places the status window of a run. The first show creates the window and later
 * ones refill it; hide keeps it, while close gives it up, so that the next show builds another.
 * The step number and mode are read from the runner at each show, the rest comes from the caller.
 * The window belongs to the main window, and the QPointers to it and its widgets turn null when Qt
 * destroys them.
 */
#include "runall/vesk_activity.h"

#include <algorithm>

#include <QLayout>
#include <QProgressBar>
#include <QWidget>

#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_format.h"
#include "runall/vesk_auto_runner.h"

using ui::C;
using ui::Fill;
using ui::Side;

namespace vesk_health_auto {

// A 480 x 200 window over a 1000 x 700 host at (100, 50) with `down` 2 lands at x = 100 + 260 =
// 360, y = 50 + 250 = 300. A window larger than its host gives a negative offset, which the clamp
// stops at the screen's 0.
QPoint place_over(const QRect& host, const QSize& size, int down) {
    const int x = host.x() + ui::floor_div(host.width() - size.width(), 2);
    const int y = host.y() + ui::floor_div(host.height() - size.height(), down);
    return QPoint(std::max(0, x), std::max(0, y));
}

Activity::Activity(AutoRunner* runner) : r(runner) {}

// The main window is the Qt parent, so without this the status window would stay on screen after
// its Activity is gone.
Activity::~Activity() {
    close();
}

void Activity::show(const std::string& title_text, const std::string& body_text, std::optional<double> frac,
                    const std::string& col) {
    App& app = *r->app;
    if (!win) {
        auto* w = new QWidget(app.root, Qt::Tool | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint |
                                            Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
        w->setObjectName("run_status");
        w->setAttribute(Qt::WA_ShowWithoutActivating);
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, C.q("panel"));
        w->setPalette(pal);
        w->setAutoFillBackground(true);
        auto* frame = new ui::Frame(w, C["panel"], 14, 2, C["accent"]);
        ui::pack(frame, {Side::top, Fill::both, true});
        step = new ui::Label(frame, "", ui::font(11, true), C["muted"]);
        ui::pack(step, {Side::top, Fill::none, false, ui::pad(26, 26, 18, 0), Qt::AlignLeft});
        title = new ui::Label(frame, "", ui::font(20, true), C["text"]);
        ui::pack(title, {Side::top, Fill::none, false, ui::pad(26, 26, 2, 0), Qt::AlignLeft});
        text = new ui::Label(frame, "", ui::font(13), C["text2"]);
        text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        text->set_wrap(420);
        ui::pack(text, {Side::top, Fill::none, false, ui::pad(26, 26, 6, 8), Qt::AlignLeft});
        bar = new QProgressBar(frame);
        bar->setFixedSize(420, 8);
        bar->setTextVisible(false);
        bar->setRange(0, ui::BAR_STEPS);
        bar->setValue(0);
        bar->setStyleSheet(
            QString("QProgressBar { background: %1; border: none; border-radius: 4px; }"
                    "QProgressBar::chunk { background: %2; border-radius: 4px; }")
                .arg(QString::fromStdString(C["panel2"]), QString::fromStdString(C["accent"])));
        ui::pack(bar, {Side::top, Fill::none, false, ui::pad(26, 26, 0, 12)});
        ui::pack(new ui::Label(frame, "Esc = stop the run", ui::font(10), C["muted"]),
                 {Side::top, Fill::none, false, ui::padx(26, 26), Qt::AlignLeft});
        ui::ButtonStyle st;
        st.width = 120;
        st.height = 30;
        st.radius = 8;
        st.font = ui::font(11, true);
        st.fill = C["panel2"];
        st.hover = C["bad"];
        st.text_color = C["text"];
        AutoRunner* runner = r;
        ui::pack(new ui::Button(frame, "Stop Run all", st, [runner] { runner->stop(); }),
                 {Side::top, Fill::none, false, ui::pad(26, 26, 0, 16), Qt::AlignRight});
        // The window takes the size its content asks for, again at every change.
        w->layout()->setSizeConstraint(QLayout::SetFixedSize);
        // Set last, so a window whose building threw halfway is not taken for a finished one.
        win = w;
    }

    const int n = AutoRunner::counted(r->steps);
    // In a full run the microphone step reads "STEP 3 OF 10"; a mode other than "quick" is shown
    // as RUN ALL.
    step->set_text("STEP " + numfmt::integer(r->shown_i) + " OF " + numfmt::integer(n) + "  ·  " +
                   (r->mode == "quick" ? "QUICK CHECK" : "RUN ALL"));
    title->set_text(title_text);
    title->set_text_color(col.empty() ? C["text"] : col);
    text->set_text(body_text);
    if (!frac) {
        bar->setRange(0, 0);  // the running animation
    } else {
        // The range is set again because an earlier show may have left it at 0 to 0.
        bar->setRange(0, ui::BAR_STEPS);
        ui::set_fraction(bar, *frac);
    }

    // The new texts change the size asked for; the layout must be worked out now, or the centring
    // below would use the old size.
    win->layout()->activate();
    win->adjustSize();
    // A top-level window moves in screen coordinates, hence the mapping. With no main window the
    // empty rectangle puts it at (0, 0).
    QRect host = app.root ? QRect(app.root->mapToGlobal(QPoint(0, 0)), app.root->size()) : QRect();
    win->move(place_over(host, win->sizeHint(), 2));
    win->showNormal();
    win->raise();
}

void Activity::hide() {
    if (!win) return;
    try {
        if (bar) bar->setRange(0, ui::BAR_STEPS);
    } catch (...) {
    }
    win->hide();
}

void Activity::close() {
    // Later, not now: the window may be in the middle of one of its own events.
    if (win) {
        win->hide();
        win->deleteLater();
    }
    // Cleared at once, so a show before the delayed deletion builds a new window and a second
    // close does nothing.
    win = nullptr;
}

}  // namespace vesk_health_auto
