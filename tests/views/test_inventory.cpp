// The first inventory: reader threads, the hand-over to the UI thread, the order in which
// values arrive, late readers of an earlier check, and the whole check on real profiles.
#include <algorithm>
#include <stdexcept>

#include <QtTest>

#include "app/App.h"
#include "app/ui.h"
#include "core/vesk_text.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"
#include "tests/views/views_kit.h"

using viewkit::json;

namespace {

// A small machine for injected readers: one healthy battery and drive, an activated
// Windows, 16 GB in 2 slots, one adapter and no NVIDIA tool.
Rec small_machine() {
    return json(R"({
      "battery": {"batteries": [{"name": "B1", "maker": "SMP", "chemistry": "LiP", "design_mwh": 50000,
                                  "full_mwh": 45000, "health_pct": 90.0, "cycles": 100}]},
      "battery_live": {"voltage_v": 12.1, "percent": 80, "charging": false, "discharge_w": 6.0,
                       "on_charger": false, "remaining_mwh": 36000, "minutes_left": 300},
      "disks": [{"number": "0", "name": "DISK ZERO", "bus": "NVMe", "health": "Healthy", "size": 512000000000,
                 "temp": 40, "wear": 2, "read_err": 0, "write_err": 0, "smart": true}],
      "system": {"maker": "ACME", "model": "Book 14", "os": "Microsoft Windows 11 Home", "activation": "Activated",
                 "cpu": "CPU X", "cores": 4, "threads": 8, "gpus": [{"name": "GPU A"}], "bios": "1.0",
                 "tpm_present": true, "tpm_version": "2.0, 0, 1.38", "bitlocker": []},
      "memory": {"slots": 2, "used": 2, "free": 0, "max_gb": 32, "total_gb": 16, "modules": []},
      "adapters": [{"name": "GPU A", "vendor": "ACME", "vram": 0, "driver": "1", "date": "", "res": "1920 x 1080", "hz": 60}],
      "nvidia": []
    })");
}

std::string log_text() {
    return vtext::normalise_newlines(testkit::read_file(ui::LOG_PATH()));
}

QString banner(App& app) {
    return app.verdict->text();
}

QStringList summary_rows(App& app) {
    QStringList out;
    for (QWidget* row : viewkit::packed(app.c_sum->body)) {
        auto labels = row->findChildren<ui::Label*>();
        if (labels.size() == 2) out << labels[1]->text();
    }
    return out;
}

}  // namespace

class TestInventory : public QObject {
    Q_OBJECT
  private slots:
    // The default laptop read by the real readers and drawn in every view.
    void first_check_on_the_default_laptop() {
        testkit::Sandbox box;
        App app;
        app.root->resize(1320, 880);
        app.root->show();
        QTRY_VERIFY_WITH_TIMEOUT(app.data.size() == 7 && viewkit::settled(), 60000);
        QCOMPARE(app.model_lbl->text(), QString("LENOVO 20TDS0A700"));
        QCOMPARE(banner(app), QString("✓  No problems found"));
        QCOMPARE(summary_rows(app), (QStringList{"Battery 85% of new · Normal wear.",
                                                 "SAMSUNG MZVLB512HBJQ-000L7: No errors reported.",
                                                 "CT1000MX500SSD1: No errors reported.", "Windows activated",
                                                 "16 GB RAM in 2 of 2 slots"}));
        QCOMPARE(app.c_tests_sum->badge->text(), QString(" 0/12 done "));
        QCOMPARE(app.c_sys->badge->text(), QString(" Activated "));
        QCOMPARE(app.tile["bat"]->sub->text(), QString("Normal wear. · 312 cycles"));
        QCOMPARE(app.tile["mem"]->sub->text(), QString("2 of 2 slots used · all full"));
        QCOMPARE(viewkit::card_titles(app.bat_tab),
                 (QStringList{"Battery", "Cell check", "Capacity history"}));
        QCOMPARE(viewkit::card_titles(app.mem_tab), (QStringList{"Memory slots", "Memory test"}));
        auto gpu = app.gpu_cards->findChildren<ui::Card*>();
        QCOMPARE(gpu.size(), qsizetype(2));
        QCOMPARE(gpu[0]->badge->text(), QString(" Integrated "));
        QCOMPARE(gpu[1]->badge->text(), QString(" Dedicated "));
        QCOMPARE(viewkit::kv_keys(gpu[1]->body).size(), qsizetype(8));

        // "Check again": the three tiles read again and the banner empties at once; the
        // summary keeps its rows until the new verdict; then everything is back.
        QStringList rows = summary_rows(app);
        ui::Button* again = nullptr;
        for (ui::Button* b : app.root->findChildren<ui::Button*>())
            if (b->text() == "Check again") again = b;
        QVERIFY(again);
        again->invoke();
        for (const char* k : {"bat", "dsk", "mem"}) QCOMPARE(app.tile[k]->sub->text(), QString("Reading…"));
        QCOMPARE(app.data.size(), std::size_t(0));
        QCOMPARE(banner(app), QString());
        QCOMPARE(summary_rows(app), rows);
        QTRY_VERIFY_WITH_TIMEOUT(app.data.size() == 7 && viewkit::settled(), 60000);
        QCOMPARE(banner(app), QString("✓  No problems found"));
        QCOMPARE(app.tile["bat"]->sub->text(), QString("Normal wear. · 312 cycles"));
        QCOMPARE(summary_rows(app), rows);
        QCOMPARE(viewkit::card_titles(app.bat_tab),
                 (QStringList{"Battery", "Cell check", "Capacity history"}));
    }

    // A worn-out laptop: the rules' banner and lines for a failing drive, a worn battery
    // whose capacity falls fast and an unactivated Windows.
    void first_check_on_a_tired_laptop() {
        testkit::Sandbox box("tired_laptop");
        App app;
        app.root->show();
        QTRY_VERIFY_WITH_TIMEOUT(app.data.size() == 7 && viewkit::settled(), 60000);
        QCOMPARE(banner(app), QString("✕  Problem found"));
        QCOMPARE(app.verdict->text_color(), ui::STATE_COL["bad"]);
        QCOMPARE(app.c_sum->badge->text(), QString(" Problem "));
        QCOMPARE(
            summary_rows(app),
            (QStringList{"Battery 58% of new · Heavily worn: replace the battery.",
                         "Battery wearing faster than normal: lost 9% in 60 days (about 4.6% a month).",
                         // The drive card's finding: Windows reports it as unhealthy and
                         // the drive shares no health data of its own.
                         "INTEL SSDPEKNW512G8: FAILING, back up now: Windows reports this drive as unhealthy",
                         "Windows: Notification mode", "8 GB RAM in 1 of 2 slots"}));
        QCOMPARE(app.c_sys->badge->text(), QString(" Check Windows "));
        QCOMPARE(app.tile["bat"]->sub->text(),
                 QString("Heavily worn: replace the battery. · 880 cycles · losing ~5%/month"));
        QCOMPARE(app.tile["mem"]->sub->text(), QString("1 of 2 slots used · 1 free"));
    }

    void a_desktop_without_battery() {
        testkit::Sandbox box("desktop");
        App app;
        app.root->show();
        QTRY_VERIFY_WITH_TIMEOUT(app.data.size() == 7 && viewkit::settled(), 60000);
        QVERIFY(app.data.at("battery").is_null());
        QCOMPARE(app.tile["bat"]->sub->text(), QString("No battery found"));
        QVERIFY(
            viewkit::label_with(app.bat_tab, "No battery detected (desktop PC or battery not connected)."));
        QVERIFY(viewkit::card_titles(app.bat_tab).isEmpty());
    }

    // A reader that raises: one log entry with the key, the message and the trace; null
    // under its key; its view drawn as for nothing reported; the verdict still computed.
    void reader_that_raises_data() {
        QTest::addColumn<QStringList>("failing");
        QTest::addColumn<QStringList>("lines");
        testkit::row("disks", QStringList{"disks"},
                     QStringList{"Battery 90% of new · Normal wear.", "Windows activated",
                                 "16 GB RAM in 2 of 2 slots"});
        testkit::row("system", QStringList{"system"},
                     QStringList{"Battery 90% of new · Normal wear.", "DISK ZERO: No errors reported.",
                                 "16 GB RAM in 2 of 2 slots"});
        testkit::row("memory", QStringList{"memory"},
                     QStringList{"Battery 90% of new · Normal wear.", "DISK ZERO: No errors reported.",
                                 "Windows activated", "Memory not reported"});
        testkit::row("all four core readers", QStringList{"battery", "disks", "system", "memory"},
                     QStringList{"Memory not reported"});
    }
    void reader_that_raises() {
        QFETCH(QStringList, failing);
        QFETCH(QStringList, lines);
        viewkit::Window w;
        App& app = w.app;
        Rec values = small_machine();
        for (auto& [key, reader] : (app.inventory = viewkit::answering(values)))
            if (failing.contains(QString::fromStdString(key)))
                reader = [key = key]() -> Rec { throw std::runtime_error(key + " query broke"); };
        app.run_checks();
        QTRY_VERIFY(app.data.size() == 7 && viewkit::settled());
        for (const QString& k : failing) {
            const std::string key = k.toStdString();
            QVERIFY(app.data.at(key).is_null());
            const std::string entry =
                key + ": " + key + " query broke\nTraceback (most recent call last), in inventory " + key;
            QVERIFY2(vtext::contains(log_text(), entry), entry.c_str());
        }
        QCOMPARE(summary_rows(app), lines);
        QVERIFY(!banner(app).isEmpty());
        if (failing.contains("disks"))
            QVERIFY(viewkit::label_with(app.drv_tab, "No storage (SSD / hard disk) reported."));
        if (failing.contains("system")) {
            QCOMPARE(app.model_lbl->text(), QString("This computer"));
            QCOMPARE(app.c_sys->badge->text(), QString(" Check Windows "));
        }
        if (failing.contains("memory")) {
            QCOMPARE(app.tile["mem"]->sub->text(), QString("Not reported"));
            QCOMPARE(viewkit::card_titles(app.mem_tab), QStringList{"Memory test"});
        }
    }

    // The verdict waits for the last of the four core keys, in whatever order they come,
    // and is computed again by every later value.
    void core_keys_in_any_order_data() {
        QTest::addColumn<QStringList>("order");
        QStringList core{"battery", "disks", "memory", "system"};
        std::sort(core.begin(), core.end());
        do {
            testkit::row(core.join(" ").toUtf8(), core);
        } while (std::next_permutation(core.begin(), core.end()));
    }
    void core_keys_in_any_order() {
        QFETCH(QStringList, order);
        viewkit::Window w;
        App& app = w.app;
        auto gates = std::make_shared<viewkit::Gates>();
        Rec values = small_machine();
        values["system"]["activation"] = "Not genuine";
        app.inventory = viewkit::gated(gates, values);
        app.run_checks();

        // The other three first: their views are drawn, no verdict yet.
        for (const char* k : {"nvidia", "adapters", "battery_live"}) {
            gates->release(k);
            QTRY_VERIFY(app.data.contains(k));
        }
        QCOMPARE(app.gpu_cards->findChildren<ui::Card*>().size(), qsizetype(1));
        for (int i = 0; i < order.size(); ++i) {
            const std::string key = order[i].toStdString();
            QCOMPARE(banner(app), QString());
            QCOMPARE(app.c_sum->badge->text(), QString());
            gates->release(key);
            QTRY_VERIFY(app.data.contains(key) && viewkit::settled());
        }
        QCOMPARE(banner(app), QString("!  Needs attention"));
        QCOMPARE(summary_rows(app).last(), QString("16 GB RAM in 2 of 2 slots"));
        QVERIFY(summary_rows(app).contains("Windows: Not genuine"));
    }

    void later_values_recompute_the_verdict() {
        viewkit::Window w;
        App& app = w.app;
        auto gates = std::make_shared<viewkit::Gates>();
        app.inventory = viewkit::gated(gates, small_machine());
        app.run_checks();
        for (const char* k : {"battery", "disks", "system", "memory"}) gates->release(k);
        QTRY_COMPARE(banner(app), QString("✓  No problems found"));
        // A result stored without asking for the verdict shows up with the next value.
        app.results["mic"] = json(
            R"({"verdict": "bad", "short": "silent", "summary": "The microphone records nothing.", "ok": true})");
        gates->release("adapters");
        QTRY_COMPARE(banner(app), QString("✕  Problem found"));
        QVERIFY(summary_rows(app).contains("The microphone records nothing."));
        gates->release_all();
        QTRY_VERIFY(app.data.size() == 7 && viewkit::settled());
    }

    // A reader of an earlier check that answers after "Check again": it fills a key the new
    // check has not answered yet, but never replaces a value of the new check.
    void late_reader_of_an_earlier_check() {
        viewkit::Window w;
        App& app = w.app;
        auto old_gates = std::make_shared<viewkit::Gates>();
        Rec old_values = small_machine();
        old_values["system"]["model"] = "Old Book";
        old_values["memory"]["total_gb"] = 8;
        app.inventory = viewkit::gated(old_gates, old_values);
        app.run_checks();
        for (const char* k : {"battery", "battery_live", "disks", "adapters", "nvidia"})
            old_gates->release(k);
        QTRY_VERIFY(app.data.size() == 5 && viewkit::settled());

        auto new_gates = std::make_shared<viewkit::Gates>();
        app.inventory = viewkit::gated(new_gates, small_machine());
        app.run_checks();
        QCOMPARE(app.data.size(), std::size_t(0));
        new_gates->release_all();
        QTRY_VERIFY(app.data.size() == 7 && viewkit::settled());
        QCOMPARE(app.model_lbl->text(), QString("ACME Book 14"));

        // The old system reader ends now: nothing changes.
        old_gates->release("system");
        QTest::qWait(100);
        QCOMPARE(app.model_lbl->text(), QString("ACME Book 14"));
        QCOMPARE(app.data.at("system").at("model"), Rec("Book 14"));

        // A third check whose memory reader is slower than the old one: the old value fills
        // the key meanwhile, as a value of the check, and the check's own value replaces it.
        auto third = std::make_shared<viewkit::Gates>();
        app.inventory = viewkit::gated(third, small_machine());
        app.run_checks();
        for (const char* k : {"battery", "disks", "system"}) third->release(k);
        QTRY_VERIFY(app.data.size() == 3 && viewkit::settled());
        QCOMPARE(banner(app), QString());
        old_gates->release("memory");
        QTRY_VERIFY(app.data.contains("memory") && viewkit::settled());
        QCOMPARE(app.tile["mem"]->_last ? std::get<0>(*app.tile["mem"]->_last) : std::string(),
                 std::string("8 GB"));
        QCOMPARE(banner(app), QString("✓  No problems found"));
        third->release("memory");
        QTRY_COMPARE(app.data.at("memory").at("total_gb"), Rec(16));
        QCOMPARE(std::get<0>(*app.tile["mem"]->_last), std::string("16 GB"));
        third->release_all();
        QTRY_VERIFY(app.data.size() == 7 && viewkit::settled());
    }

    // A reader that answers after its window has gone reaches nothing.
    void reader_answering_after_the_window_closed() {
        auto gates = std::make_shared<viewkit::Gates>();
        {
            viewkit::Window w;
            w.app.inventory = viewkit::gated(gates, small_machine());
            w.app.run_checks();
        }
        gates->release_all();
        QTest::qWait(100);  // the posted values find no window and are dropped
    }
};

QTEST_MAIN(TestInventory)
#include "test_inventory.moc"
