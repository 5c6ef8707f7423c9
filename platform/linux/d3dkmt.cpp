// The display kernel's adapters from the profile's display_adapters.json:
// {"enum_status": NTSTATUS (optional, a failing enumeration),
//  "adapters": [{"luid": [low, high], "sources": n,
//                "perf": {"temperature" (tenths of a degree Celsius), "fan_rpm", "power",
//                         "memory_frequency", "max_memory_frequency", "memory_bandwidth",
//                         "pcie_bandwidth"}, or "perf_status": NTSTATUS,
//                "registry": {"adapter_string", "bios_string", "dac_type", "chip_type"},
//                or "registry_status": NTSTATUS}, ...]}
// An adapter without "perf" does not report performance data (an older driver or the basic
// display adapter): that query fails with STATUS_NOT_SUPPORTED.
#include <cstring>
#include <memory>

#include <QString>

#include "platform/win_d3dkmt.h"
#include "platform/win_handles.h"
#include "sim/vesk_sim.h"

namespace win {

namespace {

// Answers the display kernel's adapter calls from the simulated profile instead of a driver.
// Enumeration reads the profile and registers one handle per listed adapter, each holding its own
// copy of that adapter's record. Queries and closing start from such a handle, so a query answers
// from the record taken at enumeration and does not read the profile again. Failures come back as
// the returned NTSTATUS.
constexpr NTSTATUS kInvalidHandle = static_cast<NTSTATUS>(0xC0000008);
constexpr NTSTATUS kInvalidParameter = static_cast<NTSTATUS>(0xC000000D);
constexpr NTSTATUS kBufferTooSmall = static_cast<NTSTATUS>(0xC0000023);
constexpr NTSTATUS kNotSupported = static_cast<NTSTATUS>(0xC00000BB);

// What an adapter handle refers to. Its distinct type is what lets query and close turn away
// handles of other kinds.
struct AdapterObject : HandleObject {
    Rec spec;
};

// A missing status counts as 0, success. The cast through 32 unsigned bits lets the profile write
// a code either way: 3221225659 and -1073741637 both become 0xC00000BB.
NTSTATUS status_of(const Rec& v) {
    auto s = rec::whole(v);
    return s ? static_cast<NTSTATUS>(static_cast<std::uint32_t>(*s)) : 0;
}

void copy_text(char16_t (&dst)[260], const Rec& v) {
    std::u16string u = QString::fromStdString(rec::str(v)).toStdU16String();
    // Leaves room for the terminator: a text of 300 UTF-16 units keeps its first 259, and the NUL
    // goes to index 259, the last one.
    if (u.size() > 259) u.resize(259);
    std::memcpy(dst, u.data(), u.size() * sizeof(char16_t));
    dst[u.size()] = 0;
}

}  // namespace

NTSTATUS D3DKMTEnumAdapters2(D3DKMT_ENUMADAPTERS2* args) {
    if (!args) return kInvalidParameter;
    Rec profile = sim::read_json("display_adapters.json").value_or(Rec::object());
    if (NTSTATUS s = status_of(rec::get(profile, "enum_status"))) return s;
    Rec list = rec::as_list(rec::get(profile, "adapters"));
    DWORD n = static_cast<DWORD>(list.size());
    // The sizing call: without an array it reports only the count and registers no handles.
    if (!args->pAdapters) {
        args->NumAdapters = n;
        return 0;
    }
    // Checked before the loop, so a short array gets no entries and no handles are left open. With
    // three adapters and room for two, NumAdapters becomes 3 for the retry.
    if (args->NumAdapters < n) {
        args->NumAdapters = n;
        return kBufferTooSmall;
    }
    for (DWORD i = 0; i < n; ++i) {
        auto obj = std::make_shared<AdapterObject>();
        obj->spec = list[i];
        // Every successful enumeration registers new handles, even for the same adapters; the
        // caller closes each with D3DKMTCloseAdapter.
        HANDLE h = register_handle(obj);
        D3DKMT_ADAPTERINFO& info = args->pAdapters[i];
        info.hAdapter = static_cast<D3DKMT_HANDLE>(h);
        Rec luid = rec::get(list[i], "luid");
        // A missing or short "luid" array gives 0 for the absent half.
        auto part = [&luid](std::size_t k) {
            return luid.is_array() && luid.size() > k ? rec::whole(luid[k]).value_or(0) : 0;
        };
        info.AdapterLuid.LowPart = static_cast<DWORD>(part(0));
        info.AdapterLuid.HighPart = static_cast<LONG>(part(1));
        info.NumOfSources = static_cast<DWORD>(rec::whole(rec::get(list[i], "sources")).value_or(0));
        info.bPrecisePresentRegionsPreferred = 0;
    }
    // The room offered may exceed the list: 8 entries offered and 3 adapters found returns 3.
    args->NumAdapters = n;
    return 0;
}

NTSTATUS D3DKMTQueryAdapterInfo(const D3DKMT_QUERYADAPTERINFO* args) {
    if (!args || !args->pPrivateDriverData) return kInvalidParameter;
    auto adapter = handle_as<AdapterObject>(static_cast<HANDLE>(args->hAdapter));
    if (!adapter) return kInvalidHandle;
    const Rec& spec = adapter->spec;
    if (args->Type == KMTQAITYPE_ADAPTERPERFDATA) {
        if (args->PrivateDriverDataSize != sizeof(D3DKMT_ADAPTER_PERFDATA)) return kInvalidParameter;
        auto* perf = static_cast<D3DKMT_ADAPTER_PERFDATA*>(args->pPrivateDriverData);
        // The index is input, read from the same buffer that receives the reply.
        if (perf->PhysicalAdapterIndex != 0) return kInvalidParameter;
        // A recorded failure wins over "perf" data, and the buffer stays unchanged.
        if (NTSTATUS s = status_of(rec::get(spec, "perf_status"))) return s;
        const Rec& p = rec::get(spec, "perf");
        if (!p.is_object()) return kNotSupported;
        // A reading absent from the profile is reported as 0, not as an error.
        auto u64 = [&p](const char* k) {
            return static_cast<std::uint64_t>(rec::whole(rec::get(p, k)).value_or(0));
        };
        perf->MemoryFrequency = u64("memory_frequency");
        perf->MaxMemoryFrequency = u64("max_memory_frequency");
        perf->MaxMemoryFrequencyOC = u64("max_memory_frequency_oc");
        perf->MemoryBandwidth = u64("memory_bandwidth");
        perf->PCIEBandwidth = u64("pcie_bandwidth");
        perf->FanRPM = static_cast<DWORD>(u64("fan_rpm"));
        perf->Power = static_cast<DWORD>(u64("power"));
        perf->Temperature = static_cast<DWORD>(u64("temperature"));
        perf->PowerStateOverride = 0;
        return 0;
    }
    if (args->Type == KMTQAITYPE_ADAPTERREGISTRYINFO) {
        if (args->PrivateDriverDataSize != sizeof(D3DKMT_ADAPTERREGISTRYINFO)) return kInvalidParameter;
        if (NTSTATUS s = status_of(rec::get(spec, "registry_status"))) return s;
        auto* reg = static_cast<D3DKMT_ADAPTERREGISTRYINFO*>(args->pPrivateDriverData);
        // copy_text writes no further than the terminator, so clearing first keeps the caller's
        // old bytes out of the rest of each field.
        std::memset(reg, 0, sizeof *reg);
        const Rec& r = rec::get(spec, "registry");
        copy_text(reg->AdapterString, rec::get(r, "adapter_string"));
        copy_text(reg->BiosString, rec::get(r, "bios_string"));
        copy_text(reg->DacType, rec::get(r, "dac_type"));
        copy_text(reg->ChipType, rec::get(r, "chip_type"));
        return 0;
    }
    return kInvalidParameter;
}

NTSTATUS D3DKMTCloseAdapter(const D3DKMT_CLOSEADAPTER* args) {
    if (!args) return kInvalidParameter;
    HANDLE h = static_cast<HANDLE>(args->hAdapter);
    // The type check comes first so that a file or device handle passed here is refused rather
    // than closed.
    if (!handle_as<AdapterObject>(h)) return kInvalidHandle;
    CloseHandle(h);
    return 0;
}

}  // namespace win
