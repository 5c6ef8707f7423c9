// placeholder: the battery cell check comes with its own work; until then no load test runs.
#include "app/App.h"

bool App::_cell_test_running() const { return false; }
