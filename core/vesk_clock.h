#pragma once
// The one source of the date and time. Everything that depends on "now" asks here, so
// tests can fix the clock.
#include <functional>

#include <QDateTime>

namespace vesk_clock {

// The current local date and time.
QDateTime now();
// Replaces the clock; an empty function restores the system clock.
void set_source(std::function<QDateTime()> source);
// Fixes the clock at one moment (a convenience for tests and simulated machines).
void set_fixed(const QDateTime& at);

}  // namespace vesk_clock

namespace vclock = vesk_clock;
