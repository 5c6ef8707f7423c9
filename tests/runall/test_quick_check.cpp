// A whole "Quick check" on the default laptop, from the button to the results window, with
// every question left to time out: each step's verdict reaches the Tests done summary, the
// results window and the saved report, and the run leaves no process or file behind.
// It loads every core during the stress steps, so it runs alone (RUN_SERIAL).
#include <string>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <unistd.h>

#include "app/App.h"
#include "app/ui.h"
#include "kit/ui_dialogs.h"
#include "runall/vesk_auto_runner.h"
#include "runall/vesk_health_auto.h"
#include "tests/runall/runall_kit.h"
#include "tests/testkit/processes.h"

namespace {

// The steps whose test records a verdict in a run on this laptop.
const std::vector<std::string> RECORDED = {"surface",  "screen",  "speakers", "mic", "camera",
                                           "keyboard", "battery", "charger",  "cpu", "gpu"};

using testkit::child_processes;

QStringList label_texts(QWidget* w) {
    QStringList out;
    if (!w) return out;
    for (QLabel* l : w->findChildren<QLabel*>()) out << l->text();
    return out;
}

}  // namespace

class TestQuickCheck : public QObject {
    Q_OBJECT

  private slots:
    void from_the_button_to_the_report() {
        testkit::Sandbox box;
        ui::DialogSeam& seam = ui::dialog_seam();
        seam = ui::DialogSeam{};
        seam.active = true;
        App app;
        app.root->resize(1320, 880);
        app.root->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.root));
        QTRY_VERIFY_WITH_TIMEOUT(app._core_keys_in(), 60000);
        QTest::qWait(500);
        const QStringList before = child_processes();
        const QStringList temp_before =
            QDir(QString::fromStdString(box.temp())).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
        auto_::AutoRunner& r = *app.runner;

        seam.answers.push_back(true);  // the confirmation
        QElapsedTimer clock;
        clock.start();
        app.quick_btn->click();
        QVERIFY(r.active);
        QCOMPARE(r.mode, std::string("quick"));
        QCOMPARE(app.tabs->get(), std::string("Tests"));

        // One picture a little after each change of the status line.
        QString seen;
        int n = 0;
        while (r.active && clock.elapsed() < 300000) {
            QTest::qWait(250);
            if (!app.runall_lbl || app.runall_lbl->text() == seen) continue;
            seen = app.runall_lbl->text();
            QTest::qWait(1500);
            runkit::screen_shot(app, QString("quick_%1").arg(++n, 2, 10, QChar('0')));
        }
        QVERIFY2(!r.active, "the run did not end within 5 minutes");
        QCOMPARE(app.runall_lbl->text(), QString("Run all finished · report below and in the pop-up."));
        QTRY_COMPARE_WITH_TIMEOUT(runkit::windows("results_popup").size(), 1, 1500);
        qInfo("quick check: %lld s from the button to the results window", clock.elapsed() / 1000);
        QWidget* popup = runkit::windows("results_popup").first();
        QTest::qWait(300);
        runkit::shot(popup, "quick_results");

        // Every question timed out: the answers' no-answer rows, the camera's own verdict.
        QCOMPARE(rec::str(rec::get(rec::get(app.results, "screen"), "short")),
                 std::string("shown, no answer"));
        QCOMPARE(rec::str(rec::get(rec::get(app.results, "speakers"), "short")),
                 std::string("played, no answer"));
        QCOMPARE(rec::str(rec::get(rec::get(app.results, "mic"), "short")), std::string("picks up sound"));
        QCOMPARE(rec::str(rec::get(rec::get(app.results, "keyboard"), "short")), std::string("not tested"));

        const QStringList summary = label_texts(app.c_tests_sum ? app.c_tests_sum->body.data() : nullptr);
        const QStringList rows = label_texts(popup);
        const QString report_path = QString::fromStdString(box.path("report.html"));
        seam.file_names.push_back(report_path);
        app.save_report();
        QFile f(report_path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(f.readAll());
        for (const std::string& key : RECORDED) {
            const Rec& res = rec::get(app.results, key);
            const auto card = app.test_cards.find(key);
            const QString card_text =
                card != app.test_cards.end() && card->second.second ? card->second.second->text() : QString();
            // The graphics test judges only 8 or more frame-rate samples: a software renderer on a
            // busy machine may give fewer in 30 s, and the card then says so instead.
            if (key == "gpu" && !res.is_object() && card_text == "The test was stopped too early to judge.") {
                qWarning("graphics stress not judged here: %s", qPrintable(card_text));
                continue;
            }
            QVERIFY2(res.is_object(), qPrintable(QString::fromStdString(key) + " shows: " + card_text));
            const QString short_text = QString::fromStdString(rec::str(rec::get(res, "short")));
            const QString detail = QString::fromStdString(rec::str(rec::get(res, "summary")));
            QVERIFY2(summary.contains(short_text),
                     qPrintable(QString::fromStdString(key) + ": " + short_text));
            QVERIFY2(rows.contains(detail), qPrintable(QString::fromStdString(key) + ": " + detail));
            // The page writes both quotes as entities ("Plug it in and press 'Check now'.").
            QVERIFY2(html.contains(detail.toHtmlEscaped().replace("'", "&#x27;")),
                     qPrintable(QString::fromStdString(key) + ": " + detail));
        }

        // Nothing of the run is left: no process it started, no file in TEMP.
        QTRY_COMPARE_WITH_TIMEOUT(child_processes(), before, 6000);
        QCOMPARE(QDir(QString::fromStdString(box.temp())).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 temp_before);
        seam = ui::DialogSeam{};
    }
};

QTEST_MAIN(TestQuickCheck)
#include "test_quick_check.moc"
