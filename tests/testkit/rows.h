#pragma once
// One data row of a data-driven Qt Test a call: row("name", a, b, ...) adds the row
// QTest::newRow("name") << a << b << ..., its values in the order of the columns. As a call
// the formatter keeps a row together instead of putting each value on a line of its own.
#include <QtTest>

namespace testkit {

template <typename... Values>
void row(const char* name, const Values&... values) {
    (QTest::newRow(name) << ... << values);
}

}  // namespace testkit
