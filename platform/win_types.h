#pragma once
// The few Windows types and error codes that the platform interfaces share. Every
// interface sets a per-thread last error the way its Windows call does.
#include <cstdint>
#include <string>
#include <string_view>

namespace win {

using DWORD = std::uint32_t;
using LONG = std::int32_t;
using BOOL = int;
using HANDLE = std::intptr_t;
using HMODULE = std::intptr_t;

inline constexpr HANDLE INVALID_HANDLE_VALUE = -1;

inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_INVALID_DATA = 13;
inline constexpr DWORD ERROR_NOT_READY = 21;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD WAIT_TIMEOUT = 258;

// The line end of text files (text-mode writes).
inline constexpr const char* TEXT_NEWLINE = "\r\n";

// Text as a text-mode write stores it: every line feed becomes TEXT_NEWLINE.
inline std::string text_mode(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (char c : text) {
        if (c == '\n')
            out += TEXT_NEWLINE;
        else
            out += c;
    }
    return out;
}

DWORD GetLastError();
void SetLastError(DWORD code);

// The system's text for an error code, as FormatMessageW gives it (FORMAT_MESSAGE_FROM_SYSTEM,
// without inserts), with no line end: "The system cannot find the file specified." for
// ERROR_FILE_NOT_FOUND.
std::string system_message(DWORD code);

}  // namespace win
