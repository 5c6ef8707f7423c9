#include "tests/testkit/testkit.h"

#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include <QtGlobal>

#include "app/ui_files.h"
#include "platform/win_env.h"
#include "tests/testkit/processes.h"

namespace fs = std::filesystem;

namespace testkit {

namespace {
const char* kVars[] = {"LOCALAPPDATA", "TEMP", "TMP", "VESK_SIM_MACHINE"};

// The processes this one started that still run with VESK_SIM_MACHINE at `profile`.
std::vector<pid_t> children_on(const std::string& profile) {
    std::vector<pid_t> out;
    const std::string want = "VESK_SIM_MACHINE=" + profile;
    const int me = static_cast<int>(::getpid());
    for (const Process& p : processes()) {
        if (p.parent != me || p.state == 'Z') continue;
        std::istringstream env(read_file("/proc/" + std::to_string(p.pid) + "/environ"));
        for (std::string entry; std::getline(env, entry, '\0');)
            if (entry == want) {
                out.push_back(static_cast<pid_t>(p.pid));
                break;
            }
    }
    return out;
}

// Ends what still runs of the processes started on a sandbox's profile: stand-in programs
// and workers that the program's own threads started and that nobody waits for once the
// test is over. Left running they would write into the sandbox after it is removed, and
// make it again. A child leads a process group of its own, which ends with it.
void end_children_on(const std::string& profile) {
    for (int round = 0; round < 5; ++round) {
        const std::vector<pid_t> left = children_on(profile);
        if (left.empty()) return;
        for (pid_t p : left) {
            ::kill(-p, SIGKILL);
            ::kill(p, SIGKILL);
        }
    }
}

// The sandboxes this process made, removed once more when it ends: a thread of the
// program that outlived its test may still have written into one after its removal.
struct Made {
    std::mutex m;
    std::vector<std::string> roots;
    ~Made() {
        std::lock_guard<std::mutex> g(m);
        for (const std::string& root : roots) {
            end_children_on(root + "/profile");
            std::error_code ec;
            fs::remove_all(root, ec);
        }
    }
};
Made& made() {
    static Made m;
    return m;
}
}  // namespace

Sandbox::Sandbox(const std::string& profile) {
    {
        Made& m = made();
        std::lock_guard<std::mutex> g(m.m);
        m.roots.push_back(root());
    }
    for (const char* v : kVars) {
        const char* old = std::getenv(v);
        saved_env_.emplace_back(v, old ? old : std::string("\x01"));
    }
    fs::path src = fs::path(VESK_PROFILES) / profile;
    if (!fs::is_directory(src)) src = fs::path(VESK_TEST_DATA) / profile;
    fs::create_directories(this->profile());
    if (fs::is_directory(src))
        fs::copy(src, this->profile(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::remove_all(fs::path(this->profile()) / "run");
    fs::create_directories(local());
    fs::create_directories(temp());
    setenv("LOCALAPPDATA", local().c_str(), 1);
    setenv("TEMP", temp().c_str(), 1);
    setenv("TMP", temp().c_str(), 1);
    setenv("VESK_SIM_MACHINE", this->profile().c_str(), 1);
    ui::init_paths();
    ui::log_restart();
}

Sandbox::~Sandbox() {
    for (auto& [k, v] : saved_env_) {
        if (v == "\x01")
            unsetenv(k.c_str());
        else
            setenv(k.c_str(), v.c_str(), 1);
    }
    ui::init_paths();
    // No process started from here on gets this profile; those that still have it end
    // before the folder goes (the temporary folder is removed after this body).
    end_children_on(profile());
}

std::string Sandbox::root() const {
    return dir_.path().toStdString();
}
std::string Sandbox::profile() const {
    return root() + "/profile";
}
std::string Sandbox::local() const {
    return root() + "/local";
}
std::string Sandbox::temp() const {
    return root() + "/temp";
}
std::string Sandbox::path(const std::string& rel) const {
    return root() + "/" + rel;
}

void Sandbox::write_profile(const std::string& rel, const std::string& bytes) const {
    write_file(profile() + "/" + rel, bytes);
}

void Sandbox::set_machine(const Rec& values) const {
    std::string file = profile() + "/machine.json";
    Rec m = Rec::object();
    if (fs::exists(file)) {
        if (auto r = rec::parse(read_file(file)); r && r->is_object()) m = *r;
    }
    for (auto it = values.begin(); it != values.end(); ++it) m[it.key()] = it.value();
    write_file(file, m.dump(2));
}

void Sandbox::set_ps_rules(const Rec& rules) const {
    write_profile("powershell/answers.json", rules.dump(2));
}

void Sandbox::clear_ps_rules() const {
    fs::remove_all(fs::path(profile()) / "powershell" / "rules");
}

SmallDisk::SmallDisk(const std::string& folder, int kib) : folder_(folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::string opts = "size=" + std::to_string(kib) + "k,mode=0755";
    if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, opts.c_str()) == 0) {
        mounted_ = true;
    } else {
        why_ = std::string("a small file system could not be mounted for this test (") +
               std::strerror(errno) + "; it needs root)";
    }
}

SmallDisk::~SmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

void SmallDisk::fill() const {
    std::FILE* f = std::fopen((folder_ + "/.filler").c_str(), "ab");
    if (!f) return;
    std::setvbuf(f, nullptr, _IONBF, 0);
    static const char block[4096] = {};
    while (std::fwrite(block, 1, sizeof block, f) == sizeof block) {
    }
    // The last partial block too: tmpfs counts whole pages.
    while (std::fwrite(block, 1, 1, f) == 1) {
    }
    std::fclose(f);
}

FileSizeLimit::FileSizeLimit(long long bytes) {
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    old_cur_ = static_cast<long long>(old.rlim_cur);
    old_max_ = static_cast<long long>(old.rlim_max);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit now = old;
    now.rlim_cur = static_cast<rlim_t>(bytes);
    ::setrlimit(RLIMIT_FSIZE, &now);
}

FileSizeLimit::~FileSizeLimit() {
    rlimit old{static_cast<rlim_t>(old_cur_), static_cast<rlim_t>(old_max_)};
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler_);
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

Rec json(const QString& text) {
    auto r = rec::parse(text.toStdString());
    if (!r) qFatal("bad JSON in a test row: %s", qPrintable(text));
    return *r;
}

std::string app_exe() {
    return VESK_APP_EXE;
}
std::string data_dir() {
    return VESK_TEST_DATA;
}
void use_app_exe() {
    win::set_program_path(app_exe());
}

}  // namespace testkit
