// The main window's way into the run-all sequencer: the other folders ask it whether a run
// is under way and start or stop one through these methods, not through the sequencer.
#include <QPointer>
#include <QTimer>

#include "app/App.h"
#include "runall/vesk_auto_runner.h"

bool App::_run_active() const {
    return runner && runner->active;
}

void App::_run_start(const std::string& mode) {
    if (runner) runner->start(mode);
}

void App::_run_stop() {
    if (runner) runner->stop();
}

void App::_goto_tab(const std::string& name) {
    if (!tabs) return;
    if (tabs->get() != name) tabs->set(name);
    QPointer<ui::TabView> view = tabs;
    QTimer::singleShot(180, view, [view, name] {
        if (view && view->get() == name) view->set(name);
    });
}
