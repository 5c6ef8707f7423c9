// The main window's content: header, seven tabs and footer, and the fixed pages of the
// Overview, Sensors and Graphics tabs. Everything is built from the live palette; a theme
// switch destroys it and builds it again.
#include <QDesktopServices>
#include <QGridLayout>
#include <QHeaderView>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QUrl>

#include "app/App.h"
#include "app/ui.h"
#include "drives/vesk_speed_panel.h"
#include "platform/win_shell.h"
#include "runall/vesk_health_auto.h"
#include "sensors/vesk_thermal_profiles.h"
#include "shared_panels/vesk_report.h"

using ui::C;
using ui::Fill;
using ui::Side;

namespace {

// Changes an ASCII lower-case first letter only, so "dark" becomes "Dark", the spelling of the
// theme switch's choices. An empty word or another first character comes back unchanged.
std::string capitalised(std::string word) {
    if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 'a' + 'A');
    return word;
}

// The opaque background of a page in the palette colour `bg`.
void fill_bg(QWidget* w, const std::string& colour) {
    // A plain child widget does not paint its palette's window colour by itself; the auto-fill
    // flag makes it do so.
    QPalette p = w->palette();
    p.setColor(QPalette::Window, QColor(QString::fromStdString(colour)));
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// A slim vertical scroll bar: trough in `trough`, thumb in panel2, line while active.
QString scrollbar_css(const std::string& trough) {
    // The colours are copied into the text when this runs, so a bar keeps them until a new style
    // sheet is set. The arrow buttons get no height and the page areas no fill, which leaves just
    // the trough and the thumb; the minimum height keeps the thumb large enough to grab in a long
    // list.
    return QString::fromStdString(
        "QScrollBar:vertical { background: " + trough +
        "; width: 12px; margin: 0px; border: 0px; }"
        "QScrollBar::handle:vertical { background: " +
        C["panel2"] +
        "; min-height: 28px; border-radius: 5px;"
        " margin: 1px 2px; }"
        "QScrollBar::handle:vertical:hover, QScrollBar::handle:vertical:pressed { background: " +
        C["line"] +
        "; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; border: 0px; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }");
}

// The shell opens the address in the default browser; its answer is not looked at.
void open_help() {
    win::ShellExecuteW(0, "open", ui::HELP_URL, "", "", win::SW_SHOWNORMAL);
}

}  // namespace

// Needs `root`, `theme` and `thermal` to be set. It makes new widgets and points the window fields
// at them, so on a rebuild the old content has to be gone first and stored results have to be
// painted in again afterwards.
void App::_build() {
    ui::install_fonts();
    QWidget* r = root;

    // Header band.
    auto* header = new ui::Frame(r, C["panel"], 0);
    header->setFixedHeight(60);
    ui::pack(header, {Side::top, Fill::x});
    auto* logo = new QLabel(header);
    _logo = ui::logo_pixmap(80, 34, logo->devicePixelRatioF());
    logo->setPixmap(_logo);
    logo->setFixedSize(34, 34);
    ui::pack(logo, {Side::left, Fill::none, false, ui::pad(18, 10, 12, 12)});
    auto* title_block = new QWidget(header);
    ui::pack(title_block, {Side::left});
    ui::pack(new ui::Label(title_block, "Ombrel", ui::font(17, true), C["text"]),
             {Side::top, Fill::none, false, {}, Qt::AlignLeft});
    // Placeholder text that a rebuild brings back too, so the machine line has to be written again
    // after each build.
    model_lbl = new ui::Label(title_block, "Reading the hardware…", ui::font(11), C["text2"]);
    ui::pack(model_lbl, {Side::top, Fill::none, false, {}, Qt::AlignLeft});

    ui::ButtonStyle main_btn;
    main_btn.height = 32;
    main_btn.radius = 9;
    main_btn.font = ui::font(12, true);
    // A copy of the shared style: a change made to main_btn below this point would reach the
    // second button's copy but not this one.
    ui::ButtonStyle show = main_btn;
    show.width = 120;
    show.fill = C["accent"];
    show.hover = ui::fixed::ACCENT_HOVER;
    // Items on the right side are packed from the edge inward, so the code order is the reverse of
    // the reading order: this button is outermost, then come "Check again", the bug report, the
    // verdict and the theme switch. The 18 pixels are the margin to the window's edge.
    ui::pack(new ui::Button(header, "Show report", show, [this] { show_report(); }),
             {Side::right, Fill::none, false, ui::padx(6, 18)});
    ui::ButtonStyle again = main_btn;
    again.width = 110;
    again.fill = C["panel2"];
    again.hover = C["line"];
    again.text_color = C["text"];
    ui::pack(new ui::Button(header, "Check again", again, [this] { run_checks(); }), {Side::right});
    vesk_report::ButtonOptions bug;
    bug.text = "Report a bug";
    bug.width = 80;
    bug.height = 24;
    bug.font = ui::qfont(ui::font(10));
    bug.fg_color = "transparent";
    bug.text_color = QString::fromStdString(C["muted"]);
    bug.border_width = 0;
    bug.hover_color = QString::fromStdString(C["panel2"]);
    ui::pack(vesk_report::report_button(header, root, bug), {Side::right, Fill::none, false, ui::padx(6, 6)});
    verdict = new ui::Label(header, "", ui::font(12, true));
    verdict->set_radius(9);
    verdict->setFixedHeight(30);
    // The side margins keep the text clear of the rounded ends.
    verdict->setContentsMargins(12, 0, 12, 0);
    ui::pack(verdict, {Side::right, Fill::none, false, ui::padx(8, 8)});
    ui::SegmentStyle seg;
    seg.height = 30;
    seg.font = ui::font(11, true);
    seg.fill = C["panel2"];
    seg.text_color = C["text"];
    seg.selected = ui::tint(C["accent"], 0.35, C["panel2"]);
    seg.selected_hover = ui::tint(C["accent"], 0.45, C["panel2"]);
    seg.unselected = C["panel2"];
    seg.unselected_hover = C["line"];
    theme_sw =
        new ui::Segmented(header, {"Dark", "Light"}, seg, [this](const std::string& v) { _set_theme(v); });
    // The text has to match one of the two choices exactly, hence the capital letter; `theme`
    // itself is kept as it was loaded.
    theme_sw->set(capitalised(theme));
    ui::pack(theme_sw, {Side::right, Fill::none, false, ui::padx(8, 4)});

    // Tab view.
    tabs = new ui::TabView(r);
    // Each tab has a fixed width, so the strip takes 7 x 112 = 784 pixels whatever the captions
    // are. Rounding just the outer corners of the first and last tab makes the row look like one
    // bar. The colours are fixed in the text here, which is why a theme switch needs a new build.
    tabs->bar()->setStyleSheet(QString::fromStdString(
        "QTabBar { background: transparent; }"
        "QTabBar::tab { background: " +
        C["panel2"] + "; color: " + C["text"] +
        "; width: 112px; height: 34px; margin: 0px; padding: 0px; border: 0px;"
        " font-family: \"" +
        ui::installed_family(ui::F).toStdString() +
        "\"; font-size: 12px; font-weight: bold; }"
        "QTabBar::tab:hover { background: " +
        C["line"] +
        "; }"
        "QTabBar::tab:selected { background: " +
        C["accent"] +
        "; }"
        "QTabBar::tab:selected:hover { background: " +
        ui::fixed::ACCENT_HOVER +
        "; }"
        "QTabBar::tab:first { border-top-left-radius: 7px; border-bottom-left-radius: 7px; }"
        "QTabBar::tab:last { border-top-right-radius: 7px; border-bottom-right-radius: 7px; }"));
    tabs->bar()->setFont(ui::qfont(ui::font(12, true)));
    // The strip's edge in its own hue, dark (or light) enough to stand out from the page.
    tabs->strip()->set_border_color(ui::readable_on(C["panel2"], C["bg"]));
    ui::pack(tabs, {Side::top, Fill::both, true, ui::pad(8, 8, 4, 0)});
    // These captions are also the keys by which the pages are fetched below and selected by
    // _goto_tab, so a renamed tab has to be renamed there as well.
    for (const char* name : {"Overview", "Sensors", "Memory", "Storage", "Graphics", "Battery", "Tests"})
        tabs->add(name);
    // Every build starts on this page; a rebuild that should stay on another one has to select it
    // afterwards.
    tabs->set("Overview");

    _build_overview(tabs->tab("Overview"));
    _build_sensors(tabs->tab("Sensors"));
    // The Memory, Storage and Battery pages are kept in fields because their content comes later,
    // from the inventory results; here they are only empty scroll pages.
    mem_tab = _scroll(tabs->tab("Memory"));
    drv_tab = _scroll(tabs->tab("Storage"));
    _build_graphics(tabs->tab("Graphics"));
    bat_tab = _scroll(tabs->tab("Battery"));
    _build_tests(tabs->tab("Tests"));
    // The two Storage test cards go into drv_tab, so they can be built only after that page
    // exists.
    auto_::build_surface_panel(*this, drv_tab);
    speedp::build(*this, drv_tab);

    // Footer.
    auto* footer = new QWidget(r);
    ui::pack(footer, {Side::top, Fill::x, false, ui::pad(18, 18, 2, 8)});
    // The label is made even with administrator rights, then with an empty text, so the field is
    // valid in both cases.
    admin_lbl = new ui::Label(
        footer, ui::is_admin() ? "" : "Run as administrator for drive health, temperatures and TPM.",
        ui::font(11, true), C["warn"]);
    ui::pack(admin_lbl, {Side::left});
    ui::pack(new ui::Label(
                 footer,
                 "Need a hand? A Kelvaro technician can check this laptop with you remotely (paid service).",
                 ui::font(11), C["muted"]),
             {Side::right, Fill::none, false, ui::padx(8, 0)});
    ui::ButtonStyle help;
    help.width = 80;
    help.height = 26;
    help.radius = 8;
    help.font = ui::font(11, true);
    help.fill = C["panel2"];
    help.hover = C["line"];
    help.text_color = C["text"];
    ui::pack(new ui::Button(footer, "Get help", help, open_help), {Side::right});
}

std::string App::machine_name(const std::string& maker, const std::string& model) {
    // With both parts empty this returns the empty model, so the result is an empty string and
    // never a lone blank.
    if (maker.empty()) return model;
    if (model.empty()) return maker;
    // The model names its maker when it starts with the maker's name as a whole word.
    const QString mk = QString::fromStdString(maker), md = QString::fromStdString(model);
    // The size test comes first because at() must not be asked for a character past the end when
    // model and maker are equal. The character after the maker decides: maker "Abc" with model
    // "ABC 15" gives "ABC 15", but with model "Abcd 5" the next character is a letter, so the
    // result is "Abc Abcd 5". Comparing as QString keeps the index right for names with non-ASCII
    // letters.
    if (md.startsWith(mk, Qt::CaseInsensitive) &&
        (md.size() == mk.size() || !md.at(mk.size()).isLetterOrNumber()))
        return model;
    return maker + " " + model;
}

// Callers pack their widgets into the returned page, not into the scroll area. The page follows
// the width of the viewport and there is no horizontal bar, so content with a larger minimum width
// than the window offers is cut off at the right.
QWidget* App::_scroll(QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->verticalScrollBar()->setStyleSheet(scrollbar_css(C["bg"]));
    // Made without a parent because setWidget takes ownership of it.
    auto* page = new QWidget;
    fill_bg(page, C["bg"]);
    area->setWidget(page);
    fill_bg(area->viewport(), C["bg"]);
    ui::pack(area, {Side::top, Fill::both, true});
    return page;
}

void App::_build_overview(QWidget* tab) {
    QWidget* page = _scroll(tab);

    struct TileSpec {
        const char *key, *title, *colour, *icon;
    };
    // The table is static but holds palette keys, not colours; they are looked up in C when a tile
    // is made, so each build gets the current theme. The tile loop below relies on exactly five
    // rows, both in its limit and in its test for the last column.
    static const TileSpec tiles[] = {
        {"bat", "Battery health", "battery", "battery"},
        {"dsk", "Storage health", "drives", "drives"},
        {"cpu", "Processor", "cpu", "cpu"},
        {"gpu", "Graphics", "gpu", "gpu"},
        {"mem", "Memory", "memory", "memory"},
    };
    auto* row = new QWidget(page);
    ui::pack(row, {Side::top, Fill::x});
    // Drops the entries of the previous build, whose widgets are gone, before the same keys are
    // filled again.
    tile.clear();
    for (int i = 0; i < 5; ++i) {
        const TileSpec& s = tiles[i];
        ui::grid_of(row)->setColumnStretch(i, 1);
        auto* t = new ui::Tile(row, s.title, C[s.colour], s.icon);
        // Equal columns whatever the texts: the width comes from the column, not the content.
        t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // With the content's width ignored, this minimum is what stops a tile from shrinking to
        // nothing in a narrow window.
        t->setMinimumWidth(150);
        tile[s.key] = t;
        // The outer tiles have no padding at the row's ends and each inner side has 4 pixels, so
        // neighbours stand 8 pixels apart: the first tile gets (0, 4), the middle ones (4, 4), the
        // last (4, 0).
        ui::grid(t, 0, i, "nsew", ui::padx(i == 0 ? 0 : 4, i == 4 ? 0 : 4));
    }

    // Makes one row of two cards and returns them left first; the callers tie the pair to two
    // fields in that order.
    auto card_row = [&](const char* lt, const char* lc, const char* li, const char* rt, const char* rc,
                        const char* ri) -> std::pair<ui::Card*, ui::Card*> {
        auto* f = new QWidget(page);
        ui::pack(f, {Side::top, Fill::x, false, ui::pady(8, 0)});
        QGridLayout* g = ui::grid_of(f);
        // The columns share the width 3 to 2, so about 1000 pixels become 600 and 400. This holds
        // only because both cards ignore their content's width below; otherwise a long text would
        // push the border between them.
        g->setColumnStretch(0, 3);
        g->setColumnStretch(1, 2);
        auto* left = new ui::Card(f, lt, C[lc], "", li);
        auto* right = new ui::Card(f, rt, C[rc], "", ri);
        for (ui::Card* c : {left, right}) c->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        ui::grid(left, 0, 0, "nsew", ui::padx(0, 4));
        ui::grid(right, 0, 1, "nsew", ui::padx(4, 0));
        return {left, right};
    };
    std::tie(c_sum, c_tests_sum) = card_row("Summary", "accent", "check", "Tests done", "tests", "tests");
    std::tie(c_sys, c_ov_live) =
        card_row("System & security", "system", "system", "Live temperatures", "cpu", "temp");

    QWidget* body = c_ov_live->body;
    idle_lbl = new ui::Label(body, "Idle temperature check: starting…", ui::font(11, true), C["text2"]);
    idle_lbl->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    idle_lbl->set_wrap(470);
    ui::pack(idle_lbl, {Side::top, Fill::x});
    // On the first build this describes the profile matched from an empty record; on a rebuild it
    // describes whatever profile `thermal` holds by then.
    guide_lbl = new ui::Label(body, thp::describe(thermal), ui::font(10), C["muted"]);
    guide_lbl->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    guide_lbl->set_wrap(470);
    ui::pack(guide_lbl, {Side::top, Fill::x, false, ui::pady(0, 4)});
    ov_chart = new ui::Canvas(body, 150, C["panel2"]);
    ui::pack(ov_chart, {Side::top, Fill::both, true});

    // Comes after the card rows, so that the "Tests done" card exists when its summary is
    // refreshed.
    _refresh_tests_summary();
}

void App::_build_sensors(QWidget* tab) {
    // Two equal columns hold the processor and graphics cards. Only row 0 stretches, so extra
    // window height goes to their trees, while the card below keeps the height of its fixed tree.
    QGridLayout* g = ui::grid_of(tab);
    g->setColumnStretch(0, 1);
    g->setColumnStretch(1, 1);
    g->setRowStretch(0, 1);
    c_cpu_live = new ui::Card(
        tab, "Processor", C["cpu"],
        "Temperature, clocks, load and power, live (temperatures averaged over a few seconds).", "cpu");
    c_gpu_live =
        new ui::Card(tab, "Graphics", C["gpu"],
                     "Temperature, clocks, load, memory and power of each graphics chip, live.", "gpu");
    // The content's width is ignored here too, so that a long sensor name cannot make one column
    // wider than the other.
    for (ui::Card* c : {c_cpu_live.data(), c_gpu_live.data()})
        c->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ui::grid(c_cpu_live, 0, 0, "nsew", ui::padx(0, 4));
    ui::grid(c_gpu_live, 0, 1, "nsew", ui::padx(4, 0));

    cpu_chart = new ui::Canvas(c_cpu_live->body, 120, C["panel2"]);
    // The fixed height leaves the rest of the card to the tree, which expands.
    cpu_chart->setFixedHeight(120);
    ui::pack(cpu_chart, {Side::top, Fill::x});
    // An empty row that holds the place for the sensor driver note between the chart and the tree.
    // Packed later, the note would land below the tree; the minimum height of 1 keeps the row as
    // good as invisible until then.
    pawn_row = new QWidget(c_cpu_live->body);
    pawn_row->setMinimumHeight(1);
    ui::pack(pawn_row, {Side::top, Fill::x, false, ui::pady(4, 0)});
    gpu_chart = new ui::Canvas(c_gpu_live->body, 120, C["panel2"]);
    gpu_chart->setFixedHeight(120);
    ui::pack(gpu_chart, {Side::top, Fill::x});

    trees.clear();
    trees["cpu"] = _make_tree(c_cpu_live->body);
    trees["gpu"] = _make_tree(c_gpu_live->body);
    c_other = new ui::Card(tab, "Storage, battery & board", C["drives"], "", "drives");
    // Starts in row 1, column 0 and spans one row and both columns.
    ui::grid(c_other, 1, 0, "nsew", ui::pady(8, 0), 1, 2);
    trees["other"] = _make_tree(c_other->body, 5);
    // Both maps hold plain pointers to rows of the trees of the previous build. Those rows were
    // destroyed with their trees, so a leftover entry would lead the next fill to freed memory.
    _tree_items.clear();
    _rank.clear();
}

// Makes an empty four-column sensor tree in a bordered frame. `height` counts visible rows: above
// 0 it fixes the tree's height, while 0 lets the tree take the space its card has left.
ui::Tree* App::_make_tree(QWidget* parent, int height) {
    auto* frame = new ui::Frame(parent, C["panel"], 10, 1, C["line"]);
    ui::pack(frame, {Side::top, Fill::both, true, ui::pady(8, 0)});
    auto* t = new ui::Tree(frame);
    // Set before the columns come: otherwise each new section measures the widest glyph of
    // the header's font to find the least width a section may have.
    t->header()->setMinimumSectionSize(40);
    t->setColumnCount(4);
    t->setHeaderLabels({"Sensor", "Now", "Min", "Max"});
    t->headerItem()->setTextAlignment(0, Qt::AlignLeft | Qt::AlignVCenter);
    for (int col = 1; col < 4; ++col)
        t->headerItem()->setTextAlignment(col, Qt::AlignRight | Qt::AlignVCenter);
    QHeaderView* h = t->header();
    // The last column must not stretch, since the name column is the one that takes the spare
    // width; the three value columns stay at 82 pixels.
    h->setStretchLastSection(false);
    h->setSectionsMovable(false);
    h->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int col = 1; col < 4; ++col) {
        h->setSectionResizeMode(col, QHeaderView::Fixed);
        h->resizeSection(col, 82);
    }
    // 240 for the names, 246 for the three value columns and 14 more, which covers the 12-pixel
    // scroll bar: 500 in all.
    t->setMinimumWidth(240 + 3 * 82 + 14);
    // Lets the view measure one row and use that height for the others. It holds because the style
    // sheet below gives every item the same height.
    t->setUniformRowHeights(true);
    t->setRootIsDecorated(true);
    t->setFrameShape(QFrame::NoFrame);
    t->setFocusPolicy(Qt::NoFocus);
    // Shown even when nothing needs scrolling, so that the name column does not change its width
    // as rows come and go.
    t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t->setStyleSheet(QString::fromStdString(
        "QTreeView { background: " + C["panel"] + "; color: " + C["text"] +
        "; border: 0px; outline: 0;"
        " font-family: \"" +
        ui::installed_family(ui::F).toStdString() +
        "\"; font-size: 10pt; selection-background-color: " + C["line"] + "; selection-color: " + C["text"] +
        "; }"
        "QTreeView::item { height: 22px; border: 0px; }"
        "QTreeView::item:selected { background: " +
        C["line"] +
        "; }"
        "QHeaderView { background: " +
        C["panel2"] +
        "; border: 0px; }"
        "QHeaderView::section { background: " +
        C["panel2"] + "; color: " + C["text2"] + "; border: 0px; padding: 3px 6px; font-family: \"" +
        ui::installed_family(ui::F).toStdString() + "\"; font-size: 10pt; font-weight: bold; }"));
    t->verticalScrollBar()->setStyleSheet(scrollbar_css(C["panel"]));
    if (height > 0) {
        t->visible_rows = height;
        // Taken after the style sheet is set, because its font and padding change the header's
        // height. The 22 is the item height from that sheet, and the two must change together: 5
        // rows need the header plus 5 x 22 + 2 = 112 pixels.
        t->setFixedHeight(t->header()->sizeHint().height() + height * 22 + 2);
    }
    ui::pack(t, {Side::left, Fill::both, true, ui::pad(6, 0, 6, 6)});
    // The tags are the hardware types ranked in HW_ORDER plus "grp"; a new hardware type needs a
    // line here to get a colour of its own. The colours are read from the palette now, so they
    // last until the next build.
    for (const auto& [tag, colour] :
         std::vector<std::pair<const char*, const char*>>{{"Cpu", "cpu"},
                                                          {"Gpu", "gpu"},
                                                          {"Storage", "drives"},
                                                          {"Battery", "battery"},
                                                          {"Memory", "memory"},
                                                          {"Motherboard", "system"},
                                                          {"grp", "text2"}})
        t->tag_configure(tag, C[colour]);
    return t;
}

void App::_build_graphics(QWidget* tab) {
    QWidget* page = _scroll(tab);
    // Only an empty holder is made here. Cards placed in it can be replaced without touching the
    // scroll page around it, and after a rebuild the field points to the new holder.
    gpu_cards = new QWidget(page);
    ui::pack(gpu_cards, {Side::top, Fill::x});
}
