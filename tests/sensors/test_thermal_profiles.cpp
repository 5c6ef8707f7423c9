// The thermal guide table: matching inventories to model rows and generic classes, the
// guide texts, and the idle, processor-load and graphics verdicts against a profile.
#include <QRegularExpression>
#include <QtTest>

#include "sensors/vesk_thermal_profiles.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

// Runs thermal profile lookups and verdicts against literal expected values, with Qt Test driving
// the slots. A slot whose name ends in _data fills a table, and the slot of the same name without
// the suffix runs once per row, reading its cells through QFETCH. The lookup tests feed JSON
// inventories to thp::match, while the verdict tests start from a finished profile built by
// any_profile or with_label. Expected texts are compared whole, so a changed blank, degree sign or
// rounding in the guide wording fails a row.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

using thp::Range;
using thp::ThermalProfile;

// Typed empty range, so that QCOMPARE sees an optional Range on both sides; a bare std::nullopt
// has a type of its own.
const std::optional<Range> NONE = std::nullopt;
// Same idea for table cells: the cpu, gpu and peak columns hold std::optional<double>, which a
// bare std::nullopt is not.
const std::optional<double> NO_VALUE = std::nullopt;

// An empty record has no maker, so no model row can apply and match falls back to the generic
// "Laptop (model not in the list)" profile. Its numbers (idle CPU 42-52, alert 62, load 78-90) are
// the ones that most verdict rows below expect.
ThermalProfile any_profile() {
    return thp::match(Rec::object());
}

// Gets a model profile without going through the patterns, so text and verdict tests do not depend
// on matching. The first row with exactly this label wins, and _profile fills in what the row does
// not hold directly, such as gpu_idle_alert. An unknown label aborts the whole run through qFatal,
// which is also why nothing is returned after the loop.
ThermalProfile with_label(const std::string& label) {
    for (const thp::Row& r : thp::ROWS)
        if (r.label == label) {
            const thp::ValueSet& v = r.values;
            return thp::_profile(r.label, v.idle_cpu, v.idle_gpu, v.idle_alert, v.load_cpu, v.load_gpu,
                                 v.cpu_alert, v.gpu_alert, "model");
        }
    qFatal("no row labelled %s", label.c_str());
}

// Shared ending of the idle warnings. It starts with the full stop that closes the list of hot
// chips, and it names the generic profile, so a case that uses another label has to spell out its
// own ending.
const char* const WARN_TAIL =
    ". The thermal paste / pads likely need replacing, or the fan and heatsink are clogged with dust. "
    "Typical values for Laptop (model not in the list) in a 22-25 \u00b0C room; a hot room adds a few "
    "degrees.";

}  // namespace

// Qt finds the slots by name through the meta-object, so a test and its _data slot must be renamed
// together; otherwise QFETCH finds no data. No slot leaves state behind for another.
class TestThermalProfiles : public QObject {
    Q_OBJECT
  private slots:
    void the_table_is_whole_and_its_patterns_compile() {
        // Adding or removing a table row means changing this count as well.
        QCOMPARE(thp::ROWS.size(), std::size_t(95));
        for (const thp::Row& r : thp::ROWS) {
            for (const std::string& p : {r.maker, r.model}) {
                QRegularExpression re(QString::fromStdString(p));
                QVERIFY2(re.isValid(), p.c_str());
                // Patterns have to be lower case throughout, although inventories come in mixed
                // case such as "Dell Inc.". An upper-case escape such as \S would fail here too,
                // since toLower changes it.
                QCOMPARE(QString::fromStdString(p), QString::fromStdString(p).toLower());
            }
            // Strictly less: a range with equal or swapped ends fails.
            QVERIFY(r.values.idle_cpu.first < r.values.idle_cpu.second);
        }
        // Pinning both ends of the table catches rows put before the first or after the last.
        // Order matters, because a narrow pattern has to be tried before a broader one that would
        // also fit.
        QCOMPARE(thp::ROWS.front().label, std::string("Dell Precision M4800 / M6800"));
        QCOMPARE(thp::ROWS.back().label, std::string("Panasonic Toughbook"));
        QCOMPARE(thp::GENERIC.size(), std::size_t(3));
    }

    void match_data() {
        QTest::addColumn<Rec>("system");
        QTest::addColumn<std::string>("label");
        QTest::addColumn<std::string>("source");
        // Wraps the literals in std::string to suit the column types, and assumes a model row
        // unless a case says "generic".
        auto row = [](const char* name, const char* system, const char* label, const char* source = "model") {
            testkit::row(name, testkit::json(system), std::string(label), std::string(source));
        };
        const char* any = "Laptop (model not in the list)";
        const char* thin = "Office / thin laptop (model not in the list)";
        const char* perf = "High-performance laptop (model not in the list)";
        row("empty record", "{}", any, "generic");
        row("null record", "null", any, "generic");
        row("Dell Latitude 5490", R"({"maker": "Dell Inc.", "model": "Latitude 5490"})",
            "Dell Latitude 5480-5590");
        // The model here is only a type code, so the ThinkPad name has to be found in the family
        // or version field.
        row("Lenovo name in the version",
            R"({"maker": "LENOVO", "model": "20L5CTO1WW", "family": "ThinkPad T480", "version": "ThinkPad T480"})",
            "ThinkPad T440-T480");
        row("the default laptop",
            R"({"maker": "LENOVO", "model": "20TDS0A700", "family": "ThinkPad E15 Gen 2"})",
            "ThinkPad E / L series");
        // This case and the next lie on either side of the generation split: G5 belongs to the
        // G1-G6 row, G8 to the G7-G11 row.
        row("EliteBook 840 G5", R"({"maker": "HP", "model": "HP EliteBook 840 G5"})",
            "HP EliteBook 840 / 850 G1-G6");
        row("EliteBook 840 G8", R"({"maker": "HP", "model": "HP EliteBook 840 G8 Notebook PC"})",
            "HP EliteBook 840-865 G7-G11");
        row("other EliteBook", R"({"maker": "Hewlett-Packard", "model": "HP EliteBook Folio 9470m"})",
            "HP EliteBook (other)");
        row("X1 Yoga before Yoga",
            R"({"maker": "LENOVO", "model": "20QF", "version": "ThinkPad X1 Yoga 4th"})",
            "ThinkPad X1 Carbon / Yoga / Nano");
        row("IdeaPad Gaming before IdeaPad", R"({"maker": "LENOVO", "version": "IdeaPad Gaming 3 15IMH05"})",
            "Lenovo IdeaPad Gaming");
        row("Alienware maker", R"({"maker": "Alienware", "model": "Alienware m15 R4"})",
            "Dell G15 / G16 / Alienware");
        // The maker alone is enough for this row; the model text plays no part.
        row("any Gigabyte", R"({"maker": "GIGABYTE", "model": "whatever"})", "Gigabyte Aero / Aorus / G5");
        row("Samsung Ultra", R"({"maker": "SAMSUNG ELECTRONICS CO., LTD.", "model": "Galaxy Book3 Ultra"})",
            "Samsung Galaxy Book Ultra");
        row("other Samsung", R"({"maker": "SAMSUNG ELECTRONICS CO., LTD.", "model": "Galaxy Book2"})",
            "Samsung Galaxy Book");
        row("MacBook Pro by its identifier", R"({"maker": "Apple Inc.", "model": "MacBookPro15,1"})",
            "MacBook Pro 15 / 16 (Intel)");
        row("HP as a whole word", R"({"maker": "HP", "model": "HP 15-dw1xxx"})",
            "HP Pavilion / HP 14-17 / 250");
        row("underscores count as blanks", R"({"maker": "Dell Inc.", "family": "XPS_13", "model": "9380"})",
            "Dell XPS 13");
        // The raw string keeps the backslash, so it is the JSON parser that turns \t into a tab.
        // The family then holds blank, tab, blank between the two words.
        row("runs of white space count as one blank",
            R"({"maker": "LG Electronics", "model": "17Z90P", "family": "LG \t gram"})", "LG gram");
        // The same model with a Dell maker finds a Latitude row. Without a maker the generic
        // classes decide, and the U processor gives the thin class.
        row("no maker: no row, whatever the model",
            R"({"model": "Latitude 5490", "cpu": "Intel Core i5-8350U"})", thin, "generic");
        // From here on the maker fits no row, so processor suffix and graphics names choose the
        // class. H needs a discrete chip to count as high-performance, and here that chip is
        // second in the list, so looking at the first entry only is not enough.
        row("H with NVIDIA",
            R"({"maker": "ACME", "cpu": "Intel(R) Core(TM) i7-10750H CPU @ 2.60GHz",
                "gpus": [{"name": "Intel UHD"}, {"name": "NVIDIA GeForce GTX 1650 Ti"}]})",
            perf, "generic");
        row("H with an integrated Radeon",
            R"({"maker": "ACME", "cpu": "AMD Ryzen 7 5800H", "gpus": [{"name": "AMD Radeon(TM) Graphics"}]})",
            thin, "generic");
        // HX gives the high-performance class even with no graphics list.
        row("HX alone", R"({"maker": "ACME", "cpu": "Intel Core i9-13980HX"})", perf, "generic");
        // The U suffix outweighs the discrete chip: still the thin class.
        row("U with NVIDIA",
            R"({"maker": "ACME", "cpu": "Intel Core i7-8565U", "gpus": [{"name": "GeForce MX250"}]})", thin,
            "generic");
        // In "1135G7" the letter is followed by a digit, so no suffix is read. An NVIDIA chip by
        // itself does not choose a class, which leaves the plain laptop profile.
        row("letter then digit gives no suffix",
            R"({"maker": "ACME", "cpu": "11th Gen Intel(R) Core(TM) i5-1135G7", "gpus": [{"name": "NVIDIA MX450"}]})",
            any, "generic");
        row("MQ alone", R"({"maker": "ACME", "cpu": "Intel Core i7-4700MQ"})", thin, "generic");
        row("Radeon RX is discrete",
            R"({"maker": "ACME", "cpu": "AMD Ryzen 9 6900HS", "gpus": [{"name": "AMD Radeon RX 6800S"}]})",
            perf, "generic");
        row("Arc A is discrete",
            R"({"maker": "ACME", "cpu": "Intel Core i7-12700H", "gpus": [{"name": "Intel Arc A370M"}]})",
            perf, "generic");
        row("gpus null, empty processor", R"({"maker": "ACME", "cpu": "", "gpus": null})", any, "generic");
        // Graphics records with a missing or null name count as no discrete chip and must not
        // break the lookup.
        row("gpu records without names",
            R"({"maker": "ACME", "cpu": "Intel Core i5-8250U", "gpus": [{}, {"name": null}]})", thin,
            "generic");
    }
    void match() {
        QFETCH(Rec, system);
        QFETCH(std::string, label);
        QFETCH(std::string, source);
        ThermalProfile p = thp::match(system);
        QCOMPARE(p.label, label);
        QCOMPARE(p.source, source);
    }

    void profile_fields() {
        ThermalProfile any = any_profile();
        QCOMPARE(any, thp::_profile("Laptop (model not in the list)", {42, 52}, Range{40, 47}, 62, {78, 90},
                                    Range{72, 82}, 96, 86, "generic"));
        // Derived, not passed to _profile: the upper end of the GPU idle range plus 12, here 47 +
        // 12 = 59.
        QCOMPARE(any.gpu_idle_alert, 59);

        ThermalProfile lat = thp::match(testkit::json(R"({"maker": "Dell Inc.", "model": "Latitude 5490"})"));
        QCOMPARE(lat.idle_cpu, Range(39, 47));
        QCOMPARE(lat.idle_gpu, NONE);
        QCOMPARE(lat.idle_alert, 57);
        // Without a GPU idle range there is nothing to add 12 to, so the general idle alert of 57
        // is used.
        QCOMPARE(lat.gpu_idle_alert, 57);
        QCOMPARE(lat.load_cpu, Range(74, 84));
        QCOMPARE(lat.load_gpu, NONE);
        QCOMPARE(lat.cpu_alert, 92);
        QCOMPARE(lat.gpu_alert, 86);

        // An idle GPU range but neither a load range nor a GPU alert.
        ThermalProfile e = with_label("Dell Latitude E-series (4th-6th gen)");
        // 44 + 12 = 56, from the range 38-44 that describe prints below.
        QCOMPARE(e.gpu_idle_alert, 56);
        // 86 is the default when a row gives no GPU alert.
        QCOMPARE(e.gpu_alert, 86);
        QCOMPARE(e.load_gpu, NONE);
        QVERIFY(thp::describe(e).find(" \u00b7 GPU 38-44 \u00b0C") != std::string::npos);
        QCOMPARE(with_label("Dell Precision M4800 / M6800").gpu_idle_alert, 56);
        QCOMPARE(with_label("Dell Inspiron / Vostro").gpu_alert, 86);
        // Compared with the shared value set rather than with numbers, so the row is checked to
        // follow OFFICE_OLD.
        QCOMPARE(with_label("ThinkPad T440-T480").idle_cpu, thp::OFFICE_OLD.idle_cpu);
    }

    // The first text has no GPU part and the second has one, which covers both forms of the
    // sentence.
    void texts() {
        QCOMPARE(
            thp::describe(with_label("Dell Latitude 5400-5550")),
            std::string(
                "Temperature guide: Dell Latitude 5400-5550 \u00b7 typical idle CPU 40-50 \u00b0C \u00b7 "
                "alert above 60 \u00b0C at idle, 94 \u00b0C under load"));
        QCOMPARE(
            thp::describe(any_profile()),
            std::string(
                "Temperature guide: Laptop (model not in the list) \u00b7 typical idle CPU 42-52 \u00b0C "
                "\u00b7 GPU 40-47 \u00b0C \u00b7 alert above 62 \u00b0C at idle, 96 \u00b0C under load"));
        // A missing range prints a bare question mark, without the unit.
        QCOMPARE(thp::rng(std::nullopt), std::string("?"));
        QCOMPARE(thp::rng(Range{40, 49}), std::string("40-49 \u00b0C"));
    }

    // Readings are compared unrounded and must exceed the limit to be hot; rounding applies only
    // to the printed text. Halves go to the even neighbour, so 3.5 minutes print as 4 and 2.5 as
    // 2.
    void idle_verdict_data() {
        QTest::addColumn<std::string>("label");  // a row's label, "" for the generic "any" profile
        QTest::addColumn<std::optional<double>>("cpu");
        QTest::addColumn<std::optional<double>>("gpu");
        QTest::addColumn<double>("minutes");
        QTest::addColumn<std::string>("state");
        QTest::addColumn<std::string>("text");
        const std::string tail = WARN_TAIL;
        testkit::row(
            "both normal", std::string(), std::optional(45.0), std::optional(40.4), 3.0, std::string("good"),
            std::string(
                "Idle temperature normal after 3 min: CPU 45 \u00b0C / GPU 40 \u00b0C (typical for Laptop "
                "(model not in the list): CPU 42-52 \u00b0C, alert above 62 \u00b0C)."));
        testkit::row(
            "processor at its limit is not hot", std::string(), std::optional(62.0), NO_VALUE, 3.0,
            std::string("good"),
            std::string(
                "Idle temperature normal after 3 min: CPU 62 \u00b0C (typical for Laptop (model not in "
                "the list): CPU 42-52 \u00b0C, alert above 62 \u00b0C)."));
        // 62.3 exceeds 62 and warns, yet the text shows 62 for both the reading and the limit.
        testkit::row("a tenth above rounds to the limit and is hot", std::string(), std::optional(62.3),
                     NO_VALUE, 3.0, std::string("warn"),
                     "High idle temperature after 3 min doing nothing: processor 62 \u00b0C (typical 42-52 "
                     "\u00b0C, alert "
                     "above 62 \u00b0C)" +
                         tail);
        testkit::row(
            "graphics just above its limit", std::string(), NO_VALUE, std::optional(59.1), 3.0,
            std::string("warn"),
            "High idle temperature after 3 min doing nothing: graphics chip 59 \u00b0C (typical 40-47 "
            "\u00b0C, "
            "alert above 59 \u00b0C)" +
                tail);
        // The reading equals the derived GPU limit of 59, so it is still normal. The bracket
        // quotes the processor's range and limit even though only graphics was read.
        testkit::row(
            "graphics alone at its limit", std::string(), NO_VALUE, std::optional(59.0), 3.5,
            std::string("good"),
            std::string(
                "Idle temperature normal after 4 min: GPU 59 \u00b0C (typical for Laptop (model not in "
                "the "
                "list): CPU 42-52 \u00b0C, alert above 62 \u00b0C)."));
        // Both limits are exceeded, so the two parts are joined by a semicolon; 65.5 prints as 66,
        // the even neighbour.
        testkit::row(
            "both hot, processor first", std::string(), std::optional(70.0), std::optional(65.5), 2.5,
            std::string("warn"),
            "High idle temperature after 2 min doing nothing: processor 70 \u00b0C (typical 42-52 "
            "\u00b0C, alert "
            "above 62 \u00b0C); graphics chip 66 \u00b0C (typical 40-47 \u00b0C, alert above 59 \u00b0C)" +
                tail);
        // The limit of 57 is this profile's general idle alert, and 39-47 is its CPU idle range,
        // both standing in for missing GPU values.
        testkit::row(
            "no graphics range: the processor's is typical", std::string("Dell Latitude 5480-5590"), NO_VALUE,
            std::optional(58.0), 3.0, std::string("warn"),
            std::string(
                "High idle temperature after 3 min doing nothing: graphics chip 58 \u00b0C (typical 39-47 "
                "\u00b0C, alert above 57 \u00b0C). The thermal paste / pads likely need replacing, or the "
                "fan and heatsink are clogged with dust. Typical values for Dell Latitude 5480-5590 in a "
                "22-25 \u00b0C room; a hot room adds a few degrees."));
        // With no reading nothing can be hot, so the state is good and the list of readings
        // between the two blanks is empty.
        testkit::row(
            "no readings leave two blanks", std::string(), NO_VALUE, NO_VALUE, 3.0, std::string("good"),
            std::string(
                "Idle temperature normal after 3 min:  (typical for Laptop (model not in the list): CPU "
                "42-52 \u00b0C, alert above 62 \u00b0C)."));
    }
    void idle_verdict() {
        QFETCH(std::string, label);
        QFETCH(std::optional<double>, cpu);
        QFETCH(std::optional<double>, gpu);
        QFETCH(double, minutes);
        QFETCH(std::string, state);
        QFETCH(std::string, text);
        ThermalProfile p = label.empty() ? any_profile() : with_label(label);
        thp::IdleVerdict v = thp::idle_verdict(p, cpu, gpu, minutes);
        QCOMPARE(v.state, state);
        // The short text follows from the state, so it needs no column of its own.
        QCOMPARE(v.short_,
                 std::string(state == "good" ? "normal idle temperature" : "high idle temperature"));
        QCOMPARE(v.text, text);
    }

    // A peak above the guide warns. It turns bad at 100 or at the guide plus 3, whichever is
    // higher: 100 for a guide of 96, 101 for 98 and 102 for 99. Comparisons use the unrounded
    // peak.
    void cpu_load_check_data() {
        QTest::addColumn<int>("cpu_alert");
        QTest::addColumn<std::optional<double>>("peak");
        QTest::addColumn<std::string>("state");
        QTest::addColumn<std::string>("sentence");
        // The range comes from the generic profile's load_cpu and stays the same in each row,
        // because only cpu_alert is varied.
        const std::string guide = "typical under full load for Laptop (model not in the list): 78-90 \u00b0C";
        const std::string warn_end = "); new thermal paste and a fan clean are recommended.";
        const std::string bad_end = "); the thermal paste has very likely dried out.";
        testkit::row("nothing read", 96, NO_VALUE, std::string("good"), std::string());
        // A peak of zero is treated like a missing reading: good, with no sentence.
        testkit::row("zero", 96, std::optional(0.0), std::string("good"), std::string());
        testkit::row("at the guide", 96, std::optional(96.0), std::string("good"),
                     " Peak 96 \u00b0C (" + guide + "; re-paste guide above 96 \u00b0C).");
        // 96.5 prints as 96, so the sentence says 96 is above 96; the state follows the unrounded
        // value.
        testkit::row("half a degree above the guide", 96, std::optional(96.5), std::string("warn"),
                     " Peak 96 \u00b0C is above the re-paste guide of 96 \u00b0C (" + guide + warn_end);
        // Prints as 100 but stays a warning, because 99.9 is below the bad limit of 100.
        testkit::row("just under 100 with a guide of 96", 96, std::optional(99.9), std::string("warn"),
                     " Peak 100 \u00b0C is above the re-paste guide of 96 \u00b0C (" + guide + warn_end);
        testkit::row("100 with a guide of 96", 96, std::optional(100.0), std::string("bad"),
                     " Peak 100 \u00b0C is far above the guide (" + guide + bad_end);
        testkit::row("guide 98: 100.5 is only warn", 98, std::optional(100.5), std::string("warn"),
                     " Peak 100 \u00b0C is above the re-paste guide of 98 \u00b0C (" + guide + warn_end);
        testkit::row("guide 98 at 101", 98, std::optional(101.0), std::string("bad"),
                     " Peak 101 \u00b0C is far above the guide (" + guide + bad_end);
        testkit::row("guide 99 at 102", 99, std::optional(102.0), std::string("bad"),
                     " Peak 102 \u00b0C is far above the guide (" + guide + bad_end);
    }
    void cpu_load_check() {
        QFETCH(int, cpu_alert);
        QFETCH(std::optional<double>, peak);
        QFETCH(std::string, state);
        QFETCH(std::string, sentence);
        ThermalProfile p = any_profile();
        // Changes a local copy of the profile, so label and load range stay generic and the
        // expected guide text fits each row.
        p.cpu_alert = cpu_alert;
        eng::Verdict v = thp::cpu_load_check(p, peak);
        QCOMPARE(v.state, state);
        QCOMPARE(v.text, sentence);
    }

    // The warning starts one degree above the alert. The bad limit fits the alert plus 6 but no
    // lower than 93: 82 + 6 = 88 and 86 + 6 = 92 are both raised to 93, while 88 + 6 gives 94.
    void gpu_limits_data() {
        QTest::addColumn<int>("gpu_alert");
        QTest::addColumn<int>("warn_at");
        QTest::addColumn<int>("bad_at");
        testkit::row("86", 86, 87, 93);
        testkit::row("82", 82, 83, 93);
        testkit::row("88", 88, 89, 94);
    }
    void gpu_limits() {
        QFETCH(int, gpu_alert);
        QFETCH(int, warn_at);
        QFETCH(int, bad_at);
        ThermalProfile p = any_profile();
        p.gpu_alert = gpu_alert;
        // The pair is ordered warning limit first, then bad limit.
        QCOMPARE(thp::gpu_limits(p), std::make_pair(warn_at, bad_at));
    }
};

// Runs with a core application only, so no display is needed. The .moc include below has to stay,
// because a Q_OBJECT class defined in a .cpp file gets its meta-object code from there.
QTEST_GUILESS_MAIN(TestThermalProfiles)
#include "test_thermal_profiles.moc"
