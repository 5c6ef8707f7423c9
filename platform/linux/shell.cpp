// shell32 and the loader. The profile's machine.json decides the answers: "admin" (true or
// false) for IsUserAnAdmin, and "missing_functions", a list of function names that the
// loader does not find (as on a Windows build that lacks them).
#include <unistd.h>

#include <mutex>
#include <optional>
#include <thread>

#include "core/vesk_text.h"
#include "platform/win_env.h"
#include "platform/win_handles.h"
#include "platform/win_process.h"
#include "platform/win_shell.h"
#include "sim/vesk_sim.h"

namespace win {

namespace {

struct ModuleObject : HandleObject {
    std::string name;
};

std::mutex& id_lock() {
    static std::mutex m;
    return m;
}
std::u16string& app_id() {
    static std::u16string id;
    return id;
}

BOOL is_user_an_admin() {
    Rec a = sim::flag("admin");
    return a.is_boolean() ? (a.get<bool>() ? 1 : 0) : 1;
}

LONG set_app_id(const std::u16string& id) {
    std::lock_guard<std::mutex> g(id_lock());
    app_id() = id;
    return 0;
}

bool missing(const std::string& fn) {
    if (fn == "IsUserAnAdmin" && rec::str(sim::flag("admin")) == "unavailable") return true;
    for (const Rec& m : rec::as_list(sim::flag("missing_functions")))
        if (m.is_string() && m.get<std::string>() == fn) return true;
    return false;
}

std::string module_key(const std::string& name) {
    std::string n = vtext::lower(name);
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".dll") == 0) n.resize(n.size() - 4);
    return n;
}

std::mutex& shell_lock() {
    static std::mutex m;
    return m;
}
std::function<bool(const std::string&, const std::string&)>& shell_recorder() {
    static std::function<bool(const std::string&, const std::string&)> r;
    return r;
}

// A program of the system folder (GetSystemDirectoryW) opened by the shell: started from
// its place on this platform, the stand-in folder, without waiting for it. None for a file
// outside the system folder.
std::optional<std::intptr_t> open_system_program(const std::string& verb, const std::string& file) {
    const std::string prefix = "c:\\windows\\system32\\";
    if (vtext::lower(file).rfind(prefix, 0) != 0) return std::nullopt;
    if (!verb.empty() && verb != "open") return 31;  // SE_ERR_NOASSOC
    std::string exe = system_program(file.substr(prefix.size()));
    if (exe.empty()) return 2;  // ERROR_FILE_NOT_FOUND
    Child::Options o;
    o.pipe_stdout = false;
    o.end_with_parent = false;
    auto child = Child::start({exe}, o);
    if (!child) return 2;
    std::shared_ptr<Child> shared(std::move(child));
    std::thread([shared] { shared->wait(-1); }).detach();
    return 42;
}

}  // namespace

std::intptr_t ShellExecuteW(std::uintptr_t, const std::string& verb, const std::string& file,
                            const std::string&, const std::string&, int) {
    std::function<bool(const std::string&, const std::string&)> rec;
    {
        std::lock_guard<std::mutex> g(shell_lock());
        rec = shell_recorder();
    }
    if (rec) return rec(verb, file) ? 42 : 2;  // 2: ERROR_FILE_NOT_FOUND
    if (file.empty()) return 2;
    if (auto r = open_system_program(verb, file)) return *r;
    // The desktop's opener, from its fixed place; it returns at once and the document opens
    // in the program the desktop associates with it.
    const char* opener = "/usr/bin/xdg-open";
    if (::access(opener, X_OK) != 0) return 31;  // SE_ERR_NOASSOC
    Child::Options o;
    o.pipe_stdout = false;
    o.end_with_parent = false;
    auto child = Child::start({opener, file}, o);
    if (!child) return 2;
    std::shared_ptr<Child> shared(std::move(child));
    std::thread([shared] { shared->wait(-1); }).detach();
    return 42;
}

void set_shell_recorder(std::function<bool(const std::string& verb, const std::string& file)> recorder) {
    std::lock_guard<std::mutex> g(shell_lock());
    shell_recorder() = std::move(recorder);
}

HMODULE LoadLibraryW(const std::string& name) {
    std::string key = module_key(name);
    if (key != "shell32") {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    auto obj = std::make_shared<ModuleObject>();
    obj->name = key;
    return register_handle(obj);
}

BOOL FreeLibrary(HMODULE module) {
    if (!handle_as<ModuleObject>(module)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return CloseHandle(module);
}

void* GetProcAddress(HMODULE module, const std::string& name) {
    auto m = handle_as<ModuleObject>(module);
    if (!m || missing(name)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    if (m->name == "shell32") {
        if (name == "IsUserAnAdmin") return reinterpret_cast<void*>(&is_user_an_admin);
        if (name == "SetCurrentProcessExplicitAppUserModelID") return reinterpret_cast<void*>(&set_app_id);
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

std::u16string current_app_user_model_id() {
    std::lock_guard<std::mutex> g(id_lock());
    return app_id();
}

}  // namespace win
