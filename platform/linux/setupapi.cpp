// SetupAPI device-interface lists from the profile's batteries.json. A list is a snapshot
// of the present battery interfaces taken when it is made; only the battery interface
// class has members on this machine.
#include <cstring>
#include <memory>
#include <vector>

#include <QString>

#include "platform/linux/sim_devices.h"
#include "platform/win_handles.h"
#include "platform/win_setupapi.h"

namespace win {

namespace {

// The battery device-interface class. A list asked for with another class is still a valid handle,
// it just has no members.
constexpr GUID kBatteryClass = {0x72631E54, 0x78A4, 0x11D0, {0xBC, 0xF7, 0x00, 0xAA, 0x00, 0xB7, 0xB3, 0x2A}};

// The object behind an HDEVINFO. Members are copied in when the list is made and not changed
// afterwards, so an index keeps naming the same record while the handle lives.
struct DevInfoList : HandleObject {
    GUID cls{};
    bool interfaces = false;
    std::vector<Rec> members;
};

}  // namespace

HDEVINFO SetupDiGetClassDevsW(const GUID* class_guid, const char16_t*, HWND, DWORD flags) {
    if (!class_guid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    Rec profile = simdev::battery_profile();
    // The profile can make the whole call fail. Failure is INVALID_HANDLE_VALUE and not 0, so
    // callers must compare with that.
    if (rec::str(rec::get(profile, "class_list")) == "fails") {
        SetLastError(ERROR_INVALID_DATA);
        return INVALID_HANDLE_VALUE;
    }
    auto list = std::make_shared<DevInfoList>();
    list->cls = *class_guid;
    list->interfaces = (flags & DIGCF_DEVICEINTERFACE) != 0;
    if (list->interfaces && *class_guid == kBatteryClass) {
        // Without DIGCF_PRESENT the list would also hold batteries that were removed; the
        // profile records only the present ones.
        for (const Rec& b : simdev::present_batteries()) list->members.push_back(b);
    }
    SetLastError(ERROR_SUCCESS);
    return register_handle(list);
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, void*, const GUID* interface_class, DWORD index,
                                 SP_DEVICE_INTERFACE_DATA* data) {
    auto list = handle_as<DevInfoList>(set);
    if (!list) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return 0;
    }
    // A wrong class or a list made without DIGCF_DEVICEINTERFACE ends like an exhausted one, so a
    // loop counting up from 0 just stops. With two members, indexes 0 and 1 succeed and 2 ends it.
    if (!interface_class || !list->interfaces || !(*interface_class == list->cls) ||
        index >= list->members.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return 0;
    }
    data->InterfaceClassGuid = *interface_class;
    data->Flags = SPINT_ACTIVE;
    // One-based, so a zeroed structure (Reserved 0) is told apart from the first member, which
    // gets 1.
    data->Reserved = static_cast<std::uintptr_t>(index) + 1;  // which member this is
    SetLastError(ERROR_SUCCESS);
    return 1;
}

BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data, void* detail,
                                      DWORD detail_size, DWORD* required_size, void*) {
    auto list = handle_as<DevInfoList>(set);
    if (!list) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) || data->Reserved == 0 ||
        data->Reserved > list->members.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const Rec& member = list->members[data->Reserved - 1];
    if (rec::truthy(rec::get(member, "detail_fails"))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string path = simdev::utf16z(rec::str(rec::get(member, "path")));
    // Four bytes for the cbSize field, then the UTF-16 path with its NUL: 10 characters take 22
    // bytes, so need is 26. An empty path gives 6 and is raised to the structure size if that is
    // larger.
    DWORD need = static_cast<DWORD>(4 + path.size());
    if (need < SP_DEVICE_INTERFACE_DETAIL_DATA_W_SIZE) need = SP_DEVICE_INTERFACE_DETAIL_DATA_W_SIZE;
    if (required_size) *required_size = need;
    // The usual first call passes no buffer and size 0: it gets the required size and
    // ERROR_INSUFFICIENT_BUFFER.
    if (!detail) {
        SetLastError(detail_size ? ERROR_INVALID_USER_BUFFER : ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    DWORD cb = 0;
    // A buffer under 4 bytes leaves cb at 0 and so fails the check below.
    if (detail_size >= 4) std::memcpy(&cb, detail, 4);
    if (cb != SP_DEVICE_INTERFACE_DETAIL_DATA_W_SIZE) {
        SetLastError(ERROR_INVALID_USER_BUFFER);
        return 0;
    }
    if (detail_size < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The text starts right behind cbSize, and path already ends in its NUL.
    std::memcpy(static_cast<std::uint8_t*>(detail) + 4, path.data(), path.size());
    SetLastError(ERROR_SUCCESS);
    return 1;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) {
    // The type check keeps a handle of another kind from being closed here.
    if (!handle_as<DevInfoList>(set)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return CloseHandle(set);
}

}  // namespace win
