#include "sim/vesk_sim.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/vesk_text.h"

namespace fs = std::filesystem;

namespace vesk_sim {

std::string profile_dir() {
    const char* v = std::getenv("VESK_SIM_MACHINE");
    // A variable that is set but empty counts as unset.
    if (v && *v) return v;
    return VESK_DEFAULT_PROFILE;
}

std::string path(const std::string& rel) {
    return (fs::path(profile_dir()) / rel).string();
}

std::string run_dir() {
    fs::path p = fs::path(profile_dir()) / "run";
    std::error_code ec;
    // A failure to create the folder is not reported here; it shows when a caller opens a file in
    // it.
    fs::create_directories(p, ec);
    return p.string();
}

std::optional<std::string> read(const std::string& rel) {
    std::ifstream f(path(rel), std::ios::binary);
    if (!f) return std::nullopt;
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::optional<Rec> read_json(const std::string& rel) {
    auto bytes = read(rel);
    if (!bytes) return std::nullopt;
    return rec::parse(*bytes);
}

Rec machine() {
    auto m = read_json("machine.json");
    // Falling back to an empty object lets flag look up a key whatever the file holds.
    if (!m || !m->is_object()) return Rec::object();
    return *m;
}

Rec flag(const std::string& key) {
    return rec::get(machine(), key);
}

std::string hex_bytes(const std::string& hex) {
    std::string out;
    int hi = -1;
    for (char c : hex) {
        int v = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
        if (v < 0) continue;
        // Digits pair up across skipped characters: "4 8 69 7" gives 0x48 and 0x69, and the last
        // 7, having no partner, is dropped.
        if (hi < 0) {
            hi = v;
        } else {
            out += static_cast<char>(hi * 16 + v);
            hi = -1;
        }
    }
    return out;
}

void log_call(const std::string& program, const std::vector<std::string>& argv) {
    Rec line = {{"program", program}, {"argv", argv}, {"pid", static_cast<int>(::getpid())}};
    // Arguments may hold bytes that are not UTF-8; `replace` substitutes them where dump would
    // otherwise throw. The indent of -1 keeps the record on one line, as calls reads by line.
    std::string text = line.dump(-1, ' ', false, Rec::error_handler_t::replace) + "\n";
    std::string file = (fs::path(run_dir()) / "calls.jsonl").string();
    // One write of the whole line in append mode, so calls from parallel processes do not mix.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ssize_t n = ::write(fd, text.data(), text.size());
    (void)n;
    ::close(fd);
}

std::vector<Rec> calls(const std::string& program) {
    std::vector<Rec> out;
    // The path comes from profile_dir, not run_dir, so reading the log does not create the folder;
    // with no log the list is empty.
    std::ifstream f((fs::path(profile_dir()) / "run" / "calls.jsonl").string());
    std::string line;
    while (std::getline(f, line)) {
        auto r = rec::parse(line);
        if (!r) continue;
        if (program.empty() || rec::str(rec::get(*r, "program")) == program) out.push_back(*r);
    }
    return out;
}

}  // namespace vesk_sim
