// Speaker tones and the microphone recording, built and played in memory.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <stdexcept>
#include <thread>
#include <tuple>

#include "core/vesk_format.h"
#include "core/vesk_guard.h"
#include "handson/vesk_health_tests.h"
#include "platform/win_sound.h"

namespace vesk_health_tests {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Writes the low byte first whatever the host's byte order, as WAV fields and samples need: 0x1234
// goes out as 34 12. put32 builds on it and sends the low half first, so a 32-bit value is
// little-endian too.
void put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

// The device writes the done bit and the byte count while this thread polls them.
win::DWORD polled(win::DWORD& field) {
    // The atomic load makes each pass of a polling loop read memory afresh, and acquire order
    // keeps the sample reads that follow it from moving ahead of the done bit.
    return std::atomic_ref<win::DWORD>(field).load(std::memory_order_acquire);
}

}  // namespace

// `samples` holds interleaved 16-bit values, so for stereo its size is twice the number of frames.
// The result is a complete file image of 44 header bytes plus the data: 8000 stereo frames are
// 16000 samples, 32000 data bytes and 32044 bytes in all. No samples give a header alone.
std::string wav_image(const std::vector<std::int16_t>& samples, int channels, int rate) {
    const auto data_len = static_cast<std::uint32_t>(samples.size() * 2);
    const auto block = static_cast<std::uint16_t>(channels * 2);
    std::string out;
    out.reserve(44 + data_len);
    out += "RIFF";
    // The RIFF size counts what follows this field, which is the 44 header bytes less the first 8,
    // plus the data.
    put32(out, 36 + data_len);
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, static_cast<std::uint16_t>(channels));
    put32(out, static_cast<std::uint32_t>(rate));
    put32(out, static_cast<std::uint32_t>(rate) * block);
    put16(out, block);
    put16(out, 16);
    out += "data";
    put32(out, data_len);
    for (std::int16_t s : samples) put16(out, static_cast<std::uint16_t>(s));
    return out;
}

// ---------------------------------------------------------------- speaker tones

std::string _tone(bool left, bool right, double seconds, double freq, int rate) {
    // The product is cut to whole frames. A zero or negative length runs no loop and returns a WAV
    // without samples; max() keeps the reserve from turning a negative count into a huge one.
    const auto n = static_cast<long>(rate * seconds);
    std::vector<std::int16_t> frames;
    frames.reserve(static_cast<std::size_t>(std::max(0L, n)) * 2);
    for (long i = 0; i < n; ++i) {
        // Fades the tone in and out over 2000 frames, since a sudden start or stop is heard as a
        // click. At frame 1000 the factor is 0.5 and the amplitude 6000. A tone under 4000 frames
        // never reaches full volume: with 2000 frames the factor peaks at 0.5.
        double env = std::min({1.0, i / 2000.0, (n - i) / 2000.0});
        double v = (12000 * env) * std::sin(2 * kPi * freq * i / rate);
        auto s = static_cast<std::int16_t>(v);  // toward zero
        // The silent side still gets a zero sample, as left and right must alternate for the
        // stereo layout to hold.
        frames.push_back(left ? s : 0);
        frames.push_back(right ? s : 0);
    }
    return wav_image(frames, 2, rate);
}

// Accepts "left", "right" or "both"; another name throws before a sound is built. Each side has
// its own pitch, so the sides differ by ear as well as by position.
void play(const std::string& side) {
    static const std::map<std::string, std::tuple<bool, bool, double>> SIDES = {
        {"left", {true, false, 523}},
        {"right", {false, true, 784}},
        {"both", {true, true, 659}},
    };
    auto it = SIDES.find(side);
    if (it == SIDES.end()) throw std::out_of_range("no speaker side \"" + side + "\"");
    auto [l, r, freq] = it->second;
    std::string img = _tone(l, r, 1.2, freq);
    // The image is moved into the closure because PlaySound reads it straight from memory. Without
    // an async flag the call returns when the sound has ended, so the bytes outlive their use.
    guard::daemon("speaker tone", [img = std::move(img)] { win::PlaySound(img.data(), 0, win::SND_MEMORY); });
}

// ---------------------------------------------------------------- microphone

MicRecording record_mic(double seconds, int rate, std::function<void(double)> on_level) {
    win::WAVEFORMATEX fmt{};
    fmt.wFormatTag = win::WAVE_FORMAT_PCM;
    fmt.nChannels = 1;
    fmt.nSamplesPerSec = static_cast<win::DWORD>(rate);
    fmt.nAvgBytesPerSec = static_cast<win::DWORD>(rate) * 2;
    fmt.nBlockAlign = 2;
    fmt.wBitsPerSample = 16;
    fmt.cbSize = 0;
    win::HWAVEIN dev = 0;
    // With CALLBACK_NULL the device sends no notice of a full buffer, which is why the loop below
    // polls the header flags. A failure here leaves no device to close, so Release is set up
    // later.
    win::MMRESULT r = win::waveInOpen(&dev, win::WAVE_MAPPER, &fmt, 0, 0, win::CALLBACK_NULL);
    if (r != win::MMSYSERR_NOERROR)
        throw std::runtime_error("No microphone could be opened (winmm error " + numfmt::integer(r) + ").");

    // One buffer holds a tenth of a second: at a rate of 16000 that is 1600 samples or 3200 bytes,
    // and 3 seconds take 30 buffers. At least one buffer is used, however short the time.
    const std::size_t size = static_cast<std::size_t>(rate / 10) * 2;
    const std::size_t count = static_cast<std::size_t>(std::max(1, static_cast<int>(seconds * 10)));
    std::vector<std::vector<char>> bufs(count, std::vector<char>(size, 0));
    std::vector<win::WAVEHDR> hdrs(count);
    for (std::size_t i = 0; i < count; ++i) {
        hdrs[i] = win::WAVEHDR{};
        // The device keeps these addresses until it is reset, so neither `bufs` nor `hdrs` may be
        // resized from here on.
        hdrs[i].lpData = bufs[i].data();
        hdrs[i].dwBufferLength = static_cast<win::DWORD>(size);
    }
    constexpr auto hsize = static_cast<win::UINT>(sizeof(win::WAVEHDR));

    // However the recording ends, the device is reset first (which hands back every queued
    // buffer), then the headers are unprepared and the device closed, all before the
    // buffers are freed.
    struct Release {
        win::HWAVEIN dev;
        std::vector<win::WAVEHDR>& hdrs;
        ~Release() {
            win::waveInStop(dev);
            win::waveInReset(dev);
            for (win::WAVEHDR& h : hdrs) win::waveInUnprepareHeader(dev, &h, hsize);
            win::waveInClose(dev);
        }
    } release{dev, hdrs};

    // A device that takes no buffer or does not start would leave every buffer empty and
    // the wait below at its worst: it counts as no microphone at once.
    auto check = [](win::MMRESULT res) {
        if (res != win::MMSYSERR_NOERROR)
            throw std::runtime_error("No microphone could be started (winmm error " + numfmt::integer(res) +
                                     ").");
    };
    for (win::WAVEHDR& h : hdrs) {
        check(win::waveInPrepareHeader(dev, &h, hsize));
        check(win::waveInAddBuffer(dev, &h, hsize));
    }
    check(win::waveInStart(dev));

    std::vector<std::int16_t> samples;
    samples.reserve(count * size / 2);
    double peak = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        win::WAVEHDR& h = hdrs[i];
        // Each buffer gets its own two seconds, counted from when its turn comes, so a device that
        // stalls cannot hang the loop. After a timeout, whatever byte count is reported is still
        // used.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!(polled(h.dwFlags) & win::WHDR_DONE) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Caps the count at the buffer's size and drops an odd last byte, so that b + 1 stays
        // inside: 3 bytes become 2.
        const std::size_t got = std::min<std::size_t>(polled(h.dwBytesRecorded), size) / 2 * 2;
        if (got == 0) continue;
        int loudest = 0;
        for (std::size_t b = 0; b < got; b += 2) {
            // The bytes pass through unsigned char so that a low byte of 0x80 or more does not
            // spread its sign into the high byte.
            auto s = static_cast<std::int16_t>(
                static_cast<std::uint16_t>(static_cast<unsigned char>(bufs[i][b])) |
                static_cast<std::uint16_t>(static_cast<unsigned char>(bufs[i][b + 1]) << 8));
            samples.push_back(s);
            // Widened to int before abs(), because 32768, the magnitude of the lowest sample, does
            // not fit in 16 bits. The level therefore lies between 0 and 1.
            loudest = std::max(loudest, std::abs(static_cast<int>(s)));
        }
        double level = loudest / 32768.0;
        peak = std::max(peak, level);
        if (on_level) on_level(level);
    }

    // Brings the loudest sample to 0.8 of full scale with a gain of at most 8. A peak of 0.4 gives
    // a gain of 2; a peak of 0.05 would need 16, gets 8 and ends at 0.4; a peak of 1.0 is turned
    // down to 0.8. At 0.01 or below the recording stays as it is, so near silence is not blown up
    // into noise.
    if (peak > 0.01) {
        const double g = std::min(8.0, 0.8 / peak);
        for (std::int16_t& s : samples)
            s = static_cast<std::int16_t>(std::clamp(std::trunc(s * g), -32767.0, 32767.0));
    }
    return MicRecording{wav_image(samples, 1, rate), peak};
}

// Takes the WAV image by value and moves it into the closure, so the caller need not keep its copy
// alive during playback.
void play_wav(std::string data) {
    guard::daemon("sound playback",
                  [data = std::move(data)] { win::PlaySound(data.data(), 0, win::SND_MEMORY); });
}

}  // namespace vesk_health_tests
