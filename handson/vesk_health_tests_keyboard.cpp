// The keyboard test: its window, the drawn keyboard and the keys it has seen.
#include <algorithm>

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui.h"
#include "core/vesk_format.h"
#include "core/vesk_guard.h"
#include "handson/vesk_desktop.h"
#include "handson/vesk_health_tests.h"
#include "handson/vesk_test_canvas.h"
#include "platform/win_keyboard.h"

namespace vesk_health_tests {

namespace {
KeyEntry K(const char* label, int code, double width = 1.0) {
    return KeyCap{label, code, width};
}
const KeyEntry GAP = std::nullopt;
}  // namespace

// Shift, Ctrl and Alt carry the side-specific codes 160 to 165, the ones _vk() returns; caps with
// the general codes 16 to 18 would never light up. The six rows differ in width, from 15 units in
// the Caps row to 18 in the Esc row, and draw() centres each one by itself.
const std::vector<KeyRow> ROWS_ = {
    {K("Esc", 27),  GAP,           K("F1", 112), K("F2", 113),   K("F3", 114), K("F4", 115), GAP,
     K("F5", 116),  K("F6", 117),  K("F7", 118), K("F8", 119),   GAP,          K("F9", 120), K("F10", 121),
     K("F11", 122), K("F12", 123), GAP,          K("PrtSc", 44), K("Ins", 45), K("Del", 46)},
    {K("`", 192), K("1", 49), K("2", 50), K("3", 51), K("4", 52), K("5", 53), K("6", 54), K("7", 55),
     K("8", 56), K("9", 57), K("0", 48), K("-", 189), K("=", 187), K("Backspace", 8, 2), GAP, K("Home", 36),
     K("PgUp", 33)},
    {K("Tab", 9, 1.5), K("Q", 81), K("W", 87), K("E", 69), K("R", 82), K("T", 84), K("Y", 89), K("U", 85),
     K("I", 73), K("O", 79), K("P", 80), K("[", 219), K("]", 221), K("\\", 220, 1.5), GAP, K("End", 35),
     K("PgDn", 34)},
    {K("Caps", 20, 1.75), K("A", 65), K("S", 83), K("D", 68), K("F", 70), K("G", 71), K("H", 72), K("J", 74),
     K("K", 75), K("L", 76), K(";", 186), K("'", 222), K("Enter", 13, 2.25)},
    {K("Shift", 160, 2.25), K("Z", 90), K("X", 88), K("C", 67), K("V", 86), K("B", 66), K("N", 78),
     K("M", 77), K(",", 188), K(".", 190), K("/", 191), K("Shift", 161, 2.75), GAP, K("↑", 38)},
    {K("Ctrl", 162, 1.5), K("Win", 91, 1.25), K("Alt", 164, 1.25), K("Space", 32, 6), K("Alt", 165, 1.25),
     K("Menu", 93, 1.25), K("Ctrl", 163, 1.5), GAP, K("←", 37), K("↓", 40), K("→", 39)},
};

// Each row is appended to the main-block row one below its own index, see _layout(). "Ent" has the
// same code 13 as the main Enter, so with the pad shown there are 101 caps but only 100 distinct
// codes.
const std::vector<KeyRow> NUMPAD_ = {
    {K("Num", 144), K("/", 111), K("*", 106), K("-", 109)},
    {K("7", 103), K("8", 104), K("9", 105), K("+", 107)},
    {K("4", 100), K("5", 101), K("6", 102), GAP},
    {K("1", 97), K("2", 98), K("3", 99), K("Ent", 13)},
    {K("0", 96, 2), K(".", 110), GAP},
};

namespace kbc = ui::fixed::keyboard;
// Filled by position, so the order must follow the fields of KeyboardColours: HELD goes to down,
// TESTED to ok, FAINT to muted. The fields are all strings, so two swapped entries would still
// compile.
const KeyboardColours KB = {kbc::BG, kbc::KEY, kbc::EDGE, kbc::TEXT, kbc::HELD, kbc::TESTED, kbc::FAINT};

// For the Esc row, 16 keys of one unit and 4 gaps of half a unit give 18.
double row_width(const KeyRow& row) {
    double w = 0;
    for (const KeyEntry& e : row) w += e ? e->width : 0.5;
    return w;
}

int _vk(int keycode, const std::string& keysym) {
    // The length test must come first: for a shorter name size() - 2 would wrap round and
    // compare() would throw std::out_of_range. A name without the "_R" ending counts as the left
    // key, so 16 with "Shift_R" gives 161 and 16 with an empty name gives 160.
    const bool right = keysym.size() >= 2 && keysym.compare(keysym.size() - 2, 2, "_R") == 0;
    switch (keycode) {
        case 16:
            return right ? 161 : 160;
        case 17:
            return right ? 163 : 162;
        case 18:
            return right ? 165 : 164;
        default:
            return keycode;
    }
}

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

QFont kb_font(int size, bool bold = false, const std::string& family = ui::F) {
    return ui::qfont(ui::Font{family, size, bold, true});
}

// A name other than "down" or "ok" gives the colour of an untouched key. The reference points into
// KB, so it stays valid after the call.
const std::string& colour(const std::string& name) {
    if (name == "down") return KB.down;
    if (name == "ok") return KB.ok;
    return KB.key;
}

// The test window: its keys go to the test, its close box closes the test.
class KeyboardWindow : public QWidget {
  public:
    // The window shares ownership of the test, while the test has only a QPointer to the window.
    // That keeps the test alive as long as its window, without a cycle of owners.
    KeyboardWindow(QWidget* master, std::shared_ptr<KeyboardTest> t)
        : QWidget(master, Qt::Window), test_(std::move(t)) {
        setFocusPolicy(Qt::StrongFocus);
    }

  protected:
    // Every key ends here: no focus traversal with Tab, no shortcut, no button.
    bool event(QEvent* e) override {
        const auto type = e->type();
        // Qt asks with this event before it triggers a shortcut. Accepting it makes the key arrive
        // as an ordinary KeyPress, which the next branch handles.
        if (type == QEvent::ShortcutOverride) {
            e->accept();
            return true;
        }
        // Returning here without QWidget::event() is what keeps Tab from moving the focus, so that
        // Tab can be tested like other keys.
        if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
            auto* k = static_cast<QKeyEvent*>(e);
            // The key's message as Windows sends it: a held key repeats its press, never
            // its release.
            if (const auto m = win::key_message_of_event(type == QEvent::KeyPress, k->isAutoRepeat(),
                                                         k->nativeScanCode(), k->nativeVirtualKey())) {
                // The message may name Shift, Ctrl or Alt without a side; _vk() turns that into
                // the code used as the key in items.
                const int code = _vk(static_cast<int>(m->key.vk), m->key.keysym);
                guard::run("keyboard test key", [&] {
                    if (m->message == win::WM_KEYDOWN)
                        test_->_press(code, m->key.keysym);
                    else
                        test_->_release(code, m->key.keysym);
                });
            }
            // Accepted even when no key message came out of the event, so the key does not travel
            // on to a parent widget.
            e->accept();
            return true;
        }
        return QWidget::event(e);
    }
    // KeyboardTest::close() only schedules the deletion of the window, so this handler still
    // finishes on a live object. If the test has closed already, the call returns at once.
    void closeEvent(QCloseEvent* e) override {
        guard::run("keyboard test close", [&] { test_->close(); });
        e->accept();
    }

  private:
    std::shared_ptr<KeyboardTest> test_;
};

QPushButton* flat_button(QWidget* parent, const QString& text, const QFont& f, const std::string& fg,
                         const std::string& bg, int padx) {
    auto* b = new QPushButton(text, parent);
    b->setFont(f);
    // Without focus the button cannot take the keyboard on a click; otherwise Space would press
    // the button instead of reaching KeyboardWindow::event().
    b->setFocusPolicy(Qt::NoFocus);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(q("QPushButton { color: " + fg + "; background: " + bg + "; border: 0px; padding: 4px " +
                       numfmt::integer(padx) + "px; }"));
    return b;
}

}  // namespace

// Builds the window and returns while the test runs on in the event loop. The window owns the
// test, so a caller may drop the returned pointer. The first timed drawing and the key catcher
// follow from timers after the window is shown.
std::shared_ptr<KeyboardTest> KeyboardTest::open(QWidget* master, bool numpad, Done on_done) {
    install_display_source();
    install_key_delivery();
    // The constructor is private, so std::make_shared cannot be used here.
    std::shared_ptr<KeyboardTest> t(new KeyboardTest);
    t->on_done = std::move(on_done);
    auto* w = new KeyboardWindow(master, t);
    t->win = w;
    w->setWindowTitle("Keyboard test — press every key");
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, QColor(q(KB.bg)));
    w->setPalette(pal);
    w->setAutoFillBackground(true);
    w->resize(1180, 560);
    w->setMinimumSize(980, 480);

    auto* box = new QVBoxLayout(w);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    auto label = [&](const QString& text, const QFont& f, const std::string& fg) {
        auto* l = new QLabel(text, w);
        l->setFont(f);
        l->setAlignment(Qt::AlignCenter);
        l->setStyleSheet(q("QLabel { color: " + fg + "; background: " + KB.bg + "; }"));
        return l;
    };
    box->addSpacing(16);
    box->addWidget(
        label("Press every key. Held keys turn blue, tested keys turn green.", kb_font(14, true), KB.txt));
    box->addSpacing(2);
    box->addWidget(
        label("Fn and some media keys don't reach Windows, so they can't be tested here. The Windows key "
              "is caught here, so it won't open the Start menu.",
              kb_font(10), KB.muted));

    auto* canvas_row = new QHBoxLayout;
    canvas_row->setContentsMargins(18, 10, 18, 10);
    t->c = new TestCanvas(w, q(KB.bg));
    t->c->setFocusPolicy(Qt::NoFocus);
    t->c->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    canvas_row->addWidget(t->c);
    // The stretch factor gives the spare height to the canvas; draw() scales the keys to fit it.
    box->addLayout(canvas_row, 1);

    auto* bar = new QWidget(w);
    bar->setStyleSheet(q("background: " + KB.bg + ";"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(18, 0, 18, 14);
    row->setSpacing(0);
    t->status = new QLabel("", bar);
    t->status->setFont(kb_font(12, true));
    t->status->setStyleSheet(q("QLabel { color: " + KB.txt + "; }"));
    row->addWidget(t->status);
    row->addSpacing(20);
    t->last = new QLabel("", bar);
    t->last->setFont(kb_font(11, false, "Consolas"));
    t->last->setStyleSheet(q("QLabel { color: " + KB.muted + "; }"));
    row->addWidget(t->last);
    row->addSpacing(20);
    row->addStretch(1);
    // The callbacks hold the test weakly, so they do not prolong its life. The pointer they lock
    // keeps it alive for the length of the call, even when that call closes the test.
    std::weak_ptr<KeyboardTest> weak = t;
    auto* reset = flat_button(bar, "Reset", kb_font(11), KB.txt, KB.key, 14);
    QObject::connect(reset, &QPushButton::clicked, reset, [weak] {
        if (auto s = weak.lock()) guard::run("keyboard reset", [&] { s->reset(); });
    });
    row->addSpacing(8);
    row->addWidget(reset);
    row->addSpacing(8);
    auto* done = flat_button(bar, "Done", kb_font(11, true), ui::fixed::ON_FILL, KB.ok, 18);
    QObject::connect(done, &QPushButton::clicked, done, [weak] {
        if (auto s = weak.lock()) guard::run("keyboard done", [&] { s->close(); });
    });
    row->addWidget(done);
    auto* np = new QCheckBox("Number pad", bar);
    np->setFont(kb_font(10));
    np->setFocusPolicy(Qt::NoFocus);
    // Set before toggled is connected, so the starting state does not cause a drawing while the
    // window is still being built.
    np->setChecked(numpad);
    np->setStyleSheet(q("QCheckBox { color: " + KB.txt + "; background: " + KB.bg +
                        "; spacing: 6px; } QCheckBox::indicator { width: 14px; height: 14px; background: " +
                        KB.key + "; border: 1px solid " + KB.edge +
                        "; } QCheckBox::indicator:checked { background: " + KB.down + "; }"));
    QObject::connect(np, &QCheckBox::toggled, np, [weak](bool) {
        if (auto s = weak.lock()) guard::run("number pad", [&] { s->draw(); });
    });
    t->np_box = np;
    row->addSpacing(8);
    row->addWidget(np);
    box->addWidget(bar);

    // The key size depends on the canvas size, so a resize redraws the whole keyboard. The colours
    // survive because draw() takes them from down and tested.
    t->c->on_resize = [weak](int, int) {
        if (auto s = weak.lock()) s->draw();
    };
    w->show();
    w->raise();
    w->activateWindow();
    w->setFocus(Qt::ActiveWindowFocusReason);
    guard::after(100, w, [weak] {
        if (auto s = weak.lock()) s->draw();
    });
    // _start_catcher() checks exists() first, so a test closed within these 300 ms starts no hook
    // thread.
    guard::after(300, w, [weak] {
        if (auto s = weak.lock()) s->_start_catcher();
    });
    return t;
}

// The check box is the only record of this choice; when it is gone the answer is false.
bool KeyboardTest::numpad() const {
    auto* box = qobject_cast<QCheckBox*>(np_box.data());
    return box && box->isChecked();
}

// Qt emits toggled only when the state changes, so setting the present state again redraws
// nothing.
void KeyboardTest::set_numpad(bool on) {
    if (auto* box = qobject_cast<QCheckBox*>(np_box.data())) box->setChecked(on);
}

std::vector<KeyRow> KeyboardTest::_layout() const {
    std::vector<KeyRow> rows = ROWS_;
    if (numpad()) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The Esc row gets only this gap. Rows 1 to 5 also take pad rows 0 to 4, which ties
            // the two tables together: NUMPAD_ needs at least one row fewer than ROWS_ has, or the
            // index below runs past its end.
            rows[i].push_back(GAP);
            if (i > 0) rows[i].insert(rows[i].end(), NUMPAD_[i - 1].begin(), NUMPAD_[i - 1].end());
        }
    }
    return rows;
}

// Rebuilds the canvas and items from scratch, with the state taken from down and tested. The item
// numbers in items belong to the current drawing only, so both are cleared together.
void KeyboardTest::draw() {
    if (!exists() || !c) return;
    c->delete_all();
    items.clear();
    const double W = std::max(600, c->width()), H = std::max(300, c->height());
    const std::vector<KeyRow> rows = _layout();
    double units = 0;
    for (const KeyRow& r : rows) units = std::max(units, row_width(r));
    // The largest key unit that fits both ways, with 0.3 units of height left over. For a canvas
    // of 1144 by 400 without the pad, 1144 / 18 = 63.6 and 400 / 6.3 = 63.5, so the height decides
    // and u is 63.5.
    const double u = std::min(W / units, H / (static_cast<double>(rows.size()) + 0.3));
    const double g = std::max(3.0, 0.08 * u);
    const QFont label_font = kb_font(std::max(8, static_cast<int>(0.22 * u)), true);
    double y = (H - static_cast<double>(rows.size()) * u) / 2;
    for (const KeyRow& r : rows) {
        double x = (W - row_width(r) * u) / 2;
        for (const KeyEntry& e : r) {
            if (!e) {
                x += 0.5 * u;
                continue;
            }
            const double x2 = x + e->width * u;
            // Held goes before tested: a tested key that is pressed again turns blue until it is
            // released.
            const std::string& fill = down.count(e->code) ? KB.down : tested.count(e->code) ? KB.ok : KB.key;
            int rect =
                c->create_rectangle(QRectF(QPointF(x + g / 2, y + g / 2), QPointF(x2 - g / 2, y + u - g / 2)),
                                    q(fill), q(KB.edge), 1);
            int text = c->create_text(QPointF((x + x2) / 2, y + u / 2), q(e->label), q(KB.txt), label_font);
            // A list, because one code can have two caps: with the pad shown, 13 stands for both
            // Enter keys, and they change colour together.
            items[e->code].emplace_back(rect, text);
            x = x2;
        }
        y += u;
    }
    // Last, since the count depends on the items just rebuilt.
    _status();
}

// A key still held during the reset counts as tested again when it is released, because _release()
// does not ask for an earlier press.
void KeyboardTest::reset() {
    tested.clear();
    down.clear();
    draw();
}

KeyboardResult KeyboardTest::result() const {
    KeyboardResult r;
    // Counts distinct codes of the latest drawing: 84 without the pad, 100 with it, and 0 before
    // the first drawing.
    r.total = static_cast<int>(items.size());
    for (int code : tested) r.tested += items.count(code) ? 1 : 0;
    // Labels are listed once, so the list can be shorter than total minus tested: if both Shift
    // keys are untested, "Shift" appears a single time.
    for (const KeyRow& row : _layout())
        for (const KeyEntry& e : row)
            if (e && !tested.count(e->code) &&
                std::find(r.missing.begin(), r.missing.end(), e->label) == r.missing.end())
                r.missing.push_back(e->label);
    return r;
}

void KeyboardTest::close() {
    if (closed_) return;
    closed_ = true;
    // Taken before the window goes, because _layout() reads the check box inside it.
    const KeyboardResult r = result();
    // The window may hold the last shared pointer; this one keeps the test alive until on_done has
    // returned.
    auto keep = shared_from_this();
    // The hook thread has its own share of the catcher's state, so the catcher can be destroyed
    // here without waiting for the thread to end.
    if (catcher) {
        catcher->stop();
        catcher.reset();
    }
    if (win) {
        win->hide();
        // Deletion is deferred because close() can run inside the window's own close event or the
        // click of its Done button.
        win->deleteLater();
    }
    if (on_done) on_done(r);
}

// A code without a cap on the drawn keyboard is passed over. It can still stand in tested, which
// is why the counts look each code up in items.
void KeyboardTest::_paint(int code, const std::string& colour_name) {
    auto it = items.find(code);
    if (it == items.end() || !c) return;
    for (const auto& [rect, text] : it->second) c->set_fill(rect, q(colour(colour_name)));
}

void KeyboardTest::_status() {
    if (!status) return;
    int done = 0;
    for (int code : tested) done += items.count(code) ? 1 : 0;
    status->setText(q(numfmt::integer(done) + " of " +
                      numfmt::integer(static_cast<std::int64_t>(items.size())) + " keys tested"));
}

// A held key repeats its press; the set takes the code once, so repeats do no harm. The key counts
// as tested only on release.
void KeyboardTest::_press(int code, const std::string& keysym) {
    if (!exists()) return;
    down.insert(code);
    _paint(code, "down");
    if (last) last->setText(q("last key: " + keysym + "  (code " + numfmt::integer(code) + ")"));
}

void KeyboardTest::_release(int code, const std::string& keysym) {
    if (!exists()) return;
    down.erase(code);
    // Windows commonly delivers only the release of Print Screen (44), so its name is shown here
    // and not just in _press().
    if (code == 44 && last)
        last->setText(q("last key: " + keysym + "  (code " + numfmt::integer(code) + ")"));
    tested.insert(code);
    _paint(code, "ok");
    _status();
}

// If the catcher cannot be created the pointer stays empty, _poll_catcher() returns at once, and
// the test goes on without catching the Windows keys.
void KeyboardTest::_start_catcher() {
    if (!exists()) return;
    try {
        catcher = std::make_unique<WinKeyCatcher_>(win);
    } catch (...) {
        catcher.reset();
    }
    _poll_catcher();
}

// The hook thread only fills a queue; this method empties it on the window's thread, so the
// widgets and sets are touched from one thread. It books itself again every 40 ms until the
// catcher is gone or the test has closed.
void KeyboardTest::_poll_catcher() {
    if (!catcher || !exists()) return;
    while (auto item = catcher->take()) {
        const auto [vk, is_down] = *item;
        // The hook swallows these keys, so they do not come through KeyboardWindow::event(); this
        // does the bookkeeping of _press() and _release() for them.
        if (is_down) {
            down.insert(vk);
            _paint(vk, "down");
            if (last) last->setText(q("last key: Win  (code " + numfmt::integer(vk) + ")"));
        } else {
            down.erase(vk);
            tested.insert(vk);
            _paint(vk, "ok");
            _status();
        }
    }
    std::weak_ptr<KeyboardTest> weak = weak_from_this();
    guard::after(40, win, [weak] {
        if (auto s = weak.lock()) s->_poll_catcher();
    });
}

}  // namespace vesk_health_tests
