#pragma once
// The hands-on tests: speaker tones, microphone recording and playback, the full-screen
// colour test and the keyboard test with its Windows-key catcher. The main window drives them through its
// run_* methods; the run-all sequencer uses the same entry points with its own questions.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QLabel>
#include <QPointer>
#include <QWidget>

namespace vesk_health_tests {

class TestCanvas;

// ---- sound images ----

// A standard PCM WAVE image (44-byte header) of little-endian signed 16-bit samples,
// `samples` interleaved by channel.
std::string wav_image(const std::vector<std::int16_t>& samples, int channels, int rate);

// ---- speaker tones ----

// A stereo WAVE image of a sine tone: 12000 of full scale, faded in and out over 2000
// frames; a channel that is off stays silent.
std::string _tone(bool left = true, bool right = true, double seconds = 1.2, double freq = 660,
                  int rate = 44100);
// Plays the tone of `side` ("left" 523 Hz, "right" 784 Hz, "both" 659 Hz) on a daemon
// thread and returns at once. Throws std::out_of_range for any other side.
void play(const std::string& side);

// ---- microphone ----

struct MicRecording {
    std::string wav;  // mono WAVE image, after the gain step
    double peak = 0;  // loudest raw sample / 32768, before the gain
};
// Records `seconds` from the default recording device in 100 ms buffers, calling
// `on_level` (on this thread) with each buffer's loudest level; brings the loudest
// sample to 80 % of full scale (at most eightfold). Throws std::runtime_error when the
// device cannot be opened or started; the device is released in every case.
MicRecording record_mic(double seconds = 4.0, int rate = 16000, std::function<void(double)> on_level = {});
// Plays a WAVE image on a daemon thread and returns at once.
void play_wav(std::string data);

// ---- screen colour test ----

struct ScreenRow {
    std::string fill;  // a colour, "gradient", or a colour and a tag after "_"
    std::string label;
    std::string ink;  // hint colour
};
extern const std::vector<ScreenRow> SCREENS;

// A monitor rectangle in physical pixels of the virtual screen (x and y may be negative).
struct MonitorRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const MonitorRect&) const = default;
};
// The monitor on which `widget`'s window stands, the whole monitor with the task bar;
// (0, 0, screen width, screen height) when the system cannot tell. Never fails.
MonitorRect monitor_rect(QWidget* widget);

struct ScreenResult {
    int screens_seen = 0;  // the 1-based screen shown when the test closed
    int total = 0;
};

inline const std::string SCREEN_KEYS_MANUAL = "Click or Space = next   ←  = back   Esc = finish";
inline const std::string SCREEN_KEYS_AUTO =
    "Space = pause / continue   Click or → = next   ←  = back   Esc = finish";

// The full-screen colour test over the monitor of its master. It lives while its window
// does (the window holds it); callers that keep it hold a shared pointer.
class ScreenTest : public std::enable_shared_from_this<ScreenTest> {
  public:
    using Done = std::function<void(const ScreenResult&)>;
    // Opens the test over the monitor of `master` and returns at once.
    static std::shared_ptr<ScreenTest> open(QWidget* master, Done on_done = {});

    // Draws the current screen; with `hint` also its hint, which goes after 2.5 s.
    void show(bool hint = true);
    // Moves `d` screens; past the last one the test closes.
    void step(int d);
    void toggle_pause();
    // Destroys the window and reports the result; a second call does nothing.
    void close();
    void _ensure_cover(int x, int y, int w, int h);
    void _resized(int w, int h);
    // The hint text of the current screen, two lines.
    std::string hint_text() const;
    // True until the test has closed.
    bool exists() const { return !closed_ && win; }

    Done on_done;
    int i = 0;
    QPointer<QWidget> win;
    QPointer<TestCanvas> c;
    std::optional<std::pair<int, int>> _size;
    bool auto_ = false;  // the run-all variant
    bool paused = false;
    // What Escape does: close() unless a caller replaces it.
    std::function<void()> on_escape;
    int hint_item = 0;  // the canvas item of the hint on the canvas now (0: none)

  private:
    ScreenTest() = default;
    bool closed_ = false;
};

// ---- keyboard test ----

// A key of the drawn keyboard: the label on its cap, its Windows virtual-key code, its width
// in key units. A gap (an empty half unit) has no value.
struct KeyCap {
    std::string label;
    int code = 0;
    double width = 1.0;
};
using KeyEntry = std::optional<KeyCap>;
using KeyRow = std::vector<KeyEntry>;
// The main block (six rows, 84 keys) and the number pad (five rows, 17 keys).
extern const std::vector<KeyRow> ROWS_;
extern const std::vector<KeyRow> NUMPAD_;
// A row's width in key units (a gap counts 0.5).
double row_width(const KeyRow& row);

// The colours of the keyboard window.
struct KeyboardColours {
    std::string bg, key, edge, txt, down, ok, muted;
};
extern const KeyboardColours KB;

// The Windows virtual-key code of a key event from the toolkit's key code and key symbol
// name: either Shift, Ctrl or Alt (16, 17, 18) becomes its left or right key's code.
int _vk(int keycode, const std::string& keysym);

struct KeyboardResult {
    int tested = 0;                    // tested codes of the drawn keyboard
    int total = 0;                     // distinct codes of the drawn keyboard
    std::vector<std::string> missing;  // labels of untested keys, layout order, each once
};

// Catches the two Windows keys while its window is in front, so they do not open the Start
// menu, and hands them over as (code, pressed) pairs. Holds a low-level keyboard hook on a
// thread of its own until stop().
class WinKeyCatcher_ {
  public:
    explicit WinKeyCatcher_(QWidget* toplevel);
    ~WinKeyCatcher_();
    WinKeyCatcher_(const WinKeyCatcher_&) = delete;
    WinKeyCatcher_& operator=(const WinKeyCatcher_&) = delete;

    // Takes the next caught key without waiting; nothing when none is waiting.
    std::optional<std::pair<int, bool>> take();
    bool empty() const;
    // Asks the hook thread to end and remove its hook; returns at once, never fails.
    void stop();
    // The hook thread's id (0 until it has recorded it, and again after stop()).
    std::uint32_t tid() const;
    std::uintptr_t hwnd() const;
    QPointer<QWidget> top;

    struct State;

  private:
    std::shared_ptr<State> s_;
};

// The keyboard test window: the drawn keyboard whose keys turn blue while held and green
// once released, the tested count, and the result when it closes.
class KeyboardTest : public std::enable_shared_from_this<KeyboardTest> {
  public:
    using Done = std::function<void(const KeyboardResult&)>;
    static std::shared_ptr<KeyboardTest> open(QWidget* master, bool numpad = false, Done on_done = {});

    void draw();
    void reset();
    KeyboardResult result() const;
    // Stops the catcher, destroys the window and reports the result; once.
    void close();
    std::vector<KeyRow> _layout() const;
    void _press(int code, const std::string& keysym);
    void _release(int code, const std::string& keysym);
    void _paint(int code, const std::string& colour);
    void _status();
    void _start_catcher();
    void _poll_catcher();
    bool exists() const { return !closed_ && win; }
    bool numpad() const;
    void set_numpad(bool on);

    Done on_done;
    QPointer<QWidget> win;
    QPointer<TestCanvas> c;
    QPointer<QLabel> status;
    QPointer<QLabel> last;
    QPointer<QWidget> np_box;  // the "Number pad" check box
    // Code to its drawn caps (rectangle item, label item); rebuilt by every drawing.
    std::map<int, std::vector<std::pair<int, int>>> items;
    std::set<int> tested;
    std::set<int> down;
    std::unique_ptr<WinKeyCatcher_> catcher;

  private:
    KeyboardTest() = default;
    bool closed_ = false;
};

}  // namespace vesk_health_tests

namespace tests = vesk_health_tests;
