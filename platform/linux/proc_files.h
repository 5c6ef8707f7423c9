#pragma once
// Reading the files of the system's process folder (/proc), whose processes come and go
// while they are read.
#include <string>

namespace win::procfs {

// The whole of a file; what was read before an error (the process ended while it was read:
// ESRCH), or nothing when it cannot be opened.
std::string read_all(const std::string& path);

}  // namespace win::procfs
