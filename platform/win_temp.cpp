/*
 * Names temporary files by kind and process id, keeps their paths in one process-wide set and
 * removes them. A path enters the set when it is handed out, before its file need exist, and
 * leaves it on a drop or at the close. The sweep ignores the set and judges each folder entry by
 * the id in its name. The mutex guards the set alone; files are deleted outside it.
 */
#include "platform/win_temp.h"

#include <filesystem>
#include <mutex>
#include <set>

#include "platform/win_env.h"
#include "platform/win_handles.h"
#include "platform/win_process.h"
#include "platform/win_toolhelp.h"

namespace fs = std::filesystem;

namespace win {

namespace {

std::mutex& list_lock() {
    static std::mutex m;
    return m;
}
std::set<std::string>& listed() {
    static std::set<std::string> files;
    return files;
}

// Paths as UTF-8 text and back, on every platform.
fs::path path_of(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}
std::string text_of(const fs::path& p) {
    std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

fs::path temp_folder() {
    return path_of(env("TEMP").value_or("."));
}

bool is_running(DWORD pid) {
    if (pid == GetCurrentProcessId()) return true;
    // The handle only proves that the id exists, so it is closed at once; a failure other than
    // access denied counts as not running.
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, 0, pid);
    if (h) {
        CloseHandle(h);
        return true;
    }
    // A process that may not be opened still runs.
    return GetLastError() == ERROR_ACCESS_DENIED;
}

}  // namespace

std::string own_temp_path(const TempKind& kind) {
    std::string name = std::string(kind.prefix) + std::to_string(GetCurrentProcessId()) + kind.suffix;
    std::string path = text_of(temp_folder() / path_of(name));
    std::lock_guard<std::mutex> g(list_lock());
    listed().insert(path);
    return path;
}

void drop_temp_file(const std::string& path) {
    std::error_code ec;
    fs::remove(path_of(path), ec);
    std::lock_guard<std::mutex> g(list_lock());
    listed().erase(path);
}

int remove_own_temp_files() {
    std::set<std::string> files;
    {
        std::lock_guard<std::mutex> g(list_lock());
        // Swapping empties the shared set, so a second call finds nothing to remove.
        files.swap(listed());
    }
    int count = 0;
    for (const std::string& f : files) {
        std::error_code ec;
        if (fs::remove(path_of(f), ec)) ++count;
    }
    return count;
}

int sweep_stale_temp_files(const TempKind& kind) {
    const std::string prefix = kind.prefix, suffix = kind.suffix;
    int count = 0;
    std::error_code ec;
    for (fs::directory_iterator it(temp_folder(), ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = text_of(it->path().filename());
        // The length test keeps the offsets below from wrapping and demands a character between
        // prefix and suffix: with 13 and 4 characters, a name of 17 is skipped.
        if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        // Ten digits cannot overflow stoull; 9999999999 passes here but fails the 32-bit range
        // test, which must come before the cast.
        if (digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        unsigned long long pid = std::stoull(digits);
        if (pid > 0xFFFFFFFFull || is_running(static_cast<DWORD>(pid))) continue;
        std::error_code rm;
        // The separate error code keeps one failed removal from ending the loop.
        if (it->is_regular_file(rm) && fs::remove(it->path(), rm)) ++count;
    }
    return count;
}

}  // namespace win
