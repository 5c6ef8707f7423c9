// The graphics stress verdict: the render loop's frame rates from its frames, frame-rate
// drop, peak temperature and throttle reasons against the limits, the record and its
// sentences; the worker's message lines.
#include <cmath>

#include <QtTest>

#include "stress/vesk_gpu_stress.h"
#include "tests/testkit/rows.h"

namespace {

// (elapsed s, fps) samples and (time, °C) readings have the same shape.
using Samples = std::vector<std::pair<double, double>>;
using Temps = Samples;
using Reasons = std::set<std::string>;

// A stretch of the render loop: `frames` frames spread evenly over `seconds`.
struct Stretch {
    // May be 0: the loop in render() then emits nothing and never divides by it, and just the
    // clock moves on.
    int frames;
    double seconds;
};
using Stretches = std::vector<Stretch>;

}  // namespace

// These stand outside the unnamed namespace because the macro specialises a Qt template, which has
// to happen at global scope and before addColumn() or QFETCH uses the type. Temps is the same type
// as Samples, so a line of its own would define that specialisation twice.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(Stretches)
Q_DECLARE_METATYPE(Samples)
Q_DECLARE_METATYPE(Reasons)

namespace {

// One sample a second with these frame rates.
Samples at(const std::vector<double>& fps) {
    Samples out;
    // Times start at 1, not 0, so n samples end at n seconds: the eight of worked_example() give
    // "seconds" 8.0.
    for (std::size_t i = 0; i < fps.size(); ++i) out.emplace_back(static_cast<double>(i + 1), fps[i]);
    return out;
}

// Eleven samples: a first second of `warm_up`, five of `start`, five of `end`, so the
// starting and ending windows do not overlap.
Samples run_of(double start, double end, double warm_up = 100) {
    // 1 + 5 + 5 samples: with fewer, some would count towards both averages and the drop would
    // come out smaller than the one a row names.
    return at({warm_up, start, start, start, start, start, end, end, end, end, end});
}

// Stretches of one second with these frame counts.
Stretches per_second(const std::vector<int>& frames) {
    Stretches out;
    for (int n : frames) out.push_back({n, 1.0});
    return out;
}

// The "fps" messages of a render loop that starts at 0 and renders the stretches in turn.
std::vector<gst::GpuQueueMessage> render(const Stretches& run) {
    gst::FrameRate rate(0.0);
    std::vector<gst::GpuQueueMessage> out;
    double start = 0.0;
    for (const Stretch& s : run) {
        // Frame j is stamped with the moment it ends. Multiplying before dividing puts the last
        // frame of a stretch on its end, 1.0 * 60 / 60 = 1.0, so a message due on the full second
        // is not pushed to the next frame by rounding.
        for (int j = 1; j <= s.frames; ++j)
            if (auto m = rate.frame(start + s.seconds * j / s.frames)) out.push_back(*m);
        // Moved on after the frames, so the next stretch continues the same clock; the FrameRate
        // object lives across stretches and needs times that do not go back.
        start += s.seconds;
    }
    return out;
}

// The peak sits in the middle, so taking the first or the last reading for it would fail. This
// needs `deg` above 61, or a neighbour becomes the peak.
Temps peak_of(double deg) {
    return {{1.0, 60.0}, {2.0, deg}, {3.0, 61.0}};
}

}  // namespace

// Qt Test runs each private slot as a test. A slot with a partner named after it plus "_data" runs
// once per row of that table, and QFETCH finds the columns by name, so a renamed column must be
// renamed in both.
class TestGpuJudge : public QObject {
    Q_OBJECT
  private slots:
    void worked_example() {
        // The first sample is left out; the last five average 93.6.
        Rec r = gst::judge(at({100, 100, 100, 100, 100, 100, 84, 84}), {}, {});
        // Comparing the whole record also catches a field that is added or missing. The last five
        // are 100, 100, 100, 84 and 84, so 468 / 5 = 93.6 and the drop is 6.4 % of 100. Without
        // readings "peak_temp" is null and "throttle" an empty list, both still present.
        QCOMPARE(r, (Rec{{"ok", true},
                         {"seconds", 8.0},
                         {"fps_start", 100.0},
                         {"fps_end", 93.6},
                         {"fps_drop", 6.4},
                         {"peak_temp", nullptr},
                         {"throttle", Rec::array()},
                         {"verdict", "good"},
                         {"summary", "Stable under full load: 94 fps at the end (started at 100)."}}));
        QCOMPARE(gst::short_word("good"), std::string("stable"));
        QCOMPARE(gst::short_word("warn"), std::string("struggling"));
        QCOMPARE(gst::short_word("bad"), std::string("overheating"));
    }

    void too_short_to_judge() {
        const Rec too_early{{"ok", false}, {"summary", "The test was stopped too early to judge."}};
        QCOMPARE(gst::judge({}, {}, {}), too_early);
        // Seven samples are one short of the eight that worked_example() gets judged. The length
        // is decided first: neither 99 °C nor a thermal reason turns such a run into a verdict.
        QCOMPARE(gst::judge(at({90, 90, 90, 90, 90, 90, 90}), peak_of(99), {"thermal (hardware)"}),
                 too_early);
        Rec first = gst::judge({}, {}, {});
        first["summary"] = "changed";
        QCOMPARE(gst::judge({}, {}, {}), too_early);  // every call gets a record of its own
    }

    void verdicts_data() {
        // A row passes its values in the order of these columns and with exactly these types,
        // which is why the rows spell out Temps{}, Reasons{} and std::string.
        QTest::addColumn<Samples>("samples");
        QTest::addColumn<Temps>("temps");
        QTest::addColumn<Reasons>("reasons");
        QTest::addColumn<double>("warn_at");
        QTest::addColumn<double>("bad_at");
        QTest::addColumn<std::string>("verdict");
        QTest::addColumn<std::string>("summary");

        // The 15 % limit itself still passes; the next row, a tenth of a percent further, does
        // not.
        testkit::row("15.0 % drop is still good", run_of(100, 85), Temps{}, Reasons{}, 87.0, 93.0,
                     std::string("good"),
                     std::string("Stable under full load: 85 fps at the end (started at 100)."));
        testkit::row("15.1 % drop", run_of(100, 84.9), Temps{}, Reasons{}, 87.0, 93.0, std::string("warn"),
                     std::string("Cooling is struggling: 15% fewer frames by the end."));
        // Bad takes both a drop above 20 % and a thermal reason. With no temperature reading the
        // sentence speaks of throttling alone.
        testkit::row("25 % drop, thermal throttling", run_of(100, 75), Temps{}, Reasons{"thermal (software)"},
                     87.0, 93.0, std::string("bad"),
                     std::string("Thermal throttling cut performance by 25%."));
        // The same drop as above, but a power limit is not a thermal reason: the verdict stays at
        // warn, and the sentence does not mention it.
        testkit::row("25 % drop, power limit only", run_of(100, 75), Temps{}, Reasons{"power limit"}, 87.0,
                     93.0, std::string("warn"),
                     std::string("Cooling is struggling: 25% fewer frames by the end."));
        // 20 % exactly is not above the limit. The sentence lists the thermal reason and leaves
        // the power limit out.
        testkit::row("20 % drop with a thermal reason is not yet bad", run_of(100, 80), Temps{},
                     Reasons{"thermal (hardware)", "power limit"}, 87.0, 93.0, std::string("warn"),
                     std::string("Cooling is struggling: 20% fewer frames by the end (thermal (hardware))."));
        // A thermal reason is enough for warn, even at 80 °C and with no frames lost. Hardware
        // comes before software in the sentence although the row gives them the other way round,
        // since a std::set is ordered.
        testkit::row(
            "thermal reasons without a drop", run_of(100, 100), peak_of(80),
            Reasons{"thermal (software)", "thermal (hardware)"}, 87.0, 93.0, std::string("warn"),
            std::string("Cooling is struggling: peak 80 \u00b0C, 0% fewer frames by the end (thermal "
                        "(hardware), thermal (software))."));
        // 86.9 is printed as 87 but judged as 86.9, so this row and the next show the same
        // temperature with different verdicts.
        testkit::row(
            "peak just below warn_at", run_of(100, 100), peak_of(86.9), Reasons{}, 87.0, 93.0,
            std::string("good"),
            std::string("Stable under full load: 100 fps at the end (started at 100), peak 87 \u00b0C."));
        testkit::row("peak at warn_at", run_of(100, 100), peak_of(87), Reasons{}, 87.0, 93.0,
                     std::string("warn"),
                     std::string("Cooling is struggling: peak 87 \u00b0C, 0% fewer frames "
                                 "by the end."));
        // A peak that reaches `bad_at` is bad by itself, without a drop or a throttle reason.
        testkit::row("peak at bad_at", run_of(100, 100), peak_of(93), Reasons{}, 87.0, 93.0,
                     std::string("bad"),
                     std::string("The graphics card overheats: 93 \u00b0C and 0% fewer frames "
                                 "by the end. Clean the fans and heatsink; old thermal paste "
                                 "or pads may need replacing."));
        // 89 °C would be a warn under the 87 of the other rows; the limits passed in replace it.
        testkit::row("limits from a profile", run_of(100, 100), peak_of(89), Reasons{}, 90.0, 96.0,
                     std::string("good"),
                     std::string("Stable under full load: 100 fps at the end (started "
                                 "at 100), peak 89 \u00b0C."));
        // Here the peak is far below both limits and the 30 % drop with a thermal reason makes it
        // bad. Because a reading exists, the sentence is the overheating one, not the one about
        // throttling.
        testkit::row(
            "bad from throttling, with a peak", run_of(100, 70), peak_of(70), Reasons{"thermal (software)"},
            87.0, 93.0, std::string("bad"),
            std::string("The graphics card overheats: 70 \u00b0C and 30% fewer frames by the end. Clean the "
                        "fans and heatsink; old thermal paste or pads may need replacing."));
        // (100 - 120) / 100 gives -20 %, and the sign is kept in the sentence. The warn comes from
        // the thermal reason, not from the size of the change.
        testkit::row("rising rate", run_of(100, 120), Temps{}, Reasons{"thermal (software)"}, 87.0, 93.0,
                     std::string("warn"),
                     std::string("Cooling is struggling: -20% fewer frames by the end (thermal "
                                 "(software))."));
        testkit::row("a slow first second is no drop", run_of(100, 100, 5), Temps{}, Reasons{}, 87.0, 93.0,
                     std::string("good"),
                     std::string("Stable under full load: 100 fps at the end (started at 100)."));
        // A starting average of 0 leaves nothing to take a percentage of, and the row expects that
        // to count as no drop.
        testkit::row("no frames at all", run_of(0, 0), Temps{}, Reasons{}, 87.0, 93.0, std::string("good"),
                     std::string("Stable under full load: 0 fps at the end (started at 0)."));
    }

    // Frames to rates to the verdict: each "fps" message counts the frames since the one
    // before over the time since then, and a falling rate is read as frames dropped.
    void frame_rates_data() {
        QTest::addColumn<Stretches>("run");
        QTest::addColumn<double>("every");  // seconds between two messages
        QTest::addColumn<QList<double>>("rates");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<double>("drop");
        // Parentheses ask for n copies of v; braces would mean a list holding n and v.
        auto repeat = [](int n, double v) { return QList<double>(n, v); };
        testkit::row("steady 60", per_second(std::vector<int>(12, 60)), 1.0, repeat(12, 60.0), "good", 0.0);
        // Twelve samples: 30 is left out as the first, 52 lies between the two windows, so 60
        // falls to 45, a drop of 15 / 60 = 25 %. Without a thermal reason that is warn, not bad.
        testkit::row("60 falling to 45: frames dropped",
                     per_second({30, 60, 60, 60, 60, 60, 52, 45, 45, 45, 45, 45}), 1.0,
                     QList<double>{30, 60, 60, 60, 60, 60, 52, 45, 45, 45, 45, 45}, "warn", 25.0);
        testkit::row("60 to 54: within 15 %", per_second({30, 60, 60, 60, 60, 60, 57, 54, 54, 54, 54, 54}),
                     1.0, QList<double>{30, 60, 60, 60, 60, 60, 57, 54, 54, 54, 54, 54}, "good", 10.0);
        // 10 / 60 is 16.67 %, which the record shortens to 16.7.
        testkit::row("60 to 50: past 15 %", per_second({30, 60, 60, 60, 60, 60, 55, 50, 50, 50, 50, 50}), 1.0,
                     QList<double>{30, 60, 60, 60, 60, 60, 55, 50, 50, 50, 50, 50}, "warn", 16.7);
        // Four frames of 0.3 s make a message: over 1.2 s, not over a whole second.
        testkit::row("frames of 0.3 s", Stretches{{40, 12.0}}, 1.2, repeat(10, 4 / 1.2), "good", 0.0);
        // Each frame lasts 1.5 s, past the second a message needs, so every one makes its own
        // message with a rate of 1 / 1.5, below one.
        testkit::row("frames slower than a second", Stretches{{9, 13.5}}, 1.5, repeat(9, 1 / 1.5), "good",
                     0.0);
    }
    void frame_rates() {
        QFETCH(Stretches, run);
        QFETCH(double, every);
        QFETCH(QList<double>, rates);
        QFETCH(QString, verdict);
        QFETCH(double, drop);
        const std::vector<gst::GpuQueueMessage> got = render(run);
        // Checked before the loop because a failing QCOMPARE leaves the function, which keeps
        // rates[i] within range.
        QCOMPARE(got.size(), std::size_t(rates.size()));
        Samples samples;
        for (std::size_t i = 0; i < got.size(); ++i) {
            QCOMPARE(QString::fromStdString(got[i].kind), QString("fps"));
            // For doubles QCOMPARE allows a tiny relative difference, so rates such as 4 / 1.2
            // need not match to the last bit.
            QCOMPARE(got[i].fps, rates[static_cast<qsizetype>(i)]);
            // A message carries its time in tenths of a second: the third one of the 1.2 s row is
            // due at 3.6.
            QCOMPARE(got[i].elapsed, std::round(every * static_cast<double>(i + 1) * 10) / 10);
            samples.emplace_back(got[i].elapsed, got[i].fps);
        }
        // No temperatures and no reasons, so the drop alone decides the verdict.
        const Rec r = gst::judge(samples, {}, {});
        QCOMPARE(QString::fromStdString(rec::str(r["verdict"])), verdict);
        QCOMPARE(r["fps_drop"].get<double>(), drop);
    }

    void verdicts() {
        QFETCH(Samples, samples);
        QFETCH(Temps, temps);
        QFETCH(Reasons, reasons);
        QFETCH(double, warn_at);
        QFETCH(double, bad_at);
        QFETCH(std::string, verdict);
        QFETCH(std::string, summary);
        Rec r = gst::judge(samples, temps, reasons, warn_at, bad_at);
        QCOMPARE(rec::str(r["verdict"]), verdict);
        QCOMPARE(rec::str(r["summary"]), summary);
    }

    void record_fields() {
        // The highest reading is in the middle and the readings run past the last sample, so
        // "seconds" must come from the samples: 11.0, not 12.0.
        Rec r = gst::judge(run_of(61.27, 50.04), {{3.0, 71.5}, {9.0, 88.25}, {12.0, 80.0}},
                           {"thermal (software)", "power limit", "hardware slowdown"});
        QCOMPARE(r["seconds"], Rec(11.0));
        QCOMPARE(r["fps_start"], Rec(61.3));
        QCOMPARE(r["fps_end"], Rec(50.0));
        // Taken from the full averages: 11.23 / 61.27 = 18.3 %. The shortened 61.3 and 50.0 would
        // give 18.4.
        QCOMPARE(r["fps_drop"], Rec(18.3));
        QCOMPARE(r["peak_temp"], Rec(88.25));  // unshortened
        // The record lists every reason in sorted order, the power limit included, unlike the
        // sentences.
        QCOMPARE(r["throttle"], (Rec{"hardware slowdown", "power limit", "thermal (software)"}));
        QCOMPARE(rec::str(r["verdict"]), std::string("warn"));
        // A drop just above 20 % with a thermal reason is bad, though it shortens to 20.0:
        // the limits apply to the unshortened values.
        QCOMPARE(rec::str(gst::judge(run_of(100, 79.99), {}, {"thermal (software)"})["verdict"]),
                 std::string("bad"));
    }

    void default_limits() {
        // Called without limits, so these three lines pin the defaults at 87 and 93, each reached
        // by an equal temperature.
        QCOMPARE(rec::str(gst::judge(run_of(100, 100), peak_of(87), {})["verdict"]), std::string("warn"));
        QCOMPARE(rec::str(gst::judge(run_of(100, 100), peak_of(92.9), {})["verdict"]), std::string("warn"));
        QCOMPARE(rec::str(gst::judge(run_of(100, 100), peak_of(93), {})["verdict"]), std::string("bad"));
    }

    void message_lines_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("valid");
        testkit::row("fps", R"(["fps", 3.1, 57.25])", true);
        testkit::row("done", R"(["done", 60.0])", true);
        // The text itself contains a parenthesis followed by a quote, which would end a plain raw
        // string early; the x in the delimiter prevents that.
        testkit::row("renderer", R"x(["renderer", "llvmpipe (LLVM 15.0.6, 256 bits)"])x", true);
        testkit::row("error", R"(["error", "OpenGL is not available on this graphics driver."])", true);
        testkit::row("unknown kind", R"(["hello", 1])", false);
        testkit::row("fps without its rate", R"(["fps", 3.1])", false);
        // Numbers written as text are refused, not converted.
        testkit::row("fps as text", R"(["fps", "3", "4"])", false);
        testkit::row("done with a text", R"(["done", "x"])", false);
        testkit::row("renderer without a name", R"(["renderer"])", false);
        testkit::row("not a list", R"({"kind": "fps"})", false);
        testkit::row("not JSON", "fps 3.1 57", false);
        testkit::row("empty", "", false);
    }

    void message_lines() {
        QFETCH(QString, line);
        QFETCH(bool, valid);
        std::optional<gst::GpuQueueMessage> m = gst::decode(line.toStdString());
        QCOMPARE(m.has_value(), valid);
        if (m) QCOMPARE(gst::decode(gst::encode(*m)), m);  // the wire form reads back the same
    }

    void message_texts_are_bounded() {
        std::optional<gst::GpuQueueMessage> m =
            gst::decode(Rec::array({"renderer", std::string(5000, 'x')}).dump());
        QVERIFY(m);
        // An overlong text is cut to the limit, and the message is still accepted.
        QCOMPARE(m->text.size(), gst::MAX_TEXT);
        // Bytes that are not UTF-8 in a renderer name still give a line that reads back.
        std::optional<gst::GpuQueueMessage> odd = gst::decode(gst::encode({"renderer", "GPU \xff\xfe"}));
        QVERIFY(odd);
        // Just the readable start is checked; what takes the place of the two bad bytes is left
        // open.
        QVERIFY(odd->text.rfind("GPU ", 0) == 0);
    }
};

// Supplies a main() without an application object. The .moc file has to be included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_APPLESS_MAIN(TestGpuJudge)
#include "test_gpu_judge.moc"
