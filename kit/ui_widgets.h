#pragma once
// The whole widget kit every screen is built from: fonts, layout, controls, panels, the
// drawing canvas with its charts, and the images.
#include "kit/ui_canvas.h"
#include "kit/ui_controls.h"
#include "kit/ui_fonts.h"
#include "kit/ui_images.h"
#include "kit/ui_layout.h"
#include "kit/ui_panels.h"
