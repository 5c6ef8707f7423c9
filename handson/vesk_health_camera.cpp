/*
 * Runs a webcam test: a worker thread reads frames and counts the dark ones, while a modal window
 * shows the latest picture, its rate and a warning when it stays black. The two sides meet only in
 * the Shared block, under its lock; a generation number there tells a worker whether it still
 * serves the current start. Opening the window starts the first camera, then a repaint timer and,
 * if asked for, a countdown. An answer, a close or the end of the countdown leads to finish, which
 * builds the result, stops the worker, removes the window and calls back.
 */
#include "handson/vesk_health_camera.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <thread>

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QVBoxLayout>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "app/ui.h"
#include "core/vesk_clock.h"
#include "core/vesk_format.h"
#include "core/vesk_guard.h"
#include "core/vesk_text.h"
#include "platform/win_env.h"
#include "platform/win_process.h"

namespace vesk_health_camera {

using Clock = std::chrono::steady_clock;

namespace {
// Now in milliseconds on the program's clock, which the frame rate is measured against.
std::int64_t clock_ms() {
    return vclock::now().toMSecsSinceEpoch();
}
}  // namespace

std::unique_ptr<win::VideoCapture> open_camera(int index) {
    for (int api : {win::CAP_DSHOW, win::CAP_MSMF}) {
        // Each back end gets a fresh capture, and an opened device counts only after a real frame.
        // The size is a request the driver may not honour, so the worker later reports the size of
        // the frames themselves.
        auto cap = std::make_unique<win::VideoCapture>(index, api);
        if (cap->isOpened()) {
            cap->set(win::CAP_PROP_FRAME_WIDTH, 1280);
            cap->set(win::CAP_PROP_FRAME_HEIGHT, 720);
            cv::Mat frame;
            if (cap->read(frame)) return cap;
        }
        cap->release();
    }
    return nullptr;
}

std::vector<std::string> names_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    // The bound includes text.size(), where substr still gives an empty string. For "A\nB\nA\n"
    // the starts are 0, 2, 4 and 6: A and B are kept, the second A is a repeat, the empty tail is
    // skipped, and 7 ends the loop.
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string name = vtext::strip(text.substr(at, end - at));
        if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
        at = end + 1;
    }
    return out;
}

std::vector<std::string> camera_names() {
    try {
        std::string exe = win::system_program("powershell");
        if (exe.empty()) return {};
        win::RunOptions opts;
        // The query may block for up to 15 seconds, so it belongs on a worker thread, as
        // CameraTest::open runs it.
        opts.timeout_s = 15;
        opts.creation_flags = win::CREATE_NO_WINDOW;
        win::RunResult r = win::run_process(
            {exe, "-NoProfile", "-Command",
             "Get-PnpDevice -Class Camera,Image -Status OK | Select-Object -ExpandProperty FriendlyName"},
            opts);
        if (!r.started || r.timed_out) return {};
        return names_of(vtext::utf8_lossy(r.out));
    } catch (...) {
        return {};
    }
}

bool is_black(long frames, long dark) {
    // Both limits are strict: 20 frames are too few however dark they are, and of 25 frames 21
    // must be dark, since 20 is exactly 80 %.
    return frames > 20 && dark > 0.8 * static_cast<double>(frames);
}

// ---------------------------------------------------------------- the window

struct CameraTest::Shared {
    // Guards all the fields below, which the capture worker and the UI thread both read and write.
    mutable std::mutex lock;
    int generation = 0;  // which start the running worker belongs to
    bool running = false;
    // The worker puts in a new buffer for each frame and leaves the old one untouched, so a reader
    // may copy this header under the lock and use the pixels after it.
    cv::Mat frame;  // RGB
    long frames = 0, dark = 0;
    std::int64_t t0 = 0;  // when the capture opened, milliseconds on the program's clock
    std::optional<int> width, height;
    std::optional<double> fps;
    // Set by the worker when no camera opened; _paint clears it as it reads it, so one failure is
    // reported once.
    bool failed = false;
};

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

QString label_css(const std::string& colour) {
    return q("QLabel { color: " + colour + "; background: transparent; }");
}

// One capture worker: opens the camera, reads until its start is no longer the current one,
// and releases its own capture; a start that was superseded while it opened shows nothing.
void capture_loop(std::shared_ptr<CameraTest::Shared> sh, int generation, int index) {
    std::unique_ptr<win::VideoCapture> cap;
    try {
        cap = open_camera(index);
    } catch (...) {
        cap.reset();
    }
    {
        std::lock_guard<std::mutex> g(sh->lock);
        // Opening can take long, and the tester may have switched or closed meanwhile. A
        // superseded worker must not touch the flags, which now describe another start.
        if (sh->generation != generation) {
            // fall through to the release below
        } else if (!cap) {
            sh->running = false;
            sh->failed = true;
            return;
        } else {
            // Taken after the camera opened, so the opening time does not lower the measured frame
            // rate.
            sh->t0 = clock_ms();
        }
    }
    // A superseded worker whose camera did not open arrives here with a null capture and skips the
    // loop.
    while (cap) {
        {
            std::lock_guard<std::mutex> g(sh->lock);
            if (!sh->running || sh->generation != generation) break;
        }
        // Declared inside the loop, like `rgb` below, so that no later read writes into a frame
        // already handed to the window.
        cv::Mat f;
        // A failed read is not counted and does not end the worker; the pause keeps a stalled
        // camera from spinning the loop, and the check above still ends it after a stop.
        if (!cap->read(f) || f.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            continue;
        }
        const cv::Scalar m = cv::mean(f);
        // The mean brightness over the three channels: means of 3, 5 and 7 average 5, which is
        // below 6 and counts as dark.
        const bool is_dark = (m[0] + m[1] + m[2]) / 3.0 < 6.0;
        cv::Mat rgb;
        // OpenCV delivers blue first, while the QImage built in _paint expects red first; without
        // this step red and blue would be swapped.
        cv::cvtColor(f, rgb, cv::COLOR_BGR2RGB);
        std::lock_guard<std::mutex> g(sh->lock);
        // Checked again because the read ran without the lock: a switch during it has reset the
        // counts, and this frame would otherwise be added to the next camera's.
        if (sh->generation != generation) break;
        ++sh->frames;
        if (is_dark) ++sh->dark;
        sh->frame = rgb;
        sh->width = rgb.cols;
        sh->height = rgb.rows;
    }
    if (cap) {
        try {
            cap->release();
        } catch (...) {
        }
    }
}

// The window owns the test through a shared pointer, while the test knows the window only through
// a QPointer, so there is no ownership cycle and deleting the window lets the test go. Closing it
// counts as ending without an answer; after an answer was given, finish ignores the call.
class CameraWindow : public QWidget {
  public:
    CameraWindow(QWidget* master, std::shared_ptr<CameraTest> t)
        : QWidget(master, Qt::Window), test_(std::move(t)) {}

  protected:
    void closeEvent(QCloseEvent* e) override {
        guard::run("camera window close", [&] { test_->finish(std::nullopt); });
        e->accept();
    }

  private:
    std::shared_ptr<CameraTest> test_;
};

}  // namespace

std::shared_ptr<CameraTest> CameraTest::open(QWidget* master, Done on_done, std::optional<int> auto_) {
    // The constructor is private, so std::make_shared could not reach it.
    std::shared_ptr<CameraTest> t(new CameraTest);
    t->on_done = std::move(on_done);
    t->auto_ = auto_;
    t->sh_ = std::make_shared<Shared>();
    auto* w = new CameraWindow(master, t);
    t->win = w;
    w->setWindowTitle("Camera test");
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, QColor(q(BG)));
    w->setPalette(pal);
    w->setAutoFillBackground(true);
    w->resize(820, 660);
    w->setMinimumSize(640, 520);
    // The tester answers here before going back to the main window.
    w->setWindowModality(Qt::ApplicationModal);

    auto* box = new QVBoxLayout(w);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(16, 14, 16, 8);
    top->setSpacing(0);
    auto* heading = new QLabel("Camera", w);
    heading->setFont(ui::qfont(ui::Font{ui::F, 18, true}));
    heading->setStyleSheet(label_css(TEXT));
    top->addWidget(heading);
    top->addSpacing(14);
    t->status = new QLabel("Starting the camera…", w);
    t->status->setFont(ui::qfont(ui::Font{ui::F, 12}));
    t->status->setStyleSheet(label_css(TEXT2));
    // The long warnings wrap onto a second line between the heading and the menu.
    t->status->setWordWrap(true);
    // With an ignored width hint a long warning wraps within the space left instead of widening
    // the window.
    t->status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    top->addWidget(t->status, 1);
    top->addSpacing(14);
    t->cam_menu = new QComboBox(w);
    t->cam_menu->addItem("Camera 1");
    t->cam_menu->setFixedSize(220, 30);
    t->cam_menu->setFont(ui::qfont(ui::Font{ui::F, 11}));
    t->cam_menu->setFocusPolicy(Qt::NoFocus);
    t->cam_menu->setStyleSheet(
        q("QComboBox { background: " + PANEL2 + "; color: " + TEXT +
          "; border: 0px; border-radius: 6px;"
          " padding: 0px 10px; }"
          "QComboBox::drop-down { background: " +
          LINE +
          "; width: 26px; border-top-right-radius: 6px; border-bottom-right-radius: 6px; }"
          "QComboBox QAbstractItemView { background: " +
          PANEL2 + "; color: " + TEXT + "; selection-background-color: " + LINE + "; }"));
    // The callbacks hold the test weakly, so that a button, menu or late worker reply does not
    // prolong its life beyond the window's.
    std::weak_ptr<CameraTest> weak = t;
    // `activated` fires only when the user picks an entry, so filling the menu from code does not
    // restart the camera.
    QObject::connect(t->cam_menu, &QComboBox::activated, t->cam_menu, [weak](int i) {
        auto s = weak.lock();
        if (!s || !s->cam_menu) return;
        const std::string text = s->cam_menu->itemText(i).toStdString();
        guard::run("camera switch", [&] { s->_switch(text); });
    });
    top->addWidget(t->cam_menu);
    box->addLayout(top);

    auto* view_row = new QHBoxLayout;
    view_row->setContentsMargins(16, 0, 16, 0);
    t->view = new QLabel(w);
    t->view->setAlignment(Qt::AlignCenter);
    t->view->setStyleSheet(q("QLabel { background: " + std::string(ui::fixed::camera::VIEW) + "; }"));
    // The label's size hint follows its pixmap. If the layout obeyed it, each scaled picture would
    // become a minimum size and the window could not be made smaller again.
    t->view->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    t->view->setMinimumSize(50, 50);
    view_row->addWidget(t->view);
    box->addLayout(view_row, 1);

    auto* bar = new ui::Frame(w, PANEL, 12);
    auto* bar_row = new QHBoxLayout(bar);
    bar_row->setContentsMargins(0, 0, 0, 0);
    bar_row->setSpacing(0);
    auto* question =
        new QLabel("Is the picture clear, in focus, with natural colours and no lines or spots?", bar);
    question->setFont(ui::qfont(ui::Font{ui::F, 12}));
    question->setStyleSheet(label_css(TEXT2));
    question->setWordWrap(true);
    question->setContentsMargins(14, 12, 14, 12);
    bar_row->addWidget(question, 1);
    auto button = [&](const char* text, int width, const std::string& fill, const std::string& hover,
                      std::function<void(CameraTest&)> action) {
        ui::ButtonStyle st;
        st.width = width;
        st.height = 34;
        st.radius = 9;
        st.font = ui::Font{ui::F, 12, true};
        st.fill = fill;
        st.hover = hover;
        st.text_color = ui::fixed::ON_FILL;
        return new ui::Button(bar, text, st, [weak, action] {
            // The locked pointer keeps the test alive until the action returns, even when the
            // action is finish.
            if (auto s = weak.lock()) action(*s);
        });
    };
    bar_row->addSpacing(6);
    bar_row->addWidget(button("Mirror", 80, PANEL2, LINE, [](CameraTest& s) { s._toggle_mirror(); }));
    bar_row->addSpacing(6);
    bar_row->addWidget(
        button("Looks good", 120, GOOD, ui::fixed::GOOD_HOVER, [](CameraTest& s) { s.finish(true); }));
    bar_row->addSpacing(6);
    bar_row->addWidget(
        button("Problem", 120, BAD, ui::fixed::STOP_HOVER, [](CameraTest& s) { s.finish(false); }));
    bar_row->addSpacing(12);
    auto* bar_holder = new QHBoxLayout;
    bar_holder->setContentsMargins(16, 12, 16, 12);
    bar_holder->addWidget(bar);
    box->addLayout(bar_holder);

    w->show();
    w->raise();
    w->activateWindow();

    // The names come from a worker; the window takes them if it is still there.
    auto take_names = guard::to_ui(w, [weak](std::vector<std::string> found) {
        auto s = weak.lock();
        if (!s || !s->exists() || !s->cam_menu) return;
        s->names = found;
        QSignalBlocker block(s->cam_menu);
        s->cam_menu->clear();
        // The leading number is what _switch reads back: entry 0 is shown as "1. " and its name,
        // and leads to camera index 0.
        for (std::size_t n = 0; n < found.size(); ++n)
            s->cam_menu->addItem(q(numfmt::integer(static_cast<std::int64_t>(n + 1)) + ". " + found[n]));
        s->cam_menu->setCurrentIndex(0);
    });
    guard::daemon("camera names", [take_names] {
        std::vector<std::string> found = camera_names();
        if (!found.empty()) take_names(std::move(found));
    });
    // The camera starts without waiting for the names; until they arrive the menu holds "Camera 1"
    // alone, which matches index 0.
    t->_start(0);
    t->_paint();
    // Neither a missing value nor 0 starts the countdown; the test then waits for the tester.
    if (t->auto_ && *t->auto_) {
        t->t_auto = Clock::now();
        t->_auto_tick();
    }
    return t;
}

long CameraTest::frames() const {
    std::lock_guard<std::mutex> g(sh_->lock);
    return sh_->frames;
}

long CameraTest::dark() const {
    std::lock_guard<std::mutex> g(sh_->lock);
    return sh_->dark;
}

std::optional<double> CameraTest::fps() const {
    std::lock_guard<std::mutex> g(sh_->lock);
    return sh_->fps;
}

void CameraTest::_switch(const std::string& value) {
    // "2. USB camera" gives "2" and so index 1. The placeholder "Camera 1" has no dot, so the
    // whole text is tried, and it ends at index 0.
    const std::string head = value.substr(0, value.find('.'));
    auto n = numfmt::parse_int(head);
    _start(n ? static_cast<int>(*n) - 1 : 0);
}

void CameraTest::_toggle_mirror() {
    mirror = !mirror;
}

void CameraTest::_stop() {
    // The worker sees this at its next step and releases its own capture: nothing here
    // waits for it, and no capture is released while a read runs.
    std::lock_guard<std::mutex> g(sh_->lock);
    sh_->running = false;
    // Clearing `running` alone would not do, because the next _start sets it again, perhaps before
    // the old worker looks; the changed number still tells that worker to leave.
    ++sh_->generation;
}

void CameraTest::_start(int i) {
    // Comes first because it raises the generation, which is read below and given to the new
    // worker. The counts are reset before that worker exists, so its frames start from zero.
    _stop();
    index = i;
    int generation = 0;
    {
        std::lock_guard<std::mutex> g(sh_->lock);
        sh_->frames = 0;
        sh_->dark = 0;
        sh_->frame.release();
        // The figures of the camera before describe another camera: they go too.
        sh_->width.reset();
        sh_->height.reset();
        sh_->fps.reset();
        sh_->failed = false;
        sh_->running = true;
        generation = sh_->generation;
    }
    if (status) {
        status->setText("Starting the camera…");
        status->setStyleSheet(label_css(TEXT2));
    }
    // The worker gets its own share of the state, not of the test, so it can finish a slow read
    // after the window and the test are gone.
    auto sh = sh_;
    guard::daemon("camera capture", [sh, generation, i] { capture_loop(sh, generation, i); });
}

void CameraTest::_paint() {
    if (!exists()) return;
    cv::Mat f;
    bool failed = false;
    long n = 0, d = 0;
    std::int64_t t0 = 0;
    {
        std::lock_guard<std::mutex> g(sh_->lock);
        // Copies only the header and shares the pixels, so the lock is held briefly and the
        // scaling below does not hold up the worker.
        f = sh_->frame;
        failed = sh_->failed;
        sh_->failed = false;
        n = sh_->frames;
        d = sh_->dark;
        t0 = sh_->t0;
    }
    auto set_status = [this](const std::string& text, const std::string& colour) {
        if (!status) return;
        status->setText(q(text));
        status->setStyleSheet(label_css(colour));
    };
    if (failed) set_status(NO_PICTURE, BAD);
    if (!f.empty() && view) {
        // The QImage borrows the pixels of `f` without copying them, so `f` must outlive it. The
        // row length is passed because QImage would otherwise assume rows padded to four bytes.
        QImage img(f.data, f.cols, f.rows, static_cast<qsizetype>(f.step), QImage::Format_RGB888);
        if (mirror) img = img.mirrored(true, false);
        const double vw = std::max(view->width(), 50), vh = std::max(view->height(), 50);
        // The smaller ratio fits the whole picture: 1280 x 720 in a 640 x 480 view gives 0.5 and
        // about 0.67, so it is drawn at 640 x 360.
        const double s = std::min(vw / img.width(), vh / img.height());
        const int tw = std::max(1, static_cast<int>(img.width() * s)),
                  th = std::max(1, static_cast<int>(img.height() * s));
        _tk = QPixmap::fromImage(img.scaled(tw, th, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        view->setPixmap(_tk);
        const double el = static_cast<double>(clock_ms() - t0) / 1000.0;
        // An average since the camera opened, over frames read and not frames painted: 60 frames
        // in 2 seconds give 30. During the first half second it is 0, as so short a span would
        // give a wild figure.
        const double rate = el > 0.5 ? static_cast<double>(n) / el : 0.0;
        int w = 0, h = 0;
        {
            std::lock_guard<std::mutex> g(sh_->lock);
            sh_->fps = rate;
            w = sh_->width.value_or(0);
            h = sh_->height.value_or(0);
        }
        if (is_black(n, d))
            set_status(BLACK_PICTURE, WARN);
        else
            set_status(
                numfmt::integer(w) + "×" + numfmt::integer(h) + " · " + numfmt::fixed(rate, 0) + " fps",
                GOOD);
    }
    std::weak_ptr<CameraTest> weak = weak_from_this();
    // Each paint books the next, about 25 a second at most; the chain ends when exists() turns
    // false. A faster camera only has some frames not shown.
    guard::after(40, win, [weak] {
        if (auto s = weak.lock()) s->_paint();
    });
}

void CameraTest::_auto_tick() {
    if (!exists() || !auto_ || !t_auto) return;
    // Whole seconds, rounded down: with a limit of 10, after 3.7 seconds 7 are left. The steady
    // clock keeps changes of the system time out of the countdown.
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - *t_auto).count();
    const long left = *auto_ - static_cast<long>(secs);
    if (left <= 0) {
        const long n = frames();
        // With no tester to answer, the test passes itself on at least 6 frames that do not count
        // as black.
        finish(n > 5 && !is_black(n, dark()));
        return;
    }
    win->setWindowTitle(q("Camera test · closes by itself in " + numfmt::integer(left) + " s"));
    std::weak_ptr<CameraTest> weak = weak_from_this();
    guard::after(500, win, [weak] {
        if (auto s = weak.lock()) s->_auto_tick();
    });
}

Rec CameraTest::result(std::optional<bool> ok) const {
    // The lock is not recursive, so the fields are read directly here; calling frames(), dark() or
    // fps() would lock it a second time.
    std::lock_guard<std::mutex> g(sh_->lock);
    Rec r = Rec::object();
    r["ok"] = ok ? Rec(*ok) : Rec(nullptr);
    r["frames"] = sh_->frames;
    // The rate last stored by _paint, or 0 when no picture of this camera was painted.
    r["fps"] = numfmt::round_int(sh_->fps.value_or(0.0));
    r["width"] = sh_->width ? Rec(*sh_->width) : Rec(nullptr);
    r["height"] = sh_->height ? Rec(*sh_->height) : Rec(nullptr);
    r["black"] = is_black(sh_->frames, sh_->dark);
    // Null when the names have not arrived or the index lies outside the list.
    r["name"] = !names.empty() && index >= 0 && static_cast<std::size_t>(index) < names.size()
                    ? Rec(names[static_cast<std::size_t>(index)])
                    : Rec(nullptr);
    return r;
}

void CameraTest::finish(std::optional<bool> ok) {
    if (closed_) return;
    // Set before anything else, so a second call, even one made from within on_done, returns at
    // once and the result is delivered once.
    closed_ = true;
    const Rec r = result(ok);
    // Holds the test until this method returns, even if the window that owns it is deleted during
    // on_done.
    auto keep = shared_from_this();
    _stop();
    if (win) {
        // Hidden, the window stops blocking the others (a modal window's modality cannot be
        // changed while it is shown).
        win->hide();
        // Deleted later because this may be running inside the window's own close event or a click
        // on one of its buttons.
        win->deleteLater();
    }
    // Called last, when the worker has been told to stop and the window is hidden, so the receiver
    // can go straight on to other windows.
    if (on_done) on_done(r);
}

}  // namespace vesk_health_camera
