// The device records of the machine profile, shared by SetupAPI, CreateFileW and the I/O
// controls.
//
// batteries.json: {"interfaces": [battery...], "class_list": "fails" (optional: SetupAPI
// cannot build the list)}. A battery is {"path": the interface's device path, "present":
// false to leave it out of the list, "detail_fails": true, "open_error": a Windows error
// code for CreateFileW, "tag", "information", "temperature", "device_name",
// "manufacturer", "serial", "unique_id", "manufacture_date", "status"}; each query value is
// given in its plain form (see devices.cpp), as {"hex": "..."} for the exact answer bytes,
// or as {"error": code} for a failing query; a missing one is not supported by the driver.
//
// disks.json: {"disks": [{"number": N, "nvme_log": {...}, "data_offset": 40}, ...]}.
#include "platform/linux/sim_devices.h"

#include <QString>

#include "core/vesk_text.h"
#include "sim/vesk_sim.h"

namespace win::simdev {

Rec battery_profile() {
    auto r = sim::read_json("batteries.json");
    return r && r->is_object() ? *r : Rec::object();
}

Rec present_batteries() {
    Rec out = Rec::array();
    for (const Rec& b : rec::as_list(rec::get(battery_profile(), "interfaces"))) {
        if (!b.is_object()) continue;
        if (rec::get(b, "present").is_boolean() && !rec::get(b, "present").get<bool>()) continue;
        out.push_back(b);
    }
    return out;
}

std::optional<Rec> battery_by_path(const std::string& path) {
    std::string want = vtext::lower(path);
    for (const Rec& b : present_batteries())
        if (vtext::lower(rec::str(rec::get(b, "path"))) == want) return b;
    return std::nullopt;
}

std::optional<Rec> disk_by_number(std::uint64_t number) {
    auto all = sim::read_json("disks.json");
    if (!all) return std::nullopt;
    for (const Rec& d : rec::as_list(rec::get(*all, "disks"))) {
        auto n = rec::whole(rec::get(d, "number"));
        if (n && *n >= 0 && static_cast<std::uint64_t>(*n) == number) return d;
    }
    return std::nullopt;
}

std::optional<vesk_u128::U128> u128_of(const Rec& v) {
    if (v.is_number_unsigned()) return vesk_u128::U128{v.get<std::uint64_t>(), 0};
    if (v.is_number_integer()) {
        auto i = v.get<std::int64_t>();
        if (i < 0) return std::nullopt;
        return vesk_u128::U128{static_cast<std::uint64_t>(i), 0};
    }
    if (v.is_string()) return vesk_u128::U128::parse(v.get_ref<const std::string&>());
    return std::nullopt;
}

std::string utf16z(const std::string& utf8) {
    std::u16string u = QString::fromStdString(utf8).toStdU16String();
    std::string out;
    for (char16_t c : u) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    out += std::string(2, '\0');
    return out;
}

}  // namespace win::simdev
