/*
 * Turns the scores of a finished surface scan into two ring panels, performance and health, with a
 * verdict line beneath, inside one box owned by the app's main window tree. build() must come
 * first, since it makes the hidden box and stores it in `app.rings_box`, which show() and hide()
 * look up. show() scores the drive, rebuilds the box's contents and starts frame(), which counts
 * the rings up by timer. The scores are returned at once, without waiting for the count to end.
 */
#include "drives/vesk_rings_view.h"

#include <memory>
#include <vector>

#include <QGridLayout>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>

#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_format.h"
#include "drives/vesk_disk_rings.h"
#include "drives/vesk_disk_surface.h"

namespace vesk_disk_rings {

using ui::C;

namespace {

// A ring panel that keeps its sub text's wrap length at its width less 170 px (at least 160).
class RingPanel : public ui::Frame {
  public:
    using ui::Frame::Frame;
    // Null until show() has made the label, so a resize that comes earlier leaves the wrap alone.
    QPointer<ui::Label> sub;

  protected:
    void resizeEvent(QResizeEvent* e) override {
        ui::Frame::resizeEvent(e);
        // The 170 px leave room for the ring and the padding beside the text: a 500 px panel wraps
        // at 330, a 300 px one at the floor of 160.
        if (sub) sub->set_wrap(std::max(160, e->size().width() - 170));
    }
};

// The label is a guarded pointer because the count-up can outlive the panels it draws into.
struct Ring {
    QPointer<QLabel> label;
    double final = 0;
    std::string colour;  // a fixed colour; empty: the grade colour of the value shown
};

// Draws step `i` of `steps` and books the next one. With a final value of 70 and 14 steps, step 7
// shows 35; without a fixed colour the ring is graded on that 35, so its colour can change as it
// fills.
void frame(const std::shared_ptr<std::vector<Ring>>& rings, int i, int steps) {
    for (const Ring& r : *rings) {
        if (!r.label) continue;
        const double now = r.final * i / steps;
        r.label->setPixmap(QPixmap::fromImage(ui::ring_image(
            now / 100, r.colour.empty() ? grade_color(now) : r.colour, step_text(r.final, i, steps), 124)));
    }
    if (i >= steps || rings->empty() || !(*rings)[0].label) return;
    // The first label is the timer's context, so deleting it cancels the pending step and ends the
    // chain. The lambda's shared pointer keeps the list alive between steps.
    QTimer::singleShot(35, (*rings)[0].label.data(), [rings, i, steps] { frame(rings, i + 1, steps); });
}

}  // namespace

// The state is fixed to "good", so the word follows the number alone; the health ring passes the
// verdict's state instead.
std::string grade_word(double v) {
    return health_word(v, "good");
}

// The last step gives the final value itself: 84 reads "42%" at step 7 of 14 and "84%" at step 14.
std::string step_text(double final, int i, int steps) {
    return numfmt::fixed(final * i / steps, 0) + "%";
}

void build(App& app, QWidget* parent) {
    auto* box = new ui::Frame(parent);
    box->setObjectName("rings_box");
    box->setProperty("_shown", false);
    box->hide();
    app.rings_box = box;
}

// Destroying the labels also stops a count-up still running. `_shown` stays true, as the box
// remains packed.
void hide(App& app) {
    ui::Frame* box = app.rings_box.data();
    if (!box) return;
    ui::destroy_children(box);
    box->hide();
}

// Returns nothing when the box is not there; otherwise replaces whatever an earlier scan left in
// it.
std::optional<RingsResult> show(App& app, const vesk_disk_surface::SurfaceScan& scan, bool animate) {
    ui::Frame* box = app.rings_box.data();
    if (!box) return std::nullopt;
    // The drive's one state, of which the rings' verdict is one part.
    const auto [dk, pair] = _drive_of(app, scan.disk);
    const DriveState state = drive_state(dk, pair, &scan);
    const DiskScores sc = state.scores ? *state.scores : disk_scores(dk, pair, figures_of(scan));
    // With an unknown drive state the verdict comes from the two scores; otherwise the state
    // decides it, whatever the numbers are.
    const Judgement j = state.state == "unknown"
                            ? verdict(static_cast<double>(sc.health), static_cast<double>(sc.perf))
                            : verdict_of(state.state);
    // A drive judged bad or warn shows that state's colour in its health ring, as its card does.
    const std::string health_colour =
        j.state == "bad" || j.state == "warn" ? ui::STATE_COL.get(j.state, C["text"]) : std::string();

    ui::destroy_children(box);
    // Packed on the first show only; later calls just make the box visible again.
    if (!box->property("_shown").toBool()) {
        ui::pack(box, {ui::Side::top, ui::Fill::x, false, ui::pady(10, 2)});
        box->setProperty("_shown", true);
    }
    box->show();
    QGridLayout* g = ui::grid_of(box);
    g->setColumnStretch(0, 1);
    g->setColumnStretch(1, 1);

    std::string reasons;
    for (const std::string& r : sc.reasons) reasons += (reasons.empty() ? "" : "; ") + r;
    // The cast matters because toupper is undefined for negative char values, which non-ASCII
    // bytes can be.
    if (!reasons.empty())
        reasons[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reasons[0])));
    reasons += ".";

    auto rings = std::make_shared<std::vector<Ring>>();
    struct Spec {
        const char* title;
        double value;
        std::string sub, word, colour;
    };
    const Spec specs[2] = {
        {"PERFORMANCE", static_cast<double>(sc.perf), sc.note, grade_word(static_cast<double>(sc.perf)), ""},
        {"DISK HEALTH", static_cast<double>(sc.health), reasons,
         health_word(static_cast<double>(sc.health), j.state), health_colour}};
    for (int col = 0; col < 2; ++col) {
        const Spec& s = specs[col];
        auto* panel = new RingPanel(box, C["panel2"], 12);
        panel->setObjectName(col == 0 ? "ring_perf" : "ring_health");
        ui::grid(panel, 0, col, "nsew", col == 0 ? ui::padx(0, 4) : ui::padx(4, 0));
        auto* img = new QLabel(panel);
        img->setObjectName("ring");
        img->setFixedSize(124, 124);
        ui::pack(img, {ui::Side::left, ui::Fill::none, false, ui::pad(12, 10, 12, 12)});
        auto* text = new QWidget(panel);
        ui::pack(text, {ui::Side::left, ui::Fill::both, true, ui::pad(0, 12, 12, 12)});
        // The title is graded on the final value, so its colour stays put while the ring counts
        // up.
        auto* title = new ui::Label(text, s.title, ui::font(11, true),
                                    s.colour.empty() ? grade_color(s.value) : s.colour);
        title->setObjectName("title");
        ui::pack(title, {ui::Side::top, ui::Fill::x, false, {}, Qt::AlignLeft});
        auto* word = new ui::Label(text, s.word, ui::font(18, true), C["text"]);
        word->setObjectName("word");
        ui::pack(word, {ui::Side::top, ui::Fill::x, false, {}, Qt::AlignLeft});
        auto* sub = new ui::Label(text, s.sub, ui::font(11), C["text2"]);
        sub->setObjectName("sub");
        sub->set_wrap(330);
        sub->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        ui::pack(sub, {ui::Side::top, ui::Fill::x, false, {}, Qt::AlignLeft});
        panel->sub = sub;
        rings->push_back({img, s.value, s.colour});
    }
    auto* line = new ui::Frame(box, ui::tint(ui::STATE_COL.get(j.state, C["text"]), 0.14, C["panel"]), 10);
    line->setObjectName("rings_verdict");
    ui::grid(line, 1, 0, "nsew", ui::pady(8, 0), 1, 2);
    auto* lbl = new ui::Label(line, j.headline + "  ·  " + j.advice, ui::font(12, true),
                              ui::STATE_COL.get(j.state, C["text"]));
    lbl->setObjectName("verdict");
    lbl->set_wrap(1000);
    lbl->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    ui::pack(lbl, {ui::Side::top, ui::Fill::x, false, ui::pad(14, 14, 8, 8)});

    // Fourteen steps with 35 ms between them take about 455 ms; a single step draws the final
    // values at once and starts no timer.
    frame(rings, 1, animate ? 14 : 1);
    return RingsResult{sc.health, sc.perf, j.state, j.headline, j.advice, sc.type_name};
}

}  // namespace vesk_disk_rings
