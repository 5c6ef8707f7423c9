// The test-result store, the overall verdict (its lines, the header banner and the Summary
// card) and the Tests done grid of the Overview.
#include <QString>

#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_value_text.h"
#include "drives/vesk_disk_speed.h"
#include "engine/vesk_health_engine.h"

using ui::C;

namespace {

// The test keys whose results count toward the overall verdict, in the order of its lines.
const char* const VERDICT_TESTS[] = {"idle", "surface",  "ram",    "cells", "charger", "cpu",
                                     "gpu",  "keyboard", "camera", "mic",   "screen",  "speakers"};

// `s` with its first character in lower case.
std::string lower_first(const std::string& s) {
    // The text goes through QString so that an accented first letter is lowered as one character,
    // not as a single byte of its UTF-8 form. An empty text comes back empty, since there is no
    // q[0] to touch.
    QString q = QString::fromStdString(s);
    if (!q.isEmpty()) q[0] = q[0].toLower();
    return q.toStdString();
}

}  // namespace

// Records one test result and brings every view of it up to date: the test's own card, the Tests
// done grid and, once the core inventory is in, the overall verdict. The key must be one that
// test_cards holds, because at() throws std::out_of_range for any other.
void App::_set_test(const std::string& key, const std::string& verdict_word, const std::string& short_text,
                    const std::string& detail, const Rec& extra) {
    Rec r = Rec::object();
    r["verdict"] = verdict_word;
    r["short"] = short_text;
    // The verdict lines read "summary" and the Tests done grid reads "short", so without a detail
    // both show the same text.
    r["summary"] = detail.empty() ? short_text : detail;
    r["ok"] = true;
    // Merged last: a field in extra named "verdict", "short", "summary" or "ok" replaces the one
    // set above. Anything but an object adds nothing.
    if (extra.is_object())
        for (const auto& item : extra.items()) r[item.key()] = item.value();
    // Stored before any redraw, because the refreshes below read the result back from this store
    // and not from the arguments.
    results[key] = r;

    // Only the ten keys of the Tests tab have a card; any other key is a caller's mistake.
    auto& [card, label] = test_cards.at(key);
    // Card and label are each checked, so a result that arrives while its widgets do not exist is
    // still kept and counted.
    if (card) card->set_badge(verdict_word, badge_word(verdict_word));
    if (label) {
        label->set_text(detail.empty() ? short_text : detail);
        label->set_text_color(ui::STATE_COL.get(verdict_word, C["text"]));
    }
    _refresh_tests_summary();
    // Before the core keys are in, nothing is drawn here; _show asks for the verdict when the last
    // of them arrives, and this result is then included.
    if (_core_keys_in()) _summary();
}

// Collects what is shown (lines) and what is judged (states) as two separate lists. They need not
// match in length: a passed test adds a state without a line, and the memory line adds no state.
// Index one by the other and they drift apart.
std::pair<std::vector<eng::Verdict>, std::vector<std::string>> App::_summary_lines() const {
    std::vector<eng::Verdict> lines;
    std::vector<std::string> states;
    auto add = [&](const std::string& state, const std::string& text) { lines.push_back({state, text}); };

    // Battery: the first battery's health, then its trend when that is worrying.
    const Rec bats = rec::as_list(rec::get(rec::get(data, "battery"), "batteries"));
    // Without a numeric health figure the whole battery part is left out, its trend included.
    if (!bats.empty() && rec::num(rec::get(bats[0], "health_pct"))) {
        const Rec& b = bats[0];
        const double health = *rec::num(rec::get(b, "health_pct"));
        eng::Verdict v = eng::battery_verdict(health);
        states.push_back(v.state);
        add(v.state, "Battery " + numfmt::fixed(health, 0) + "% of new · " + v.text);
        const Rec& trend = rec::get(b, "trend");
        const std::string tv = rec::str(rec::get(trend, "verdict"));
        // A worrying trend adds a second state beside the health's own, so a battery with good
        // health can still pull the verdict down.
        if (tv == "warn" || tv == "bad") {
            states.push_back(tv);
            add(tv, "Battery " + lower_first(rec::str(rec::get(trend, "text"))));
        }
    }

    // Drives: the state each drive card settled, or Windows' verdict where it settled none.
    const Rec disks = rec::as_list(rec::get(data, "disks"));
    for (const Rec& dk : disks) {
        // An entry without a size gives neither a line nor a state.
        if (rec::is_empty(dk, "size")) continue;
        const eng::Verdict v = eng::drive_verdict(dk, drive_problems_now(), drive_detail);
        states.push_back(v.state);
        // The unknown state has already been added for the verdict by now; only its line is left
        // out.
        if (v.state == "unknown") continue;
        std::string name = rec::str(rec::get(dk, "name"));
        if (name.empty()) name = "Disk " + vtext::plain(rec::get(dk, "number"));
        add(v.state, name + ": " + v.text);
    }

    // Drive speed: a slow result counts as "warn", however slow.
    if (speed_results && speed_results->is_object()) {
        std::map<std::string, std::string> names;
        // Speed results are keyed by the disk number as text, so the number is turned into text
        // here too: disk 1 is found under "1". A disk without a name stores an empty string, and
        // the label below then falls back to "Disk 1".
        for (const Rec& dk : disks) names[rec::text(rec::get(dk, "number"))] = rec::str(rec::get(dk, "name"));
        for (const auto& item : speed_results->items()) {
            const Rec& res = item.value();
            eng::Verdict v = spd::verdict(rec::get(res, "kind"), res);
            // A speed that is neither "warn" nor "bad" leaves no trace, not even a good state.
            if (v.state != "warn" && v.state != "bad") continue;
            auto it = names.find(item.key());
            std::string label = it != names.end() && !it->second.empty() ? it->second : "Disk " + item.key();
            states.push_back("warn");
            add("warn", label + ": reads " + vtext::grouped(rec::get(res, "read")) + " MB/s. " + v.text);
        }
    }

    // Windows activation.
    const Rec& sys = rec::get(data, "system");
    if (sys.is_object() && !sys.empty()) {
        const Rec& act = rec::get(sys, "activation");
        // Only this exact text passes. Any other value, a missing one included, becomes a warning
        // that quotes it.
        if (act == "Activated") {
            states.push_back("good");
            add("good", "Windows activated");
        } else {
            states.push_back("warn");
            add("warn", "Windows: " + vtext::plain(act));
        }
    }

    // Memory: shown, not counted. A failed reading says so rather than showing zeros.
    const Rec& m = rec::get(data, "memory");
    if (mem::memory_reported(m))
        add("info", vtext::plain(rec::get(m, "total_gb")) + " GB RAM in " +
                        vtext::plain(rec::get(m, "used")) + " of " + vtext::plain(rec::get(m, "slots")) +
                        " slots");
    else if (rec::has(data, "memory"))
        add("info", "Memory not reported");

    // Tests: every judged result counts; a passed one needs no line.
    for (const char* key : VERDICT_TESTS) {
        const Rec& r = rec::get(results, key);
        if (rec::is_empty(r)) continue;
        const std::string v = rec::str(rec::get(r, "verdict"));
        // Results with another verdict, such as "info", are neither counted nor listed.
        if (v != "good" && v != "warn" && v != "bad") continue;
        states.push_back(v);
        if (v != "good") add(v, vtext::plain(rec::get(r, "summary"), ""));
    }
    return {lines, states};
}

// Draws without checking that the inventory is complete; _set_test and _summary_soon both test
// _core_keys_in first.
void App::_summary() {
    auto [lines, states] = _summary_lines();
    _summary_draw(lines, states);
}

void App::_summary_draw(const std::vector<eng::Verdict>& lines, const std::vector<std::string>& states) {
    std::vector<Rec> all(states.begin(), states.end());
    const std::string w = ui::worst(all);
    // When the worst state is none of the three below, the banner stays empty and the badge reads
    // "?".
    std::string banner, word = "?";
    if (w == "good") banner = "✓  No problems found", word = "Good";
    if (w == "warn") banner = "!  Needs attention", word = "Check";
    if (w == "bad") banner = "✕  Problem found", word = "Problem";

    if (verdict) {
        verdict->set_text(banner);
        verdict->set_fill(C["panel2"]);
        verdict->set_text_color(ui::readable_on(ui::STATE_COL.get(w, C["text"]), C["panel2"]));
    }
    if (!c_sum) return;
    QWidget* body = c_sum->body;
    // Every later answer asks for the verdict again; lines it already shows stay as they are.
    if (body && body == _sum_body && lines == _sum_lines) {
        // The badge is set even when the lines are unchanged, because the states can differ: a
        // newly passed test adds "good" but no line.
        c_sum->set_badge(w, word);
        return;
    }
    // The body is remembered along with the lines, so a card built anew, with an empty body, is
    // filled even if the lines are the same.
    _sum_body = body;
    _sum_lines = lines;
    ui::destroy_children(body);
    ui::Batch batch(body);
    for (const eng::Verdict& line : lines) {
        auto* row = new QWidget(body);
        ui::pack(row, {ui::Side::top, ui::Fill::x, false, ui::pady(1, 1)});
        auto* dot = new ui::Label(row, "●", ui::font(11), ui::STATE_COL.get(line.state, C["accent"]));
        dot->setFixedWidth(16);
        // Aligned to the top so that the dot stays beside the first line of a text that wraps.
        dot->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        ui::pack(dot, {ui::Side::left, ui::Fill::y});
        auto* text = new ui::Label(row, line.text, ui::font(11), C["text"]);
        text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        text->set_wrap(640);
        ui::pack(text, {ui::Side::left, ui::Fill::x, true});
    }
    c_sum->set_badge(w, word);
}

void App::_refresh_tests_summary() {
    if (!c_tests_sum) return;
    QWidget* body = c_tests_sum->body;
    ui::destroy_children(body);
    QGridLayout* g = ui::grid_of(body);
    ui::Batch batch(body);
    g->setColumnStretch(0, 1);
    g->setColumnStretch(1, 1);

    // Rounded up, so an odd count puts the extra test in the left column: nine tests give five on
    // the left and four on the right.
    const int n = static_cast<int>(TEST_NAMES.size()), half = (n + 1) / 2;
    int done = 0;
    for (int i = 0; i < n; ++i) {
        const auto& [key, name] = TEST_NAMES[static_cast<std::size_t>(i)];
        const Rec& r = rec::get(results, key);
        std::string state = "unknown", text = "not run", colour = C["muted"];
        if (!rec::is_empty(r)) {
            // Any stored result counts as done, whatever its verdict.
            ++done;
            state = rec::has(r, "verdict") ? rec::text(rec::get(r, "verdict")) : "info";
            text = rec::has(r, "short") ? rec::text(rec::get(r, "short")) : "done";
            colour = C["text"];
        }
        auto* cell = new ui::Frame(body, C["panel2"], 8);
        // Both columns equally wide whatever their texts.
        cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // Filled column by column: with ten tests half is 5, so i = 7 lands in row 2 of column 1.
        // The paddings put the gap between the columns and keep the outer edges flush.
        ui::grid(cell, i % half, i / half, "ew", i < half ? ui::pad(0, 4, 2, 2) : ui::pad(4, 0, 2, 2));
        auto* dot = new ui::Label(cell, "●", ui::font(11), ui::STATE_COL.get(state, C["accent"]));
        dot->setFixedWidth(16);
        dot->setAlignment(Qt::AlignCenter);
        ui::pack(dot, {ui::Side::left, ui::Fill::none, false, ui::padx(6, 0)});
        auto* label = new ui::Label(cell, name, ui::font(11), C["text2"]);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        ui::pack(label, {ui::Side::left, ui::Fill::none, false, ui::pady(4, 4), Qt::AlignLeft});
        auto* value = new ui::Label(cell, text, ui::font(11, true), colour);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // A long result ends in "…" beside the name rather than losing its first words.
        value->set_elide(true);
        ui::pack(value, {ui::Side::right, ui::Fill::none, false, ui::padx(8, 8), Qt::AlignRight});
    }
    // "good" here means that every test has a result, not that every test passed.
    c_tests_sum->set_badge(done == n ? "good" : "info",
                           std::to_string(done) + "/" + std::to_string(n) + " done");
}
