#pragma once
// Test helpers for the health report: the four core inventory records as the engine's
// readers give them on a profile, sensor readings fed to a sensor service, and the page
// taken apart into its sections and rows.
#include <unistd.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtTest>

#include "core/vesk_record.h"
#include "engine/vesk_health_engine.h"
#include "platform/win_handles.h"
#include "platform/win_pipes.h"
#include "sensors/vesk_sensor_service.h"
#include "tests/testkit/sensor_feed.h"
#include "tests/testkit/testkit.h"

namespace reportkit {

// battery, disks, system and memory as the readers return them on `profile` (read once
// per profile and test program).
inline const Rec& inventory(const std::string& profile) {
    static std::map<std::string, Rec> cache;
    auto it = cache.find(profile);
    if (it != cache.end()) return it->second;
    testkit::Sandbox box(profile);
    Rec d = Rec::object();
    d["battery"] = eng::battery_info();
    d["disks"] = eng::disk_info();
    d["system"] = eng::system_info();
    d["memory"] = mem::memory_slots();
    return cache.emplace(profile, std::move(d)).first->second;
}

// Runs the service's pump over `lines` as if the sensor reader had printed them and ended.
inline void feed(sens::SensorService& svc, const std::string& lines) {
    testkit::feed_sensors(svc, lines);
}

// The first line that the default laptop's sensor reader prints.
inline std::string default_sensor_line() {
    std::string all = testkit::read_file(std::string(VESK_PROFILES) + "/default/sensors/lines.jsonl");
    return all.substr(0, all.find('\n') + 1);
}

struct Section {
    QString title, colour;
    QStringList rows;  // "key | value", as the page writes them (escaped)
};

// The page's section blocks, in order. Fails the test when a block is not well formed.
inline std::vector<Section> sections(const std::string& page) {
    static const QRegularExpression block(QString::fromUtf8(
        "<h2 style=\"border-color:(#[0-9A-F]{6})\"><span style=\"color:(#[0-9A-F]{6})\">●</span> "
        "([^<]*)</h2><table>(.*?)</table>"));
    static const QRegularExpression row("<tr><th>([^<]*)</th><td>([^<]*)</td></tr>");
    std::vector<Section> out;
    QString text = QString::fromStdString(page);
    auto it = block.globalMatch(text);
    while (it.hasNext()) {
        auto m = it.next();
        Section s{m.captured(3), m.captured(1), {}};
        if (m.captured(1) != m.captured(2)) s.colour = "mismatch " + m.captured(1) + " " + m.captured(2);
        QString body = m.captured(4);
        qsizetype covered = 0;
        auto rit = row.globalMatch(body);
        while (rit.hasNext()) {
            auto r = rit.next();
            if (r.capturedStart() != covered) break;
            covered = r.capturedEnd();
            s.rows << r.captured(1) + " | " + r.captured(2);
        }
        if (covered != body.size()) s.rows << "malformed: " + body.mid(covered);
        out.push_back(s);
    }
    return out;
}

inline QStringList titles(const std::vector<Section>& all) {
    QStringList t;
    for (const auto& s : all) t << s.title;
    return t;
}

// The rows of the section titled `title`; a single "absent" entry when there is none.
inline QStringList rows_of(const std::string& page, const QString& title) {
    for (const auto& s : sections(page))
        if (s.title == title) return s.rows;
    return {"absent"};
}

}  // namespace reportkit
