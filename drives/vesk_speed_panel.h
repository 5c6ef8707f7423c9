#pragma once
// The Storage tab's "Drive speed test" card: the drive menu, "Test speed" and "Stop", the
// status line and the result area (four figure tiles, the comparison bar and a note).
// UI thread only; the test itself (drives/vesk_disk_speed) runs on the job's worker thread
// and is kept on App::speed_job, so the card can be built again while it goes on.
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "core/vesk_job.h"
#include "core/vesk_record.h"
#include "drives/vesk_disk_speed.h"

class App;

namespace vesk_speed_panel {

// The comparison bar's reference drives (label, sequential read MB/s) and its scale ends.
struct Ref {
    const char* label;
    int mb_s;
};
inline constexpr Ref REFS[] = {
    {"Hard disk", 120}, {"SATA SSD", 550}, {"NVMe Gen 3", 3500}, {"NVMe Gen 4", 7000}};
inline constexpr double LO = 10;
inline constexpr double HI = 10000;

// One speed test: the disk (its number as decimal text), its kind, the menu label it was
// started from, and the step text with the fraction done, always replaced together. The
// job's result is the engine's SpeedResult record; empty when the worker ended without one.
class SpeedJob : public job::Job {
  public:
    Rec number;
    std::string disk, kind, label;
    std::pair<std::string, double> progress() const;
    void set_progress(const std::string& text, double frac);

  private:
    mutable std::mutex pm_;
    std::string text_ = "Starting…";
    double frac_ = 0.0;
};

// The engine's run as the card calls it (the disk number, the progress and stop callbacks);
// tests put a stand-in here. Empty: vesk_disk_speed::run.
using RunFn = std::function<spd::SpeedResult(const Rec& number, spd::Progress, spd::StopTest)>;
RunFn& run_seam();

// The comparison bar: the drive's sequential read on a logarithmic scale beside REFS.
class SpeedBar : public QWidget {
  public:
    SpeedBar(QWidget* parent, double read, std::string color);
    double read() const { return read_; }
    const std::string& color() const { return color_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    double read_;
    std::string color_;
};

// Builds the card below what `parent` holds; shows a test that still runs.
void build(App& app, QWidget* parent);
// Refills the drive menu from App::data["disks"], keeping the tester's choice while its
// label is offered again, else choosing the system drive's disk.
void fill_menu(App& app);
// The inventory's disks that report a size, in inventory order (pointers into App::data).
std::vector<Rec*> _drives(App& app);
// The disk's drive letters, most free space first; looked up once per inventory record and
// kept in it under "_letters"; empty when the disk has none or the look-up fails. When its
// letters could not be read (a volume's query failed), the error code is kept beside them
// under "_letters_error".
// `volumes`, when given, is a sweep already taken for it.
std::vector<std::string> _letters(Rec& d, const std::vector<spd::Volume>* volumes = nullptr);
// "Disk 0: NAME · 512 GB · C: D:" (or "· no drive letter", or "· drive letters could not be
// read").
std::string _label(Rec& d);
// The disk whose label the menu shows, or null.
Rec _chosen(App& app);
// The current or last test; null before the first.
SpeedJob* _job(App& app);
bool running(App& app);

// "Test speed": refuses while a test or a scan or run-all runs, without a drive, or when the
// disk has no place for the test file or no usable number; otherwise starts the test.
void start(App& app);
// Asks the test to stop; the poll shows the end.
void stop(App& app);
// Stops a running test and waits up to `secs` for it to delete its file (the window closes).
void stop_and_wait(App& app, double secs = 4.0);
// "Test speed" and the menu enabled, "Stop" disabled, or the other way round while running.
void _buttons(App& app);
// Deletes what a killed speed test left behind (the engine leaves a running test alone).
void _remove_leftover();

// The status line and the overlay while the test runs ("Reading it back…  35%").
void _paint(App& app);
// Handles an ended test (once): status, overlay, stored result, display, drive card.
void _finished(App& app, SpeedJob& j);
// The stored result of the chosen drive in the result area; empty without one.
void show(App& app);
// The x position of `v` MB/s on a bar from `x0`, `w` px long.
double _x(double v, double x0, double w);
// The note under the bar for a stored result, with the verdict sentence, at `now` (s).
std::string note_text(const std::string& sentence, const Rec& res, double now);

}  // namespace vesk_speed_panel

namespace speedp = vesk_speed_panel;
