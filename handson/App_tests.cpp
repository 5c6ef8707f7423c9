// The Tests tab.
// placeholder: the test cards, the run-all bar and the stress card come with the
// hands-on tests; until then the tab is an empty scrollable page.
#include "app/App.h"

void App::_build_tests(QWidget* tab) {
    _scroll(tab);
    test_cards.clear();
    test_btns.clear();
}
