#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include <QString>

#include "platform/win_env.h"
#include "sim/vesk_sim.h"

namespace fs = std::filesystem;

namespace win {

namespace {
// A variable that is set but empty counts as unset, so callers go on to their next source.
std::optional<std::string> real(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

std::optional<std::string> home() {
    if (auto h = real("HOME")) return h;
    if (passwd* pw = getpwuid(getuid())) {
        if (pw->pw_dir && *pw->pw_dir) return std::string(pw->pw_dir);
    }
    return std::nullopt;
}

// The lock and the override live inside functions, so they exist from their first use, whatever
// the order of static initialization.
std::mutex& path_lock() {
    static std::mutex m;
    return m;
}
std::string& program_override() {
    static std::string p;
    return p;
}
}  // namespace

std::optional<std::string> env(const std::string& name) {
    // A variable really set under the Windows name wins over the mapping below.
    if (auto v = real(name.c_str())) return v;
    if (name == "LOCALAPPDATA") {
        if (auto x = real("XDG_DATA_HOME")) return x;
        if (auto h = real("HOME")) return *h + "/.local/share";
        return std::nullopt;
    }
    if (name == "APPDATA") {
        if (auto x = real("XDG_CONFIG_HOME")) return x;
        if (auto h = real("HOME")) return *h + "/.config";
        return std::nullopt;
    }
    if (name == "TEMP" || name == "TMP") {
        if (auto t = real("TMPDIR")) return t;
        return std::string("/tmp");
    }
    if (name == "USERPROFILE") return home();
    if (name == "USERNAME") {
        if (auto u = real("USER")) return u;
        if (passwd* pw = getpwuid(getuid())) return std::string(pw->pw_name);
        return std::nullopt;
    }
    return std::nullopt;
}

std::string program_path() {
    {
        // The result is copied while the lock is held, so a concurrent set_program_path cannot
        // change the string midway.
        std::lock_guard<std::mutex> g(path_lock());
        if (!program_override().empty()) return program_override();
    }
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

std::string program_dir() {
    return fs::path(program_path()).parent_path().string();
}

void set_program_path(const std::string& path) {
    std::lock_guard<std::mutex> g(path_lock());
    program_override() = path;
}

std::string sysbin_dir() {
    // Beside an installed program first, else the build tree's stand-in folder.
    fs::path beside = fs::path(program_dir()) / "sysbin";
    std::error_code ec;
    if (fs::is_directory(beside, ec)) return beside.string();
    return VESK_SYSBIN_DIR;
}

namespace {

// A profile can leave a program out, as on a machine where it is not installed.
bool absent(const std::string& name) {
    for (const Rec& a : rec::as_list(sim::flag("absent_programs")))
        if (a.is_string() && a.get<std::string>() == name) return true;
    return false;
}

// Where the profile installs a program instead of its system folder, or "".
std::string moved_to(const std::string& name) {
    return rec::str(rec::get(sim::flag("program_locations"), name));
}

std::string existing(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec) ? p.string() : "";
}

}  // namespace

std::string system_program(const std::string& name) {
    static const char* known[] = {"powershell", "powercfg", "sc", "nvidia-smi", "MdSched.exe"};
    bool ok = false;
    for (const char* k : known) ok = ok || name == k;
    // A moved program is no longer in its system folder, so this lookup gives "" for it;
    // program_at finds it by its full path.
    if (!ok || absent(name) || !moved_to(name).empty()) return "";
    return existing(fs::path(sysbin_dir()) / name);
}

std::string program_at(const std::string& windows_path) {
    struct Place {
        const char* windows;  // the fixed location
        const char* name;     // the program installed there
        const char* host;     // its stand-in, under the stand-in folder
        bool system;          // the program's System32 location
    };
    static const Place places[] = {
        {"C:\\Windows\\System32\\nvidia-smi.exe", "nvidia-smi", "nvidia-smi", true},
        {"C:\\Program Files\\NVIDIA Corporation\\NVSMI\\nvidia-smi.exe", "nvidia-smi", "NVSMI/nvidia-smi",
         false},
    };
    const QString wanted = QString::fromStdString(windows_path);
    for (const Place& p : places) {
        if (wanted.compare(QLatin1String(p.windows), Qt::CaseInsensitive) != 0) continue;
        if (absent(p.name)) return "";
        const QString installed = QString::fromStdString(moved_to(p.name));
        const bool here =
            installed.isEmpty() ? p.system : installed.compare(wanted, Qt::CaseInsensitive) == 0;
        return here ? existing(fs::path(sysbin_dir()) / p.host) : "";
    }
    return "";
}

DWORD GetSystemDirectoryW(char16_t* buffer, DWORD size) {
    static const std::u16string dir = u"C:\\Windows\\System32";
    const auto n = static_cast<DWORD>(dir.size());
    // The folder has 19 characters, so a buffer of 19 is refused with 20, the size that includes
    // the terminator. With 20 or more, the text is written and 19 is returned.
    if (!buffer || size <= n) return n + 1;
    dir.copy(buffer, n);
    buffer[n] = 0;
    return n;
}

}  // namespace win
