// The keyboard test: its layouts, the key codes of key events, what keys played through the
// platform and a held key's repeats handed to the window do to the drawn keyboard, and the
// verdict the Tests tab records.
#include <qpa/qwindowsysteminterface.h>
#include <QApplication>
#include <QWindow>
#include <QtTest>

#include "app/App.h"
#include "handson/vesk_health_tests.h"
#include "handson/vesk_test_canvas.h"
#include "platform/win_keyboard.h"
#include "tests/handson/handson_kit.h"
#include "tests/testkit/rows.h"

namespace {

// Every key code of a layout, in layout order, each once.
std::vector<int> codes_of(const std::vector<tests::KeyRow>& rows) {
    // The linear search keeps the first place of a code and drops later ones, so the order stays
    // that of the drawn rows. Empty entries are gaps between caps and are passed over.
    std::vector<int> out;
    for (const auto& r : rows)
        for (const auto& e : r)
            if (e && std::find(out.begin(), out.end(), e->code) == out.end()) out.push_back(e->code);
    return out;
}

// Counts drawn caps, not codes: two caps with one code count twice here and once in codes_of. With
// the number pad that gives 101 caps for 100 codes.
int caps_of(const std::vector<tests::KeyRow>& rows) {
    int n = 0;
    for (const auto& r : rows)
        for (const auto& e : r) n += e ? 1 : 0;
    return n;
}

// Plays a full press and release. The results are ignored, since a Windows key is swallowed by the
// catcher and the others are not. What the catcher takes reaches the drawn keyboard later, so a
// caller that taps code 91 has to wait for the effect.
void tap(int vk) {
    win::inject_key(static_cast<win::UINT>(vk), true);
    win::inject_key(static_cast<win::UINT>(vk), false);
}

// A key event of the A key as the window system hands it to `window` (X key code 38).
void window_key(QWindow* window, bool press, bool repeat) {
    // Goes in below the platform's key injection, because the `repeat` mark can be set here. The
    // text and native codes are those of an unshifted A.
    QWindowSystemInterface::handleExtendedKeyEvent(window, press ? QEvent::KeyPress : QEvent::KeyRelease,
                                                   Qt::Key_A, Qt::NoModifier, 38, 'a', 0, "a", repeat);
    // Delivers the event before returning, so callers can compare fills on the next line without
    // waiting.
    QWindowSystemInterface::flushWindowSystemEvents();
}

// The fill of code `code`'s caps.
QStringList fills(const tests::KeyboardTest& t, int code) {
    // One entry per cap, so Enter gives two with the number pad shown. The code must have a cap:
    // `at` throws for one like 92, which the layout lacks.
    QStringList out;
    for (const auto& [rect, text] : t.items.at(code)) out << t.c->item(rect)->fill;
    return out;
}

// An open keyboard test over a plain master window, drawn and with its catcher running.
struct Opened {
    // Declared first and so destroyed last: the master window outlives the test opened over it.
    QWidget master;
    std::shared_ptr<tests::KeyboardTest> t;
    std::vector<tests::KeyboardResult> reports;
    explicit Opened(bool numpad = false) {
        master.resize(400, 300);
        master.show();
        // The callback writes to `reports` through `this`, so the object has to stay where it was
        // built until the test is closed.
        t = tests::KeyboardTest::open(&master, numpad,
                                      [this](const tests::KeyboardResult& r) { reports.push_back(r); });
        // The catcher comes up some time after the window opens. Playing a Windows key before that
        // would let it through to the window instead.
        QTRY_VERIFY(t->catcher);
        // Keys go to the window in front, so no test may start before this one is. Either the
        // focus or the active window is proof enough.
        QTRY_VERIFY(QApplication::focusWidget() == t->win.data() ||
                    QApplication::activeWindow() == t->win.data());
    }
    // Closing here, in the destructor's body, happens while `reports` and `master` still exist, so
    // a verdict reported on closing has somewhere to go.
    ~Opened() {
        if (t) t->close();
    }
    QString status() const { return t->status->text(); }
    QString last() const { return t->last->text(); }
};

// The three states of a cap: not pressed since opening or reset, held down now, and released at
// least once.
const QString idle = QString::fromStdString(tests::KB.key), blue = QString::fromStdString(tests::KB.down),
              green = QString::fromStdString(tests::KB.ok);

}  // namespace

// Qt Test runs the private slots in order, and a slot named with `_data` supplies the rows for the
// slot of the same name without it. Tests that open a window make their own Sandbox first, so
// machine settings such as a failing hook do not carry over.
class TestKeyboard : public QObject {
    Q_OBJECT
  private slots:
    void main_block_rows_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("keys");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("with_numpad");
        // These add up to the 84 keys of the main block: 16 + 16 + 16 + 13 + 13 + 10.
        const int keys[] = {16, 16, 16, 13, 13, 10};
        const double widths[] = {18, 17.5, 17.5, 15, 16.5, 17.5};
        // Width of the whole row once the number pad is joined on, not of the pad alone: row 2
        // grows from 17.5 to 22, row 1 only from 18 to 18.5.
        const double pad[] = {18.5, 22, 22, 19, 21, 21.5};
        for (int i = 0; i < 6; ++i) QTest::addRow("row %d", i + 1) << i << keys[i] << widths[i] << pad[i];
    }
    void main_block_rows() {
        QFETCH(int, row);
        QFETCH(int, keys);
        QFETCH(double, width);
        QFETCH(double, with_numpad);
        const tests::KeyRow& r = tests::ROWS_[static_cast<std::size_t>(row)];
        // The single row is wrapped as a layout of one row to reuse the counter.
        QCOMPARE(caps_of({r}), keys);
        QCOMPARE(tests::row_width(r), width);
        testkit::Sandbox box;
        // The joined rows are made by an open test according to its number-pad setting, so a
        // window is needed even to measure them.
        Opened o(true);
        QCOMPARE(tests::row_width(o.t->_layout()[static_cast<std::size_t>(row)]), with_numpad);
    }

    void layouts() {
        QCOMPARE(tests::ROWS_.size(), std::size_t(6));
        QCOMPARE(caps_of(tests::ROWS_), 84);
        // As many codes as caps: no two keys of the main block share a code, which is why its
        // total can be read as a number of keys.
        QCOMPARE(codes_of(tests::ROWS_).size(), std::size_t(84));
        QCOMPARE(caps_of(tests::NUMPAD_), 17);
        testkit::Sandbox box;
        Opened o;
        QTRY_COMPARE(o.status(), QString("0 of 84 keys tested"));
        QCOMPARE(o.t->items.size(), std::size_t(84));
        // Switching while open redraws the caps and changes the total: 84 + 17 = 101 caps, but 100
        // entries in `items`, which is keyed by code.
        o.t->set_numpad(true);
        QCOMPARE(caps_of(o.t->_layout()), 101);
        QCOMPARE(o.t->items.size(), std::size_t(100));  // number-pad Ent is Enter's code
        QCOMPARE(o.t->items.at(13).size(), std::size_t(2));
        QCOMPARE(o.status(), QString("0 of 100 keys tested"));
        QTest::qWait(50);
        handkit::shot(o.t->win, "keyboard_numpad");
    }

    // The toolkit gives both Shift keys code 16, both Ctrl keys 17 and both Alt keys 18. The side
    // is known only from the keysym, so 16 with "Shift_R" becomes 161. Codes without sides come
    // back unchanged, and both Enter keys stay 13.
    void toolkit_codes_data() {
        QTest::addColumn<int>("keycode");
        QTest::addColumn<QString>("keysym");
        QTest::addColumn<int>("vk");
        testkit::row("left Shift", 16, "Shift_L", 160);
        testkit::row("right Shift", 16, "Shift_R", 161);
        testkit::row("left Ctrl", 17, "Control_L", 162);
        testkit::row("right Ctrl", 17, "Control_R", 163);
        testkit::row("left Alt", 18, "Alt_L", 164);
        testkit::row("right Alt", 18, "Alt_R", 165);
        testkit::row("keypad Enter", 13, "KP_Enter", 13);
        testkit::row("a letter", 65, "a", 65);
    }
    void toolkit_codes() {
        QFETCH(int, keycode);
        QFETCH(QString, keysym);
        QFETCH(int, vk);
        QCOMPARE(tests::_vk(keycode, keysym.toStdString()), vk);
    }

    // X key codes (evdev + 8) and keysyms to the code and name a window event carries.
    void key_events_data() {
        // The code follows the key's place and the name follows the keysym: scan 10 gives 49 both
        // for '1' and for '!', while the name changes to "exclam". Modifiers still carry their
        // sideless code here, such as 16 for either Shift; telling the sides apart is the job of
        // `_vk`. An unknown place gives code 0 and the keysym in hex as its name.
        QTest::addColumn<int>("scan");
        QTest::addColumn<int>("keysym");
        QTest::addColumn<int>("vk");
        QTest::addColumn<QString>("name");
        testkit::row("1", 10, int('1'), 49, "1");
        testkit::row("Shift+1 is still 49", 10, int('!'), 49, "exclam");
        testkit::row("a", 38, int('a'), 65, "a");
        testkit::row("left Shift", 50, 0xffe1, 16, "Shift_L");
        testkit::row("right Shift", 62, 0xffe2, 16, "Shift_R");
        testkit::row("right Ctrl", 105, 0xffe4, 17, "Control_R");
        testkit::row("left Windows key", 133, 0xffeb, 91, "Super_L");
        testkit::row("right Windows key", 134, 0xffec, 92, "Super_R");
        testkit::row("Enter", 36, 0xff0d, 13, "Return");
        testkit::row("keypad Enter", 104, 0xff8d, 13, "KP_Enter");
        testkit::row("PrtSc", 107, 0xff61, 44, "Print");
        testkit::row("F12", 96, 0xffc9, 123, "F12");
        testkit::row("grave", 49, int('`'), 192, "grave");
        testkit::row("unknown place", 250, 0x1234, 0, "0x1234");
    }
    void key_events() {
        QFETCH(int, scan);
        QFETCH(int, keysym);
        QFETCH(int, vk);
        QFETCH(QString, name);
        const win::KeyName k =
            win::key_of_event(static_cast<win::UINT>(scan), static_cast<win::UINT>(keysym));
        QCOMPARE(static_cast<int>(k.vk), vk);
        QCOMPARE(QString::fromStdString(k.keysym), name);
    }

    void held_and_released_keys() {
        testkit::Sandbox box;
        Opened o;
        QTRY_COMPARE(o.status(), QString("0 of 84 keys tested"));
        // Ordinary keys are handled before inject_key returns, so the checks below need no wait,
        // unlike those for the Windows keys.
        win::inject_key(160, true);  // left Shift held
        QCOMPARE(fills(*o.t, 160), QStringList{blue});
        // The other Shift stays idle, which shows the two sides are told apart all the way to the
        // drawing.
        QCOMPARE(fills(*o.t, 161), QStringList{idle});
        QCOMPARE(o.last(), QString("last key: Shift_L  (code 160)"));
        handkit::shot(o.t->win, "keyboard_shift_held");
        win::inject_key(160, false);
        QCOMPARE(fills(*o.t, 160), QStringList{green});
        QCOMPARE(o.status(), QString("1 of 84 keys tested"));
        win::inject_key(161, true);
        QCOMPARE(o.last(), QString("last key: Shift_R  (code 161)"));
        win::inject_key(161, false);
        // Pressed again once tested: blue while held, green again, the count unchanged.
        win::inject_key(160, true);
        QCOMPARE(fills(*o.t, 160), QStringList{blue});
        win::inject_key(160, false);
        QCOMPARE(fills(*o.t, 160), QStringList{green});
        QCOMPARE(o.status(), QString("2 of 84 keys tested"));
        // A release whose press never came (PrtSc) shows in the last-key line and counts.
        win::inject_key(44, false);
        QCOMPARE(o.last(), QString("last key: Print  (code 44)"));
        QCOMPARE(o.status(), QString("3 of 84 keys tested"));
        // Tab is a key like the others: it does not move the focus.
        tap(9);
        // With no focused widget the active window stands in; both must lead to the test's own
        // window.
        QCOMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->window()
                                             : QApplication::activeWindow(),
                 o.t->win.data());
        // Nine digits on top of both Shift keys, PrtSc and Tab: 4 + 9 = 13.
        for (int vk : {49, 50, 51, 52, 53, 54, 55, 56, 57}) tap(vk);
        QCOMPARE(o.status(), QString("13 of 84 keys tested"));
        // Clears the count and the fills but leaves the window open, ready for another round.
        o.t->reset();
        QCOMPARE(o.status(), QString("0 of 84 keys tested"));
        QCOMPARE(fills(*o.t, 49), QStringList{idle});
        QVERIFY(o.t->exists());
        // Esc and F1 to F11, twelve keys. Esc is among them because it must count as a key and not
        // close the window.
        for (int vk : {27, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122}) tap(vk);
        QCOMPARE(o.status(), QString("12 of 84 keys tested"));
        QTest::qWait(50);
        handkit::shot(o.t->win, "keyboard_12_tested");
    }

    // A held key repeats: the window system sends release/press pairs marked as repeats. The
    // key stays held (blue, not tested) until it is let go.
    void held_key_repeats_until_let_go() {
        testkit::Sandbox box;
        Opened o;
        QTRY_COMPARE(o.status(), QString("0 of 84 keys tested"));
        // The native window is what the window system addresses; it exists only once the widget
        // has been shown.
        QWindow* window = o.t->win->windowHandle();
        QVERIFY(window);
        window_key(window, true, false);
        QCOMPARE(fills(*o.t, 65), QStringList{blue});
        QCOMPARE(o.last(), QString("last key: a  (code 65)"));
        // Each turn is one repeat as the window system sends it: release first, then press.
        // Checking between the two catches a repeat's release being taken for the real one, which
        // would turn the cap green too early.
        for (int i = 0; i < 5; ++i) {
            window_key(window, false, true);
            QCOMPARE(fills(*o.t, 65), QStringList{blue});
            window_key(window, true, true);
            QCOMPARE(fills(*o.t, 65), QStringList{blue});
            QCOMPARE(o.status(), QString("0 of 84 keys tested"));
            QVERIFY(!o.t->tested.count(65));
        }
        // The same release without the repeat mark is the real one, and it alone makes the key
        // tested.
        window_key(window, false, false);
        QCOMPARE(fills(*o.t, 65), QStringList{green});
        QCOMPARE(o.status(), QString("1 of 84 keys tested"));
    }

    void enter_lights_both_caps() {
        testkit::Sandbox box;
        Opened o(true);
        QTRY_COMPARE(o.status(), QString("0 of 100 keys tested"));
        // One press stands for both Enter keys, as they share code 13, so both caps change
        // together and the count rises by one.
        win::inject_key(13, true);
        QCOMPARE(fills(*o.t, 13), (QStringList{blue, blue}));
        win::inject_key(13, false);
        QCOMPARE(fills(*o.t, 13), (QStringList{green, green}));
        QCOMPARE(o.status(), QString("1 of 100 keys tested"));
    }

    // The Windows keys come through the catcher while the test is in front, and pass by it
    // to the window in front otherwise.
    void windows_keys() {
        testkit::Sandbox box;
        Opened o;
        QTRY_COMPARE(o.status(), QString("0 of 84 keys tested"));
        QVERIFY(win::inject_key(91, true));  // swallowed: the Start menu never sees it
        // The catcher queues the key on its own thread and the test picks it up later, hence the
        // wait. The name "Win" shows the key came that way; through the window it would read
        // "Super_L".
        QTRY_COMPARE(fills(*o.t, 91), QStringList{blue});
        QCOMPARE(o.last(), QString("last key: Win  (code 91)"));
        QVERIFY(win::inject_key(91, false));
        QTRY_COMPARE(o.status(), QString("1 of 84 keys tested"));
        QCOMPARE(fills(*o.t, 91), QStringList{green});
        // The right Windows key has no cap: shown, counted nowhere.
        QVERIFY(win::inject_key(92, true));
        QTRY_COMPARE(o.last(), QString("last key: Win  (code 92)"));
        QVERIFY(win::inject_key(92, false));
        // The count is expected not to change, so there is nothing to wait for; the pause gives a
        // wrong change time to show.
        QTest::qWait(100);
        QCOMPARE(o.status(), QString("1 of 84 keys tested"));
        // Code 92 is recorded in `tested` although the status still says 1: the count takes in
        // only codes that have a cap.
        QVERIFY(o.t->tested.count(92));

        QWidget other;
        other.resize(300, 200);
        other.show();
        // The catcher stays installed but lets keys by once its window is no longer in front, so
        // the same key now returns false.
        other.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &other);
        QVERIFY(!win::inject_key(91, true));  // passes through to the window in front
        QVERIFY(!win::inject_key(91, false));
        QTest::qWait(100);
        QCOMPARE(o.t->catcher->empty(), true);
        // Still the line from before the switch: neither the catcher nor the window saw the two
        // events for code 91.
        QCOMPARE(o.last(), QString("last key: Win  (code 92)"));
    }

    // The verdict: how many keys the tester released, and which were not.
    void verdict_data() {
        QTest::addColumn<bool>("numpad");
        QTest::addColumn<QList<int>>("left_out");  // codes not pressed (-1: press nothing)
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("short_text");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QStringList>("missing");
        testkit::row("nothing pressed", false, QList<int>{-1}, "unknown", "not tested",
                     "Not tested: no keys were pressed.", QStringList{});
        testkit::row("every key", false, QList<int>{}, "good", "84 of 84 keys work", "84 of 84 keys work",
                     QStringList{});
        testkit::row("80 of 84: good", false, QList<int>{65, 66, 112, 46}, "good", "80 of 84 keys work",
                     "80 of 84 keys work · not pressed: F1, Del, A, B", QStringList{"F1", "Del", "A", "B"});
        testkit::row("79 of 84: check", false, QList<int>{65, 66, 67, 68, 69}, "warn", "79 of 84 keys work",
                     "79 of 84 keys work · not pressed: E, A, D, C, B", QStringList{"E", "A", "D", "C", "B"});
        // The count drops by two, one per code, while the label they share appears once.
        testkit::row("both Shift keys: listed once", false, QList<int>{160, 161}, "good",
                     "82 of 84 keys work", "82 of 84 keys work · not pressed: Shift", QStringList{"Shift"});
        testkit::row("number pad: 95 of 100 good", true, QList<int>{96, 97, 98, 99, 100}, "good",
                     "95 of 100 keys work", "95 of 100 keys work · not pressed: 4, 1, 2, 3, 0",
                     QStringList{"4", "1", "2", "3", "0"});
        testkit::row("number pad: 94 of 100 check", true, QList<int>{96, 97, 98, 99, 100, 101}, "warn",
                     "94 of 100 keys work", "94 of 100 keys work · not pressed: 4, 5, 1, 2, 3, 0",
                     QStringList{"4", "5", "1", "2", "3", "0"});
        // Sixteen keys left out, 84 - 16 = 68. The summary names the first 14 and ends with an
        // ellipsis, while the recorded list keeps all 16.
        QList<int> many{112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 44, 45, 46, 36};
        QStringList labels{"F1", "F2",  "F3",  "F4",  "F5",    "F6",  "F7",  "F8",
                           "F9", "F10", "F11", "F12", "PrtSc", "Ins", "Del", "Home"};
        testkit::row("more than 14 missing", false, many, "warn", "68 of 84 keys work",
                     "68 of 84 keys work · not pressed: F1, F2, F3, F4, F5, F6, "
                     "F7, F8, F9, F10, F11, F12, PrtSc, Ins…",
                     labels);
    }
    void verdict() {
        QFETCH(bool, numpad);
        QFETCH(QList<int>, left_out);
        QFETCH(QString, verdict);
        QFETCH(QString, short_text);
        QFETCH(QString, summary);
        QFETCH(QStringList, missing);
        handkit::Window w;
        App& app = w.app;
        auto t = app.run_keyboard();
        QTRY_VERIFY(t->catcher);
        // The taps below need the test in front, and so does the catcher to take the left Windows
        // key.
        QTRY_COMPARE(QApplication::activeWindow(), t->win.data());
        if (numpad) t->set_numpad(true);
        // The value -1 means nothing is tapped at all. Otherwise every cap's code is tapped unless
        // left out, and one already tested is skipped, so Enter's second cap does not play it
        // again.
        if (!left_out.contains(-1))
            for (const auto& row : t->_layout())
                for (const auto& e : row)
                    if (e && !left_out.contains(e->code) && !t->tested.count(e->code)) tap(e->code);
        // Waits for the left Windows key, which arrives through the catcher after the loop has
        // ended. Closing earlier would record one key too few. Each code in `left_out` must be in
        // the layout and listed once for the subtraction to hold.
        QTRY_COMPARE(static_cast<int>(t->result().tested),
                     static_cast<int>(t->items.size()) -
                         static_cast<int>(left_out.contains(-1) ? t->items.size() : left_out.size()));
        if (summary.startsWith("80 of 84")) handkit::shot(t->win, "keyboard_80_of_84");
        // Closing is what hands the verdict to the app, so the record can only be read after it.
        t->close();
        const Rec& r = app.results.at("keyboard");
        QCOMPARE(QString::fromStdString(r.at("verdict")), verdict);
        QCOMPARE(QString::fromStdString(r.at("short")), short_text);
        QCOMPARE(QString::fromStdString(r.at("summary")), summary);
        // With nothing pressed there is no list of missing keys at all, not even an empty one.
        if (left_out.contains(-1)) {
            QVERIFY(!r.contains("missing"));
            return;
        }
        QStringList got;
        for (const Rec& m : r.at("missing")) got << QString::fromStdString(m.get<std::string>());
        QCOMPARE(got, missing);
        // The card in the Tests tab shows the same text as the recorded summary.
        QCOMPARE(app.test_cards.at("keyboard").second->text(), summary);
        if (summary.startsWith("80 of 84")) {
            app.tabs->set("Tests");
            QTest::qWait(100);
            handkit::shot(app.root, "tests_tab_keyboard_80");
        }
    }

    void closed_before_the_catcher_starts() {
        testkit::Sandbox box;
        QWidget master;
        master.show();
        const std::size_t hooks = win::installed_keyboard_hooks();
        int reports = 0;
        // Opened directly and not through Opened, which would wait for the catcher, the very thing
        // that must not have started yet.
        auto t = tests::KeyboardTest::open(&master, false, [&](const tests::KeyboardResult&) { ++reports; });
        QTest::qWait(100);
        t->win->close();  // the window manager's close box
        QCOMPARE(reports, 1);
        // Long enough for a delayed start to have come due: closing must have called it off,
        // leaving no catcher, no extra hook and no second report.
        QTest::qWait(400);
        QVERIFY(!t->catcher);
        QCOMPARE(win::installed_keyboard_hooks(), hooks);
        QCOMPARE(reports, 1);
    }

    void no_hook_no_catching() {
        testkit::Sandbox box;
        // Set before the window opens, because the hook is installed when the catcher starts.
        box.set_machine({{"keyboard_hook", "fails"}});
        // The catcher object exists even when its hook could not be installed, so the wait inside
        // Opened still ends.
        Opened o;
        QTRY_COMPARE(o.status(), QString("0 of 84 keys tested"));
        QTest::qWait(100);
        QVERIFY(!win::inject_key(91, true));  // reaches the window as a key of its own
        QVERIFY(!win::inject_key(91, false));
        // The window's own key handling names the key by its keysym, "Super_L", and counts it, so
        // the left Windows key can still be tested without the hook.
        QCOMPARE(o.last(), QString("last key: Super_L  (code 91)"));
        QCOMPARE(o.status(), QString("1 of 84 keys tested"));
    }
};

QTEST_MAIN(TestKeyboard)
#include "test_keyboard.moc"
