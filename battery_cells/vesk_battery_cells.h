#pragma once
// The battery cell check and its "Cell check" card on the Battery tab.
// placeholder: the passive checks, the rest-then-load test and the card's rows, banner and
// buttons come with the cell check. What stands here is the shape they keep: the run's
// state lives on the App (App::cell_test), the card's widgets are guarded pointers
// (App::cell_w), and the Battery view keeps a living card instead of making a new one.
#include <functional>
#include <memory>
#include <string>

#include "app/App.h"
#include "core/vesk_job.h"

namespace vesk_battery_cells {

// One cell-check run (placeholder: the load test itself comes with the cell check).
class CellTest : public job::Job {};

// The card's job-card helper over App::cell_test and App::cell_w (core/vesk_job.h).
job::Card<CellTest> card_of(App& app);

// The living cell-check card in `parent`, or null.
QWidget* live_card(App& app, QWidget* parent);

// Adds the "Cell check" card at the bottom of `parent` (a living card there is moved to
// the bottom and painted again) and shows the current run.
void build_card(App& app, QWidget* parent, const Rec& b, const Rec& live);

// Starts a run with `body` on a worker thread unless one is running (placeholder: the
// card's load-test button comes with the cell check). The end is recorded under "cells"
// when the body returns a test result, whether or not a card exists then.
void _start(App& app, std::function<Rec(job::Job&)> body);

// Shows the current run on the card; does nothing when the card is gone.
void _paint(App& app);

// The repaint poll while a run goes on: a UI timer that dies with its card and stops at
// the run's end.
void _tick(App& app);

}  // namespace vesk_battery_cells

namespace cells = vesk_battery_cells;
