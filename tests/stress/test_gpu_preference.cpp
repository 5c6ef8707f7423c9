// The per-application GPU preference of the executable: written before the graphics test
// and put back after it, through the registry of a sandboxed profile, whose run folder
// logs every write.
#include <QtTest>

#include "core/vesk_text.h"
#include "platform/win_handles.h"
#include "platform/win_registry.h"
#include "stress/vesk_gpu_stress.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

namespace {

const std::string EXE = "C:\\Program Files\\Kelvaro\\Kelvaro_Ombrel.exe";
// The full name with its root, as the sandbox's registry.json and log spell it. The registry calls
// take the root as a handle and so use gst::_PREF_KEY alone.
const std::string KEY = std::string("HKEY_CURRENT_USER\\") + gst::_PREF_KEY;

// The preference value as the registry holds it now, or none.
std::optional<std::string> value_now() {
    win::HKEY k = 0;
    // Any failure to open reads as "none", so a missing key, a refused one and a missing value
    // look alike to the callers.
    if (win::RegOpenKeyExW(win::HKEY_CURRENT_USER, gst::_PREF_KEY, 0, win::KEY_READ, &k) != 0)
        return std::nullopt;
    win::DWORD type = 0;
    std::vector<std::uint8_t> data;
    std::optional<std::string> out;
    if (win::RegQueryValueExW(k, EXE, &type, &data) == 0) out = win::reg_sz_text(data);
    // Reached whether or not the value was found; a key left open here would upset the handle
    // count in set_and_put_back().
    win::RegCloseKey(k);
    return out;
}

// The registry writes of the run, each as "set <value>" or "delete".
QStringList writes(const testkit::Sandbox& box) {
    QStringList out;
    const std::string log = testkit::read_file(box.profile() + "/run/registry_log.jsonl");
    for (const std::string& line : vtext::split_lines(log)) {
        Rec w = testkit::json(QString::fromStdString(line));
        // Registry key names ignore case, so both sides are lowered. Entries for other keys or
        // other programs are skipped, and the rest keep their order.
        if (vtext::lower(rec::str(w["key"])) != vtext::lower(KEY) || rec::str(w["name"]) != EXE) continue;
        QString op = QString::fromStdString(rec::str(w["op"]));
        // The logged "value" is itself a record, with the text in its own "value" field. A delete
        // has no text to add.
        if (op == "set") op += " " + QString::fromStdString(rec::str(rec::get(w["value"], "value")));
        out << op;
    }
    return out;
}

}  // namespace

Q_DECLARE_METATYPE(std::optional<std::string>)

class TestGpuPreference : public QObject {
    Q_OBJECT
  private slots:
    void set_and_put_back_data() {
        QTest::addColumn<QString>("registry");  // the profile's registry.json ("" for none)
        QTest::addColumn<bool>("high");
        QTest::addColumn<std::optional<std::string>>("old");
        QTest::addColumn<QStringList>("log");
        // The paths are pasted into JSON text, where a single backslash would start an escape.
        const QString key = QString::fromStdString(KEY).replace("\\", "\\\\");
        const QString exe = QString::fromStdString(EXE).replace("\\", "\\\\");

        // With nothing there before, putting back means deleting the value, not writing an empty
        // one.
        testkit::row("no key yet", QString(), true, std::optional<std::string>(),
                     QStringList{"set GpuPreference=2;", "delete"});
        testkit::row("key without a value for the program",
                     QString(R"({"%1": {"C:\\other.exe": "GpuPreference=1;"}})").arg(key), true,
                     std::optional<std::string>(), QStringList{"set GpuPreference=2;", "delete"});
        // An earlier value is written again, so the log shows two sets and no delete.
        testkit::row("an earlier value", QString(R"({"%1": {"%2": "GpuPreference=1;"}})").arg(key, exe), true,
                     std::optional<std::string>("GpuPreference=1;"),
                     QStringList{"set GpuPreference=2;", "set GpuPreference=1;"});
        testkit::row("power saving", QString(), false, std::optional<std::string>(),
                     QStringList{"set GpuPreference=1;", "delete"});
    }

    void set_and_put_back() {
        QFETCH(QString, registry);
        QFETCH(bool, high);
        QFETCH(std::optional<std::string>, old);
        QFETCH(QStringList, log);
        // The sandbox has to exist, and its registry.json be written, before the first registry
        // call. An empty column writes no file at all, which is the "no key yet" case.
        testkit::Sandbox box;
        if (!registry.isEmpty()) box.write_profile("registry.json", registry.toStdString());
        const auto open_before = win::handle_counts().open();

        std::optional<std::string> got = gst::set_gpu_preference(EXE, high);
        QCOMPARE(got, old);
        QCOMPARE(value_now(), std::optional<std::string>(high ? "GpuPreference=2;" : "GpuPreference=1;"));
        // Gets what set_gpu_preference() returned, as a caller would pass it: the text to write
        // back, or none to delete.
        gst::restore_gpu_preference(EXE, got);
        if (old)
            QCOMPARE(value_now(), old);
        else
            QCOMPARE(value_now(), std::optional<std::string>());
        // value_now() just reads, so the checks in between add nothing to this log.
        QCOMPARE(writes(box), log);
        // Setting, restoring and the reads between them must each close the keys they open.
        QCOMPARE(win::handle_counts().open(), open_before);
    }

    void access_denied_is_no_error() {
        testkit::Sandbox box;
        box.set_machine({{"registry_denied", Rec::array({KEY})}});
        // The same result as for "no earlier value": the refusal is not reported to the caller.
        QCOMPARE(gst::set_gpu_preference(EXE), std::optional<std::string>());
        // Both ways of restoring, the delete and the write, have to put up with the refusal.
        gst::restore_gpu_preference(EXE, std::nullopt);
        gst::restore_gpu_preference(EXE, std::string("GpuPreference=1;"));
        QCOMPARE(value_now(), std::optional<std::string>());
        QCOMPARE(writes(box), QStringList());

        // A key that refuses writing is not opened at all: an earlier value stays as it was.
        testkit::Sandbox readable;
        readable.write_profile("registry.json", Rec{{KEY, {{EXE, "GpuPreference=1;"}}}}.dump());
        // Given in upper case, so the refusal has to match the key whatever its case. Reading
        // still works, as the last check of this test shows.
        readable.set_machine({{"registry_denied", Rec::array({vtext::upper(KEY)})}});
        // None is returned although a value exists, because the key is opened for reading and
        // writing together and that fails before the old value is read.
        QCOMPARE(gst::set_gpu_preference(EXE), std::optional<std::string>());
        QCOMPARE(value_now(), std::optional<std::string>("GpuPreference=1;"));
    }

    void restore_without_the_key_does_nothing() {
        testkit::Sandbox box;
        gst::restore_gpu_preference(EXE, std::nullopt);
        gst::restore_gpu_preference(EXE, std::string("GpuPreference=2;"));
        win::HKEY k = 0;
        // Asked directly because value_now() gives none for a missing value as well. The error
        // code proves that restoring did not create the key.
        QCOMPARE(win::RegOpenKeyExW(win::HKEY_CURRENT_USER, gst::_PREF_KEY, 0, win::KEY_READ, &k),
                 long(win::ERROR_FILE_NOT_FOUND));
        QCOMPARE(writes(box), QStringList());
    }
};

QTEST_APPLESS_MAIN(TestGpuPreference)
#include "test_gpu_preference.moc"
