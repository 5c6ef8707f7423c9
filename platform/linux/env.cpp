#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/win_env.h"
#include "sim/vesk_sim.h"

namespace fs = std::filesystem;

namespace win {

namespace {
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

std::string system_program(const std::string& name) {
    static const char* known[] = {"powershell", "powercfg", "sc", "nvidia-smi", "MdSched.exe"};
    bool ok = false;
    for (const char* k : known) ok = ok || name == k;
    if (!ok) return "";
    // A profile can leave a program out, as on a machine where it is not installed.
    for (const Rec& absent : rec::as_list(sim::flag("absent_programs"))) {
        if (absent.is_string() && absent.get<std::string>() == name) return "";
    }
    fs::path p = fs::path(sysbin_dir()) / name;
    std::error_code ec;
    if (!fs::exists(p, ec)) return "";
    return p.string();
}

DWORD GetSystemDirectoryW(char16_t* buffer, DWORD size) {
    static const std::u16string dir = u"C:\\Windows\\System32";
    const auto n = static_cast<DWORD>(dir.size());
    if (!buffer || size <= n) return n + 1;
    dir.copy(buffer, n);
    buffer[n] = 0;
    return n;
}

}  // namespace win
