#pragma once
// The "Memory test" card on the Memory tab over the memory test (stress/vesk_ram_test.h),
// which also opens Windows Memory Diagnostic and shows the last result it left in the
// event log. The run lives on the App (App::ram_test) and the card is rebuilt from it.
#include <string>

#include <QWidget>

#include "app/App.h"
#include "core/vesk_job.h"
#include "engine/eng_verdict.h"
#include "stress/vesk_ram_test.h"

namespace vesk_ram_test {

// The card's job-card helper over App::ram_test and App::ram_w (core/vesk_job.h).
job::Card<RamTest> card_of(App& app);

// Builds the "Memory test" card at the bottom of `parent`, replaces App::ram_w, shows the
// stored run and takes up its poll.
void build_panel(App& app, QWidget* parent);
// Starts a run of `mode` unless one is running; the full test asks first.
void _start(App& app, const std::string& mode);
// The repaint poll: every 300 ms while the run goes on, while the card lives.
void _tick(App& app);
// Shows the stored run on the card; nothing when the card is gone.
void _paint(App& app);
// Whether the card built last still exists.
bool _alive(App& app);
// A rough duration: "under a minute", "about 1 minute", "about 4 minutes".
std::string _mins(double sec);
// Asks, then opens Windows Memory Diagnostic; says so when it does not open.
void _windows_diag(App& app);
// Opens MdSched.exe from the system folder; true when the shell took the request.
bool run_windows_diagnostic();
// The last result of Windows Memory Diagnostic in the System event log (PowerShell, up
// to 30 s; worker threads only).
eng::Verdict last_windows_diagnostic();

}  // namespace vesk_ram_test
