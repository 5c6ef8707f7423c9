/*
 * Checks how the theme is chosen, stored and applied. A stored choice of exactly "light" or "dark"
 * wins, then the registry value, then dark. Saving changes only the theme member of the settings
 * file and must not lose the rest when a write fails. Applying a theme refills the shared live
 * palette in place, so references taken earlier see the new colours. Each test that touches files
 * makes its Sandbox first, because the settings path and the registry are read from there.
 */
#include <QtTest>

#include "app/ui_files.h"
#include "kit/ui_theme.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

namespace {
// A null value writes a registry without the key, which stands for a machine where the setting was
// never made.
void set_registry_light(const testkit::Sandbox& box, const Rec& value) {
    Rec reg = Rec::object();
    if (!value.is_null())
        reg["HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"] = {
            {"AppsUseLightTheme", value}};
    box.write_profile("registry.json", reg.dump());
}

// The palettes as a global of another file reads them while the globals are made, before
// the theme's own (the problem-report form's palette is built so).
const std::vector<std::pair<std::string, std::string>> early_dark = ui::palette("dark").entries();
const std::vector<std::pair<std::string, std::string>> early_light = ui::palette("light").entries();
}  // namespace

class TestTheme : public QObject {
    Q_OBJECT
  private slots:
    // For each row with an unusable file, the registry value differs from what the file or the
    // dark default would give, or from both, so the result shows which source was used. Under
    // "capitalised", accepting "Light" would give light, but registry 0 gives dark.
    void load_order_data() {
        QTest::addColumn<QString>("settings");  // "<none>" for no file
        QTest::addColumn<int>("registry");      // -1: value missing
        QTest::addColumn<QString>("want");
        testkit::row("no file, registry 1", "<none>", 1, "light");
        testkit::row("no file, registry 0", "<none>", 0, "dark");
        testkit::row("no file, no value", "<none>", -1, "dark");
        testkit::row("file light beats registry", R"({"theme": "light"})", 0, "light");
        testkit::row("file dark beats registry", R"({"theme": "dark"})", 1, "dark");
        testkit::row("capitalised is not accepted", R"({"theme": "Light"})", 0, "dark");
        testkit::row("list", "[1]", 1, "light");
        testkit::row("number", "5", 1, "light");
        testkit::row("string", "\"light\"", 0, "dark");
        testkit::row("null", "null", 1, "light");
        testkit::row("damaged", "{\"theme\": ", 1, "light");
    }
    void load_order() {
        QFETCH(QString, settings);
        QFETCH(int, registry);
        QFETCH(QString, want);
        testkit::Sandbox box;
        // -1 becomes a null record, so the value is left out instead of being written as a number.
        set_registry_light(box, registry < 0 ? Rec() : Rec(registry));
        if (settings != "<none>") testkit::write_file(ui::SETTINGS_PATH(), settings.toStdString());
        QCOMPARE(QString::fromStdString(ui::load_theme()), want);
    }

    void save_keeps_other_members() {
        testkit::Sandbox box;
        testkit::write_file(ui::SETTINGS_PATH(), R"({"window": [1, 2], "theme": "dark", "zoom": "Grün"})");
        ui::save_theme("light");
        QCOMPARE(testkit::read_file(ui::SETTINGS_PATH()),
                 std::string(R"({"window": [1, 2], "theme": "light", "zoom": "Gr\u00fcn"})"));
        QCOMPARE(ui::load_theme(), std::string("light"));
    }

    void a_save_cut_short_keeps_the_old_file() {
        testkit::Sandbox box;
        const std::string old = R"({"window": [1, 2], "theme": "dark", "zoom": "large"})";
        testkit::write_file(ui::SETTINGS_PATH(), old);
        {
            // The new text is longer than 10 bytes, so it cannot be written whole. The limit ends
            // with this block, before the file is read back.
            testkit::FileSizeLimit limit(10);  // every write stops after 10 bytes
            ui::save_theme("light");           // silent, as ever
        }
        QCOMPARE(testkit::read_file(ui::SETTINGS_PATH()), old);
        QCOMPARE(ui::load_theme(), std::string("dark"));
    }

    void save_from_scratch_and_over_damage() {
        testkit::Sandbox box;
        ui::save_theme("dark");  // creates the folder and the file
        QCOMPARE(testkit::read_file(ui::SETTINGS_PATH()), std::string(R"({"theme": "dark"})"));
        // A damaged file holds nothing that could be kept, so it is replaced by a new object.
        testkit::write_file(ui::SETTINGS_PATH(), "{not json");
        ui::save_theme("light");
        QCOMPARE(testkit::read_file(ui::SETTINGS_PATH()), std::string(R"({"theme": "light"})"));
        testkit::write_file(ui::SETTINGS_PATH(), "[1, 2]");  // valid but not an object: left alone
        ui::save_theme("dark");
        QCOMPARE(testkit::read_file(ui::SETTINGS_PATH()), std::string("[1, 2]"));
    }

    void apply_refills_in_place() {
        // Both references are taken before the first apply_theme and must follow every later
        // switch; widgets that hold on to the palette depend on this.
        const ui::ColorTable& c = ui::C;
        const ui::ColorTable& states = ui::STATE_COL;
        ui::apply_theme("light");
        QCOMPARE(c["bg"], std::string("#EEF2F7"));
        QCOMPARE(states["unknown"], std::string("#7B879A"));
        QCOMPARE(c.size(), size_t(18));
        QCOMPARE(c.entries().front().first, std::string("bg"));
        QCOMPARE(c.entries().back().first, std::string("accent"));
        ui::apply_theme("dark");
        QCOMPARE(c["bg"], std::string("#0B1220"));
        QCOMPARE(states["info"], std::string("#3B82F6"));
        QCOMPARE(ui::DARK["bg"], std::string("#0B1220"));  // the tables are not the live palette
        // Applying the same theme twice must leave the same entries in the same order, with none
        // added twice.
        ui::apply_theme("dark");
        QCOMPARE(c.entries(), ui::DARK.entries());
        QCOMPARE(ui::LIGHT["battery"], ui::LIGHT["good"]);
    }

    // C++ does not fix the order in which globals of different source files are made. A table that
    // was not ready yet would have left the early copies empty, which the count of 18 rules out.
    void palettes_can_be_read_while_globals_are_made() {
        QCOMPARE(early_dark.size(), size_t(18));
        QCOMPARE(early_dark, ui::DARK.entries());
        QCOMPARE(early_light, ui::LIGHT.entries());
        // The same objects, not equal copies.
        QCOMPARE(&ui::palette("light"), &ui::LIGHT);
        QCOMPARE(&ui::palette("dark"), &ui::DARK);
    }
};

QTEST_MAIN(TestTheme)
#include "test_theme.moc"
