// The first inventory.
// placeholder: the reader threads and the views come with the result views work.
#include "app/App.h"

void App::run_checks() {}
