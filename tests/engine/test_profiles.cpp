// Every reader of this family on every shipped and test profile: what each one finds, and
// that none leaves a handle open.
#include <QtTest>

#include "engine/vesk_health_engine.h"
#include "platform/win_handles.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

namespace {

// Keeps "no log" (null) apart from a log that reports 0 hours. Counts past 64 bits come out of
// to_rec as text.
Rec count_or_null(const std::optional<det::NvmeSmart>& s) {
    return s ? Rec(s->power_on_hours.to_rec()) : Rec(nullptr);
}
// Turns an empty reading into null, so that it appears in the comparison instead of being left
// out.
Rec opt(std::optional<double> v) {
    return v ? Rec(*v) : Rec(nullptr);
}

}  // namespace

// Runs the readers one after another in a single test per profile, so that one handle count taken
// around them covers the whole family.
class TestProfiles : public QObject {
    Q_OBJECT
  private slots:
    // Lists follow the order in which the readers return their items. "ata" holds the number of
    // attributes per drive, and the first three lists share one index per disk.
    void readers_data() {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("want");
        testkit::row("default", "default", R"({"disks": ["good", "good"], "health_pct": [97, 96],
            "nvme_hours": [6212, null], "ata": [23], "batteries": [85.0], "status": [false], "cpu_temp": 48.9,
            "gpu_temps": [43.0], "adapters": ["Intel(R) Iris(R) Xe Graphics", "NVIDIA GeForce MX450"],
            "nvidia": ["NVIDIA GeForce MX450"]})");
        // Without administrator rights the drive readings turn unknown or null and the ATA list is
        // empty, while battery, GPU and adapter readings stay the same as in the default profile.
        testkit::row("nonadmin", "nonadmin", R"({"disks": ["unknown", "unknown"], "health_pct": [null, null],
            "nvme_hours": [null, null], "ata": [], "batteries": [85.0], "status": [false], "cpu_temp": null,
            "gpu_temps": [43.0], "adapters": ["Intel(R) Iris(R) Xe Graphics", "NVIDIA GeForce MX450"],
            "nvidia": ["NVIDIA GeForce MX450"]})");
        testkit::row("desktop", "desktop", R"({"disks": ["good", "good"], "health_pct": [99, null],
            "nvme_hours": [2877, null], "ata": [22], "batteries": [], "status": [], "cpu_temp": null,
            "gpu_temps": [38.6], "adapters": ["NVIDIA GeForce RTX 3060"], "nvidia": ["NVIDIA GeForce RTX 3060"]})");
        // A health of 0 is a real figure and must not be mistaken for the null of the two drives
        // beside it.
        testkit::row("failing_drive", "failing_drive", R"({"disks": ["bad", "bad", "unknown"],
            "health_pct": [0, null, null], "nvme_hours": [21877, null, null], "ata": [23], "batteries": [], "status": [],
            "cpu_temp": null, "gpu_temps": [], "adapters": [], "nvidia": []})");
        // The first hour count is 2^64 + 5, too large for a 64-bit number and therefore text. The
        // second ATA drive has no attributes but still counts as a drive.
        testkit::row("odd_answers", "odd_answers", R"({"disks": ["warn", "unknown", "unknown", "bad"],
            "health_pct": [28, null, null, 10], "nvme_hours": ["18446744073709551621", null, 0, null],
            "ata": [6, 0], "batteries": [null, null, null, 86.4, 50.0], "status": [false, true, false], "cpu_temp": 47.0,
            "gpu_temps": [5.1, 45.3, 70.0, 30.0], "adapters": ["Adapter DMTF", "Adapter Text", "Adapter Bytes",
            "Adapter Abc", "Adapter Zero", "Adapter Float"], "nvidia": ["GPU Odd", "GPU Brakes", "GPU Mask Unknown", "GPU Idle"]})");
    }
    void readers() {
        QFETCH(QString, profile);
        QFETCH(QString, want);
        testkit::Sandbox box(profile.toStdString());
        // Temperature state outlives a single row. It is cleared before the handles are counted,
        // so a query kept from an earlier profile does not enter the starting figure.
        eng::_temperature_state_reset();
        auto before = win::handle_counts().open();
        Rec got = Rec::object();
        Rec disks = eng::disk_info();
        // These three lists come into being with their first push_back, so a profile without disks
        // would lack the keys; the later lists are set to an empty array first.
        for (const Rec& d : disks) {
            got["disks"].push_back(eng::disk_verdict(d).state);
            auto h = eng::disk_health_pct(d);
            got["health_pct"].push_back(h ? Rec(*h) : Rec(nullptr));
            got["nvme_hours"].push_back(count_or_null(det::nvme_smart(d["number"])));
        }
        got["ata"] = Rec::array();
        for (const Rec& a : det::ata_smart()) got["ata"].push_back(a["attrs"].size());
        Rec bats = Rec::array();
        // Fills the list it is given. Starting from an empty one leaves just the batteries that
        // the driver itself reports.
        eng::_merge_driver_info(bats);
        got["batteries"] = Rec::array();
        for (const Rec& b : bats) got["batteries"].push_back(b["health_pct"]);
        got["status"] = Rec::array();
        for (const Rec& s : vesk_battery_ioctl::status()) got["status"].push_back(s["on_ac"]);
        got["cpu_temp"] = opt(eng::cpu_temperature());
        got["gpu_temps"] = Rec::array();
        for (const Rec& t : eng::gpu_temperatures()) got["gpu_temps"].push_back(t["temp"]);
        got["adapters"] = Rec::array();
        for (const Rec& a : det::gpu_adapters()) got["adapters"].push_back(a["name"]);
        got["nvidia"] = Rec::array();
        for (const Rec& g : det::nvidia_info()) got["nvidia"].push_back(g["name"]);
        eng::_temperature_state_reset();  // closes the thermal-zone query kept for the process
        // Has to follow the reset above, because the kept query would otherwise count as an open
        // handle.
        QCOMPARE(win::handle_counts().open(), before);
        QCOMPARE(QString::fromStdString(rec::dumps(got)),
                 QString::fromStdString(rec::dumps(*rec::parse(want.toStdString()))));
    }
};

QTEST_GUILESS_MAIN(TestProfiles)
#include "test_profiles.moc"
