/*
 * Checks the helpers around Rec, the JSON value type: forgiving member lookups, the test for
 * emptiness, number reads that keep integers exact, parsing with a cap on nesting, and writing
 * back to text. The parsing slots start from text and the writing slots from records built in
 * place, so a fault on one side does not hide behind the other. The two builders at the top make
 * nested text for the depth table.
 */
#include <QtTest>

#include "core/vesk_record.h"
#include "tests/testkit/rows.h"

namespace {

// `inner` wrapped in `n` lists, or in `n` records of one member "a" each.
std::string lists(int n, const std::string& inner = "") {
    return std::string(static_cast<std::size_t>(n), '[') + inner +
           std::string(static_cast<std::size_t>(n), ']');
}
// The innermost member needs a value, and the plain 1 adds no level: records(2) gives
// {"a":{"a":1}}, exactly two deep.
std::string records(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "{\"a\":";
    return out + "1" + std::string(static_cast<std::size_t>(n), '}');
}

}  // namespace

class TestRecord : public QObject {
    Q_OBJECT
  private slots:
    void lenient_get() {
        Rec r = {{"a", 1}, {"n", nullptr}};
        QCOMPARE(rec::get(r, "a"), Rec(1));
        QVERIFY(rec::get(r, "missing").is_null());
        QVERIFY(rec::get(Rec(5), "a").is_null());  // not an object
        QVERIFY(rec::has(r, "n"));                 // present but null
        QVERIFY(!rec::has(r, "missing"));
        // The fallback also replaces a member that is present but null, so only has() can tell
        // null from missing.
        QCOMPARE(rec::get(r, "n", Rec("x")), Rec("x"));
    }

    void presence() {
        for (const Rec& empty : {Rec(), Rec(false), Rec(0), Rec(0.0), Rec(""), Rec::array(), Rec::object()})
            QVERIFY2(rec::is_empty(empty), empty.dump().c_str());
        // The text "0" and a list holding a 0 count as full: only the outer value is judged, not
        // what it might convert to or contain.
        for (const Rec& full : {Rec(true), Rec(1), Rec(-1), Rec(0.5), Rec("0"), Rec::array({0})})
            QVERIFY2(!rec::is_empty(full), full.dump().c_str());
        QVERIFY(rec::is_empty(Rec::object(), "missing"));
    }

    void numbers_stay_integers() {
        // 9007199254740993 is 2^53 + 1, which a double cannot hold. A detour through floating
        // point would return a neighbour ending in 992.
        auto r = rec::parse(R"({"wear": 5, "temp": 41.0, "big": 9007199254740993})");
        QVERIFY(r);
        QVERIFY((*r)["wear"].is_number_integer());
        QCOMPARE(rec::text((*r)["wear"]), std::string("5"));
        QCOMPARE(rec::text((*r)["temp"]), std::string("41.0"));
        QCOMPARE(rec::whole((*r)["big"]).value_or(0), 9007199254740993LL);
        // A float without a fraction passes as whole, 3.5 does not, and num() does not convert
        // text.
        QCOMPARE(rec::whole(Rec(3.0)).value_or(0), 3);
        QVERIFY(!rec::whole(Rec(3.5)));
        QVERIFY(!rec::num(Rec("3")));
    }

    void lone_scalars_parse() {
        QCOMPARE(*rec::parse("5"), Rec(5));
        QVERIFY(rec::parse("null")->is_null());
        QCOMPARE(*rec::parse("\"x\""), Rec("x"));
        QVERIFY(!rec::parse(""));
        // The whole text must be one JSON value, so a line before it or a second value after it
        // refuses everything.
        QVERIFY(!rec::parse("WARNING: x\n{}"));
        QVERIFY(!rec::parse("{} {}"));
    }

    // Outside JSON nested deeper than the cap is refused before it is built.
    void nesting_depth_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("parses");
        testkit::row("lists at the cap", QString::fromStdString(lists(rec::MAX_DEPTH)), true);
        testkit::row("lists one past the cap", QString::fromStdString(lists(rec::MAX_DEPTH + 1)), false);
        testkit::row("lists 200,000 deep", QString::fromStdString(lists(200000)), false);
        testkit::row("records at the cap", QString::fromStdString(records(rec::MAX_DEPTH)), true);
        testkit::row("records one past the cap", QString::fromStdString(records(rec::MAX_DEPTH + 1)), false);
        testkit::row("records 100,000 deep", QString::fromStdString(records(100000)), false);
        // 401 brackets open here, yet the depth is only 201, since each closing bracket has to
        // lower the count again.
        testkit::row("siblings do not add up",
                     QString::fromStdString("[" + lists(200) + "," + lists(200) + "]"), true);
        testkit::row("brackets in a text", QString::fromStdString("[\"" + std::string(1000, '[') + "\"]"),
                     true);
        // The escaped quote does not end the text, so the braces after it are still characters and
        // must not count.
        testkit::row("brackets after an escaped quote",
                     QString::fromStdString("[\"\\\"" + std::string(1000, '{') + "\"]"), true);
        // Here the backslash is itself escaped, so the next quote does end the text. The lists
        // after it count, and with the outer one they reach MAX_DEPTH + 1.
        testkit::row("deep lists after an escaped backslash",
                     QString::fromStdString("[\"\\\\\"," + lists(rec::MAX_DEPTH) + "]"), false);
    }
    void nesting_depth() {
        QFETCH(QString, text);
        QFETCH(bool, parses);
        const std::string t = text.toStdString();
        // Every row is well-formed JSON, so depth alone decides, and the scan and the parser must
        // agree.
        QCOMPARE(rec::depth_within(t), parses);
        QCOMPARE(rec::parse(t).has_value(), parses);
    }

    void as_list() {
        QCOMPARE(rec::as_list(Rec()), Rec::array());
        QCOMPARE(rec::as_list(Rec::array({1, 2})), Rec::array({1, 2}));
        // A lone record is wrapped as one item; its members are not spread into the list.
        QCOMPARE(rec::as_list(Rec{{"a", 1}}), Rec::array({Rec{{"a", 1}}}));
        QCOMPARE(rec::as_list(Rec(5)), Rec::array({5}));
    }

    void dumps_one_line() {
        // Members come out in the order they were added, not sorted.
        Rec r = {{"theme", "dark"}, {"x", Rec::array({1, 2.5})}, {"e", Rec::object()}};
        QCOMPARE(rec::dumps(r), std::string(R"({"theme": "dark", "x": [1, 2.5], "e": {}})"));
        QCOMPARE(rec::dumps(Rec("Grüße \"x\"\n")), std::string("\"Gr\\u00fc\\u00dfe \\\"x\\\"\\n\""));
        // U+1F600 lies beyond 16 bits, so it is written as the surrogate pair d83d and de00.
        QCOMPARE(rec::dumps(Rec("😀")), std::string("\"\\ud83d\\ude00\""));
    }

    void dumps_indented() {
        Rec r = {
            {"admin", true}, {"disks", Rec::array()}, {"b", Rec{{"c", nullptr}, {"d", Rec::array({1})}}}};
        // The indent is one space per level, so the 1 at level three gets three spaces, while an
        // empty list stays on its line.
        QCOMPARE(rec::dumps(r, 1),
                 std::string("{\n \"admin\": true,\n \"disks\": [],\n \"b\": {\n  \"c\": null,\n"
                             "  \"d\": [\n   1\n  ]\n }\n}"));
    }
};

QTEST_APPLESS_MAIN(TestRecord)
#include "test_record.moc"
