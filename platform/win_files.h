#pragma once
// Files, folders, volumes and unbuffered I/O, and the device namespace opened by path.
//
// Paths are Windows paths: "C:\folder\file" lives on the volume with the letter C, "\\.\C:"
// is that volume's device, "\\.\PhysicalDriveN" a physical drive. On this platform the
// volumes and drives come from the machine profile (volumes.json, disks.json): a volume's
// files live in a host folder that the profile names, and an absolute host path ("/...",
// the form the environment gives for TEMP or LOCALAPPDATA here) is a file outside every
// volume. Every open goes through the handle table. I/O is synchronous: an OVERLAPPED
// record only carries the file position of one read or write.
#include <cstdint>
#include <string>

#include "platform/win_handles.h"
#include "platform/win_types.h"

namespace win {

// Access rights.
inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD FILE_LIST_DIRECTORY = 0x00000001;
// Share modes.
inline constexpr DWORD FILE_SHARE_READ = 0x00000001;
inline constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
inline constexpr DWORD FILE_SHARE_DELETE = 0x00000004;
// Creation dispositions.
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;
// Flags and attributes.
inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
inline constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
inline constexpr DWORD FILE_FLAG_NO_BUFFERING = 0x20000000;
inline constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;
inline constexpr DWORD FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000;
inline constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000;

// Error codes of this family.
inline constexpr DWORD ERROR_WRITE_PROTECT = 19;
inline constexpr DWORD ERROR_CRC = 23;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_DIRECTORY = 267;
inline constexpr DWORD ERROR_STOPPED_ON_SYMLINK = 681;

struct OVERLAPPED {
    std::uintptr_t Internal = 0;
    std::uintptr_t InternalHigh = 0;
    DWORD Offset = 0;      // low half of the file position
    DWORD OffsetHigh = 0;  // high half
    HANDLE hEvent = 0;
};

// Opens a file, a folder or a device.
// - Files: `disposition` as on Windows; CREATE_ALWAYS and OPEN_ALWAYS on an existing file
//   succeed with the last error ERROR_ALREADY_EXISTS. FILE_FLAG_NO_BUFFERING bypasses the
//   host's cache (O_DIRECT); where the host file system refuses that, the open fails with
//   ERROR_NOT_SUPPORTED instead of falling back to buffered I/O. Unbuffered transfers need
//   sector-aligned buffers, lengths and positions (ERROR_INVALID_PARAMETER otherwise).
// - Folders open with FILE_FLAG_BACKUP_SEMANTICS (ERROR_ACCESS_DENIED without it).
// - FILE_FLAG_OPEN_REPARSE_POINT: a link in the path's last place is not followed. Windows
//   then opens the link itself (its attributes show FILE_ATTRIBUTE_REPARSE_POINT); here
//   the open fails with ERROR_STOPPED_ON_SYMLINK. Callers refuse both.
// - A file opened without FILE_SHARE_DELETE cannot be deleted while it is open
//   (ERROR_SHARING_VIOLATION), also by another process.
// - FILE_FLAG_DELETE_ON_CLOSE (files only): the system deletes the file once its last handle
//   is closed, also when the process ends without closing it (killed). Here its name goes
//   at once: right after the open, so nothing opens it by name again, while every handle
//   already open (and every ReOpenFile of one) keeps reading and writing it. The open fails
//   with ERROR_SHARING_VIOLATION while another handle holds the file without
//   FILE_SHARE_DELETE, with ERROR_WRITE_PROTECT on a read-only volume, and with
//   ERROR_INVALID_PARAMETER for a folder.
// - "\\.\X:" opens the volume device (for its I/O controls); read or write access to it
//   needs administrator rights. "\\.\PhysicalDriveN" opens a physical drive of the profile:
//   ERROR_FILE_NOT_FOUND for one that is not there, ERROR_ACCESS_DENIED when read or write
//   access is asked without administrator rights. A drive is never written here.
// INVALID_HANDLE_VALUE and the last error on failure.
HANDLE CreateFileW(const std::string& path, DWORD access, DWORD share_mode, void* security, DWORD disposition,
                   DWORD flags, HANDLE template_file);

// Opens `name`, one path component, inside the open folder `folder`, as CreateFileW does
// (on Windows: NtCreateFile with the folder as the root directory). A link in the name's
// place is never followed (ERROR_STOPPED_ON_SYMLINK); a name that is not one component
// gives ERROR_INVALID_NAME. Moving or replacing the folder's path after it was opened
// does not change where the file goes.
HANDLE CreateFileAtW(HANDLE folder, const std::string& name, DWORD access, DWORD share_mode,
                     DWORD disposition, DWORD flags);
// A new handle to the file behind `original`, with its own access, share mode and flags
// (FILE_FLAG_NO_BUFFERING; FILE_FLAG_DELETE_ON_CLOSE is refused here with
// ERROR_INVALID_PARAMETER), as CreateFileW gives for the same file; the name is not looked
// up, so it also reaches a file whose name is gone. Files only (ERROR_INVALID_PARAMETER for
// a folder or a device); INVALID_HANDLE_VALUE and the last error on failure.
HANDLE ReOpenFile(HANDLE original, DWORD access, DWORD share_mode, DWORD flags);
// Deletes `name` inside the open folder `folder` without following a link (a link is
// deleted itself). ERROR_SHARING_VIOLATION while the file is open without FILE_SHARE_DELETE;
// ERROR_ACCESS_DENIED for a folder.
BOOL DeleteFileAtW(HANDLE folder, const std::string& name);

// ReadFile and WriteFile (win_handles.h) on a file are synchronous: at the file pointer, or
// at the position in `overlapped` (the file pointer then moves past the transfer). A read at
// the end gives TRUE and 0 bytes.
BOOL FlushFileBuffers(HANDLE h);

inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;
// Moves the file pointer; `new_position` may be null.
BOOL SetFilePointerEx(HANDLE h, std::int64_t distance, std::int64_t* new_position, DWORD method);

struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes = 0;
    std::uint64_t ftCreationTime = 0, ftLastAccessTime = 0, ftLastWriteTime = 0;
    DWORD dwVolumeSerialNumber = 0;
    DWORD nFileSizeHigh = 0, nFileSizeLow = 0;
    DWORD nNumberOfLinks = 0;
    DWORD nFileIndexHigh = 0, nFileIndexLow = 0;
};
BOOL GetFileInformationByHandle(HANDLE h, BY_HANDLE_FILE_INFORMATION* info);

// The attributes of the path's last component itself (a link reports
// FILE_ATTRIBUTE_REPARSE_POINT, with FILE_ATTRIBUTE_DIRECTORY when it points to a folder);
// INVALID_FILE_ATTRIBUTES with ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND.
DWORD GetFileAttributesW(const std::string& path);
// Creates one folder: ERROR_ALREADY_EXISTS, ERROR_PATH_NOT_FOUND (no parent),
// ERROR_WRITE_PROTECT (read-only volume).
BOOL CreateDirectoryW(const std::string& path, void* security);
// Removes an empty folder; never follows a link (ERROR_DIRECTORY), ERROR_DIR_NOT_EMPTY.
BOOL RemoveDirectoryW(const std::string& path);

// Volumes.
inline constexpr unsigned DRIVE_UNKNOWN = 0;
inline constexpr unsigned DRIVE_NO_ROOT_DIR = 1;
inline constexpr unsigned DRIVE_REMOVABLE = 2;
inline constexpr unsigned DRIVE_FIXED = 3;
inline constexpr unsigned DRIVE_REMOTE = 4;
inline constexpr unsigned DRIVE_CDROM = 5;
inline constexpr unsigned DRIVE_RAMDISK = 6;
// The drive letters that exist, bit 0 for A.
DWORD GetLogicalDrives();
// The kind of the volume whose root is `root` ("C:\"); DRIVE_NO_ROOT_DIR for no volume.
unsigned GetDriveTypeW(const std::string& root);
// The bytes available to the caller, the volume's size and its free bytes (each may be
// null) for the volume that holds `path` (a root such as "C:\", or any folder on it).
BOOL GetDiskFreeSpaceExW(const std::string& path, std::uint64_t* free_to_caller, std::uint64_t* total,
                         std::uint64_t* total_free);

}  // namespace win
