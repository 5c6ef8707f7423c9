// Live sensor updates of the main window.
// placeholder: the sensor tick and the sensor trees come with the live sensor work.
#include "app/App.h"

void App::_start_sensors() {}
