#pragma once
// Layout helpers of the widget kit: pack and grid with outer margins that stay with the
// widget, in the manner of the original screens' geometry managers.
#include <string>
#include <vector>

#include <QGridLayout>
#include <QPointer>
#include <QWidget>

namespace ui {

struct Pad {
    int l = 0, r = 0, t = 0, b = 0;
};
inline Pad padx(int l, int r) {
    return Pad{l, r, 0, 0};
}
inline Pad pady(int t, int b) {
    return Pad{0, 0, t, b};
}
inline Pad pad(int l, int r, int t, int b) {
    return Pad{l, r, t, b};
}

// a / b rounded towards minus infinity (b > 0): a window larger than its host is placed
// half its overhang above and left of it, as the screen placement rules count it.
inline int floor_div(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

enum class Side { top, left, right };
enum class Fill { none, x, y, both };

struct PackOpts {
    Side side = Side::top;
    Fill fill = Fill::none;
    bool expand = false;
    Pad pad{};
    // Where a widget that does not fill its cell sits: Qt::AlignLeft for "west" and so on;
    // empty centres it.
    Qt::Alignment anchor{};
    // False: a widget hidden on purpose stays hidden (its owner shows it when wanted), and
    // is not laid out now for a showing that does not happen.
    bool show = true;
};
// Adds `child` to its parent's stacking layout (made on first use): side top stacks
// downwards from the top, side left and right fill a row from each end with free space
// between them. The outer margins stay with the widget and vanish with it.
void pack(QWidget* child, const PackOpts& opts = {});
// Adds `child` to its parent's grid (made on first use). `sticky` holds the sides ("n",
// "s", "e", "w") the widget sticks to; a widget sticking to both sides of an axis fills it.
void grid(QWidget* child, int row, int column, const std::string& sticky = "nsew", Pad pad = {},
          int rowspan = 1, int columnspan = 1);
// The grid of `parent`, made on first use.
QGridLayout* grid_of(QWidget* parent);
// Destroys every child widget of `parent` (now, not later).
void destroy_children(QWidget* parent);

// While a batch lives, widgets placed into `w`, a widget on screen, are laid out once when
// it ends instead of once each: the layouts of `w` and of its ancestors wait until then.
// Nothing inside `w` may be destroyed while it lives (a waiting layout would keep the place
// of a destroyed widget). `w` itself is hidden meanwhile and shown again at the end, so
// that what it gains appears in one showing, not one for each widget. On a widget that is
// not on screen it does nothing.
class Batch {
  public:
    explicit Batch(QWidget* w);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

  private:
    std::vector<QPointer<QWidget>> held_;  // `w` first, the window last
    QPointer<QWidget> hidden_;
};

}  // namespace ui
