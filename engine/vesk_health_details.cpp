// The display adapters (Windows' video controller class and the display class keys) and
// the NVIDIA tool.
#include "engine/vesk_health_details.h"

#include <charconv>
#include <cmath>
#include <regex>

#include <QString>

#include "core/vesk_format.h"
#include "core/vesk_text.h"
#include "engine/eng_powershell.h"
#include "platform/win_env.h"
#include "platform/win_process.h"

namespace vesk_health_details {

// Windows' video controller class supplies the list, and the memory size comes from the first
// display class key whose DriverDesc equals the adapter's name. Without such a key vram is null.
// The key names must agree with kAdapterKeys and with the date and vram handling in gpu_adapters.
const std::string _ADAPTERS_PS =
    "$cls = 'HKLM:\\SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}'; "
    "$keys = @(Get-ChildItem $cls -ErrorAction SilentlyContinue | ForEach-Object { Get-ItemProperty "
    "$_.PSPath "
    "-ErrorAction SilentlyContinue }); @(Get-CimInstance Win32_VideoController | ForEach-Object { $n = "
    "$_.Name; "
    "$k = $keys | Where-Object { $_.DriverDesc -eq $n } | Select-Object -First 1; $mem = $null; if ($k) { "
    "$mem = "
    "$k.'HardwareInformation.qwMemorySize' }; @{ name=$n; driver=$_.DriverVersion; "
    "date=([string]$_.DriverDate); "
    "vram=$mem; res=([string]$_.CurrentHorizontalResolution + ' x ' + [string]$_.CurrentVerticalResolution); "
    "hz=$_.CurrentRefreshRate; vendor=$_.AdapterCompatibility } }) | ConvertTo-Json -Depth 3 -Compress";

// The order matters: the tool prints its columns as asked, and nvidia_info stores column i under
// name i. A name added here extends both the query and the expected column count.
// clocks_event_reasons.active must stay, since the throttle list is made from it.
const std::vector<std::string> NVSMI_FIELDS = {"name",
                                               "driver_version",
                                               "vbios_version",
                                               "memory.total",
                                               "memory.used",
                                               "clocks.gr",
                                               "clocks.mem",
                                               "clocks.max.gr",
                                               "clocks.max.mem",
                                               "temperature.gpu",
                                               "power.draw",
                                               "power.limit",
                                               "fan.speed",
                                               "utilization.gpu",
                                               "utilization.memory",
                                               "pcie.link.gen.current",
                                               "pcie.link.gen.max",
                                               "pcie.link.width.current",
                                               "pcie.link.width.max",
                                               "pstate",
                                               "clocks_event_reasons.active"};

// The reasons are listed in this order, not in the order of the bits.
const std::vector<std::pair<std::uint64_t, std::string>> THROTTLE_BITS = {{0x4, "power limit"},
                                                                          {0x20, "thermal (software)"},
                                                                          {0x40, "thermal (hardware)"},
                                                                          {0x8, "hardware slowdown"},
                                                                          {0x80, "power brake"}};

namespace {

const char* const kAdapterKeys[] = {"name", "driver", "date", "vram", "res", "hz", "vendor"};

// The driver date: year-month-day when the text begins with eight digits (the WMI date
// form), else its first ten characters.
std::string adapter_date(const Rec& v) {
    std::string t = rec::is_empty(v) ? "" : rec::text(v);
    bool eight = t.size() >= 8;
    for (std::size_t i = 0; eight && i < 8; ++i) eight = t[i] >= '0' && t[i] <= '9';
    if (eight) return t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2);
    return QString::fromStdString(t).left(10).toStdString();
}

// The adapter memory in bytes: a whole number from a JSON number or a decimal text;
// null for anything else (a list of raw registry bytes, other texts) and for 0.
Rec adapter_vram(const Rec& v) {
    if (rec::is_empty(v)) return nullptr;
    std::optional<std::int64_t> n;
    if (v.is_number_integer() || v.is_number_unsigned()) {
        // Unsigned numbers are answered here, without the detour through a signed 64-bit value, so
        // even the largest keep their value.
        if (v.is_number_unsigned())
            return v.get<std::uint64_t>() ? Rec(v.get<std::uint64_t>()) : Rec(nullptr);
        n = v.get<std::int64_t>();
    } else if (v.is_number_float()) {
        double d = v.get<double>();
        // Converting a double outside the 64-bit range is undefined, so infinities, NaN and sizes
        // near 2^63 (about 9.22e18) are turned away first. 8589934592.0 becomes the whole number
        // 8589934592.
        if (std::isfinite(d) && std::fabs(d) < 9.2e18) n = static_cast<std::int64_t>(std::trunc(d));
    } else if (v.is_string()) {
        n = numfmt::parse_int(v.get<std::string>());
    }
    if (!n || *n == 0) return nullptr;
    return *n;
}

// Hexadecimal text as the tool may print it: blanks around, an optional sign, an optional 0x, digits with
// single underscores between them. Only the low 64 bits are kept.
std::optional<std::uint64_t> parse_hex(const std::string& text) {
    std::string s = QString::fromStdString(text).trimmed().toStdString();
    bool negative = false;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        i += 2;
        // One underscore may also stand directly after the prefix, as in 0x_24.
        if (i < s.size() && s[i] == '_') ++i;
    }
    if (i >= s.size()) return std::nullopt;
    std::uint64_t v = 0;
    bool last_digit = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        int d = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
        // An underscore counts only after a digit and before another character: 1_0 is read as 16.
        // In 1__0 the second one falls through to the digit test and the text is rejected.
        if (c == '_' && last_digit && i + 1 < s.size()) {
            last_digit = false;
            continue;
        }
        if (d < 0) return std::nullopt;
        // Each digit moves the value up by four bits; beyond 16 digits the highest bits drop out.
        v = (v << 4) | static_cast<std::uint64_t>(d);
        last_digit = true;
    }
    if (!last_digit) return std::nullopt;
    // A negative number is given in two's complement, so -1 sets all 64 bits.
    return negative ? ~v + 1 : v;
}

}  // namespace

// A failed query gives null from _ps and so an empty list here. Entries that are not objects are
// skipped.
Rec gpu_adapters() {
    Rec out = Rec::array();
    for (const Rec& item : eng::_as_list(eng::_ps(_ADAPTERS_PS, 60))) {
        if (!item.is_object()) continue;
        Rec a = Rec::object();
        // The known keys are copied first and the remaining ones after them, so a key added to the
        // script reaches the caller without a change here.
        for (const char* k : kAdapterKeys)
            if (rec::has(item, k)) a[k] = item[k];
        for (auto it = item.begin(); it != item.end(); ++it)
            if (!rec::has(a, it.key())) a[it.key()] = it.value();
        // Replaces the raw copies made above; both keys are set even if the script gave no value
        // for them.
        a["date"] = adapter_date(rec::get(item, "date"));
        a["vram"] = adapter_vram(rec::get(item, "vram"));
        out.push_back(std::move(a));
    }
    return out;
}

// Tried from the top; the first place where the program is found wins.
const std::vector<std::string> NVSMI_LOCATIONS = {
    "C:\\Windows\\System32\\nvidia-smi.exe",
    "C:\\Program Files\\NVIDIA Corporation\\NVSMI\\nvidia-smi.exe",
};

std::optional<std::string> _nvsmi_path() {
    // The tool is only ever taken from the driver's fixed folders, never from the search path
    // or the working folder.
    for (const std::string& place : NVSMI_LOCATIONS) {
        std::string p = win::program_at(place);
        if (!p.empty()) return p;
    }
    return std::nullopt;
}

// Turns one column into a value: empty, N/A and bracketed texts such as [N/A] become null, plain
// decimal numbers become doubles, and the rest stays text. So 45.20 gives 45.2, and P8 remains P8.
Rec _nvsmi_value(const std::string& piece) {
    if (piece.empty() || piece[0] == '[' || piece == "N/A") return nullptr;
    static const std::regex number(R"(-?[0-9]+(\.[0-9]+)?)");
    if (std::regex_match(piece, number)) {
        double d = 0;
        // from_chars ignores the locale, so the point is the decimal sign on every system. A
        // number it cannot represent falls through and is returned as text.
        auto res = std::from_chars(piece.data(), piece.data() + piece.size(), d);
        if (res.ec == std::errc() && res.ptr == piece.data() + piece.size()) return d;
    }
    return piece;
}

// With a mask of 0x24 the bits 0x4 and 0x20 match, giving power limit and thermal (software). Bits
// without an entry in THROTTLE_BITS are ignored, and a mask that cannot be parsed counts as 0, so
// the list is empty.
Rec _throttle_reasons(const Rec& mask_value) {
    std::string text = rec::is_empty(mask_value) ? "0" : rec::text(mask_value);
    std::uint64_t mask = parse_hex(text).value_or(0);
    Rec out = Rec::array();
    for (const auto& [bit, reason] : THROTTLE_BITS)
        if (mask & bit) out.push_back(reason);
    return out;
}

// One record per graphics card the tool reports. A missing tool, a failed start or a run past 10
// seconds gives an empty list.
Rec nvidia_info() {
    Rec out = Rec::array();
    try {
        auto path = _nvsmi_path();
        if (!path) return out;
        win::RunOptions opts;
        opts.timeout_s = 10;
        opts.creation_flags = eng::NO_WINDOW;
        win::RunResult r = win::run_process(
            {*path, "--query-gpu=" + vtext::join(NVSMI_FIELDS, ","), "--format=csv,noheader,nounits"}, opts);
        if (!r.started || r.timed_out) return out;
        std::string text = vtext::strip(vtext::normalise_newlines(vtext::utf8_lossy(r.out)));
        for (const std::string& line : vtext::split_lines(text)) {
            std::vector<std::string> pieces;
            std::size_t start = 0;
            // Splits at each comma and trims the pieces. Empty columns are kept, since a dropped
            // one would shift the later values to wrong names.
            while (true) {
                std::size_t comma = line.find(',', start);
                std::string piece =
                    line.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                pieces.push_back(QString::fromStdString(piece).trimmed().toStdString());
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
            // Values are matched to names by position alone, so a line with another number of
            // columns is dropped. That also removes messages the tool prints instead of data.
            if (pieces.size() != NVSMI_FIELDS.size()) continue;
            Rec g = Rec::object();
            for (std::size_t i = 0; i < pieces.size(); ++i) g[NVSMI_FIELDS[i]] = _nvsmi_value(pieces[i]);
            // Added beside the raw mask, which stays in the record. It must follow the loop that
            // stores the mask.
            g["throttle"] = _throttle_reasons(g["clocks_event_reasons.active"]);
            out.push_back(std::move(g));
        }
    } catch (...) {
        // Rows already read are given up as well, so an exception does not leave a partial list.
        return Rec::array();
    }
    return out;
}

}  // namespace vesk_health_details
