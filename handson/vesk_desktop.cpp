/*
 * Answers the platform layer's questions about windows and monitors from Qt's own widgets and
 * screens, and hands the keys it plays to the focused widget. Rectangles go out in physical
 * pixels, scaled around the top-left corner of their screen, and logical_of converts the other
 * way. Both installers register callbacks and return early once that is done. A key played on
 * another thread is queued to the UI thread before a widget is touched.
 */
#include "handson/vesk_desktop.h"

#include <optional>

#include <qpa/qplatformnativeinterface.h>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include "core/vesk_guard.h"
#include "platform/win_keyboard.h"
#include "platform/win_monitor.h"

namespace vesk_health_tests {

namespace {

// ---- physical pixels of the toolkit's screens ----
// A screen keeps its top-left corner in both units; its size scales by its pixel ratio.

QRect physical_of(const QScreen* s, const QRect& logical) {
    const double r = s->devicePixelRatio();
    // Only the distance from the corner is scaled: with the corner at (1920, 0) and ratio 1.5, a
    // logical (2020, 100) of 200 x 100 becomes (2070, 150) of 300 x 150.
    const QPoint o = s->geometry().topLeft();
    return QRect(o + (logical.topLeft() - o) * r, logical.size() * r);
}

const QScreen* screen_at_physical(QPoint p) {
    for (const QScreen* s : QGuiApplication::screens())
        if (physical_of(s, s->geometry()).contains(p)) return s;
    return nullptr;
}

}  // namespace

QRect logical_of(const QRect& physical) {
    // The centre picks the screen, so a rectangle across two screens is converted wholly with one
    // ratio; one whose centre is on no screen comes back unchanged.
    const QScreen* s = screen_at_physical(physical.center());
    if (!s) return physical;
    const double r = s->devicePixelRatio();
    const QPoint o = s->geometry().topLeft();
    return QRect(o + (physical.topLeft() - o) / r, physical.size() / r);
}

namespace {

win::RECT rect_of(const QRect& q) {
    // QRect::right() is left + width - 1, while a RECT ends one past its last pixel, so the edges
    // come from the size: left 0 and width 1920 give right 1920.
    return win::RECT{q.left(), q.top(), q.left() + q.width(), q.top() + q.height()};
}

QWidget* window_of(win::HWND h) {
    // internalWinId() only reads the handle, 0 for a widget without a native window; winId() would
    // create one during the search.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->internalWinId() && static_cast<win::HWND>(w->internalWinId()) == h) return w;
    return nullptr;
}

}  // namespace

// The platform asks the toolkit about its windows and screens (on the UI thread).
void install_display_source() {
    if (win::has_display_source()) return;
    win::DisplaySource src;
    src.parent = [](win::HWND) -> win::HWND { return 0; };  // only top-level windows are native
    src.window_rect = [](win::HWND h) -> std::optional<win::RECT> {
        QWidget* w = window_of(h);
        if (!w) return std::nullopt;
        QRect g = w->frameGeometry();
        const QScreen* s = w->screen();
        return rect_of(s ? physical_of(s, g) : g);
    };
    src.monitors = [] {
        std::vector<win::MonitorDesc> out;
        for (const QScreen* s : QGuiApplication::screens()) {
            win::MonitorDesc d;
            d.monitor = rect_of(physical_of(s, s->geometry()));
            d.work = rect_of(physical_of(s, s->availableGeometry()));
            d.primary = s == QGuiApplication::primaryScreen();
            out.push_back(d);
        }
        return out;
    };
    win::set_display_source(std::move(src));
}

namespace {

// The Qt key of a played key, for the toolkit's own handling (focus keys and the like).
int qt_key_of(unsigned keysym) {
    // Qt numbers letters by their capitals, so 'c' (0x63) gives Key_C (0x43); the other printable
    // ASCII codes equal Qt's own.
    if (keysym >= 'a' && keysym <= 'z') return Qt::Key_A + static_cast<int>(keysym - 'a');
    if (keysym >= 0x20 && keysym < 0x7f) return static_cast<int>(keysym);
    switch (keysym) {
        case 0xff08:
            return Qt::Key_Backspace;
        case 0xff09:
            return Qt::Key_Tab;
        case 0xff0d:
            return Qt::Key_Return;
        case 0xff8d:
            return Qt::Key_Enter;
        case 0xff1b:
            return Qt::Key_Escape;
        case 0xff51:
            return Qt::Key_Left;
        case 0xff52:
            return Qt::Key_Up;
        case 0xff53:
            return Qt::Key_Right;
        case 0xff54:
            return Qt::Key_Down;
        case 0xffe1:
        case 0xffe2:
            return Qt::Key_Shift;
        case 0xffe3:
        case 0xffe4:
            return Qt::Key_Control;
        case 0xffe9:
        case 0xffea:
            return Qt::Key_Alt;
        case 0xffeb:
        case 0xffec:
            return Qt::Key_Meta;
        default:
            return Qt::Key_unknown;
    }
}

void deliver(const win::KeyDelivery& d) {
    QWidget* w = QApplication::focusWidget();
    // Without a focused widget the active window gets the key; with neither, the key is dropped.
    if (!w) w = QApplication::activeWindow();
    if (!w) return;
    QKeyEvent ev(d.down ? QEvent::KeyPress : QEvent::KeyRelease, qt_key_of(d.native_key), Qt::NoModifier,
                 d.native_scan, d.native_key, 0, QString::fromStdString(d.text));
    QCoreApplication::sendEvent(w, &ev);
}

win::HWND hwnd_of(QWindow* w) {
    return w ? static_cast<win::HWND>(w->winId()) : 0;
}

}  // namespace

void install_key_delivery() {
    static bool done = false;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // `done` is set only when an application exists, so a call made too early leaves a later one
    // free to install.
    if (done || !app) return;
    done = true;
    // A held key repeats as presses alone, as on Windows: the toolkit's own connection to the
    // window system is where the platform asks for that (none on a window system without one).
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    win::repeat_held_keys_as_presses(native ? native->nativeResourceForIntegration("connection") : nullptr);
    // The signal below reports changes only, so the window already in front is noted here.
    win::note_foreground_window(hwnd_of(QGuiApplication::focusWindow()));
    QObject::connect(app, &QGuiApplication::focusWindowChanged, app,
                     [](QWindow* w) { win::note_foreground_window(hwnd_of(w)); });
    win::set_key_sink([](const win::KeyDelivery& d) {
        QCoreApplication* a = QCoreApplication::instance();
        if (!a) return;
        // On the UI thread the key is handled before the sink returns; otherwise it is copied into
        // the queued call, which runs after the caller's reference may be gone.
        if (QThread::currentThread() == a->thread())
            deliver(d);
        else
            QMetaObject::invokeMethod(
                a, [d] { guard::run("played key", [&] { deliver(d); }); }, Qt::QueuedConnection);
    });
}

}  // namespace vesk_health_tests
