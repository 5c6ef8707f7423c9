#pragma once
// The Storage tab's "Bad-sector scan" card: the drive menu, the start and stop buttons, the
// status line, the block map of the scan's 600 bins and the class legend; starting a scan,
// following it every 500 ms and recording its result. UI thread only; the scan itself
// (drives/vesk_disk_surface) runs on its own thread and is kept on App::surf_scan.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "core/vesk_record.h"
#include "drives/vesk_disk_surface.h"
#include "drives/vesk_rings_result.h"

class App;

namespace vesk_surface_card {

inline constexpr int COLS = 50;  // cells per row of the block map
inline constexpr int ROWS = 12;  // rows; COLS * ROWS == surf::BINS

// The block map: one cell per bin, coloured by its class, a white cross on unreadable ones.
// `draw` repaints only the cells whose class changed since the last call, unless `full`.
class BlockMap : public QWidget {
  public:
    explicit BlockMap(QWidget* parent);
    // The cells `draw` changed in its last call (every cell after a full drawing).
    int touched() const { return touched_; }
    // The classes shown now; empty before the first drawing.
    const std::vector<int>& drawn() const { return drawn_; }
    // Shows `bins` (BINS classes, -1 for not read).
    void draw(const std::vector<int>& bins, bool full);
    // The cell rectangle of bin `i` at the widget's width (at least 200 px).
    QRectF cell(int i) const;

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

  private:
    std::vector<int> drawn_;
    int drawn_w_ = -1;
    int touched_ = 0;
};

// Class (-1 to 6) to colour in the palette in use.
std::map<int, std::string> class_colors();

// The disks of the inventory that report a size, in inventory order.
std::vector<Rec> _drives(const App& app);
// "Disk 0: NAME · 512 GB · NVMe".
std::string _label(const Rec& d);
// Refills the drive menu, keeping the tester's choice (App::surf_choice, also across a
// rebuild of the card) when its label is offered again.
void _fill_menu(App& app);
// The disk to scan: the one the menu names, else the first usable one; null for none.
Rec _chosen(const App& app);

// The result rings of the last ended scan that read blocks, while the menu names its disk;
// for any other disk, or no such scan, none. Nothing changes while a scan runs.
void _show_rings(App& app);
// Builds the card below what `parent` holds and shows the stored scan on it.
void build_surface_panel(App& app, QWidget* parent);
// Called each time the drive inventory is shown.
void drives_refreshed(App& app);
// Starts a scan unless one runs, a speed test runs, rights or a drive are missing, or the
// tester declines a full scan; `quiet` shows no message and no progress panel.
bool start_surface(App& app, const std::string& mode, int seconds = 60, bool quiet = false);
// Asks the scan to stop; the poll records its end.
void stop_surface(App& app);
// True while App::surf_scan runs.
bool surface_running(const App& app);

// The card's refresh from App::surf_scan: buttons on both tabs, texts, map.
void _surface_ui(App& app);
void _surface_buttons(App& app, bool running);
void _surface_text(App& app, const vesk_disk_surface::SurfaceScan* s);
void _draw_map(App& app, bool full = false);
// The overlay's progress text: "12,345 blocks · 413 MB/s · 1:35 left · 2 UNREADABLE".
std::string progress_text(std::int64_t blocks, double speed, std::optional<double> eta,
                          std::int64_t unreadable);
// Records an ended scan (once): the "surface" result, the overlay's end, the drive card.
void _record(App& app, vesk_disk_surface::SurfaceScan& s);

}  // namespace vesk_surface_card

namespace surfc = vesk_surface_card;
