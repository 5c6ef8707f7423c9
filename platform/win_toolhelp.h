#pragma once
// Process lists, opening and ending other processes, and job objects: kernel32's
// CreateToolhelp32Snapshot / Process32FirstW / Process32NextW, OpenProcess,
// TerminateProcess and the job-object calls, with the Windows records and codes.
//
// On this platform the process list is /proc. An entry's parent id is the id of the
// process that created it, kept for the entry's life as Windows keeps it: the creator
// recorded at start by the child-process helper, else the kernel's parent id, where a
// parent id of 1 (a process re-parented to init after its creator ended) reads as 0, a
// process that is gone. The image name is the file name of the executable's path (the
// kernel's own process name is cut to 15 characters).
//
// A job object keeps the processes assigned to it; with JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE
// closing its last handle ends them. When this process itself ends, its children end
// through the parent-death signal that the child-process helper gives every child.
#include <cstdint>

#include "platform/win_types.h"

namespace win {

inline constexpr DWORD TH32CS_SNAPPROCESS = 0x00000002;
inline constexpr int MAX_PATH = 260;

// PROCESSENTRY32W, 568 bytes.
struct PROCESSENTRY32W {
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ProcessID;
    std::uintptr_t th32DefaultHeapID;
    DWORD th32ModuleID;
    DWORD cntThreads;
    DWORD th32ParentProcessID;
    LONG pcPriClassBase;
    DWORD dwFlags;
    char16_t szExeFile[MAX_PATH];
};
static_assert(sizeof(PROCESSENTRY32W) == 568);

// A snapshot handle (close it with CloseHandle), or INVALID_HANDLE_VALUE.
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD process_id);
// The first / next entry of the snapshot; FALSE with ERROR_NO_MORE_FILES at the end, and
// with ERROR_BAD_LENGTH when `entry->dwSize` is not the record's size.
BOOL Process32FirstW(HANDLE snapshot, PROCESSENTRY32W* entry);
BOOL Process32NextW(HANDLE snapshot, PROCESSENTRY32W* entry);

inline constexpr DWORD ERROR_NO_MORE_FILES = 18;
inline constexpr DWORD ERROR_BAD_LENGTH = 24;

inline constexpr DWORD PROCESS_TERMINATE = 0x0001;
inline constexpr DWORD PROCESS_SET_QUOTA = 0x0100;
inline constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;

// A process handle (close it with CloseHandle), or 0: ERROR_INVALID_PARAMETER when no
// process has that id, ERROR_ACCESS_DENIED when it may not be touched.
HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD process_id);
// Ends the process at once. Linux cannot set the exit code of a process it kills: the
// process ends by SIGKILL whatever `exit_code` says.
BOOL TerminateProcess(HANDLE process, unsigned exit_code);
// The process id behind a process handle, 0 when the handle is not one.
DWORD GetProcessId(HANDLE process);

// Job objects.
inline constexpr int JobObjectBasicProcessIdList = 3;
inline constexpr int JobObjectExtendedLimitInformation = 9;
inline constexpr DWORD JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE = 0x00002000;

struct JOBOBJECT_BASIC_LIMIT_INFORMATION {
    std::int64_t PerProcessUserTimeLimit;
    std::int64_t PerJobUserTimeLimit;
    DWORD LimitFlags;
    std::uintptr_t MinimumWorkingSetSize;
    std::uintptr_t MaximumWorkingSetSize;
    DWORD ActiveProcessLimit;
    std::uintptr_t Affinity;
    DWORD PriorityClass;
    DWORD SchedulingClass;
};
struct IO_COUNTERS {
    std::uint64_t ReadOperationCount, WriteOperationCount, OtherOperationCount;
    std::uint64_t ReadTransferCount, WriteTransferCount, OtherTransferCount;
};
struct JOBOBJECT_EXTENDED_LIMIT_INFORMATION {
    JOBOBJECT_BASIC_LIMIT_INFORMATION BasicLimitInformation;
    IO_COUNTERS IoInfo;
    std::uintptr_t ProcessMemoryLimit;
    std::uintptr_t JobMemoryLimit;
    std::uintptr_t PeakProcessMemoryUsed;
    std::uintptr_t PeakJobMemoryUsed;
};
static_assert(sizeof(JOBOBJECT_BASIC_LIMIT_INFORMATION) == 64);
static_assert(sizeof(JOBOBJECT_EXTENDED_LIMIT_INFORMATION) == 144);

// JOBOBJECT_BASIC_PROCESS_ID_LIST with room for `N` ids.
template <int N>
struct JOBOBJECT_BASIC_PROCESS_ID_LIST {
    DWORD NumberOfAssignedProcesses;
    DWORD NumberOfProcessIdsInList;
    std::uintptr_t ProcessIdList[N];
};

// An unnamed job (attributes and name must be null), or 0. A profile whose machine.json
// sets "job_objects" to false plays a system where jobs cannot be made (ERROR_ACCESS_DENIED).
HANDLE CreateJobObjectW(const void* attributes, const char16_t* name);
// Class JobObjectExtendedLimitInformation with a JOBOBJECT_EXTENDED_LIMIT_INFORMATION of
// exactly its size; other classes or lengths give ERROR_INVALID_PARAMETER.
BOOL SetInformationJobObject(HANDLE job, int info_class, const void* info, DWORD length);
// Class JobObjectBasicProcessIdList: the processes of the job that still run.
BOOL QueryInformationJobObject(HANDLE job, int info_class, void* info, DWORD length, DWORD* return_length);
BOOL AssignProcessToJobObject(HANDLE job, HANDLE process);

}  // namespace win
