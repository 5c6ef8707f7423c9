// The full-screen colour test and the monitor of the main window.
#include <algorithm>
#include <cstdio>

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include "app/ui.h"
#include "core/vesk_format.h"
#include "core/vesk_guard.h"
#include "handson/vesk_desktop.h"
#include "handson/vesk_health_tests.h"
#include "handson/vesk_test_canvas.h"
#include "platform/win_monitor.h"

namespace vesk_health_tests {

// The screens appear in this order and hint_text() numbers them from 1, so Red reads "3 / 8".
const std::vector<ScreenRow> SCREENS = {
    {"#000000", "Black: look for bright dots (stuck pixels)", "#FFFFFF"},
    {"#FFFFFF", "White: look for dark dots (dead pixels) and uneven brightness", "#000000"},
    {"#FF0000", "Red", "#FFFFFF"},
    {"#00FF00", "Green", "#000000"},
    {"#0000FF", "Blue", "#FFFFFF"},
    {"#808080", "Gray: look for patches, banding or pressure marks", "#FFFFFF"},
    {"gradient", "Gradient: should be smooth, no stripes", "#FFFFFF"},
    {"#000000_bleed", "Black in a dark room: light leaking at the edges = backlight bleed", "#606060"},
};

namespace {

// Needs v from 0 to 255: the buffer holds exactly "#", six hex digits and the end mark. 127 gives
// "#7f7f7f".
std::string grey(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", v, v, v);
    return buf;
}

// The test window: black, no pointer, its keys and clicks go to the test.
class ScreenWindow : public QWidget {
  public:
    ScreenWindow(QWidget* master, std::shared_ptr<ScreenTest> t)
        : QWidget(master, Qt::Window | Qt::WindowStaysOnTopHint), test_(std::move(t)) {
        // ScreenTest::close() deletes the window itself, so Qt must not delete it on closing as
        // well.
        setAttribute(Qt::WA_DeleteOnClose, false);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::black);
        setPalette(p);
        setAutoFillBackground(true);
        setCursor(Qt::BlankCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

  protected:
    void keyPressEvent(QKeyEvent* e) override {
        // Bound once for the handler; test_ keeps the test alive for as long as the window exists.
        ScreenTest& t = *test_;
        guard::run("screen test key", [&] {
            switch (e->key()) {
                case Qt::Key_Right:
                case Qt::Key_Return:
                case Qt::Key_Enter:
                    t.step(1);
                    break;
                case Qt::Key_Space:
                    if (t.auto_)
                        t.toggle_pause();
                    else
                        t.step(1);
                    break;
                case Qt::Key_Left:
                case Qt::Key_Backspace:
                    t.step(-1);
                    break;
                case Qt::Key_Escape:
                    if (t.on_escape)
                        t.on_escape();
                    else
                        t.close();
                    break;
                default:
                    break;
            }
        });
        // Keys without a meaning here are accepted too, so they do not reach the main window.
        e->accept();
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) guard::run("screen test click", [&] { test_->step(1); });
        e->accept();
    }
    // Closed by the system (Alt+F4 and the like): reported as the test's own close.
    void closeEvent(QCloseEvent* e) override {
        guard::run("screen test close", [&] { test_->close(); });
        e->accept();
    }

  private:
    std::shared_ptr<ScreenTest> test_;
};

}  // namespace

// Asks Windows for the monitor, since the caller needs physical pixels with the true origin. The
// fallback takes Qt's size of the screen and places it at (0, 0).
MonitorRect monitor_rect(QWidget* widget) {
    auto fallback = [widget] {
        const QScreen* s = widget ? widget->screen() : QGuiApplication::primaryScreen();
        QSize z = s ? s->geometry().size() : QSize(0, 0);
        return MonitorRect{0, 0, z.width(), z.height()};
    };
    if (!widget) return fallback();
    try {
        install_display_source();
        auto own = static_cast<win::HWND>(widget->window()->winId());
        win::HWND h = win::GetParent(own);
        // GetParent returns 0 for a window with neither parent nor owner; the window's own handle
        // is then used.
        if (h == 0) h = own;
        win::HMONITOR mon = win::MonitorFromWindow(h, win::MONITOR_DEFAULTTONEAREST);
        win::MONITORINFO info{};
        // Windows requires the size to be filled in; without it GetMonitorInfoW fails and the
        // fallback is used.
        info.cbSize = sizeof(win::MONITORINFO);
        if (!win::GetMonitorInfoW(mon, &info)) return fallback();
        const win::RECT& r = info.rcMonitor;
        // Right and bottom lie just outside the rectangle, so the differences are the sizes: left
        // -1920 and right 0 give x = -1920 and w = 1920.
        return MonitorRect{r.left, r.top, r.right - r.left, r.bottom - r.top};
    } catch (...) {
        return fallback();
    }
}

std::shared_ptr<ScreenTest> ScreenTest::open(QWidget* master, Done on_done) {
    std::shared_ptr<ScreenTest> t(new ScreenTest);
    t->on_done = std::move(on_done);
    t->i = 0;
    auto* w = new ScreenWindow(master, t);
    t->win = w;
    const MonitorRect m = monitor_rect(master);
    // Qt places windows in logical pixels, so the physical rectangle is converted. This comes
    // before showFullScreen(), which fills the screen the window stands on.
    w->setGeometry(logical_of(QRect(m.x, m.y, m.w, m.h)));
    // The canvas fills the window and grows with it; it is there before the window shows.
    auto* box = new QVBoxLayout(w);
    box->setContentsMargins(0, 0, 0, 0);
    t->c = new TestCanvas(w, ui::fixed::CANVAS_BG);
    t->c->setFocusPolicy(Qt::NoFocus);
    box->addWidget(t->c);
    t->_size.reset();
    w->showFullScreen();
    std::weak_ptr<ScreenTest> weak = t;
    t->c->on_resize = [weak](int cw, int ch) {
        if (auto s = weak.lock()) s->_resized(cw, ch);
    };
    // The rectangle is captured by value, so the check compares the window with the monitor found
    // at opening, even if the master has moved since.
    guard::after(400, w, [weak, m] {
        if (auto s = weak.lock()) s->_ensure_cover(m.x, m.y, m.w, m.h);
    });
    t->auto_ = false;
    t->paused = false;
    w->raise();
    w->activateWindow();
    w->setFocus(Qt::ActiveWindowFocusReason);
    // The first hint is drawn from this timer, after open() has returned, so a caller that sets
    // auto_ straight away gets the matching key line.
    guard::after(80, w, [weak] {
        if (auto s = weak.lock()) s->show();
    });
    return t;
}

void ScreenTest::_ensure_cover(int x, int y, int w, int h) {
    if (!exists()) return;
    const QRect want = logical_of(QRect(x, y, w, h));
    // Up to two logical pixels may be missing on each axis: for a wanted width of 1707, 1705 still
    // counts as covered and 1704 does not.
    if (win->width() >= want.width() - 2 && win->height() >= want.height() - 2) return;
    // Full screen did not reach the monitor: a borderless window of its size instead.
    win->setWindowState(Qt::WindowNoState);
    // Changing the flags of a visible window hides it in Qt, so show(), raise() and the focus
    // calls below are needed again.
    win->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint |
                        Qt::WindowStaysOnTopHint);
    win->setGeometry(want);
    win->show();
    win->raise();
    win->activateWindow();
    win->setFocus(Qt::ActiveWindowFocusReason);
}

void ScreenTest::_resized(int w, int h) {
    if (closed_) return;
    std::pair<int, int> now{w, h};
    // A repeated report of the same size is ignored; a redraw would take away a hint that is still
    // on screen, because show(false) clears the canvas.
    if (_size == now) return;
    _size = now;
    show(false);
}

std::string ScreenTest::hint_text() const {
    const int total = static_cast<int>(SCREENS.size());
    std::string keys = auto_ ? SCREEN_KEYS_AUTO : SCREEN_KEYS_MANUAL;
    if (paused) keys = "PAUSED  -  " + keys;
    // Needs i to be a valid index, which step() ensures. Red in a manual run gives "3 / 8   Red"
    // and the key line below it.
    return numfmt::integer(i + 1) + " / " + numfmt::integer(total) + "   " +
           SCREENS[static_cast<std::size_t>(i)].label + "\n" + keys;
}

void ScreenTest::show(bool hint) {
    if (!exists() || !c) return;
    c->delete_all();
    hint_item = 0;
    const int w = win->width(), h = win->height();
    const ScreenRow& row = SCREENS[static_cast<std::size_t>(i)];
    // Two-pixel vertical lines from black to nearly white: on a window 1920 wide, x = 960 gives
    // 255 * 960 / 1920 = 127.
    if (row.fill == "gradient") {
        for (int x = 0; x < w; x += 2) {
            const int v = static_cast<int>(255.0 * x / std::max(1, w));
            c->create_line(QPointF(x, 0), QPointF(x, h), QString::fromStdString(grey(v)), 2);
        }
    } else {
        // Cuts off a tag, so "#000000_bleed" becomes "#000000"; without "_" find() returns npos
        // and the whole string is used.
        c->set_background(QString::fromStdString(row.fill.substr(0, row.fill.find('_'))));
    }
    if (!hint) return;
    const int id =
        c->create_text(QPointF(w / 2.0, h - 60.0), QString::fromStdString(hint_text()),
                       QString::fromStdString(row.ink), ui::qfont(ui::Font{ui::F, 16, true, true}));
    hint_item = id;
    std::weak_ptr<ScreenTest> weak = weak_from_this();
    guard::after(2500, win, [weak, id] {
        auto s = weak.lock();
        if (!s || !s->c) return;
        s->c->delete_item(id);
        // A newer hint may have been drawn within the 2.5 s; the comparison keeps this older timer
        // from clearing its number.
        if (s->hint_item == id) s->hint_item = 0;
    });
}

// Stepping back from the first screen stays on it and draws it again with its hint. Past the last
// one, i is left at the number of screens when close() runs.
void ScreenTest::step(int d) {
    if (closed_) return;
    i += d;
    if (i >= static_cast<int>(SCREENS.size())) {
        close();
        return;
    }
    i = std::max(0, i);
    show();
}

// Flips the flag and redraws, so that "PAUSED" enters or leaves the hint. The class has no timer
// that moves the screens; whoever does that has to read paused.
void ScreenTest::toggle_pause() {
    if (closed_) return;
    paused = !paused;
    show();
}

void ScreenTest::close() {
    if (closed_) return;
    closed_ = true;
    const int total = static_cast<int>(SCREENS.size());
    const int seen = i + 1;
    auto keep = shared_from_this();  // the window holds the test; it goes below
    if (win) {
        win->hide();
        win->deleteLater();
    }
    // Escape on the third screen (i = 2) reports 3 of 8. Stepping past the end leaves i = 8 and
    // seen = 9, which is capped at 8.
    if (on_done) on_done(ScreenResult{std::min(seen, total), total});
}

}  // namespace vesk_health_tests
