#pragma once
// Path names of the file system: the short (8.3) form of a path.
#include "platform/win_types.h"

namespace win {

// Writes the short form of the existing path `long_path` (zero-terminated), with its
// terminating zero, into `buffer` of `size` characters and returns its length without the
// zero. When the buffer is too small it returns the size needed, zero included, and leaves
// the buffer alone. On failure it returns 0 and sets the last error: ERROR_INVALID_PARAMETER
// for a null path, ERROR_FILE_NOT_FOUND for a path that does not exist.
//
// Here the short forms come from the profile's machine.json "short_paths" (long path ->
// short path, the long path compared without regard to case); any other existing host path
// is its own short form, as on a volume without 8.3 names.
DWORD GetShortPathNameW(const char16_t* long_path, char16_t* buffer, DWORD size);

}  // namespace win
