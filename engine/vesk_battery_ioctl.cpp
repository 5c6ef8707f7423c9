/*
 * Asks the battery driver for static data and live status through device I/O controls and decodes
 * the raw bytes by fixed offsets. Both batteries and status go through each_tagged_battery, which
 * takes the paths from _paths, opens each one and fetches its tag. The tag must come first,
 * because it leads every later request to that battery. Answer sizes are checked before bytes are
 * read, so a short answer leaves out keys or the battery instead of reading past the end.
 */
#include "engine/vesk_battery_ioctl.h"

#include <cstring>

#include <QString>

#include "core/vesk_format.h"
#include "platform/win_files.h"
#include "platform/win_handles.h"
#include "platform/win_ioctl.h"

namespace vesk_battery_ioctl {

const win::GUID GUID_DEVCLASS_BATTERY = {
    0x72631E54, 0x78A4, 0x11D0, {0xBC, 0xF7, 0x00, 0xAA, 0x00, 0xB7, 0xB3, 0x2A}};

namespace {

// An upper bound on the enumeration, which normally ends sooner, when SetupAPI has no more
// interfaces.
constexpr std::size_t kMaxInterfaces = 8;

// Four bytes in the machine's own order, little-endian on Windows, as the driver's structures
// expect them.
std::string pack32(std::uint32_t v) {
    std::string b(4, '\0');
    std::memcpy(b.data(), &v, 4);
    return b;
}

// The caller must have checked that at + 4 does not pass the end of b. Copying avoids any demand
// on alignment.
std::uint32_t u32_at(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// A value of BATTERY_INFORMATION: as the driver gives it, null for the unknown marker.
Rec known(std::uint32_t v) {
    return v == UNKNOWN_VALUE ? Rec(nullptr) : Rec(v);
}

// UTF-16LE bytes as text: a broken unit (an odd last byte, a lone surrogate) becomes U+FFFD.
std::u16string utf16_lossy(const std::string& b) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < b.size(); i += 2)
        units += static_cast<char16_t>(static_cast<std::uint8_t>(b[i]) |
                                       (static_cast<std::uint8_t>(b[i + 1]) << 8));
    std::u16string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char16_t c = units[i];
        // A valid pair is copied whole and its second half skipped, so that half is not taken for
        // a lone surrogate. D83D DE00 stays as it is, while D83D 0041 becomes U+FFFD and then A.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            out += c;
            out += units[++i];
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            out += u'\uFFFD';
        } else {
            out += c;
        }
    }
    if (b.size() % 2) out += u'\uFFFD';
    return out;
}

// A driver text: what stands before the first NUL, white space stripped.
std::string driver_text(const std::string& answer) {
    std::u16string u = utf16_lossy(answer);
    auto nul = u.find(u'\0');
    if (nul != std::u16string::npos) u.resize(nul);
    return QString::fromStdU16String(u).trimmed().toStdString();
}

// The four chemistry bytes as ASCII (bytes above 0x7F as U+FFFD), NULs and blanks
// stripped from both ends.
std::string chemistry_text(const std::string& four) {
    std::string s;
    for (char c : four) {
        auto u = static_cast<unsigned char>(c);
        s += u > 0x7F ? std::string("\xEF\xBF\xBD") : std::string(1, c);
    }
    // The length 2 is needed because the literal starts with a NUL; without it the set would be
    // empty and nothing would be stripped.
    auto a = s.find_first_not_of(std::string("\0 ", 2));
    if (a == std::string::npos) return "";
    auto z = s.find_last_not_of(std::string("\0 ", 2));
    return s.substr(a, z - a + 1);
}

// An open battery, closed when the work for it ends, however it ends.
class OpenBattery {
  public:
    explicit OpenBattery(const std::string& path)
        : h_(win::CreateFileW(path, win::GENERIC_READ | win::GENERIC_WRITE,
                              win::FILE_SHARE_READ | win::FILE_SHARE_WRITE, nullptr, win::OPEN_EXISTING,
                              win::FILE_ATTRIBUTE_NORMAL, 0)) {}
    ~OpenBattery() {
        if (ok()) win::CloseHandle(h_);
    }
    // A copy would close the same handle a second time.
    OpenBattery(const OpenBattery&) = delete;
    OpenBattery& operator=(const OpenBattery&) = delete;
    bool ok() const { return h_ != 0 && h_ != INVALID; }
    win::HANDLE handle() const { return h_; }

    // The tag bytes, or nothing when the battery does not answer (no battery in the slot).
    std::optional<std::string> tag() const {
        // The four zero bytes are the wait time: the driver answers at once instead of waiting for
        // a battery to be inserted.
        auto t = _ioctl(h_, IOCTL_BATTERY_QUERY_TAG, pack32(0), 4);
        if (!t || t->size() < 4) return std::nullopt;
        return t->substr(0, 4);
    }

  private:
    win::HANDLE h_;
};

// Opens each present battery in turn and hands it with its tag to `work`; a battery that
// cannot be opened or does not answer the tag query is passed over. Each handle is closed
// when the work for its battery ends, however it ends.
template <class F>
void each_tagged_battery(F work) {
    for (const std::string& path : _paths()) {
        OpenBattery bat(path);
        if (!bat.ok()) continue;
        if (auto tag = bat.tag()) work(bat.handle(), *tag);
    }
}

}  // namespace

std::vector<std::string> _paths() {
    std::vector<std::string> out;
    win::HDEVINFO list =
        win::SetupDiGetClassDevsW(&GUID_DEVCLASS_BATTERY, nullptr, 0, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (list == 0 || list == INVALID) return out;
    // Frees the device list on every way out of the function, exceptions included.
    struct Destroy {
        win::HDEVINFO h;
        ~Destroy() { win::SetupDiDestroyDeviceInfoList(h); }
    } destroy{list};
    for (DWORD index = 0; index < kMaxInterfaces; ++index) {
        win::SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        if (!win::SetupDiEnumDeviceInterfaces(list, nullptr, &GUID_DEVCLASS_BATTERY, index, &data)) break;
        DWORD needed = 0;
        // This call is expected to fail; it is made for the size it stores in needed.
        win::SetupDiGetDeviceInterfaceDetailW(list, &data, nullptr, 0, &needed, nullptr);
        // At least 16 bytes, so that the size field written below fits even if needed stayed 0.
        std::vector<std::uint8_t> detail(std::max<DWORD>(needed, 16), 0);
        // The field takes the size of the fixed structure, not of the whole buffer; SetupAPI
        // refuses other values.
        DWORD cb = win::SP_DEVICE_INTERFACE_DETAIL_DATA_W_SIZE;
        std::memcpy(detail.data(), &cb, 4);
        if (!win::SetupDiGetDeviceInterfaceDetailW(list, &data, detail.data(), needed, nullptr, nullptr))
            continue;
        std::u16string path;
        // The path follows the 4-byte size field as little-endian UTF-16 and ends at the first
        // NUL.
        for (std::size_t i = 4; i + 1 < detail.size(); i += 2) {
            char16_t c = static_cast<char16_t>(detail[i] | (detail[i + 1] << 8));
            if (c == 0) break;
            path += c;
        }
        out.push_back(QString::fromStdU16String(path).toStdString());
    }
    return out;
}

std::optional<std::string> _ioctl(win::HANDLE h, DWORD code, const std::string& inbuf, DWORD out_size) {
    std::string out(out_size, '\0');
    DWORD returned = 0;
    if (!win::DeviceIoControl(h, code, inbuf.data(), static_cast<DWORD>(inbuf.size()), out.data(), out_size,
                              &returned, nullptr))
        return std::nullopt;
    // Cuts the buffer to what was written, so callers can rely on size() to see whether a
    // structure arrived complete. Success without data gives an empty string, which differs from
    // nothing.
    out.resize(std::min<DWORD>(returned, out_size));
    return out;
}

Rec batteries() {
    Rec out = Rec::array();
    each_tagged_battery([&out](win::HANDLE h, const std::string& tag) {
        auto query = [&](DWORD level, DWORD size) {
            // The request is 12 bytes: the tag, the information level and a rate that stays 0
            // here.
            return _ioctl(h, IOCTL_BATTERY_QUERY_INFORMATION, tag + pack32(level) + pack32(0), size);
        };
        Rec r = Rec::object();
        // The last field read, the cycle count, covers bytes 32 to 35, hence the minimum of 36.
        if (auto info = query(LEVEL_INFORMATION, 64); info && info->size() >= 36) {
            r["chemistry"] = chemistry_text(info->substr(8, 4));
            r["design_mwh"] = known(u32_at(*info, 12));
            r["full_mwh"] = known(u32_at(*info, 16));
            r["cycle_count"] = known(u32_at(*info, 32));
        }
        const std::pair<DWORD, const char*> texts[] = {
            {LEVEL_DEVICE_NAME, "name"}, {LEVEL_MANUFACTURER, "manufacturer"}, {LEVEL_SERIAL, "serial"}};
        for (const auto& [level, key] : texts)
            if (auto t = query(level, 512); t && !t->empty()) r[key] = driver_text(*t);
        if (auto t = query(LEVEL_TEMPERATURE, 4); t && t->size() == 4) {
            std::uint32_t k = u32_at(*t, 0);
            // Tenths of a kelvin, accepted between 200 and 400 K; 3000 is 26.85 °C before
            // rounding.
            if (k > 2000 && k < 4000) r["temp_c"] = numfmt::round_to(k / 10.0 - 273.15, 1);
        }
        if (auto d = query(LEVEL_MANUFACTURE_DATE, 4); d && d->size() == 4) {
            // Day, month, then a little-endian 16-bit year: the bytes 0F 03 E7 07 give 2023-03-15.
            // A month of 0 counts as no date.
            auto day = static_cast<std::uint8_t>((*d)[0]), month = static_cast<std::uint8_t>((*d)[1]);
            unsigned year = static_cast<std::uint8_t>((*d)[2]) | (static_cast<std::uint8_t>((*d)[3]) << 8);
            if (month != 0) {
                char buf[32];
                std::snprintf(buf, sizeof buf, "%u-%02u-%02u", year, static_cast<unsigned>(month),
                              static_cast<unsigned>(day));
                r["manufactured"] = buf;
            }
        }
        // Added even when no query was answered, so a tagged battery may give an empty record.
        out.push_back(std::move(r));
    });
    return out;
}

Rec status() {
    Rec out = Rec::array();
    each_tagged_battery([&out](win::HANDLE h, const std::string& tag) {
        // The 16 zero bytes after the tag include the wait time, so the driver reports the present
        // status at once.
        auto s = _ioctl(h, IOCTL_BATTERY_QUERY_STATUS, tag + std::string(16, '\0'), 16);
        // Passes over this battery only. The list can therefore be shorter than that of batteries,
        // and positions in the two need not match.
        if (!s || s->size() < 16) return;
        std::uint32_t state = u32_at(*s, 0), capacity = u32_at(*s, 4), voltage = u32_at(*s, 8);
        auto rate = static_cast<std::int32_t>(u32_at(*s, 12));
        Rec r = Rec::object();
        r["voltage_v"] = (voltage == 0 || voltage == 0xFFFFFFFF) ? Rec(nullptr) : Rec(voltage / 1000.0);
        // The driver counts discharge as negative milliwatts and the sign is turned here: -15000
        // gives 15.0 W drawn, 30000 gives -30.0 while charging. INT32_MIN is the driver's unknown
        // rate and reads 0.0; handling 0 apart avoids a negative zero.
        r["rate_w"] = (rate == 0 || rate == INT32_MIN) ? 0.0 : -static_cast<double>(rate) / 1000.0;
        r["capacity_mwh"] = capacity == 0xFFFFFFFF ? Rec(nullptr) : Rec(capacity);
        r["on_ac"] = (state & POWER_ONLINE) != 0;
        r["charging"] = (state & CHARGING) != 0;
        r["critical"] = (state & CRITICAL) != 0;
        out.push_back(std::move(r));
    });
    return out;
}

}  // namespace vesk_battery_ioctl
