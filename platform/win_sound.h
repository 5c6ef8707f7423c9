#pragma once
// winmm: waveform-audio recording (waveIn) and sound output (PlaySound from a memory image).
//
// On this platform the profile's machine.json decides what the default recording device
// hears and whether sound output works:
//   "microphone": {"wav": "microphone/voice.wav"}  a device that records that PCM file (any
//                      rate and channel count, mixed to the requested format), looped;
//                 {"sine": {"amplitude": 656, "freq": 400}}  a sine whose loudest sample is
//                      exactly `amplitude` (freq defaults to 400 Hz);
//                 {"silence": true}  a device that records only zeros;
//                 "none", or no entry  no recording device: waveInOpen fails (2);
//   and, beside the source: "open_error": N (waveInOpen fails with N), "prepare_error",
//   "add_error", "start_error": N (that call fails with N), "never_done": true (the device
//   never hands a buffer back), "partial_after": N (after N whole buffers the device
//   records half of the next one, never marks it done, and records nothing more).
//   "speakers": "none"  no sound output device: PlaySound fails.
// The device fills queued buffers at real-time pace, one buffer's length of sound at a time.
// Every PlaySound call and every waveIn call is recorded, so tests can see what was played
// and which calls a recording made.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace win {

using WORD = std::uint16_t;
using UINT = std::uint32_t;
using DWORD_PTR = std::uintptr_t;
using MMRESULT = UINT;
using HWAVEIN = HANDLE;

inline constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;  // the system's default device
inline constexpr WORD WAVE_FORMAT_PCM = 1;

inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;

#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)

struct WAVEHDR {
    char* lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD dwFlags;
    DWORD dwLoops;
    WAVEHDR* lpNext;
    DWORD_PTR reserved;
};

inline constexpr DWORD WHDR_DONE = 0x00000001;
inline constexpr DWORD WHDR_PREPARED = 0x00000002;
inline constexpr DWORD WHDR_INQUEUE = 0x00000010;

inline constexpr DWORD CALLBACK_NULL = 0x00000000;

// Opens a recording device (WAVE_MAPPER: the default one) for 16-bit PCM of `format`.
MMRESULT waveInOpen(HWAVEIN* device, UINT device_id, const WAVEFORMATEX* format, DWORD_PTR callback,
                    DWORD_PTR instance, DWORD flags);
MMRESULT waveInPrepareHeader(HWAVEIN device, WAVEHDR* header, UINT header_size);
// Queues a prepared buffer; the device fills queued buffers in order and sets WHDR_DONE.
MMRESULT waveInAddBuffer(HWAVEIN device, WAVEHDR* header, UINT header_size);
MMRESULT waveInStart(HWAVEIN device);
MMRESULT waveInStop(HWAVEIN device);
// Stops recording and marks every queued buffer done; once it returns, the device writes
// into none of them again.
MMRESULT waveInReset(HWAVEIN device);
// Fails with WAVERR_STILLPLAYING while the buffer is queued.
MMRESULT waveInUnprepareHeader(HWAVEIN device, WAVEHDR* header, UINT header_size);
// Fails with WAVERR_STILLPLAYING while buffers are queued.
MMRESULT waveInClose(HWAVEIN device);

inline constexpr DWORD SND_SYNC = 0x0000;
inline constexpr DWORD SND_ASYNC = 0x0001;
inline constexpr DWORD SND_NODEFAULT = 0x0002;
inline constexpr DWORD SND_MEMORY = 0x0004;
inline constexpr DWORD SND_NOSTOP = 0x0010;

// Plays a sound. With SND_MEMORY `sound` points to a whole RIFF WAVE image in memory (its
// length is the RIFF header's); without SND_ASYNC the call returns when the sound has
// finished. FALSE for a sound that cannot be played (no output device, not a PCM image).
BOOL PlaySound(const void* sound, HMODULE module, DWORD flags);

// ---- records of this platform, for tests ----

// One PlaySound call: its flags and result, and what the image held (zeros when it was
// not a PCM image); `peak` is the largest magnitude per channel in sample units.
struct PlayedSound {
    DWORD flags = 0;
    BOOL result = 0;
    int channels = 0;
    int rate = 0;
    int bits = 0;
    std::size_t frames = 0;
    std::vector<int> peak;
};
// The last PlaySound calls (at most 64), oldest first.
std::vector<PlayedSound> sounds_played();

// One waveIn call: its name ("waveInOpen", ...) and its result.
struct WaveInCall {
    std::string name;
    MMRESULT result = 0;
};
// The last waveIn calls (at most 1000), oldest first, and the format of the last open.
std::vector<WaveInCall> wavein_calls();
WAVEFORMATEX last_wavein_format();
void clear_sound_records();

}  // namespace win
