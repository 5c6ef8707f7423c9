#include <unistd.h>

#include <chrono>
#include <thread>

#include <QDate>
#include <QRegularExpression>
#include <QString>

#include "core/vesk_record.h"
#include "sim/standins/standins.h"
#include "sim/vesk_sim.h"

namespace standins {

namespace {
void write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    // One write may take only part of the bytes, so the loop goes on from `done`; an error drops
    // the rest silently.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}
}  // namespace

void put_out(const std::string& bytes) {
    write_all(1, bytes);
}
void put_err(const std::string& bytes) {
    write_all(2, bytes);
}

QDate profile_today() {
    Rec t = sim::flag("today");
    if (t.is_string()) {
        // Text that is no real date, such as "2023-02-30", falls through to the host's date.
        QDate d = QDate::fromString(QString::fromStdString(t.get<std::string>()), "yyyy-MM-dd");
        if (d.isValid()) return d;
    }
    return QDate::currentDate();
}

std::string expand_dates(const std::string& text) {
    static const QRegularExpression re("\\{\\{today(?:([+-])(\\d{1,5}))?\\}\\}");
    QString in = QString::fromStdString(text);
    QDate today = profile_today();
    QString out;
    qsizetype at = 0;
    auto it = re.globalMatch(in);
    while (it.hasNext()) {
        auto m = it.next();
        // `at` is the end of the last mark. With today 2024-03-01, "a{{today-1}}b" copies "a",
        // adds 2024-02-29, sets `at` to 12, and the tail gives "b".
        out += in.mid(at, m.capturedStart() - at);
        qint64 n = m.captured(2).isEmpty() ? 0 : m.captured(2).toLongLong();
        if (m.captured(1) == "-") n = -n;
        out += today.addDays(n).toString("yyyy-MM-dd");
        at = m.capturedEnd();
    }
    out += in.mid(at);
    return out.toStdString();
}

void pause_for(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::string answer_bytes(const Rec& answer, const std::string& folder) {
    const Rec* a = &answer;
    // The first usable member wins, in the order text, hex, json, file.
    if (rec::get(*a, "text").is_string()) return rec::str(rec::get(*a, "text"));
    if (rec::get(*a, "hex").is_string()) return sim::hex_bytes(rec::str(rec::get(*a, "hex")));
    if (!rec::get(*a, "json").is_null()) return rec::get(*a, "json").dump();
    if (rec::get(*a, "file").is_string()) {
        std::string rel =
            folder.empty() ? rec::str(rec::get(*a, "file")) : folder + "/" + rec::str(rec::get(*a, "file"));
        return sim::read(rel).value_or("");
    }
    return "";
}

}  // namespace standins
