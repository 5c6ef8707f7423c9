#pragma once
// Appending to a shared text file (the log): one open for appending only (FILE_APPEND_DATA,
// shared for reading, writing and deleting, created when missing), one WriteFile of the
// whole text and one close. Every write lands at the file's end whatever other threads and
// processes append at the same time, so their texts follow each other whole.
#include <string>
#include <string_view>

#include "platform/win_types.h"

namespace win {

// Appends `bytes` to the file at `path` (UTF-8), creating the file when it is missing but
// not its folder. FALSE and the last error when the file cannot be opened or the text
// cannot be written whole.
BOOL AppendToFileW(const std::string& path, std::string_view bytes);

}  // namespace win
