#pragma once
// The memory (RAM) test and its "Memory test" card on the Memory tab.
// placeholder: the test plan, the pattern engine, the card's buttons, progress bar and
// result box and Windows Memory Diagnostic come with the memory test. What stands here is
// the shape they keep: the run's state lives on the App (App::ram_test), the card's
// widgets are guarded pointers (App::ram_w), and the Memory view keeps a living card
// instead of making a new one.
#include <functional>
#include <memory>
#include <string>

#include "app/App.h"
#include "core/vesk_job.h"

namespace vesk_ram_test {

// One memory-test run (placeholder: the pattern engine comes with the memory test).
class RamTest : public job::Job {};

// The card's job-card helper over App::ram_test and App::ram_w (core/vesk_job.h).
job::Card<RamTest> card_of(App& app);

// The living memory-test card in `parent`, or null.
QWidget* live_card(App& app, QWidget* parent);

// Adds the "Memory test" card at the bottom of `parent` (a living card there is moved to
// the bottom and painted again) and shows the current run.
void build_panel(App& app, QWidget* parent);

// Starts a run with `body` on a worker thread unless one is running (placeholder: the
// card's buttons come with the memory test). The end is recorded under "ram" when the
// body returns a test result, whether or not a card exists then.
void _start(App& app, std::function<Rec(job::Job&)> body);

// Shows the current run on the card; does nothing when the card is gone.
void _paint(App& app);

// The repaint poll while a run goes on: a UI timer that dies with its card and stops at
// the run's end.
void _tick(App& app);

}  // namespace vesk_ram_test

namespace ram_test = vesk_ram_test;
