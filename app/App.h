#pragma once
// The main window object and hub of the program. It is not a widget: the window is its
// field `root`. Every panel, test and view receives the App and keeps its state in the
// App's fields; the methods that a subsystem gives it are defined in that subsystem's
// folder.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QTreeWidgetItem>
#include <QWidget>

#include "core/vesk_record.h"
#include "drives/vesk_drive_card.h"
#include "engine/eng_verdict.h"
#include "kit/ui_option_menu.h"
#include "kit/ui_widgets.h"
#include "sensors/vesk_thermal_profiles.h"

namespace vesk_health_engine {
class StressTest;
class CpuSampler;
struct StressSample;
}  // namespace vesk_health_engine
namespace vesk_gpu_stress {
class GpuQueue;
class NvidiaWatch;
}  // namespace vesk_gpu_stress
namespace vesk_sensor_service {
class SensorService;
}
namespace vesk_health_auto {
class AutoRunner;
}
namespace vesk_ram_test {
class RamTest;
}
namespace vesk_battery_cells {
class LoadTest;
}
namespace vesk_disk_surface {
class SurfaceScan;
}
namespace vesk_disk_smart {
class AtaShare;
}
namespace vesk_surface_card {
class BlockMap;
}
namespace vesk_speed_panel {
class SpeedJob;
}
namespace vesk_progress {
class ProgressPanel;
}
namespace win {
class Child;
class StopSignal;
}  // namespace win
namespace vesk_health_tests {
class KeyboardTest;
}
namespace vesk_health_camera {
class CameraTest;
}

class App {
  public:
    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Runs the event loop until the main window has been closed.
    void run();
    // The window's close request: stops what runs, in a fixed order, and destroys the window.
    void _close();

    // The window's size and place on a screen whose windows may use `avail` (the screen
    // without its taskbar): at most 1320 x 880, centred horizontally, a third of the free
    // height from the top.
    static QRect window_geometry(const QRect& avail);
    // The window's least size there: 1120 x 720, or less where that would not fit, so that
    // the whole window stays on the screen.
    static QSize window_minimum(const QRect& avail);
    // Runs every step in order; a failing step is ignored and does not skip the next.
    static void run_each_quietly(const std::vector<std::function<void()>>& steps);

    // ---- class constants ----
    // Test key to display name, in the order the tests summary lists them.
    inline static const std::vector<std::pair<std::string, std::string>> TEST_NAMES = {
        {"screen", "Screen"},       {"speakers", "Speakers"},     {"mic", "Microphone"},
        {"camera", "Camera"},       {"keyboard", "Keyboard"},     {"battery", "Battery drain"},
        {"charger", "Charger"},     {"cpu", "Processor cooling"}, {"gpu", "Graphics stress"},
        {"surface", "Bad sectors"}, {"ram", "Memory (RAM)"},      {"cells", "Battery cells"},
    };
    static constexpr int IDLE_SECONDS = 180;  // quiet running the idle-temperature check needs
    static constexpr int IDLE_LOAD = 20;      // smoothed load % above which the quiet time restarts
    static constexpr int CPU_LIMIT = 98;      // °C at which the processor stress test stops itself
    static constexpr int GPU_LIMIT = 92;      // °C at which the graphics stress test stops itself
    // Sensor type to the unit written after its values in the sensor trees.
    inline static const std::map<std::string, std::string> UNITS = {
        {"Temperature", "°C"},  {"Load", "%"},  {"Clock", "MHz"},  {"Power", "W"},
        {"Voltage", "V"},       {"Fan", "RPM"}, {"Data", "GB"},    {"SmallData", "MB"},
        {"Throughput", "MB/s"}, {"Level", "%"}, {"Energy", "mWh"}, {"Current", "A"},
        {"Control", "%"},       {"Factor", ""},
    };
    // Hardware type to its rank in the sensor trees, lower first.
    inline static const std::map<std::string, int> HW_ORDER = {
        {"Cpu", 0}, {"Gpu", 0}, {"Storage", 1}, {"Battery", 2}, {"Motherboard", 3}, {"Memory", 4},
    };
    // Sensor type to its rank within one piece of hardware, lower first (ranks repeat).
    inline static const std::map<std::string, int> TYPE_ORDER = {
        {"Temperature", 0}, {"Clock", 1}, {"Power", 2}, {"Load", 3},      {"Fan", 4},
        {"Voltage", 5},     {"Level", 1}, {"Data", 2},  {"SmallData", 3}, {"Throughput", 4},
    };
    // Badge text of a test card for a verdict ("Done" for any other word).
    static std::string badge_word(const std::string& verdict);
    // The Sensors tab's note when the sensor driver is missing and its installer ships.
    inline static const std::string PAWN_NOTE =
        "CPU temperature needs the free PawnIO sensor driver (signed, also used by LibreHardwareMonitor).";
    // What the live tiles say when the sensor reader's readings stopped coming.
    inline static const std::string READER_STOPPED = "The sensor reader stopped";
    // What the temperature guide adds when the profile is not the laptop model's own.
    inline static const std::string GUIDE_GENERIC_SUFFIX =
        " · generic values: this model isn't in the list yet";

    // ---- main window shell (app/) ----
    // The header's machine line: maker and model joined by a blank, missing parts left out,
    // and the maker only once when the model already begins with it ("HP" and "HP ProBook
    // 450 G8" give "HP ProBook 450 G8").
    static std::string machine_name(const std::string& maker, const std::string& model);
    // Header, tab view with every page, footer.
    void _build();
    // A vertically scrollable page filling `parent`; returns the frame to fill.
    QWidget* _scroll(QWidget* parent);
    void _build_overview(QWidget* tab);
    void _build_sensors(QWidget* tab);
    ui::Tree* _make_tree(QWidget* parent, int height = 0);
    void _build_graphics(QWidget* tab);
    // The header's theme switch ("Dark" / "Light").
    void _set_theme(const std::string& value);
    // Destroys and rebuilds the window's content and replays the stored state into it.
    void _rebuild();
    // Why a theme switch must wait (running work that updates widgets of the window), or
    // "" when nothing stands in the way.
    std::string _switch_blocker() const;
    // Puts every stored test verdict back on its card of the Tests tab.
    void _paint_test_cards();
    // Puts the stored verdict of test `key` back on its card; false when there is none to put.
    bool _paint_test_card(const std::string& key);
    // Shows the card of test `key` as its stored result says, or as it was built ("Not run")
    // when there is none: after a run that ended without a verdict.
    void _restore_test_card(const std::string& key);

    // ---- result views (views/) ----
    // One inventory job: its key in `data` and the reader that fills it (no arguments).
    using InventoryJob = std::pair<std::string, std::function<Rec()>>;
    // The seven inventory jobs in start order: battery, battery_live, disks, system,
    // memory, adapters, nvidia.
    static std::vector<InventoryJob> default_inventory();
    // The four inventory keys the overall verdict waits for.
    inline static const std::vector<std::string> CORE_KEYS = {"battery", "disks", "system", "memory"};
    bool _core_keys_in() const;
    void run_checks();
    // A finished job's value, on the UI thread: stored under `key` unless the value there
    // came from a newer check, then shown.
    void _arrive(const std::string& key, int check, Rec value);
    void _show(const std::string& key);
    void _show_battery();
    void _show_system(const Rec& s);
    void _show_memory(const Rec& m);
    void _show_graphics();
    // The overall verdict: its lines and the states that count, then banner and card.
    std::pair<std::vector<eng::Verdict>, std::vector<std::string>> _summary_lines() const;
    void _summary();
    // The overall verdict once more, as its own turn of the event loop after what is waiting
    // there now: answers that come in together ask for it once.
    void _summary_soon();
    void _summary_draw(const std::vector<eng::Verdict>& lines, const std::vector<std::string>& states);
    void _refresh_tests_summary();
    void _set_test(const std::string& key, const std::string& verdict, const std::string& short_text,
                   const std::string& detail, const Rec& extra = Rec::object());
    void show_report();
    // Asks where to save the HTML health report, writes it and opens it.
    void save_report();
    // The whole health report page (UTF-8, line feeds) from what the window holds now.
    // Throws when a stored record lacks a value the page needs.
    std::string _report_html() const;
    // ---- drive cards (drives/) ----
    // Rebuilds the Storage tab's drive cards (one per disk with a size) and sets the
    // Overview drive tile from Windows' figures; each card's SMART fetch runs on a worker.
    void _show_drives(const Rec& disks);
    // Starts the worker that fetches one drive's SMART findings and hands them to `deliver`
    // (made on the UI thread; it runs the paint there). ATA drives share one query (`ata`,
    // the drive being number `ata_index` among them).
    void _drive_smart(const Rec& dk, std::shared_ptr<vesk_disk_smart::AtaShare> ata, std::size_t ata_index,
                      std::function<void(vesk_disk_smart::SmartPair)> deliver);
    // Judges and paints one drive card; nothing for a card that is gone. `smart`, when
    // given, is stored on the card as its SMART findings; findings without data leave the
    // data the drive gave before in this inventory standing (drive_smart_seen).
    void _drive_boxes(vesk_disk_view::DriveCard* card, const Rec& dk,
                      const std::optional<vesk_disk_smart::SmartPair>& smart);
    // The card's badge, border, background and alarm banner for its state and reasons.
    void _drive_alarm(vesk_disk_view::DriveCard* card, const std::string& st,
                      const std::vector<std::string>& bad, const std::vector<std::string>& warn);
    // Redraws the Overview drive tile from drive_detail; nothing while that is empty.
    void _drive_tile();
    // After a bad-sector scan: repaints the scanned disk's card when the scan found something.
    void surface_finished();
    // A byte count in decimal units: "512 GB", "2.00 TB"; "not reported" for no count.
    static std::string _tb(const Rec& n);

    // Readers started by run_checks; taken when a check starts.
    std::vector<InventoryJob> inventory = default_inventory();
    // The current check, counted from 1; and, per key of `data`, the check its value came from.
    int check_no = 0;
    std::map<std::string, int> data_check;
    // Disk number (text) to the SMART findings of that drive; made by the drive cards.
    std::optional<std::map<std::string, eng::Verdict>> drive_problems;
    // drive_problems, or no problems before the drive cards have made it.
    const std::map<std::string, eng::Verdict>& drive_problems_now() const;
    // Disk number (text) to the last SMART data that drive's fetch brought in this
    // inventory, with the drive's record: the cards of a rebuild are judged from it until
    // their own fetch is back, and a fetch back without data leaves it standing. Emptied
    // with drive_detail before each inventory read.
    std::map<std::string, std::pair<Rec, vesk_disk_smart::SmartPair>> drive_smart_seen;
    // The SMART findings that judge drive `dk` now: `smart` when it holds data, else the
    // last data that drive gave (see drive_smart_seen), else `smart` as it is.
    std::optional<vesk_disk_smart::SmartPair> _smart_for(
        const Rec& dk, const std::optional<vesk_disk_smart::SmartPair>& smart) const;
    // The Storage tab's drive cards in inventory order, replaced at every rebuild.
    std::vector<QPointer<vesk_disk_view::DriveCard>> drive_cards;
    // Disk numbers (text) whose SMART table the tester opened; kept across repaints.
    std::set<std::string> drive_details_open;
    // The widgets of the last cell-check card (battery_cells/) and memory-test card
    // (stress/) by key; "card" is the card itself. A card destroyed with its window reads
    // as null here, so work that outlives a card never reaches freed widgets.
    std::map<std::string, QPointer<QWidget>> cell_w, ram_w;
    // What the last cell-check card was built from: "b" (the battery), "live" (the live
    // reading, {} when none) and "s" (the cells in series, or null).
    Rec cell_rec = Rec::object();

    // ---- progress gateway (shared_panels/) ----
    void _pp_open(const QString& title, const QString& sub, const QString& col,
                  std::function<void()> on_cancel);
    void _pp_upd(std::optional<double> frac, const QString& text);
    // `done`: the share of the run done when it ended, where the caller knows it (the bar ends
    // there); `word`: the counter's word in place of the one the verdict gives.
    void _pp_finish(const std::string& verdict, const QString& short_text, const QString& detail,
                    const QString& popup_msg = QString(), bool popup_ok = true,
                    std::optional<double> done = std::nullopt, const QString& word = QString());

    // ---- live sensors (sensors/) ----
    // Starts the sensor reader (with administrator rights), shows the driver note and
    // schedules the first sensor tick.
    void _start_sensors();
    void _pawn_note(const std::string& text, bool button = false);
    // Asks the service manager about the sensor driver on a worker (the query is a child
    // process) and shows the install note when the driver is missing and its installer
    // ships with the program; the answer is dropped once the note's row is gone.
    void _check_sensor_driver();
    // The install button: runs the driver's installer and restarts the reader once the
    // driver is there.
    void _install_pawnio();
    // One run of the live sensor loop (tiles, charts, badges, trees, idle check); schedules
    // the next run.
    void _sensor_tick();
    // Brings the three sensor trees up to date with the service's last line.
    void _fill_tree();
    // The index at which a new child of `parent` (null: top level) with `rank` goes; -1: the end.
    int _pos(const QTreeWidget* t, const QTreeWidgetItem* parent, int rank) const;
    // One value cell of a sensor row: "—" for null, else the number and the type's unit.
    // Throws for a value that is not a number.
    static std::string _cell(const Rec& value, const std::string& type);
    // The idle-temperature check: one call per sensor tick with the tick's temperatures.
    void _idle_watch(double now, std::optional<double> pkg, std::optional<double> gt);

    // ---- processor and graphics stress (stress/) ----
    // The stress warning for `what` ("Processor" or "Graphics"); true when the user chose OK.
    bool _stress_ok(const std::string& what, int seconds);
    // Starts a processor stress run of `seconds`; `confirm` false skips the warning.
    void start_stress(int seconds, bool confirm = true);
    // Starts a graphics stress run of `seconds`; `confirm` false skips the warning.
    void start_gpu_stress(int seconds, bool confirm = true);
    // Asks the running processor test and the running graphics test to stop.
    void stop_stress();
    // The stress buttons of the Tests tab for the running test "cpu" or "gpu", or for none.
    void _stress_buttons(const std::optional<std::string>& running_key = std::nullopt);
    // Card `k` shows it runs: badge "Running", `text` in the result line.
    void _badge_running(const std::string& k,
                        const std::string& text = "Running\u2026 the fans will get loud, that's normal.");
    // After the Tests tab was built: shows a stress test that is still running on it.
    void _stress_rebuilt();
    void _cpu_sample(const vesk_health_engine::StressSample& s, int total);
    void _cpu_done(const Rec& r);
    // The graphics test's once-a-second poll, and its end (`error`: the worker's last error).
    void _gpu_poll();
    void _gpu_finish(std::optional<std::string> error);
    // The main window closes during a graphics test: the worker is asked to stop and the
    // GPU preference put back, since no poll follows.
    void _gpu_close();

    // ---- hands-on tests (handson/) ----
    void _build_tests(QWidget* tab);
    // The screen colour test, then its question.
    void run_screen();
    // Plays the tone of `side`; once left and right have both played, asks once.
    void run_speaker(const std::string& side);
    // Records 4 s with a level meter, plays it back and asks.
    void run_mic();
    // Opens a keyboard test window (each call a further one); its close records the verdict.
    std::shared_ptr<vesk_health_tests::KeyboardTest> run_keyboard();
    // Opens the camera window (closing itself after `auto_` seconds when given); the
    // tester's answer, or in auto mode the picture, records the verdict.
    std::shared_ptr<vesk_health_camera::CameraTest> run_camera(std::optional<int> auto_ = std::nullopt);
    void check_drain();
    void check_charger(std::function<void()> on_done = {});

    // ---- run-all (runall/) ----
    // Whether a "Run all tests" or "Quick check" run is under way.
    bool _run_active() const;
    // Starts a run in `mode` ("full" or "quick") after its confirmation, or stops the one
    // under way, as the Tests tab's buttons do.
    void _run_start(const std::string& mode = "full");
    void _run_stop();
    // Shows the main tab view's page `name`, and selects it once more 180 ms later if it is
    // still the page shown, so that its layout is drawn.
    void _goto_tab(const std::string& name);

    // ---- work that keeps widgets of the window (their own folders) ----
    bool _cell_test_running() const;
    // Asks a running cell load test to stop (the window closes).
    void _stop_cell_test();

    // ---- fields set by the constructor, in this order ----
    std::string theme;
    QPointer<QWidget> root;
    QPixmap _icon;
    Rec data = Rec::object();
    Rec results = Rec::object();
    Rec hist = Rec{{"cpu", Rec::array()}, {"gpu", Rec::array()}, {"cpuavg", Rec::array()}};
    Rec drive_detail = Rec::object();
    // While the drive cards are rebuilt, which sets the drive tile once at its end.
    bool _drive_tile_held = false;
    std::shared_ptr<vesk_health_engine::StressTest> stress;
    std::shared_ptr<win::Child> gstress;
    std::shared_ptr<vesk_sensor_service::SensorService> sensors;
    thp::ThermalProfile thermal;
    Rec idle = Rec{{"start", nullptr}, {"samples", Rec::array()}, {"load", nullptr}, {"done", false}};
    std::shared_ptr<vesk_health_engine::CpuSampler> _cpu_sampler;
    std::shared_ptr<vesk_ram_test::RamTest> ram_test;
    std::optional<eng::Verdict> ram_md;  // the last Windows Memory Diagnostic result, once known
    std::shared_ptr<vesk_battery_cells::LoadTest> cell_test;
    Rec cell_boots;  // the unclean-boot times (texts) once the event log was asked; null before
    std::shared_ptr<vesk_disk_surface::SurfaceScan> surf_scan;
    std::shared_ptr<vesk_speed_panel::SpeedJob> speed_job;  // the current or last speed test
    std::unique_ptr<vesk_health_auto::AutoRunner> runner;
    std::shared_ptr<vesk_progress::ProgressPanel> pp;

    // ---- fields of the window, made by the builders and replaced on every build ----
    // Header, tabs and footer.
    QPixmap _logo;
    QPointer<ui::Label> model_lbl;
    QPointer<ui::Label> verdict;
    QPointer<ui::Segmented> theme_sw;
    QPointer<ui::TabView> tabs;
    QPointer<QWidget> mem_tab, drv_tab, bat_tab;
    QPointer<ui::Label> admin_lbl;
    // Overview.
    std::map<std::string, QPointer<ui::Tile>> tile;
    QPointer<ui::Card> c_sum, c_tests_sum, c_sys, c_ov_live;
    QPointer<ui::Label> idle_lbl, guide_lbl;
    QPointer<ui::Canvas> ov_chart;
    // The Summary card's body and the lines it shows.
    bool _summary_waiting = false;
    QPointer<QWidget> _sum_body;
    std::vector<eng::Verdict> _sum_lines;
    // Sensors and Graphics.
    QPointer<ui::Card> c_cpu_live, c_gpu_live, c_other;
    QPointer<ui::Canvas> cpu_chart, gpu_chart;
    QPointer<QWidget> pawn_row;
    std::map<std::string, QPointer<ui::Tree>> trees;
    // The tree fill's row cache: row key (("hw", tree, hw), ("grp", tree, hw, type), ("s",
    // tree, hw, type, name)) to its row, and (tree, row) to the row's sort rank. The tree key
    // keeps a hardware name that turns up in two trees apart.
    std::map<std::vector<std::string>, QTreeWidgetItem*> _tree_items;
    std::map<std::pair<const QTreeWidget*, const QTreeWidgetItem*>, int> _rank;
    QPointer<QWidget> gpu_cards;
    // Tests tab.
    QPointer<ui::Button> runall_btn, quick_btn;
    QPointer<ui::Label> runall_lbl;
    std::map<std::string, std::pair<QPointer<ui::Card>, QPointer<ui::Label>>> test_cards;
    std::map<std::string, std::vector<QPointer<ui::Button>>> test_btns;
    QPointer<ui::Card> c_stress;
    QPointer<ui::Button> stress_stop;
    QPointer<ui::Label> stress_lbl;
    QPointer<ui::Canvas> stress_chart;
    // Storage tab's test cards.
    QPointer<ui::Card> surf_card, speed_card;
    // The bad-sector scan card's widgets (drives/vesk_surface_card); null once gone.
    QPointer<ui::OptionMenu> surf_menu;
    std::string surf_choice;  // the disk the tester last picked in that menu, by its label
    QPointer<ui::Button> surf_btn_q, surf_btn_f, surf_btn_s;
    QPointer<ui::Label> surf_status;
    QPointer<vesk_surface_card::BlockMap> surf_canvas;
    std::vector<QPointer<ui::Label>> surf_leg;
    QPointer<ui::Frame> rings_box;  // the scan's result rings (drives/vesk_rings_view)
    // The running flag last applied to the scan buttons that exist now; none after a build.
    std::optional<bool> _surf_btn_state;
    std::optional<Rec> speed_results;  // made by the speed card when missing
    // The drive speed test card's widgets (drives/vesk_speed_panel); null once gone.
    QPointer<ui::OptionMenu> speed_menu;
    QPointer<ui::Button> speed_btn, speed_stop;
    QPointer<ui::Label> speed_status;
    QPointer<ui::Frame> speed_res;

    // ---- fields that later operations create ----
    std::shared_ptr<win::StopSignal> gstop;  // with gstress (graphics stress)
    // The sensor tick's processor fall-back: time of the last query (0: none yet), its last
    // answer, and whether a query is under way on its worker.
    double _acpi_t = 0.0;
    std::optional<double> _acpi_v;
    bool _acpi_busy = false;
    // When the sensor reader was first started (0: never, no administrator rights).
    double _sens_t0 = 0.0;
    // Steps of the sensor tick whose failure has been reported once; the tick goes on.
    std::set<std::string> _tick_faults;
    // Where the idle check takes its processor load readings; empty: the load sampler.
    // Tests script the load here.
    std::function<double()> _idle_load_source;
    std::set<std::string> speaker_sides;  // sides played through run_speaker so far
    bool _mic_busy = false;               // a recording of run_mic is under way

    // The processor stress run (stress/): stopped by the tester, the temperature at which
    // the cut-off fired, the highest package temperature of the run (0: none read).
    bool _cpu_user_stop = false;
    std::optional<double> _cpu_overheat;
    double cpu_peak = 0.0;
    // The graphics stress run (stress/): the worker's message queue, the GPU preference
    // found before the run, the (elapsed s, fps) samples, the (s since g_t0, °C) readings,
    // the throttle reasons, the start time (s, system clock), the renderer, the requested
    // length and the temperature at which the cut-off fired.
    std::shared_ptr<vesk_gpu_stress::GpuQueue> gq;
    std::optional<std::string> g_old;
    std::vector<std::pair<double, double>> g_samples, g_temps;
    std::set<std::string> g_thr;
    double g_t0 = 0.0;
    std::optional<std::string> g_renderer;
    int _gpu_secs = 0;
    std::optional<double> _gpu_overheat;
    // The NVIDIA tool's readings for the graphics poll, taken on a worker thread.
    std::shared_ptr<vesk_gpu_stress::NvidiaWatch> _nv;

  private:
    QObject* close_filter_ = nullptr;
};
