/*
 * Runs the sensor reader as a child process and turns its output lines into record lists that
 * other threads can query. start() finds and launches the reader, then a daemon thread feeds its
 * lines to State::handle_line, which smooths temperatures and swaps in a finished list. The query
 * methods take that list under a lock and pick processor or graphics temperatures from it. The
 * thread shares ownership of State and holds its own pipe handle, so it can outlast the service
 * object. The remaining functions locate the program's files, query the driver's service, end
 * leftover readers and tie a new reader's life to the program's.
 */
#include "sensors/vesk_sensor_service.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

#include <QString>

#include "core/vesk_clock.h"
#include "core/vesk_guard.h"
#include "core/vesk_text.h"
#include "platform/win_env.h"
#include "platform/win_handles.h"
#include "platform/win_pipes.h"
#include "platform/win_toolhelp.h"

namespace fs = std::filesystem;

namespace vesk_sensor_service {

// The null test covers an unset variable, for which getenv returns null. Texts such as "true" or
// "1 " leave the simulation off.
bool _no_pawnio_value(const char* value) {
    return value && std::string(value) == "1";
}

// Acts in two places: handle_line drops processor temperatures and pawnio_installed answers false.
const bool SIM_NO_PAWNIO = _no_pawnio_value(std::getenv("VESK_SIM_NO_PAWNIO"));

// Windows closes this handle when the program ends, and closing a job's last handle ends the
// processes in it. Closing it earlier would end a running reader.
win::HANDLE _JOB = 0;

namespace {

const char* const READER = "vesk_sensors.exe";
const char* const INSTALLER = "PawnIO_setup.exe";

double wall_now() {
    return static_cast<double>(vclock::now().toMSecsSinceEpoch()) / 1000.0;
}

// A member that a reader tests: its absence is a failure of the reading.
const Rec& need(const Rec& r, const char* key) {
    // The test has to come before the lookup, because [] on a const record cannot add a missing
    // member.
    if (!r.is_object() || !r.contains(key))
        throw std::runtime_error(std::string("sensor record has no \"") + key + "\"");
    return r[key];
}
bool is_text(const Rec& v, std::string_view want) {
    return v.is_string() && v.get_ref<const std::string&>() == want;
}
const std::string& need_text(const Rec& r, const char* key) {
    const Rec& v = need(r, key);
    if (!v.is_string())
        throw std::runtime_error(std::string("sensor record's \"") + key + "\" is not a text");
    return v.get_ref<const std::string&>();
}

// Processor temperature records that count: type "Temperature" of hardware "Cpu", not a
// distance-to-limit reading, with a value.
std::vector<const Rec*> cpu_selection(const std::vector<Rec>& snap) {
    // The pointers lead into `snap`, so the caller has to keep that list alive and unchanged while
    // using them. The order of the records is kept.
    std::vector<const Rec*> out;
    for (const Rec& r : snap) {
        if (!is_text(need(r, "hwtype"), "Cpu")) continue;
        if (!is_text(need(r, "type"), "Temperature")) continue;
        // Past this line the name is known to be a text, which lets cpu_temps and cpu_avg take it
        // by reference without testing again.
        if (vtext::contains(need_text(r, "name"), "Distance")) continue;
        if (need(r, "value").is_null()) continue;
        out.push_back(&r);
    }
    return out;
}

std::optional<std::string> first_existing(const std::vector<std::vector<std::string>>& rels) {
    // The program's own folder, twice over (the code's folder and the executable's), never
    // the working folder: a reader planted there would run with the program's rights.
    std::vector<std::string> bases = {_here(), win::program_dir()};
    for (const auto& base : bases) {
        // An empty or relative base would be resolved against the working folder, so it is passed
        // over.
        if (base.empty() || !fs::path(base).is_absolute()) continue;
        // The paths are tried in the order given, so the caller lists the preferred place first.
        for (const auto& rel : rels) {
            fs::path p = base;
            for (const auto& part : rel) p /= part;
            // With an error code passed in, exists() reports a failed lookup as not found instead
            // of throwing.
            std::error_code ec;
            if (fs::exists(p, ec)) return p.string();
        }
    }
    return std::nullopt;
}

}  // namespace

struct SensorService::State {
    mutable std::mutex lock;  // latest and updated
    // Starts as an empty list rather than a null pointer, so snapshot() can copy it before the
    // first line. A published list is not edited; the next line replaces the pointer.
    std::shared_ptr<const std::vector<Rec>> latest = std::make_shared<const std::vector<Rec>>();
    // Atomic because updated() reads it without the lock. It is written under the lock so that
    // fresh_snapshot sees a list together with its own time.
    std::atomic<double> updated{0.0};
    mutable std::mutex error_lock;
    std::optional<std::string> error;
    std::map<std::string, Rec> ema;  // (hw, name) -> last smoothed value; the pump's own
    int interval_ms = 1500;

    void set_error(std::optional<std::string> e) {
        std::lock_guard<std::mutex> g(error_lock);
        error = std::move(e);
    }
    void handle_line(const std::string& raw_line);
};

// Lines that are not JSON objects are ignored, while a malformed record throws. Publishing comes
// last, so a throw halfway through leaves the previous list in place.
void SensorService::State::handle_line(const std::string& raw_line) {
    std::string text = vtext::strip(vtext::utf8_lossy(raw_line));
    if (!vtext::starts_with(text, "{")) return;
    auto parsed = rec::parse(text);
    if (!parsed || !parsed->is_object()) return;
    const Rec& obj = *parsed;
    // An error line changes the error text alone; a null clears it. The list and its time stay as
    // they were, so the old readings still age out.
    if (obj.contains("error")) {
        const Rec& e = obj["error"];
        set_error(e.is_null() ? std::nullopt : std::optional<std::string>(rec::text(e)));
        return;
    }
    Rec list = rec::get(obj, "sensors");
    // A missing or empty list is published as an empty one, and the time is renewed with it.
    if (rec::is_empty(list)) list = Rec::array();
    if (!list.is_array()) throw std::runtime_error("sensor line's \"sensors\" is not a list");
    std::vector<Rec> records;
    records.reserve(list.size());
    for (Rec& r : list) {
        if (!r.is_object()) throw std::runtime_error("sensor record is not an object");
        if (SIM_NO_PAWNIO && is_text(rec::get(r, "hwtype"), "Cpu") &&
            is_text(rec::get(r, "type"), "Temperature"))
            continue;
        // Other sensors, and temperatures without a value, pass through unchanged and get no "raw"
        // member.
        if (is_text(rec::get(r, "type"), "Temperature") && !rec::get(r, "value").is_null()) {
            // dump() writes control characters as escapes, so the raw separator cannot occur in
            // either half and two different pairs cannot share a key.
            std::string key = need(r, "hw").dump() + '\x1f' + need(r, "name").dump();
            // Copied before "value" is overwritten below, because the unsmoothed number is kept as
            // "raw".
            Rec reading = r["value"];
            Rec smoothed = reading;
            auto prev = ema.find(key);
            if (prev != ema.end()) {
                if (!prev->second.is_number() || !reading.is_number())
                    throw std::runtime_error("sensor temperature is not a number");
                double p = prev->second.get<double>();
                // Moves three tenths of the way to the new reading. With 50 stored, a reading of
                // 60 gives 50 + 0.3 * 10 = 53, and a second 60 gives 53 + 0.3 * 7 = 55.1. A
                // sensor's first reading is taken as it is.
                smoothed = p + SMOOTH * (reading.get<double>() - p);
            }
            ema[key] = smoothed;
            r["raw"] = reading;
            r["value"] = smoothed;
        }
        records.push_back(std::move(r));
    }
    // The list is finished before the lock is taken, so readers wait for a pointer swap and not
    // for the parsing.
    auto published = std::make_shared<const std::vector<Rec>>(std::move(records));
    std::lock_guard<std::mutex> g(lock);
    latest = std::move(published);
    updated = wall_now();
}

// The interval is kept twice: `interval` goes onto the reader's command line, and the copy in
// State sets the age limit in fresh_snapshot. The two have to agree.
SensorService::SensorService(int interval_ms) : interval(interval_ms), st_(std::make_shared<State>()) {
    st_->interval_ms = interval_ms;
}

SensorService::~SensorService() = default;

namespace {
// Lines past MAX_LINE are dropped by the line reader; the reading goes on after them.
void pump(SensorService::State& st, win::HANDLE pipe) {
    win::PipeLineReader lines(pipe, MAX_LINE);
    std::string line;
    while (lines.next(line)) st.handle_line(line);
}
}  // namespace

// Runs the loop on the calling thread. start() calls the free function instead, so its thread
// needs no pointer to this object.
void SensorService::_pump(win::HANDLE pipe) {
    pump(*st_, pipe);
}

bool SensorService::start() {
    if (proc) return true;  // one reader per service
    std::optional<std::string> path = reader_path();
    if (!path) {
        st_->set_error("Sensor reader not found.");
        return false;
    }
    fs::path exe(*path);
    // kill_orphans lower-cases the names it finds but not its argument, so the name is lower-cased
    // here.
    kill_orphans(QString::fromStdString(exe.filename().string()).toLower().toStdString());

    win::Child::Options opts;
    opts.creation_flags = NO_WINDOW;
    opts.pipe_stdout = true;
    // Nothing here reads the error output, so it gets no pipe.
    opts.pipe_stderr = false;
    opts.end_with_parent = true;
    opts.working_dir = exe.parent_path().string();
    win::DWORD err = 0;
    std::shared_ptr<win::Child> child =
        win::Child::start({*path, "--loop", std::to_string(interval)}, opts, &err);
    if (!child) {
        // Code 0 would be worded as a success, so another code stands in for it.
        st_->set_error(win::system_message(err ? err : win::ERROR_INVALID_PARAMETER));
        return false;
    }
    proc = child;
    _kill_with_app(static_cast<win::DWORD>(child->pid()));

    // The pump reads its own copy of the pipe's read end, so it never depends on `proc`
    // or on this object: it ends when the reader's output closes.
    win::HANDLE pipe = 0;
    if (!win::DuplicateHandle(win::GetCurrentProcess(), child->stdout_pipe(), win::GetCurrentProcess(), &pipe,
                              0, 0, win::DUPLICATE_SAME_ACCESS))
        return true;
    std::shared_ptr<State> st = st_;
    guard::daemon("sensor reader", [st, pipe] {
        // Closes the duplicated handle also when handle_line throws out of the loop.
        struct Closer {
            win::HANDLE h;
            ~Closer() { win::CloseHandle(h); }
        } closer{pipe};
        pump(*st, pipe);
    });
    return true;
}

// Ending the reader closes its output, which lets the pump's loop run out. The last list remains
// for snapshot(), while the other queries stop using it once it is too old.
void SensorService::stop() {
    if (proc && proc->running()) proc->kill();
}

std::vector<Rec> SensorService::snapshot() const {
    std::shared_ptr<const std::vector<Rec>> l;
    {
        std::lock_guard<std::mutex> g(st_->lock);
        // Sharing the pointer keeps this list alive when the pump publishes a new one, so the copy
        // can be made outside the lock.
        l = st_->latest;
    }
    return *l;
}

// With an interval of 1500 ms, a list older than 4.5 s gives an empty result. So does a time of
// 0.0, which means no line has been published yet.
std::vector<Rec> SensorService::fresh_snapshot() const {
    std::shared_ptr<const std::vector<Rec>> l;
    double at = 0.0;
    {
        std::lock_guard<std::mutex> g(st_->lock);
        l = st_->latest;
        at = st_->updated;
    }
    // A reader that exited or a pump that stopped leaves its last line behind; past three
    // intervals those values are no longer live.
    if (at <= 0.0 || wall_now() - at > 3.0 * st_->interval_ms / 1000.0) return {};
    return *l;
}

std::pair<std::optional<double>, std::vector<Rec>> SensorService::cpu_temps() const {
    std::vector<Rec> snap = fresh_snapshot();
    std::optional<double> pkg;
    bool have_pkg = false;
    std::vector<Rec> cores;
    for (const Rec* r : cpu_selection(snap)) {
        const std::string& name = (*r)["name"].get_ref<const std::string&>();
        // The first of these names in list order wins; they are not ranked. The separate flag also
        // settles the choice when the chosen value gives no number, so a later record does not
        // replace it.
        if (!have_pkg && (name == "CPU Package" || name == "Core (Tctl/Tdie)" || name == "Core Max")) {
            have_pkg = true;
            pkg = rec::num((*r)["value"]);
        }
        // The records are copied because the list they point into ends with this call.
        if (vtext::starts_with(name, "CPU Core #")) cores.push_back(*r);
    }
    return {pkg, cores};
}

// The reader's own average is preferred; without one, the mean of the single cores is computed.
// Cores at 50, 54 and 58 give 54.
std::optional<double> SensorService::cpu_avg() const {
    std::vector<Rec> snap = fresh_snapshot();
    std::vector<const Rec*> sel = cpu_selection(snap);
    for (const Rec* r : sel) {
        const std::string& name = (*r)["name"].get_ref<const std::string&>();
        if (name == "Core Average" || name == "CPU Cores (Average)") return rec::num((*r)["value"]);
    }
    double sum = 0.0;
    int count = 0;
    for (const Rec* r : sel) {
        if (!vtext::starts_with((*r)["name"].get_ref<const std::string&>(), "CPU Core #")) continue;
        auto v = rec::num((*r)["value"]);
        if (!v) throw std::runtime_error("sensor temperature is not a number");
        sum += *v;
        ++count;
    }
    // Without core records there is nothing to divide by, so the answer is none.
    if (!count) return std::nullopt;
    return sum / count;
}

// One of the two main names ends the search at once. Otherwise the first graphics temperature with
// a value is used, so the list order decides.
std::optional<Rec> SensorService::gpu_temp() const {
    std::vector<Rec> snap = fresh_snapshot();
    const Rec* first = nullptr;
    for (const Rec& r : snap) {
        if (!vtext::starts_with(need_text(r, "hwtype"), "Gpu")) continue;
        if (!is_text(need(r, "type"), "Temperature")) continue;
        if (need(r, "value").is_null()) continue;
        const Rec& name = need(r, "name");
        if (is_text(name, "GPU Core") || is_text(name, "GPU Temperature")) return r;
        if (!first) first = &r;
    }
    if (first) return *first;
    return std::nullopt;
}

double SensorService::updated() const {
    return st_->updated;
}

std::optional<std::string> SensorService::error() const {
    std::lock_guard<std::mutex> g(st_->error_lock);
    return st_->error;
}

// ---- the reader and the driver as processes ----

std::string _here() {
    return win::program_dir();
}

std::optional<std::string> reader_path() {
    return first_existing({{"sensors", READER}, {"sensors", "out", READER}});
}

std::optional<std::string> pawnio_setup_path() {
    return first_existing({{"sensors", INSTALLER}, {"vendor_download", INSTALLER}});
}

bool pawnio_installed() {
    if (SIM_NO_PAWNIO) return false;
    std::string sc = win::system_program("sc");
    if (sc.empty()) return false;
    win::RunOptions o;
    o.timeout_s = 10.0;
    o.creation_flags = NO_WINDOW;
    o.capture_stderr = true;
    win::RunResult r = win::run_process({sc, "query", "PawnIO"}, o);
    if (!r.started || r.timed_out) return false;
    // The exit code is not looked at. A stopped service prints its state too, so true means
    // installed, not running.
    return vtext::contains(vtext::utf8_lossy(r.out), "STATE");
}

int kill_orphans(const std::string& exe_name) {
    int count = 0;
    struct Entry {
        win::DWORD pid, parent;
        std::string name;
    };
    std::vector<Entry> all;
    win::HANDLE snap = win::CreateToolhelp32Snapshot(win::TH32CS_SNAPPROCESS, 0);
    win::PROCESSENTRY32W e;
    std::memset(&e, 0, sizeof e);
    // Windows needs the structure's size filled in before the first call, or the listing fails.
    e.dwSize = sizeof e;
    if (win::Process32FirstW(snap, &e)) {
        do {
            std::u16string wide(e.szExeFile);
            all.push_back(
                {e.th32ProcessID, e.th32ParentProcessID, QString::fromStdU16String(wide).toStdString()});
        } while (win::Process32NextW(snap, &e));
    }
    win::CloseHandle(snap);
    // The ids are gathered in full before the second pass, since a parent may stand after its
    // child in the list.
    std::set<win::DWORD> live;
    for (const auto& x : all) live.insert(x.pid);
    for (const auto& x : all) {
        // A reader whose parent is still alive, such as one belonging to another running copy of
        // the program, is left alone.
        if (QString::fromStdString(x.name).toLower().toStdString() != exe_name || live.count(x.parent))
            continue;
        win::HANDLE h = win::OpenProcess(win::PROCESS_TERMINATE, 0, x.pid);
        if (!h) continue;
        // A process that cannot be opened or ended is passed over and not counted.
        if (win::TerminateProcess(h, 1)) ++count;
        win::CloseHandle(h);
    }
    return count;
}

void _kill_with_app(win::DWORD pid) {
    // The job is made once and stored after its limit is set, so a failed attempt leaves _JOB at 0
    // and the next call tries again.
    if (!_JOB) {
        win::HANDLE job = win::CreateJobObjectW(nullptr, nullptr);
        if (!job) return;
        win::JOBOBJECT_EXTENDED_LIMIT_INFORMATION info;
        std::memset(&info, 0, sizeof info);
        info.BasicLimitInformation.LimitFlags = win::JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!win::SetInformationJobObject(job, win::JobObjectExtendedLimitInformation, &info, sizeof info)) {
            win::CloseHandle(job);  // a job without its limit is of no use
            return;
        }
        _JOB = job;
    }
    // These are the two rights that Windows asks for when a process is put into a job.
    win::HANDLE h = win::OpenProcess(win::PROCESS_SET_QUOTA | win::PROCESS_TERMINATE, 0, pid);
    if (!h) return;
    win::AssignProcessToJobObject(_JOB, h);
    win::CloseHandle(h);
}

}  // namespace vesk_sensor_service
