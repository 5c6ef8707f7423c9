// Sound on this platform: PlaySound checks and measures the image and takes as long as the
// sound lasts; the recording device is the profile's microphone, fed by a thread of the
// device at real-time pace.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/win_handles.h"
#include "platform/win_sound.h"
#include "sim/vesk_sim.h"

namespace win {

namespace {

using Clock = std::chrono::steady_clock;

// ---- records ----

struct Records {
    // Guards the three fields below. note() takes it while a caller holds a device's mutex, so
    // never lock a device while holding this one.
    std::mutex lock;
    std::deque<PlayedSound> played;
    std::deque<WaveInCall> calls;
    // The format last passed to waveInOpen, kept even when that open was refused.
    WAVEFORMATEX format{};
};
// Never destroyed: playback threads may still report while the process ends.
Records& records() {
    static Records* r = new Records;
    return *r;
}

// Logs the call and hands the result back, so an exit can be written as one return. The log keeps
// the latest 1000 calls. Do not call it with the records lock held: the mutex is not recursive.
MMRESULT note(const char* name, MMRESULT result) {
    Records& r = records();
    std::lock_guard<std::mutex> g(r.lock);
    r.calls.push_back({name, result});
    if (r.calls.size() > 1000) r.calls.pop_front();
    return result;
}

// ---- WAVE images ----

std::uint32_t le32(const unsigned char* p) {
    // The top byte is widened to unsigned first, because shifting a value of 128 or more by 24
    // would reach the sign bit of an int. Bytes 10 27 00 00 (hex) give 10000.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// The PCM content of a RIFF WAVE image of `size` bytes.
struct Pcm {
    int channels = 0, rate = 0, bits = 0;
    // Points into the caller's image, which must outlive this object.
    const unsigned char* data = nullptr;
    std::size_t bytes = 0;
    // Needs channels and bits from a successful parse, otherwise it divides by zero. 8 bytes of
    // 16-bit stereo are 2 frames.
    std::size_t frames() const { return bytes / static_cast<std::size_t>(channels * bits / 8); }
    // Sample `frame` of `channel` as a signed 16-bit value.
    int sample(std::size_t frame, int channel) const {
        // Channels are interleaved: frame 3, channel 1 of 16-bit stereo lies at (3 * 2 + 1) * 2 =
        // byte 14.
        const unsigned char* p = data + (frame * channels + channel) * (bits / 8);
        // 8-bit WAVE samples are unsigned around 128, so 0 becomes -32768, 128 becomes 0 and 255
        // becomes 32512.
        if (bits == 8) return (p[0] - 128) * 256;
        return static_cast<std::int16_t>(le16(p));
    }
};

// Walks the chunks until the data chunk and returns nothing for an image that is malformed, not
// plain PCM or without data.
std::optional<Pcm> parse_wave(const unsigned char* img, std::size_t size) {
    if (size < 12 || std::memcmp(img, "RIFF", 4) != 0 || std::memcmp(img + 8, "WAVE", 4) != 0)
        return std::nullopt;
    // The RIFF size does not count its own 8-byte header. Taking the smaller value ignores bytes
    // after the image and limits a declared size that is too large.
    size = std::min<std::size_t>(size, 8 + static_cast<std::size_t>(le32(img + 4)));
    Pcm pcm;
    bool have_fmt = false;
    std::size_t at = 12;
    // A full chunk header must fit, which also keeps the subtraction for avail from wrapping below
    // zero.
    while (at + 8 <= size) {
        std::size_t len = le32(img + at + 4);
        const unsigned char* body = img + at + 8;
        std::size_t avail = size - at - 8;
        if (std::memcmp(img + at, "fmt ", 4) == 0) {
            if (len < 16 || len > avail) return std::nullopt;
            if (le16(body) != WAVE_FORMAT_PCM) return std::nullopt;
            pcm.channels = le16(body + 2);
            pcm.rate = static_cast<int>(le32(body + 4));
            int block = le16(body + 12);
            pcm.bits = le16(body + 14);
            // The derived fields must agree with the basic ones: 16-bit stereo at 44100 needs a
            // block of 4 and 176400 bytes per second. Passing this also guarantees a non-zero
            // frame size for the divisions later on.
            if (pcm.channels < 1 || pcm.channels > 8 || pcm.rate <= 0 || pcm.rate > 384000 ||
                (pcm.bits != 8 && pcm.bits != 16) || block != pcm.channels * pcm.bits / 8 ||
                le32(body + 8) != static_cast<std::uint32_t>(pcm.rate) * static_cast<std::uint32_t>(block))
                return std::nullopt;
            have_fmt = true;
        } else if (std::memcmp(img + at, "data", 4) == 0) {
            // The format has to come first, since the frame size is needed to cut the data.
            if (!have_fmt || len > avail) return std::nullopt;
            pcm.data = body;
            // Drops an incomplete last frame: 10 bytes of 4-byte frames become 8. An empty data
            // chunk is accepted and has 0 frames.
            pcm.bytes = len - len % static_cast<std::size_t>(pcm.channels * pcm.bits / 8);
            return pcm;
        }
        // Chunks are padded to an even length, so one of 5 bytes advances by 8 + 5 + 1 = 14.
        at += 8 + len + (len & 1);
    }
    return std::nullopt;
}

bool speakers_missing() {
    Rec s = sim::flag("speakers");
    return s.is_string() && s.get<std::string>() == "none";
}

// ---- the recording device ----

// What the profile's microphone hears, as signed 16-bit mono samples.
struct Source {
    enum class Kind { silence, sine, wav } kind = Kind::silence;
    double amplitude = 0, freq = 400;
    std::vector<std::int16_t> wav;  // mono, at wav_rate
    int wav_rate = 16000;

    // The value depends only on the frame number k, counted at the device's rate, so consecutive
    // buffers join without a break.
    std::int16_t at(std::size_t k, int rate) const {
        switch (kind) {
            case Kind::sine: {
                double v = amplitude * std::sin(2.0 * M_PI * freq * static_cast<double>(k) / rate);
                // An amplitude of 32768 would overflow at the positive peak, so the value is held
                // to the 16-bit range before the cast.
                return static_cast<std::int16_t>(std::clamp(std::trunc(v), -32768.0, 32767.0));
            }
            case Kind::wav: {
                // Also keeps the modulo below from dividing by zero.
                if (wav.empty()) return 0;
                // Picks the earlier source sample without interpolating: with an 8000 Hz recording
                // and a 16000 Hz device, k = 5 reads sample 2. The modulo makes the recording
                // repeat from its start.
                std::size_t src =
                    static_cast<std::size_t>(static_cast<unsigned long long>(k) * wav_rate / rate);
                return wav[src % wav.size()];
            }
            default:
                return 0;
        }
    }
};

struct Faults {
    // Results that the matching waveIn call returns instead of succeeding; 0 means no fault.
    MMRESULT prepare = 0, add = 0, start = 0;
    bool never_done = false;
    // How many buffers are filled completely before one is left half full. -1 turns this off, 0
    // affects the very first buffer.
    long partial_after = -1;
};

// Header fields can be polled by the program without the device's mutex. The release store pairs
// with an acquire load, so a reader that sees WHDR_DONE also sees the samples written before it.
void store(DWORD& field, DWORD value) {
    std::atomic_ref<DWORD>(field).store(value, std::memory_order_release);
}
DWORD load(DWORD& field) {
    return std::atomic_ref<DWORD>(field).load(std::memory_order_acquire);
}

// A recording device shared by the waveIn calls and its feed thread. The mutex guards the changing
// state; fmt, source and faults are set before the thread starts and only read afterwards.
struct WaveDevice : HandleObject {
    std::mutex m;
    std::condition_variable cv;
    WAVEFORMATEX fmt{};
    Source source;
    Faults faults;
    // The caller's headers in the order they were added. They are not owned: a header and its
    // buffer must stay valid until it leaves the queue.
    std::deque<WAVEHDR*> queue;
    // halted is set by a simulated fault and not cleared again, so such a device records nothing
    // more until it is opened anew.
    bool started = false, closing = false, halted = false;
    // When the front buffer will be full; empty while no buffer is being timed.
    std::optional<Clock::time_point> due;
    // Counts only buffers completed by feed, not those returned by waveInStop or waveInReset.
    long filled = 0;      // buffers handed back since the device opened
    std::size_t pos = 0;  // frames recorded so far

    // Writes `bytes` of sound into `h` from the current position.
    void record_into(WAVEHDR* h, std::size_t bytes) {
        const int ch = fmt.nChannels;
        // Only whole frames are written: 10 bytes of stereo hold 2 frames, and dwBytesRecorded
        // becomes 8.
        const std::size_t frames = bytes / (2u * ch);
        for (std::size_t f = 0; f < frames; ++f) {
            // One mono sample goes to each channel. pos moves on per frame, so the next buffer
            // continues the sound.
            std::int16_t v = source.at(pos++, static_cast<int>(fmt.nSamplesPerSec));
            for (int c = 0; c < ch; ++c) {
                unsigned char* p = reinterpret_cast<unsigned char*>(h->lpData) + (f * ch + c) * 2;
                p[0] = static_cast<unsigned char>(v & 0xFF);
                p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
            }
        }
        store(h->dwBytesRecorded, static_cast<DWORD>(frames * 2u * ch));
    }

    // The device thread's loop. It holds the mutex except while waiting, so header and queue
    // changes appear to the waveIn calls as one step.
    void feed() {
        std::unique_lock<std::mutex> l(m);
        while (!closing) {
            if (!started || queue.empty() || halted) {
                cv.wait(l);
                continue;
            }
            WAVEHDR* h = queue.front();
            // The first buffer after a start or an idle spell is due one buffer length from now:
            // 3200 bytes at 32000 bytes per second take 0.1 s.
            if (!due) {
                double secs = static_cast<double>(h->dwBufferLength) / fmt.nAvgBytesPerSec;
                due = Clock::now() +
                      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(secs));
            }
            // A copy, because waveInStart or waveInReset may clear due while the wait has released
            // the mutex.
            const auto when = *due;
            // True means the state changed during the wait. h may then be back with its owner and
            // must not be touched, so the loop looks at everything again.
            if (cv.wait_until(l, when,
                              [&] { return closing || !started || queue.empty() || queue.front() != h; }))
                continue;
            // The time passes but the buffer stays queued, empty and not done; waveInReset still
            // returns it.
            if (faults.never_done) {
                halted = true;
                continue;
            }
            // With partial_after 2, two buffers complete and the third gets half its bytes. It
            // stays at the front without WHDR_DONE until waveInStop or waveInReset returns it.
            if (faults.partial_after >= 0 && filled >= faults.partial_after) {
                record_into(h, h->dwBufferLength / 2);
                halted = true;
                continue;
            }
            record_into(h, h->dwBufferLength);
            // Comes after the samples and the byte count, so a poller that sees WHDR_DONE finds
            // both complete. One store changes both flags together.
            store(h->dwFlags, (load(h->dwFlags) | WHDR_DONE) & ~WHDR_INQUEUE);
            queue.pop_front();
            ++filled;
            // The next buffer follows the end of this one, so the pace holds over the run.
            if (!queue.empty()) {
                double secs = static_cast<double>(queue.front()->dwBufferLength) / fmt.nAvgBytesPerSec;
                due = when + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(secs));
            } else {
                // Timing starts afresh with the next buffer added. The gap is not recorded, and
                // pos stands still during it.
                due.reset();
            }
        }
    }
};

// A "wav" entry wins over "sine", and with neither the microphone hears silence. Nothing is
// returned only when the recording cannot be read or parsed.
std::optional<Source> load_source(const Rec& mic) {
    Source s;
    if (mic.contains("wav")) {
        auto bytes = sim::read(rec::str(rec::get(mic, "wav")));
        if (!bytes) return std::nullopt;
        auto pcm = parse_wave(reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size());
        if (!pcm) return std::nullopt;
        s.kind = Source::Kind::wav;
        s.wav_rate = pcm->rate;
        s.wav.reserve(pcm->frames());
        for (std::size_t f = 0; f < pcm->frames(); ++f) {
            // Mixes to mono by averaging: 1000 and 2000 give 1500. The wider sum cannot overflow
            // with the 8 channels parse_wave allows.
            long sum = 0;
            for (int c = 0; c < pcm->channels; ++c) sum += pcm->sample(f, c);
            s.wav.push_back(static_cast<std::int16_t>(sum / pcm->channels));
        }
    } else if (mic.contains("sine")) {
        const Rec& sine = rec::get(mic, "sine");
        s.kind = Source::Kind::sine;
        s.amplitude = std::clamp(rec::num(rec::get(sine, "amplitude")).value_or(0.0), 0.0, 32768.0);
        s.freq = rec::num(rec::get(sine, "freq")).value_or(400.0);
    }
    return s;
}

// A missing or non-whole entry counts as 0, no error.
MMRESULT error_of(const Rec& mic, const char* key) {
    auto v = rec::whole(rec::get(mic, key));
    return v ? static_cast<MMRESULT>(*v) : 0;
}

// The returned shared pointer keeps the device alive for the length of a call, even if another
// thread closes the handle meanwhile.
std::shared_ptr<WaveDevice> device_of(HWAVEIN h) {
    return handle_as<WaveDevice>(h);
}

}  // namespace

// ---------------------------------------------------------------- PlaySound

BOOL PlaySound(const void* sound, HMODULE, DWORD flags) {
    PlayedSound rec;
    rec.flags = flags;
    std::optional<Pcm> pcm;
    // Only images in memory are played; other requests are recorded with result 0.
    if ((flags & SND_MEMORY) && sound) {
        const auto* img = static_cast<const unsigned char*>(sound);
        // No length is passed in, so it comes from the image's own header; the caller must supply
        // the image in full.
        if (std::memcmp(img, "RIFF", 4) == 0)
            pcm = parse_wave(img, 8 + static_cast<std::size_t>(le32(img + 4)));
    }
    if (pcm) {
        rec.channels = pcm->channels;
        rec.rate = pcm->rate;
        rec.bits = pcm->bits;
        rec.frames = pcm->frames();
        // The loudest absolute sample of each channel on the 16-bit scale, so -32768 counts as
        // 32768.
        rec.peak.assign(pcm->channels, 0);
        for (std::size_t f = 0; f < rec.frames; ++f)
            for (int c = 0; c < pcm->channels; ++c)
                rec.peak[c] = std::max(rec.peak[c], std::abs(pcm->sample(f, c)));
    }
    // Without speakers the call fails, yet the measured figures are still recorded.
    rec.result = pcm && !speakers_missing() ? 1 : 0;
    const double secs = rec.result ? static_cast<double>(rec.frames) / rec.rate : 0.0;
    {
        // Recorded before the wait below, so a sound is listed while it still plays, and the lock
        // is not held during the sleep.
        Records& r = records();
        std::lock_guard<std::mutex> g(r.lock);
        r.played.push_back(rec);
        if (r.played.size() > 64) r.played.pop_front();
    }
    // A synchronous call lasts as long as the sound: 22050 frames at 44100 Hz take 0.5 s.
    if (rec.result && !(flags & SND_ASYNC)) std::this_thread::sleep_for(std::chrono::duration<double>(secs));
    return rec.result;
}

// ---------------------------------------------------------------- waveIn

MMRESULT waveInOpen(HWAVEIN* device, UINT device_id, const WAVEFORMATEX* format, DWORD_PTR, DWORD_PTR,
                    DWORD flags) {
    const char* name = "waveInOpen";
    if (!device || !format) return note(name, MMSYSERR_INVALPARAM);
    {
        Records& r = records();
        std::lock_guard<std::mutex> g(r.lock);
        r.format = *format;
    }
    // No callbacks are delivered, so callers learn of a full buffer by polling WHDR_DONE.
    if (flags != CALLBACK_NULL) return note(name, MMSYSERR_INVALFLAG);
    const Rec mic = sim::flag("microphone");
    if (!mic.is_object()) return note(name, MMSYSERR_BADDEVICEID);
    // There is a single device, reached as number 0 or through the mapper.
    if (device_id != WAVE_MAPPER && device_id != 0) return note(name, MMSYSERR_BADDEVICEID);
    if (MMRESULT e = error_of(mic, "open_error")) return note(name, e);
    const WAVEFORMATEX& f = *format;
    // Only 16-bit mono or stereo with consistent derived fields: 16000 Hz mono needs a block of 2
    // and 32000 bytes per second. feed divides by that byte rate, so it must not be 0.
    if (f.wFormatTag != WAVE_FORMAT_PCM || f.wBitsPerSample != 16 || f.nChannels < 1 || f.nChannels > 2 ||
        f.nSamplesPerSec < 1000 || f.nSamplesPerSec > 192000 || f.nBlockAlign != f.nChannels * 2 ||
        f.nAvgBytesPerSec != f.nSamplesPerSec * f.nBlockAlign)
        return note(name, WAVERR_BADFORMAT);
    auto source = load_source(mic);
    if (!source) return note(name, MMSYSERR_ERROR);  // the profile's recording cannot be read

    auto dev = std::make_shared<WaveDevice>();
    dev->fmt = f;
    dev->source = std::move(*source);
    dev->faults.prepare = error_of(mic, "prepare_error");
    dev->faults.add = error_of(mic, "add_error");
    dev->faults.start = error_of(mic, "start_error");
    dev->faults.never_done = rec::truthy(rec::get(mic, "never_done"));
    if (auto n = rec::whole(rec::get(mic, "partial_after")))
        dev->faults.partial_after = static_cast<long>(*n);
    *device = register_handle(dev);
    // The device's own thread; it ends when the device is closed.
    std::thread([dev] { dev->feed(); }).detach();
    return note(name, MMSYSERR_NOERROR);
}

MMRESULT waveInPrepareHeader(HWAVEIN device, WAVEHDR* h, UINT size) {
    const char* name = "waveInPrepareHeader";
    auto dev = device_of(device);
    if (!dev) return note(name, MMSYSERR_INVALHANDLE);
    // An empty buffer is refused, as it would have no duration to time.
    if (!h || size != sizeof(WAVEHDR) || !h->lpData || h->dwBufferLength == 0)
        return note(name, MMSYSERR_INVALPARAM);
    std::lock_guard<std::mutex> g(dev->m);
    if (dev->faults.prepare) return note(name, dev->faults.prepare);
    store(h->dwFlags, load(h->dwFlags) | WHDR_PREPARED);
    return note(name, MMSYSERR_NOERROR);
}

MMRESULT waveInAddBuffer(HWAVEIN device, WAVEHDR* h, UINT size) {
    const char* name = "waveInAddBuffer";
    auto dev = device_of(device);
    if (!dev) return note(name, MMSYSERR_INVALHANDLE);
    if (!h || size != sizeof(WAVEHDR)) return note(name, MMSYSERR_INVALPARAM);
    std::lock_guard<std::mutex> g(dev->m);
    if (!(load(h->dwFlags) & WHDR_PREPARED)) return note(name, WAVERR_UNPREPARED);
    // Keeps one header from standing in the queue twice.
    if (load(h->dwFlags) & WHDR_INQUEUE) return note(name, WAVERR_STILLPLAYING);
    if (dev->faults.add) return note(name, dev->faults.add);
    // waveInStop tells an untouched buffer from a partly filled one by this count, so a reused
    // header must start at 0.
    store(h->dwBytesRecorded, 0);
    store(h->dwFlags, (load(h->dwFlags) | WHDR_INQUEUE) & ~WHDR_DONE);
    dev->queue.push_back(h);
    dev->cv.notify_all();
    return note(name, MMSYSERR_NOERROR);
}

MMRESULT waveInStart(HWAVEIN device) {
    const char* name = "waveInStart";
    auto dev = device_of(device);
    if (!dev) return note(name, MMSYSERR_INVALHANDLE);
    std::lock_guard<std::mutex> g(dev->m);
    if (dev->faults.start) return note(name, dev->faults.start);
    // Starting a running device leaves the current timing alone; after a stop, the front buffer
    // gets a full new period.
    if (!dev->started) {
        dev->started = true;
        dev->due.reset();
    }
    dev->cv.notify_all();
    return note(name, MMSYSERR_NOERROR);
}

MMRESULT waveInStop(HWAVEIN device) {
    const char* name = "waveInStop";
    auto dev = device_of(device);
    if (!dev) return note(name, MMSYSERR_INVALHANDLE);
    std::lock_guard<std::mutex> g(dev->m);
    dev->started = false;
    // The buffer being recorded goes back with what it holds; empty ones stay queued.
    if (!dev->queue.empty() && load(dev->queue.front()->dwBytesRecorded) > 0) {
        WAVEHDR* h = dev->queue.front();
        store(h->dwFlags, (load(h->dwFlags) | WHDR_DONE) & ~WHDR_INQUEUE);
        dev->queue.pop_front();
    }
    dev->cv.notify_all();
    return note(name, MMSYSERR_NOERROR);
}

MMRESULT waveInReset(HWAVEIN device) {
    const char* name = "waveInReset";
    auto dev = device_of(device);
    if (!dev) return note(name, MMSYSERR_INVALHANDLE);
    std::lock_guard<std::mutex> g(dev->m);
    dev->started = false;
    // Every queued buffer goes back as done, with a byte count of 0 if nothing was recorded into
    // it. This empties the queue, which waveInClose requires.
    for (WAVEHDR* h : dev->queue) store(h->dwFlags, (load(h->dwFlags) | WHDR_DONE) & ~WHDR_INQUEUE);
    dev->queue.clear();
    dev->due.reset();
    dev->cv.notify_all();
    return note(name, MMSYSERR_NOERROR);
}

MMRESULT waveInUnprepareHeader(HWAVEIN device, WAVEHDR* h, UINT size) {
    const char* name = "waveInUnprepareHeader";
    auto dev = device_of(device);
    if (!dev) return note(name, MMSYSERR_INVALHANDLE);
    if (!h || size != sizeof(WAVEHDR)) return note(name, MMSYSERR_INVALPARAM);
    std::lock_guard<std::mutex> g(dev->m);
    // A queued header is still in use by feed, so it cannot be released yet.
    if (load(h->dwFlags) & WHDR_INQUEUE) return note(name, WAVERR_STILLPLAYING);
    store(h->dwFlags, load(h->dwFlags) & ~WHDR_PREPARED);
    return note(name, MMSYSERR_NOERROR);
}

MMRESULT waveInClose(HWAVEIN device) {
    const char* name = "waveInClose";
    auto dev = device_of(device);
    if (!dev) return note(name, MMSYSERR_INVALHANDLE);
    {
        std::lock_guard<std::mutex> g(dev->m);
        // Call waveInReset first when buffers are queued; waveInStop leaves empty ones in place.
        if (!dev->queue.empty()) return note(name, WAVERR_STILLPLAYING);
        // Set under the mutex and followed by a wake-up, so feed leaves its loop even from an
        // untimed wait. The thread holds its own reference, so the device outlives the handle
        // until then.
        dev->closing = true;
        dev->cv.notify_all();
    }
    CloseHandle(device);
    return note(name, MMSYSERR_NOERROR);
}

// ---------------------------------------------------------------- records

std::vector<PlayedSound> sounds_played() {
    // Returns a copy, oldest first, that later sounds do not change.
    Records& r = records();
    std::lock_guard<std::mutex> g(r.lock);
    return {r.played.begin(), r.played.end()};
}

std::vector<WaveInCall> wavein_calls() {
    Records& r = records();
    std::lock_guard<std::mutex> g(r.lock);
    return {r.calls.begin(), r.calls.end()};
}

WAVEFORMATEX last_wavein_format() {
    Records& r = records();
    std::lock_guard<std::mutex> g(r.lock);
    return r.format;
}

// Clears only the records; open devices keep recording.
void clear_sound_records() {
    Records& r = records();
    std::lock_guard<std::mutex> g(r.lock);
    r.played.clear();
    r.calls.clear();
    r.format = WAVEFORMATEX{};
}

}  // namespace win
