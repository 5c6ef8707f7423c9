// The health report page: its fixed parts, the six sections from the default laptop's
// readings, the rows' edge cases, number forms, escaping and the two themes.
#include <QtTest>

#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_clock.h"
#include "kit/ui_dialogs.h"
#include "sensors/vesk_sensor_service.h"
#include "tests/testkit/rows.h"
#include "tests/views/report_testkit.h"

using reportkit::rows_of;

namespace {

// The page prints this as "2026-12-18 09:05": the hour keeps its leading zero and the 30 seconds
// are left out.
const QDateTime kNow(QDate(2026, 12, 18), QTime(9, 5, 30));

// The page up to its first section, written out byte for byte, so a change to the page's style,
// title or version line has to be made here too. It holds six line breaks and ends with one. The
// date in it is kNow's, as text.
std::string head() {
    return "<!doctype html><meta charset=\"utf-8\"><title>Laptop health report</title>\n"
           "<style>body{font:15px/1.55 Segoe UI,system-ui,sans-serif;max-width:880px;margin:30px "
           "auto;padding:0 "
           "18px;color:#0F172A}\n"
           "h1{font-size:25px;margin:0}h2{font-size:17px;margin:22px 0 6px;border-bottom:2px "
           "solid;padding-bottom:5px}\n"
           "table{border-collapse:collapse;width:100%}th{text-align:left;color:#475569;font-weight:500;width:"
           "240px;"
           "vertical-align:top;padding:3px 12px 3px 0}\n"
           "td{padding:3px 0;font-weight:600}.meta{color:#64748B}a{color:#1473E6}</style>\n"
           "<h1>Laptop health report</h1><p class=\"meta\">2026-12-18 09:05 · Kelvaro Ombrel 2.6 (free) · "
           "<a href=\"https://www.kelvaro.com\">www.kelvaro.com</a></p>\n";
}
// The page after its last section. The line break it begins with belongs to it, since the sections
// themselves contain none.
const std::string kTail =
    "\n<p class=\"meta\">Values are read from Windows and the hardware itself. Hands-on tests record what "
    "the tester "
    "saw and heard.</p>";

// The Tests section of a laptop on which nothing was run, in page order. Tests copy the list and
// replace entries by index (0 Screen, 7 Processor cooling, 11 Battery cells), so a new row in the
// middle shifts those numbers.
const QStringList kAllNotRun = {
    "Screen | Not run",      "Speakers | Not run",          "Microphone | Not run",
    "Camera | Not run",      "Keyboard | Not run",          "Battery drain | Not run",
    "Charger | Not run",     "Processor cooling | Not run", "Graphics stress | Not run",
    "Bad sectors | Not run", "Memory (RAM) | Not run",      "Battery cells | Not run"};

// Turns the JSON text of a test row into a record. The text "null" gives a null record, which is
// how a failed reading is stored.
Rec parsed(const QString& json) {
    return rec::parse(json.toStdString()).value();
}

}  // namespace

// Each test fills a new App's fields (data, results, drive_detail, speed_results, sensors), calls
// _report_html() and compares the text. reportkit cuts the page into sections with a title, a
// colour and rows of the form "label | value". The rows keep their HTML escapes, so an apostrophe
// is expected as &#x27;.
class TestReportHtml : public QObject {
    Q_OBJECT
    std::unique_ptr<testkit::Sandbox> box;
    // Declared after the sandbox and so destroyed before it, the same order cleanup() follows.
    std::unique_ptr<App> app;

    // The default laptop's inventory with its sensors' first reading.
    void fill_default() {
        app->data = reportkit::inventory("default");
        // Feeds the service that init() put into the App. A test that exchanges app->sensors has
        // to feed the new one itself.
        reportkit::feed(*app->sensors, reportkit::default_sensor_line());
    }

  private slots:
    // Loads both inventories once, before init() has fixed the clock or made a sandbox for the
    // first test.
    void initTestCase() {
        reportkit::inventory("default");
        reportkit::inventory("escapes");
    }
    // Clock, sandbox, dialog seam and theme come before the App, which may read them while it is
    // built.
    void init() {
        vclock::set_fixed(kNow);
        box = std::make_unique<testkit::Sandbox>();
        ui::dialog_seam() = {};
        ui::dialog_seam().active = true;
        // The section colours come from the theme, and the expected colours of the default page
        // are the dark ones.
        ui::apply_theme("dark");
        app = std::make_unique<App>();
        // A service of the test's own with no readings yet, so the temperature rows show "Not
        // available" until a test feeds it.
        app->sensors = std::make_shared<sens::SensorService>();
    }
    // Destroys the App before the sandbox and the fixed clock it was using go away.
    void cleanup() {
        app.reset();
        box.reset();
        // The theme outlives the App, and one test leaves it on light.
        ui::apply_theme("dark");
        vclock::set_source({});
    }

    // One full page with a reading or result in each section, checked from its first byte to its
    // last: fixed start, fixed end, then the six sections between them.
    void default_laptop_page() {
        fill_default();
        // Keyed by the disk's number. The first element is the drive card's score, which the
        // Storage row prints as "health 97%".
        app->drive_detail["0"] = Rec::array({97, "good", 38});
        // Whole megabytes per second for the sequential figures and one decimal for the random
        // ones, as the expected row shows. The entry is for disk "0", so the second drive gets no
        // speed row.
        app->speed_results = Rec{{"0",
                                  {{"kind", "nvme"},
                                   {"read", 2950},
                                   {"write", 1480},
                                   {"rnd_read", 52.7},
                                   {"rnd_write", 118.4},
                                   {"seconds", 21.3}}}};
        // The page prints the summary. The short text is not in the expected row.
        app->results["screen"] = Rec{{"verdict", "good"},
                                     {"short", "no dead pixels"},
                                     {"summary", "No dead pixels seen."},
                                     {"ok", true}};
        // This result shows as "Idle check" under Temperatures and has no row under Tests.
        app->results["idle"] =
            Rec{{"verdict", "good"}, {"short", "46 °C"}, {"summary", "Idle 46 °C: normal."}, {"ok", true}};
        std::string page = app->_report_html();

        // rfind() with position 0 can match at the very start and nowhere else, so this is a test
        // for a prefix.
        QVERIFY(page.rfind(head(), 0) == 0);
        // The size comes first because the subtraction is unsigned: on a page shorter than the
        // tail it would wrap to a huge position.
        QVERIFY(page.size() > kTail.size() &&
                page.compare(page.size() - kTail.size(), kTail.size(), kTail) == 0);
        // Six breaks from head() and one from kTail, which leaves none for the sections.
        QCOMPARE(std::count(page.begin(), page.end(), '\n'), 7);

        auto all = reportkit::sections(page);
        QCOMPARE(reportkit::titles(all), (QStringList{"Computer", "Battery", "Memory", "Storage",
                                                      "Temperatures (when the report was saved)", "Tests"}));
        QStringList colours;
        for (const auto& s : all) colours << s.colour;
        // In the order of the titles above, from Computer to Tests.
        QCOMPARE(colours, (QStringList{"#94A3B8", "#22C55E", "#3B82F6", "#A855F7", "#F97316", "#EC4899"}));
        // the blocks stand directly after each other, with nothing between them
        std::string blocks = page.substr(head().size(), page.size() - head().size() - kTail.size());
        QVERIFY(blocks.rfind("<h2 ", 0) == 0);
        // Six blocks have five joints. Text between two blocks would break one of these matches.
        QCOMPARE(QString::fromStdString(blocks).count("</table><h2 "), 5);

        // The names of several adapters are joined with a comma, and the BIOS text keeps the space
        // before its bracket as reported.
        QCOMPARE(
            all[0].rows,
            (QStringList{"Model | LENOVO 20TDS0A700",
                         "Processor | 11th Gen Intel(R) Core(TM) i5-1135G7 @ 2.40GHz (4 cores / 8 threads)",
                         "Graphics | Intel(R) Iris(R) Xe Graphics, NVIDIA GeForce MX450",
                         "Windows | Microsoft Windows 11 Pro · Activated", "BIOS | R1EET62W (1.62 )"}));
        // The trend's date and text are taken from the inventory, so just the two rounded
        // percentages are written out here.
        const Rec& trend = app->data["battery"]["batteries"][0]["trend"];
        QCOMPARE(all[1].rows, (QStringList{"Health | 85.0% of original capacity · Normal wear.",
                                           "Capacity now / new | 42,880 / 50,450 mWh", "Charge cycles | 312",
                                           QString::fromStdString("Capacity trend | 86% → 85% since " +
                                                                  rec::str(trend["since"]) + " · " +
                                                                  rec::str(trend["text"]))}));
        QCOMPARE(all[2].rows,
                 (QStringList{"Installed | 16 GB in 2 of 2 slots (0 free, board maximum 64 GB)",
                              "ChannelA-DIMM0 Onboard | 8 GB DDR4 2666 MT/s · Samsung K4AAG165WA-BCWE",
                              "ChannelB-DIMM0 | 8 GB DDR4 2666 MT/s · Kingston KCP426SS8/8"}));
        // The three leading spaces of "speed test" set the row in under its drive, so they are
        // part of the label. Sizes are decimal, and the second drive's is given in TB.
        QCOMPARE(all[3].rows,
                 (QStringList{
                     "SAMSUNG MZVLB512HBJQ-000L7 | 512 GB · health 97% · 38 °C · No errors reported.",
                     "   speed test | read 2,950 MB/s · write 1,480 MB/s · random 4K read 52.7 / write 118.4 "
                     "MB/s · Normal for an NVMe SSD.",
                     "CT1000MX500SSD1 | 1.0 TB · health 96% · 33 °C · No errors reported."}));
        // The two temperatures come from the sensor line and the idle text from the result set
        // above. The guide is the general one, as this test names no model.
        QCOMPARE(
            all[4].rows,
            (QStringList{"Processor | 46 °C", "Graphics | 41 °C", "Idle check | Idle 46 °C: normal.",
                         "Guide used | Laptop (model not in the list) (typical values, not a guarantee)"}));
        // Screen is the one row that changes. The idle result must not add a thirteenth.
        QStringList tests = kAllNotRun;
        tests[0] = "Screen | No dead pixels seen.";
        QCOMPARE(all[5].rows, tests);
    }

    // A saved report has to open on a machine without a network, so nothing in it may load from
    // outside. The names are searched in any letter case.
    void self_contained() {
        fill_default();
        QString page = QString::fromStdString(app->_report_html());
        for (const char* outside : {"<script", "<link", "<img", "<iframe", "<object", "<embed",
                                    "src=", "url(", "@import", "@font-face", "srcset"})
            QVERIFY2(!page.contains(outside, Qt::CaseInsensitive), outside);
        // the one address on the page is the maker's link, which nothing fetches
        QCOMPARE(page.count("http"), 1);
        // With the count of "http" above, this shows that the one address is this link and not a
        // second reference.
        QCOMPARE(page.count("<a href=\"https://www.kelvaro.com\">"), 1);
    }

    // One inventory record replaced at a time: the rows of the section it feeds.
    void section_rows_data() {
        // A row names the inventory key, its new value as JSON, the title of the section to read,
        // and the rows expected there.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("rows");
        // %1 is the health, %2 the full capacity, %3 the cycles and %4 the trend. They are
        // inserted as plain JSON, so "null" and "{}" work as well. The design capacity stays at
        // 50000.
        const QString bat =
            R"({"batteries": [{"name": "B", "health_pct": %1, "full_mwh": %2, "design_mwh": 50000,
                                 "cycles": %3, "trend": %4}]})";
        // "absent" is what rows_of() gives for a title the page does not have. The Battery section
        // goes away whole, for null as for an empty list.
        testkit::row("no battery", "battery", "null", "Battery", QStringList{"absent"});
        testkit::row("empty battery list", "battery", R"({"batteries": []})", "Battery",
                     QStringList{"absent"});
        // 41250 of 50000 is the 82.5% shown. A cycle count of 0 is treated like a missing one, and
        // a null trend adds no row.
        testkit::row("no trend, cycles 0", "battery", bat.arg("82.5", "41250", "0", "null"), "Battery",
                     QStringList{"Health | 82.5% of original capacity · Normal wear.",
                                 "Capacity now / new | 41,250 / 50,000 mWh",
                                 "Charge cycles | Not reported by this laptop&#x27;s battery"});
        // Both percentages are exact halves and go to the even neighbour: 86.5 becomes 86 and 85.5
        // also becomes 86. The cycle count 1048 gets no thousands separator, while the capacities
        // do.
        testkit::row(
            "worn, trend halves to even", "battery",
            bat.arg(
                "59.0", "29500", "1048",
                R"({"since": "2026-06-01", "first_pct": 86.5, "now_pct": 85.5, "text": "Losing 0.2 points a month."})"),
            "Battery",
            QStringList{"Health | 59.0% of original capacity · Heavily worn: replace the battery.",
                        "Capacity now / new | 29,500 / 50,000 mWh", "Charge cycles | 1048",
                        "Capacity trend | 86% → 86% since 2026-06-01 · Losing 0.2 points a month."});
        // A null health is explained instead of stopping the build. The empty trend object adds no
        // row, and a capacity that arrives as 41250.0 prints without decimals.
        testkit::row(
            "no design capacity", "battery", bat.arg("null", "41250.0", "null", "{}"), "Battery",
            QStringList{"Health | not reported · Windows did not report the battery&#x27;s design capacity.",
                        "Capacity now / new | 41,250 / 50,000 mWh",
                        "Charge cycles | Not reported by this laptop&#x27;s battery"});
        // Unlike the battery, memory keeps its section when the reading failed.
        testkit::row("failed memory read", "memory", "null", "Memory",
                     QStringList{"Installed | Not reported"});
        // Zeros mean that nothing was read, so the page must not say "0 GB in 0 of 0 slots".
        testkit::row(
            "memory of zeros", "memory",
            R"({"slots": 0, "used": 0, "free": 0, "max_gb": 0, "total_gb": 0, "modules": [], "soldered": 0})",
            "Memory", QStringList{"Installed | Not reported"});
        // Empty parts leave their spaces behind: two in front of "speed" where the type would
        // stand, and one at the end where the part number would.
        testkit::row(
            "module without speed", "memory",
            R"({"slots": 4, "used": 1, "free": 3, "max_gb": 32, "total_gb": 7.5, "modules": [{"slot": "DIMM1",
                   "size_gb": 7.5, "speed": null, "rated": null, "maker": "Unknown maker", "part": "", "type": "", "form": ""}]})",
            "Memory",
            QStringList{"Installed | 7.5 GB in 1 of 4 slots (3 free, board maximum 32 GB)",
                        "DIMM1 | 7.5 GB  speed not reported · Unknown maker "});
        // The Computer rows when nothing is known: each missing value becomes its own "?", so the
        // row's wording around it stays.
        const QStringList unknown_system = {"Model | ?", "Processor | ? (? cores / ? threads)",
                                            "Graphics | ?", "Windows | ? · ?", "BIOS | ?"};
        testkit::row("failed system read", "system", "null", "Computer", unknown_system);
        // The activation is given here and replaces its "?", while an empty list of adapters reads
        // like a missing one.
        testkit::row("system of empty lists", "system",
                     R"({"activation": "Unknown", "modules": [], "gpus": [], "bitlocker": []})", "Computer",
                     QStringList{"Model | ?", "Processor | ? (? cores / ? threads)", "Graphics | ?",
                                 "Windows | ? · Unknown", "BIOS | ?"});
        // An empty maker leaves no space before the model. A single adapter whose name is null
        // gives an empty list of names, which prints as "?".
        testkit::row(
            "model without maker, nameless adapters", "system",
            R"({"maker": "", "model": "Book 14", "cpu": "Chip", "cores": 2, "threads": null, "os": "Windows 10 Home",
                   "activation": "Activated", "gpus": [{"name": null}], "bios": ""})",
            "Computer",
            QStringList{"Model | Book 14", "Processor | Chip (2 cores / ? threads)", "Graphics | ?",
                        "Windows | Windows 10 Home · Activated", "BIOS | ?"});
        // Here the joined names are not empty, so the nameless second adapter shows as the bare ",
        // " after "A" and not as "?".
        testkit::row(
            "second adapter without a name", "system",
            R"({"maker": "Acme", "gpus": [{"name": "A"}, {"driver": "1"}], "activation": "Activated"})",
            "Computer",
            QStringList{"Model | Acme", "Processor | ? (? cores / ? threads)", "Graphics | A, ",
                        "Windows | ? · Activated", "BIOS | ?"});
        testkit::row("failed disk read", "disks", "null", "Storage", QStringList{"Storage | None reported"});
        // A size of 0 and a missing size both drop the disk. With none left, the section says the
        // same as after a failed reading.
        testkit::row("no disk with a size", "disks",
                     R"([{"number": "0", "name": "Card", "size": 0}, {"number": "1", "name": "Empty"}])",
                     "Storage", QStringList{"Storage | None reported"});
        // An empty name becomes "Drive", 2000398934016 bytes become "2.0 TB", and a temperature of
        // 0 counts as no reading and is left out.
        testkit::row(
            "nameless disk without wear, temperature 0", "disks",
            R"([{"number": "2", "name": "", "size": 2000398934016, "health": "Healthy", "temp": 0, "wear": null,
                    "read_err": 0, "write_err": 0, "smart": false}])",
            "Storage",
            QStringList{"Drive | 2.0 TB · health not reported · Health details need administrator rights or "
                        "aren&#x27;t "
                        "reported by this drive."});
        // Wear counts up and health counts down, so 95 gives 100 - 95 = 5%. The disk number is an
        // integer here and text in other rows; both must work. The "Unhealthy" status decides the
        // sentence although read errors are present too.
        testkit::row(
            "failing disk with a real temperature", "disks",
            R"([{"number": 3, "name": "HDD", "size": 500107862016, "health": "Unhealthy", "temp": 41.5, "wear": 95,
                    "read_err": 3, "write_err": 0, "smart": true}])",
            "Storage",
            QStringList{
                "HDD | 500 GB · health 5% · 41.5 °C · Windows reports the drive as Unhealthy. Back up "
                "now."});
    }
    // Starts from the complete default inventory for each row, so a difference in the section
    // comes from the one record replaced.
    void section_rows() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, title);
        QFETCH(QStringList, rows);
        app->data = reportkit::inventory("default");
        app->data[key.toStdString()] = parsed(value);
        std::string page = app->_report_html();
        // Compares the full list of rows, so a row too many fails like one that is wrong.
        QCOMPARE(rows_of(page, title), rows);
        // the other sections are there all the same
        for (const char* always :
             {"Computer", "Storage", "Temperatures (when the report was saved)", "Tests"})
            QVERIFY(rows_of(page, always) != QStringList{"absent"});
    }

    // A missing battery removes its title without leaving a gap: Memory follows Computer directly.
    void no_battery_puts_memory_next() {
        app->data = reportkit::inventory("default");
        app->data["battery"] = nullptr;
        QCOMPARE(reportkit::titles(reportkit::sections(app->_report_html())),
                 (QStringList{"Computer", "Memory", "Storage", "Temperatures (when the report was saved)",
                              "Tests"}));
        app->data["memory"] = nullptr;  // a failed reading still has its section, saying so
        // The same titles as before the memory reading was taken away, so only the content of that
        // section can differ.
        QCOMPARE(reportkit::titles(reportkit::sections(app->_report_html())),
                 (QStringList{"Computer", "Memory", "Storage", "Temperatures (when the report was saved)",
                              "Tests"}));
    }

    // Follows where a drive's health and its speed row come from, in three steps on one App: mixed
    // scores, then slow or unjudged speeds, then no map at all.
    void drive_scores_and_speed_rows() {
        app->data = reportkit::inventory("default");
        // a score of the drive cards wins over the wear figure; an empty one does not count
        app->drive_detail["0"] = Rec::array({88.5, "good", 38});
        // An empty entry holds no score, so this drive keeps the 96% from its wear figure.
        app->drive_detail["1"] = Rec::array();
        // The figures sit on rounding edges. 2950.5 goes to the even 2,950 and 1234.25 to 1,234.2,
        // while 0.05 is stored slightly above its decimal value and becomes 0.1.
        app->speed_results = Rec{{"1",
                                  {{"kind", "ssd"},
                                   {"read", 2950.5},
                                   {"write", 480},
                                   {"rnd_read", 1234.25},
                                   {"rnd_write", 0.05}}}};
        // The speed row moves with its disk's key: it now stands below the second drive, and the
        // first has none.
        QCOMPARE(rows_of(app->_report_html(), "Storage"),
                 (QStringList{
                     "SAMSUNG MZVLB512HBJQ-000L7 | 512 GB · health 88.5% · 38 °C · No errors reported.",
                     "CT1000MX500SSD1 | 1.0 TB · health 96% · 33 °C · No errors reported.",
                     "   speed test | read 2,950 MB/s · write 480 MB/s · random 4K read 1,234.2 / write 0.1 "
                     "MB/s · Normal for a SATA SSD."}));
        // slow results and kinds that are not judged
        app->speed_results = Rec{
            {"0", {{"kind", "nvme"}, {"read", 799}, {"write", 700}, {"rnd_read", 20.0}, {"rnd_write", 30.0}}},
            {"1", {{"read", 12000}, {"write", 11000}, {"rnd_read", 1.0}, {"rnd_write", 2.0}}}};
        // Both drives have results now, so the rows alternate: index 1 and index 3 are the speed
        // rows.
        QStringList rows = rows_of(app->_report_html(), "Storage");
        QCOMPARE(rows.size(), 4);
        QCOMPARE(
            rows[1],
            QString(
                "   speed test | read 799 MB/s · write 700 MB/s · random 4K read 20.0 / write 30.0 MB/s · "
                "Slow for an NVMe SSD (most read 1,500+ MB/s). Check that it isn&#x27;t nearly full; if it "
                "stays slow the drive may be failing or running in a slow mode."));
        // This entry has no "kind", so even 12,000 MB/s is not called normal or slow; the row
        // gives the general sentence instead.
        QCOMPARE(
            rows[3],
            QString(
                "   speed test | read 12,000 MB/s · write 11,000 MB/s · random 4K read 1.0 / write 2.0 MB/s "
                "· USB drives and memory cards vary a lot; compare with what the box says."));
        // a window without the speed card's map reads as no speed results
        app->speed_results.reset();
        // Just the two drive rows remain. The build must not read through the missing map.
        QCOMPARE(rows_of(app->_report_html(), "Storage").size(), 2);
    }

    // Goes from no readings, through readings that cannot be used, to usable ones with rounded
    // values.
    void temperatures_without_readings() {
        app->data = reportkit::inventory("default");
        // Nothing has been fed yet, and the section still has its four rows, each saying what is
        // missing.
        QCOMPARE(
            rows_of(app->_report_html(), "Temperatures (when the report was saved)"),
            (QStringList{"Processor | Not available", "Graphics | Not available",
                         "Idle check | Not finished (needs 3 quiet minutes)",
                         "Guide used | Laptop (model not in the list) (typical values, not a guarantee)"}));
        // readings without a package sensor and a graphics sensor without a value; a rounded half
        Rec line = Rec{{"sensors", Rec::array({
                                       Rec{{"hw", "CPU"},
                                           {"hwtype", "Cpu"},
                                           {"type", "Temperature"},
                                           {"name", "CPU Core #1"},
                                           {"value", 50.0}},
                                       Rec{{"hw", "GPU"},
                                           {"hwtype", "GpuNvidia"},
                                           {"type", "Temperature"},
                                           {"name", "GPU Core"},
                                           {"value", nullptr}},
                                   })}};
        // The service takes its input as lines, so the JSON needs the line break at its end.
        reportkit::feed(*app->sensors, line.dump() + "\n");
        // The result exists and has a verdict, but its summary is empty, so the row still reads as
        // not finished.
        app->results["idle"] = Rec{{"verdict", "warn"}, {"short", "warm"}, {"summary", ""}, {"ok", true}};
        // The guide's label goes into the page as text, so its quotes, ampersand and angle
        // brackets have to come out escaped.
        app->thermal.label = "Book <14> & \"Pro\" series";
        app->thermal.source = "model";
        // A single core does not stand in for the package sensor, and a graphics sensor with a
        // null value counts as no reading.
        QCOMPARE(rows_of(app->_report_html(), "Temperatures (when the report was saved)"),
                 (QStringList{"Processor | Not available", "Graphics | Not available",
                              "Idle check | Not finished (needs 3 quiet minutes)",
                              "Guide used | Book &lt;14&gt; &amp; &quot;Pro&quot; series (typical values, "
                              "not a guarantee)"}));
        line = Rec{{"sensors", Rec::array({
                                   Rec{{"hw", "CPU"},
                                       {"hwtype", "Cpu"},
                                       {"type", "Temperature"},
                                       {"name", "CPU Package"},
                                       {"value", 62.5}},
                                   Rec{{"hw", "GPU"},
                                       {"hwtype", "GpuAmd"},
                                       {"type", "Temperature"},
                                       {"name", "GPU Hot Spot"},
                                       {"value", 57.5}},
                               })}};
        // A new service, so the readings fed above cannot mix with the next line.
        app->sensors = std::make_shared<sens::SensorService>();
        reportkit::feed(*app->sensors, line.dump() + "\n");
        QStringList rows = rows_of(app->_report_html(), "Temperatures (when the report was saved)");
        // 62.5 is an exact half and goes to the even 62. The graphics value 57.5 goes up to 58 by
        // the same rule.
        QCOMPARE(rows[0], QString("Processor | 62 °C"));
        // The hot spot is the one graphics sensor in this line, and it is enough to fill the row.
        QCOMPARE(rows[1], QString("Graphics | 58 °C"));
    }

    // First the list with no results, then three results of which two have a row here.
    void tests_rows() {
        app->data = reportkit::inventory("default");
        QCOMPARE(rows_of(app->_report_html(), "Tests"), kAllNotRun);
        app->results["cells"] =
            Rec{{"verdict", "good"}, {"short", "ok"}, {"summary", "Cells balanced."}, {"ok", true}};
        // The summary carries angle brackets, an ampersand and quotes, so the cooling row checks
        // escaping along with its place.
        app->results["cpu"] = Rec{{"verdict", "bad"},
                                  {"short", "hot"},
                                  {"summary", "Peak 99 °C <throttled> & \"loud\""},
                                  {"ok", true}};
        app->results["idle"] =
            Rec{{"verdict", "good"}, {"short", "ok"}, {"summary", "Idle fine."}, {"ok", true}};
        QStringList want = kAllNotRun;
        // The indexes follow kAllNotRun: 7 is Processor cooling and 11 is Battery cells.
        want[7] = "Processor cooling | Peak 99 °C &lt;throttled&gt; &amp; &quot;loud&quot;";
        want[11] = "Battery cells | Cells balanced.";
        QCOMPARE(rows_of(app->_report_html(), "Tests"), want);  // idle has no row here
    }

    // Markup characters in names from the hardware, in a status text and in a result must show as
    // text and must not become part of the page.
    void escaped_texts() {
        app->data = reportkit::inventory("escapes");
        app->results["keyboard"] = Rec{{"verdict", "warn"},
                                       {"short", "1 key"},
                                       {"summary", "Key 'Fn' & <Ctrl> didn't answer"},
                                       {"ok", true}};
        std::string page = app->_report_html();
        auto all = reportkit::sections(page);
        // This inventory gives no Battery section, so the indexes below are one lower than on the
        // default page: 1 is Memory and 4 is Tests.
        QCOMPARE(reportkit::titles(all), (QStringList{"Computer", "Memory", "Storage",
                                                      "Temperatures (when the report was saved)", "Tests"}));
        // A character that slipped through unescaped can break a table row apart; such rows are
        // looked for in each section before single texts are compared.
        for (const auto& s : all)
            for (const QString& r : s.rows) QVERIFY2(!r.startsWith("malformed"), qPrintable(r));
        // The BIOS text already contains "&lt;" as data. It is escaped once more to "&amp;lt;", so
        // a browser shows exactly what was reported.
        QCOMPARE(
            all[0].rows,
            (QStringList{
                "Model | Smith &amp; Sons &lt;Ltd&gt; Book &quot;14&quot; &#x27;Pro&#x27; / 2:1",
                "Processor | Core &lt;i7&gt; &amp; &quot;Turbo&quot; &#x27;X&#x27; (4 cores / 8 threads)",
                "Graphics | Radeon &lt;Vega&gt; &amp; &quot;8&quot;, It&#x27;s a &lt;b&gt;bold&lt;/b&gt; "
                "adapter",
                "Windows | Microsoft Windows 11 Pro &lt;Insider&gt; &amp; &quot;Beta&quot; · Activated",
                "BIOS | F.12 &amp;lt;&quot;beta&quot;&amp;gt;"}));
        QCOMPARE(all[1].rows, (QStringList{"Installed | 16 GB in 2 of 2 slots (0 free, board maximum 32 GB)",
                                           "Slot &quot;A&quot; &amp; &lt;B&gt; | 8 GB DDR4 3200 MT/s · "
                                           "O&#x27;Brien &amp; Co &lt;P&amp;N&gt; &quot;A&quot;",
                                           "Slot &#x27;B&#x27; | 8 GB DDR4 3200 MT/s · O&#x27;Brien &amp; Co "
                                           "&lt;P&amp;N&gt; &#x27;B&#x27;"}));
        // The second drive's status is free text from Windows with brackets and quotes of its own,
        // and it is escaped inside the sentence built around it.
        QCOMPARE(all[2].rows,
                 (QStringList{
                     "Maker &amp; Co &quot;Fast&quot; &lt;SSD&gt; &#x27;X&#x27; | 256 GB · health 90% · 36 "
                     "°C · No errors reported.",
                     "Card &lt;SD&gt; &amp; &#x27;Reader&#x27; | 64 GB · health not reported · Windows "
                     "reports the "
                     "drive as Warning &lt;see &quot;log&quot;&gt; &amp; &#x27;more&#x27;. Back up now."}));
        // Keyboard is the fifth test in page order. Both the escaped apostrophe and the bracketed
        // key name come from the summary.
        QCOMPARE(all[4].rows[4],
                 QString("Keyboard | Key &#x27;Fn&#x27; &amp; &lt;Ctrl&gt; didn&#x27;t answer"));
        // the fixed parts of the page stay as they are
        QVERIFY(page.rfind(head(), 0) == 0);
        // Escaping applies to the values put in: the link and the other markup of the fixed parts
        // must remain markup.
        QVERIFY(page.compare(page.size() - kTail.size(), kTail.size(), kTail) == 0);
    }

    // Builds one page under each theme from the same data, then turns the dark one into the light
    // one by exchanging colours. If the result is equal, nothing else depends on the theme.
    void themes_differ_only_in_section_colours() {
        fill_default();
        app->results["screen"] =
            Rec{{"verdict", "good"}, {"short", "ok"}, {"summary", "Fine."}, {"ok", true}};
        // The colours are written into the text when the page is built, so the dark page has to be
        // made before the theme changes.
        std::string dark = app->_report_html();
        ui::apply_theme("light");
        std::string light = app->_report_html();
        QStringList colours;
        for (const auto& s : reportkit::sections(light)) colours << s.colour;
        QCOMPARE(colours, (QStringList{"#64748B", "#16A34A", "#2563EB", "#9333EA", "#EA580C", "#DB2777"}));
        QString recoloured = QString::fromStdString(dark);
        // From dark to light on purpose: the light #64748B also stands in the fixed style of the
        // page, so replacing in the other direction would change that too. No light colour here
        // equals a dark one, so one exchange cannot disturb the next.
        const std::vector<std::pair<const char*, const char*>> swap = {
            {"#94A3B8", "#64748B"}, {"#22C55E", "#16A34A"}, {"#3B82F6", "#2563EB"},
            {"#A855F7", "#9333EA"}, {"#F97316", "#EA580C"}, {"#EC4899", "#DB2777"}};
        for (auto [from, to] : swap) {
            // Each section writes its colour twice. The count also catches a dark colour that
            // turns up elsewhere on the page.
            QCOMPARE(recoloured.count(from), 2);
            recoloured.replace(from, to);
        }
        QCOMPARE(recoloured, QString::fromStdString(light));
    }

    // Values the page cannot do without. The third column is a piece of the exception's message,
    // which has to name the key so that the error box for a failed save can show it.
    void missing_values_stop_the_build_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("reason");
        // The key is there but null: a capacity has no "not reported" form, while a null health
        // does.
        testkit::row("battery capacity null", "battery",
                     R"({"batteries": [{"health_pct": 80.0, "full_mwh": null, "design_mwh": 50000}]})",
                     "full_mwh");
        // A trend that is null or empty simply has no row. One that has content must be complete.
        testkit::row("trend without first_pct", "battery",
                     R"({"batteries": [{"health_pct": 80.0, "full_mwh": 40000, "design_mwh": 50000,
                   "trend": {"since": "2026-01-01", "now_pct": 80.0, "text": "x"}}]})",
                     "first_pct");
        // A null record or one full of zeros reads as "Not reported"; a record that lacks the
        // total is an error.
        testkit::row("memory count missing", "memory", R"({"slots": 2, "used": 1, "free": 1, "max_gb": 16})",
                     "total_gb");
    }
    void missing_values_stop_the_build() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, reason);
        app->data = reportkit::inventory("default");
        app->data[key.toStdString()] = parsed(value);
        // A try block and not QVERIFY_THROWS_EXCEPTION, because the message has to be looked at as
        // well.
        try {
            (void)app->_report_html();
            // Reached when nothing was thrown; the cast above just discards the page.
            QFAIL("the page was built");
        } catch (const std::exception& e) {
            QVERIFY2(QString(e.what()).contains(reason), e.what());
        }
    }

    // The same rule for two fields that are not in the inventory: speed figures and test results.
    void missing_speed_figure_or_summary_stops_the_build() {
        app->data = reportkit::inventory("default");
        // "rnd_write" is left out, and a speed row needs its four figures.
        app->speed_results =
            Rec{{"0", {{"kind", "nvme"}, {"read", 2000}, {"write", 1000}, {"rnd_read", 40.0}}}};
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, (void)app->_report_html());
        // Clears the first cause, so the second exception can only come from the result that has
        // no summary.
        app->speed_results = Rec::object();
        // A missing summary stops the build, unlike the empty one of the idle check, which counts
        // as not finished.
        app->results["mic"] = Rec{{"verdict", "good"}, {"short", "ok"}};
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, (void)app->_report_html());
    }
};

QTEST_MAIN(TestReportHtml)
#include "test_report_html.moc"
