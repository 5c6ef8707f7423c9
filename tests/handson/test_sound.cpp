// Speaker tones and microphone recordings: the tone's WAVE image, what reaches the sound
// device, and record_mic against the profile's microphone (its loudest samples around the
// gain and silence limits, the buffer layout, and devices that fail or never finish).
#include <chrono>
#include <cmath>

#include <QtTest>

#include "handson/vesk_health_tests.h"
#include "platform/win_handles.h"
#include "platform/win_sound.h"
#include "tests/handson/handson_kit.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

// Checks three stages of sound handling: the WAVE image that _tone builds in memory, the PlaySound
// call that takes such an image, and the waveIn calls behind record_mic. A Sandbox is set up
// first, and set_machine swaps its microphone or speakers before the code under test runs. The win
// layer records sounds and calls, and the tests read these back. The records outlast a single
// test, so a test that counts them clears them first. The metatype declaration lets a Rec travel
// as a column of a data table.
Q_DECLARE_METATYPE(Rec)

using handkit::samples;
using handkit::u16;
using handkit::u32;

namespace {

// Gives a microphone entry whose tone peaks at the given raw 16-bit value, so 16384 is half of
// full scale (16384 / 32768 = 0.5).
Rec sine(int amplitude) {
    return Rec{{"sine", {{"amplitude", amplitude}}}};
}

// Keeps the names in call order, so a whole sequence can be compared as one list.
std::vector<std::string> call_names() {
    std::vector<std::string> out;
    for (const win::WaveInCall& c : win::wavein_calls()) out.push_back(c.name);
    return out;
}

// The samples arrive widened to int, so -32768 counts as 32768 without overflow. An empty
// recording gives 0.
int loudest(const std::vector<int>& s) {
    int m = 0;
    for (int v : s) m = std::max(m, std::abs(v));
    return m;
}

}  // namespace

class TestSound : public QObject {
    Q_OBJECT
  private slots:
    // The sizes follow from 44100 x 1.2 s = 52920 frames of 4 bytes (two channels of 2 bytes
    // each), so 211680 data bytes behind a 44-byte header.
    void left_tone_image() {
        const std::string img = tests::_tone(true, false, 1.2, 523);
        QCOMPARE(img.size(), std::size_t(44 + 52920 * 4));
        QCOMPARE(img.substr(0, 4), std::string("RIFF"));
        // The RIFF size leaves out its own tag and size field, 8 bytes, hence 44 - 8 = 36 plus the
        // data.
        QCOMPARE(u32(img, 4), std::uint32_t(36 + 52920 * 4));
        QCOMPARE(img.substr(8, 8), std::string("WAVEfmt "));
        QCOMPARE(u32(img, 16), 16u);
        QCOMPARE(u16(img, 20), 1);  // PCM
        QCOMPARE(u16(img, 22), 2);  // channels
        QCOMPARE(u32(img, 24), 44100u);
        QCOMPARE(u32(img, 28), 44100u * 4);
        QCOMPARE(u16(img, 32), 4);   // block
        QCOMPARE(u16(img, 34), 16);  // bits
        QCOMPARE(img.substr(36, 4), std::string("data"));
        QCOMPARE(u32(img, 40), 52920u * 4);

        // Left and right alternate: frame i has its left value at 2 * i and its right value at 2 *
        // i + 1.
        const std::vector<int> s = samples(img);
        const long n = 52920;
        int peak = 0;
        for (long i = 0; i < n; ++i) {
            QCOMPARE(s[2 * i + 1], 0);  // the right channel is silent
            peak = std::max(peak, std::abs(s[2 * i]));
        }
        QVERIFY(peak <= 12000);
        QVERIFY(peak > 11990);
        QCOMPARE(s[0], 0);  // the fade-in starts at 0
        // Between the fades the envelope is 1.0: the samples are the plain sine.
        for (long i : {2000L, 20000L, n - 2000}) {
            // The cast drops the fraction towards zero and the comparison has no tolerance, so the
            // tone has to be converted to integers in the same way.
            const int want =
                static_cast<int>(12000.0 * std::sin(2 * 3.14159265358979323846 * 523 * i / 44100));
            QCOMPARE(s[2 * i], want);
        }
        // The last frame keeps 1/2000 of the envelope.
        const double last = (12000.0 / 2000) * std::sin(2 * 3.14159265358979323846 * 523 * (n - 1) / 44100);
        QCOMPARE(s[2 * (n - 1)], static_cast<int>(last));
    }

    void tone_length_follows_rate_and_seconds() {
        // n = integer part of rate x seconds
        QCOMPARE(samples(tests::_tone(true, true, 0.5, 660, 8000)).size(), std::size_t(4000 * 2));
        // 0.0001 s at 8000 Hz is 0.8 of a frame, which drops to 0: a tone this short gives an
        // image without samples, not an error.
        QCOMPARE(samples(tests::_tone(true, true, 0.0001, 660, 8000)).size(), std::size_t(0));
    }

    // Qt Test runs the slot ending in _data first, then the test once for each row. QFETCH finds a
    // column by its name and type, so both must match.
    void play_data() {
        QTest::addColumn<QString>("side");
        QTest::addColumn<bool>("left");
        QTest::addColumn<bool>("right");
        testkit::row("left", "left", true, false);
        testkit::row("right", "right", false, true);
        testkit::row("both", "both", true, true);
    }
    void play() {
        QFETCH(QString, side);
        QFETCH(bool, left);
        QFETCH(bool, right);
        testkit::Sandbox box;
        win::clear_sound_records();
        tests::play(side.toStdString());  // returns at once; the tone plays on its own thread
        QTRY_COMPARE(win::sounds_played().size(), std::size_t(1));
        const win::PlayedSound p = win::sounds_played()[0];
        QCOMPARE(p.flags, win::SND_MEMORY);
        QCOMPARE(p.result, 1);
        QCOMPARE(p.channels, 2);
        QCOMPARE(p.rate, 44100);
        QCOMPARE(p.bits, 16);
        QCOMPARE(p.frames, std::size_t(52920));
        // Each side is checked twice, since a faint leak into the channel that should be silent
        // passes the test against 11900 and fails only the test against 0.
        QCOMPARE(p.peak[0] > 11900, left);
        QCOMPARE(p.peak[1] > 11900, right);
        QCOMPARE(p.peak[0] == 0, !left);
        QCOMPARE(p.peak[1] == 0, !right);
    }

    void play_unknown_side() {
        win::clear_sound_records();
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, tests::play("centre"));
        // A tone started by mistake would be recorded from another thread, so the list is read
        // only after 50 ms.
        QTest::qWait(50);
        QVERIFY(win::sounds_played().empty());
    }

    void playsound_refuses_data() {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<bool>("memory_flag");
        QTest::addColumn<bool>("speakers");
        QTest::addColumn<int>("result");
        // 0.01 s at 8000 Hz gives 80 frames, 320 data bytes. Each refused row departs from this
        // image, or from the good setting, in one respect.
        const std::string good = tests::_tone(true, true, 0.01, 660, 8000);
        QByteArray g = QByteArray::fromStdString(good);
        QByteArray not_pcm = g;
        not_pcm[20] = 3;  // IEEE float
        QByteArray bad_block = g;
        // Two 16-bit channels need a block of 4, so 3 contradicts the other fields of the same
        // header.
        bad_block[32] = 3;
        QByteArray long_data = g;
        // The size is little-endian, so filling its two low bytes turns 320 (0x0140) into 65535
        // (0xFFFF).
        long_data[40] = static_cast<char>(0xFF);  // a data chunk longer than the image
        long_data[41] = static_cast<char>(0xFF);
        testkit::row("a PCM image", g, true, true, 1);
        testkit::row("no output device", g, true, false, 0);
        testkit::row("not from memory", g, false, true, 0);
        testkit::row("not RIFF", QByteArray("RIFX").append(g.mid(4)), true, true, 0);
        testkit::row("not PCM", not_pcm, true, true, 0);
        testkit::row("block size wrong", bad_block, true, true, 0);
        testkit::row("data past the end", long_data, true, true, 0);
    }
    void playsound_refuses() {
        QFETCH(QByteArray, image);
        QFETCH(bool, memory_flag);
        QFETCH(bool, speakers);
        QFETCH(int, result);
        testkit::Sandbox box;
        if (!speakers) box.set_machine({{"speakers", "none"}});
        win::clear_sound_records();
        // Without SND_MEMORY the pointer stands for a sound's name and not for an image, so even
        // the good bytes are refused.
        QCOMPARE(win::PlaySound(image.constData(), 0, memory_flag ? win::SND_MEMORY : win::SND_SYNC), result);
        // A refused call is recorded too, so the count is 1 in every row and the result tells them
        // apart.
        QCOMPARE(win::sounds_played().size(), std::size_t(1));
        QCOMPARE(win::sounds_played()[0].result, result);
    }

    // The loudest raw sample decides the peak and the gain: none at or below 0.01, then
    // 0.8 / peak, at most eightfold.
    void record_gain_data() {
        // For 328 the peak is 0.01001 and 0.8 / peak is about 80, cut to 8, so 328 x 8 = 2624. For
        // 16384 the gain is 0.8 / 0.5 = 1.6, which gives 26214.4, stored as 26214. At 327 the peak
        // is 0.00998, below the limit.
        QTest::addColumn<int>("amplitude");
        QTest::addColumn<double>("peak");
        QTest::addColumn<int>("loudest_after");
        testkit::row("327: no gain", 327, 327 / 32768.0, 327);
        testkit::row("328: eightfold", 328, 328 / 32768.0, 2624);
        testkit::row("peak 0.05: capped at 8", 1638, 1638 / 32768.0, 13104);
        testkit::row("peak 0.5: 1.6", 16384, 0.5, 26214);
        testkit::row("peak 1.0: turned down", 32768, 1.0, 26214);
    }
    void record_gain() {
        QFETCH(int, amplitude);
        QFETCH(double, peak);
        QFETCH(int, loudest_after);
        testkit::Sandbox box;
        box.set_machine({{"microphone", sine(amplitude)}});
        tests::MicRecording r = tests::record_mic(0.1);
        QCOMPARE(r.peak, peak);
        const std::vector<int> s = samples(r.wav);
        QCOMPARE(s.size(), std::size_t(1600));
        QCOMPARE(loudest(s), loudest_after);
        // Amplified samples stay within 0.8 of full scale and those left alone are tiny, so the
        // lowest 16-bit value cannot appear.
        for (int v : s) QVERIFY(v != -32768);
    }

    void recording_layout() {
        testkit::Sandbox box;
        box.set_machine({{"microphone", sine(8192)}});
        win::clear_sound_records();
        // Taken before the recording and compared after it, so a handle that record_mic opens and
        // does not give back shows as a difference.
        const auto handles = win::handle_counts().open();
        std::vector<double> levels;
        tests::MicRecording r = tests::record_mic(0.35, 16000, [&](double v) { levels.push_back(v); });
        // 3 buffers (the integer part of 3.5) of 3200 bytes, one level each.
        QCOMPARE(levels, (std::vector<double>{0.25, 0.25, 0.25}));
        QCOMPARE(r.peak, 0.25);
        // One buffer holds a tenth of a second: 1600 samples of 2 bytes.
        QCOMPARE(r.wav.size(), std::size_t(44 + 3 * 3200));
        QCOMPARE(u16(r.wav, 22), 1);
        QCOMPARE(u32(r.wav, 24), 16000u);
        QCOMPARE(u32(r.wav, 28), 32000u);
        QCOMPARE(u16(r.wav, 32), 2);
        QCOMPARE(u16(r.wav, 34), 16);
        // The format asked of the device has to agree with the header of the recording: 16000
        // samples x 2 bytes = 32000 bytes a second. cbSize is 0 because plain PCM has no extra
        // format bytes.
        const win::WAVEFORMATEX f = win::last_wavein_format();
        QCOMPARE(f.wFormatTag, 1);
        QCOMPARE(f.nChannels, 1);
        QCOMPARE(f.nSamplesPerSec, 16000u);
        QCOMPARE(f.nAvgBytesPerSec, 32000u);
        QCOMPARE(f.nBlockAlign, 2);
        QCOMPARE(f.wBitsPerSample, 16);
        QCOMPARE(f.cbSize, 0);
        // The order matters: a buffer is prepared before it is queued, and the reset hands back
        // whatever is still queued, without which unpreparing and closing are refused (see
        // device_hands_back_on_reset).
        std::vector<std::string> want = {"waveInOpen"};
        for (int i = 0; i < 3; ++i) want.insert(want.end(), {"waveInPrepareHeader", "waveInAddBuffer"});
        want.insert(want.end(), {"waveInStart", "waveInStop", "waveInReset"});
        for (int i = 0; i < 3; ++i) want.push_back("waveInUnprepareHeader");
        want.push_back("waveInClose");
        QCOMPARE(call_names(), want);
        for (const win::WaveInCall& c : win::wavein_calls()) QCOMPARE(c.result, 0u);
        QCOMPARE(win::handle_counts().open(), handles);

        // A twentieth of a second is still one buffer.
        QCOMPARE(tests::record_mic(0.05).wav.size(), std::size_t(44 + 3200));
    }

    // The phrase peaks at 20339 / 32768 = 0.62, so the gain is about 1.29 and the loudest sample
    // lands on 0.8 x 32768 = 26214, as it does for a sine.
    void recording_from_the_profile_file() {
        testkit::Sandbox box;  // the default laptop hears a recorded phrase
        tests::MicRecording r = tests::record_mic(2.0);
        QCOMPARE(r.peak, 20339 / 32768.0);
        QCOMPARE(loudest(samples(r.wav)), 26214);
    }

    // A peak of 0 falls under the no-gain limit, so it never becomes the divisor in 0.8 / peak.
    // Silence still reports one level for each buffer.
    void silent_device() {
        testkit::Sandbox box;
        box.set_machine({{"microphone", {{"silence", true}}}});
        std::vector<double> levels;
        tests::MicRecording r = tests::record_mic(0.2, 16000, [&](double v) { levels.push_back(v); });
        QCOMPARE(r.peak, 0.0);
        QCOMPARE(levels, (std::vector<double>{0.0, 0.0}));
        QCOMPARE(loudest(samples(r.wav)), 0);
    }

    // A device that cannot open, or opens but takes no buffer or does not start, fails at
    // once with its code and is released.
    void device_fails_data() {
        // last_call tells two kinds of failure apart: when the open fails there is nothing to
        // close, but once the device is open the last call must be waveInClose.
        QTest::addColumn<Rec>("microphone");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("last_call");
        testkit::row("no device", Rec("none"), "No microphone could be opened (winmm error 2).",
                     "waveInOpen");
        testkit::row("open fails", Rec{{"silence", true}, {"open_error", 4}},
                     "No microphone could be opened (winmm error 4).", "waveInOpen");
        testkit::row("prepare fails", Rec{{"silence", true}, {"prepare_error", 7}},
                     "No microphone could be started (winmm error 7).", "waveInClose");
        testkit::row("add fails", Rec{{"silence", true}, {"add_error", 11}},
                     "No microphone could be started (winmm error 11).", "waveInClose");
        testkit::row("start fails", Rec{{"silence", true}, {"start_error", 1}},
                     "No microphone could be started (winmm error 1).", "waveInClose");
        testkit::row("unreadable recording", Rec{{"wav", "microphone/none.wav"}},
                     "No microphone could be opened (winmm error 1).", "waveInOpen");
    }
    void device_fails() {
        QFETCH(Rec, microphone);
        QFETCH(QString, error);
        QFETCH(QString, last_call);
        testkit::Sandbox box;
        box.set_machine({{"microphone", microphone}});
        win::clear_sound_records();
        const auto handles = win::handle_counts().open();
        const auto t0 = std::chrono::steady_clock::now();
        // Stays empty when nothing is thrown, so a recording that succeeds against expectation
        // fails the comparison too.
        QString what;
        try {
            tests::record_mic(1.0);
        } catch (const std::runtime_error& e) {
            what = e.what();
        }
        QCOMPARE(what, error);
        // Ten buffers that never come back would take 20 s.
        QVERIFY(std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5));
        QCOMPARE(QString::fromStdString(call_names().back()), last_call);
        QCOMPARE(win::handle_counts().open(), handles);
    }

    // A buffer that is not done 2 s after its turn is taken with the bytes it reports.
    void device_stalls_data() {
        QTest::addColumn<Rec>("microphone");
        QTest::addColumn<int>("samples");
        testkit::row("never done", Rec{{"sine", {{"amplitude", 1000}}}, {"never_done", true}}, 0);
        testkit::row("half a buffer, never done", Rec{{"sine", {{"amplitude", 1000}}}, {"partial_after", 0}},
                     800);
    }
    void device_stalls() {
        QFETCH(Rec, microphone);
        // This local hides the helper of the same name, so the call below has to spell out
        // handkit::samples.
        QFETCH(int, samples);
        testkit::Sandbox box;
        box.set_machine({{"microphone", microphone}});
        const auto handles = win::handle_counts().open();
        const auto t0 = std::chrono::steady_clock::now();
        tests::MicRecording r = tests::record_mic(0.1);
        // The 2 s wait must really have passed; 10 ms are allowed for a timer that fires slightly
        // early.
        QVERIFY(std::chrono::steady_clock::now() - t0 >= std::chrono::milliseconds(1990));
        QCOMPARE(handkit::samples(r.wav).size(), std::size_t(samples));
        QCOMPARE(r.peak, samples ? 1000 / 32768.0 : 0.0);
        QCOMPARE(win::handle_counts().open(), handles);
    }

    // The device's own rules: a queued buffer stays until the device hands it back or is
    // reset, and a device with queued buffers does not close.
    void device_hands_back_on_reset() {
        testkit::Sandbox box;
        box.set_machine({{"microphone", {{"silence", true}}}});
        win::WAVEFORMATEX fmt{1, 1, 16000, 32000, 2, 16, 0};
        win::HWAVEIN dev = 0;
        QCOMPARE(win::waveInOpen(&dev, win::WAVE_MAPPER, &fmt, 0, 0, 0), win::MMSYSERR_NOERROR);
        std::vector<char> buf(3200);
        win::WAVEHDR h{};
        // The header only points at buf, so both must stay alive and in place until the buffer is
        // unprepared.
        h.lpData = buf.data();
        h.dwBufferLength = 3200;
        const auto hs = static_cast<win::UINT>(sizeof h);
        QCOMPARE(win::waveInAddBuffer(dev, &h, hs), win::WAVERR_UNPREPARED);
        QCOMPARE(win::waveInPrepareHeader(dev, &h, hs), 0u);
        QCOMPARE(win::waveInAddBuffer(dev, &h, hs), 0u);
        QVERIFY(h.dwFlags & win::WHDR_INQUEUE);
        // Both refusals must leave the device and the buffer as they were, since the same two
        // calls succeed after the reset.
        QCOMPARE(win::waveInUnprepareHeader(dev, &h, hs), win::WAVERR_STILLPLAYING);
        QCOMPARE(win::waveInClose(dev), win::WAVERR_STILLPLAYING);
        QCOMPARE(win::waveInReset(dev), 0u);  // not started: nothing recorded, handed back all the same
        QVERIFY(h.dwFlags & win::WHDR_DONE);
        QVERIFY(!(h.dwFlags & win::WHDR_INQUEUE));
        QCOMPARE(h.dwBytesRecorded, 0u);
        QCOMPARE(win::waveInUnprepareHeader(dev, &h, hs), 0u);
        QCOMPARE(win::waveInClose(dev), 0u);
        QCOMPARE(win::waveInClose(dev), win::MMSYSERR_INVALHANDLE);

        // The fields agree with each other (2 channels x 1 byte = 2, and 2 x 16000 = 32000), so it
        // is the format that is refused and not a faulty header.
        win::WAVEFORMATEX stereo8{1, 2, 16000, 32000, 2, 8, 0};
        QCOMPARE(win::waveInOpen(&dev, win::WAVE_MAPPER, &stereo8, 0, 0, 0), win::WAVERR_BADFORMAT);
    }
};

// No test here opens a window, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestSound)
#include "test_sound.moc"
