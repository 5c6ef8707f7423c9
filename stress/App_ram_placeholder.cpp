// placeholder: the memory test comes with the stress and memory tests; until then none runs.
#include "app/App.h"

bool App::_ram_test_running() const { return false; }
