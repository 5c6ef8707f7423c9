// The event-log answers of the PowerShell stand-in. A rule with "events" lists the local
// times of the events a Get-WinEvent query finds ("YYYY-MM-DDTHH:MM:SS", dates written as
// {{today-N}} like the battery report's). The answer follows the script: the events since
// its (Get-Date).AddDays(-N), newest first, at most its -MaxEvents, each written by its
// $_.TimeCreated.ToString('<format>') ('s' is the sortable form; in a custom format ':' is
// the culture's time separator, machine.json "time_separator", default ":"), printed as
// ConvertTo-Json -Compress prints them: nothing for none, a lone text for one, a list.
#include <algorithm>
#include <string>
#include <vector>

#include <QDateTime>
#include <QRegularExpression>
#include <QString>

#include "core/vesk_record.h"
#include "sim/standins/standins.h"
#include "sim/vesk_sim.h"

namespace standins {

namespace {

// A .NET custom date-time format applied to `t`: yyyy, MM, dd, HH, mm, ss, ':' (the time
// separator), '\' quoting the next character; anything else as it stands.
std::string custom_format(const QDateTime& t, const std::string& fmt, const std::string& time_sep) {
    auto two = [](int n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    std::string out;
    for (std::size_t i = 0; i < fmt.size();) {
        auto at = [&](const char* token) {
            return fmt.compare(i, std::char_traits<char>::length(token), token) == 0;
        };
        if (at("yyyy")) {
            out += std::to_string(t.date().year());
            i += 4;
        } else if (at("MM")) {
            out += two(t.date().month());
            i += 2;
        } else if (at("dd")) {
            out += two(t.date().day());
            i += 2;
        } else if (at("HH")) {
            out += two(t.time().hour());
            i += 2;
        } else if (at("mm")) {
            out += two(t.time().minute());
            i += 2;
        } else if (at("ss")) {
            out += two(t.time().second());
            i += 2;
        } else if (fmt[i] == ':') {
            out += time_sep;
            ++i;
        } else if (fmt[i] == '\\' && i + 1 < fmt.size()) {
            out += fmt[i + 1];
            i += 2;
        } else {
            out += fmt[i++];
        }
    }
    return out;
}

}  // namespace

std::string event_answer(const Rec& rule, const std::string& script) {
    const QString s = QString::fromStdString(script);
    const QDateTime now(profile_today(), QTime::currentTime());
    std::vector<QDateTime> found;
    for (const Rec& e : rec::as_list(rec::get(rule, "events"))) {
        QDateTime t = QDateTime::fromString(QString::fromStdString(expand_dates(rec::str(e))), Qt::ISODate);
        if (t.isValid()) found.push_back(t);
    }
    const auto days = QRegularExpression("AddDays\\(-(\\d+)\\)").match(s);
    if (days.hasMatch()) {
        const QDateTime since = now.addDays(-days.captured(1).toLongLong());
        std::erase_if(found, [&](const QDateTime& t) { return t < since; });
    }
    std::sort(found.begin(), found.end(), [](const QDateTime& a, const QDateTime& b) { return a > b; });
    const auto max = QRegularExpression("-MaxEvents\\s+(\\d+)").match(s);
    if (max.hasMatch()) found.resize(std::min<std::size_t>(found.size(), max.captured(1).toULongLong()));

    const auto fmt = QRegularExpression("ToString\\('([^']*)'\\)").match(s);
    std::string format = fmt.hasMatch() ? fmt.captured(1).toStdString() : "s";
    std::string sep = ":";
    if (format == "s")
        format = "yyyy-MM-ddTHH\\:mm\\:ss";  // the sortable form is the same in every culture
    else if (sim::flag("time_separator").is_string())
        sep = rec::str(sim::flag("time_separator"));
    Rec out = Rec::array();
    for (const QDateTime& t : found) out.push_back(custom_format(t, format, sep));
    if (out.empty()) return "";
    return out.size() == 1 ? out[0].dump() : out.dump();
}

}  // namespace standins
