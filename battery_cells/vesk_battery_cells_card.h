#pragma once
// The "Cell check" card on the Battery tab over the cell check (battery_cells/
// vesk_battery_cells.h): the run of the load test lives on the App (App::cell_test) and the
// card is rebuilt from it (the job-card helper, core/vesk_job.h). UI thread only.
#include <string>
#include <vector>

#include <QWidget>

#include "app/App.h"
#include "battery_cells/vesk_battery_cells.h"
#include "core/vesk_job.h"
#include "core/vesk_record.h"

namespace vesk_battery_cells {

// The check rows from the App's card record, boots and load test.
std::vector<CheckRow> checks(App& app);

// The card's job-card helper over App::cell_test and App::cell_w.
job::Card<LoadTest> card_of(App& app);

// The living cell-check card in `parent`, or null.
QWidget* live_card(App& app, QWidget* parent);

// Adds the "Cell check" card at the bottom of `parent` for the battery `b` and the live
// reading `live` (an empty record when there is none); a living card there is moved to the
// bottom and painted again from the new records. The first build of a program run starts
// the event-log query.
void build_card(App& app, QWidget* parent, const Rec& b, const Rec& live);

// The load-test button: starts a new load test unless one runs or a stress test runs.
// The phase lengths and the reader are the test's (shorter ones for the program's tests).
void _start(App& app, int idle_s = LoadTest::IDLE_S, int load_s = LoadTest::LOAD_S,
            LoadTest::Reader read = {});
// Redraws the card from the App's state; does nothing when the card is gone.
void _paint(App& app);
// The 400 ms poll while a load test runs.
void _tick(App& app);

}  // namespace vesk_battery_cells
