// vesk_sensors.exe, the stand-in of the outside sensor reader. It speaks the reader's
// protocol: "vesk_sensors.exe --loop <ms>" prints one JSON object per interval on standard
// output, {"sensors": [{"hw", "hwtype", "type", "name", "value", "min", "max"}, ...]};
// without "--loop" it prints one line and ends.
//
// What it prints comes from the machine profile:
// - sensors/lines.jsonl: lines printed as they stand, one per interval, in order, starting
//   again at the first after the last; an empty file prints nothing (a reader that hangs).
//   sensors/reader.json {"repeat": false, "exit": 3} ends the reader with that exit code
//   after the last line instead. Without the sensor driver the processor temperatures are
//   left out of the lines that are sensor lists; other lines are printed unchanged.
// - otherwise the hardware monitor tree (sensors/hwmon/ of the profile when it holds a
//   recorded one, else the host's /sys/class/hwmon), with the processor's load from
//   /proc/stat. Processor temperatures need the sensor driver: without a PawnIO service in
//   the profile's sc.json the reader leaves them out, as the real reader does.
// It is a program of its own, not a name of the multi-call stand-in, because the
// leftover-reader sweep finds readers by the file name of their executable.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/vesk_format.h"
#include "core/vesk_record.h"
#include "core/vesk_text.h"
#include "sim/standins/services.h"
#include "sim/vesk_sim.h"

namespace fs = std::filesystem;

namespace {

bool write_line(const std::string& line) {
    std::string bytes = line + "\n";
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(1, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;  // the reading side has gone
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return vtext::strip(ss.str());
}

std::optional<double> number_file(const fs::path& p) {
    std::error_code ec;
    if (!fs::exists(p, ec)) return std::nullopt;
    return numfmt::parse_double(slurp(p));
}

std::string cpu_model() {
    std::ifstream f("/proc/cpuinfo");
    std::string line;
    while (std::getline(f, line)) {
        if (vtext::starts_with(line, "model name")) {
            auto colon = line.find(':');
            if (colon != std::string::npos) return vtext::strip(line.substr(colon + 1));
        }
    }
    return "CPU";
}

bool driver_present() {
    const Rec services = standins::installed_services();
    for (auto it = services.begin(); it != services.end(); ++it)
        if (vtext::lower(it.key()) == "pawnio") return true;
    return false;
}

// A recorded line without its processor temperature records, as the reader prints it when
// the sensor driver is missing; a line that is not a sensor list stays as it is.
std::string without_cpu_temperatures(const std::string& line) {
    auto parsed = rec::parse(line);
    if (!parsed || !parsed->is_object() || !rec::get(*parsed, "sensors").is_array()) return line;
    Rec kept = Rec::array();
    bool dropped = false;
    for (const Rec& r : (*parsed)["sensors"]) {
        if (rec::get(r, "hwtype") == Rec("Cpu") && rec::get(r, "type") == Rec("Temperature")) {
            dropped = true;
            continue;
        }
        kept.push_back(r);
    }
    if (!dropped) return line;
    (*parsed)["sensors"] = kept;
    return parsed->dump();
}

// One chip of the monitor tree as the reader names it.
struct Chip {
    std::string hw, hwtype;
    std::map<std::string, std::string> names;  // the chip's own labels to sensor names
};

Chip chip_for(const std::string& driver, const fs::path& dir, const std::string& cpu) {
    if (driver == "coretemp" || driver == "k10temp" || driver == "zenpower")
        return {
            cpu,
            "Cpu",
            {{"Package id 0", "CPU Package"}, {"Tctl", "Core (Tctl/Tdie)"}, {"Tdie", "Core (Tctl/Tdie)"}}};
    if (driver == "amdgpu")
        return {"AMD Radeon Graphics",
                "GpuAmd",
                {{"edge", "GPU Core"}, {"junction", "GPU Hot Spot"}, {"mem", "GPU Memory"}}};
    if (driver == "nouveau") return {"NVIDIA Graphics", "GpuNvidia", {{"temp1", "GPU Core"}}};
    if (driver == "nvme" || driver == "drivetemp") {
        std::string model = slurp(dir / "device" / "model");
        return {model.empty() ? "Drive" : model, "Storage", {{"Composite", "Temperature"}}};
    }
    if (vtext::starts_with(driver, "BAT")) return {"Battery", "Battery", {}};
    if (driver == "acpitz") return {"ACPI thermal zone", "Motherboard", {}};
    return {driver, "Motherboard", {}};
}

// The sensor name for "Core N" of the processor chips: "CPU Core #<N+1>".
std::string sensor_name(const Chip& chip, const std::string& label, const std::string& fallback) {
    auto it = chip.names.find(label.empty() ? fallback : label);
    if (it != chip.names.end()) return it->second;
    if (chip.hwtype == "Cpu" && vtext::starts_with(label, "Core ")) {
        if (auto n = numfmt::parse_int(label.substr(5))) return "CPU Core #" + std::to_string(*n + 1);
    }
    return label.empty() ? fallback : label;
}

int natural_index(const std::string& name) {
    std::string digits;
    for (char c : name)
        if (c >= '0' && c <= '9') digits += c;
    return digits.empty() ? -1 : std::stoi(digits);
}

class Monitor {
  public:
    Monitor() : cpu_(cpu_model()), cpu_temps_(driver_present()) {
        fs::path recorded = sim::path("sensors/hwmon");
        std::error_code ec;
        root_ = fs::is_directory(recorded, ec) ? recorded : fs::path("/sys/class/hwmon");
    }

    Rec line() {
        Rec list = Rec::array();
        std::vector<fs::path> chips;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(root_, ec)) chips.push_back(e.path());
        std::sort(chips.begin(), chips.end(), [](const fs::path& a, const fs::path& b) {
            return natural_index(a.filename().string()) < natural_index(b.filename().string());
        });
        for (const auto& dir : chips) add_chip(list, dir);
        if (auto load = cpu_load()) add(list, cpu_, "Cpu", "Load", "CPU Total", *load);
        return Rec{{"sensors", list}};
    }

  private:
    void add(Rec& list, const std::string& hw, const std::string& hwtype, const std::string& type,
             const std::string& name, double value) {
        std::string key = hw + '\x1f' + type + '\x1f' + name;
        auto& mm = seen_[key];
        if (!mm.first || value < *mm.first) mm.first = value;
        if (!mm.second || value > *mm.second) mm.second = value;
        list.push_back(Rec{{"hw", hw},
                           {"hwtype", hwtype},
                           {"type", type},
                           {"name", name},
                           {"value", value},
                           {"min", *mm.first},
                           {"max", *mm.second}});
    }

    void add_chip(Rec& list, const fs::path& dir) {
        std::string driver = slurp(dir / "name");
        if (driver.empty()) return;
        Chip chip = chip_for(driver, dir, cpu_);
        struct Input {
            std::string kind;
            int n;
        };
        std::vector<Input> inputs;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec)) {
            std::string f = e.path().filename().string();
            for (const char* kind : {"temp", "fan", "in", "power"}) {
                std::string k = kind;
                std::string suffix = k == "power" ? "_average" : "_input";
                if (vtext::starts_with(f, k) && f.size() > k.size() + suffix.size() &&
                    f.compare(f.size() - suffix.size(), suffix.size(), suffix) == 0) {
                    auto n = numfmt::parse_int(f.substr(k.size(), f.size() - k.size() - suffix.size()));
                    if (n) inputs.push_back({k, static_cast<int>(*n)});
                }
            }
        }
        std::sort(inputs.begin(), inputs.end(), [](const Input& a, const Input& b) {
            return a.kind != b.kind ? a.kind > b.kind : a.n < b.n;  // temperatures first
        });
        for (const auto& in : inputs) {
            std::string base = in.kind + std::to_string(in.n);
            std::string label = slurp(dir / (base + "_label"));
            if (in.kind == "temp") {
                if (chip.hwtype == "Cpu" && !cpu_temps_) continue;
                auto v = number_file(dir / (base + "_input"));
                std::string fallback = chip.names.count(base) ? base : "Temperature #" + std::to_string(in.n);
                if (v)
                    add(list, chip.hw, chip.hwtype, "Temperature", sensor_name(chip, label, fallback),
                        *v / 1000.0);
            } else if (in.kind == "fan") {
                auto v = number_file(dir / (base + "_input"));
                if (v)
                    add(list, chip.hw, chip.hwtype, "Fan",
                        label.empty() ? "Fan #" + std::to_string(in.n) : label, *v);
            } else if (in.kind == "in") {
                auto v = number_file(dir / (base + "_input"));
                if (v)
                    add(list, chip.hw, chip.hwtype, "Voltage",
                        label.empty() ? "Voltage #" + std::to_string(in.n) : label, *v / 1000.0);
            } else {
                auto v = number_file(dir / (base + "_average"));
                if (v)
                    add(list, chip.hw, chip.hwtype, "Power",
                        label.empty() ? "Power #" + std::to_string(in.n) : label, *v / 1e6);
            }
        }
    }

    std::optional<double> cpu_load() {
        std::ifstream f("/proc/stat");
        std::string label;
        std::uint64_t v[8] = {};
        if (!(f >> label) || label != "cpu") return std::nullopt;
        for (auto& x : v) f >> x;
        std::uint64_t idle = v[3] + v[4], total = 0;
        for (auto x : v) total += x;
        std::optional<double> out;
        if (last_total_ && total > *last_total_) {
            double dt = static_cast<double>(total - *last_total_);
            out = numfmt::round_to(100.0 * (dt - static_cast<double>(idle - last_idle_)) / dt, 1);
        }
        last_total_ = total;
        last_idle_ = idle;
        return out;
    }

    std::string cpu_;
    bool cpu_temps_;
    fs::path root_;
    std::map<std::string, std::pair<std::optional<double>, std::optional<double>>> seen_;
    std::optional<std::uint64_t> last_total_;
    std::uint64_t last_idle_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv, argv + argc);
    sim::log_call("vesk_sensors.exe", args);
    bool loop = args.size() >= 3 && args[1] == "--loop";
    long interval = 1000;
    if (loop) {
        auto ms = numfmt::parse_int(args[2]);
        if (!ms || *ms <= 0) return 2;
        interval = static_cast<long>(std::min<std::int64_t>(*ms, 3600000));
    }
    auto pause = [interval] { std::this_thread::sleep_for(std::chrono::milliseconds(interval)); };

    if (auto recorded = sim::read("sensors/lines.jsonl")) {
        std::vector<std::string> lines;
        for (auto& l : vtext::split_lines(*recorded))
            if (!vtext::strip(l).empty()) lines.push_back(l);
        Rec opts = sim::read_json("sensors/reader.json").value_or(Rec::object());
        bool repeat = rec::get(opts, "repeat", true) != Rec(false);
        int exit_code = static_cast<int>(rec::whole(rec::get(opts, "exit")).value_or(0));
        const bool cpu_temps = driver_present();
        for (std::size_t i = 0;; ++i) {
            if (!lines.empty()) {
                if (i == lines.size()) {
                    if (!repeat) return exit_code;
                    i = 0;
                }
                if (!write_line(cpu_temps ? lines[i] : without_cpu_temperatures(lines[i]))) return 0;
            }
            if (!loop) return 0;
            pause();
        }
    }
    Monitor monitor;
    for (;;) {
        if (!write_line(rec::dumps(monitor.line()))) return 0;
        if (!loop) return 0;
        pause();
    }
}
