/*
 * Checks the registry calls, library lookup, system program locations and environment variables
 * against a sandbox's profile. Registry reads start from the profile's registry.json, while
 * changes are kept in a copy under its run folder. The machine settings decide the admin answer
 * and which functions and programs are absent, so those tests change the settings first and then
 * ask.
 */
#include <QtTest>

#include "platform/win_env.h"
#include "platform/win_handles.h"
#include "platform/win_registry.h"
#include "platform/win_shell.h"
#include "tests/testkit/testkit.h"

namespace {
// The path has no root key, since RegOpenKeyExW takes the root as a separate argument. The
// profile's JSON spells both as one string.
const char* kPersonalize = "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
}

class TestRegistryShell : public QObject {
    Q_OBJECT
  private slots:
    void reads_profile_values() {
        testkit::Sandbox box;
        box.write_profile("registry.json", R"({
            "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize":
                {"AppsUseLightTheme": 1, "Name": "Täst", "Q": {"type": "REG_QWORD", "value": 4294967296}}})");
        auto before = win::handle_counts().open();
        win::HKEY k = 0;
        QCOMPARE(win::RegOpenKeyExW(win::HKEY_CURRENT_USER, kPersonalize, 0, win::KEY_READ, &k), 0);
        win::DWORD type = 0;
        std::vector<std::uint8_t> data;
        QCOMPARE(win::RegQueryValueExW(k, "appsuselighttheme", &type, &data), 0);  // names ignore case
        QCOMPARE(type, win::REG_DWORD);
        // A REG_DWORD comes back as four bytes, lowest first, so 1 is 1, 0, 0, 0.
        QCOMPARE(data, (std::vector<std::uint8_t>{1, 0, 0, 0}));
        QCOMPARE(win::RegQueryValueExW(k, "Name", &type, &data), 0);
        QCOMPARE(type, win::REG_SZ);
        QCOMPARE(win::reg_sz_text(data), std::string("Täst"));
        QCOMPARE(data.size(), size_t(10));  // four UTF-16 units and the terminator
        QCOMPARE(win::RegQueryValueExW(k, "Q", &type, &data), 0);
        // 4294967296 is 2 to the power 32, so the low four bytes are zero and the fifth is 1. A
        // value cut to 32 bits would show up here as all zeros.
        QCOMPARE(data, (std::vector<std::uint8_t>{0, 0, 0, 0, 1, 0, 0, 0}));
        QCOMPARE(win::RegQueryValueExW(k, "Missing", &type, &data), long(win::ERROR_FILE_NOT_FOUND));
        QCOMPARE(win::RegCloseKey(k), 0);
        QCOMPARE(win::handle_counts().open(), before);
        QCOMPARE(win::RegOpenKeyExW(win::HKEY_CURRENT_USER, "Software\\Nothing", 0, win::KEY_READ, &k),
                 long(win::ERROR_FILE_NOT_FOUND));
    }

    void writes_go_to_the_run_folder() {
        testkit::Sandbox box;
        // Read before any write, so the comparison at the end shows that the profile's own file
        // kept its exact content.
        std::string original = testkit::read_file(box.profile() + "/registry.json");
        win::HKEY k = 0;
        QCOMPARE(win::RegCreateKeyExW(win::HKEY_CURRENT_USER, "Software\\Kelvaro\\Test", win::KEY_WRITE, &k),
                 0);
        QCOMPARE(win::RegSetValueExW(k, "Pref", win::REG_SZ, win::reg_sz_bytes("GpuPreference=2;")), 0);
        win::DWORD type = 0;
        std::vector<std::uint8_t> data;
        QCOMPARE(win::RegQueryValueExW(k, "Pref", &type, &data), 0);
        QCOMPARE(win::reg_sz_text(data), std::string("GpuPreference=2;"));
        QCOMPARE(win::RegDeleteValueW(k, "Pref"), 0);
        // The key is still open after the delete; only the value is gone, with the same error as
        // one that never existed.
        QCOMPARE(win::RegQueryValueExW(k, "Pref", &type, &data), long(win::ERROR_FILE_NOT_FOUND));
        win::RegCloseKey(k);
        QCOMPARE(testkit::read_file(box.profile() + "/registry.json"), original);
        QVERIFY(QFile::exists(QString::fromStdString(box.profile() + "/run/registry.json")));
    }

    void admin_flag_and_missing_functions() {
        testkit::Sandbox box;
        // One row per admin setting. The setting is a Rec because it may be a boolean or the text
        // "unavailable". The answer counts only when the function is found, so the 0 in the last
        // row is never compared.
        struct Case {
            Rec admin;
            bool found;
            int answer;
        };
        for (const Case& c : {Case{true, true, 1}, Case{false, true, 0}, Case{"unavailable", false, 0}}) {
            box.set_machine({{"admin", c.admin}});
            // The library is loaded afresh in each round, after the setting has changed, and freed
            // before the next.
            win::HMODULE shell = win::LoadLibraryW("shell32.dll");
            QVERIFY(shell);
            auto fn = reinterpret_cast<win::IsUserAnAdminFn>(win::GetProcAddress(shell, "IsUserAnAdmin"));
            QCOMPARE(fn != nullptr, c.found);
            if (fn) QCOMPARE(fn(), c.answer);
            win::FreeLibrary(shell);
        }
        box.set_machine({{"missing_functions", Rec::array({"SetCurrentProcessExplicitAppUserModelID"})}});
        // The name works without its extension too, and the library still loads when one of its
        // functions is missing. Only the lookup of that function fails.
        win::HMODULE shell = win::LoadLibraryW("shell32");
        QVERIFY(!win::GetProcAddress(shell, "SetCurrentProcessExplicitAppUserModelID"));
        QCOMPARE(win::GetLastError(), win::ERROR_PROC_NOT_FOUND);
        win::FreeLibrary(shell);
        QVERIFY(!win::LoadLibraryW("nosuch.dll"));
    }

    void fixed_program_locations() {
        testkit::Sandbox box;
        std::string ps = win::system_program("powershell");
        QVERIFY(!ps.empty());
        // The location is an absolute path on the host. run_process does not search the path for
        // bare names, so a caller needs the full one.
        QVERIFY(ps.front() == '/');
        QVERIFY(win::system_program("bash").empty());  // only the known system programs
        box.set_machine({{"absent_programs", Rec::array({"powershell"})}});
        // The same name was found a few lines earlier, so the lookup has to follow the current
        // settings and not a remembered answer.
        QVERIFY(win::system_program("powershell").empty());
    }

    void windows_variables_have_host_equivalents() {
        testkit::Sandbox box;
        QCOMPARE(win::env("LOCALAPPDATA").value_or(""), box.local());
        // With the variable removed from the environment, the value below can only come from the
        // host equivalent.
        qunsetenv("USERPROFILE");
        QVERIFY(win::env("USERPROFILE").has_value());
        QVERIFY(win::env("USERNAME").has_value());
        // An unknown name gives no value at all, which callers can tell apart from an empty one.
        QVERIFY(!win::env("VESK_NO_SUCH_VARIABLE"));
    }
};

QTEST_GUILESS_MAIN(TestRegistryShell)
#include "test_registry_shell.moc"
