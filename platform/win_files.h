#pragma once
// Files and devices opened by path. On this platform the device namespace is answered from
// the profile: the physical drives \\.\PhysicalDriveN (disks.json) and the battery device
// interfaces (batteries.json). Every open goes through the handle table.
#include <string>

#include "platform/win_types.h"

namespace win {

inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD FILE_SHARE_READ = 0x00000001;
inline constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;

// Opens `path` (UTF-8, Windows form). INVALID_HANDLE_VALUE and the last error on failure:
// ERROR_FILE_NOT_FOUND for a device that is not there, ERROR_ACCESS_DENIED for a physical
// drive opened with read or write access without administrator rights.
// placeholder: ordinary file paths are opened by the drive tests, which add them here;
// until then they give ERROR_PATH_NOT_FOUND.
HANDLE CreateFileW(const std::string& path, DWORD access, DWORD share_mode, void* security, DWORD disposition,
                   DWORD flags, HANDLE template_file);

}  // namespace win
