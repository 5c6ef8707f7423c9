#pragma once
// The results window that closes a test run and that "Show report" opens.
// placeholder: the headline, the problems box and the list of findings come with the
// run-all work; until then the window holds its title and its two buttons.
#include <QPointer>
#include <QWidget>

class App;

namespace vesk_health_auto {

class ResultsPopup {
  public:
    // Builds and shows the window "Health check results" over the main window. The caller
    // need not keep the object: the window lives until it is closed.
    explicit ResultsPopup(App& app);
    QPointer<QWidget> win;
};

}  // namespace vesk_health_auto
