#include "app/vesk_selftest.h"

#include <fstream>
#include <stdexcept>

#include "app/ui_core.h"
#include "core/vesk_guard.h"
#include "core/vesk_text.h"
#include "platform/win_types.h"

namespace ui {

namespace {
// Runs one step; a failure leaves "ERROR " and its message under the step's key.
template <class F>
void step(Rec& report, const std::string& key, F f) {
    try {
        report[key] = f();
    } catch (...) {
        report[key] = "ERROR " + guard::message_of(std::current_exception());
    }
}
}  // namespace

std::string selftest_text(const Rec& report) {
    std::string text = rec::dumps(report, 1);
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += win::TEXT_NEWLINE;
        else
            out += c;
    }
    return out;
}

void _selftest(const std::string& out_path) {
    Rec report = Rec::object();
    report["admin"] = is_admin();
    std::ofstream f(out_path, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot open " + out_path + " for writing");
    f << selftest_text(report);
    if (!f.flush()) throw std::runtime_error("cannot write " + out_path);
}

}  // namespace ui
