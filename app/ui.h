#pragma once
// The main module's shared names: identity, files, log, helpers, palettes and theme.
#include "app/ui_core.h"
#include "app/ui_theme.h"
#include "app/ui_widgets.h"
