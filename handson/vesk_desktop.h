#pragma once
// What the platform asks the user interface about its desktop: the windows and screens
// (in physical pixels), the window in front, and where keys go that no keyboard hook took.
// Installed once, on the UI thread, by the first test that needs it.
#include <QRect>

namespace vesk_health_tests {

// Answers the platform's questions about windows and monitors from the toolkit's windows
// and screens.
void install_display_source();
// Has held keys repeat as presses alone, tells the platform which window is in front
// whenever that changes, and delivers keys that the platform plays (and no hook swallowed)
// to the focused widget.
void install_key_delivery();

// A rectangle in physical pixels of the virtual screen as the toolkit's logical pixels.
QRect logical_of(const QRect& physical);

}  // namespace vesk_health_tests
