// The main window's live sensors: starting the reader, the sensor-driver note and its
// installer, the 1.5-second sensor tick (tiles, charts, badges, history), the three sensor
// trees and the idle-temperature check.
#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>

#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_clock.h"
#include "core/vesk_format.h"
#include "core/vesk_guard.h"
#include "core/vesk_text.h"
#include "engine/eng_cpu.h"
#include "engine/eng_temps.h"
#include "kit/ui_dialogs.h"
#include "sensors/vesk_sensor_driver.h"
#include "sensors/vesk_sensor_service.h"
#include "sensors/vesk_thermal_profiles.h"

using ui::C;

namespace {

constexpr int TICK_MS = 1500;
// Seconds of history kept; at one tick every 1.5 seconds that is about 200 points for each curve.
constexpr double HISTORY_S = 300.0;
constexpr double ACPI_EVERY_S = 3.0;
// How long after the first start the processor tile may say that the sensors are starting, before
// it gives another reason for the missing temperature.
constexpr double STARTING_S = 25.0;
constexpr double GPU_VRAM_MIN = 2147483648.0;  // the adapter the Graphics tile names: 2 GiB or more

// Seconds since the epoch with a fraction. Sample ages, the fall-back's spacing and the age of the
// service's last update are all differences against this value, so they must share its scale.
double wall_now() {
    return static_cast<double>(vclock::now().toMSecsSinceEpoch()) / 1000.0;
}

std::string whole(double v) {
    return numfmt::fixed(v, 0);
}

std::string deg(double v) {
    return whole(v) + " \u00b0C";
}

// A missing value becomes null instead of being left out, so each idle sample keeps its three
// positions: time, processor, graphics.
Rec opt_rec(const std::optional<double>& v) {
    return v ? Rec(*v) : Rec(nullptr);
}

// The (time, value) points of one history list.
std::vector<std::pair<double, double>> points_of(const Rec& list, std::size_t last = 0) {
    std::vector<std::pair<double, double>> out;
    if (!list.is_array()) return out;
    // A `last` of 0 means the whole list. With 200 points and a `last` of 80 the copy starts at
    // index 120; a shorter list is copied in full.
    std::size_t from = last && list.size() > last ? list.size() - last : 0;
    for (std::size_t i = from; i < list.size(); ++i)
        out.emplace_back(list[i][0].get<double>(), list[i][1].get<double>());
    return out;
}

// A member a sensor row needs: its absence is a failure of that record.
const Rec& need(const Rec& r, const char* key) {
    if (!r.is_object() || !r.contains(key))
        throw std::runtime_error(std::string("sensor record has no \"") + key + "\"");
    return r[key];
}

// A word outside the table ranks 9, the same value that _pos assumes for a row without a rank.
int rank_in(const std::map<std::string, int>& table, const std::string& word) {
    auto it = table.find(word);
    return it == table.end() ? 9 : it->second;
}

// The tree name must be one of the three keys below, since at() throws for another one; _fill_tree
// makes no others.
bool expanded_at_start(const std::string& tree, const std::string& type) {
    static const std::map<std::string, std::vector<std::string>> open = {
        {"cpu", {"Temperature", "Clock", "Power"}},
        {"gpu", {"Temperature", "Clock", "Load", "Power"}},
        {"other", {"Temperature", "Level", "Data"}},
    };
    const auto& types = open.at(tree);
    return std::find(types.begin(), types.end(), type) != types.end();
}

// Takes the index as _pos returns it: negative means append. Without a parent the item becomes a
// top-level row.
void insert_row(QTreeWidget* t, QTreeWidgetItem* parent, int at, QTreeWidgetItem* item) {
    if (parent) {
        if (at < 0)
            parent->addChild(item);
        else
            parent->insertChild(at, item);
    } else {
        if (at < 0)
            t->addTopLevelItem(item);
        else
            t->insertTopLevelItem(at, item);
    }
}

}  // namespace

// ---- start, driver note, installer ----

void App::_start_sensors() {
    // Without administrator rights the reader is not started, yet the tick below still runs, so
    // the tiles can show the fall-back temperatures.
    if (!ui::is_admin()) {
        _pawn_note("Run as administrator to read CPU temperature and all sensors.");
    } else {
        if (_sens_t0 == 0.0) _sens_t0 = wall_now();
        if (sensors) sensors->start();
        _check_sensor_driver();
    }
    // Starts the chain of ticks, in which each tick schedules the next. Calling this method twice
    // would leave two chains running side by side.
    if (root) guard::after(TICK_MS, root, [this] { _sensor_tick(); });
}

void App::_check_sensor_driver() {
    if (!pawn_row) return;
    // The query runs on a worker and its answer comes back through guard::to_ui, because widgets
    // may be touched only on the interface thread. The note appears only when there is also an
    // installer to offer.
    auto answer = guard::to_ui(pawn_row, [this](bool missing) {
        if (missing && sens::pawnio_setup_path()) _pawn_note(PAWN_NOTE, true);
    });
    guard::daemon("sensor driver query", [answer] { answer(!sens::pawnio_installed()); });
}

void App::_pawn_note(const std::string& text, bool button) {
    if (!pawn_row) return;
    // The row holds one note at a time, so the previous note and its button go first.
    ui::destroy_children(pawn_row);
    auto* note = new ui::Label(pawn_row, text, ui::font(11), C["warn"]);
    note->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The text wraps earlier when the 160-pixel button has to fit beside it.
    note->set_wrap(button ? 360 : 520);
    ui::pack(note, {ui::Side::left});
    if (button && sens::pawnio_setup_path()) {
        ui::ButtonStyle s;
        s.width = 160;
        s.height = 28;
        s.radius = 8;
        s.fill = C["cpu"];
        s.hover = ui::fixed::SENSOR_DRIVER_HOVER;
        s.font = ui::font(11, true);
        ui::pack(new ui::Button(pawn_row, "Install sensor driver", s, [this] { _install_pawnio(); }),
                 {ui::Side::left, ui::Fill::none, false, ui::padx(10, 10)});
    }
}

void App::_install_pawnio() {
    const QString title = QString::fromStdString(ui::APP_NAME);
    if (!ui::ask_yes_no(
            root, title,
            "Install the PawnIO sensor driver?\n\nIt's a small Microsoft-signed driver that lets the app "
            "read CPU temperatures (the same one LibreHardwareMonitor uses). Its own installer will "
            "open; you can remove it later from Windows Settings > Apps."))
        return;
    // Only an installer in the program's own folders is run, as a program with no arguments.
    std::optional<std::string> path = sens::pawnio_setup_path();
    // Looks the installer up again at the click, since it may have gone after the note was drawn.
    // An empty text means that it was started.
    std::string why =
        path ? sdrv::run_installer(*path) : "The installer is no longer in the program's folder.";
    if (!why.empty()) {
        ui::show_box(root, ui::BoxKind::Error, title,
                     QString::fromStdString("Couldn't start the installer:\n" + why));
        return;
    }
    if (!sens::pawnio_installed()) return;  // cancelled: the note and its button stay
    if (pawn_row) ui::destroy_children(pawn_row);
    // The old reader is stopped before a new service takes its place. A Tick holds its own shared
    // pointer, so replacing the member does not pull the service from under it.
    if (sensors) sensors->stop();
    sensors = std::make_shared<sens::SensorService>();
    sensors->start();
}

// ---- the sensor tick ----

namespace {

// What one tick read, for the steps that show it.
struct Tick {
    // Lives for one _sensor_tick call. Reading steps fill the optional fields, fall-backs fill
    // what is still empty, and the display steps only read them; an empty field means no reading.
    Tick(App& a, double at, std::shared_ptr<sens::SensorService> service)
        : app(a), now(at), svc(std::move(service)) {}

    App& app;
    double now;
    std::shared_ptr<sens::SensorService> svc;
    std::optional<double> pkg;  // processor package temperature
    std::vector<Rec> cores;     // the cores' temperature records
    std::optional<Rec> grec;    // the graphics sensor record
    std::optional<double> gt;   // graphics temperature
    std::optional<double> avg;  // average of the cores
    // Set when a reading has arrived before but the last one is older than three reader intervals;
    // an interval of 2000 ms gives a limit of 6 seconds. A reader that has not delivered yet does
    // not count as stopped.
    bool stopped = false;       // readings stopped coming
    // Points into the App's results. _sensor_tick must set it before processor_tile runs, which
    // dereferences it without a check.
    const Rec* cool = nullptr;  // the processor cooling test's result
    bool cooled = false;

    // A failing step is reported once (trace in the log, problem-report form) and the tick
    // goes on with the next one, so one bad reading cannot stop the live display.
    void step(const char* name, void (*body)(Tick&)) {
        try {
            body(*this);
        } catch (...) {
            // The step's name is the key, so two steps must not share one, or the second one's
            // failure would go unreported.
            if (app._tick_faults.insert(name).second)
                guard::report(std::current_exception(), std::string("sensor tick: ") + name);
        }
    }
};

void read_processor(Tick& t) {
    // Without a service both stay empty, which is what makes processor_fallback look elsewhere.
    if (t.svc) std::tie(t.pkg, t.cores) = t.svc->cpu_temps();
}

// Processor fall-back: the engine's thermal zones, asked at most every 3 seconds on a
// worker (the query can take up to 20 seconds); its last answer is shown in between.
void processor_fallback(Tick& t) {
    if (t.pkg) return;
    App& a = t.app;
    // The busy flag matters beyond the 3-second spacing: a query that takes 20 seconds would
    // otherwise have several more started behind it.
    if (t.now - a._acpi_t > ACPI_EVERY_S && !a._acpi_busy && a.root) {
        a._acpi_t = t.now;
        a._acpi_busy = true;
        App* app = &a;
        auto answer = guard::to_ui(a.root, [app](std::optional<double> v) {
            app->_acpi_v = v;
            app->_acpi_busy = false;
        });
        guard::daemon("processor temperature", [answer] {
            std::optional<double> v;
            try {
                v = eng::cpu_temperature();
            } catch (...) {
                // A failed query still has to deliver an empty answer. Leaving without one would
                // keep _acpi_busy set, and no further query would start.
                v.reset();
            }
            answer(v);
        });
    }
    // Does not wait for the worker: this is the answer of an earlier query, so the first tick that
    // needs the fall-back usually still has no temperature.
    t.pkg = a._acpi_v;
}

void read_graphics(Tick& t) {
    if (t.svc) t.grec = t.svc->gpu_temp();
    if (t.grec) t.gt = rec::num(rec::get(*t.grec, "value"));
}

// Graphics fall-back: the hottest temperature the display driver reports.
void graphics_fallback(Tick& t) {
    if (t.gt) return;
    try {
        // Entries without a numeric temperature are skipped; readings of 55 and 61 give 61.
        for (const Rec& g : rec::as_list(eng::gpu_temperatures())) {
            auto v = rec::num(rec::get(g, "temp"));
            if (v && (!t.gt || *v > *t.gt)) t.gt = v;
        }
    } catch (...) {
        // Drops a maximum taken from only part of the list when a later entry fails.
        t.gt.reset();
    }
}

void read_core_average(Tick& t) {
    if (t.svc) t.avg = t.svc->cpu_avg();
}

// The last five minutes of each temperature.
void keep_history(Tick& t) {
    Rec& hist = t.app.hist;
    if (t.pkg) {
        // Points are [time, value] pairs, the form points_of reads back. The average is stored
        // only alongside a package temperature, so its curve has no points of its own.
        hist["cpu"].push_back(Rec::array({t.now, *t.pkg}));
        if (t.avg) hist["cpuavg"].push_back(Rec::array({t.now, *t.avg}));
    }
    if (t.gt) hist["gpu"].push_back(Rec::array({t.now, *t.gt}));
    for (const char* key : {"cpu", "cpuavg", "gpu"}) {
        // Rebuilt on every tick, even without a new reading, so a curve empties within five
        // minutes of its sensor falling silent.
        Rec kept = Rec::array();
        for (const Rec& p : hist[key])
            if (t.now - p[0].get<double>() < HISTORY_S) kept.push_back(p);
        hist[key] = std::move(kept);
    }
}

void processor_tile(Tick& t) {
    App& a = t.app;
    auto it = a.tile.find("cpu");
    if (it == a.tile.end() || !it->second) return;
    ui::Tile* tl = it->second;
    const Rec& cool = *t.cool;
    if (t.pkg) {
        // The big number is the cores' average when there is one, while the colour further down is
        // judged on the package temperature.
        const double shown = t.avg.value_or(*t.pkg);
        std::optional<double> hot;
        for (const Rec& c : t.cores) {
            auto v = rec::num(rec::get(c, "value"));
            if (v && (!hot || *v > *hot)) hot = v;
        }
        // The first line names what the big number is: the average of the cores when
        // there is one, else the package temperature itself.
        std::string sub =
            t.avg ? "average of cores" + ui::NL + "hotspot " + deg(hot.value_or(*t.pkg)) : "package";
        if (t.cooled) sub += " \u00b7 cooling " + rec::str(rec::get(cool, "short"));
        // The state uses the limits 90 and 98, and the bar is full at 105 degrees: a shown value
        // of 84 fills 0.8 of it.
        tl->set(deg(shown), sub, ui::tstate(*t.pkg, 90, 98), shown / 105.0);
    } else if (t.cooled) {
        // With no temperature to show, a finished cooling test takes over the tile, and its
        // verdict serves as the tile's state.
        const std::string big = rec::is_empty(cool, "short") ? "done" : rec::str(rec::get(cool, "short"));
        tl->set(big, "Cooling test result", rec::str(rec::get(cool, "verdict")));
    } else {
        // Starting means that the reader process exists, has not delivered anything (updated() is
        // still 0) and is within 25 seconds of the first start.
        const bool starting =
            t.svc && t.svc->proc && t.svc->updated() == 0.0 && t.now - a._sens_t0 < STARTING_S;
        std::string sub;
        // The order matters: without administrator rights the reader was not started, so that
        // reason must come before the ones about the reader and the driver.
        if (!ui::is_admin())
            sub = "Run as administrator to see the temperature";
        else if (starting)
            sub = "Starting the sensors\u2026";
        else if (t.stopped)
            sub = App::READER_STOPPED;
        else
            sub = sens::pawnio_setup_path() ? "Temperature needs the sensor driver (Sensors tab)"
                                            : "This PC doesn't report CPU temperature to apps";
        tl->set(starting ? "\u2026" : "\u2014", sub, "unknown");
    }
}

void graphics_tile(Tick& t) {
    App& a = t.app;
    auto it = a.tile.find("gpu");
    if (it == a.tile.end() || !it->second) return;
    ui::Tile* tl = it->second;
    if (!t.gt) {
        tl->set("\u2014", t.stopped ? App::READER_STOPPED : "Temperature not reported by the driver",
                "unknown");
        return;
    }
    std::string name;
    // The first adapter with at least 2 GiB names the tile, and an adapter without a memory figure
    // counts as 0. If none qualifies, the sensor record's hardware name is used, then the plain
    // word.
    for (const Rec& ad : rec::as_list(rec::get(a.data, "adapters"))) {
        if (rec::num(rec::get(ad, "vram")).value_or(0.0) >= GPU_VRAM_MIN) {
            name = rec::str(rec::get(ad, "name"));
            break;
        }
    }
    if (name.empty() && t.grec) name = rec::str(rec::get(*t.grec, "hw"));
    if (name.empty()) name = "Graphics";
    // The bar is full at 100 degrees here, so 70 fills 0.7 of it; the state changes on the limits
    // 85 and 92.
    tl->set(deg(*t.gt), name, ui::tstate(*t.gt, 85, 92), *t.gt / 100.0);
}

void draw_charts(Tick& t) {
    App& a = t.app;
    Rec& hist = a.hist;
    if (a.ov_chart)
        ui::chart(a.ov_chart,
                  {{points_of(hist["cpu"]), C["cpu"], "CPU \u00b0C"},
                   {points_of(hist["gpu"]), C["gpu"], "GPU \u00b0C"}},
                  20, 110);
    if (a.cpu_chart)
        ui::chart(a.cpu_chart,
                  {{points_of(hist["cpuavg"]), C["cpu"], "CPU average \u00b0C"},
                   {points_of(hist["cpu"]), C["warn"], "hotspot \u00b0C"}},
                  20, 110);
    if (a.gpu_chart) ui::chart(a.gpu_chart, {{points_of(hist["gpu"]), C["gpu"], "GPU \u00b0C"}}, 20, 110);
}

void sensor_trees(Tick& t) {
    t.app._fill_tree();
}

void draw_stress_chart(Tick& t) {
    App& a = t.app;
    // Drawn only while a processor or graphics stress test runs. The last 80 points at 1.5 seconds
    // each cover about two minutes.
    if ((a.stress || a.gstress) && a.stress_chart)
        ui::chart(a.stress_chart,
                  {{points_of(a.hist["cpu"], 80), C["cpu"], "CPU \u00b0C"},
                   {points_of(a.hist["gpu"], 80), C["gpu"], "GPU \u00b0C"}},
                  20, 110);
}

// As on the tile, the processor badge is judged on the package temperature but shows the average:
// a package at 92 with an average of 80 reads 80 and is rated by the 92.
void set_badges(Tick& t) {
    App& a = t.app;
    if (a.c_cpu_live) {
        if (t.pkg)
            a.c_cpu_live->set_badge(ui::tstate(*t.pkg, 90, 98), deg(t.avg.value_or(*t.pkg)));
        else
            a.c_cpu_live->set_badge("unknown", "No CPU sensor");
    }
    if (a.c_gpu_live) {
        if (t.gt)
            a.c_gpu_live->set_badge(ui::tstate(*t.gt, 85, 92), deg(*t.gt));
        else
            a.c_gpu_live->set_badge("unknown", "No GPU sensor");
    }
}

}  // namespace

void App::_sensor_tick() {
    // The order of the steps carries the data: each fall-back follows the sensor read it
    // completes, and the history and the idle check come after both, so they see the final
    // temperatures. The display steps come last.
    Tick t(*this, wall_now(), sensors);
    t.step("processor temperatures", read_processor);
    processor_fallback(t);
    t.step("graphics temperature", read_graphics);
    graphics_fallback(t);
    t.step("core average", read_core_average);
    t.step("history", keep_history);

    // Caught apart from the steps, so a failure here is logged on each tick where it happens
    // instead of being reported once, and the display below still updates.
    try {
        _idle_watch(t.now, t.pkg, t.gt);
    } catch (...) {
        ui::log("idle watch: " + guard::message_of(std::current_exception()));
    }

    // Readings that stopped coming: the reader ended, or its output is no longer read.
    t.stopped = t.svc && t.svc->updated() > 0.0 && t.now - t.svc->updated() > 3.0 * t.svc->interval / 1000.0;
    // Taken after _idle_watch, which may add an entry to results, so the pointer is not held
    // across that write.
    t.cool = &rec::get(results, "cpu");
    t.cooled = !rec::is_empty(*t.cool);

    t.step("processor tile", processor_tile);
    t.step("graphics tile", graphics_tile);
    t.step("charts", draw_charts);
    t.step("sensor trees", sensor_trees);
    t.step("stress chart", draw_stress_chart);
    t.step("badges", set_badges);

    // Scheduled at the end, so the 1.5 seconds count from when this tick's work is done and ticks
    // do not pile up.
    if (root) guard::after(TICK_MS, root, [this] { _sensor_tick(); });
}

// ---- sensor trees ----

std::string App::_cell(const Rec& value, const std::string& type) {
    if (value.is_null()) return "\u2014";
    std::optional<double> v = rec::num(value);
    if (!v) throw std::runtime_error("sensor value is not a number: " + value.dump());
    auto u = UNITS.find(type);
    const std::string unit = u == UNITS.end() ? "" : u->second;
    // Clocks, fans and values of 100 or more are shown without decimals: 150.4 becomes 150, while
    // a temperature of 62.34 becomes 62.3.
    const bool whole_number = type == "Clock" || type == "Fan" || std::fabs(*v) >= 100.0;
    return (whole_number ? numfmt::grouped(*v, 0) : numfmt::fixed(*v, 1)) + " " + unit;
}

// Returns the index of the first sibling with a higher rank, or -1 to append. Among ranks 0, 1 and
// 3 a new row of rank 1 gets index 2, so equal ranks stay in order of arrival.
int App::_pos(const QTreeWidget* t, const QTreeWidgetItem* parent, int rank) const {
    const int n = parent ? parent->childCount() : t->topLevelItemCount();
    for (int i = 0; i < n; ++i) {
        const QTreeWidgetItem* child = parent ? parent->child(i) : t->topLevelItem(i);
        auto it = _rank.find({t, child});
        if ((it == _rank.end() ? 9 : it->second) > rank) return i;
    }
    return -1;
}

void App::_fill_tree() {
    if (!sensors) return;
    const std::vector<Rec> snap = sensors->snapshot();
    // An empty snapshot leaves the trees as they are, with their last values.
    if (snap.empty()) return;

    auto fill_one = [this](const Rec& r) {
        const Rec& value = need(r, "value");
        // A sensor without a value gets no new row, and a row it already has keeps its last texts.
        if (value.is_null()) return;
        const std::string hwtype = rec::text(need(r, "hwtype"));
        const std::string hw = rec::text(need(r, "hw"));
        const std::string type = rec::text(need(r, "type"));
        const std::string name = rec::text(need(r, "name"));
        const std::string key = vtext::starts_with(hwtype, "Cpu")   ? "cpu"
                                : vtext::starts_with(hwtype, "Gpu") ? "gpu"
                                                                    : "other";
        auto tit = trees.find(key);
        if (tit == trees.end() || !tit->second) return;
        ui::Tree* t = tit->second;

        // The lookup adds an empty entry when the key is new. This reference must stay valid while
        // the lookups below add more entries, because hw_row is used after them.
        QTreeWidgetItem*& hw_row = _tree_items[{"hw", key, hw}];
        if (!hw_row) {
            std::string tag = "grp";
            for (const char* word : {"Cpu", "Gpu", "Storage", "Battery", "Memory", "Motherboard"})
                if (vtext::starts_with(hwtype, word)) {
                    tag = word;
                    break;
                }
            const int rank = rank_in(HW_ORDER, tag);
            auto* item = new QTreeWidgetItem(QStringList{QString::fromStdString(hw)});
            // The place is worked out before the item is in the tree. It has to be inserted before
            // setExpanded, which does nothing for an item that belongs to no tree.
            insert_row(t, nullptr, _pos(t, nullptr, rank), item);
            t->set_tag(item, tag);
            item->setExpanded(tag != "Memory");
            hw_row = item;
            _rank[{t, item}] = rank;
        }

        // The device is part of the key, so two devices in one tree each get their own group for
        // the same sensor type.
        QTreeWidgetItem*& grp_row = _tree_items[{"grp", key, hw, type}];
        if (!grp_row) {
            const int rank = rank_in(TYPE_ORDER, type);
            auto* item = new QTreeWidgetItem(QStringList{QString::fromStdString(type + "s")});
            insert_row(t, hw_row, _pos(t, hw_row, rank), item);
            t->set_tag(item, "grp");
            item->setExpanded(expanded_at_start(key, type));
            grp_row = item;
            _rank[{t, item}] = rank;
        }

        // All three cells are formatted before the row is made, so a record with a bad minimum or
        // maximum fails without leaving a half-filled row.
        const QStringList cells{QString::fromStdString(_cell(value, type)),
                                QString::fromStdString(_cell(need(r, "min"), type)),
                                QString::fromStdString(_cell(need(r, "max"), type))};
        QTreeWidgetItem*& row = _tree_items[{"s", key, hw, type, name}];
        if (!row) {
            row = new QTreeWidgetItem(QStringList{QString::fromStdString(name)} + cells);
            for (int col = 1; col < 4; ++col) row->setTextAlignment(col, Qt::AlignRight | Qt::AlignVCenter);
            grp_row->addChild(row);
        } else {
            // Only changed texts are written, which spares the tree needless updates on each tick.
            // The row's cells start at column 1, after the name.
            for (int col = 1; col < 4; ++col)
                if (row->text(col) != cells[col - 1]) row->setText(col, cells[col - 1]);
        }
    };

    // A bad record does not keep the records after it from being shown; the first failure
    // is passed on once every record has been tried.
    std::exception_ptr first;
    for (const Rec& r : snap) {
        try {
            fill_one(r);
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    // Keys looked up for a record that failed before its row was made hold no row.
    for (auto it = _tree_items.begin(); it != _tree_items.end();)
        it = it->second ? std::next(it) : _tree_items.erase(it);
    // Passed on only after the clean-up, so the tick's "sensor trees" step can report it.
    if (first) std::rethrow_exception(first);
}

// ---- idle-temperature check ----

void App::_idle_watch(double now, std::optional<double> pkg, std::optional<double> gt) {
    // Once a verdict has been reached, the check is over and later ticks return here.
    if (rec::truthy(rec::get(idle, "done"))) return;
    if (!_cpu_sampler) {
        // The first call only creates the sampler; the load is read from the next tick on.
        _cpu_sampler = std::make_shared<eng::CpuSampler>();
        return;
    }
    const double reading = _idle_load_source ? _idle_load_source() : _cpu_sampler->load();
    const std::optional<double> before = rec::num(rec::get(idle, "load"));
    // Smooths the load so that one short spike does not restart the wait: after 10, a reading of
    // 50 gives 10 + 0.35 * 40 = 24. The first reading is taken as it is.
    const double load = before ? *before + 0.35 * (reading - *before) : reading;
    idle["load"] = load;

    auto label = [this](const std::string& text, const std::string& colour) {
        if (!idle_lbl) return;
        idle_lbl->set_text(text);
        idle_lbl->set_text_color(colour);
    };
    // One of the two temperatures is enough to go on. With neither, the start time and samples
    // stay untouched, so a quiet period already begun is not restarted by the gap.
    if (!pkg && !gt) {
        label("Idle temperature check: waiting for a temperature sensor\u2026", C["muted"]);
        return;
    }
    // Any disturbance throws away the quiet period and its samples, so the verdict rests on one
    // unbroken stretch.
    if (stress || gstress || load > IDLE_LOAD) {
        idle["start"] = nullptr;
        idle["samples"] = Rec::array();
        const std::string reason =
            (stress || gstress) ? "a stress test is running" : "CPU busy (" + whole(load) + "%)";
        label("Idle temperature check: waiting for the laptop to go quiet \u2014 " + reason +
                  ". Close other programs and leave it alone for 3 minutes.",
              C["text2"]);
        return;
    }
    if (rec::get(idle, "start").is_null()) idle["start"] = now;
    idle["samples"].push_back(Rec::array({now, opt_rec(pkg), opt_rec(gt)}));
    const double el = now - idle["start"].get<double>();
    if (el < IDLE_SECONDS) {
        label("Idle temperature check: " + whole(el) + " of " + std::to_string(IDLE_SECONDS) +
                  " s quiet\u2026 (leave the laptop alone)",
              C["text2"]);
        return;
    }

    std::vector<double> cpus, gpus;
    for (const Rec& s : idle["samples"]) {
        // Only the last 60 seconds count, about 40 samples, so the warmer readings from early in
        // the quiet period do not enter the median.
        if (now - s[0].get<double>() > 60.0) continue;
        if (auto v = rec::num(s[1])) cpus.push_back(*v);
        if (auto v = rec::num(s[2])) gpus.push_back(*v);
    }
    // The median keeps a single odd reading from deciding the result. An even count takes the
    // upper middle value: 50, 52, 60 and 70 give 60. No samples give no value, not 0.
    auto med = [](std::vector<double> vals) -> std::optional<double> {
        if (vals.empty()) return std::nullopt;
        std::sort(vals.begin(), vals.end());
        return vals[vals.size() / 2];
    };
    const std::optional<double> cpu = med(cpus), gpu = med(gpus);
    // The length of the quiet period is passed in minutes, so 180 seconds become 3.0.
    const thp::IdleVerdict v = thp::idle_verdict(thermal, cpu, gpu, el / 60.0);
    idle["done"] = true;
    results["idle"] = Rec{{"verdict", v.state}, {"short", v.short_}, {"summary", v.text}, {"ok", true}};
    label((v.state == "good" ? "\u2713  " : "\u26a0  ") + v.text, ui::STATE_COL.get(v.state, C["text"]));
    ui::log("idle check: " + thermal.label + " cpu=" + (cpu ? numfmt::shortest(*cpu) : "None") +
            " gpu=" + (gpu ? numfmt::shortest(*gpu) : "None") + " -> " + v.state);
    // The summary is redone here only if the core results are already in.
    if (_core_keys_in()) _summary();
}
