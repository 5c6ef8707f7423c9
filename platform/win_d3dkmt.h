#pragma once
// The display kernel's adapter queries (gdi32): enumeration of the adapters and their
// performance data and registry information. On this platform the adapters come from the
// profile's display_adapters.json. Each enumerated adapter handle is in the handle table
// until D3DKMTCloseAdapter closes it.
#include <cstdint>

#include "platform/win_types.h"

namespace win {

using NTSTATUS = LONG;
using D3DKMT_HANDLE = std::uint32_t;

struct LUID {
    DWORD LowPart;
    LONG HighPart;
};

struct D3DKMT_ADAPTERINFO {
    D3DKMT_HANDLE hAdapter;
    LUID AdapterLuid;
    DWORD NumOfSources;
    BOOL bPrecisePresentRegionsPreferred;
};
static_assert(sizeof(D3DKMT_ADAPTERINFO) == 20);

struct D3DKMT_ENUMADAPTERS2 {
    DWORD NumAdapters;
    D3DKMT_ADAPTERINFO* pAdapters;
};

struct D3DKMT_ADAPTER_PERFDATA {
    DWORD PhysicalAdapterIndex;
    std::uint64_t MemoryFrequency;
    std::uint64_t MaxMemoryFrequency;
    std::uint64_t MaxMemoryFrequencyOC;
    std::uint64_t MemoryBandwidth;
    std::uint64_t PCIEBandwidth;
    DWORD FanRPM;
    DWORD Power;        // tenths of a percent of the power budget
    DWORD Temperature;  // tenths of a degree Celsius
    std::uint8_t PowerStateOverride;
};
static_assert(sizeof(D3DKMT_ADAPTER_PERFDATA) == 64);

struct D3DKMT_ADAPTERREGISTRYINFO {
    char16_t AdapterString[260];
    char16_t BiosString[260];
    char16_t DacType[260];
    char16_t ChipType[260];
};
static_assert(sizeof(D3DKMT_ADAPTERREGISTRYINFO) == 2080);

inline constexpr int KMTQAITYPE_ADAPTERREGISTRYINFO = 8;
inline constexpr int KMTQAITYPE_ADAPTERPERFDATA = 62;

struct D3DKMT_QUERYADAPTERINFO {
    D3DKMT_HANDLE hAdapter;
    int Type;
    void* pPrivateDriverData;
    DWORD PrivateDriverDataSize;
};

struct D3DKMT_CLOSEADAPTER {
    D3DKMT_HANDLE hAdapter;
};

// With a null pAdapters: sets NumAdapters to the number of adapters and opens nothing.
// With an array: fills it and opens one handle per adapter, or fails with
// STATUS_BUFFER_TOO_SMALL (0xC0000023) when NumAdapters is too small for them.
NTSTATUS D3DKMTEnumAdapters2(D3DKMT_ENUMADAPTERS2* args);
// 0 on success; the output structure's size must match its type exactly.
NTSTATUS D3DKMTQueryAdapterInfo(const D3DKMT_QUERYADAPTERINFO* args);
NTSTATUS D3DKMTCloseAdapter(const D3DKMT_CLOSEADAPTER* args);

}  // namespace win
