#pragma once
// A small yes/no question over the main window that answers by itself: it counts the
// seconds down and, when nobody answers in time, ends with no answer. The callback runs
// exactly once, after the window is gone: true for yes, false for a problem, none for no
// answer (time-out, the close button, or Escape).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QPointer>

class App;
class QProgressBar;
class QWidget;
namespace ui {
class Label;
}

namespace vesk_health_auto {

class TimedAsk : public std::enable_shared_from_this<TimedAsk> {
  public:
    using Callback = std::function<void(std::optional<bool>)>;

    // Builds the window, shows it and starts the countdown; returns the question, which
    // its window keeps alive until it ends (the caller need not hold it). `on_escape`,
    // when given, runs before Escape ends the question.
    static std::shared_ptr<TimedAsk> open(App& app, const std::string& text, Callback callback,
                                          int seconds = 10, const std::string& yes = "Yes, looks right",
                                          const std::string& no = "No, I saw a problem",
                                          std::function<void()> on_escape = {});

    // One countdown step: once while opening, then every second.
    void _tick();
    void _escape();
    // Ends the question with `v`; later calls do nothing.
    void _end(std::optional<bool> v);

    Callback cb;
    int left = 0;
    int total = 0;
    bool done = false;
    std::function<void()> on_escape;
    QPointer<QWidget> win;
    QPointer<ui::Label> lbl;
    QPointer<QProgressBar> bar;

  private:
    TimedAsk() = default;
};

}  // namespace vesk_health_auto
