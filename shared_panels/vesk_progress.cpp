/*
 * Draws one progress panel over a window, either as a compact card near the top or as a card on an
 * overlay that covers the parent, and announces how the run ended. show() builds the widgets into
 * a shared W record and stores it in w; update(), set_title(), cancelling() and finish() then work
 * on that record and do nothing while w is null. A panel with a known fraction moves only through
 * update(), while one without a fraction runs its own clock through _tick(). finish() marks the
 * record done, swaps Stop for the closing buttons and schedules announce(). destroy() takes
 * everything down, and a new show() calls it first.
 */
#include "shared_panels/vesk_progress.h"

#include <algorithm>
#include <stdexcept>

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include "core/vesk_clock.h"
#include "core/vesk_format.h"
#include "core/vesk_guard.h"
#include "kit/ui_dialogs.h"
#include "kit/ui_theme.h"
#include "kit/ui_widgets.h"
#include "platform/win_user.h"

namespace vesk_progress {

namespace {

QFont font(const QString& family, int px, bool bold = false) {
    return ui::qfont(ui::Font{family.toStdString(), px, bold, false});
}

// The background is transparent so that the surface of the card shows through behind the text. The
// parent widget owns the new label.
QLabel* label(QWidget* parent, const QString& text, const QFont& f, const QString& colour,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* l = new QLabel(text, parent);
    l->setFont(f);
    l->setAlignment(align);
    l->setStyleSheet(QString("color: %1; background: transparent;").arg(colour));
    return l;
}

// The two-string arg() fills %1 and %2 together, and the later arg() puts the radius into both
// places that use %3.
QString bar_style(const QString& track, const QString& fill, int radius) {
    return QString(
               "QProgressBar { background: %1; border: none; border-radius: %3px; }"
               "QProgressBar::chunk { background: %2; border-radius: %3px; }")
        .arg(track, fill)
        .arg(radius);
}

// The radius is half the bar's height, which gives round ends: a 14 px bar gets 7 and a 20 px bar
// gets 10. A bar with no usable height yet falls back to 7.
void set_bar_colour(QProgressBar* bar, const QString& track, const QString& colour) {
    if (!bar) return;
    int radius = bar->height() / 2;
    bar->setProperty("fill", colour);
    bar->setStyleSheet(bar_style(track, colour, radius > 0 ? radius : 7));
}

// An empty text colour leaves the style's own colour, and a border width of 0 makes the border
// colour irrelevant. The disabled colour comes from DEFAULT_PAL, so a caller's palette does not
// change it.
QString button_style(const QString& fill, const QString& hover, const QString& text, const QString& border,
                     int border_width) {
    QString s = QString("QPushButton { background: %1; border-radius: 10px; padding: 0 10px;").arg(fill);
    if (!text.isEmpty()) s += QString(" color: %1;").arg(text);
    if (border_width > 0)
        s += QString(" border: %1px solid %2;").arg(border_width).arg(border);
    else
        s += " border: none;";
    s += QString(" } QPushButton:hover { background: %1; }").arg(hover);
    s += QString(" QPushButton:disabled { color: %1; }")
             .arg(QString::fromStdString(DEFAULT_PAL().at("muted")));
    return s;
}

// Keeps a placed card (or overlay) where it belongs when its parent changes size.
class Placer : public QObject {
  public:
    // The watched widget owns the placer, so the filter cannot outlive what it watches. The
    // relayout callback can still point to a panel that dies earlier, which is why
    // ProgressPanel::destroy() deletes the placer itself.
    Placer(QWidget* watched, std::function<void()> relayout)
        : QObject(watched), relayout_(std::move(relayout)) {
        watched->installEventFilter(this);
    }

  protected:
    // LayoutRequest matters as well as Resize: a status text that wraps onto another line changes
    // the height the card needs without any change in the parent's size. The event is passed on,
    // so the parent still handles it.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Resize || e->type() == QEvent::LayoutRequest) relayout_();
        return QObject::eventFilter(o, e);
    }

  private:
    std::function<void()> relayout_;
};

}  // namespace

// Built on first use and kept for the life of the program, so the returned reference stays valid.
// Each panel copies it as a base for its own colours, and _c() falls back on it.
const Palette& DEFAULT_PAL() {
    // The panel is light whatever the window's theme; what the theme's palettes already
    // hold comes from them (the faint texts take the dark palette's slate).
    static const Palette p = [] {
        const ui::ColorTable& light = ui::palette("light");
        const ui::ColorTable& dark = ui::palette("dark");
        return Palette{
            {"bg", ui::fixed::PROGRESS_BACKDROP},
            {"surface", light["panel"]},
            {"surface_alt", light["panel2"]},
            {"border", ui::fixed::LIGHT_PANEL_BORDER},
            {"accent", ui::fixed::MAKER_BLUE},
            {"accent_hover", ui::fixed::MAKER_BLUE_HOVER},
            {"green", light["good"]},
            {"green_hover", ui::fixed::GOOD_HOVER},
            {"orange", ui::fixed::PROGRESS_ATTENTION},
            {"red", light["bad"]},
            {"text", light["text"]},
            {"text2", light["text2"]},
            {"muted", dark["system"]},
        };
    }();
    return p;
}

// Start and end times must both come from here, so that their difference is a true number of
// seconds. The milliseconds are kept as a fraction.
double now_seconds() {
    return static_cast<double>(vclock::now().toMSecsSinceEpoch()) / 1000.0;
}

// Negative times count as 0 and fractions are cut off, not rounded: 75.9 gives "1:15". From one
// hour on the hours are added: 3725 gives 62 minutes, so 1 hour, 2 minutes and 5 seconds, shown as
// "1:02:05".
QString mmss(double sec) {
    long long s = static_cast<long long>(std::max(0.0, sec));
    long long minutes = s / 60;
    long long hours = minutes / 60;
    minutes %= 60;
    long long rest = s % 60;
    if (hours == 0) return QString("%1:%2").arg(s / 60).arg(rest, 2, 10, QChar('0'));
    return QString("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QChar('0')).arg(rest, 2, 10, QChar('0'));
}

// Only stores the options; no widget exists before show(). Without a parent of its own the panel
// lies over root.
ProgressPanel::ProgressPanel(QWidget* root_, Options o)
    : root(root_),
      parent(o.parent ? o.parent : root_),
      pal(DEFAULT_PAL()),
      ff(o.ff),
      app_name(o.app_name),
      cancel_text(o.cancel_text),
      on_cancel(std::move(o.on_cancel)),
      on_close(std::move(o.on_close)),
      relwidth(o.relwidth),
      rely(o.rely),
      eta_after(o.eta_after),
      compact(o.compact),
      pack(std::move(o.pack)) {
    // The caller's colours are laid over the defaults, so a partial palette is enough. A value
    // that is not a string is skipped and leaves the default in place.
    if (o.pal.is_object())
        for (auto it = o.pal.begin(); it != o.pal.end(); ++it)
            if (it.value().is_string()) pal[it.key()] = it.value().get<std::string>();
}

// Removes the widgets and the placer, whose callbacks hold a plain pointer to this object.
ProgressPanel::~ProgressPanel() {
    destroy();
}

// An unknown key gives a fixed stand-by colour instead of an exception, so a missing palette entry
// cannot stop the panel from being drawn.
QString ProgressPanel::_c(const std::string& key) const {
    auto it = pal.find(key);
    if (it != pal.end()) return QString::fromStdString(it->second);
    auto d = DEFAULT_PAL().find(key);
    if (d != DEFAULT_PAL().end()) return QString::fromStdString(d->second);
    return ui::fixed::PROGRESS_NO_COLOUR;
}

// Runs from show(), from finish() and whenever the placer sees the parent change. The width is
// fixed first because wrapped text makes the height depend on it. A parent 1000 px wide with
// relwidth 0.62 gives a 620 px card at x = 190.
void ProgressPanel::place() {
    if (!w || !w->ov || !parent) return;
    QWidget* p = parent;
    if (compact) {
        if (w->card->parentWidget() != p) return;  // packed into a layout
        int width = static_cast<int>(p->width() * relwidth);
        int height =
            w->card->hasHeightForWidth() ? w->card->heightForWidth(width) : w->card->sizeHint().height();
        w->card->setGeometry((p->width() - width) / 2, 10, width, height);
    } else {
        w->ov->setGeometry(0, 0, p->width(), p->height());
        int width = static_cast<int>(p->width() * relwidth);
        int height =
            w->card->hasHeightForWidth() ? w->card->heightForWidth(width) : w->card->sizeHint().height();
        // rely sets the card's vertical centre: with a parent 800 px high, rely 0.5 and a card of
        // 300 px, the top edge lies at 400 - 150 = 250.
        w->card->setGeometry((p->width() - width) / 2, static_cast<int>(p->height() * rely) - height / 2,
                             width, height);
    }
}

// Replaces any panel already shown and restarts the clock. The widgets are gathered in a new
// record that becomes w only when it is complete, but before the geometry step, because place()
// reads w. The result is the same record the panel keeps.
std::shared_ptr<ProgressPanel::W> ProgressPanel::show(const QString& title, const QString& subtitle,
                                                      bool cancel, const std::function<void(QWidget*)>& extra,
                                                      bool indeterminate) {
    // Clearing w here also ends the old panel's clock: its pending _tick() finds that its record
    // is no longer the current one.
    destroy();
    t0 = now_seconds();
    auto nw = std::make_shared<W>();
    QWidget* p = parent ? parent.data() : root.data();
    QString track = _c("border");
    // The parts both forms have, in their own sizes: the bar, the status line and the row
    // that holds the Stop button at its right end.
    auto add_bar = [&](QWidget* in, int height) {
        nw->bar = new QProgressBar(in);
        nw->bar->setTextVisible(false);
        nw->bar->setFixedHeight(height);
        nw->bar->setRange(0, ui::BAR_STEPS);
        nw->bar->setValue(0);
        // Must follow setFixedHeight(), since the corner radius is worked out from the bar's
        // height.
        set_bar_colour(nw->bar, track, _c("accent"));
        return nw->bar;
    };
    auto add_status = [&](QWidget* in, int size, int max_width) {
        nw->status = label(in, QString::fromUtf8("Starting…"), font(ff, size), _c("text2"));
        nw->status->setWordWrap(true);
        nw->status->setMaximumWidth(max_width);
        return nw->status;
    };
    auto add_row = [&](QWidget* in, int min_height) {
        auto* row = new QWidget(in);
        row->setMinimumHeight(min_height);
        auto* rl = new QHBoxLayout(row);
        rl->setContentsMargins(0, 0, 0, 0);
        rl->setSpacing(0);
        // The first widget added stands furthest right. Stop takes that place during the run, and
        // the first button of finish() takes it afterwards.
        rl->setDirection(QBoxLayout::RightToLeft);
        nw->row = row;
        return row;
    };

    auto* card = new QFrame(p);
    card->setObjectName("pp_card");
    nw->card = card;
    if (compact) {
        // In the compact form the card is its own overlay, so showing, raising and deleting
        // through ov work the same way for both forms.
        nw->ov = card;
        card->setStyleSheet(QString("#pp_card { background: %1; border: 1px solid %2; border-radius: 14px; }")
                                .arg(_c("surface"), _c("border")));
        auto* col = new QVBoxLayout(card);
        col->setContentsMargins(20, 12, 20, 12);
        col->setSpacing(0);
        auto* top = new QWidget(card);
        top->setStyleSheet("background: transparent;");
        auto* toprow = new QHBoxLayout(top);
        toprow->setContentsMargins(0, 0, 0, 0);
        toprow->setSpacing(0);
        nw->pct = label(top, "0%", font(ff, 30, true), _c("accent"));
        nw->pct->setMinimumWidth(96);  // a longer big word ("Passed") widens it
        toprow->addWidget(nw->pct);
        toprow->addSpacing(10 + 6);
        auto* block = new QWidget(top);
        auto* bl = new QVBoxLayout(block);
        bl->setContentsMargins(0, 0, 0, 0);
        bl->setSpacing(0);
        nw->head = label(block, title, font(ff, 15, true), _c("text"));
        bl->addWidget(nw->head);
        nw->sub = label(block, subtitle, font(ff, 11), _c("muted"));
        bl->addWidget(nw->sub);
        nw->sub->setVisible(!subtitle.isEmpty());
        toprow->addWidget(block, 1);
        toprow->addWidget(add_row(top, 34));
        col->addWidget(top);
        col->addSpacing(8);
        col->addWidget(add_bar(card, 14));
        col->addSpacing(6);
        auto* line = new QWidget(card);
        auto* ll = new QHBoxLayout(line);
        ll->setContentsMargins(0, 0, 0, 0);
        ll->addWidget(add_status(line, 12, 620), 1);
        nw->time = label(line, "", font(ff, 11), _c("muted"), Qt::AlignRight | Qt::AlignVCenter);
        ll->addWidget(nw->time);
        col->addWidget(line);
        (void)extra;  // the compact card has no place for a caller's widgets
    } else {
        auto* ov = new QFrame(p);
        ov->setObjectName("pp_overlay");
        ov->setStyleSheet(QString("#pp_overlay { background: %1; }").arg(_c("bg")));
        nw->ov = ov;
        // The card was created under the parent and now moves into the overlay. From here its
        // position is relative to the overlay, and deleting the overlay deletes the card too.
        card->setParent(ov);
        card->setStyleSheet(QString("#pp_card { background: %1; border: 1px solid %2; border-radius: 18px; }")
                                .arg(_c("surface"), _c("border")));
        auto* col = new QVBoxLayout(card);
        col->setContentsMargins(32, 28, 32, 26);
        col->setSpacing(0);
        nw->head = label(card, title, font(ff, 21, true), _c("text"));
        nw->head->setWordWrap(true);
        col->addWidget(nw->head);
        nw->sub = label(card, subtitle, font(ff, 12), _c("muted"));
        nw->sub->setVisible(!subtitle.isEmpty());
        col->addWidget(nw->sub);
        col->addSpacing(10);
        nw->pct = label(card, "0%", font(ff, 44, true), _c("accent"));
        col->addWidget(nw->pct);
        col->addSpacing(6);
        col->addWidget(add_bar(card, 20));
        col->addSpacing(12);
        col->addWidget(add_status(card, 13, 640));
        col->addSpacing(2);
        nw->time = label(card, "", font(ff, 12), _c("muted"));
        col->addWidget(nw->time);
        col->addSpacing(6);
        // The caller's widgets go into the card's layout between the time line and the button row,
        // so the callback has to add them to that layout itself.
        if (extra) extra(card);
        col->addSpacing(14);
        col->addWidget(add_row(card, 40));
    }

    if (cancel) {
        auto* b = new QPushButton(cancel_text, nw->row);
        b->setFixedSize(compact ? 100 : 120, compact ? 34 : 40);
        b->setStyleSheet(button_style(_c("surface_alt"), _c("border"), _c("text"), "", 0));
        b->setCursor(Qt::PointingHandCursor);
        // Using the button as context ends the connection when the button is deleted, which
        // finish() and destroy() both do.
        QObject::connect(b, &QPushButton::clicked, b,
                         [this] { guard::run("progress cancel", [this] { _cancel(); }); });
        static_cast<QBoxLayout*>(nw->row->layout())->addWidget(b);
        nw->cancel = b;
    }
    nw->done = false;
    // Kept apart from the heading label because finish() builds its closing heading from this
    // plain title.
    nw->title = title;
    nw->frac = 0.0;
    nw->indet = indeterminate;
    w = nw;

    // geometry: a pack request first (compact form), else placed over the parent
    std::optional<PackOptions> packed;
    // The callback may decline by returning nothing. An owner without a box layout is treated the
    // same way, and the card is then placed over the parent.
    if (compact && pack) packed = pack();
    if (packed && packed->layout_owner && qobject_cast<QBoxLayout*>(packed->layout_owner->layout())) {
        card->setParent(packed->layout_owner);
        static_cast<QBoxLayout*>(packed->layout_owner->layout())->insertWidget(packed->index, card);
    } else {
        // A placed card has no layout to follow, so the placer repositions it. If Qt deletes the
        // overlay together with its parent, the destroyed signal removes the placer as well. The
        // direct place() call sets the first position without waiting for an event.
        placer_ = new Placer(p, [this] { place(); });
        QObject::connect(nw->ov, &QObject::destroyed, placer_, &QObject::deleteLater);
        place();
    }
    nw->ov->show();

    if (indeterminate) {
        // A range of 0 to 0 makes Qt show a busy bar without a value. The tick started here keeps
        // the elapsed time moving, as no fraction is expected.
        nw->bar->setRange(0, 0);
        _tick(nw);
    }
    nw->ov->raise();
    return nw;
}

// Changes only what is given; without a fraction the percentage of the last one is shown again and
// the elapsed time is refreshed. Calls before show() or after finish() are ignored, so late
// reports from a task cannot disturb the final result.
void ProgressPanel::update(std::optional<double> frac, std::optional<QString> msg,
                           std::optional<QString> big) {
    std::shared_ptr<W> cur = w;
    if (!cur || cur->done) return;
    if (!cur->pct || !cur->bar || !cur->status || !cur->time) return;
    // The first real fraction turns a busy panel into a measured one for good. The pending _tick()
    // sees indet cleared and stops, and from then on this method writes the time line.
    if (frac && cur->indet) {
        cur->indet = false;
        cur->bar->setRange(0, ui::BAR_STEPS);
    }
    if (cur->indet) {
        if (msg) cur->status->setText(*msg);
        if (big) {
            // Remembered so that the next _tick() does not replace the word with the running time.
            cur->big = *big;
            cur->pct->setText(*big);
        }
        return;
    }
    if (frac) {
        // Values outside 0 to 1 are clamped, so 1.2 shows as 100%.
        double f = std::max(0.0, std::min(1.0, *frac));
        cur->frac = f;
        ui::set_fraction(cur->bar, f);
    }
    double f = cur->frac;
    cur->pct->setText(big ? *big : QString::fromStdString(numfmt::fixed(f * 100, 0)) + "%");
    if (msg) cur->status->setText(*msg);
    double elapsed = now_seconds() - t0;
    auto [lo, secs] = eta_after;
    QString line = "Elapsed " + mmss(elapsed);
    // The estimate assumes a steady pace: after 60 s at 0.25 it is 60 * 0.75 / 0.25 = 180 s, shown
    // as "about 3:00 left". It waits until both eta_after limits are passed, because early
    // fractions give wild guesses. A call without a fraction shows none, since the old fraction no
    // longer matches the time passed.
    if (frac && lo < f && f < 1 && elapsed > secs)
        line += QString::fromUtf8(" · about ") + mmss(elapsed * (1 - f) / f) + " left";
    cur->time->setText(line);
}

// Redraws the clock and books itself again after 500 ms. The chain ends when the record is
// replaced, finished or given a real fraction, so nothing has to cancel the timer.
void ProgressPanel::_tick(const std::shared_ptr<W>& tw) {
    if (!tw || tw != w || tw->done || !tw->indet) return;
    if (!tw->pct || !tw->time) return;
    QString t = mmss(now_seconds() - t0);
    if (!tw->big || tw->big->isEmpty()) tw->pct->setText(t);
    tw->time->setText("Elapsed " + t);
    std::weak_ptr<W> weak = tw;
    std::weak_ptr<char> alive = alive_;
    guard::after(500, root, [this, weak, alive] {
        // alive_ belongs to the panel object, so this test must come before anything that touches
        // this. The weak record pointer keeps a waiting timer from holding an old record in
        // memory.
        if (alive.expired()) return;
        if (auto s = weak.lock()) _tick(s);
    });
}

// The stored title changes along with the label, so the default heading in finish() uses the new
// one. Without a subtitle the old one stays.
void ProgressPanel::set_title(const QString& title, std::optional<QString> subtitle) {
    if (!w) return;
    if (w->head) w->head->setText(title);
    w->title = title;
    if (subtitle && w->sub) w->sub->setText(*subtitle);
}

// Disabling the button keeps a second press from asking again while the task winds down. The panel
// stays open until finish() or destroy() is called.
void ProgressPanel::cancelling(const QString& msg) {
    if (!w || w->done) return;
    if (w->status) w->status->setText(msg);
    if (w->cancel) w->cancel->setEnabled(false);
}

// With an on_cancel callback the panel changes nothing itself; showing that the task is stopping
// is then up to the callback. Without one, the panel at least shows the message and locks the
// button.
void ProgressPanel::_cancel() {
    if (on_cancel) {
        on_cancel();
        return;
    }
    cancelling();
}

// Can be called at any time and more than once; without a panel it only clears the placer.
void ProgressPanel::destroy() {
    // The placer goes first and at once: a deferred deletion would leave it watching the
    // parent, and the layout request that removing the panel posts would reach a panel
    // object that may be gone by then.
    delete placer_.data();
    placer_ = nullptr;
    std::shared_ptr<W> old = w;
    // w is cleared before the widgets are deleted, so a call that arrives during the deletion
    // finds no panel.
    w = nullptr;
    if (!old) return;
    if (old->ov) delete old->ov.data();
}

// on_close runs after the panel is gone and may therefore open a new one. A plain destroy(), as in
// show(), does not call it.
void ProgressPanel::close() {
    destroy();
    if (on_close) on_close();
}

// Closes the run with state "ok", "warn" or "fail"; an empty state is derived from ok. An unknown
// state or missing widgets throw before anything is changed, so the record is not marked done.
// Call it once per show(), because the buttons are added to the row on each call.
void ProgressPanel::finish(bool ok, const QString& msg, std::optional<QString> title,
                           std::optional<std::vector<FinishButton>> buttons, const QString& state,
                           const QString& big, std::optional<QString> announce_msg, bool popup) {
    std::shared_ptr<W> cur = w;
    if (!cur) return;
    QString st = !state.isEmpty() ? state : (ok ? "ok" : "fail");
    QString col, primary, primary_hover;
    if (st == "ok") {
        col = _c("green");
        // Only a good result colours the main button like the state. After "warn" or "fail" it
        // keeps the accent colour, so that closing the panel does not look like a warning itself.
        primary = _c("green");
        primary_hover = _c("green_hover");
    } else if (st == "warn") {
        col = _c("orange");
        primary = _c("accent");
        primary_hover = _c("accent_hover");
    } else if (st == "fail") {
        col = _c("red");
        primary = _c("accent");
        primary_hover = _c("accent_hover");
    } else {
        throw std::invalid_argument("unknown finish state: " + st.toStdString());
    }
    if (!cur->head || !cur->pct || !cur->bar || !cur->status || !cur->time || !cur->row)
        throw std::runtime_error("the progress panel's widgets are gone");
    // Set before the final texts are written, so that neither update() nor _tick() can overwrite
    // them.
    cur->done = true;
    // A busy bar needs its normal range back before it can show a value. With no fraction known, a
    // failure shows an empty bar and the other states a full one.
    if (cur->indet) {
        cur->bar->setRange(0, ui::BAR_STEPS);
        ui::set_fraction(cur->bar, st == "fail" ? 0.0 : 1.0);
    }
    cur->time->setText("Took " + mmss(now_seconds() - t0));
    if (cur->cancel) {
        delete cur->cancel.data();
        cur->cancel = nullptr;
    }
    QString t = title ? *title
                      : (st == "ok" ? QString::fromUtf8("✓  ") + cur->title + QString::fromUtf8(" — finished")
                         : st == "warn" ? cur->title + QString::fromUtf8(" — finished")
                                        : cur->title + QString::fromUtf8(" — stopped"));
    cur->head->setText(t);
    cur->head->setStyleSheet(QString("color: %1; background: transparent;").arg(col));
    QString track = _c("border");
    if (st == "ok") {
        ui::set_fraction(cur->bar, 1.0);
        set_bar_colour(cur->bar, track, col);
        cur->pct->setText(!big.isEmpty() ? big : "100%");
    } else if (st == "warn") {
        // The bar changes colour but keeps its length, so a measured run that ended early still
        // shows how far it got.
        set_bar_colour(cur->bar, track, col);
        cur->pct->setText(!big.isEmpty() ? big : "Done");
    } else {
        // A failure normally leaves the bar where it stopped, in the running colour; only a run
        // that was practically complete gets a full red bar. App::_pp_finish relies on this: for a
        // "bad" verdict at 0.7 without a given end it sets frac to 1.0, which fills the bar here,
        // while at 0.4 the bar stays as it is.
        if (cur->frac >= 0.98) {
            ui::set_fraction(cur->bar, 1.0);
            set_bar_colour(cur->bar, track, col);
        }
        cur->pct->setText(!big.isEmpty() ? big : "Stopped");
    }
    cur->pct->setStyleSheet(QString("color: %1; background: transparent;").arg(col));
    cur->status->setText(msg);
    cur->status->setStyleSheet(
        QString("color: %1; background: transparent;").arg(st == "ok" ? _c("text") : col));

    // Without a list there is a single Close button. An empty list is respected and gives no
    // button at all, so the caller must then remove the panel.
    std::vector<FinishButton> list =
        buttons ? *buttons : std::vector<FinishButton>{FinishButton{"Close", [this] { close(); }, true}};
    auto* rl = static_cast<QBoxLayout*>(cur->row->layout());
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto& [text, action, is_primary] = list[i];
        auto* b = new QPushButton(text, cur->row);
        b->setFixedSize(compact ? 100 : 130, compact ? 34 : 40);
        b->setCursor(Qt::PointingHandCursor);
        if (is_primary) {
            b->setFont(font(ff, compact ? 13 : 14, true));
            b->setStyleSheet(button_style(primary, primary_hover, ui::fixed::ON_FILL, "", 0));
        } else {
            b->setStyleSheet(button_style(_c("surface"), _c("surface_alt"), _c("text"), _c("border"), 1));
        }
        // The list ends with this call but clicks come later, so the handler needs its own copy. A
        // button with an empty action does nothing.
        auto act = action;
        QObject::connect(b, &QPushButton::clicked, b, [act] {
            if (act) guard::run("progress finish button", act);
        });
        if (i > 0) rl->addSpacing(8);
        rl->addWidget(b);
    }
    // The new texts and buttons can change the height the card needs.
    place();
    QString text = announce_msg ? *announce_msg : msg;
    // A "warn" counts as good here, so it gets the friendly sound and an information box.
    bool good = st != "fail";
    QPointer<QWidget> r = root;
    QString name = app_name;
    // The short delay lets the finished panel be drawn before a message box can open. Everything
    // is held by copy, with root behind a QPointer, so the panel may be destroyed in the meantime;
    // if root is gone, nothing is announced.
    guard::after(150, root, [r, name, good, text, popup] {
        if (r) announce(r, name, good, text, popup);
    });
}

// Plays a sound, brings the window to the front and, if asked, opens a message box. Without a root
// only the sound and the box remain.
void announce(QWidget* root, const QString& app_name, bool ok, const QString& msg, bool popup) {
    win::MessageBeep(ok ? win::MB_ICONASTERISK : win::MB_ICONHAND);
    if (root) {
        QWidget* top = root->window();
        // Only a minimised or hidden window is restored; calling showNormal() on a maximised one
        // would shrink it.
        if (top->isMinimized() || top->isHidden()) top->showNormal();
        top->raise();
        win::HWND id = static_cast<win::HWND>(top->winId());
        // Windows may refuse SetForegroundWindow() to a program in the background. Making the
        // window topmost for a moment lifts it above the others even then, and the timer below
        // takes that back after 400 ms so that it does not stay on top. The size and position
        // zeros are ignored because of the two flags.
        win::SetWindowPos(id, win::HWND_TOPMOST, 0, 0, 0, 0, win::SWP_NOMOVE | win::SWP_NOSIZE);
        guard::after(400, top, [id] {
            win::SetWindowPos(id, win::HWND_NOTOPMOST, 0, 0, 0, 0, win::SWP_NOMOVE | win::SWP_NOSIZE);
        });
        top->activateWindow();
        win::SetForegroundWindow(id);
    }
    // This comes last, so the window is already in front when the box opens over it.
    if (popup && !msg.isEmpty())
        ui::show_box(root, ok ? ui::BoxKind::Info : ui::BoxKind::Error, app_name, msg);
}

}  // namespace vesk_progress
