#pragma once
// The main module's shared names: identity, files, log, helpers, palettes, theme and the
// widget kit.
#include "app/ui_files.h"
#include "kit/ui_core.h"
#include "kit/ui_theme.h"
#include "kit/ui_widgets.h"
