#pragma once
// Processor times, power information and performance counters.
#include <cstdint>
#include <string>

#include "platform/win_types.h"

namespace win {

struct FILETIME {
    DWORD dwLowDateTime = 0;
    DWORD dwHighDateTime = 0;
};

// System-wide idle, kernel and user times in 100 ns units, summed over all processors.
// As on Windows, the kernel time includes the idle time.
BOOL GetSystemTimes(FILETIME* idle, FILETIME* kernel, FILETIME* user);

inline constexpr std::uint16_t ALL_PROCESSOR_GROUPS = 0xFFFF;
// The number of logical processors.
DWORD GetActiveProcessorCount(std::uint16_t group);

// PROCESSOR_POWER_INFORMATION, 24 bytes.
struct PROCESSOR_POWER_INFORMATION {
    DWORD Number;
    DWORD MaxMhz;
    DWORD CurrentMhz;
    DWORD MhzLimit;
    DWORD MaxIdleState;
    DWORD CurrentIdleState;
};
static_assert(sizeof(PROCESSOR_POWER_INFORMATION) == 24);

inline constexpr int ProcessorInformation = 11;
inline constexpr LONG STATUS_SUCCESS = 0;
inline constexpr LONG STATUS_BUFFER_TOO_SMALL = static_cast<LONG>(0xC0000023);
inline constexpr LONG STATUS_INVALID_PARAMETER = static_cast<LONG>(0xC000000D);

// powrprof's CallNtPowerInformation; level ProcessorInformation fills one
// PROCESSOR_POWER_INFORMATION per logical processor.
LONG CallNtPowerInformation(int level, const void* input, DWORD input_length, void* output,
                            DWORD output_length);

// pdh: performance counters.
using PDH_HQUERY = HANDLE;
using PDH_HCOUNTER = HANDLE;
using PDH_STATUS = LONG;

inline constexpr DWORD PDH_FMT_DOUBLE = 0x00000200;
inline constexpr PDH_STATUS ERROR_SUCCESS_PDH = 0;
inline constexpr PDH_STATUS PDH_MORE_DATA = static_cast<PDH_STATUS>(0x800007D2);
inline constexpr PDH_STATUS PDH_NO_DATA = static_cast<PDH_STATUS>(0x800007D5);
inline constexpr PDH_STATUS PDH_CSTATUS_NO_OBJECT = static_cast<PDH_STATUS>(0xC0000BB8);
inline constexpr PDH_STATUS PDH_INVALID_HANDLE = static_cast<PDH_STATUS>(0xC0000BBC);
inline constexpr PDH_STATUS PDH_INVALID_DATA = static_cast<PDH_STATUS>(0xC0000BC6);
inline constexpr PDH_STATUS PDH_INSUFFICIENT_BUFFER = static_cast<PDH_STATUS>(0xC0000BC2);

// PDH_FMT_COUNTERVALUE in the double format, 16 bytes.
struct PDH_FMT_COUNTERVALUE {
    DWORD CStatus;
    DWORD pad;
    double doubleValue;
};
static_assert(sizeof(PDH_FMT_COUNTERVALUE) == 16);

// A data source of null means live data.
PDH_STATUS PdhOpenQueryW(const char16_t* data_source, std::uintptr_t user_data, PDH_HQUERY* query);
PDH_STATUS PdhAddEnglishCounterW(PDH_HQUERY query, const std::string& path, std::uintptr_t user_data,
                                 PDH_HCOUNTER* counter);
PDH_STATUS PdhCollectQueryData(PDH_HQUERY query);
PDH_STATUS PdhGetFormattedCounterValue(PDH_HCOUNTER counter, DWORD format, DWORD* type,
                                       PDH_FMT_COUNTERVALUE* value);
// Fills `buffer` with `*item_count` PDH_FMT_COUNTERVALUE_ITEM_W items of 24 bytes (bytes
// 0-7 a pointer to the instance name, 8-11 the status, 16-23 the double value), followed by
// the instance names. With a buffer that is too small (or null) it sets `*buffer_size` to
// the size needed and returns PDH_MORE_DATA.
PDH_STATUS PdhGetFormattedCounterArrayW(PDH_HCOUNTER counter, DWORD format, DWORD* buffer_size,
                                        DWORD* item_count, void* buffer);
PDH_STATUS PdhCloseQuery(PDH_HQUERY query);

}  // namespace win
