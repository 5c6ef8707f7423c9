// The registry from the machine profile. registry.json maps a key path
// ("HKEY_CURRENT_USER\\Software\\...") to its values; a value is a number (REG_DWORD), a
// text (REG_SZ) or {"type": "REG_QWORD" | "REG_BINARY" | ..., "value": ..., "hex": ...}.
// Writes and deletions go to run/registry.json, which is read over the profile's file, and
// each one is also appended to run/registry_log.jsonl in the order made. Keys listed in
// machine.json's "registry_denied" (and their subkeys) refuse to be opened for writing.
// Key paths and value names compare without regard to case, as on Windows.
#include <filesystem>
#include <fstream>
#include <mutex>

#include <QString>

#include "core/vesk_text.h"
#include "platform/win_handles.h"
#include "platform/win_registry.h"
#include "sim/vesk_sim.h"

namespace fs = std::filesystem;

namespace win {

namespace {

// Holds no values, only the path. Each query or write reads the files again, so two handles to the
// same path see each other's changes.
struct KeyObject : HandleObject {
    std::string path;  // full path, e.g. HKEY_CURRENT_USER\Software\X
};

// Guards each read-change-write of run/registry.json and keeps the log in the same order as the
// writes. It is not recursive: a function holding it must not call RegQueryValueExW or open_key.
std::mutex& reg_lock() {
    static std::mutex m;
    return m;
}

// A handle from an earlier open gives its stored path, so opening "X" below an open
// HKEY_CURRENT_USER\Software leads to the full path of X. An empty result means an unknown handle,
// which open_key refuses.
std::string root_name(HKEY root) {
    if (root == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
    if (root == HKEY_LOCAL_MACHINE) return "HKEY_LOCAL_MACHINE";
    if (root == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
    if (auto k = handle_as<KeyObject>(root)) return k->path;
    return "";
}

std::string norm(const std::string& s) {
    return vtext::lower(s);
}

std::string overlay_path() {
    return (fs::path(sim::run_dir()) / "registry.json").string();
}

// A missing file, one that does not parse and one whose top level is not an object all read as an
// empty object, so callers can search or index the result without a check.
Rec load_overlay() {
    std::ifstream f(overlay_path());
    if (!f) return Rec::object();
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto r = rec::parse(text);
    return (r && r->is_object()) ? *r : Rec::object();
}

// Finds `name` in an object without regard to case.
const Rec* find_ci(const Rec& obj, const std::string& name) {
    // The result points into obj and is good only while obj lives unchanged. If two names differ
    // only in case, the first one met is taken.
    if (!obj.is_object()) return nullptr;
    std::string want = norm(name);
    for (auto it = obj.begin(); it != obj.end(); ++it)
        if (norm(it.key()) == want) return &it.value();
    return nullptr;
}

// A key needs no entry of its own: a listed HKEY_CURRENT_USER\Software\A\B makes
// HKEY_CURRENT_USER\Software\A exist too. The profile and this run's file are both searched.
bool key_exists(const std::string& path) {
    Rec base = sim::read_json("registry.json").value_or(Rec::object());
    Rec over = load_overlay();
    // The closing backslash on both sides makes the comparison stop at whole path parts; without
    // it Software\App would be found in Software\Apple.
    std::string want = norm(path) + "\\";
    for (const Rec* src : {&base, &over}) {
        if (!src->is_object()) continue;
        for (auto it = src->begin(); it != src->end(); ++it) {
            std::string k = norm(it.key()) + "\\";
            if (k.compare(0, want.size(), want) == 0) return true;  // the key or a subkey
        }
    }
    return false;
}

// True when `path` is a key, or lies below a key, that machine.json refuses for writing.
bool write_denied(const std::string& path) {
    // Here the refused key must be the start of the wanted path, the reverse of key_exists, so
    // subkeys are refused but parents are not.
    std::string want = norm(path) + "\\";
    for (const Rec& k : rec::as_list(sim::flag("registry_denied"))) {
        std::string d = norm(rec::str(k)) + "\\";
        // An empty entry turns into a lone backslash, and the size test passes over it.
        if (d.size() > 1 && want.compare(0, d.size(), d) == 0) return true;
    }
    return false;
}

// Appends one write to the run folder's registry log. The caller holds the lock.
void log_write(const std::string& op, const std::string& path, const std::string& name, const Rec& value) {
    Rec line{{"op", op}, {"key", path}, {"name", name}};
    // A deletion's line carries no "value" at all, which tells it apart from a set.
    if (op == "set") line["value"] = value;
    std::ofstream((fs::path(sim::run_dir()) / "registry_log.jsonl").string(), std::ios::app)
        << line.dump() << "\n";
}

// Lowest byte first, as the registry stores numbers: 0x1234 in 4 bytes gives 34 12 00 00. Bits
// above the asked size are dropped.
void put_le(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Turns a JSON value into the type and raw bytes that Windows would return. False means the form
// is not known, and RegQueryValueExW then answers ERROR_INVALID_DATA.
bool decode_value(const Rec& v, DWORD* type, std::vector<std::uint8_t>* data) {
    data->clear();
    // A bare whole number is a DWORD; a negative one wraps, so -1 gives FF FF FF FF. A bare
    // fraction matches no branch and is refused.
    if (v.is_number_integer() || v.is_number_unsigned()) {
        *type = REG_DWORD;
        put_le(*data, v.get<std::uint64_t>(), 4);
        return true;
    }
    if (v.is_string()) {
        *type = REG_SZ;
        *data = reg_sz_bytes(v.get<std::string>());
        return true;
    }
    if (!v.is_object()) return false;
    // An object without a "type" is taken as text.
    std::string t = rec::str(rec::get(v, "type"), "REG_SZ");
    const Rec& val = rec::get(v, "value");
    if (t == "REG_DWORD") {
        *type = REG_DWORD;
        put_le(*data, val.is_number() ? val.get<std::uint64_t>() : 0, 4);
    } else if (t == "REG_QWORD") {
        *type = REG_QWORD;
        put_le(*data, val.is_number() ? val.get<std::uint64_t>() : 0, 8);
    } else if (t == "REG_SZ" || t == "REG_EXPAND_SZ") {
        *type = t == "REG_SZ" ? REG_SZ : REG_EXPAND_SZ;
        *data = reg_sz_bytes(rec::str(val));
    } else if (t == "REG_BINARY") {
        *type = REG_BINARY;
        std::string hex = rec::str(rec::get(v, "hex"));
        // Two digits make one byte, and an odd digit at the end is left out: "0aff3" gives 0A FF.
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            data->push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    } else {
        return false;
    }
    return true;
}

// The reverse of decode_value, so that a value written in this run reads back through the same
// path. It uses the object form with a type name even for DWORD and text, and any type without a
// branch of its own is kept as REG_BINARY hex.
Rec encode_value(DWORD type, const std::vector<std::uint8_t>& data) {
    auto le = [&](int n) {
        std::uint64_t v = 0;
        // Data shorter than the number leaves the high bytes 0: the two bytes 01 02 give 0x0201,
        // or 513.
        for (int i = 0; i < n && i < static_cast<int>(data.size()); ++i)
            v |= std::uint64_t(data[i]) << (8 * i);
        return v;
    };
    if (type == REG_DWORD) return Rec{{"type", "REG_DWORD"}, {"value", le(4)}};
    if (type == REG_QWORD) return Rec{{"type", "REG_QWORD"}, {"value", le(8)}};
    if (type == REG_SZ || type == REG_EXPAND_SZ)
        return Rec{{"type", type == REG_SZ ? "REG_SZ" : "REG_EXPAND_SZ"}, {"value", reg_sz_text(data)}};
    std::string hex;
    static const char* digits = "0123456789abcdef";
    for (auto b : data) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return Rec{{"type", "REG_BINARY"}, {"hex", hex}};
}

// The checks run in order: handle, refusal, existence. A refused path therefore answers
// ERROR_ACCESS_DENIED even when the key does not exist, and create never adds it when a write
// right was asked for.
LONG open_key(HKEY root, const std::string& subkey, bool create, REGSAM sam, HKEY* result) {
    std::string base = root_name(root);
    if (base.empty()) return static_cast<LONG>(ERROR_INVALID_HANDLE);
    std::string path = subkey.empty() ? base : base + "\\" + subkey;
    // Only the two write rights are tested, so a refused key can still be opened for reading.
    if ((sam & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) && write_denied(path))
        return static_cast<LONG>(ERROR_ACCESS_DENIED);
    {
        // Held over both the check and the creation, so a write from another thread cannot fall
        // between reading the file and replacing it.
        std::lock_guard<std::mutex> g(reg_lock());
        if (!key_exists(path)) {
            if (!create) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
            Rec over = load_overlay();
            if (!find_ci(over, path)) over[path] = Rec::object();
            // An empty object is enough to make the key exist. The temporary stream closes at the
            // end of the statement, so the file is complete before the lock is released.
            std::ofstream(overlay_path()) << over.dump(2);
        }
    }
    auto obj = std::make_shared<KeyObject>();
    obj->path = path;
    *result = register_handle(obj);
    return static_cast<LONG>(ERROR_SUCCESS);
}

}  // namespace

// Gives UTF-16, low byte first, with a two-byte terminator: "A" becomes 41 00 00 00 and an empty
// text 00 00. A character outside the basic plane takes two units, so four bytes.
std::vector<std::uint8_t> reg_sz_bytes(const std::string& utf8) {
    std::vector<std::uint8_t> out;
    QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    for (QChar c : s) {
        out.push_back(static_cast<std::uint8_t>(c.unicode() & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c.unicode() >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

// Stops at the first zero unit, but also accepts data without a terminator; a single byte left at
// the end is ignored.
std::string reg_sz_text(const std::vector<std::uint8_t>& bytes) {
    std::u16string u;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char16_t c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (c == 0) break;
        u += c;
    }
    return QString::fromStdU16String(u).toStdString();
}

LONG RegOpenKeyExW(HKEY root, const std::string& subkey, DWORD, REGSAM sam, HKEY* result) {
    return open_key(root, subkey, false, sam, result);
}

LONG RegCreateKeyExW(HKEY root, const std::string& subkey, REGSAM sam, HKEY* result) {
    return open_key(root, subkey, true, sam, result);
}

// Both outputs may be null, and they are set only on success.
LONG RegQueryValueExW(HKEY key, const std::string& name, DWORD* type, std::vector<std::uint8_t>* data) {
    auto k = handle_as<KeyObject>(key);
    if (!k) return static_cast<LONG>(ERROR_INVALID_HANDLE);
    std::lock_guard<std::mutex> g(reg_lock());
    // A value written or deleted in this run stands over the profile's own.
    Rec over = load_overlay();
    Rec base = sim::read_json("registry.json").value_or(Rec::object());
    // Points into over or base, so both must live until decode_value has run.
    const Rec* v = nullptr;
    if (const Rec* values = find_ci(over, k->path)) v = find_ci(*values, name);
    // This tests for no entry at all. A deleted value is an entry holding JSON null, so it does
    // not fall through to the profile and is reported as not found below.
    if (!v) {
        const Rec* values = find_ci(base, k->path);
        v = values ? find_ci(*values, name) : nullptr;
    }
    if (!v || v->is_null()) return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    DWORD t = 0;
    std::vector<std::uint8_t> d;
    if (!decode_value(*v, &t, &d)) return static_cast<LONG>(ERROR_INVALID_DATA);
    if (type) *type = t;
    if (data) *data = d;
    return static_cast<LONG>(ERROR_SUCCESS);
}

LONG RegSetValueExW(HKEY key, const std::string& name, DWORD type, const std::vector<std::uint8_t>& data) {
    auto k = handle_as<KeyObject>(key);
    if (!k) return static_cast<LONG>(ERROR_INVALID_HANDLE);
    std::lock_guard<std::mutex> g(reg_lock());
    // The file is read anew under the lock and written back whole, which keeps what other handles
    // wrote before.
    Rec over = load_overlay();
    Rec& values = over[k->path];
    if (!values.is_object()) values = Rec::object();
    values[name] = encode_value(type, data);
    std::ofstream f(overlay_path());
    // A file that cannot be opened for writing gives ERROR_ACCESS_DENIED, and no log line is added
    // for it.
    if (!(f << over.dump(2))) return static_cast<LONG>(ERROR_ACCESS_DENIED);
    log_write("set", k->path, name, values[name]);
    return static_cast<LONG>(ERROR_SUCCESS);
}

LONG RegDeleteValueW(HKEY key, const std::string& name) {
    auto k = handle_as<KeyObject>(key);
    if (!k) return static_cast<LONG>(ERROR_INVALID_HANDLE);
    // Type and data are thrown away; the query only finds out whether there is a value to delete.
    DWORD t;
    std::vector<std::uint8_t> d;
    // RegQueryValueExW takes the lock itself.
    if (RegQueryValueExW(key, name, &t, &d) != static_cast<LONG>(ERROR_SUCCESS))
        return static_cast<LONG>(ERROR_FILE_NOT_FOUND);
    std::lock_guard<std::mutex> g(reg_lock());
    Rec over = load_overlay();
    Rec& values = over[k->path];
    if (!values.is_object()) values = Rec::object();
    // The null must stay in the file as a marker. If the entry were erased instead, a value of the
    // same name in the profile would show through again.
    values[name] = nullptr;
    std::ofstream(overlay_path()) << over.dump(2);
    log_write("delete", k->path, name, nullptr);
    return static_cast<LONG>(ERROR_SUCCESS);
}

LONG RegCloseKey(HKEY key) {
    // The kind is checked first, so a handle to something other than a key is refused and not
    // closed.
    if (!handle_as<KeyObject>(key)) return static_cast<LONG>(ERROR_INVALID_HANDLE);
    CloseHandle(key);
    return static_cast<LONG>(ERROR_SUCCESS);
}

}  // namespace win
