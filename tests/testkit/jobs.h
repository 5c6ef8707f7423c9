#pragma once
// Assertions on the end of a background job (a load test, a memory test, a surface scan, a
// speed test): a failure names the state the job has and, after an "error", the job's own
// error text, so that a run that ended otherwise than the test expects says why.
#include <optional>
#include <string>

#include <QString>
#include <QtTest>

namespace testkit {

inline std::string error_text(const std::string& e) {
    return e;
}
inline std::string error_text(const std::optional<std::string>& e) {
    return e.value_or(std::string());
}

inline std::string state_word(const char* s) {
    return s;
}
inline std::string state_word(const std::string& s) {
    return s;
}
inline std::string state_word(const QString& s) {
    return s.toStdString();
}

// How long a test waits for a background job to end: a bound for a run that hangs, far
// above what a run takes on a busy machine. What a test asserts never depends on it.
inline constexpr int kEndMs = 120000;

// Waits (the event loop running) until `job` has ended; false when it still runs after
// `ms` milliseconds.
template <class Job>
bool ends(const Job& job, int ms = kEndMs) {
    return QTest::qWaitFor([&] { return !job.running(); }, ms);
}

// Empty when the job's state word is `want`; otherwise the state it has and its error text.
template <class Job, class Want>
QString state_mismatch(const Job& job, const Want& want) {
    const std::string state = job.state(), w = state_word(want);
    if (state == w) return QString();
    const std::string error = error_text(job.error());
    return QString::fromStdString("the state is \"" + state + "\", not \"" + w + "\"; " +
                                  (error.empty() ? "no error text" : "the job's error: " + error));
}

}  // namespace testkit

// Compares the state word of `job` with `want` (a text); a failure shows the state the job
// has and the job's error text.
#define TESTKIT_COMPARE_STATE(job, want)                                                                     \
    do {                                                                                                     \
        const QString testkit_why_ = testkit::state_mismatch((job), (want));                                 \
        if (!QTest::qVerify(testkit_why_.isEmpty(), "state of " #job " is " #want, qPrintable(testkit_why_), \
                            __FILE__, __LINE__))                                                             \
            return;                                                                                          \
    } while (false)
