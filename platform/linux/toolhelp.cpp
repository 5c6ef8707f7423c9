// Process lists from /proc, other processes through kill(2), and job objects as lists of
// processes that closing the job's handle ends.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <vector>

#include <QString>

#include "core/vesk_format.h"
#include "platform/linux/proc_files.h"
#include "platform/win_handles.h"
#include "platform/win_toolhelp.h"
#include "sim/vesk_sim.h"

namespace fs = std::filesystem;

namespace win {

namespace {

using procfs::read_all;

// Builds the process, snapshot and job calls on /proc and signals. A snapshot reads the numeric
// entries of /proc once into a list, which the First and Next calls then walk through a cursor
// kept in the snapshot. An opened process is remembered as its id plus start time, and that pair
// is checked again before a signal is sent or a job member is reported, so a reused id is not
// mistaken for the old process. Jobs hold such pairs under a lock and may kill the survivors when
// the job object is destroyed.
struct StatLine {
    bool ok = false;
    std::string comm;
    char state = '?';
    long ppid = 0;
    unsigned long long start = 0;  // clock ticks after boot: tells a reused id apart
};

// /proc/<pid>/stat: "pid (comm) state ppid ... starttime(22nd) ..."; comm may hold blanks
// and parentheses, so the fields are counted from the last ')'.
StatLine read_stat(long pid) {
    StatLine s;
    std::string text = read_all("/proc/" + std::to_string(pid) + "/stat");
    auto open = text.find('(');
    auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return s;
    s.comm = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 1));
    std::string field;
    // Counting starts at 3 because pid and comm are already cut off. With "42 (a) b) S 7 ...",
    // comm is "a) b", field 3 is S and field 4 is 7. ok is set only at field 22, so a vanished
    // process or a short text counts as unreadable.
    for (int i = 3; i <= 22 && rest >> field; ++i) {
        if (i == 3) s.state = field.empty() ? '?' : field[0];
        if (i == 4) s.ppid = std::strtol(field.c_str(), nullptr, 10);
        if (i == 22) {
            s.start = std::strtoull(field.c_str(), nullptr, 10);
            s.ok = true;
        }
    }
    return s;
}

// The creator recorded by the child-process helper: "VESK_ORIGIN=<creator>:<self>", used
// only when <self> is this very process (a grandchild inherits its parent's entry).
long recorded_creator(long pid) {
    std::string env = read_all("/proc/" + std::to_string(pid) + "/environ");
    const std::string key = "VESK_ORIGIN=";
    std::size_t at = 0;
    // The environ text is a run of NUL-terminated entries; the last one may lack its NUL, in which
    // case the end of the text closes it.
    while (at < env.size()) {
        std::size_t end = env.find('\0', at);
        if (end == std::string::npos) end = env.size();
        if (env.compare(at, key.size(), key) == 0) {
            std::string v = env.substr(at + key.size(), end - at - key.size());
            auto colon = v.find(':');
            if (colon == std::string::npos) return -1;
            auto creator = numfmt::parse_int(v.substr(0, colon));
            auto self = numfmt::parse_int(v.substr(colon + 1));
            // For "VESK_ORIGIN=50:61", process 61 gets 50, while a child 62 that inherited the
            // entry gets -1. The first entry with this key decides. A negative result tells the
            // snapshot to use the kernel's parent id.
            if (creator && self && *self == pid) return static_cast<long>(*creator);
            return -1;
        }
        at = end + 1;
    }
    return -1;
}

// Prefers the file name behind the exe link, since the kernel cuts comm short; comm is the
// fallback when the link cannot be read.
std::string image_name(long pid, const std::string& comm) {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (!ec && !exe.empty()) {
        std::string name = exe.filename().string();
        // The kernel adds this suffix to the link once the running binary has been removed or
        // replaced: "vesk (deleted)" has 14 characters, loses 10 and becomes "vesk".
        const std::string deleted = " (deleted)";
        if (name.size() > deleted.size() &&
            name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0)
            name.resize(name.size() - deleted.size());
        return name;
    }
    return comm;
}

struct SnapshotObject : HandleObject {
    std::vector<PROCESSENTRY32W> entries;
    // Index of the entry handed out next. Everyone walking the same handle shares it, and no lock
    // guards it.
    std::size_t next = 0;
};

// Only a note of which process was meant; it does not keep the process or its id alive, so users
// call same_process before acting on it.
struct ProcessObject : HandleObject {
    long pid = 0;
    unsigned long long start = 0;
    // The rights asked for at opening; terminating and job assignment test them later.
    DWORD access = 0;
};

// True while the process `pid` that started at `start` still exists.
bool same_process(long pid, unsigned long long start) {
    StatLine s = read_stat(pid);
    // A zombie still has its stat entry with the right start time, so the state has to be tested
    // as well.
    return s.ok && s.start == start && s.state != 'Z' && s.state != 'X';
}

struct JobObject : HandleObject {
    // Guards limit_flags and members, which calls on several threads may touch. The destructor
    // needs no lock because no other owner is left by then.
    std::mutex lock;
    DWORD limit_flags = 0;
    std::vector<std::pair<long, unsigned long long>> members;
    ~JobObject() override {
        // Without this flag, which is off in a new job, the members outlive the job.
        if (!(limit_flags & JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE)) return;
        for (auto& [pid, start] : members)
            if (same_process(pid, start)) ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
};

BOOL next_entry(HANDLE snapshot, PROCESSENTRY32W* entry, bool first) {
    auto s = handle_as<SnapshotObject>(snapshot);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // The caller must set dwSize before each walk. Stored entries carry the same size, so the
    // struct can be reused for the next call after being overwritten.
    if (!entry || entry->dwSize != sizeof(PROCESSENTRY32W)) {
        SetLastError(ERROR_BAD_LENGTH);
        return 0;
    }
    if (first) s->next = 0;
    // The cursor stays at the end, so further Next calls keep failing this way until a First call
    // rewinds it.
    if (s->next >= s->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return 0;
    }
    *entry = s->entries[s->next++];
    return 1;
}

}  // namespace

// Failure is INVALID_HANDLE_VALUE here, whereas the other calls that create handles return 0.
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD) {
    if (!(flags & TH32CS_SNAPPROCESS)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    auto snap = std::make_shared<SnapshotObject>();
    DIR* d = ::opendir("/proc");
    if (!d) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        // Skips names that are not wholly numeric, such as "self", where parsing stops at the
        // first letter.
        if (!end || *end || pid <= 0) continue;
        StatLine st = read_stat(pid);
        if (!st.ok || st.state == 'Z' || st.state == 'X') continue;  // ended (an unreaped zombie too)
        long parent = recorded_creator(pid);
        // A parent id of 1 is reported as 0, so a process adopted by init appears without a
        // parent.
        if (parent < 0) parent = st.ppid == 1 ? 0 : st.ppid;
        PROCESSENTRY32W entry;
        std::memset(&entry, 0, sizeof entry);
        entry.dwSize = sizeof entry;
        entry.th32ProcessID = static_cast<DWORD>(pid);
        entry.th32ParentProcessID = static_cast<DWORD>(parent);
        entry.cntThreads = 1;
        std::u16string name = QString::fromStdString(image_name(pid, st.comm)).toStdU16String();
        // Leaves one unit for the terminator, which the copy below includes through its size() +
        // 1.
        if (name.size() >= MAX_PATH) name.resize(MAX_PATH - 1);
        std::memcpy(entry.szExeFile, name.c_str(), (name.size() + 1) * sizeof(char16_t));
        snap->entries.push_back(entry);
    }
    ::closedir(d);
    return register_handle(snap);
}

BOOL Process32FirstW(HANDLE snapshot, PROCESSENTRY32W* entry) {
    return next_entry(snapshot, entry, true);
}
BOOL Process32NextW(HANDLE snapshot, PROCESSENTRY32W* entry) {
    return next_entry(snapshot, entry, false);
}

HANDLE OpenProcess(DWORD access, BOOL, DWORD process_id) {
    StatLine st = process_id ? read_stat(process_id) : StatLine{};
    if (!st.ok) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Signal 0 delivers nothing and only tests whether this user may signal the process.
    if (::kill(static_cast<pid_t>(process_id), 0) != 0 && errno == EPERM) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    auto p = std::make_shared<ProcessObject>();
    p->pid = static_cast<long>(process_id);
    // Comes from the same read that proved the process exists, fixing its identity for later
    // checks.
    p->start = st.start;
    p->access = access;
    return register_handle(p);
}

BOOL TerminateProcess(HANDLE process, unsigned) {
    auto p = handle_as<ProcessObject>(process);
    if (!p) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // A process that has already ended is refused with the same error as a missing right.
    if (!(p->access & PROCESS_TERMINATE) || !same_process(p->pid, p->start)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    if (::kill(static_cast<pid_t>(p->pid), SIGKILL) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    return 1;
}

// Answers from the stored id, so it still works after the process has ended.
DWORD GetProcessId(HANDLE process) {
    auto p = handle_as<ProcessObject>(process);
    return p ? static_cast<DWORD>(p->pid) : 0;
}

HANDLE CreateJobObjectW(const void* attributes, const char16_t* name) {
    if (attributes || name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Rec allowed = sim::flag("job_objects");
    // Only an explicit boolean false refuses the job; a flag of another type lets it through.
    if (allowed.is_boolean() && !allowed.get<bool>()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    return register_handle(std::make_shared<JobObject>());
}

BOOL SetInformationJobObject(HANDLE job, int info_class, const void* info, DWORD length) {
    auto j = handle_as<JobObject>(job);
    if (!j) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (info_class != JobObjectExtendedLimitInformation || !info ||
        length != sizeof(JOBOBJECT_EXTENDED_LIMIT_INFORMATION)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION x;
    std::memcpy(&x, info, sizeof x);
    std::lock_guard<std::mutex> g(j->lock);
    // Of the whole structure only the limit flags are kept, replacing the earlier ones; the
    // destructor reads them.
    j->limit_flags = x.BasicLimitInformation.LimitFlags;
    return 1;
}

BOOL QueryInformationJobObject(HANDLE job, int info_class, void* info, DWORD length, DWORD* return_length) {
    auto j = handle_as<JobObject>(job);
    if (!j) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // The output is two DWORD counts, assigned then listed, followed by pointer-sized ids.
    constexpr DWORD head = 2 * sizeof(DWORD);
    if (info_class != JobObjectBasicProcessIdList || !info || length < head + sizeof(std::uintptr_t)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::vector<std::uintptr_t> live;
    {
        std::lock_guard<std::mutex> g(j->lock);
        for (auto& [pid, start] : j->members)
            if (same_process(pid, start)) live.push_back(static_cast<std::uintptr_t>(pid));
    }
    // With 8-byte ids and a length of 24, room is (24 - 8) / 8 = 2. Three live members then give
    // assigned 3, listed 2, and the call ends with ERROR_MORE_DATA although both ids were written.
    DWORD room = (length - head) / sizeof(std::uintptr_t);
    DWORD listed = static_cast<DWORD>(live.size()) < room ? static_cast<DWORD>(live.size()) : room;
    auto* bytes = static_cast<std::uint8_t*>(info);
    DWORD assigned = static_cast<DWORD>(live.size());
    std::memcpy(bytes, &assigned, sizeof assigned);
    std::memcpy(bytes + sizeof(DWORD), &listed, sizeof listed);
    std::memcpy(bytes + head, live.data(), listed * sizeof(std::uintptr_t));
    if (return_length) *return_length = head + listed * static_cast<DWORD>(sizeof(std::uintptr_t));
    if (listed < assigned) {
        SetLastError(ERROR_MORE_DATA);
        return 0;
    }
    return 1;
}

BOOL AssignProcessToJobObject(HANDLE job, HANDLE process) {
    auto j = handle_as<JobObject>(job);
    auto p = handle_as<ProcessObject>(process);
    if (!j || !p) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // Both rights must be present; having one of them is not enough.
    if ((p->access & (PROCESS_SET_QUOTA | PROCESS_TERMINATE)) != (PROCESS_SET_QUOTA | PROCESS_TERMINATE) ||
        !same_process(p->pid, p->start)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    std::lock_guard<std::mutex> g(j->lock);
    // Members are added only here, so a process started by a member is not in the job unless it is
    // assigned too. Ended members stay in the list and are filtered out when it is read.
    j->members.emplace_back(p->pid, p->start);
    return 1;
}

}  // namespace win
