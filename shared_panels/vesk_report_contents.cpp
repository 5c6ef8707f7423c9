// The report's contents (technical details, masking, log tail), the message sent to the
// report server, and the Desktop copy.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslSocket>
#include <QSysInfo>

#include "core/vesk_format.h"
#include "core/vesk_save.h"
#include "core/vesk_text.h"
#include "platform/win_env.h"
#include "platform/win_paths.h"
#include "platform/win_registry.h"
#include "platform/win_shell.h"
#include "shared_panels/vesk_report.h"
#include "shared_panels/vesk_report_text.h"

namespace fs = std::filesystem;

namespace vesk_report {

// Gathers system facts, a failure trace and the end of the app log into one text, masks it, and
// delivers it with the user's note as JSON over TLS or as a text file. build_details does the
// gathering and is the one place that masks; its result is then passed to send or save_to_desktop,
// which use the note, e-mail and details as given. Gathering is lenient, so a failed registry read
// or an unreadable log yields a fallback or an empty part, while the two delivery functions throw
// std::runtime_error with a reason. The configuration and the transport override are shared state,
// copied under a lock before use.
const std::string ENDPOINT = std::string("https://") + VESK_REPORT_HOST + "/api/report.php";
const std::string SUPPORT_EMAIL = VESK_SUPPORT_EMAIL;

namespace {

// Counted in code points, not bytes, because cut applies them: a 4000-character note can take up
// to 16000 bytes of UTF-8.
constexpr std::size_t NOTE_LIMIT = 4000, EMAIL_LIMIT = 200, DETAILS_LIMIT = 60000;

void replace_all(std::string& text, const std::string& what, const std::string& with) {
    // An empty search text matches at every position, so the loop below would never end.
    if (what.empty()) return;
    // The search resumes behind the inserted text. With the user name "user" the replacement
    // "<user>" contains the name again, and rescanning it would loop forever.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// The first `limit` characters (code points) of UTF-8 text.
std::string cut(const std::string& text, std::size_t limit) {
    // Invalid bytes are dealt with first, so the count below can rely on well-formed sequences.
    std::string s = vtext::utf8_lossy(text);
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted. The cut therefore
        // falls on a lead byte: for "éa" and limit 1 it happens at index 2, leaving "é" whole.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        if (count == limit) return s.substr(0, i);
        ++count;
    }
    return s;
}

// A value stored under another type counts as absent, so callers can decode the bytes without
// checking the type themselves.
std::optional<std::vector<std::uint8_t>> reg_value(win::HKEY key, const std::string& name, win::DWORD want) {
    win::DWORD type = 0;
    std::vector<std::uint8_t> data;
    if (win::RegQueryValueExW(key, name, &type, &data) != static_cast<win::LONG>(win::ERROR_SUCCESS) ||
        type != want)
        return std::nullopt;
    return data;
}

// The release name and build number of Windows, from the CurrentVersion key.
std::optional<std::string> windows_release() {
    win::HKEY key = 0;
    if (win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                           win::KEY_READ, &key) != static_cast<win::LONG>(win::ERROR_SUCCESS))
        return std::nullopt;
    auto build_bytes = reg_value(key, "CurrentBuildNumber", win::REG_SZ);
    auto major_bytes = reg_value(key, "CurrentMajorVersionNumber", win::REG_DWORD);
    // Closed before the checks, so the early returns below need no clean-up of their own.
    win::RegCloseKey(key);
    // The type check in reg_value says nothing about the length; the four bytes indexed below must
    // really be there.
    if (!build_bytes || !major_bytes || major_bytes->size() < 4) return std::nullopt;
    std::optional<std::int64_t> build = numfmt::parse_int(vtext::strip(win::reg_sz_text(*build_bytes)));
    if (!build) return std::nullopt;
    // The DWORD is stored lowest byte first: 0A 00 00 00 gives 10. With build 22631 the result is
    // "Windows 11 build 22631", with 19045 it is "Windows 10 build 19045".
    std::uint32_t major = static_cast<std::uint32_t>((*major_bytes)[0]) |
                          (static_cast<std::uint32_t>((*major_bytes)[1]) << 8) |
                          (static_cast<std::uint32_t>((*major_bytes)[2]) << 16) |
                          (static_cast<std::uint32_t>((*major_bytes)[3]) << 24);
    // Windows 11 still reports major version 10; its builds start at 22000.
    std::string release = (major == 10 && *build >= 22000) ? "11" : std::to_string(major);
    return "Windows " + release + " build " + std::to_string(*build);
}

// The environment's own name wins; otherwise Qt's names are mapped to the spelling Windows uses,
// and an unlisted one is passed on in upper case.
std::string architecture() {
    if (auto a = win::env("PROCESSOR_ARCHITECTURE")) return *a;
    QString arch = QSysInfo::currentCpuArchitecture();
    if (arch == "x86_64") return "AMD64";
    if (arch == "arm64") return "ARM64";
    if (arch == "i386") return "x86";
    return arch.toUpper().toStdString();
}

std::string home_folder() {
    if (auto h = win::env("USERPROFILE")) return *h;
    return fs::path(QDir::homePath().toStdString()).string();
}

std::mutex& transport_lock() {
    static std::mutex m;
    return m;
}
// Empty means the default transport. Access it only with transport_lock held, since the function
// hands out a bare reference.
std::optional<Transport>& transport_override() {
    static std::optional<Transport> t;
    return t;
}

}  // namespace

std::string _windows() {
    try {
        // A missing value or an exception from the registry both lead to Qt's description below,
        // so a report still names the system.
        if (auto w = windows_release()) return *w;
    } catch (...) {
    }
    return QString("%1 %2 (%3)")
        .arg(QSysInfo::kernelType(), QSysInfo::kernelVersion(), QSysInfo::prettyProductName())
        .toStdString();
}

std::string _log_tail(const std::string& path, int lines) {
    try {
        if (path.empty()) return "";
        // Binary mode leaves the line ends untouched, so normalise_newlines alone decides how they
        // are unified.
        std::ifstream f(path, std::ios::binary);
        if (!f) return "";
        std::ostringstream ss;
        ss << f.rdbuf();
        if (f.bad()) return "";
        std::string text = vtext::normalise_newlines(vtext::utf8_lossy(ss.str()));
        // Every line keeps its end as one line feed; the last may have none.
        std::vector<std::string> all;
        for (std::size_t start = 0; start < text.size();) {
            std::size_t nl = text.find('\n', start);
            std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
            all.push_back(text.substr(start, end - start));
            start = end;
        }
        std::size_t first = 0;
        // Searched from the end, so the newest run header wins. Without any header, first stays 0
        // and the whole file counts as the current run.
        for (std::size_t i = all.size(); i-- > 0;) {
            if (vtext::starts_with(all[i], "===== run ")) {
                first = i;
                break;
            }
        }
        std::size_t keep = lines > 0 ? static_cast<std::size_t>(lines) : 0;
        // Of 200 lines with the header at index 150, the 50 from there on are kept. With the
        // header at index 20 the run has 180 lines, so first moves to 120 and the header itself
        // drops out. A limit of zero or less keeps nothing.
        if (all.size() - first > keep) first = all.size() - keep;
        std::string out;
        for (std::size_t i = first; i < all.size(); ++i) out += all[i];
        return out;
    } catch (...) {
        return "";
    }
}

std::string build_details(const std::string& error_text) {
    Config c = CFG_();
    std::vector<std::string> lines = {
        "App: " + c.app + " " + c.version,
        "System: " + _windows() + ", " + architecture() + ", Qt " + qVersion(),
        std::string("Packaged build: ") + (VESK_PACKAGED_BUILD ? "True" : "False"),
    };
    // The administrator line is optional: when the library or the function cannot be found, it is
    // left out. The library is freed only after the call through fn.
    win::HMODULE shell = win::LoadLibraryW("shell32");
    if (shell) {
        auto fn = reinterpret_cast<win::IsUserAnAdminFn>(win::GetProcAddress(shell, "IsUserAnAdmin"));
        if (fn) lines.push_back(std::string("Administrator: ") + (fn() != 0 ? "True" : "False"));
        win::FreeLibrary(shell);
    }
    if (!error_text.empty()) {
        lines.push_back("");
        lines.push_back("Error:");
        lines.push_back(vtext::strip(error_text));
    }
    std::string tail = c.log ? _log_tail(*c.log) : "";
    if (!tail.empty()) {
        lines.push_back("");
        lines.push_back("Last lines of the app log:");
        lines.push_back(vtext::strip(tail));
    }
    // Joined before masking, so the replacements also cover the error text and the log lines.
    std::string text = vtext::join(lines, "\n");

    // The home folder, long and short forms, longest first; then the user name.
    std::vector<std::string> forms;
    try {
        std::string home = home_folder();
        if (!home.empty()) {
            forms.push_back(home);
            std::u16string wide = QString::fromStdString(home).toStdU16String();
            char16_t buffer[520] = {};
            win::DWORD n = win::GetShortPathNameW(wide.c_str(), buffer, 520);
            // Zero means failure, and a value of 520 or more is the size that would have been
            // needed, with no usable path in the buffer. Only the long form is masked then.
            if (n > 0 && n < 520)
                forms.push_back(QString::fromUtf16(buffer, static_cast<qsizetype>(n)).toStdString());
        }
    } catch (...) {
    }
    // Sorting puts equal forms side by side for unique, which matters when the short path is the
    // same as the long one. The second sort then orders by length.
    std::sort(forms.begin(), forms.end());
    forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
    std::stable_sort(forms.begin(), forms.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& f : forms) replace_all(text, f, "%USERPROFILE%");
    std::string user = win::env("USERNAME").value_or("");
    // Names of one or two characters are left alone, as they would match inside ordinary words and
    // garble the report.
    if (vtext::code_points(user) > 2) replace_all(text, user, "<user>");
    return text;
}

std::string report_body(const std::string& note, const std::string& email, const std::string& details) {
    Config c = CFG_();
    Rec body = Rec::object();
    body["kind"] = "kelvaro-report-v1";
    body["app"] = c.app;
    body["version"] = c.version;
    body["note"] = cut(note, NOTE_LIMIT);
    body["email"] = cut(email, EMAIL_LIMIT);
    // An overlong text loses its end, so the system lines and the error, which build_details puts
    // ahead of the log, survive first.
    body["details"] = cut(details, DETAILS_LIMIT);
    return rec::dumps(body);
}

Transport default_transport() {
    Transport t;
    t.endpoint = QUrl(QString::fromStdString(ENDPOINT));
    t.tls = QSslConfiguration::defaultConfiguration();
    t.timeout_ms = 20000;
    return t;
}

Transport transport() {
    std::lock_guard<std::mutex> g(transport_lock());
    // Returns a copy, so a send already under way keeps its settings when set_transport is called
    // meanwhile.
    return transport_override() ? *transport_override() : default_transport();
}

void set_transport(std::optional<Transport> t) {
    std::lock_guard<std::mutex> g(transport_lock());
    transport_override() = std::move(t);
}

Rec send(const std::string& note, const std::string& email, const std::string& details) {
    Transport t = transport();
    QByteArray body = QByteArray::fromStdString(report_body(note, email, details));

    QNetworkRequest req(t.endpoint);
    req.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    req.setRawHeader("User-Agent", "Kelvaro-Report/1");
    QSslConfiguration tls = t.tls;
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);  // never weakened, whatever was handed in
    req.setSslConfiguration(tls);
    req.setTransferTimeout(t.timeout_ms);

    QNetworkAccessManager nam;
    QEventLoop loop;
    // Declared after nam, so the reply is destroyed first. The manager is its parent and would
    // otherwise delete it before the unique_ptr does.
    std::unique_ptr<QNetworkReply> reply(nam.post(req, body));
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop makes the asynchronous request blocking. If the reply has already finished, its
    // signal will not come again and exec would wait forever.
    if (!reply->isFinished()) loop.exec();

    QVariant status_attr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    int status = status_attr.isValid() ? status_attr.toInt() : 0;
    // Checked before error(), because Qt also reports HTTP failures there and the status text
    // would be lost. Status 0 means no HTTP answer arrived, which the next check handles.
    if (status != 0 && (status < 200 || status > 299)) {
        QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        std::string msg = "HTTP error " + std::to_string(status);
        if (!reason.isEmpty()) msg += ": " + reason.toStdString();
        throw std::runtime_error(msg);
    }
    if (reply->error() != QNetworkReply::NoError) {
        if (reply->error() == QNetworkReply::OperationCanceledError ||
            reply->error() == QNetworkReply::TimeoutError) {
            // Whole seconds, at least one: 20000 ms reads "20 seconds", 500 ms reads "1 second".
            int seconds = std::max(1, t.timeout_ms / 1000);
            throw std::runtime_error("timed out after " + std::to_string(seconds) +
                                     (seconds == 1 ? " second" : " seconds"));
        }
        throw std::runtime_error(reply->errorString().toStdString());
    }
    QByteArray raw = reply->readAll();
    std::optional<Rec> answer = rec::parse(
        vtext::utf8_lossy(std::string_view(raw.constData(), static_cast<std::size_t>(raw.size()))));
    if (!answer) throw std::runtime_error("the server's answer is not JSON");
    if (!answer->is_object()) throw std::runtime_error("the server's answer is not a JSON object");
    // A 2xx status alone is not success; the server must also confirm with a truthy "ok".
    // Otherwise its "error" text becomes the exception's message.
    if (rec::truthy(rec::get(*answer, "ok"))) return rec::get(*answer, "id");
    const Rec& error = rec::get(*answer, "error");
    throw std::runtime_error(rec::truthy(error) ? rec::text(error) : "The server refused the report");
}

std::string save_to_desktop(const std::string& note, const std::string& email, const std::string& details) {
    fs::path home = home_folder();
    fs::path folder = home / "Desktop";
    std::error_code ec;
    // The error_code overload does not throw, so a Desktop that is absent or cannot be examined
    // simply selects the home folder.
    if (!fs::is_directory(folder, ec)) folder = home;
    std::string app = CFG_().app;
    // Keeps the name from appearing twice: "Kelvaro Notes" gives "Kelvaro problem report -
    // Notes.txt". The name holds no date or counter, so a later report from the same app replaces
    // the earlier file.
    replace_all(app, "Kelvaro ", "");
    fs::path file = folder / ("Kelvaro problem report - " + app + ".txt");

    std::string text = "Send this file to " + SUPPORT_EMAIL + "\n\n" + "What I was doing:\n" + note + "\n\n" +
                       "My email: " + email + "\n\n" + details;
    // Converted after assembly, so line ends inside the note and the details are treated like
    // those added here.
    std::string bytes = text_mode(text);
    // Written beside an older copy and put in its place only when all of it is on disk.
    if (auto why = vsave::save_file(file.string(), bytes))
        throw std::runtime_error("could not write " + file.string() + ": " + *why);
    return file.string();
}

}  // namespace vesk_report
