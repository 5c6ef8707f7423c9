#pragma once
// The run status window: a small undecorated window over the middle of the main window
// that says which step of the run goes on, with a title, a line of explanation, a bar and
// a button that stops the run. It decides nothing; the sequencer and its steps show, hide
// and close it.
#include <optional>
#include <string>

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

class QProgressBar;
class QWidget;
namespace ui {
class Label;
}

namespace vesk_health_auto {

class AutoRunner;

// Where a window of `size` goes over `host` (the main window's inner area on the screen):
// centred across, (host height - height) / `down` from the top, floor divisions, never
// left of or above 0.
QPoint place_over(const QRect& host, const QSize& size, int down);

class Activity {
  public:
    explicit Activity(AutoRunner* runner);
    ~Activity();
    Activity(const Activity&) = delete;
    Activity& operator=(const Activity&) = delete;

    // Builds the window when there is none, fills it, centres it over the main window and
    // shows it without taking the focus. `frac` none runs the bar's animation; a number is
    // kept within 0 to 1. `col` "" draws the title in the palette's text colour.
    void show(const std::string& title, const std::string& text, std::optional<double> frac = std::nullopt,
              const std::string& col = "");
    // Takes the window off the screen and keeps it for the next show.
    void hide();
    // Destroys the window.
    void close();

    AutoRunner* r;
    QPointer<QWidget> win;
    QPointer<ui::Label> step, title, text;
    QPointer<QProgressBar> bar;
};

}  // namespace vesk_health_auto
