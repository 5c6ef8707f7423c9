/*
 * Puts a question window over the main window and turns whatever happens to it into one answer.
 * Keys, the two buttons, the close button and the countdown all lead to _end, which lets the first
 * of them win and ignores the rest. The window owns the question through a shared pointer, while
 * the buttons and the timer hold weak ones, so they do not prolong its life. open lays the window
 * out, runs the first countdown step and shows the window only if that step did not already end
 * the question.
 */
#include "runall/vesk_timed_ask.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QProgressBar>
#include <QWidget>

#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_format.h"
#include "core/vesk_guard.h"
#include "runall/vesk_activity.h"

using ui::C;
using ui::Fill;
using ui::Side;

namespace vesk_health_auto {

namespace {

// The question's window: it holds the question until the question ends, and hands its
// keys and its close button to it.
class AskWindow : public QWidget {
  public:
    AskWindow(QWidget* owner, std::shared_ptr<TimedAsk> ask)
        : QWidget(owner,
                  Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
          ask_(std::move(ask)) {
        // Lets the window itself take the focus by a click or by Tab, so that keys reach
        // keyPressEvent; a plain QWidget accepts neither by default.
        setFocusPolicy(Qt::StrongFocus);
    }

  protected:
    void keyPressEvent(QKeyEvent* e) override {
        // A second owner for the length of the handler, so the question outlives whatever the
        // callback does to the window.
        std::shared_ptr<TimedAsk> a = ask_;
        guard::run("timed question key", [&] {
            switch (e->key()) {
                case Qt::Key_Return:
                case Qt::Key_Enter:
                    a->_end(true);
                    break;
                case Qt::Key_N:  // the N key in either case
                    a->_end(false);
                    break;
                case Qt::Key_Escape:
                    a->_escape();
                    break;
                default:
                    break;
            }
        });
        e->accept();
    }
    void closeEvent(QCloseEvent* e) override {
        std::shared_ptr<TimedAsk> a = ask_;
        guard::run("timed question close", [&] { a->_end(std::nullopt); });
        e->accept();
    }

  private:
    // The question points back at the window only through a QPointer, so the two do not keep each
    // other alive.
    std::shared_ptr<TimedAsk> ask_;
};

}  // namespace

std::shared_ptr<TimedAsk> TimedAsk::open(App& app, const std::string& text, Callback callback, int seconds,
                                         const std::string& yes, const std::string& no,
                                         std::function<void()> on_escape) {
    // The constructor is private, so make_shared cannot reach it. The shared pointer must exist
    // before _tick and _end run, since both ask the object for a pointer to itself.
    std::shared_ptr<TimedAsk> t(new TimedAsk());
    t->cb = std::move(callback);
    t->left = seconds;
    t->total = seconds;
    t->done = false;
    t->on_escape = std::move(on_escape);

    auto* w = new AskWindow(app.root, t);
    w->setObjectName("timed_ask");
    w->setWindowTitle(QString::fromStdString(ui::APP_NAME));
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, C.q("panel"));
    w->setPalette(pal);
    w->setAutoFillBackground(true);
    t->win = w;

    auto* question = new ui::Label(w, text, ui::font(15, true), C["text"]);
    question->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    question->set_wrap(440);
    ui::pack(question, {Side::top, Fill::none, false, ui::pad(24, 24, 22, 10), Qt::AlignLeft});
    t->lbl = new ui::Label(w, "", ui::font(11), C["muted"]);
    ui::pack(t->lbl, {Side::top, Fill::none, false, ui::padx(24, 24), Qt::AlignLeft});
    // Tests the stored t->on_escape, because the parameter of that name has been moved from by
    // now.
    const std::string keys = std::string("Keys:  Enter = yes   ·   N = problem   ·   Esc = ") +
                             (t->on_escape ? "stop the run" : "skip");
    ui::pack(new ui::Label(w, keys, ui::font(11, true), C["text2"]),
             {Side::top, Fill::none, false, ui::padx(24, 24), Qt::AlignLeft});
    t->bar = new QProgressBar(w);
    t->bar->setFixedSize(440, 6);
    t->bar->setTextVisible(false);
    t->bar->setRange(0, ui::BAR_STEPS);
    t->bar->setValue(ui::BAR_STEPS);
    t->bar->setStyleSheet(QString("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                                  "QProgressBar::chunk { background: %2; border-radius: 3px; }")
                              .arg(QString::fromStdString(C["panel2"]), QString::fromStdString(C["accent"])));
    ui::pack(t->bar, {Side::top, Fill::none, false, ui::pad(24, 24, 4, 14), Qt::AlignLeft});

    auto* row = new QWidget(w);
    ui::pack(row, {Side::top, Fill::x, false, ui::pad(24, 24, 0, 20)});
    std::weak_ptr<TimedAsk> weak = t;
    auto button = [&](const std::string& label, const std::string& fill, const std::string& hover,
                      bool answer, Side side) {
        ui::ButtonStyle st;
        st.width = 210;
        st.height = 38;
        st.radius = 10;
        st.font = ui::font(13, true);
        st.fill = fill;
        st.hover = hover;
        auto* b = new ui::Button(row, label, st, [weak, answer] {
            if (auto s = weak.lock()) s->_end(answer);
        });
        ui::pack(b, {side});
    };
    button(yes + "  ⏎", C["good"], ui::fixed::GOOD_HOVER, true, Side::left);
    button(no + "  (N)", C["bad"], ui::fixed::STOP_HOVER, false, Side::right);

    // The first countdown value, before the window takes its size. With no time left it
    // ends the question at once, and the window never shows.
    t->_tick();
    if (t->done) return t;

    // Not resizable: the window keeps the size its content asks for.
    w->layout()->setSizeConstraint(QLayout::SetFixedSize);
    w->layout()->activate();
    w->adjustSize();
    // The main window's area in screen coordinates, which a top-level window's move needs; an
    // empty rectangle when there is no main window.
    QRect host = app.root ? QRect(app.root->mapToGlobal(QPoint(0, 0)), app.root->size()) : QRect();
    w->move(place_over(host, w->sizeHint(), 3));
    w->show();
    // The focus goes to the window itself, whose keyPressEvent reads Enter, N and Escape.
    guard::after(120, w, [w] {
        w->raise();
        w->activateWindow();
        w->setFocus(Qt::ActiveWindowFocusReason);
    });
    return t;
}

// With 10 seconds the first call shows 10 and a full bar, the next shows 9, and the eleventh finds
// 0 left and ends the question.
void TimedAsk::_tick() {
    if (done) return;
    if (left <= 0) {
        _end(std::nullopt);
        return;
    }
    if (lbl) lbl->set_text("Closes by itself in " + numfmt::integer(left) + " s if nobody answers");
    // Multiplies before dividing, as left / total alone would be cut to 0 from the second step on;
    // 5 of 10 seconds gives half the bar.
    if (bar) bar->setValue(total > 0 ? left * ui::BAR_STEPS / total : 0);
    left -= 1;
    std::weak_ptr<TimedAsk> weak = weak_from_this();
    if (win)
        guard::after(1000, win, [weak] {
            if (auto s = weak.lock()) s->_tick();
        });
}

void TimedAsk::_escape() {
    if (done) return;
    // The hook runs first, so the callback already sees what it changed. If the hook ends the
    // question itself, the _end below does nothing.
    if (on_escape) on_escape();
    _end(std::nullopt);
}

void TimedAsk::_end(std::optional<bool> v) {
    if (done) return;
    // Set before the window is hidden and the callback runs, so a call back into _end, _escape or
    // _tick from either returns at once.
    done = true;
    std::shared_ptr<TimedAsk> keep = shared_from_this();  // the window holds the question
    try {
        if (win) {
            win->hide();
            win->deleteLater();  // later: this may run inside one of the window's own events
        }
    } catch (...) {
    }
    win = nullptr;
    if (cb) cb(v);
}

}  // namespace vesk_health_auto
