#pragma once
// The results window that closes a test run and that "Show report" opens: one coloured
// headline, the problems that the overall verdict found (the serious ones first) and a
// scrollable list of details on this laptop, its battery, its drives and every test. It
// is a snapshot: what it shows is read once, while it is built.
#include <map>
#include <string>
#include <vector>

#include <QPointer>
#include <QRect>
#include <QWidget>

#include "core/vesk_record.h"
#include "engine/eng_verdict.h"

class App;

namespace vesk_health_auto {

// One row: a state word, a key text ("" for a row without a key column) and a value text.
struct ResultRow {
    std::string state, key, value;
    friend bool operator==(const ResultRow&, const ResultRow&) = default;
};

struct ResultSection {
    std::string title;
    std::vector<ResultRow> rows;
};

// Everything the window shows, worked out from the overall verdict lines, the inventory,
// the drive cards' scores and the test results.
struct Findings {
    std::string state;                    // the headline state: "good", "warn" or "bad"
    std::string headline;                 // "✓  No problems found", "!  2 things to check", ...
    std::string name;                     // the computer's maker and model, or "This computer"
    std::vector<ResultRow> problems;      // the "bad" lines, then the "warn" ones, each in line order
    std::vector<ResultSection> sections;  // "This laptop", "Battery" (with a battery), "Storage", "Tests"
};

// `lines` are the overall verdict's lines; `data` the inventory; `drive_detail` the drive
// cards' (health, state, temperature) by disk number; `results` the test records;
// `problems` the drive cards' verdicts by disk number (App::drive_problems).
Findings findings(const std::vector<eng::Verdict>& lines, const Rec& data, const Rec& drive_detail,
                  const Rec& results, const std::map<std::string, eng::Verdict>& problems = {});
// The same, from what the App holds now.
Findings findings(const App& app);

// The window's size and place on a screen of `sw` x `sh`: at most 760 x 720, centred
// across, a third of the free height from the top.
QRect popup_geometry(int sw, int sh);

class ResultsPopup {
  public:
    // Builds and shows the window "Health check results". The caller need not keep the
    // object: the window lives until it is closed, and every call opens a new one.
    explicit ResultsPopup(App& app);
    QPointer<QWidget> win;
};

}  // namespace vesk_health_auto
