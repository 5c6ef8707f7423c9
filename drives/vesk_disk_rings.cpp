/*
 * Judges a drive from Windows' record, its own SMART data and the last bad-sector scan, and turns
 * the judgement into percentages, words and colours. own_findings and windows_finding name the
 * faults; smart_health takes the wear as a start value and collects their caps; disk_scores lowers
 * the start to the strictest cap and adds a performance score from the scan's timings. drive_state
 * merges all of this into one condition with its reasons. Counts may be numbers or digit texts, so
 * they are read through count_of and its relatives. The texts of the result pop-ups are built here
 * too.
 */
#include "drives/vesk_disk_rings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <QRegularExpression>
#include <QString>

#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_format.h"
#include "drives/vesk_disk_surface.h"
#include "engine/vesk_health_engine.h"

namespace vesk_disk_rings {

namespace {

std::string upper(const std::string& s) {
    return QString::fromStdString(s).toUpper().toStdString();
}

// A text of decimal digits only.
bool all_digits(const std::string& s) {
    return !s.empty() && s.size() <= 64 && s.find_first_not_of("0123456789") == std::string::npos;
}

// A comma goes before a digit when the digits from it to the end are a multiple of three:
// "1234567" gets them before 2 and 5. Working on text keeps counts past 2^53 exact.
std::string group_text(const std::string& d) {
    std::string out;
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (i && (d.size() - i) % 3 == 0) out += ',';
        out += d[i];
    }
    return out;
}

std::string count_grouped(std::int64_t n) {
    return numfmt::grouped(n);
}

const std::array<double, 7>& weights_of(const std::string& k) {
    return k == "hdd" ? WEIGHTS_HDD : WEIGHTS_SSD;
}

const Expect& expect_of(const std::string& k) {
    for (const Expect& e : EXPECT)
        if (k == e.kind) return e;
    // An unlisted kind is measured against the second entry rather than failing.
    return EXPECT[1];
}

}  // namespace

// Reads a count stored as a number or as digit text; a boolean, a signed or fractional text and a
// non-finite number are no count. Large texts are rounded to a double here, which is why
// grouped_count and plain_count work on the digits themselves.
std::optional<double> count_of(const Rec& v) {
    if (v.is_number() && !v.is_boolean()) {
        auto d = rec::num(v);
        if (d && std::isfinite(*d)) return d;
        return std::nullopt;
    }
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        if (all_digits(s)) return std::strtod(s.c_str(), nullptr);
    }
    return std::nullopt;
}

double count0(const Rec& v) {
    return count_of(v).value_or(0.0);
}

bool non_zero(const Rec& v) {
    auto d = count_of(v);
    return d && *d != 0;
}

std::string grouped_count(const Rec& v) {
    if (v.is_string() && all_digits(v.get_ref<const std::string&>())) {
        std::string d = v.get_ref<const std::string&>();
        // Leading zeros go but the last digit stays: "0012345" becomes "12345", and for "000" the
        // search finds nothing, so min() keeps one "0".
        d.erase(0, std::min(d.find_first_not_of('0'), d.size() - 1));
        return group_text(d);
    }
    auto d = count_of(v);
    if (!d) return "not reported";
    return numfmt::grouped(*d, 0);
}

std::string plain_count(const Rec& v) {
    if (v.is_string() && all_digits(v.get_ref<const std::string&>())) {
        std::string d = v.get_ref<const std::string&>();
        d.erase(0, std::min(d.find_first_not_of('0'), d.size() - 1));
        return d;
    }
    auto d = count_of(v);
    if (!d) return "not reported";
    return numfmt::fixed(*d, 0);
}

// Blends the two neighbouring colour stops around the score. The table is read from the highest
// score down, so the first pair whose lower stop is not above `p` is the right one. A score that
// is not finite counts as 0.
std::string grade_color(double pct) {
    double p = std::isfinite(pct) ? std::clamp(pct, 0.0, 100.0) : 0.0;
    for (std::size_t i = 0; i + 1 < STOPS.size(); ++i) {
        const Stop& hi = STOPS[i];
        const Stop& lo = STOPS[i + 1];
        if (lo.score > p) continue;
        // The place within the pair, 0 at the lower stop and 1 at the higher: between stops at 60
        // and 80, a score of 65 would give 0.25. Two equal stops would divide by zero, so they
        // give 0.
        const double t = hi.score == lo.score ? 0.0 : (p - lo.score) / (hi.score - lo.score);
        auto ch = [t](int a, int b) { return static_cast<int>(numfmt::round_int(a + (b - a) * t)); };
        char buf[8];
        std::snprintf(buf, sizeof buf, "#%02X%02X%02X", ch(lo.r, hi.r), ch(lo.g, hi.g), ch(lo.b, hi.b));
        return buf;
    }
    const Stop& last = STOPS.back();
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", last.r, last.g, last.b);
    return buf;
}

std::string grade_color(const Rec& pct) {
    std::optional<double> p = rec::num(pct);
    if (!p && pct.is_string()) p = numfmt::parse_double(pct.get_ref<const std::string&>());
    return grade_color(p.value_or(0.0));
}

std::pair<std::string, std::string> kind_of(const Rec& dk) {
    const std::string bus = rec::str(rec::get(dk, "bus"));
    const std::string media = upper(rec::str(rec::get(dk, "media")));
    // The NVMe bus decides before the media type; the bus decides again when the media type names
    // neither SSD nor HDD, and a drive that fits nothing counts as an SSD. A USB drive that
    // reports SSD media is thus scored as "ssd", not as "usb".
    if (bus == "NVMe") return {"nvme", "NVMe SSD"};
    if (media.find("SSD") != std::string::npos) return {"ssd", "SATA SSD"};
    if (media.find("HDD") != std::string::npos) return {"hdd", "hard disk"};
    if (bus == "USB" || bus == "SD" || bus == "MMC") return {"usb", "USB / card drive"};
    return {"ssd", "SSD"};
}

// Gives a copy of the first entry with that id, and null when the table or the id is missing, so
// callers test is_null().
Rec ata_attr(const Rec& d, int aid) {
    const Rec& attrs = rec::get(d, "attrs");
    if (!attrs.is_array()) return nullptr;
    for (const Rec& a : attrs)
        if (rec::whole(rec::get(a, "id")) == aid) return a;
    return nullptr;
}

const std::vector<LifeLayout>& LIFE_LAYOUTS() {
    using R = LifeRead;
    static const std::vector<LifeLayout> table = {
        // Intel: the media wearout indicator (233) counts down from 100; its raw count stays 0.
        {"INTEL SSD", {{233, R::left}}},
        // Samsung: the wear levelling count (177); its raw count is the erase cycles. 202 on
        // the data-centre drives is an exception-mode status.
        {"Samsung SSD", {{177, R::left}}},
        {"SAMSUNG MZ", {{177, R::left}}},
        // Crucial and Micron: the lifetime remaining (202), whose raw count is the part used.
        // Past the rated life the raw goes on counting (128) while the normalised value wraps
        // (228), so the raw is the one to read.
        {"(Crucial_)?CT[0-9]", {{202, R::raw_used}}},
        {"Micron", {{202, R::raw_used}}},
        {"MTFD", {{202, R::raw_used}}},
        // Phison (Kingston KC400 and A400): the SSD life left (231) in its raw count. The
        // normalised value stays at 100 on some firmware and counts the part used on others.
        {"KINGSTON SKC400", {{231, R::raw_left}}},
        {"KINGSTON SA400", {{231, R::raw_left}}},
        // Silicon Motion (Transcend): the remaining lifetime (169) in its raw count; 177
        // counts erases there.
        {"TS[0-9]+[GT]", {{169, R::raw_left}}},
        // SanDisk and WD (Marvell firmware): no life figure at all. 233 counts the NAND
        // writes and 169 the bad blocks, both beside a normalised value pinned at 100.
        {"SanDisk", {}},
        {"WDC WDS", {}},
    };
    return table;
}

// Finds the row for a model name; the first match wins, so the order of the table matters. The
// pointer stays valid, as the table is static.
const LifeLayout* life_layout(const std::string& model) {
    static const std::vector<QRegularExpression> patterns = [] {
        std::vector<QRegularExpression> out;
        // One pattern per table row in the same order, so an index into one fits the other. The
        // group keeps the anchor on the whole pattern even if it holds alternatives.
        for (const LifeLayout& l : LIFE_LAYOUTS())
            out.emplace_back(QStringLiteral("^(?:%1)").arg(QLatin1String(l.pattern)),
                             QRegularExpression::CaseInsensitiveOption);
        return out;
    }();
    const QString m = QString::fromStdString(model).simplified();
    for (std::size_t i = 0; i < patterns.size(); ++i)
        if (patterns[i].match(m).hasMatch()) return &LIFE_LAYOUTS()[i];
    return nullptr;
}

namespace {

// The life left that one attribute states, read as `read` says. `wrapped` is set when its
// normalised value lies above 100: no figure by itself, but no sign of a new drive either.
std::optional<std::int64_t> life_of(const Rec& a, LifeRead read, bool& wrapped) {
    const std::optional<double> raw = count_of(rec::get(a, "raw"));
    if (read == LifeRead::raw_used) {
        // Past the rated life the figure stays at 0: a raw count of 12 gives 88, and 128 gives 0.
        if (raw) return static_cast<std::int64_t>(std::max(0.0, 100.0 - std::min(*raw, 100.0)));
        read = LifeRead::left;
    }
    // 0 and anything past 100 give no figure here, so the caller goes on to its next source.
    if (read == LifeRead::raw_left)
        return raw && *raw > 0 && *raw <= 100 ? std::optional<std::int64_t>(*raw) : std::nullopt;
    const std::optional<double> v = rec::num(rec::get(a, "value"));
    if (!v || !std::isfinite(*v)) return std::nullopt;
    if (*v > 100) {
        wrapped = true;
        return std::nullopt;
    }
    return *v > 0 ? std::optional<std::int64_t>(static_cast<std::int64_t>(*v)) : std::nullopt;
}

}  // namespace

// Tries the attributes listed for the model first, then the general list. A value above 100 is
// remembered along the way: if no attribute gives a figure but one read 228, say, the answer is 0
// and not "unknown".
std::optional<std::int64_t> ata_life_left(const Rec& d, const std::string& model) {
    bool wrapped = false;
    auto past_rating = [&wrapped]() -> std::optional<std::int64_t> {
        return wrapped ? std::optional<std::int64_t>(0) : std::nullopt;
    };
    if (const LifeLayout* layout = life_layout(model)) {
        bool any = false;
        for (const LifeSource& src : layout->sources) {
            const Rec a = ata_attr(d, src.id);
            if (a.is_null()) continue;
            any = true;
            if (auto left = life_of(a, src.read, wrapped)) return left;
        }
        // A maker that keeps no life figure says so; one whose attributes are all missing
        // (another model line of that maker) is read as any other drive.
        if (any || layout->sources.empty()) return past_rating();
    }
    for (int id : LIFE_ATTRS) {
        const Rec a = ata_attr(d, id);
        if (a.is_null()) continue;
        const std::optional<double> v = rec::num(rec::get(a, "value"));
        const double raw = count0(rec::get(a, "raw"));
        // Phison firmware of every brand pins 231's normalised value at 100 and keeps the
        // life left in its raw count; SandForce counts 231 down with a raw of 0 or 1.
        if (id == 231 && v && *v == 100 && raw >= 1 && raw <= 99) return static_cast<std::int64_t>(raw);
        // A value pinned at 100 beside a raw count past 100 is a counter (writes, erases),
        // not the life left.
        if (v && *v == 100 && raw > 100) continue;
        if (auto left = life_of(a, LifeRead::left, wrapped)) return left;
    }
    return past_rating();
}

std::optional<std::int64_t> used_without_log(const Rec& dk, const std::string& kind, const Rec& d) {
    // Windows' wear counter comes first, but counts only when the record's "smart" is true; then
    // come the ATA attributes of a drive that is no hard disk. Either way the result is the part
    // used, so 88% left comes back as 12. The clamp keeps the conversion to 64 bits defined.
    if (auto w = rec::num(rec::get(dk, "wear")); w && std::isfinite(*w) && rec::get(dk, "smart") == true)
        return static_cast<std::int64_t>(std::clamp(*w, -9.0e18, 9.0e18));
    if (kind == "ata" && d.is_object() && !d.empty() && kind_of(dk).first != "hdd")
        if (auto left = ata_life_left(d, rec::str(rec::get(dk, "name")))) return 100 - *left;
    return std::nullopt;
}

namespace {

std::string state_of(const std::vector<std::string>& bad, const std::vector<std::string>& warn) {
    return !bad.empty() ? "bad" : !warn.empty() ? "warn" : "good";
}

}  // namespace

std::optional<Finding> windows_finding(const Rec& dk) {
    if (!dk.is_object() || dk.empty()) return std::nullopt;
    const eng::DiskCause cause = eng::disk_cause(dk);
    if (cause == eng::DiskCause::none) return std::nullopt;
    Finding f;
    // Wear by itself is a warning; a status or error cause is "bad". The flag lets drive_state
    // tell the two apart when it looks for caps that come from errors.
    f.wear = cause == eng::DiskCause::wear;
    f.state = f.wear ? "warn" : "bad";
    f.reason = cause == eng::DiskCause::status   ? "Windows reports this drive as unhealthy"
               : cause == eng::DiskCause::errors ? "Windows reports uncorrected read/write errors on it"
                                                 : "Windows reports " + rec::text(rec::get(dk, "wear")) +
                                                       "% of its rated write endurance used";
    // Windows' "bad" caps Health % also when it comes from the wear counter alone.
    if (eng::disk_verdict(dk).state == "bad") f.cap = Cap{20, "Windows reports errors on it"};
    return f;
}

// A finding holds a reason for the card and, in many cases, a cap on the health score. The order
// of the pushes is the order of the reasons on the card, while `cap_order` sorts the caps for the
// rings. Worn-out findings have no cap, since the wear already sets the start value.
std::vector<Finding> own_findings(const Rec& dk, const std::string& kind, const Rec& d) {
    std::vector<Finding> out;
    if (!d.is_object() || d.empty()) return out;
    if (kind == "nvme") {
        // The used part can pass 100 on a drive beyond its rated life, so life stops at 0; 72%
        // used gives 28 and the warning below.
        const std::int64_t life =
            std::max<std::int64_t>(0, 100 - numfmt::round_int(count0(rec::get(d, "percentage_used"))));
        if (non_zero(rec::get(d, "critical_warning")))
            out.push_back({"bad", "the drive itself reports a critical warning",
                           Cap{15, "the drive reports a critical warning"}, 0});
        if (non_zero(rec::get(d, "media_errors"))) {
            const std::string n = grouped_count(rec::get(d, "media_errors"));
            out.push_back({"bad", n + " media errors (data it could not read or write)",
                           Cap{40, n + " media errors"}, 2});
        }
        const auto spare = count_of(rec::get(d, "available_spare"));
        const auto limit = count_of(rec::get(d, "spare_threshold"));
        if (spare && limit && *spare < *limit)
            out.push_back({"bad",
                           "spare blocks used up (" + plain_count(rec::get(d, "available_spare")) +
                               "% left, limit " + plain_count(rec::get(d, "spare_threshold")) + "%)",
                           Cap{20, "its spare blocks are used up"}, 1});
        if (life < 30)
            out.push_back(
                {"warn", "worn out: " + std::to_string(life) + "% life left", std::nullopt, 0, true});
        if (count0(rec::get(d, "critical_temp_minutes")) >= 60)
            out.push_back({"warn",
                           grouped_count(rec::get(d, "critical_temp_minutes")) +
                               " minutes above its critical temperature",
                           Cap{75, "it has run above its critical temperature"}, 3});
    } else if (kind == "ata") {
        if (rec::get(d, "predict_failure") == true)
            out.push_back({"bad", "the drive's own failure prediction says it is FAILING",
                           Cap{10, "its own failure prediction says FAILING"}, 0});
        std::vector<const Rec*> crit;
        if (const Rec& attrs = rec::get(d, "attrs"); attrs.is_array())
            for (const Rec& a : attrs)
                if (rec::get(a, "critical") == true && count0(rec::get(a, "raw")) > 0) crit.push_back(&a);
        // All critical attributes share one finding. A raw count above 10 in one of them makes it
        // bad with a cap of 35: a count of 12 is bad, while 8 and 3 in two attributes stay a
        // warning with a cap of 70. The card names up to three attributes, the cap's reason up to
        // two.
        if (!crit.empty()) {
            bool many = false;
            std::string card, ring;
            for (std::size_t i = 0; i < crit.size(); ++i) {
                const Rec& a = *crit[i];
                many = many || count0(rec::get(a, "raw")) > 10;
                const std::string name = rec::str(rec::get(a, "name")),
                                  raw = grouped_count(rec::get(a, "raw"));
                if (i < 3) card += (i ? ", " : "") + name + ": " + raw;
                if (i < 2) ring += (i ? ", " : "") + name + " " + raw;
            }
            out.push_back({many ? "bad" : "warn", card, Cap{many ? 35 : 70, ring}, 1});
        }
        // A SATA SSD wears out as an NVMe one does; a hard disk counts no wear.
        if (kind_of(dk).first != "hdd")
            if (auto used = used_without_log(dk, kind, d)) {
                const std::int64_t life = std::max<std::int64_t>(0, 100 - *used);
                if (life < 30)
                    out.push_back(
                        {"warn", "worn out: " + std::to_string(life) + "% life left", std::nullopt, 0, true});
            }
    }
    return out;
}

// Keeps wear and faults apart: `start` is the life left, and `caps` are the limits that faults put
// on it, in the order in which the rings give their reasons. disk_scores combines them.
SmartHealth smart_health(const Rec& dk, const std::string& kind, const Rec& d) {
    SmartHealth out;
    const bool present = d.is_object() && !d.empty();
    const bool have_dk = dk.is_object() && !dk.empty();
    if (kind == "nvme" && present) {
        const double pu = count0(rec::get(d, "percentage_used"));
        out.start = std::max<std::int64_t>(0, 100 - numfmt::round_int(pu));
        out.reasons.push_back(numfmt::fixed(pu, 0) + "% of its rated life used");
    } else {
        std::optional<std::int64_t> p = have_dk ? eng::disk_health_pct(dk) : std::nullopt;
        if (!p && kind == "ata" && present && kind_of(dk).first != "hdd")
            p = ata_life_left(d, rec::str(rec::get(dk, "name")));
        out.start = p.value_or(100);
        out.reasons.push_back(p ? std::to_string(100 - *p) + "% of its rated life used"
                                : "wear not reported by the drive");
    }

    if (auto w = windows_finding(dk); w && w->cap) out.caps.push_back(*w->cap);
    if (kind == "nvme" || kind == "ata") {
        std::vector<Finding> own = own_findings(dk, kind, d);
        // Puts spare blocks (1) before media errors (2), although own_findings adds them the other
        // way round; equal orders keep their place.
        std::stable_sort(own.begin(), own.end(),
                         [](const Finding& a, const Finding& b) { return a.cap_order < b.cap_order; });
        for (const Finding& f : own)
            if (f.cap) out.caps.push_back(*f.cap);
    }
    return out;
}

ScanFigures figures_of(const vesk_disk_surface::SurfaceScan& s) {
    ScanFigures f;
    f.disk = s.disk;
    f.mode = s.mode;
    // The counters are read one by one into a copy, so the later steps do not work on values that
    // a running scan may still change.
    for (std::size_t i = 0; i < f.counts.size(); ++i) f.counts[i] = s.counts[i].load();
    f.speed = s.speed_mb_s();
    return f;
}

// Grades a scan from the worst down, as the first match returns. c[6] holds unreadable blocks,
// c[5] and c[4] the slow ones. With 20,000 blocks the 0.2% limit is 40: 41 blocks in c[4] cap
// health at 35, 40 cap it at 70. The floor of 20 keeps a few slow reads in a short scan from being
// graded as harshly, and two in c[4] alone give no cap.
std::optional<Cap> scan_cap(const std::array<std::int64_t, 7>& c) {
    std::int64_t sum = 0;
    for (std::int64_t v : c) sum += v;
    const double n = sum ? static_cast<double>(sum) : 1.0;
    if (c[6] > 0)
        return Cap{15, count_grouped(c[6]) + " unreadable block" + (c[6] == 1 ? "" : "s") + " (bad sectors)"};
    if (c[5] >= 5 || static_cast<double>(c[5] + c[4]) > std::max(20.0, n * 0.002))
        return Cap{35, count_grouped(c[5] + c[4]) + " very slow blocks"};
    if (c[5] > 0 || c[4] >= 3) return Cap{70, count_grouped(c[5] + c[4]) + " slow blocks"};
    return std::nullopt;
}

DiskScores disk_scores(const Rec& dk, const vesk_disk_smart::SmartPair& smart, const ScanFigures& f) {
    DiskScores out;
    const auto [k, tname] = kind_of(dk);
    out.type_name = tname;

    SmartHealth sh = smart_health(dk, smart.kind, smart.data);
    if (auto cap = scan_cap(f.counts)) sh.caps.push_back(*cap);
    std::int64_t health = sh.start;
    out.reasons = sh.reasons;
    for (const Cap& c : sh.caps) {
        // Caps do not add up, the lowest wins: a start of 88 with caps of 70 and 35 gives 35.
        // Every cap still adds its reason.
        health = std::min(health, c.cap);
        out.reasons.push_back(c.reason);
    }
    if (sh.caps.empty()) out.reasons.push_back("no errors and no bad sectors");
    out.health = health;

    const std::array<std::int64_t, 7>& c = f.counts;
    std::int64_t sum = 0;
    for (std::int64_t v : c) sum += v;
    const double n = sum ? static_cast<double>(sum) : 1.0;
    const std::array<double, 7>& w = weights_of(k);
    double lat = 0;
    for (std::size_t i = 0; i < c.size(); ++i) lat += static_cast<double>(c[i]) * w[i];
    lat /= n;
    const Expect& e = expect_of(k);
    const double expected = f.mode == "full" ? e.full : e.quick;
    const double speed = std::isfinite(f.speed) ? std::max(0.0, f.speed) : 0.0;
    const double spd = std::min(1.0, speed / expected);
    // Latency counts 60% and speed 40%: a mean weight of 0.9 at half the expected speed gives 100
    // × (0.54 + 0.2) = 74. A scan without blocks scores 0, and speed above the expected adds
    // nothing.
    out.perf = sum == 0 ? 0 : numfmt::round_int(100 * (0.6 * lat + 0.4 * spd));

    // The first class alone is fast for an SSD; a hard disk is allowed the second too, matching
    // the 5 and 20 ms in the note.
    const double fast = static_cast<double>(c[0] + (k == "hdd" ? c[1] : 0));
    const double share = fast * 100 / n;
    out.note = numfmt::grouped(speed, 0) + " MB/s average (a healthy " + tname + " reaches about " +
               numfmt::grouped(expected, 0) + " MB/s in this test) · " + numfmt::fixed(share, 0) +
               "% of reads under " + (k == "hdd" ? "20" : "5") + " ms";
    return out;
}

std::pair<Rec, vesk_disk_smart::SmartPair> _drive_of(const App& app, const Rec& num) {
    // Numbers are compared as text, whatever type the record holds. A disk that is not in the
    // inventory leaves `dk` an empty object, which the scoring takes as no record from Windows.
    const std::string want = rec::text(num);
    Rec dk = Rec::object();
    const Rec& disks = rec::get(app.data, "disks");
    if (disks.is_array())
        for (const Rec& d : disks)
            if (rec::text(rec::get(d, "number")) == want) {
                dk = d;
                break;
            }
    std::optional<vesk_disk_smart::SmartPair> pair;
    for (const auto& card : app.drive_cards) {
        if (!card || rec::text(rec::get(card->dk, "number")) != want) continue;
        pair = card->smart;
        break;
    }
    // Cards made again (a theme switch) hold no data until their fetch is back: the drive
    // is judged from the data it gave before, never from Windows' record alone.
    return {dk, app._smart_for(dk, pair).value_or(vesk_disk_smart::SmartPair{})};
}

DiskScores disk_scores(const App& app, const vesk_disk_surface::SurfaceScan& s) {
    const ScanFigures f = figures_of(s);
    const auto [dk, pair] = _drive_of(app, f.disk);
    return disk_scores(dk, pair, f);
}

std::string health_word(double h, const std::string& st) {
    // A bad state overrides even a high score, and a warning never reads "Failing": 20 with "warn"
    // gives "Poor".
    if (st == "bad") return "Failing";
    if (h >= 90) return "Excellent";
    if (h >= 75) return "Good";
    if (h >= 55) return "Fair";
    if (h >= 35 || st == "warn") return "Poor";
    return "Failing";
}

Judgement verdict_of(const std::string& state) {
    if (state == "bad")
        return {"bad", "Replace soon",
                "This disk is failing. Copy your photos and documents to another disk now, then replace it."};
    if (state == "warn")
        return {
            "warn", "Watch it",
            "Not failing yet, but it is wearing out or reading slowly. Keep a backup and test it again in a "
            "few weeks."};
    return {"good", "Good", "This disk is healthy. Nothing to do."};
}

Judgement verdict(double h, double p) {
    // Slowness alone cannot make a drive bad: 95 and 30 give "warn", while 39 gives "bad" at any
    // performance.
    return verdict_of(h < 40 ? "bad" : h < 70 || p < 50 ? "warn" : "good");
}

// Builds the drive's condition in layers: its own findings, Windows' verdict, then the scan. A
// layer can worsen the state, but a good one does not lift an earlier bad one. Reasons are
// collected alongside, so that the card can say why.
DriveState drive_state(const Rec& dk, const vesk_disk_smart::SmartPair& smart,
                       const vesk_disk_surface::SurfaceScan* scan) {
    DriveState out;
    std::vector<std::string>& bad = out.bad;
    std::vector<std::string>& warn = out.warn;
    const Rec d = smart.has_data() ? smart.data : Rec(nullptr);
    const bool have = !d.is_null() && (smart.kind == "nvme" || smart.kind == "ata");
    bool worn = false;  // a wear finding names the wear

    const std::optional<Finding> win = windows_finding(dk);
    // A finding's own state is used where there is one, so that wear reads "warn" here even where
    // Windows' overall verdict is harsher.
    const std::string win_state = win ? win->state : eng::disk_verdict(dk).state;
    std::string st;
    const std::vector<Finding> own_found = have ? own_findings(dk, smart.kind, d) : std::vector<Finding>{};
    if (have) {
        for (const Finding& f : own_found) {
            (f.state == "bad" ? bad : warn).push_back(f.reason);
            worn = worn || f.wear;
        }
        const std::string own = state_of(bad, warn);
        // Windows' verdict can still make the drive worse, with its reason.
        if (win && win->state == "bad" && own != "bad") bad.push_back(win->reason);
        if (win && win->state == "warn" && own == "good") warn.push_back(win->reason);
        worn = worn || (win && win->wear);
        // An unknown verdict from Windows must not hide what the drive's own data shows.
        st = win_state == "unknown" ? own : ui::worst(win_state, own);
    } else {
        if (win) {
            (win->state == "bad" ? bad : warn).push_back(win->reason);
            worn = win->wear;
        }
        st = win_state;
    }

    // The last bad-sector scan of this drive, also when it was stopped.
    const std::string scan_state = scan ? scan->state() : "";
    if (scan && (scan_state == "done" || scan_state == "stopped")) {
        const surf::ScanVerdict v = scan->verdict();
        if (v.state == "bad") bad.push_back("bad-sector scan: " + v.short_text);
        if (v.state == "warn") warn.push_back("bad-sector scan: " + v.short_text);
        // A scan that read no block says nothing about the drive either way.
        if (v.state != "unknown") st = st == "unknown" ? v.state : ui::worst(st, v.state);

        // The verdict of the scan's scores counts too. Wear alone never reads "bad": only a
        // cap below 40 (an error, or unreadable or very slow blocks) does.
        const ScanFigures f = figures_of(*scan);
        // A scan without blocks scores 0 for performance, which would read as a slow drive.
        if (scan->blocks() > 0) {
            const DiskScores sc = disk_scores(dk, smart, f);
            const SmartHealth sh = smart_health(dk, smart.kind, d);
            // Separates errors from wear: a drive with 75% used starts at 25 and has no such cap,
            // so this stays 100 and the ring reads "warn". One unreadable block lowers both this
            // and the health to 15, which reads "bad".
            std::int64_t capped = 100;  // the lowest cap that is not wear
            if (win && win->cap && !win->wear) capped = std::min(capped, win->cap->cap);
            for (const Finding& own : own_found)
                if (own.cap) capped = std::min(capped, own.cap->cap);
            if (auto c = scan_cap(f.counts)) capped = std::min(capped, c->cap);
            const std::string ring = sc.health < 40 && capped < 40    ? "bad"
                                     : sc.health < 70 || sc.perf < 50 ? "warn"
                                                                      : "good";
            if (ring != "good") {
                if (sc.perf < 50)
                    warn.push_back("bad-sector scan: reads slowly (performance " + std::to_string(sc.perf) +
                                   "%)");
                // Wear is given as a reason when it, not a cap, holds the score down and no
                // earlier finding has named it.
                if (sh.start < 70 && sh.start < capped && !worn)
                    warn.push_back("wearing out: " + std::to_string(sh.start) + "% life left");
            }
            st = ui::worst(st, ring);
            out.scores = sc;
        }
    }
    // Keeps state and reasons in step: with a bad reason listed, the state cannot be milder.
    if (!bad.empty()) st = "bad";
    out.state = st.empty() ? "unknown" : st;
    return out;
}

// ---- result pop-up texts ----

namespace {

// A whole number in its ordinary decimal form, without separators; a real number that is
// not whole is rounded first (ties to even).
std::string plain_whole(double v) {
    return numfmt::fixed(v, 0);
}

// The number of a member when it is there and not 0.
std::optional<double> non_zero(const Rec& r, std::string_view key) {
    // Takes a missing, zero or non-finite figure as not reported, so the pop-up leaves its line
    // out.
    auto v = rec::num(rec::get(r, key));
    if (!v || *v == 0 || !std::isfinite(*v)) return std::nullopt;
    return v;
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace

std::string disk_popup_text(const std::string& name, const RingsResult& res) {
    return join_lines({
        "Disk test finished — " + res.headline,
        "",
        (name.empty() ? std::string("Disk") : name) + " (" + res.type_name + ")",
        "",
        "Disk health: " + std::to_string(res.health) + "%",
        "Performance: " + std::to_string(res.perf) + "%",
        "",
        res.advice,
    });
}

std::string disk_popup_text(const vesk_disk_surface::SurfaceScan& scan, const RingsResult& res) {
    return disk_popup_text(scan.name, res);
}

std::optional<std::pair<bool, std::string>> battery_popup_text_of(const Rec& data, const Rec& live) {
    const Rec& bats = rec::get(rec::get(data, "battery"), "batteries");
    if (!bats.is_array() || bats.empty()) return std::nullopt;
    // The first battery speaks for the machine when several are listed; without one the caller
    // gets no text at all.
    const Rec& b = bats[0];

    const std::optional<double> hp = rec::num(rec::get(b, "health_pct"));
    const eng::Verdict v = eng::battery_verdict(hp);
    const std::string head = v.state == "good"   ? "Good"
                             : v.state == "warn" ? "Watch it"
                             : v.state == "bad"  ? "Replace soon"
                                                 : "Checked";

    std::vector<std::string> lines = {"Battery test finished — " + head, ""};
    if (hp)
        lines.push_back("Battery health: " + numfmt::fixed(*hp, 0) + "% (wear " +
                        numfmt::fixed(std::max(0.0, 100.0 - *hp), 0) + "%)");
    // Both figures are needed for the comparison; they are in mWh, so 41,500 of 50,000 reads "41.5
    // Wh of the 50.0 Wh".
    const auto design = non_zero(b, "design_mwh"), full = non_zero(b, "full_mwh");
    if (design && full)
        lines.push_back("Holds " + numfmt::fixed(*full / 1000.0, 1) + " Wh of the " +
                        numfmt::fixed(*design / 1000.0, 1) + " Wh it had when new");
    if (auto cycles = non_zero(b, "cycles")) lines.push_back("Charge cycles: " + plain_whole(*cycles));

    const Rec& trend = rec::get(b, "trend");
    const std::string tv = rec::str(rec::get(trend, "verdict"));
    if (tv == "warn" || tv == "bad") {
        const double per_month = rec::num(rec::get(trend, "per_month")).value_or(0.0);
        lines.push_back("Losing about " + numfmt::fixed(per_month, 0) + "% of its capacity a month");
    }

    // Use and time left make sense only away from the charger, and a live record without discharge
    // power leaves both out.
    if (live.is_object() && !rec::truthy(rec::get(live, "on_charger"))) {
        if (auto w = non_zero(live, "discharge_w")) {
            std::string line = "Using " + numfmt::fixed(*w, 1) + " W now";
            if (auto mins = non_zero(live, "minutes_left")) {
                // Whole minutes, rounded down before the split: 135.7 gives "2 h 15 min".
                const auto m = static_cast<long long>(std::floor(*mins));
                line += " · about " + std::to_string(m / 60) + " h " + std::to_string(m % 60) + " min left";
            }
            lines.push_back(line);
        }
    }
    lines.push_back("");
    lines.push_back(v.text);

    // False when the battery or its trend is bad; a trend of "warn" adds its line above but keeps
    // the result true.
    const bool ok = !(v.state == "bad" || tv == "bad");
    return std::make_pair(ok, join_lines(lines));
}

std::optional<std::pair<bool, std::string>> battery_popup_text(const App& app, const Rec& live) {
    return battery_popup_text_of(app.data, live);
}

}  // namespace vesk_disk_rings
