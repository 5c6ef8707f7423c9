#pragma once
// Anonymous pipes (kernel32's CreatePipe and PeekNamedPipe) and a reader of the lines that
// come through one, such as a child program's output. A pipe end is a handle: ReadFile,
// WriteFile and CloseHandle work on it.
#include <cstddef>
#include <string>

#include "platform/win_types.h"

namespace win {

inline constexpr DWORD ERROR_BROKEN_PIPE = 109;  // read: every write end is closed
inline constexpr DWORD ERROR_NO_DATA = 232;      // write: every read end is closed

// A new pipe: `*read_end` and `*write_end` receive its two ends. `attributes` must be null
// (the ends are not inherited unless a child is started with them, see win_process.h);
// `size` is a hint, 0 for the default.
BOOL CreatePipe(HANDLE* read_end, HANDLE* write_end, const void* attributes, DWORD size);

// Looks into the read end of a pipe without taking anything: `*available` receives the
// number of bytes that a read would return at once. `buffer` and the other counts are not
// supported and must be null (0). FALSE with ERROR_BROKEN_PIPE when nothing is left and
// every write end is closed; ERROR_INVALID_HANDLE when `pipe` is not an open pipe.
BOOL PeekNamedPipe(HANDLE pipe, void* buffer, DWORD size, DWORD* read, DWORD* available, DWORD* left);

// The lines of a pipe, in order. LF, CR LF and a lone CR each end a line; the last line
// needs no line end. A line longer than `max_line` bytes (its line end not counted) is
// dropped whole, and the lines after it are read as usual, so what comes through the pipe
// never grows the reader's memory past about `max_line`.
class PipeLineReader {
  public:
    static constexpr std::size_t DEFAULT_MAX_LINE = std::size_t(1) << 20;

    explicit PipeLineReader(HANDLE pipe, std::size_t max_line = DEFAULT_MAX_LINE);
    // The next line without its line end; false at the end of the pipe (every write end
    // closed, or a read failed).
    bool next(std::string& line);
    // The number of lines dropped for their length so far.
    std::size_t dropped() const { return dropped_; }

  private:
    bool fill();

    HANDLE pipe_;
    std::size_t max_;
    std::string buf_, cur_;
    std::size_t pos_ = 0, dropped_ = 0;
    bool skip_lf_ = false, overlong_ = false, eof_ = false;
};

}  // namespace win
