#pragma once
// The one guard around thread bodies, timer callbacks and button commands: no exception
// crosses the event loop or leaves a thread. A caught failure becomes a trace text that
// goes to the crash handler (the problem-report hooks install theirs at start-up).
#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

namespace vesk_guard {

using CrashHandler = std::function<void(const std::string& trace)>;

// Installs the handler that receives every trace caught by the guard; empty removes it.
void set_crash_handler(CrashHandler handler);
// The trace text of a caught failure: where it surfaced, the throw site's stack, and last
// the failure's type and message. Ends with a line feed.
std::string trace_of(std::exception_ptr error, std::string_view where);
// The failure's message alone ("" when it has none).
std::string message_of(std::exception_ptr error);
// Hands a caught failure to the crash handler (to standard error when none is installed).
void report(std::exception_ptr error, std::string_view where) noexcept;

// Runs `f`; any exception is reported and swallowed.
template <class F>
void run(std::string_view where, F&& f) noexcept {
    try {
        std::forward<F>(f)();
    } catch (...) {
        report(std::current_exception(), where);
    }
}

// A worker thread whose body runs inside the guard.
template <class F>
std::thread thread(std::string where, F f) {
    return std::thread([where = std::move(where), f = std::move(f)]() mutable { run(where, f); });
}

// A daemon worker: detached, ends with the process.
template <class F>
void daemon(std::string where, F f) {
    thread(std::move(where), std::move(f)).detach();
}

// Posts `f` to the UI thread (safe from any thread). When `target` is given, `f` runs only
// while that object still exists.
template <class F>
void post(QObject* target, F f) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QPointer<QObject> guard(target);
    bool had_target = target != nullptr;
    QMetaObject::invokeMethod(
        app,
        [guard, had_target, f = std::move(f)]() mutable {
            if (had_target && !guard) return;
            run("posted callback", f);
        },
        Qt::QueuedConnection);
}

// Made on the UI thread for a worker: a function that any thread may call with `f`'s
// arguments to run `f` on the UI thread, only while `target` still exists then. The worker
// carries the guarded pointer, never the object itself.
template <class F>
auto to_ui(QObject* target, F f) {
    return [guard = QPointer<QObject>(target), f = std::move(f)](auto... args) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(
            app,
            [guard, f, args...]() mutable {
                if (!guard) return;
                run("posted callback", [&] { f(std::move(args)...); });
            },
            Qt::QueuedConnection);
    };
}

// Runs UI-thread callbacks one per pass of the event loop, in the order they were added, so
// that answers which come in together (the inventory's readers, the drive cards' SMART
// fetches) cannot hold the loop for the sum of their work: painting and input get their
// turn between two of them. UI thread only.
class Pacer : public QObject {
  public:
    // The application's pacer, made on first use.
    static Pacer& instance();
    void add(std::function<void()> f);
    std::size_t waiting() const { return queue_.size(); }

  private:
    Pacer();
    void next();
    QTimer timer_;
    std::deque<std::function<void()>> queue_;
};

// As to_ui, but `f` waits its turn in the pacer once it reaches the UI thread.
template <class F>
auto to_ui_paced(QObject* target, F f) {
    return to_ui(target, [guard = QPointer<QObject>(target), f = std::move(f)](auto... args) {
        Pacer::instance().add([guard, f, ... args = std::move(args)]() mutable {
            if (!guard) return;
            run("paced callback", [&] { f(std::move(args)...); });
        });
    });
}

// A one-shot UI timer whose callback runs inside the guard; it is dropped with `context`.
template <class F>
void after(int ms, QObject* context, F f) {
    QTimer::singleShot(ms, context, [f = std::move(f)]() mutable { run("timer callback", f); });
}

}  // namespace vesk_guard

namespace guard = vesk_guard;
