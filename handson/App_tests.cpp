// The Tests tab: the run-all bar, the ten test cards and the stress card. It holds no test
// logic: it builds the widgets, wires each button to its test, and publishes the widgets
// on the App, where the tests, the result store, the stress tests, the drive tests and the
// run-all sequencer find them at the moment they write.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <QEvent>
#include <QFontMetrics>
#include <QPointer>

#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_format.h"
#include "drives/vesk_surface_card.h"

using ui::C;
using ui::Fill;
using ui::Side;

namespace {

struct ButtonSpec {
    const char* label;
    std::function<void(App&)> action;
};

struct CardSpec {
    const char* key;
    const char* title;
    const char* colour;  // "#RRGGBB", or the name of a palette colour
    const char* description;
    std::vector<ButtonSpec> buttons;
};

const std::vector<CardSpec>& card_table() {
    static const std::vector<CardSpec> table = {
        {"screen",
         "Screen (dead pixels)",
         ui::fixed::test::SCREEN,
         "Full-screen colours to spot dead or stuck pixels, uneven backlight and stripes.",
         {{"Run test", [](App& a) { a.run_screen(); }}}},
        {"speakers",
         "Speakers",
         ui::fixed::test::SPEAKERS,
         "A tone from the left, the right, then both.",
         {{"Left", [](App& a) { a.run_speaker("left"); }},
          {"Right", [](App& a) { a.run_speaker("right"); }},
          {"Both", [](App& a) { a.run_speaker("both"); }}}},
        {"mic",
         "Microphone",
         ui::fixed::test::MIC,
         "Speak for 4 seconds, then hear your own voice played back.",
         {{"Record", [](App& a) { a.run_mic(); }}}},
        {"camera",
         "Camera",
         ui::fixed::test::CAMERA,
         "Live picture from the webcam: check focus, colours and the privacy shutter.",
         {{"Open camera", [](App& a) { a.run_camera(); }}}},
        {"keyboard",
         "Keyboard",
         ui::fixed::test::KEYBOARD,
         "Press every key; each one lights up when it works.",
         {{"Run test", [](App& a) { a.run_keyboard(); }}}},
        {"battery",
         "Battery drain",
         "battery",
         "Unplug the charger: shows the power used in watts and the estimated runtime.",
         {{"Check now", [](App& a) { a.check_drain(); }}}},
        {"charger",
         "Charger (adapter)",
         ui::fixed::test::CHARGER,
         "Is the charger seen and charging? Power going into the battery (W) and voltage (V).",
         {{"Check now", [](App& a) { a.check_charger(); }}}},
        {"cpu",
         "Processor cooling",
         "cpu",
         "All cores at 100% while clock and temperature are watched.",
         {{"Run 60 s", [](App& a) { a.start_stress(60); }},
          {"5 min", [](App& a) { a.start_stress(300); }},
          {"Stop", [](App& a) { a.stop_stress(); }}}},
        {"gpu",
         "Graphics stress",
         "gpu",
         "A heavy 3D scene on the graphics card while temperature and frame rate are watched.",
         {{"Run 60 s", [](App& a) { a.start_gpu_stress(60); }},
          {"10 min", [](App& a) { a.start_gpu_stress(600); }},
          {"Stop", [](App& a) { a.stop_stress(); }}}},
        {"surface",
         "Bad sectors (storage)",
         "drives",
         "Reads the SSD / hard disk and times every block, read-only. Map and full scan in the Storage tab.",
         {{"Quick 1 min", [](App& a) { surfc::start_surface(a, "quick"); }},
          {"Full",
           [](App& a) {
               a._goto_tab("Storage");
               surfc::start_surface(a, "full");
           }},
          {"Stop", [](App& a) { surfc::stop_surface(a); }}}},
    };
    return table;
}

// The card's icon: charger and surface borrow the battery and drive icons.
std::string icon_of(const std::string& key) {
    if (key == "charger") return "battery";
    if (key == "surface") return "drives";
    return key;
}

// The card titles of the grid: a title that does not fit on one line beside its badge
// wraps onto a second line beside its icon, instead of running under the badge, and the
// cards of one grid row keep their title rows equally tall, so that their icons, badges
// and texts stay in line. Only a title with a word wider than the whole room (a window
// near its smallest) is shortened with "…", its whole text then a tool tip. The room is
// worked out again whenever a card or its badge changes size.
class TitleWrap : public QObject {
  public:
    TitleWrap(QWidget* grid, int columns) : QObject(grid), columns_(columns) {}

    void add(ui::Card* card) {
        cards_.push_back({card, card->title_lbl->text()});
        card->title_lbl->setToolTip(cards_.back().title);
        card->installEventFilter(this);
        card->badge->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Resize && !busy_) {
            busy_ = true;
            arrange();
            busy_ = false;
        }
        return false;
    }

  private:
    struct Entry {
        QPointer<ui::Card> card;
        QString title;
    };

    // Sets the title of `card` out in its room; returns the height it needs.
    static int fit(ui::Card* card, const QString& title) {
        ui::Label* t = card->title_lbl;
        // The top row: 14 px margins, the 28 px chip and 9 px before the title, the badge.
        const int room = std::max(20, card->width() - 28 - 28 - 9 - card->badge->sizeHint().width() - 6);
        const QFontMetrics fm = t->fontMetrics();
        int widest = 0;
        for (const QString& word : title.split(' ', Qt::SkipEmptyParts))
            widest = std::max(widest, fm.horizontalAdvance(word));
        QString shown = title;
        if (widest > room) shown = fm.elidedText(title, Qt::ElideRight, room);
        if (shown != t->text()) t->setText(shown);
        if (widest > room || fm.horizontalAdvance(title) <= room) {
            t->set_wrap(0);
            return fm.height();
        }
        t->set_wrap(room);
        return fm.boundingRect(QRect(0, 0, room, 1 << 16), Qt::TextWordWrap, title).height();
    }

    void arrange() {
        std::vector<int> heights(cards_.size(), 0);
        for (std::size_t i = 0; i < cards_.size(); ++i) {
            ui::Card* card = cards_[i].card;
            if (card && card->title_lbl && card->badge) heights[i] = fit(card, cards_[i].title);
        }
        const std::size_t n = static_cast<std::size_t>(columns_);
        for (std::size_t i = 0; i < cards_.size(); ++i) {
            ui::Card* card = cards_[i].card;
            if (!card || !card->title_lbl) continue;
            const std::size_t first = i / n * n;
            int tallest = 0;
            for (std::size_t j = first; j < std::min(cards_.size(), first + n); ++j)
                tallest = std::max(tallest, heights[j]);
            if (card->title_lbl->minimumHeight() != tallest) card->title_lbl->setMinimumHeight(tallest);
        }
    }

    int columns_;
    std::vector<Entry> cards_;
    bool busy_ = false;
};

std::string colour_of(const char* spec) {
    return spec[0] == '#' ? std::string(spec) : C[spec];
}

}  // namespace

void App::_build_tests(QWidget* tab) {
    QWidget* page = _scroll(tab);

    // Run-all bar.
    auto* bar = new ui::Frame(page, C["panel"], 14, 1, C["line"]);
    ui::pack(bar, {Side::top, Fill::x, false, ui::pady(0, 8)});
    const bool running = _run_active();
    ui::ButtonStyle run_style;
    run_style.width = 190;
    run_style.height = 42;
    run_style.radius = 10;
    run_style.font = ui::font(15, true);
    run_style.fill = running ? C["bad"] : C["tests"];
    run_style.hover = ui::fixed::RUN_ALL_HOVER;
    runall_btn = new ui::Button(bar, running ? "Stop" : "▶  Run all tests", run_style, [this] {
        if (_run_active())
            _run_stop();
        else
            _run_start();
    });
    ui::pack(runall_btn, {Side::left, Fill::none, false, ui::pad(14, 6, 12, 12)});
    ui::ButtonStyle quick_style;
    quick_style.width = 150;
    quick_style.height = 42;
    quick_style.radius = 10;
    quick_style.font = ui::font(13, true);
    quick_style.fill = C["panel2"];
    quick_style.hover = C["line"];
    quick_style.text_color = C["text"];
    quick_style.text_disabled = C["muted"];
    quick_btn = new ui::Button(bar, "Quick check · 3 min", quick_style, [this] { _run_start("quick"); });
    quick_btn->setEnabled(!running);
    ui::pack(quick_btn, {Side::left, Fill::none, false, ui::pad(0, 14, 12, 12)});
    auto* column = new QWidget(bar);
    ui::pack(column, {Side::left, Fill::both, true, ui::padx(0, 14)});
    auto* intro = new ui::Label(column,
                                "Every test below, one after another, then a report of every problem found "
                                "(about 5 minutes; the quick check about 3), in the order of the cards. Or "
                                "run any test on its own.",
                                ui::font(12, true), C["text"]);
    intro->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    intro->setWordWrap(true);
    ui::pack(intro, {Side::top, Fill::x, false, {}, Qt::AlignLeft});
    runall_lbl = new ui::Label(column, "Questions close by themselves after 10 seconds if nobody answers.",
                               ui::font(11), C["text2"]);
    runall_lbl->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    runall_lbl->setWordWrap(true);
    ui::pack(runall_lbl, {Side::top, Fill::x, false, {}, Qt::AlignLeft});

    // The grid of test cards: five equal columns.
    auto* grid = new QWidget(page);
    ui::pack(grid, {Side::top, Fill::x});
    QGridLayout* g = ui::grid_of(grid);
    for (int col = 0; col < 5; ++col) g->setColumnStretch(col, 1);
    auto* titles = new TitleWrap(grid, 5);
    test_cards.clear();
    test_btns.clear();
    const auto& table = card_table();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const CardSpec& spec = table[i];
        const std::string key = spec.key;
        const std::string colour = colour_of(spec.colour);
        auto* card = new ui::Card(grid, spec.title, colour, spec.description, icon_of(key));
        // Equal columns whatever the texts: the width comes from the column, not the content.
        card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        card->setMinimumWidth(150);
        titles->add(card);
        ui::grid(card, static_cast<int>(i / 5), static_cast<int>(i % 5), "nsew", ui::pad(4, 4, 4, 4));

        auto* row = new QWidget(card->body);
        ui::pack(row, {Side::top, Fill::x});
        auto& btns = test_btns[key];
        for (std::size_t j = 0; j < spec.buttons.size(); ++j) {
            const ButtonSpec& b = spec.buttons[j];
            const bool stop = std::string(b.label) == "Stop";
            ui::ButtonStyle st;
            st.height = 30;
            st.radius = 8;
            st.font = ui::font(11, true);
            st.width = spec.buttons.size() > 2 ? 70 : 104;
            st.fill = stop ? C["bad"] : j == 0 ? colour : C["panel2"];
            st.hover = stop ? ui::fixed::STOP_HOVER : C["line"];
            st.text_color = stop || j == 0 ? ui::fixed::ON_FILL : C["text"];
            st.text_disabled = C["muted"];
            auto action = b.action;
            auto* btn = new ui::Button(row, b.label, st, [this, action] { action(*this); });
            ui::pack(btn, {Side::left, Fill::none, false, ui::padx(0, 6)});
            btns.push_back(btn);
            if (stop) {
                btn->setEnabled(false);
                btn->set_fill(C["panel2"]);
            }
        }
        auto* result = new ui::Label(card->body, "", ui::font(11), C["muted"]);
        result->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        result->set_wrap(250);
        ui::pack(result, {Side::top, Fill::x, false, ui::pady(8, 0), Qt::AlignLeft});
        test_cards[key] = {card, result};
        _restore_test_card(key);
    }

    // The stress card.
    c_stress = new ui::Card(page, "Live during stress tests", C["cpu"], "", "flame");
    ui::pack(c_stress, {Side::top, Fill::x, false, ui::pady(8, 0)});
    QWidget* body = c_stress->body;
    auto* warn =
        new ui::Label(body,
                      "⚠  Stress tests heat the laptop on purpose. 60 seconds is enough; don't repeat "
                      "them over and over on a used laptop. They stop themselves at " +
                          numfmt::integer(CPU_LIMIT) + " °C (processor) and " + numfmt::integer(GPU_LIMIT) +
                          " °C (graphics).",
                      ui::font(11, true), C["warn"]);
    warn->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    warn->set_wrap(1100);
    ui::pack(warn, {Side::top, Fill::x, false, ui::pady(0, 6), Qt::AlignLeft});
    auto* top = new QWidget(body);
    ui::pack(top, {Side::top, Fill::x});
    ui::ButtonStyle stop_style;
    stop_style.width = 110;
    stop_style.height = 30;
    stop_style.radius = 8;
    stop_style.font = ui::font(11, true);
    stop_style.fill = C["panel2"];
    stop_style.hover = ui::fixed::STOP_HOVER;
    stop_style.text_color = ui::fixed::ON_FILL;
    stop_style.text_disabled = C["muted"];
    stress_stop = new ui::Button(top, "Stop test", stop_style, [this] { stop_stress(); });
    stress_stop->setEnabled(false);
    ui::pack(stress_stop, {Side::right});
    stress_lbl =
        new ui::Label(top, "Start a processor or graphics test to see it here.", ui::font(11), C["text2"]);
    stress_lbl->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ui::pack(stress_lbl, {Side::left, Fill::x, true});
    stress_chart = new ui::Canvas(body, 140, C["panel2"]);
    stress_chart->setFixedHeight(140);
    ui::pack(stress_chart, {Side::top, Fill::x, false, ui::pady(6, 0)});

    // A stress test that outlives the tab (a rebuild) keeps its running look and buttons.
    _stress_rebuilt();
}
