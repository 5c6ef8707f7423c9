// The NVMe health log through the storage protocol query, and the ATA SMART attributes
// through the storage driver's failure-prediction classes.
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "core/vesk_format.h"
#include "engine/eng_powershell.h"
#include "engine/vesk_health_details.h"
#include "platform/win_files.h"
#include "platform/win_handles.h"
#include "platform/win_ioctl.h"

namespace vesk_health_details {

// ---- WideCount -------------------------------------------------------------------------

WideCount WideCount::times(std::uint32_t m) const {
    // Three 64-bit limbs, each multiplied with a 128-bit product and its carry moved up.
    std::uint64_t limbs[3] = {static_cast<std::uint64_t>(lo_), static_cast<std::uint64_t>(lo_ >> 64), hi_};
    unsigned __int128 carry = 0;
    for (auto& l : limbs) {
        unsigned __int128 p = static_cast<unsigned __int128>(l) * m + carry;
        l = static_cast<std::uint64_t>(p);
        carry = p >> 64;
    }
    WideCount out;
    out.lo_ = (static_cast<unsigned __int128>(limbs[1]) << 64) | limbs[0];
    out.hi_ = limbs[2];  // a carry past 192 bits cannot occur for a 128-bit count × 32-bit factor
    return out;
}

double WideCount::to_double() const {
    return std::ldexp(static_cast<double>(hi_), 128) +
           std::ldexp(static_cast<double>(static_cast<std::uint64_t>(lo_ >> 64)), 64) +
           static_cast<double>(static_cast<std::uint64_t>(lo_));
}

std::string WideCount::digits() const {
    std::uint64_t limbs[3] = {hi_, static_cast<std::uint64_t>(lo_ >> 64), static_cast<std::uint64_t>(lo_)};
    std::string out;
    auto zero = [&limbs] { return limbs[0] == 0 && limbs[1] == 0 && limbs[2] == 0; };
    do {
        // Divide the 192-bit value by 10, most significant limb first.
        unsigned __int128 rem = 0;
        for (auto& l : limbs) {
            unsigned __int128 cur = (rem << 64) | l;
            l = static_cast<std::uint64_t>(cur / 10);
            rem = cur % 10;
        }
        out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(rem)));
    } while (!zero());
    return out;
}

std::string WideCount::grouped() const {
    std::string d = digits(), out;
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (i && (d.size() - i) % 3 == 0) out += ',';
        out += d[i];
    }
    return out;
}

Rec WideCount::to_rec() const {
    return fits_u64() ? Rec(low64()) : Rec(digits());
}

Rec to_rec(const NvmeSmart& s) {
    Rec r = Rec::object();
    r["critical_warning"] = s.critical_warning;
    r["temp_c"] = s.temp_c ? Rec(*s.temp_c) : Rec(nullptr);
    r["available_spare"] = s.available_spare;
    r["spare_threshold"] = s.spare_threshold;
    r["percentage_used"] = s.percentage_used;
    r["data_read_bytes"] = s.data_read_bytes.to_rec();
    r["data_written_bytes"] = s.data_written_bytes.to_rec();
    r["power_cycles"] = s.power_cycles.to_rec();
    r["power_on_hours"] = s.power_on_hours.to_rec();
    r["unsafe_shutdowns"] = s.unsafe_shutdowns.to_rec();
    r["media_errors"] = s.media_errors.to_rec();
    r["error_log_entries"] = s.error_log_entries.to_rec();
    r["warning_temp_minutes"] = s.warning_temp_minutes;
    r["critical_temp_minutes"] = s.critical_temp_minutes;
    return r;
}

// ---- NVMe health log -------------------------------------------------------------------

namespace {

// The first two fields of STORAGE_PROPERTY_QUERY.
struct SPQ_ {
    std::int32_t PropertyId;
    std::int32_t QueryType;
};
static_assert(sizeof(SPQ_) == 8);

// STORAGE_PROTOCOL_SPECIFIC_DATA.
struct ProtoData_ {
    std::int32_t ProtocolType;
    std::uint32_t DataType;
    std::uint32_t RequestValue;
    std::uint32_t RequestSubValue;
    std::uint32_t DataOffset;
    std::uint32_t DataLength;
    std::uint32_t FixedReturnData;
    std::uint32_t RequestSubValue2;
    std::uint32_t RequestSubValue3;
    std::uint32_t RequestSubValue4;
};
static_assert(sizeof(ProtoData_) == 40);

constexpr std::size_t kBufferSize = 560;
constexpr std::size_t kLogSize = 512;
constexpr std::uint32_t kDataUnitBytes = 512000;  // a data unit is 1000 sectors of 512 bytes

class OpenDrive {
  public:
    explicit OpenDrive(const std::string& path)
        : h_(win::CreateFileW(path, win::GENERIC_READ | win::GENERIC_WRITE,
                              win::FILE_SHARE_READ | win::FILE_SHARE_WRITE, nullptr, win::OPEN_EXISTING, 0,
                              0)) {}
    ~OpenDrive() {
        if (ok()) win::CloseHandle(h_);
    }
    OpenDrive(const OpenDrive&) = delete;
    OpenDrive& operator=(const OpenDrive&) = delete;
    bool ok() const { return h_ != 0 && h_ != win::INVALID_HANDLE_VALUE; }
    win::HANDLE handle() const { return h_; }

  private:
    win::HANDLE h_;
};

}  // namespace

std::optional<std::uint32_t> _disk_number(const Rec& n) {
    if (n.is_number_unsigned() || n.is_number_integer()) {
        auto v = rec::whole(n);
        if (!v || *v < 0 || *v > 0xFFFFFFFFLL) return std::nullopt;
        return static_cast<std::uint32_t>(*v);
    }
    if (!n.is_string()) return std::nullopt;
    const std::string& s = n.get_ref<const std::string&>();
    if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    std::uint64_t v = std::stoull(s);
    if (v > 0xFFFFFFFFULL) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

std::optional<NvmeSmart> nvme_smart(const Rec& disk_number) {
    auto number = _disk_number(disk_number);
    if (!number) return std::nullopt;
    OpenDrive drive("\\\\.\\PhysicalDrive" + std::to_string(*number));
    if (!drive.ok()) return std::nullopt;
    try {
        std::vector<std::uint8_t> buf(kBufferSize, 0);
        SPQ_ spq{50, 0};
        ProtoData_ proto{3, 2, 2, 0, sizeof(ProtoData_), kLogSize, 0, 0, 0, 0};
        std::memcpy(buf.data(), &spq, sizeof spq);
        std::memcpy(buf.data() + sizeof spq, &proto, sizeof proto);
        win::DWORD returned = 0;
        if (!win::DeviceIoControl(drive.handle(), win::IOCTL_STORAGE_QUERY_PROPERTY, buf.data(), kBufferSize,
                                  buf.data(), kBufferSize, &returned, nullptr))
            return std::nullopt;
        std::uint32_t offset;
        std::memcpy(&offset, buf.data() + 24, 4);
        std::size_t start = 8 + static_cast<std::size_t>(offset);
        std::size_t len = start < kBufferSize ? std::min(kLogSize, kBufferSize - start) : 0;
        if (len < 200) return std::nullopt;
        const std::uint8_t* log = buf.data() + start;
        auto u16 = [log](std::size_t o) { return static_cast<std::uint16_t>(log[o] | (log[o + 1] << 8)); };
        auto u32 = [log](std::size_t o) {
            std::uint32_t v;
            std::memcpy(&v, log + o, 4);
            return v;
        };
        auto u128 = [log](std::size_t o) {
            unsigned __int128 v = 0;
            for (int i = 15; i >= 0; --i) v = (v << 8) | log[o + i];
            return v;
        };
        NvmeSmart s;
        s.critical_warning = log[0];
        if (std::uint16_t k = u16(1)) s.temp_c = static_cast<int>(k) - 273;
        s.available_spare = log[3];
        s.spare_threshold = log[4];
        s.percentage_used = log[5];
        s.data_read_bytes = WideCount(u128(32)).times(kDataUnitBytes);
        s.data_written_bytes = WideCount(u128(48)).times(kDataUnitBytes);
        s.power_cycles = u128(112);
        s.power_on_hours = u128(128);
        s.unsafe_shutdowns = u128(144);
        s.media_errors = u128(160);
        s.error_log_entries = u128(176);
        s.warning_temp_minutes = u32(192);
        s.critical_temp_minutes = u32(196);
        return s;
    } catch (...) {
        return std::nullopt;
    }
}

// ---- ATA SMART attributes --------------------------------------------------------------

const std::map<int, std::string> ATA_NAMES = {
    {1, "Read error rate"},         {3, "Spin-up time"},           {4, "Start/stop count"},
    {5, "Reallocated sectors"},     {7, "Seek error rate"},        {9, "Power-on hours"},
    {10, "Spin retry count"},       {12, "Power cycles"},          {173, "Wear leveling count"},
    {174, "Unexpected power loss"}, {177, "Wear leveling count"},  {179, "Used reserved blocks"},
    {181, "Program fail count"},    {182, "Erase fail count"},     {183, "SATA downshift errors"},
    {184, "End-to-end errors"},     {187, "Uncorrectable errors"}, {188, "Command timeouts"},
    {190, "Airflow temperature"},   {192, "Unsafe shutdowns"},     {193, "Load cycle count"},
    {194, "Temperature"},           {196, "Reallocation events"},  {197, "Pending sectors"},
    {198, "Offline uncorrectable"}, {199, "CRC errors"},           {231, "SSD life left"},
    {233, "Media wearout"},         {241, "Total LBAs written"},   {242, "Total LBAs read"},
};

const std::set<int> ATA_CRITICAL = {5, 187, 196, 197, 198};

const std::string _ATA_PS =
    "$st = @(Get-CimInstance -Namespace root/wmi -ClassName MSStorageDriver_FailurePredictStatus); "
    "@(Get-CimInstance -Namespace root/wmi -ClassName MSStorageDriver_FailurePredictData | ForEach-Object { "
    "$i = $_.InstanceName; $p = ($st | Where-Object InstanceName -eq $i | Select-Object -First "
    "1).PredictFailure; "
    "@{ instance=$i; predict=[bool]$p; data=[int[]]$_.VendorSpecific } }) | ConvertTo-Json -Depth 3 "
    "-Compress";

Rec ata_smart() {
    Rec out = Rec::array();
    for (const Rec& item : eng::_as_list(eng::_ps(_ATA_PS, 60))) {
        if (!item.is_object()) throw std::runtime_error("ATA SMART reply: an item that is not a record");
        std::vector<std::uint8_t> data;
        const Rec& raw_data = rec::get(item, "data");
        if (!raw_data.is_null()) {
            if (!raw_data.is_array())
                throw std::runtime_error("ATA SMART reply: data that is not a list of bytes");
            for (const Rec& v : raw_data) {
                auto b = (v.is_number_integer() || v.is_number_unsigned()) ? rec::whole(v) : std::nullopt;
                if (!b || *b < 0 || *b > 255)
                    throw std::runtime_error("ATA SMART reply: a data value that is not a byte");
                data.push_back(static_cast<std::uint8_t>(*b));
            }
        }
        Rec attrs = Rec::array();
        for (int i = 0; i < 30; ++i) {
            std::size_t o = 2 + 12 * static_cast<std::size_t>(i);
            if (o + 12 > data.size() || data[o] == 0) continue;
            int id = data[o];
            std::uint64_t raw = 0;
            if (id == 190 || id == 194) {
                raw = data[o + 5];  // the current temperature in °C
            } else {
                for (int k = 5; k >= 0; --k) raw = (raw << 8) | data[o + 5 + k];
            }
            auto name = ATA_NAMES.find(id);
            Rec a = Rec::object();
            a["id"] = id;
            a["name"] = name != ATA_NAMES.end() ? name->second : "Attribute " + std::to_string(id);
            a["value"] = data[o + 3];
            a["worst"] = data[o + 4];
            a["raw"] = raw;
            a["critical"] = ATA_CRITICAL.count(id) > 0;
            attrs.push_back(std::move(a));
        }
        Rec r = Rec::object();
        r["instance"] = rec::is_empty(item, "instance") ? Rec("") : item["instance"];
        r["predict_failure"] = rec::get(item, "predict");
        r["attrs"] = std::move(attrs);
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace vesk_health_details
