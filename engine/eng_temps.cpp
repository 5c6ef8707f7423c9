/*
 * Reads processor and graphics temperatures and filters out implausible values. cpu_temperature
 * asks the performance counter first and falls back to acpi_temperature, which starts a PowerShell
 * process. Two pieces of state last between calls: the counter query behind TZ_QUERY_, guarded by
 * its lock, and the atomic ACPI_OK_, which remembers whether WMI was of use. gpu_temperatures
 * keeps no state and opens and closes its adapter handles within the call.
 */
#include "engine/eng_temps.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include <QString>

#include "core/vesk_format.h"
#include "engine/eng_powershell.h"
#include "platform/win_d3dkmt.h"
#include "platform/win_processor.h"

namespace vesk_health_engine {

// Prints raw tenths of a kelvin. A single zone comes out as a bare number, not a list, which is
// why the reader passes the answer through _as_list.
const std::string _ACPI_PS =
    "@(Get-CimInstance -Namespace root/wmi -ClassName MSAcpi_ThermalZoneTemperature | ForEach-Object { "
    "$_.CurrentTemperature }) | ConvertTo-Json -Compress";
// The English counter path; it is added with PdhAddEnglishCounterW so that it also resolves on a
// Windows in another language. The (*) asks for every zone.
const std::string _TZ_COUNTER = "\\Thermal Zone Information(*)\\Temperature";

namespace {

// The display kernel's structures by the names this reader gives them.
using LUID_ = win::LUID;
using AdapterInfo_ = win::D3DKMT_ADAPTERINFO;
using Enum2_ = win::D3DKMT_ENUMADAPTERS2;
using PerfData_ = win::D3DKMT_ADAPTER_PERFDATA;
using RegInfo_ = win::D3DKMT_ADAPTERREGISTRYINFO;
using QAI_ = win::D3DKMT_QUERYADAPTERINFO;

// The thermal-zone counter query, opened on the first call and kept for the process.
struct TzQueryState {
    std::mutex lock;
    TzQuery state = TzQuery::untried;
    win::PDH_HQUERY q = 0;
    win::PDH_HCOUNTER c = 0;
};
TzQueryState& TZ_QUERY_() {
    static TzQueryState s;
    return s;
}
// The WMI route's last outcome: -1 never tried, 0 gave nothing, 1 gave a temperature.
std::atomic<int> ACPI_OK_{-1};

// The counter route: the hottest zone between 250 and 400 K, or nothing.
std::optional<double> counter_route() {
    TzQueryState& tz = TZ_QUERY_();
    std::lock_guard<std::mutex> g(tz.lock);
    if (tz.state == TzQuery::untried) {
        win::PDH_HQUERY q = 0;
        win::PDH_HCOUNTER c = 0;
        bool opened = win::PdhOpenQueryW(nullptr, 0, &q) == 0;
        bool ok = opened && win::PdhAddEnglishCounterW(q, _TZ_COUNTER, 0, &c) == 0;
        if (ok) {
            tz.state = TzQuery::open;
            tz.q = q;
            tz.c = c;
            win::PdhCollectQueryData(q);  // primes the query
        } else {
            tz.state = TzQuery::failed;
            if (opened) win::PdhCloseQuery(q);
        }
    }
    if (tz.state != TzQuery::open) return std::nullopt;
    if (win::PdhCollectQueryData(tz.q) != 0) return std::nullopt;
    win::DWORD size = 0, count = 0;
    // Called without a buffer, this reports the bytes needed; the second call fills the buffer and
    // sets count.
    win::PdhGetFormattedCounterArrayW(tz.c, win::PDH_FMT_DOUBLE, &size, &count, nullptr);
    if (size == 0) return std::nullopt;
    std::vector<std::uint8_t> buf(size, 0);
    if (win::PdhGetFormattedCounterArrayW(tz.c, win::PDH_FMT_DOUBLE, &size, &count, buf.data()) != 0)
        return std::nullopt;
    std::optional<double> hottest;
    for (std::size_t i = 0; i < count; ++i) {
        // In the 64-bit layout an item takes 24 bytes: a name pointer (8), a status with padding
        // (8) and the double at offset 16. Item 1 therefore has its value at byte 40.
        std::size_t at = 24 * i + 16;
        if (at + 8 > buf.size()) break;  // a malformed answer: no more items in the buffer
        double k;
        std::memcpy(&k, buf.data() + at, 8);
        // The limits drop zones that report 0 or nonsense. A zone at 320 K counts as 46.85 °C
        // before rounding.
        if (k > 250 && k < 400) hottest = std::max(hottest.value_or(k - 273.15), k - 273.15);
    }
    if (!hottest) return std::nullopt;
    return numfmt::round_to(*hottest, 1);
}

// Stops at 260 units, so a name that fills the array without a terminator is not read past its
// end.
std::string adapter_text(const char16_t (&s)[260]) {
    std::size_t n = 0;
    while (n < 260 && s[n]) ++n;
    return QString::fromStdU16String(std::u16string(s, n)).trimmed().toStdString();
}

}  // namespace

std::optional<double> cpu_temperature() {
    try {
        if (auto t = counter_route()) return t;
    } catch (...) {
    }
    // Spares the sensor tick a PowerShell start of up to 20 seconds once WMI has given nothing.
    // The counter above is still tried each time.
    if (ACPI_OK_.load() == 0) return std::nullopt;
    auto t = acpi_temperature();
    ACPI_OK_.store(t ? 1 : 0);
    return t;
}

std::optional<double> acpi_temperature() {
    try {
        std::optional<double> hottest;
        for (const Rec& v : _as_list(_ps(_ACPI_PS, 20))) {
            auto raw = rec::num(v);
            // The raw unit is a tenth of a kelvin, so 2732 is about 0 °C and 3200 becomes 46.85 °C
            // before rounding.
            if (!raw || *raw <= 2732) continue;
            double t = numfmt::round_to(*raw / 10.0 - 273.15, 1);
            if (t > 5 && t < 120) hottest = std::max(hottest.value_or(t), t);
        }
        return hottest;
    } catch (...) {
        return std::nullopt;
    }
}

Rec gpu_temperatures() {
    Rec out = Rec::array();
    std::vector<AdapterInfo_> adapters;
    // Stays 0 until the second enumeration succeeds, and lives outside the try block so that the
    // closing loop knows the number of handles after an exception as well.
    std::size_t opened = 0;
    try {
        Enum2_ e{};
        // With no array given, the first call only reports how many adapters to make room for.
        if (win::D3DKMTEnumAdapters2(&e) != 0 || e.NumAdapters == 0) return out;
        adapters.assign(e.NumAdapters, AdapterInfo_{});
        e.pAdapters = adapters.data();
        if (win::D3DKMTEnumAdapters2(&e) != 0) return out;
        opened = std::min<std::size_t>(e.NumAdapters, adapters.size());
        std::set<std::pair<win::DWORD, win::LONG>> seen;
        for (std::size_t i = 0; i < opened; ++i) {
            const AdapterInfo_& a = adapters[i];
            PerfData_ perf{};
            QAI_ q{a.hAdapter, win::KMTQAITYPE_ADAPTERPERFDATA, &perf, sizeof perf};
            // The driver reports tenths of a degree, so this keeps readings between 5.0 and 130.0
            // °C, both exclusive; 655 means 65.5 °C.
            if (win::D3DKMTQueryAdapterInfo(&q) != 0 || perf.Temperature <= 50 || perf.Temperature >= 1300)
                continue;
            RegInfo_ reg{};
            QAI_ r{a.hAdapter, win::KMTQAITYPE_ADAPTERREGISTRYINFO, &reg, sizeof reg};
            std::string name = win::D3DKMTQueryAdapterInfo(&r) == 0 ? adapter_text(reg.AdapterString) : "";
            const LUID_& luid = a.AdapterLuid;
            // The LUID is recorded only after a usable reading, so an entry without a temperature
            // does not hide a later entry for the same adapter.
            if (!seen.insert({luid.LowPart, luid.HighPart}).second) continue;
            Rec t = Rec::object();
            t["name"] = name.empty() ? "Graphics card" : name;
            t["temp"] = numfmt::round_to(perf.Temperature / 10.0, 1);
            t["fan_rpm"] = perf.FanRPM ? Rec(perf.FanRPM) : Rec(nullptr);
            out.push_back(std::move(t));
        }
    } catch (...) {
    }
    // The enumeration opened one handle per adapter; none is needed after the queries.
    for (std::size_t i = 0; i < opened; ++i) {
        win::D3DKMT_CLOSEADAPTER c{adapters[i].hAdapter};
        win::D3DKMTCloseAdapter(&c);
    }
    return out;
}

TzQuery _tz_query_state() {
    std::lock_guard<std::mutex> g(TZ_QUERY_().lock);
    return TZ_QUERY_().state;
}

std::optional<bool> _acpi_ok_state() {
    int v = ACPI_OK_.load();
    if (v < 0) return std::nullopt;
    return v == 1;
}

void _temperature_state_reset() {
    TzQueryState& tz = TZ_QUERY_();
    std::lock_guard<std::mutex> g(tz.lock);
    // Only an open query needs closing: the failed path in counter_route has already closed its
    // own. The next cpu_temperature call opens a new one.
    if (tz.state == TzQuery::open) win::PdhCloseQuery(tz.q);
    tz.state = TzQuery::untried;
    tz.q = tz.c = 0;
    ACPI_OK_.store(-1);
}

}  // namespace vesk_health_engine
