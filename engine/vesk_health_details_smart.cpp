// The NVMe health log through the storage protocol query, and the ATA SMART attributes
// through the storage driver's failure-prediction classes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "core/vesk_format.h"
#include "engine/eng_powershell.h"
#include "engine/vesk_health_details.h"
#include "platform/win_files.h"
#include "platform/win_handles.h"
#include "platform/win_ioctl.h"
#include "platform/win_shell.h"

namespace vesk_health_details {

// ---- WideCount -------------------------------------------------------------------------

WideCount WideCount::times(std::uint32_t m) const {
    // Limb by limb from the lowest, each carry moved up; a 128-bit count times a 32-bit
    // factor never carries past 192 bits.
    WideCount out;
    // `mul_limb` takes the carry by reference, so the limbs have to be visited from lowest to
    // highest. With a 32-bit factor the carry itself never needs more than 32 bits: 2^63 × 4
    // leaves 0 in the lowest limb and carries 2 into the next.
    std::uint32_t carry = 0;
    for (int i = 0; i < 3; ++i) out.limbs_[i] = vesk_u128::mul_limb(limbs_[i], m, carry);
    return out;
}

// Weights each limb by its place and adds them up. A double holds 53 significant bits, so larger
// counts may come out rounded; `digits` is the exact form.
double WideCount::to_double() const {
    return std::ldexp(static_cast<double>(limbs_[2]), 128) + std::ldexp(static_cast<double>(limbs_[1]), 64) +
           static_cast<double>(limbs_[0]);
}

// Takes the decimal digits off from the right: each pass divides the whole value by 10 and puts
// the remainder in front of the text, so 123 gives "3", "23", "123". The loop tests at its end,
// which is why a zero count gives "0" and not an empty text.
std::string WideCount::digits() const {
    std::uint64_t limbs[3] = {limbs_[2], limbs_[1], limbs_[0]};
    std::string out;
    auto zero = [&limbs] { return limbs[0] == 0 && limbs[1] == 0 && limbs[2] == 0; };
    do {
        // Divide the 192-bit value by 10, most significant limb first.
        std::uint32_t rem = 0;
        // The remainder of a higher limb flows into the one below it, and what is left after the
        // lowest limb is the next digit. For 2^64 the middle limb holds 1, leaves remainder 1, and
        // the lowest limb then ends with remainder 6, the last digit of 18446744073709551616.
        for (auto& l : limbs) l = vesk_u128::div_limb(l, 10, rem);
        out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(rem)));
    } while (!zero());
    return out;
}

std::string WideCount::grouped() const {
    std::string d = digits(), out;
    for (std::size_t i = 0; i < d.size(); ++i) {
        // A comma goes in wherever a multiple of three digits is still to come: for "1234567" that
        // is before index 1 (six left) and index 4 (three left). The test on `i` keeps "123" from
        // starting with a comma.
        if (i && (d.size() - i) % 3 == 0) out += ',';
        out += d[i];
    }
    return out;
}

Rec WideCount::to_rec() const {
    // Readers of the record must accept both kinds: 2^64 - 1 is still a number, while 2^64 becomes
    // the text "18446744073709551616".
    return fits_u64() ? Rec(low64()) : Rec(digits());
}

Rec to_rec(const NvmeSmart& s) {
    Rec r = Rec::object();
    r["critical_warning"] = s.critical_warning;
    // The key stays in the record even without a reading, with null as its value.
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

const char* no_data_word(NoData why) {
    switch (why) {
        case NoData::none:
            return "";
        case NoData::needs_admin:
            return "needs_admin";
        case NoData::not_supported:
            return "not_supported";
        case NoData::short_reply:
            return "short_reply";
        case NoData::no_drive:
            return "no_drive";
        case NoData::failed:
            // Leaves the switch so that the last return serves both this reason and a value
            // outside the enumeration.
            break;
    }
    return "failed";
}

namespace {

// The first two fields of STORAGE_PROPERTY_QUERY.
struct SPQ_ {
    std::int32_t PropertyId;
    std::int32_t QueryType;
};
// The struct is copied byte for byte into the query buffer, and its 8 bytes fix where the protocol
// data begins. `_nvme_log_in_reply` counts DataOffset from that same position.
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
// DataOffset lies 16 bytes into this struct, so it sits at byte 8 + 16 = 24 of the buffer, where
// `_nvme_log_in_reply` reads it. A changed field order would break that without changing the size
// checked here.
static_assert(sizeof(ProtoData_) == 40);

// Room for the 8-byte query head, the 40-byte protocol data and the 512-byte log page: 8 + 40 +
// 512 = 560.
constexpr std::size_t kBufferSize = 560;
constexpr std::uint32_t kDataUnitBytes = 512000;  // a data unit is 1000 sectors of 512 bytes

// Owns the drive handle for one fetch: the constructor opens it and the destructor closes it on
// each way out, early returns and exceptions included. Copying is deleted because two owners would
// close the same handle twice. The error code is taken right after the open, before another
// Windows call can replace it.
class OpenDrive {
  public:
    explicit OpenDrive(const std::string& path)
        : h_(win::CreateFileW(path, win::GENERIC_READ | win::GENERIC_WRITE,
                              win::FILE_SHARE_READ | win::FILE_SHARE_WRITE, nullptr, win::OPEN_EXISTING, 0,
                              0)),
          error_(ok() ? win::ERROR_SUCCESS : win::GetLastError()) {}
    ~OpenDrive() {
        if (ok()) win::CloseHandle(h_);
    }
    OpenDrive(const OpenDrive&) = delete;
    OpenDrive& operator=(const OpenDrive&) = delete;
    // `CreateFileW` reports failure as INVALID_HANDLE_VALUE, not 0; both are refused, so neither
    // gets used or closed.
    bool ok() const { return h_ != 0 && h_ != win::INVALID_HANDLE_VALUE; }
    win::HANDLE handle() const { return h_; }
    win::DWORD error() const { return error_; }

  private:
    // Must stay declared before `error_`: members are initialised in declaration order, and the
    // initialiser of `error_` calls `ok()`, which reads this handle.
    win::HANDLE h_;
    win::DWORD error_;
};

// Why a failed open or query has nothing, by its last error.
NoData reason_of(win::DWORD error) {
    switch (error) {
        case win::ERROR_ACCESS_DENIED:
            return NoData::needs_admin;
        case win::ERROR_FILE_NOT_FOUND:
        case win::ERROR_PATH_NOT_FOUND:
            return NoData::no_drive;
        case win::ERROR_NOT_SUPPORTED:
        case win::ERROR_INVALID_FUNCTION:
            return NoData::not_supported;
        default:
            return NoData::failed;
    }
}

}  // namespace

std::optional<std::uint32_t> _disk_number(const Rec& n) {
    if (n.is_number_unsigned() || n.is_number_integer()) {
        auto v = rec::whole(n);
        // The bounds are tested before the cast, which would otherwise wrap: 4294967296 would turn
        // into disk 0.
        if (!v || *v < 0 || *v > 0xFFFFFFFFLL) return std::nullopt;
        return static_cast<std::uint32_t>(*v);
    }
    if (!n.is_string()) return std::nullopt;
    const std::string& s = n.get_ref<const std::string&>();
    // Ten characters are enough for the largest 32-bit number, 4294967295, and few enough that
    // `stoull` cannot overflow. Signs, spaces and path characters are refused, while leading zeros
    // pass: "007" is disk 7.
    if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    std::uint64_t v = std::stoull(s);
    // Ten digits can still be too large: "9999999999" passes the length test and is stopped here.
    if (v > 0xFFFFFFFFULL) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

std::optional<NvmeSmart> decode_nvme_log(std::span<const std::uint8_t> log) {
    // This one check covers the fixed offsets read below; the furthest is the four-byte field at
    // 196, which ends exactly at byte 200.
    if (log.size() < NVME_LOG_FIELDS) return std::nullopt;
    auto u16 = [log](std::size_t o) { return static_cast<std::uint16_t>(log[o] | (log[o + 1] << 8)); };
    auto u32 = [log](std::size_t o) {
        std::uint32_t v = 0;
        // Starts at the highest byte because the log is little-endian. Putting the value together
        // byte by byte also avoids any alignment need, which matters for fields at odd offsets
        // such as the temperature at byte 1.
        for (int i = 3; i >= 0; --i) v = (v << 8) | log[o + static_cast<std::size_t>(i)];
        return v;
    };
    auto u128 = [log](std::size_t o) { return vesk_u128::U128::from_le(log.subspan(o, 16)); };
    NvmeSmart s;
    s.critical_warning = log[0];
    // Bytes 2C 01 read as 0x012C = 300 kelvin, which gives 27 °C. A zero field leaves `temp_c`
    // empty instead of showing -273.
    if (std::uint16_t k = u16(1)) s.temp_c = static_cast<int>(k) - 273;
    s.available_spare = log[3];
    s.spare_threshold = log[4];
    s.percentage_used = log[5];
    // The counter is widened before it is multiplied, so the byte total stays exact: 2 units give
    // 1,024,000 bytes.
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
}

std::optional<std::span<const std::uint8_t>> _nvme_log_in_reply(std::span<const std::uint8_t> reply,
                                                                std::uint32_t returned) {
    // DataOffset fills bytes 24 to 27, so a buffer shorter than 28 bytes cannot hold it.
    if (reply.size() < 28) return std::nullopt;
    std::uint32_t offset = 0;
    for (int i = 3; i >= 0; --i) offset = (offset << 8) | reply[24 + static_cast<std::size_t>(i)];
    // Only the bytes the query returned are the reply; the rest of the buffer is what was sent.
    const std::size_t end = std::min<std::size_t>(reply.size(), returned);
    const std::size_t start = 8 + static_cast<std::size_t>(offset);
    // The order of the two tests matters: the sizes are unsigned, so `end - start` would wrap to a
    // huge number if the log began past the end. With offset 40 and 560 bytes returned, the log
    // runs from 48 to 560, all 512 bytes; with 240 returned only 192 are left, too few to decode.
    if (start >= end || end - start < NVME_LOG_FIELDS) return std::nullopt;
    // The result is a view into the caller's buffer, not a copy, so it must not outlive that
    // buffer.
    return reply.subspan(start, std::min(NVME_LOG_SIZE, end - start));
}

// Runs in stages, each with its own reason on failure: check the number, open the drive, send the
// query, find the log in the reply, decode it. `why` stays `none` only when `smart` is filled.
NvmeFetch nvme_fetch(const Rec& disk_number) {
    NvmeFetch out;
    auto number = _disk_number(disk_number);
    if (!number) {
        out.why = NoData::no_drive;
        return out;
    }
    OpenDrive drive("\\\\.\\PhysicalDrive" + std::to_string(*number));
    if (!drive.ok()) {
        out.why = reason_of(drive.error());
        return out;
    }
    try {
        std::vector<std::uint8_t> buf(kBufferSize, 0);
        SPQ_ spq{50, 0};
        // Asks for the log directly behind this struct: DataOffset is the struct's own size, 40,
        // and DataLength the full page of 512 bytes. RequestValue 2 is the log page number.
        ProtoData_ proto{3, 2, 2, 0, sizeof(ProtoData_), NVME_LOG_SIZE, 0, 0, 0, 0};
        std::memcpy(buf.data(), &spq, sizeof spq);
        std::memcpy(buf.data() + sizeof spq, &proto, sizeof proto);
        win::DWORD returned = 0;
        // The same buffer goes in as the query and comes back as the reply, so the request's bytes
        // remain wherever the driver writes nothing. `returned` is what tells the two apart.
        if (!win::DeviceIoControl(drive.handle(), win::IOCTL_STORAGE_QUERY_PROPERTY, buf.data(), kBufferSize,
                                  buf.data(), kBufferSize, &returned, nullptr)) {
            // The last error has to be read before `drive` goes out of scope, since closing the
            // handle is another Windows call.
            out.why = reason_of(win::GetLastError());
            return out;
        }
        auto log = _nvme_log_in_reply(buf, returned);
        if (log) out.smart = decode_nvme_log(*log);
        if (!out.smart) out.why = NoData::short_reply;
    } catch (...) {
        // Drops a half-made result, so a caller never sees a log together with a failure reason.
        out.smart.reset();
        out.why = NoData::failed;
    }
    return out;
}

std::optional<NvmeSmart> nvme_smart(const Rec& disk_number) {
    return nvme_fetch(disk_number).smart;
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

// Membership goes by id alone and says nothing about the drive's state: attribute 5 is marked
// critical even when its raw value is 0.
const std::set<int> ATA_CRITICAL = {5, 187, 196, 197, 198};

// Pairs each data block with its status row by InstanceName. The keys `instance`, `predict` and
// `data` are the ones `_ata_drive` reads, and the cast to int[] makes the bytes plain JSON
// numbers. With a single drive the pipeline yields a lone object instead of a list, so `ata_fetch`
// passes the reply through `_as_list` before looping.
const std::string _ATA_PS =
    "$st = @(Get-CimInstance -Namespace root/wmi -ClassName MSStorageDriver_FailurePredictStatus); "
    "@(Get-CimInstance -Namespace root/wmi -ClassName MSStorageDriver_FailurePredictData | ForEach-Object { "
    "$i = $_.InstanceName; $p = ($st | Where-Object InstanceName -eq $i | Select-Object -First "
    "1).PredictFailure; "
    "@{ instance=$i; predict=[bool]$p; data=[int[]]$_.VendorSpecific } }) | ConvertTo-Json -Depth 3 "
    "-Compress";

namespace {
std::uint64_t le48(std::span<const std::uint8_t, 6> raw) {
    std::uint64_t v = 0;
    // Byte 5 is the most significant, so it goes in first: 10 27 00 00 00 00 gives 0x2710 = 10000.
    for (int k = 5; k >= 0; --k) v = (v << 8) | raw[static_cast<std::size_t>(k)];
    return v;
}
}  // namespace

std::uint64_t ata_raw_value(int id, std::span<const std::uint8_t, 6> raw) {
    const std::uint64_t raw48 = le48(raw);
    switch (id) {
        case 190:
        case 194:
            return raw[0];  // the current temperature in °C; the other bytes hold the lowest and highest
        case 3:
            return raw48 & 0xFFFF;  // spin-up time; drives keep an average in the upper bytes
        case 4:
        case 9:
        case 12:
        case 196:
        case 240:
            // For id 9 with bytes 10 27 00 00 05 00 the full number is 0x000500002710; the mask
            // drops the packed 05 and leaves 10000 hours.
            return raw48 & 0xFFFFFFFF;  // hour and event counters; drives pack more fields above them
        default:
            return raw48;
    }
}

Rec decode_ata_attrs(std::span<const std::uint8_t> block) {
    Rec attrs = Rec::array();
    for (std::size_t i = 0; i < 30; ++i) {
        const std::size_t o = 2 + 12 * i;
        // The size is tested first, so `block[o]` is never read past the end, and an empty block
        // simply gives an empty list. Entries start at 2, 14, 26 and so on up to 350. An empty
        // slot is skipped and does not end the loop, since used slots may follow it.
        if (o + 12 > block.size() || block[o] == 0) continue;
        const int id = block[o];
        // The raw bytes are entry bytes 5 to 10. The check above guarantees all 12 bytes of the
        // entry, which `first<6>` relies on.
        std::span<const std::uint8_t, 6> raw = block.subspan(o + 5).first<6>();
        auto name = ATA_NAMES.find(id);
        Rec a = Rec::object();
        a["id"] = id;
        a["name"] = name != ATA_NAMES.end() ? name->second : "Attribute " + std::to_string(id);
        a["value"] = block[o + 3];
        a["worst"] = block[o + 4];
        a["raw"] = ata_raw_value(id, raw);
        a["critical"] = ATA_CRITICAL.count(id) > 0;
        // Kept next to `raw` because `ata_raw_value` cuts off the upper bytes for some ids; here
        // they can still be seen.
        a["raw48"] = le48(raw);
        attrs.push_back(std::move(a));
    }
    return attrs;
}

Rec _ata_drive(const Rec& item) {
    if (!item.is_object()) throw std::runtime_error("ATA SMART reply: an item that is not a record");
    std::vector<std::uint8_t> data;
    const Rec& raw_data = rec::get(item, "data");
    // Null data is no error: the drive keeps its record, with an empty attribute list.
    if (!raw_data.is_null()) {
        if (!raw_data.is_array())
            throw std::runtime_error("ATA SMART reply: data that is not a list of bytes");
        for (const Rec& v : raw_data) {
            auto b = (v.is_number_integer() || v.is_number_unsigned()) ? rec::whole(v) : std::nullopt;
            // One bad value rejects the whole item. Skipping it would shift the bytes after it and
            // make the fixed offsets in `decode_ata_attrs` read the wrong fields.
            if (!b || *b < 0 || *b > 255)
                throw std::runtime_error("ATA SMART reply: a data value that is not a byte");
            data.push_back(static_cast<std::uint8_t>(*b));
        }
    }
    Rec r = Rec::object();
    r["instance"] = rec::is_empty(item, "instance") ? Rec("") : item["instance"];
    r["predict_failure"] = rec::get(item, "predict");
    r["attrs"] = decode_ata_attrs(data);
    return r;
}

AtaFetch ata_fetch() {
    AtaFetch out;
    // An exception from one malformed item leaves the function, so the drives already decoded are
    // lost with it.
    for (const Rec& item : eng::_as_list(eng::_ps(_ATA_PS, 60))) out.drives.push_back(_ata_drive(item));
    // Without administrator rights the storage driver's classes answer nothing at all, so an
    // empty reply is told apart by the rights the program runs with.
    if (out.drives.empty()) out.why = _elevated() ? NoData::not_supported : NoData::needs_admin;
    return out;
}

Rec ata_smart() {
    return ata_fetch().drives;
}

bool _elevated() {
    win::HMODULE shell = win::LoadLibraryW("shell32");
    // Counting as elevated makes an empty reply in `ata_fetch` read as not supported, so the user
    // is not told to get rights that may already be there.
    if (!shell) return true;
    auto fn = reinterpret_cast<win::IsUserAnAdminFn>(win::GetProcAddress(shell, "IsUserAnAdmin"));
    const bool result = fn ? fn() != 0 : true;  // a check that cannot be made counts as elevated
    // The function pointer is valid only while the library is loaded, so the call above has to
    // come before this release.
    win::FreeLibrary(shell);
    return result;
}

}  // namespace vesk_health_details
