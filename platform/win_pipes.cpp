/*
 * Cuts a pipe's bytes into lines. next() scans the current chunk and calls fill() only once it is
 * used up, since fill() overwrites it. Position, partial line and flags are members, so a line may
 * straddle chunks.
 */
#include "platform/win_pipes.h"

#include <utility>

#include "platform/win_handles.h"

namespace win {

PipeLineReader::PipeLineReader(HANDLE pipe, std::size_t max_line) : pipe_(pipe), max_(max_line) {}

bool PipeLineReader::fill() {
    if (eof_) return false;
    char chunk[65536];
    DWORD got = 0;
    if (!ReadFile(pipe_, chunk, sizeof chunk, &got, nullptr) || got == 0) {
        eof_ = true;
        return false;
    }
    buf_.assign(chunk, got);
    pos_ = 0;
    return true;
}

bool PipeLineReader::next(std::string& line) {
    for (;;) {
        for (; pos_ < buf_.size(); ++pos_) {
            char c = buf_[pos_];
            // The flag outlives the return after a CR, so an LF arriving in the next chunk adds no
            // empty line.
            if (skip_lf_) {
                skip_lf_ = false;
                if (c == '\n') continue;
            }
            if (c == '\n' || c == '\r') {
                skip_lf_ = c == '\r';
                if (overlong_) {
                    overlong_ = false;
                    cur_.clear();
                    continue;
                }
                // Returning bypasses the loop's own increment.
                ++pos_;
                line = std::move(cur_);
                cur_.clear();
                return true;
            }
            if (overlong_) continue;
            // With max_ 4, "abcd" is kept and a fifth byte drops the line.
            if (cur_.size() >= max_) {
                // Past the bound: the rest of this line is skipped, not kept.
                overlong_ = true;
                ++dropped_;
                // Swapping gives up the capacity, which clear() may keep.
                std::string().swap(cur_);
                continue;
            }
            cur_ += c;
        }
        buf_.clear();
        pos_ = 0;
        if (!fill()) break;
    }
    // An unterminated last line is returned once; the next call finds cur_ empty.
    if (overlong_ || cur_.empty()) {
        overlong_ = false;
        cur_.clear();
        return false;
    }
    line = std::move(cur_);
    cur_.clear();
    return true;
}

}  // namespace win
