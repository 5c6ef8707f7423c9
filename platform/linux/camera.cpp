// Cameras through OpenCV: the profile's camera (a video file played at its own frame
// rate, no camera, or a camera without frames) or the host's V4L2 device.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include <dlfcn.h>

#include "platform/linux/videoio/capture_module.h"
#include "platform/win_camera.h"
#include "platform/win_env.h"
#include "platform/win_handles.h"
#include "sim/vesk_sim.h"
#include "sim/vesk_sim_camera.h"

namespace win {

namespace {

// Carries no data of its own; it gives an open camera an entry to register as a handle, which
// release() closes.
struct CaptureObject : HandleObject {};

using Clock = std::chrono::steady_clock;

// The profile's entry for capture index `index`: null when the profile names no camera.
Rec camera_entry(int index) {
    // A list holds one entry per capture index, while a single value belongs to index 0. With two
    // entries, index 1 gets the second and index 2 gets "none". Null is kept apart from "none"
    // because the constructor answers null by trying the host's device.
    Rec cam = sim::flag("camera");
    if (cam.is_array())
        return index >= 0 && static_cast<std::size_t>(index) < cam.size() ? cam[index] : Rec("none");
    if (cam.is_null()) return Rec();
    return index == 0 ? cam : Rec("none");
}

// OpenCV's numbers for the capture properties used here.
constexpr int kPropPosFrames = 1;

// The capture module, loaded from the program's folder (or the build's) on first use.
struct Module {
    // The pointer types come from the module's own declarations, so a changed signature there
    // shows up here when compiling.
    decltype(&vesk_cap_open_file) open_file = nullptr;
    decltype(&vesk_cap_open_device) open_device = nullptr;
    decltype(&vesk_cap_set) set = nullptr;
    decltype(&vesk_cap_get) get = nullptr;
    decltype(&vesk_cap_read) read = nullptr;
    decltype(&vesk_cap_release) release = nullptr;
    // True only when all six functions were found; Capture checks it before opening anything.
    bool ok = false;
};

// The static is set up once, so a failed load is remembered and not tried again. The library is
// not closed after a successful load, which keeps the function pointers valid.
const Module& module() {
    static const Module m = [] {
        Module out;
        void* lib = nullptr;
        // The program's folder comes first. A file that exists but cannot be loaded does not end
        // the search, and an empty folder name is skipped because it would point at the root
        // directory.
        for (const std::string& dir : {program_dir(), std::string(VESK_MODULE_DIR)}) {
            std::string file = dir + "/libvesk_videoio.so";
            std::error_code ec;
            if (!dir.empty() && std::filesystem::exists(file, ec) &&
                (lib = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)))
                break;
        }
        if (!lib) return out;
        // `fn` is a reference, so decay_t strips that to get the pointer type for the cast. A
        // missing symbol leaves null, which `ok` then reports.
        auto sym = [lib](auto& fn, const char* name) {
            fn = reinterpret_cast<std::decay_t<decltype(fn)>>(::dlsym(lib, name));
        };
        sym(out.open_file, "vesk_cap_open_file");
        sym(out.open_device, "vesk_cap_open_device");
        sym(out.set, "vesk_cap_set");
        sym(out.get, "vesk_cap_get");
        sym(out.read, "vesk_cap_read");
        sym(out.release, "vesk_cap_release");
        out.ok = out.open_file && out.open_device && out.set && out.get && out.read && out.release;
        return out;
    }();
    return m;
}

// One capture of the module, released with its owner.
class Capture {
  public:
    Capture() = default;
    ~Capture() { release(); }
    // Lets go of an earlier capture first, so after a failed open the object is closed and does
    // not still hold the old one.
    bool open_file(const std::string& path) {
        release();
        if (module().ok) cap_ = module().open_file(path.c_str());
        return cap_ != nullptr;
    }
    bool open_device(int index) {
        release();
        if (module().ok) cap_ = module().open_device(index);
        return cap_ != nullptr;
    }
    bool isOpened() const { return cap_ != nullptr; }
    bool set(int prop, double v) { return cap_ && module().set(cap_, prop, v); }
    double get(int prop) const { return cap_ ? module().get(cap_, prop) : 0.0; }
    // The module fills the caller's cv::Mat through its address, so both sides must be built with
    // the same cv::Mat layout.
    bool read(cv::Mat& frame) { return cap_ && module().read(cap_, &frame); }
    // Clearing the pointer makes a second call do nothing.
    void release() {
        if (cap_) module().release(cap_);
        cap_ = nullptr;
    }

  private:
    void* cap_ = nullptr;
};

}  // namespace

// `kind` decides which of the other fields count: video and device use `cap`, synthetic uses
// `synth`, `reads` and `pixels`, and no_frame needs none of them. Kind::none means closed.
struct VideoCapture::Impl {
    enum class Kind { none, video, no_frame, device, synthetic } kind = Kind::none;
    int api = 0;
    Capture cap;
    double fps = 30.0;
    Clock::time_point next_frame{};
    // -1 sets no limit; 0 means that the frames are used up.
    long frames_left = -1;  // a camera that stops delivering after that many frames
    sim::SyntheticCamera synth;
    long reads = 0;  // reads of the synthetic camera so far
    std::vector<unsigned char> pixels;

    // A camera delivers its frames at its own pace: waits for the next frame's time.
    void pace() {
        // At 25 frames a second the period is 40 ms. If the next frame is due at 100 ms and the
        // caller comes at 70, it sleeps until 100 and the following one is due at 140. A caller
        // who comes late, at 250, gets 290, so missed frames are not made up in a burst. `fps`
        // must be above zero.
        auto now = Clock::now();
        if (next_frame > now) std::this_thread::sleep_until(next_frame);
        auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
        next_frame = std::max(next_frame, now) + period;
    }
};

namespace {
const char* api_word(int api) {
    return api == CAP_DSHOW ? "dshow" : "msmf";
}
}  // namespace

// A failed open does not throw: `kind` stays none and isOpened() tells. An `api` other than the
// two known ones ends here, with `impl_` already made so that the other methods can still be
// called.
VideoCapture::VideoCapture(int index, int api) : impl_(std::make_unique<Impl>()) {
    if (api != CAP_DSHOW && api != CAP_MSMF) return;
    impl_->api = api;
    Rec entry = camera_entry(index);
    std::string word = entry.is_string() ? entry.get<std::string>() : "";
    // An entry accepted as synthetic does not fall through to the branches below, even when its
    // backends leave out the one asked for. The delay comes before that check, so a refused open
    // takes just as long.
    if (auto synth = sim::synthetic_camera(entry)) {
        const auto& b = synth->backends;
        if (synth->open_delay > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(synth->open_delay));
        if (std::find(b.begin(), b.end(), api_word(api)) != b.end()) {
            impl_->kind = Impl::Kind::synthetic;
            impl_->synth = *synth;
            impl_->fps = synth->fps;
        }
    } else if (entry.is_object()) {
        std::string file = sim::path(rec::str(rec::get(entry, "video")));
        if (!rec::str(rec::get(entry, "video")).empty() && impl_->cap.open_file(file)) {
            impl_->kind = Impl::Kind::video;
            // Without a whole number here, the recording loops with no limit.
            if (auto n = rec::whole(rec::get(entry, "frames"))) impl_->frames_left = static_cast<long>(*n);
            double f = impl_->cap.get(CAP_PROP_FPS);
            // A rate outside this range is ignored and the default of 30 stays, which keeps the
            // period in read() finite and positive.
            if (f > 0 && f < 1000) impl_->fps = f;
        }
    } else if (word == "no_frame") {
        // Such a camera counts as open and gets a handle, but read() returns false for it.
        impl_->kind = Impl::Kind::no_frame;
    } else if (entry.is_null() || word == "host") {
        std::string dev = "/dev/video" + std::to_string(index);
        std::error_code ec;
        if (index >= 0 && std::filesystem::exists(dev, ec)) {
            if (impl_->cap.open_device(index)) impl_->kind = Impl::Kind::device;
        }
    }
    // Registered only after an open that worked, so a failed one leaves no handle to close.
    if (impl_->kind != Impl::Kind::none) handle_ = register_handle(std::make_shared<CaptureObject>());
}

VideoCapture::~VideoCapture() {
    release();
}

// Goes by `kind` and not by `cap`, because the no_frame and synthetic cameras have no capture
// behind them.
bool VideoCapture::isOpened() const {
    return impl_->kind != Impl::Kind::none;
}

// For cameras other than a device, true does not mean that the size changed; get() tells the size
// in use.
bool VideoCapture::set(int prop, double value) {
    switch (impl_->kind) {
        case Impl::Kind::device:
            return impl_->cap.set(prop, value);
        case Impl::Kind::video:
        case Impl::Kind::no_frame:
        case Impl::Kind::synthetic:
            // The recorded camera has one mode: the request is taken and the size stays.
            return prop == CAP_PROP_FRAME_WIDTH || prop == CAP_PROP_FRAME_HEIGHT;
        default:
            return false;
    }
}

double VideoCapture::get(int prop) const {
    switch (impl_->kind) {
        case Impl::Kind::device:
            return impl_->cap.get(prop);
        case Impl::Kind::video:
            // Answers with the rate read() paces by, which can be the default instead of the
            // file's own value.
            if (prop == CAP_PROP_FPS) return impl_->fps;
            return impl_->cap.get(prop);
        case Impl::Kind::synthetic:
            if (prop == CAP_PROP_FPS) return impl_->fps;
            if (prop == CAP_PROP_FRAME_WIDTH) return impl_->synth.width;
            if (prop == CAP_PROP_FRAME_HEIGHT) return impl_->synth.height;
            return 0.0;
        default:
            return 0.0;
    }
}

// The frame is emptied first, so an early failure does not leave the previous picture in the
// caller's hands.
bool VideoCapture::read(cv::Mat& frame) {
    frame.release();
    switch (impl_->kind) {
        case Impl::Kind::device:
            return impl_->cap.read(frame) && !frame.empty();
        case Impl::Kind::video: {
            // With a limit of 3, three reads go on to the file and the fourth stops here. A limit
            // of -1 passes both tests.
            if (impl_->frames_left == 0) return false;
            if (impl_->frames_left > 0) --impl_->frames_left;
            // A camera delivers its frames at its own pace: wait for the next frame's time.
            auto now = Clock::now();
            if (impl_->next_frame > now) std::this_thread::sleep_until(impl_->next_frame);
            auto period =
                std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / impl_->fps));
            impl_->next_frame = std::max(impl_->next_frame, now) + period;
            // The rewind is tried once per read; a file that gives nothing from its start either
            // ends in false with an empty frame.
            if (!impl_->cap.read(frame) || frame.empty()) {
                impl_->cap.set(kPropPosFrames, 0);  // the recording loops
                if (!impl_->cap.read(frame)) frame.release();
            }
            return !frame.empty();
        }
        case Impl::Kind::synthetic: {
            const sim::SyntheticCamera& c = impl_->synth;
            // A failed first read counts too. With `frames` at 5 and a failing first read, reads 0
            // to 4 deliver four frames.
            const long k = impl_->reads++;
            if (k == 0 && (c.first_read_fails == "all" || c.first_read_fails == api_word(impl_->api)))
                return false;
            // Tested before pace(), so a camera that has run out answers without waiting.
            if (c.frames >= 0 && k >= c.frames) return false;
            impl_->pace();
            sim::synthetic_frame(c, k, impl_->pixels);
            // The temporary Mat only wraps `pixels`, which the next read uses again, so the caller
            // needs a copy of its own.
            cv::Mat(c.height, c.width, CV_8UC3, impl_->pixels.data()).copyTo(frame);
            return true;
        }
        default:
            return false;
    }
}

// Names the interface the caller asked for, whichever source delivers the frames.
std::string VideoCapture::getBackendName() const {
    if (impl_->kind == Impl::Kind::none) return "";
    return impl_->api == CAP_DSHOW ? "DSHOW" : "MSMF";
}

// May be called repeatedly, also by the destructor after an explicit call: each part is reset once
// it is let go.
void VideoCapture::release() {
    impl_->cap.release();
    impl_->kind = Impl::Kind::none;
    if (handle_) {
        CloseHandle(handle_);
        handle_ = 0;
    }
}

}  // namespace win
