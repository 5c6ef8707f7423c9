// The main window: header, tabs, footer, the fixed pages, and the theme switch with its
// rebuild and replay.
#include <QtTest>

#include <QHeaderView>
#include "app/App.h"
#include "app/ui.h"

#include "core/vesk_text.h"
#include "engine/vesk_health_engine.h"
#include "kit/ui_dialogs.h"
#include "platform/win_shell.h"
#include "runall/vesk_health_auto.h"
#include "shared_panels/vesk_progress.h"
#include "tests/testkit/rows.h"
#include "tests/testkit/testkit.h"

namespace {

// Records message boxes instead of showing them, for one test.
struct Messages {
    // Bound to the vector inside the seam. The resets assign new contents to that same seam
    // object, so the reference stays valid.
    std::vector<ui::ShownBox>& shown = ui::dialog_seam().shown;
    Messages() {
        ui::dialog_seam() = {};
        ui::dialog_seam().active = true;
    }
    // Turns the recording off again, also when a failed check leaves the test early.
    ~Messages() { ui::dialog_seam() = {}; }
};

// findChildren searches the whole tree below the widget, so labels nested in cards are found as
// well.
QList<ui::Label*> labels_in(QWidget* w) {
    return w->findChildren<ui::Label*>();
}

bool has_label(QWidget* w, const QString& text) {
    for (ui::Label* l : labels_in(w))
        if (l->text() == text) return true;
    return false;
}

}  // namespace

// In each test the Sandbox is made before the App and so destroyed after it: the App reads its
// settings and machine from the sandbox for as long as it lives.
class TestWindow : public QObject {
    Q_OBJECT
  private slots:
    void frame_as_built() {
        testkit::Sandbox box;
        App app;
        app.root->show();
        // Sizes and positions are only meaningful once the window has been laid out and shown.
        QVERIFY(QTest::qWaitForWindowExposed(app.root));
        QVERIFY(has_label(app.root, "Ombrel"));
        QCOMPARE(app.model_lbl->text(), QString("Reading the hardware…"));
        QCOMPARE(app.verdict->text(), QString());
        QCOMPARE(app.theme_sw->get(), std::string("Dark"));
        QVERIFY(!app._logo.isNull());
        QCOMPARE(app._logo.size(), QSize(34, 34));
        QVERIFY(!app.root->windowIcon().isNull());
        for (const char* text : {"Show report", "Check again", "Report a bug", "Get help"}) {
            bool found = false;
            for (QPushButton* b : app.root->findChildren<QPushButton*>()) found = found || b->text() == text;
            QVERIFY2(found, text);
        }
        // Left to right: theme switch, verdict badge, report button, "Check again", "Show report".
        auto x_of = [&](const QString& text) {
            // Positions are mapped to the root because the widgets may have different parents. A
            // button that is not found gives -1, which makes the chain of comparisons below fail.
            for (QPushButton* b : app.root->findChildren<QPushButton*>())
                if (b->text() == text) return b->mapTo(app.root, QPoint(0, 0)).x();
            return -1;
        };
        QVERIFY(app.theme_sw->mapTo(app.root, QPoint(0, 0)).x() <
                app.verdict->mapTo(app.root, QPoint(0, 0)).x());
        QVERIFY(app.verdict->mapTo(app.root, QPoint(0, 0)).x() < x_of("Report a bug"));
        QVERIFY(x_of("Report a bug") < x_of("Check again"));
        QVERIFY(x_of("Check again") < x_of("Show report"));

        QCOMPARE(app.tabs->names(), (std::vector<std::string>{"Overview", "Sensors", "Memory", "Storage",
                                                              "Graphics", "Battery", "Tests"}));
        QCOMPARE(app.tabs->get(), std::string("Overview"));
        // Every tab has the same width, whatever the length of its name.
        for (int i = 0; i < app.tabs->bar()->count(); ++i) QCOMPARE(app.tabs->bar()->tabRect(i).width(), 112);
        QCOMPARE(app.admin_lbl->text(), QString());  // present, empty with administrator rights
    }

    void overview_page() {
        testkit::Sandbox box;
        App app;
        app.root->resize(1320, 880);
        app.root->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.root));
        QCOMPARE(app.tile.size(), std::size_t(5));
        // In the order in which the tiles stand from left to right; the gap checks below rely on
        // it.
        const char* keys[] = {"bat", "dsk", "cpu", "gpu", "mem"};
        int last_right = -1;
        for (int i = 0; i < 5; ++i) {
            ui::Tile* t = app.tile[keys[i]];
            QVERIFY(t);
            QCOMPARE(t->sub->text(), QString("Reading…"));
            QVERIFY(!t->_last);
            QRect r(t->mapTo(t->parentWidget(), QPoint(0, 0)), t->size());
            // QRect::right() is left + width - 1, hence the -1 here and in the gap. A tile ending
            // at 199 with the next one starting at 208 leaves 208 - 199 - 1 = 8 pixels.
            if (i == 0) QCOMPARE(r.left(), 0);
            if (i == 4) QCOMPARE(r.right(), t->parentWidget()->width() - 1);
            if (i > 0) QCOMPARE(r.left() - last_right - 1, 8);  // 8 px between neighbours
            // Equal columns; the outer tiles have no margin on the page's side.
            int cell = t->width() + (i == 0 || i == 4 ? 4 : 8);
            QVERIFY2(std::abs(cell - (app.tile["bat"]->width() + 4)) <= 1, QByteArray::number(cell));
            last_right = r.right();
        }
        QCOMPARE(app.tile["bat"]->color, ui::C["battery"]);
        // Card rows share the width 3 : 2.
        double ratio = double(app.c_sum->width() + 4) / double(app.c_tests_sum->width() + 4);
        QVERIFY2(std::abs(ratio - 1.5) < 0.02, QByteArray::number(ratio));
        // The cards of the two rows line up, since both rows divide the width alike.
        QCOMPARE(app.c_sys->width(), app.c_sum->width());
        QCOMPARE(app.idle_lbl->text(), QString("Idle temperature check: starting…"));
        QVERIFY(app.guide_lbl->text().startsWith("Temperature guide: "));
        QCOMPARE(app.guide_lbl->wrap(), 470);
        QCOMPARE(app.ov_chart->cfg_height(), 150);
        QVERIFY(app.c_tests_sum->body->findChildren<QWidget*>().size() > 0);  // the grid is drawn at once
    }

    void sensors_storage_graphics_pages() {
        testkit::Sandbox box;
        App app;
        app.inventory.clear();  // the pages as built, before a first inventory fills them
        app.root->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.root));
        app.tabs->set("Sensors");
        QCOMPARE(app.trees.size(), std::size_t(3));
        for (const char* k : {"cpu", "gpu", "other"}) {
            ui::Tree* t = app.trees[k];
            QVERIFY(t);
            QCOMPARE(t->headerItem()->text(0), QString("Sensor"));
            QCOMPARE(t->headerItem()->text(1), QString("Now"));
            QCOMPARE(t->headerItem()->text(3), QString("Max"));
            // The three value columns have a fixed width; column 0, the sensor's name, is not held
            // to one.
            for (int col = 1; col < 4; ++col) QCOMPARE(t->header()->sectionSize(col), 82);
            QCOMPARE(t->tag_color("Cpu"), ui::C["cpu"]);
            QCOMPARE(t->tag_color("grp"), ui::C["text2"]);
        }
        QCOMPARE(app.trees["other"]->visible_rows, 5);
        QCOMPARE(app.trees["cpu"]->visible_rows, 0);
        QVERIFY(app._tree_items.empty());
        QCOMPARE(app.cpu_chart->cfg_height(), 120);
        QCOMPARE(app.c_cpu_live->title_lbl->text(), QString("Processor"));
        QVERIFY(app.c_cpu_live->sub);
        QVERIFY(!app.c_other->sub);
        // The row stays empty with administrator rights; without them it carries a note, as the
        // replay test below shows.
        QVERIFY(app.pawn_row->findChildren<QWidget*>().isEmpty());
        // The bottom tree keeps its height when the window grows; the top ones grow.
        QTest::qWait(100);  // laid out on the shown page
        int other = app.trees["other"]->height(), top = app.trees["cpu"]->height();
        app.root->resize(app.root->width(), app.root->height() + 100);
        // The new layout arrives through the event loop, so this waits for the upper tree to grow.
        // Only then does the unchanged height of the lower tree mean anything.
        QTRY_VERIFY2(app.trees["cpu"]->height() > top, QByteArray::number(top) + " " +
                                                           QByteArray::number(app.trees["cpu"]->height()) +
                                                           " root " + QByteArray::number(app.root->height()));
        QCOMPARE(app.trees["other"]->height(), other);

        // Storage: the scan card above the speed card and nothing else.
        QVERIFY(app.surf_card && app.speed_card);
        QCOMPARE(app.surf_card->title_lbl->text(), QString("Bad-sector scan"));
        QCOMPARE(app.speed_card->title_lbl->text(), QString("Drive speed test"));
        // Direct children only, so cards nested inside these two would not be counted.
        QCOMPARE(app.drv_tab->findChildren<ui::Card*>(QString(), Qt::FindDirectChildrenOnly).size(),
                 qsizetype(2));
        // The page has to be the shown one before the positions of its cards can be relied on.
        app.tabs->set("Storage");
        QTRY_VERIFY(app.surf_card->y() < app.speed_card->y());
        QVERIFY(app.speed_results && app.speed_results->is_object());
        QVERIFY(app.gpu_cards);
        QVERIFY(app.mem_tab->findChildren<QWidget*>().isEmpty());
        QVERIFY(app.bat_tab->findChildren<QWidget*>().isEmpty());
    }

    void footer_without_administrator() {
        testkit::Sandbox box;
        box.set_machine({{"admin", false}});
        App app;
        // The text is set while the App is built, so the window need not be shown.
        QCOMPARE(app.admin_lbl->text(),
                 QString("Run as administrator for drive health, temperatures and TPM."));
        QCOMPARE(app.admin_lbl->text_color(), ui::C["warn"]);
    }

    void switch_rebuilds_on_same_tab_and_is_remembered() {
        testkit::Sandbox box;
        // Declared before the App, so messages are recorded for the App's whole life.
        Messages msgs;
        {
            App app;
            app.root->show();
            app.tabs->set("Tests");
            // A QPointer turns null when its object is deleted, which is how the test sees the old
            // content go.
            QPointer<ui::TabView> old_tabs = app.tabs;
            QPointer<ui::Tile> old_tile = app.tile["bat"];
            // It is a child of the root but a window of its own. The rebuild must clear the root's
            // content without deleting such windows.
            auto* popup = new QWidget(app.root, Qt::Window);  // a pop-up window of the program
            QPointer<QWidget> popup_alive(popup);
            app.theme_sw->click("Light");
            QCOMPARE(app.theme, std::string("light"));
            QCOMPARE(ui::C["bg"], std::string("#EEF2F7"));
            // The old widgets go only when the event loop runs, so this has to wait instead of
            // checking at once. After it, app.tabs points to the new tabs.
            QTRY_VERIFY(old_tabs.isNull());  // the old window content is gone
            QVERIFY(old_tile.isNull());
            QVERIFY(app.tabs);
            QCOMPARE(app.tabs->get(), std::string("Tests"));
            QCOMPARE(app.theme_sw->get(), std::string("Light"));
            QCOMPARE(app.tile["bat"]->fill(), std::string("#FFFFFF"));
            // The light tab strip stands out from the page by its edge.
            QVERIFY(ui::contrast_ratio(app.tabs->strip()->border_color(), ui::C["bg"]) >= 3.0);
            QVERIFY(popup_alive);
            QVERIFY(msgs.shown.empty());
            QCOMPARE(rec::parse(testkit::read_file(ui::SETTINGS_PATH()))->at("theme"), Rec("light"));
        }
        // The palette is shared by the whole process and still light here. Set back to dark, it
        // can only become light again if the new App reads the stored choice.
        ui::apply_theme("dark");
        {
            App again;  // a restart takes the stored choice
            QCOMPARE(again.theme, std::string("light"));
            QCOMPARE(again.theme_sw->get(), std::string("Light"));
            QCOMPARE(ui::C["panel"], std::string("#FFFFFF"));
        }
        // Leaves the dark palette for the tests that follow.
        ui::apply_theme("dark");
    }

    void same_theme_does_nothing() {
        testkit::Sandbox box;
        App app;
        QPointer<ui::TabView> tabs = app.tabs;
        app.theme_sw->click("Dark");
        // A rebuild would come through the event loop, so it is given time to happen before its
        // absence is checked.
        QTest::qWait(50);
        QVERIFY(tabs);
        // Choosing the theme already in use does not even write the settings file.
        QVERIFY(!QFile::exists(QString::fromStdString(ui::SETTINGS_PATH())));
    }

    void switch_refused_while_work_runs_data() {
        QTest::addColumn<QString>("work");
        QTest::addColumn<QString>("message");
        testkit::row("processor stress", "stress", "Change the theme after the stress test has finished.");
        testkit::row("progress panel", "panel", "Change the theme after the running test has finished.");
        testkit::row("run-all", "runall", "Change the theme after the test run has finished.");
    }
    void switch_refused_while_work_runs() {
        QFETCH(QString, work);
        QFETCH(QString, message);
        testkit::Sandbox box;
        Messages msgs;
        App app;
        // Each row puts one kind of work in place: a stress test object, an open progress panel or
        // the runner's active flag. Each has its own message.
        if (work == "stress") app.stress = std::make_shared<eng::StressTest>(60);
        if (work == "panel") app._pp_open("Drive speed test", "", "#A855F7", [] {});
        if (work == "runall") app.runner->active = true;
        QPointer<ui::TabView> tabs = app.tabs;
        app.theme_sw->click("Light");
        // The click has moved the switch, so a refusal must also put it back to the theme still in
        // use.
        QCOMPARE(app.theme_sw->get(), std::string("Dark"));
        QCOMPARE(app.theme, std::string("dark"));
        QCOMPARE(ui::C["bg"], std::string("#0B1220"));
        QCOMPARE(msgs.shown.size(), std::size_t(1));
        QCOMPARE(msgs.shown[0].title, QString::fromStdString(ui::APP_NAME));
        QCOMPARE(msgs.shown[0].text, message);
        QTest::qWait(50);
        QVERIFY(tabs);  // no rebuild
        QVERIFY(!QFile::exists(QString::fromStdString(ui::SETTINGS_PATH())));
    }

    void rebuild_replays_notes_and_guide() {
        testkit::Sandbox box;
        box.set_machine({{"admin", false}});
        App app;
        // The result is planted before the switch; the rebuilt window can only show it by
        // replaying app.results.
        app.results["idle"] = Rec{{"verdict", "warn"}, {"summary", "Idle CPU 74 °C: warmer than usual"}};
        app.data["system"] = Rec::object();  // the System view has run: the guide carries its suffix
        app.theme_sw->click("Light");
        // Taken after the click and still the old label, because the rebuild is deferred. If it
        // happened within the click, this would point to the new label and the wait below would
        // run out.
        QPointer<ui::Label> old_idle = app.idle_lbl;
        QTRY_VERIFY(old_idle.isNull());
        QCOMPARE(app.idle_lbl->text(), QString("⚠  Idle CPU 74 °C: warmer than usual"));
        // The light palette's warning colour: the replay has to paint with the new theme, not the
        // old one.
        QCOMPARE(app.idle_lbl->text_color(), std::string("#D97706"));
        QVERIFY(app.guide_lbl->text().endsWith(QString::fromStdString(App::GUIDE_GENERIC_SUFFIX)));
        QVERIFY(has_label(app.pawn_row, "Run as administrator to read CPU temperature and all sensors."));

        app.results["idle"] = Rec{{"verdict", "good"}, {"summary", "Idle CPU 41 °C"}};
        // With the record gone, the guide text must come back without its suffix, so the suffix
        // follows the data and is not carried over from the old label.
        app.data.erase("system");
        app.theme_sw->click("Dark");
        old_idle = app.idle_lbl;
        QTRY_VERIFY(old_idle.isNull());
        QCOMPARE(app.idle_lbl->text(), QString("✓  Idle CPU 41 °C"));
        QCOMPARE(app.idle_lbl->text_color(), ui::STATE_COL["good"]);
        QVERIFY(!app.guide_lbl->text().endsWith(QString::fromStdString(App::GUIDE_GENERIC_SUFFIX)));
    }

    // Badge texts are compared with the space on either side that pads them. Only good, warn and
    // bad have a badge of their own; the other verdicts tried here show Done.
    void test_cards_repainted_data() {
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("label");
        testkit::row("passed", "good", "All keys work", " Passed ", "All keys work");
        testkit::row("check", "warn", "Two keys stick", " Check ", "Two keys stick");
        testkit::row("problem", "bad", "Dead pixels", " Problem ", "Dead pixels");
        testkit::row("info is done", "info", "Played", " Done ", "Played");
        // The test gives every result the short text "ok", which stands in when the summary is
        // empty.
        testkit::row("empty summary shows short", "good", "", " Passed ", "ok");
        testkit::row("other word is done", "skipped", "Skipped", " Done ", "Skipped");
    }
    void test_cards_repainted() {
        QFETCH(QString, verdict);
        QFETCH(QString, summary);
        QFETCH(QString, badge);
        QFETCH(QString, label);
        testkit::Sandbox box;
        App app;
        // Card and label hang below app.root in the widget tree, so they are deleted along with
        // it.
        auto* card = new ui::Card(app.root, "Keyboard", ui::C["tests"], "", "keyboard");
        auto* lbl = new ui::Label(card->body, "", ui::font(11));
        card->set_badge("unknown", "Not run");
        // Painting matches cards to results by this key, so it must equal the key used in
        // app.results.
        app.test_cards["keyboard"] = {card, lbl};
        app.results["keyboard"] =
            Rec{{"verdict", verdict.toStdString()}, {"short", "ok"}, {"summary", summary.toStdString()}};
        // A result without a card of its own; painting has to pass over it and still reach the
        // keyboard card.
        app.results["idle"] = Rec{{"verdict", "good"}, {"summary", "no card"}};
        app._paint_test_cards();
        QCOMPARE(card->badge->text(), badge);
        QCOMPARE(lbl->text(), label);
        // A verdict that has no state colour, such as "skipped", falls back to the normal text
        // colour.
        QCOMPARE(lbl->text_color(), ui::STATE_COL.get(verdict.toStdString(), ui::C["text"]));
    }

    void help_button_opens_the_help_page() {
        testkit::Sandbox box;
        App app;
        std::vector<std::pair<std::string, std::string>> opened;
        // The recorder takes the place of the real shell call, so no browser starts during the
        // test. Returning false plays a failed open.
        win::set_shell_recorder([&](const std::string& verb, const std::string& file) {
            opened.emplace_back(verb, file);
            return false;  // no browser: nothing is shown either
        });
        for (QPushButton* b : app.root->findChildren<QPushButton*>())
            if (b->text() == "Get help") QTest::mouseClick(b, Qt::LeftButton);
        // The recorder refers to the local list, so it must be removed before the list goes out of
        // scope.
        win::set_shell_recorder({});
        // Exactly one call, with the verb "open" and the help address.
        QCOMPARE(opened, (std::vector<std::pair<std::string, std::string>>{{"open", ui::HELP_URL}}));
        QVERIFY(vtext::starts_with(ui::HELP_URL, "https://") && vtext::contains(ui::HELP_URL, "/help/"));
    }
};

// Widgets need a QApplication, which this macro makes before the tests run.
QTEST_MAIN(TestWindow)
#include "test_window.moc"
