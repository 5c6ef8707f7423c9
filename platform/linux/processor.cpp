// Processor times from the real /proc/stat. The processor count, the power information and
// the performance counters come from the profile (machine.json "logical_processors",
// "power_info"; counters.json), with the host's own values where the profile gives none.
//
// counters.json maps an English counter path to its values: a list of numbers that moves
// on by one at each collection of the query (the last value then stays), or, for a wildcard
// path "...(*)...", {"instances": {"name": [values...], ...}}. A path that is not listed
// does not exist on the machine.
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <QString>

#include "platform/win_handles.h"
#include "platform/win_processor.h"
#include "sim/vesk_sim.h"

namespace win {

namespace {

// At the usual 100 ticks per second one tick is 10,000,000 / 100 = 100,000 units, so 250 ticks
// give 25,000,000, or 2.5 seconds. The rate is asked for once and kept; when sysconf gives no
// positive rate, 100 stands in, which also keeps the division from meeting a zero.
std::uint64_t ticks_to_100ns(std::uint64_t ticks) {
    static const long hz = ::sysconf(_SC_CLK_TCK) > 0 ? ::sysconf(_SC_CLK_TCK) : 100;
    return ticks * (10000000ULL / static_cast<std::uint64_t>(hz));
}

// A null target is skipped, so a caller of GetSystemTimes may pass null for a time it does not
// want. 0x100000002 is split into low 2 and high 1.
void to_filetime(std::uint64_t v, FILETIME* f) {
    if (!f) return;
    f->dwLowDateTime = static_cast<DWORD>(v & 0xFFFFFFFFu);
    f->dwHighDateTime = static_cast<DWORD>(v >> 32);
}

struct CounterObject;
// The query and its counters refer to each other by weak_ptr only, so there is no ownership cycle.
// A counter that outlives its query fails its lock() and is then answered with PDH_INVALID_HANDLE.
struct QueryObject : HandleObject {
    std::vector<std::weak_ptr<CounterObject>> counters;
    std::vector<HANDLE> counter_handles;
    // Shared by all counters of the query, so they move through their lists together. While it is
    // 0 the two reading calls return PDH_NO_DATA.
    int collections = 0;
};
struct CounterObject : HandleObject {
    // Either a list or an object with "instances". The shape decides which reading call works: the
    // single-value call takes a list only, the array call takes both.
    Rec spec;  // the profile's values for this counter
    std::weak_ptr<QueryObject> query;
};

// The value list position for the query's current collection.
double pick(const Rec& list, int collections) {
    if (!list.is_array() || list.empty()) return 0.0;
    // The first collection reads index 0. With [5, 7], collections 1, 2 and 3 give 5, 7 and 7, the
    // index being held at the end of the list.
    std::size_t i = collections <= 0 ? 0 : static_cast<std::size_t>(collections - 1);
    if (i >= list.size()) i = list.size() - 1;
    return rec::num(list[i]).value_or(0.0);
}

}  // namespace

// Reads just the first line of /proc/stat, the sum over all processors; its label is "cpu" with no
// number. The times count up from boot, so a load figure needs the difference of two calls.
BOOL GetSystemTimes(FILETIME* idle, FILETIME* kernel, FILETIME* user) {
    std::ifstream f("/proc/stat");
    std::string label;
    // Zeroed because a failed read stops the stream and leaves the later elements untouched:
    // fields that a shorter line lacks count as 0.
    std::uint64_t v[10] = {};
    if (!(f >> label) || label != "cpu") return 0;
    for (auto& x : v) f >> x;  // user nice system idle iowait irq softirq steal guest guest_nice
    std::uint64_t idle_t = v[3] + v[4];
    std::uint64_t user_t = v[0] + v[1];
    // Kernel time on Windows includes idle time, so it is added here and busy time is kernel +
    // user - idle. With user 100, system 50, idle 800, iowait 50 and the rest 0: idle is 850,
    // kernel 900, user 100, and busy 150. The guest fields are left out because Linux already
    // counts them within user and nice.
    std::uint64_t kernel_t = v[2] + v[5] + v[6] + idle_t;
    to_filetime(ticks_to_100ns(idle_t), idle);
    to_filetime(ticks_to_100ns(kernel_t), kernel);
    to_filetime(ticks_to_100ns(user_t), user);
    return 1;
}

// The group number is ignored. A negative or missing count in the profile falls through to the
// host's own, which is taken as 1 when the library cannot tell it.
DWORD GetActiveProcessorCount(std::uint16_t) {
    // 0 plays a system that reports no count.
    if (auto n = rec::whole(sim::flag("logical_processors")); n && *n >= 0) return static_cast<DWORD>(*n);
    unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}

LONG CallNtPowerInformation(int level, const void*, DWORD, void* output, DWORD output_length) {
    if (level != ProcessorInformation || !output) return STATUS_INVALID_PARAMETER;
    Rec info = sim::flag("power_info");
    // A nonzero status in the profile plays a failing call. It is returned before the buffer
    // length is looked at, and the output stays untouched.
    if (auto st = rec::whole(rec::get(info, "status")); st && *st != 0) return static_cast<LONG>(*st);
    DWORD n = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    // The buffer must hold one entry for each processor counted above; a shorter one gets nothing,
    // not a part of the list.
    if (output_length < n * sizeof(PROCESSOR_POWER_INFORMATION)) return STATUS_BUFFER_TOO_SMALL;
    Rec max = rec::get(info, "max_mhz");
    // The kernel file gives kHz, so 3600000 becomes 3600 MHz. Without it, the first "cpu MHz" line
    // of /proc/cpuinfo answers for whichever processor is asked about, and 0 means neither source
    // had a speed.
    auto host_max = [](DWORD i) -> DWORD {
        std::ifstream f("/sys/devices/system/cpu/cpu" + std::to_string(i) + "/cpufreq/cpuinfo_max_freq");
        std::uint64_t khz = 0;
        if (f >> khz && khz > 0) return static_cast<DWORD>(khz / 1000);
        std::ifstream c("/proc/cpuinfo");
        std::string line;
        while (std::getline(c, line))
            if (line.rfind("cpu MHz", 0) == 0)
                return static_cast<DWORD>(std::stod(line.substr(line.find(':') + 1)));
        return 0;
    };
    auto* out = static_cast<PROCESSOR_POWER_INFORMATION*>(output);
    for (DWORD i = 0; i < n; ++i) {
        DWORD mhz;
        // A list shorter than the processor count is repeated: [3600, 2400] on four processors
        // gives 3600, 2400, 3600, 2400. A single number serves all of them.
        if (max.is_array())
            mhz = static_cast<DWORD>(rec::whole(max[i % max.size()]).value_or(0));
        else if (max.is_number())
            mhz = static_cast<DWORD>(rec::whole(max).value_or(0));
        else
            mhz = host_max(i);
        // One speed fills the maximum, current and limit fields alike.
        out[i] = PROCESSOR_POWER_INFORMATION{i, mhz, mhz, mhz, 1, 0};
    }
    return STATUS_SUCCESS;
}

PDH_STATUS PdhOpenQueryW(const char16_t* data_source, std::uintptr_t, PDH_HQUERY* query) {
    if (!query) return PDH_INVALID_DATA;
    if (data_source) return PDH_CSTATUS_NO_OBJECT;  // only live data
    *query = register_handle(std::make_shared<QueryObject>());
    return 0;
}

PDH_STATUS PdhAddEnglishCounterW(PDH_HQUERY query, const std::string& path, std::uintptr_t,
                                 PDH_HCOUNTER* counter) {
    // A handle to another kind of object fails the cast and is refused as invalid; the other calls
    // on queries and counters check theirs the same way.
    auto q = std::dynamic_pointer_cast<QueryObject>(handle_object(query));
    if (!q || !counter) return PDH_INVALID_HANDLE;
    Rec all = sim::read_json("counters.json").value_or(Rec::object());
    const Rec& spec = rec::get(all, path);
    if (spec.is_null()) return PDH_CSTATUS_NO_OBJECT;
    auto c = std::make_shared<CounterObject>();
    // The counter needs its own copy, since spec is a reference and the parsed file it was looked
    // up in goes away on return.
    c->spec = spec;
    c->query = q;
    // Counters belong to their query and are freed with it, not through CloseHandle.
    q->counters.push_back(c);
    *counter = register_handle(c);
    // PdhCloseQuery closes just the handles in this list, so a counter left out of it would stay
    // registered after its query.
    q->counter_handles.push_back(*counter);
    return 0;
}

PDH_STATUS PdhCollectQueryData(PDH_HQUERY query) {
    auto q = std::dynamic_pointer_cast<QueryObject>(handle_object(query));
    if (!q) return PDH_INVALID_HANDLE;
    // No value is fetched here. The step alone decides which list position the next reads take, so
    // reading twice between collections gives the same number.
    ++q->collections;
    return 0;
}

PDH_STATUS PdhGetFormattedCounterValue(PDH_HCOUNTER counter, DWORD format, DWORD* type,
                                       PDH_FMT_COUNTERVALUE* value) {
    auto c = std::dynamic_pointer_cast<CounterObject>(handle_object(counter));
    if (!c || !value) return PDH_INVALID_HANDLE;
    auto q = c->query.lock();
    if (!q) return PDH_INVALID_HANDLE;
    if (format != PDH_FMT_DOUBLE) return PDH_INVALID_DATA;
    if (!c->spec.is_array()) return PDH_INVALID_DATA;  // a wildcard counter has no single value
    if (q->collections == 0) return PDH_NO_DATA;
    if (type) *type = 0;
    // Clearing the whole structure also sets its status field to 0, which means valid data.
    std::memset(value, 0, sizeof *value);
    value->doubleValue = pick(c->spec, q->collections);
    return 0;
}

// Meant to be called twice: first with a null or small buffer to learn the size and count, then
// with one large enough. Both calls give the same items as long as no collection comes between
// them.
PDH_STATUS PdhGetFormattedCounterArrayW(PDH_HCOUNTER counter, DWORD format, DWORD* buffer_size,
                                        DWORD* item_count, void* buffer) {
    auto c = std::dynamic_pointer_cast<CounterObject>(handle_object(counter));
    if (!c || !buffer_size || !item_count) return PDH_INVALID_HANDLE;
    auto q = c->query.lock();
    if (!q) return PDH_INVALID_HANDLE;
    if (format != PDH_FMT_DOUBLE) return PDH_INVALID_DATA;
    if (q->collections == 0) return PDH_NO_DATA;
    std::vector<std::pair<std::u16string, double>> items;
    const Rec& inst = rec::get(c->spec, "instances");
    // A wildcard counter gives one item per instance; a plain list is shown as the single instance
    // "_Total".
    if (inst.is_object()) {
        for (auto it = inst.begin(); it != inst.end(); ++it)
            items.emplace_back(QString::fromStdString(it.key()).toStdU16String(),
                               pick(it.value(), q->collections));
    } else if (c->spec.is_array()) {
        items.emplace_back(u"_Total", pick(c->spec, q->collections));
    }
    std::size_t names = 0;
    for (auto& it : items) names += (it.first.size() + 1) * sizeof(char16_t);
    // Each item takes 24 bytes, and the names follow with their terminators. For "_Total" alone
    // that is 24 + 7 * 2 = 38 bytes.
    std::size_t need = items.size() * 24 + names;
    if (!buffer || *buffer_size < need) {
        *buffer_size = static_cast<DWORD>(need);
        *item_count = static_cast<DWORD>(items.size());
        return PDH_MORE_DATA;
    }
    auto* base = static_cast<std::uint8_t*>(buffer);
    std::uint8_t* name_at = base + items.size() * 24;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The 64-bit item layout is written by offset: name pointer at 0, status at 8, four bytes
        // of padding, the double at 16. memcpy is used because a void pointer promises no
        // alignment.
        std::uint8_t* item = base + 24 * i;
        // The pointer leads into the caller's own buffer, behind the last item, so the names last
        // only as long as the buffer does and a moved copy would still point to the old place.
        std::uint64_t ptr = reinterpret_cast<std::uintptr_t>(name_at);
        std::memcpy(item, &ptr, 8);
        DWORD status = 0;
        std::memcpy(item + 8, &status, 4);
        std::memcpy(item + 16, &items[i].second, 8);
        std::memcpy(name_at, items[i].first.c_str(), (items[i].first.size() + 1) * sizeof(char16_t));
        name_at += (items[i].first.size() + 1) * sizeof(char16_t);
    }
    *buffer_size = static_cast<DWORD>(need);
    *item_count = static_cast<DWORD>(items.size());
    return 0;
}

PDH_STATUS PdhCloseQuery(PDH_HQUERY query) {
    auto q = std::dynamic_pointer_cast<QueryObject>(handle_object(query));
    if (!q) return PDH_INVALID_HANDLE;
    // q keeps the query object alive while its list is walked. The counters go first, then the
    // query's own handle.
    for (HANDLE h : q->counter_handles) CloseHandle(h);
    CloseHandle(query);
    return 0;
}

}  // namespace win
