#pragma once
// Device I/O controls: the battery driver's tag, information and status queries, the
// storage property query (the NVMe health log), disk length and volume extents. Buffers
// are the Windows byte layouts; the caller packs and unpacks them.
#include "platform/win_types.h"

namespace win {

inline constexpr DWORD IOCTL_BATTERY_QUERY_TAG = 0x294040;
inline constexpr DWORD IOCTL_BATTERY_QUERY_INFORMATION = 0x294044;
inline constexpr DWORD IOCTL_BATTERY_QUERY_STATUS = 0x29404C;
inline constexpr DWORD IOCTL_STORAGE_QUERY_PROPERTY = 0x2D1400;
// A physical drive's length (a signed 64-bit byte count) and a volume's disk extents
// (VOLUME_DISK_EXTENTS: the extent count, 4 bytes of padding, then per extent the disk
// number, 4 bytes of padding, the starting offset and the length, 8 bytes each).
inline constexpr DWORD IOCTL_DISK_GET_LENGTH_INFO = 0x0007405C;
inline constexpr DWORD IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS = 0x00560000;

inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;

// Sends `code` to the device behind `h`. On success `*bytes_returned` holds the number of
// output bytes written. `input` and `output` may be the same buffer: the input is read in
// full before the output is written. Only synchronous calls (`overlapped` null).
BOOL DeviceIoControl(HANDLE h, DWORD code, const void* input, DWORD input_size, void* output,
                     DWORD output_size, DWORD* bytes_returned, void* overlapped);

}  // namespace win
