#pragma once
// SetupAPI: the lists of present device interfaces of one class (the battery interfaces).
// On this platform the interfaces come from the profile's batteries.json.
#include <cstdint>

#include "platform/win_types.h"

namespace win {

struct GUID {
    DWORD Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);

inline bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}

using HDEVINFO = HANDLE;
using HWND = std::intptr_t;

inline constexpr DWORD DIGCF_PRESENT = 0x00000002;
inline constexpr DWORD DIGCF_DEVICEINTERFACE = 0x00000010;
inline constexpr DWORD SPINT_ACTIVE = 0x00000001;
inline constexpr DWORD ERROR_INVALID_USER_BUFFER = 1784;

// SP_DEVICE_INTERFACE_DATA: cbSize must hold the structure's own size.
struct SP_DEVICE_INTERFACE_DATA {
    DWORD cbSize;
    GUID InterfaceClassGuid;
    DWORD Flags;
    std::uintptr_t Reserved;
};

// The fixed part of SP_DEVICE_INTERFACE_DETAIL_DATA_W that SetupAPI expects in the first
// four bytes of a detail buffer: 8 in a 64-bit process, 6 in a 32-bit one. The device path
// follows at byte 4 as NUL-terminated UTF-16LE.
inline constexpr DWORD SP_DEVICE_INTERFACE_DETAIL_DATA_W_SIZE = sizeof(void*) == 8 ? 8 : 6;

// A list of the present interfaces of `class_guid` (with DIGCF_DEVICEINTERFACE), or
// INVALID_HANDLE_VALUE. The list is a handle; SetupDiDestroyDeviceInfoList frees it.
HDEVINFO SetupDiGetClassDevsW(const GUID* class_guid, const char16_t* enumerator, HWND parent, DWORD flags);
// The interface at `index` of the list; false with ERROR_NO_MORE_ITEMS past the end.
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, void* device_info, const GUID* interface_class, DWORD index,
                                 SP_DEVICE_INTERFACE_DATA* data);
// The interface's detail (its device path). Without a buffer, or with one that is too small,
// it fails with ERROR_INSUFFICIENT_BUFFER and sets `*required_size` when given.
BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data, void* detail,
                                      DWORD detail_size, DWORD* required_size, void* device_info);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);

}  // namespace win
