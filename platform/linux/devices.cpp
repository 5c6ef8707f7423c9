// The device namespace (physical drives from disks.json, batteries from batteries.json)
// and the device I/O controls, answered from the profile; the volume devices' extents
// come from volumes.json (files.cpp).
//
// Battery queries in their plain form (batteries.json):
//   "tag": the battery tag (0 or missing: no battery in the slot, the query fails)
//   "information": {"capabilities", "technology", "chemistry" (up to four ASCII letters),
//                   "designed_capacity", "full_charged_capacity", "default_alert1",
//                   "default_alert2", "critical_bias", "cycle_count"}   (36 bytes)
//   "temperature": tenths of a kelvin; "manufacture_date": {"day", "month", "year"}
//   "device_name", "manufacturer", "serial", "unique_id": texts (UTF-16LE with a NUL)
//   "status": {"power_state", "capacity", "voltage", "rate" (signed)}   (16 bytes), moved on
//             by "timeline" and "under_load" (sim_battery.cpp)
// Physical drives (disks.json): "nvme_log" holds the NVMe SMART / health information log in
// its plain form ({"critical_warning", "composite_temp_k", "available_spare",
// "spare_threshold", "percentage_used", "data_units_read", "data_units_written",
// "host_read_commands", "host_write_commands", "controller_busy_time", "power_cycles",
// "power_on_hours", "unsafe_shutdowns", "media_errors", "error_log_entries",
// "warning_temp_minutes", "critical_temp_minutes", "temp_sensors_k": [...]}; 128-bit
// counters as integers or decimal texts), as {"hex": ...} (the 512 log bytes) or as
// {"error": code}; "data_offset" is the log offset the driver reports (40 normally).
// A drive without "nvme_log" does not answer the NVMe protocol query.
//
// A drive's contents: "image" names an image file (relative to the profile folder, or
// absolute; sparse is fine) or a block device (a loop device), only ever opened read-only;
// without an image, "length" makes a blank drive of that many bytes that reads as zeros.
// "read_mb_s" paces the reads of one handle to that many MB/s. "faults" lists places that
// read badly: {"offset": byte, "length": bytes (512 when missing), "attempts":
// [outcome...]}, where the n-th read of one handle that touches the place has the n-th
// outcome (the last one repeats): "ok", "fail" (ERROR_CRC) or the milliseconds the read
// takes before it succeeds. A drive with neither has no length and reads nothing
// (ERROR_NOT_READY).
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/vesk_text.h"
#include "platform/linux/sim_battery.h"
#include "platform/linux/sim_devices.h"
#include "platform/linux/sim_files.h"
#include "platform/win_files.h"
#include "platform/win_handles.h"
#include "platform/win_ioctl.h"
#include "sim/vesk_sim.h"

namespace win {

namespace {

BOOL fail(DWORD code);

// A place of a drive that reads badly, with the reads of this handle that touched it.
struct Fault {
    std::uint64_t offset = 0, length = 512;
    Rec attempts;
    std::size_t seen = 0;
};

struct DeviceObject : simfs::IoObject {
    enum Kind { Disk, Battery } kind = Disk;
    Rec spec;
    DWORD access = 0;
    bool direct = false;
    int fd = -1;         // the drive's image, read-only
    bool blank = false;  // a drive of zeros without an image
    std::uint64_t length = 0;
    double pace_mb_s = 0;
    std::mutex lock;  // the position, the fault counts and the pace
    std::int64_t pos = 0;
    std::vector<Fault> faults;
    std::chrono::steady_clock::time_point next_free{};

    bool has_media() const { return fd >= 0 || blank; }

    ~DeviceObject() override {
        if (fd >= 0) ::close(fd);
    }

    BOOL read(void* buffer, DWORD bytes, DWORD* done, OVERLAPPED* at) override {
        if (done) *done = 0;
        if (kind != Disk) return fail(ERROR_INVALID_FUNCTION);
        if (!(access & GENERIC_READ)) return fail(ERROR_ACCESS_DENIED);
        if (!has_media()) return fail(ERROR_NOT_READY);
        if (!buffer && bytes) return fail(ERROR_INVALID_PARAMETER);
        std::int64_t off;
        double delay_ms = 0;
        bool bad = false;
        std::chrono::steady_clock::time_point until{};
        {
            std::lock_guard<std::mutex> g(lock);
            off = at ? static_cast<std::int64_t>((static_cast<std::uint64_t>(at->OffsetHigh) << 32) |
                                                 at->Offset)
                     : pos;
            // Unbuffered reads need whole sectors at sector-aligned places.
            if (direct && (reinterpret_cast<std::uintptr_t>(buffer) % 512 || bytes % 512 || off % 512))
                return fail(ERROR_INVALID_PARAMETER);
            if (pace_mb_s > 0) {
                auto now = std::chrono::steady_clock::now();
                next_free = std::max(next_free, now) +
                            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(bytes / (pace_mb_s * 1e6)));
                until = next_free;
            }
            std::uint64_t a = static_cast<std::uint64_t>(off), b = a + bytes;
            for (Fault& f : faults) {
                if (bytes == 0 || b <= f.offset || a >= f.offset + f.length) continue;
                Rec list = rec::as_list(f.attempts);
                if (list.empty()) continue;
                const Rec& o = list[std::min(f.seen, list.size() - 1)];
                ++f.seen;
                if (o.is_string() && o.get<std::string>() == "fail") bad = true;
                if (auto ms = rec::num(o)) delay_ms = std::max(delay_ms, *ms);
            }
        }
        if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(delay_ms));
        if (until != std::chrono::steady_clock::time_point{}) std::this_thread::sleep_until(until);
        if (bad) return fail(ERROR_CRC);
        std::size_t got = 0;
        if (blank) {
            std::uint64_t a = static_cast<std::uint64_t>(off);
            got = a >= length ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(bytes, length - a));
            std::memset(buffer, 0, got);
        }
        while (fd >= 0 && got < bytes) {
            ssize_t n =
                ::pread(fd, static_cast<char*>(buffer) + got, bytes - got, off + static_cast<off_t>(got));
            if (n < 0) {
                if (errno == EINTR) continue;
                int err = errno;
                if (done) *done = static_cast<DWORD>(got);
                return fail(simfs::error_of(err));
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        {
            std::lock_guard<std::mutex> g(lock);
            pos = off + static_cast<std::int64_t>(got);
        }
        if (done) *done = static_cast<DWORD>(got);
        SetLastError(ERROR_SUCCESS);
        return 1;
    }

    // The drives of the profile are never written.
    BOOL write(const void*, DWORD, DWORD* done, OVERLAPPED*) override {
        if (done) *done = 0;
        if (kind != Disk) return fail(ERROR_INVALID_FUNCTION);
        return fail((access & GENERIC_WRITE) ? ERROR_WRITE_PROTECT : ERROR_ACCESS_DENIED);
    }
    BOOL flush() override { return fail(kind == Disk ? ERROR_WRITE_PROTECT : ERROR_INVALID_FUNCTION); }

    BOOL seek(std::int64_t distance, std::int64_t* position, DWORD method) override {
        if (kind != Disk) return fail(ERROR_INVALID_FUNCTION);
        std::lock_guard<std::mutex> g(lock);
        std::int64_t base = method == FILE_BEGIN     ? 0
                            : method == FILE_CURRENT ? pos
                            : method == FILE_END     ? static_cast<std::int64_t>(length)
                                                     : -1;
        if (base < 0) return fail(ERROR_INVALID_PARAMETER);
        if (base + distance < 0) return fail(131);  // ERROR_NEGATIVE_SEEK
        pos = base + distance;
        if (position) *position = pos;
        SetLastError(ERROR_SUCCESS);
        return 1;
    }

    BOOL info(BY_HANDLE_FILE_INFORMATION* out) override {
        if (!out) return fail(ERROR_INVALID_PARAMETER);
        *out = BY_HANDLE_FILE_INFORMATION{};
        SetLastError(ERROR_SUCCESS);
        return 1;
    }
};

bool elevated() {
    Rec a = sim::flag("admin");
    return !(a.is_boolean() && !a.get<bool>());
}

void put32(std::string& b, std::size_t at, std::uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4, '\0');
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put16(std::string& b, std::size_t at, std::uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2, '\0');
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}
void put128(std::string& b, std::size_t at, vesk_u128::U128 v) {
    if (b.size() < at + 16) b.resize(at + 16, '\0');
    for (int i = 0; i < 16; ++i) b[at + i] = static_cast<char>(v.byte(i));
}
std::uint32_t u32(const Rec& r, const char* key, std::uint32_t dflt = 0) {
    auto v = rec::whole(rec::get(r, key));
    return v ? static_cast<std::uint32_t>(*v) : dflt;
}
std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint32_t v = 0;
    if (b.size() >= at + 4) std::memcpy(&v, b.data() + at, 4);
    return v;
}

// One query's answer: its bytes, or the error it fails with.
struct Answer {
    bool ok = false;
    DWORD error = ERROR_INVALID_FUNCTION;
    std::string bytes;
};

template <class Plain>
Answer answer_of(const Rec& v, Plain plain) {
    Answer a;
    if (v.is_null()) return a;  // the driver does not support this query
    if (v.is_object() && rec::has(v, "error")) {
        a.error = static_cast<DWORD>(rec::whole(rec::get(v, "error")).value_or(ERROR_GEN_FAILURE));
        return a;
    }
    a.ok = true;
    if (v.is_object() && rec::get(v, "hex").is_string())
        a.bytes = sim::hex_bytes(rec::str(rec::get(v, "hex")));
    else
        a.bytes = plain(v);
    return a;
}

std::string information_bytes(const Rec& i) {
    std::string b(36, '\0');
    put32(b, 0, u32(i, "capabilities", 0x80000000u));
    b[4] = static_cast<char>(u32(i, "technology", 1));
    std::string chem = rec::str(rec::get(i, "chemistry"));
    for (std::size_t k = 0; k < 4 && k < chem.size(); ++k) b[8 + k] = chem[k];
    put32(b, 12, u32(i, "designed_capacity"));
    put32(b, 16, u32(i, "full_charged_capacity"));
    put32(b, 20, u32(i, "default_alert1"));
    put32(b, 24, u32(i, "default_alert2"));
    put32(b, 28, u32(i, "critical_bias"));
    put32(b, 32, u32(i, "cycle_count"));
    return b;
}

std::string status_bytes(const Rec& s) {
    std::string b(16, '\0');
    put32(b, 0, u32(s, "power_state"));
    put32(b, 4, u32(s, "capacity"));
    put32(b, 8, u32(s, "voltage"));
    auto rate = rec::whole(rec::get(s, "rate")).value_or(0);
    put32(b, 12, static_cast<std::uint32_t>(static_cast<std::int32_t>(rate)));
    return b;
}

std::string nvme_log_bytes(const Rec& l) {
    std::string b(512, '\0');
    b[0] = static_cast<char>(u32(l, "critical_warning"));
    put16(b, 1, static_cast<std::uint16_t>(u32(l, "composite_temp_k")));
    b[3] = static_cast<char>(u32(l, "available_spare"));
    b[4] = static_cast<char>(u32(l, "spare_threshold"));
    b[5] = static_cast<char>(u32(l, "percentage_used"));
    const std::pair<const char*, std::size_t> wide[] = {
        {"data_units_read", 32},     {"data_units_written", 48},   {"host_read_commands", 64},
        {"host_write_commands", 80}, {"controller_busy_time", 96}, {"power_cycles", 112},
        {"power_on_hours", 128},     {"unsafe_shutdowns", 144},    {"media_errors", 160},
        {"error_log_entries", 176}};
    for (const auto& [key, at] : wide)
        put128(b, at, simdev::u128_of(rec::get(l, key)).value_or(vesk_u128::U128{}));
    put32(b, 192, u32(l, "warning_temp_minutes"));
    put32(b, 196, u32(l, "critical_temp_minutes"));
    std::size_t at = 200;
    for (const Rec& t : rec::as_list(rec::get(l, "temp_sensors_k"))) {
        if (at > 214) break;
        put16(b, at, static_cast<std::uint16_t>(rec::whole(t).value_or(0)));
        at += 2;
    }
    return b;
}

BOOL fail(DWORD code) {
    SetLastError(code);
    return 0;
}

BOOL give(const std::string& bytes, void* out, DWORD out_size, DWORD* returned) {
    if (bytes.size() > out_size) return fail(ERROR_INSUFFICIENT_BUFFER);
    if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
    *returned = static_cast<DWORD>(bytes.size());
    SetLastError(ERROR_SUCCESS);
    return 1;
}

// The battery's tag, or 0 when there is no battery in the slot.
std::uint32_t tag_of(const Rec& b) {
    auto t = rec::whole(rec::get(b, "tag"));
    return t && *t > 0 ? static_cast<std::uint32_t>(*t) : 0;
}

BOOL battery_ioctl(const Rec& b, DWORD code, const std::vector<std::uint8_t>& in, void* out, DWORD out_size,
                   DWORD* returned) {
    switch (code) {
        case IOCTL_BATTERY_QUERY_TAG: {
            if (in.size() != 4) return fail(ERROR_INVALID_PARAMETER);
            const Rec& t = rec::get(b, "tag");
            if (t.is_object()) {
                Answer a = answer_of(t, [](const Rec&) { return std::string(); });
                return a.ok ? give(a.bytes, out, out_size, returned) : fail(a.error);
            }
            if (out_size < 4) return fail(ERROR_INSUFFICIENT_BUFFER);
            std::uint32_t tag = tag_of(b);
            if (tag == 0) return fail(ERROR_FILE_NOT_FOUND);
            std::string bytes;
            put32(bytes, 0, tag);
            return give(bytes, out, out_size, returned);
        }
        case IOCTL_BATTERY_QUERY_INFORMATION: {
            if (in.size() != 12) return fail(ERROR_INVALID_PARAMETER);
            if (tag_of(b) == 0 || get32(in, 0) != tag_of(b)) return fail(ERROR_FILE_NOT_FOUND);
            Answer a;
            switch (get32(in, 4)) {
                case 0:
                    a = answer_of(rec::get(b, "information"), information_bytes);
                    break;
                case 2:
                    a = answer_of(rec::get(b, "temperature"), [](const Rec& v) {
                        std::string s;
                        put32(s, 0, static_cast<std::uint32_t>(rec::whole(v).value_or(0)));
                        return s;
                    });
                    break;
                case 4:
                    a = answer_of(rec::get(b, "device_name"),
                                  [](const Rec& v) { return simdev::utf16z(rec::str(v)); });
                    break;
                case 5:
                    a = answer_of(rec::get(b, "manufacture_date"), [](const Rec& v) {
                        std::string s(4, '\0');
                        s[0] = static_cast<char>(u32(v, "day"));
                        s[1] = static_cast<char>(u32(v, "month"));
                        put16(s, 2, static_cast<std::uint16_t>(u32(v, "year")));
                        return s;
                    });
                    break;
                case 6:
                    a = answer_of(rec::get(b, "manufacturer"),
                                  [](const Rec& v) { return simdev::utf16z(rec::str(v)); });
                    break;
                case 7:
                    a = answer_of(rec::get(b, "unique_id"),
                                  [](const Rec& v) { return simdev::utf16z(rec::str(v)); });
                    break;
                case 8:
                    a = answer_of(rec::get(b, "serial"),
                                  [](const Rec& v) { return simdev::utf16z(rec::str(v)); });
                    break;
                default:
                    break;  // granularity, estimated time and the rest are not recorded
            }
            return a.ok ? give(a.bytes, out, out_size, returned) : fail(a.error);
        }
        case IOCTL_BATTERY_QUERY_STATUS: {
            if (in.size() != 20) return fail(ERROR_INVALID_PARAMETER);
            if (tag_of(b) == 0 || get32(in, 0) != tag_of(b)) return fail(ERROR_FILE_NOT_FOUND);
            Answer a = answer_of(simbat::status_now(b), status_bytes);
            if (a.ok && a.bytes.size() == 16 && out_size < 16) return fail(ERROR_INSUFFICIENT_BUFFER);
            return a.ok ? give(a.bytes, out, out_size, returned) : fail(a.error);
        }
        default:
            return fail(ERROR_INVALID_FUNCTION);
    }
}

// IOCTL_STORAGE_QUERY_PROPERTY with the NVMe protocol-specific property: the input is a
// STORAGE_PROPERTY_QUERY whose additional parameters are a STORAGE_PROTOCOL_SPECIFIC_DATA;
// the reply is a STORAGE_PROTOCOL_DATA_DESCRIPTOR (version, size, the protocol data block)
// with the log at 8 + the returned DataOffset.
BOOL storage_query(const Rec& d, const std::vector<std::uint8_t>& in, void* out, DWORD out_size,
                   DWORD* returned) {
    constexpr DWORD kProtocolSpecificProperty = 50, kStandardQuery = 0, kNvme = 3, kLogPage = 2,
                    kHealthLog = 2;
    if (in.size() < 48) return fail(ERROR_INVALID_PARAMETER);
    if (get32(in, 0) != kProtocolSpecificProperty || get32(in, 4) != kStandardQuery)
        return fail(ERROR_NOT_SUPPORTED);
    DWORD offset = get32(in, 24), length = get32(in, 28);
    if (offset < 40 || length == 0 || 8ull + offset + length > in.size())
        return fail(ERROR_INVALID_PARAMETER);
    const Rec& log = rec::get(d, "nvme_log");
    if (log.is_null() || get32(in, 8) != kNvme) return fail(ERROR_NOT_SUPPORTED);
    if (get32(in, 12) != kLogPage || get32(in, 16) != kHealthLog) return fail(ERROR_NOT_SUPPORTED);
    if (out_size < 48) return fail(ERROR_INSUFFICIENT_BUFFER);
    Answer a = answer_of(log, nvme_log_bytes);
    if (!a.ok) return fail(a.error);
    DWORD reply_offset = u32(d, "data_offset", 40);
    std::string reply(in.begin(), in.begin() + 48);
    put32(reply, 0, 48);  // Version: sizeof(STORAGE_PROTOCOL_DATA_DESCRIPTOR)
    put32(reply, 4, 48);  // Size
    put32(reply, 24, reply_offset);
    put32(reply, 28, static_cast<std::uint32_t>(a.bytes.size()));
    reply.resize(8 + reply_offset, '\0');
    reply += a.bytes;
    if (reply.size() > out_size) reply.resize(out_size);  // the log is cut where the buffer ends
    std::memset(out, 0, out_size);
    std::memcpy(out, reply.data(), reply.size());
    *returned = static_cast<DWORD>(reply.size());
    SetLastError(ERROR_SUCCESS);
    return 1;
}

// The drive number of "\\.\PhysicalDriveN" (case-insensitive; N in decimal without
// leading zeros), or nothing.
std::optional<std::uint64_t> physical_drive(const std::string& path) {
    const std::string prefix = "\\\\.\\physicaldrive";
    std::string p = vtext::lower(path);
    if (p.rfind(prefix, 0) != 0) return std::nullopt;
    std::string n = p.substr(prefix.size());
    if (n.empty() || n.size() > 10 || (n.size() > 1 && n[0] == '0')) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : n) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    return v;
}

void read_faults(DeviceObject& d) {
    d.pace_mb_s = rec::num(rec::get(d.spec, "read_mb_s")).value_or(0);
    for (const Rec& f : rec::as_list(rec::get(d.spec, "faults"))) {
        auto off = rec::whole(rec::get(f, "offset"));
        if (!off || *off < 0) continue;
        Fault x;
        x.offset = static_cast<std::uint64_t>(*off);
        x.length = static_cast<std::uint64_t>(
            std::max<std::int64_t>(1, rec::whole(rec::get(f, "length")).value_or(512)));
        x.attempts = rec::get(f, "attempts");
        d.faults.push_back(std::move(x));
    }
}

// Opens the drive's image read-only, unbuffered when `direct`, or makes it a blank drive.
// Nothing when it has neither.
std::optional<DWORD> open_image(DeviceObject& d, bool direct) {
    d.direct = direct;
    const Rec& img = rec::get(d.spec, "image");
    if (!img.is_string() || img.get<std::string>().empty()) {
        auto len = rec::whole(rec::get(d.spec, "length"));
        if (!len || *len < 0) return std::nullopt;
        d.blank = true;
        d.length = static_cast<std::uint64_t>(*len);
        read_faults(d);
        return ERROR_SUCCESS;
    }
    std::filesystem::path p = img.get<std::string>();
    if (!p.is_absolute()) p = std::filesystem::path(sim::profile_dir()) / p;
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return simfs::error_of(errno);
    if (direct) {
        int fl = ::fcntl(fd, F_GETFL);
        if (fl < 0 || ::fcntl(fd, F_SETFL, fl | O_DIRECT) != 0) {
            ::close(fd);
            return ERROR_NOT_SUPPORTED;  // the host refuses unbuffered reads of this image
        }
    }
    struct stat st {};
    std::uint64_t len = 0;
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return simfs::error_of(err);
    }
    if (S_ISBLK(st.st_mode)) {
        if (::ioctl(fd, BLKGETSIZE64, &len) != 0) {
            int err = errno;
            ::close(fd);
            return simfs::error_of(err);
        }
    } else {
        len = static_cast<std::uint64_t>(st.st_size);
    }
    d.fd = fd;
    d.length = len;
    read_faults(d);
    return ERROR_SUCCESS;
}

}  // namespace

namespace simdev {

HANDLE open_device(const std::string& path, DWORD access, DWORD disposition, DWORD flags) {
    auto obj = std::make_shared<DeviceObject>();
    obj->access = access;
    if (auto n = physical_drive(path)) {
        auto d = simdev::disk_by_number(*n);
        if (!d) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        if ((access & (GENERIC_READ | GENERIC_WRITE)) && !elevated()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        obj->kind = DeviceObject::Disk;
        obj->spec = *d;
    } else if (auto b = simdev::battery_by_path(path)) {
        if (auto err = rec::whole(rec::get(*b, "open_error")); err && *err != 0) {
            SetLastError(static_cast<DWORD>(*err));
            return INVALID_HANDLE_VALUE;
        }
        obj->kind = DeviceObject::Battery;
        obj->spec = *b;
    } else {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (disposition != OPEN_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (obj->kind == DeviceObject::Disk) {
        if (auto err = open_image(*obj, flags & FILE_FLAG_NO_BUFFERING); err && *err != ERROR_SUCCESS) {
            SetLastError(*err);
            return INVALID_HANDLE_VALUE;
        }
    }
    SetLastError(ERROR_SUCCESS);
    return register_handle(obj);
}

}  // namespace simdev

namespace {

// VOLUME_DISK_EXTENTS of a volume device.
BOOL volume_extents(const simfs::VolumeDevice& v, void* out, DWORD out_size, DWORD* returned) {
    if (auto e = rec::whole(rec::get(v.vol.spec, "extents_error")); e && *e != 0)
        return fail(static_cast<DWORD>(*e));
    const auto& ex = v.vol.extents;
    if (out_size < 32) return fail(ERROR_INSUFFICIENT_BUFFER);
    std::string b;
    put32(b, 0, static_cast<std::uint32_t>(ex.size()));
    put32(b, 4, 0);
    std::memset(out, 0, out_size);
    if (8 + 24 * ex.size() > out_size) {
        std::memcpy(out, b.data(), 8);
        *returned = 8;
        return fail(ERROR_MORE_DATA);
    }
    for (std::size_t k = 0; k < ex.size(); ++k) {
        std::size_t at = 8 + 24 * k;
        put32(b, at, ex[k].disk);
        put32(b, at + 4, 0);
        put32(b, at + 8, static_cast<std::uint32_t>(ex[k].offset & 0xFFFFFFFFu));
        put32(b, at + 12, static_cast<std::uint32_t>(ex[k].offset >> 32));
        put32(b, at + 16, static_cast<std::uint32_t>(ex[k].length & 0xFFFFFFFFu));
        put32(b, at + 20, static_cast<std::uint32_t>(ex[k].length >> 32));
    }
    return give(b, out, out_size, returned);
}

}  // namespace

BOOL DeviceIoControl(HANDLE h, DWORD code, const void* input, DWORD input_size, void* output,
                     DWORD output_size, DWORD* bytes_returned, void* overlapped) {
    if (overlapped || !bytes_returned || (input_size && !input) || (output_size && !output))
        return fail(ERROR_INVALID_PARAMETER);
    *bytes_returned = 0;
    if (auto vol = handle_as<simfs::VolumeDevice>(h)) {
        if (code == IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS)
            return volume_extents(*vol, output, output_size, bytes_returned);
        return fail(ERROR_INVALID_FUNCTION);
    }
    auto dev = handle_as<DeviceObject>(h);
    if (!dev) return fail(ERROR_INVALID_HANDLE);
    // Read the whole input before anything is written: callers may pass one buffer as both.
    std::vector<std::uint8_t> in(input_size);
    if (input_size) std::memcpy(in.data(), input, input_size);
    if (dev->kind == DeviceObject::Battery)
        return battery_ioctl(dev->spec, code, in, output, output_size, bytes_returned);
    if (code == IOCTL_STORAGE_QUERY_PROPERTY)
        return storage_query(dev->spec, in, output, output_size, bytes_returned);
    if (code == IOCTL_DISK_GET_LENGTH_INFO) {
        if (dev->kind != DeviceObject::Disk) return fail(ERROR_INVALID_FUNCTION);
        if (!dev->has_media()) return fail(ERROR_NOT_READY);
        if (output_size < 8) return fail(ERROR_INSUFFICIENT_BUFFER);
        std::string b;
        put32(b, 0, static_cast<std::uint32_t>(dev->length & 0xFFFFFFFFu));
        put32(b, 4, static_cast<std::uint32_t>(dev->length >> 32));
        return give(b, output, output_size, bytes_returned);
    }
    return fail(ERROR_INVALID_FUNCTION);
}

}  // namespace win
