// The Tests tab: its ten cards in two rows, their buttons and badges, the stress card, the
// run-all bar, every published field, and what a theme switch keeps.
#include <QGridLayout>
#include <QtTest>

#include "app/App.h"
#include "app/ui.h"
#include "runall/vesk_health_auto.h"
#include "tests/handson/handson_kit.h"
#include "tests/testkit/rows.h"

namespace {

// Builds an App window for each test and reads its Tests tab back: where the cards stand, what
// their buttons, badges and lines show, and what is left after a rebuild or a theme switch. This
// list ties the tests together, because a key's index gives the card's grid cell and also its
// title in kTitles, so both lists must keep the same order. Tests that measure positions or text
// call show_tests first, since a tab that is not in front may not be laid out yet. Palette colours
// are looked up in ui::C when they are compared, so they follow the current theme.
const QStringList kKeys = {"screen",  "speakers", "mic", "camera", "keyboard",
                           "battery", "charger",  "cpu", "gpu",    "surface"};

// The grid cell of a card.
QPoint cell_of(QWidget* card) {
    // Asks the layout and not the geometry, so it works before the tab has been shown. The card's
    // parent must have a grid layout. A card that the grid does not hold leaves both values at -1.
    // The point is column first, then row.
    auto* g = qobject_cast<QGridLayout*>(card->parentWidget()->layout());
    int row = -1, col = -1, rs = 0, cs = 0;
    g->getItemPosition(g->indexOf(card), &row, &col, &rs, &cs);
    return QPoint(col, row);
}

// The buttons must still exist: a QPointer turns null once its button is deleted, as happens in a
// rebuild.
QStringList labels(const std::vector<QPointer<ui::Button>>& btns) {
    QStringList out;
    for (const auto& b : btns) out << b->text();
    return out;
}

// The wait gives the event loop time to lay out the tab that has just come to the front.
void show_tests(App& app) {
    app.tabs->set("Tests");
    QTest::qWait(50);
}

// One title for each key, in the order of kKeys.
const QStringList kTitles = {"Screen (dead pixels)",
                             "Speakers",
                             "Microphone",
                             "Camera",
                             "Keyboard",
                             "Battery drain",
                             "Charger (adapter)",
                             "Processor cooling",
                             "Graphics stress",
                             "Bad sectors (storage)"};

// Whether a label has the room for all of its text, laid out as it lays it out.
bool shows_whole(const QLabel* l) {
    // Measures the text as wrapped to the label's own width, with the label's own alignment.
    // Height shows whether there are too many lines. Width has to be checked as well, because a
    // single long word does not wrap and can stick out.
    const QRect box = l->contentsRect();
    const int flags = int(l->alignment()) | (l->wordWrap() ? int(Qt::TextWordWrap) : 0);
    const QRect need = l->fontMetrics().boundingRect(box, flags, l->text());
    return need.width() <= box.width() && need.height() <= box.height();
}

}  // namespace

class TestTestsTab : public QObject {
    Q_OBJECT
  private slots:
    void first_start() {
        handkit::Window w;
        App& app = w.app;
        QCOMPARE(app.test_cards.size(), std::size_t(10));
        for (int i = 0; i < kKeys.size(); ++i) {
            const std::string key = kKeys[i].toStdString();
            auto& [card, result] = app.test_cards.at(key);
            QVERIFY(card && result);
            // Ten cards in rows of five: index 7, cpu, belongs in column 7 % 5 = 2 of row 7 / 5 =
            // 1, both counted from 0.
            QCOMPARE(cell_of(card), QPoint(i % 5, i / 5));
            QCOMPARE(card->badge->text(), QString(" Not run "));
            QCOMPARE(card->badge->fill(), ui::C["panel2"]);
            QCOMPARE(card->badge->text_color(), ui::C["muted"]);
            QCOMPARE(result->text(), QString("Not run yet"));
            QCOMPARE(result->text_color(), ui::C["muted"]);
        }
        // Checked before the lines below use these fields, so a missing one fails the test and
        // does not crash it.
        for (QWidget* f : {(QWidget*)app.runall_btn, (QWidget*)app.quick_btn, (QWidget*)app.runall_lbl,
                           (QWidget*)app.c_stress, (QWidget*)app.stress_stop, (QWidget*)app.stress_lbl,
                           (QWidget*)app.stress_chart})
            QVERIFY(f);
        QCOMPARE(app.runall_btn->text(), QString("▶  Run all tests"));
        QCOMPARE(app.runall_btn->style_opts().fill, ui::C["tests"]);
        QCOMPARE(app.quick_btn->text(), QString("Quick check · 3 min"));
        QVERIFY(app.quick_btn->isEnabled());
        QCOMPARE(app.runall_lbl->text(),
                 QString("Questions close by themselves after 10 seconds if nobody answers."));
        QCOMPARE(app.stress_lbl->text(), QString("Start a processor or graphics test to see it here."));
        QVERIFY(!app.stress_stop->isEnabled());
        QCOMPARE(app.stress_chart->cfg_height(), 140);
        QCOMPARE(app.c_stress->title_lbl->text(), QString("Live during stress tests"));
    }

    void buttons_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QString>("colour");  // the first button's fill
        testkit::row("screen", "screen", QStringList{"Run test"}, "#8B5CF6");
        testkit::row("speakers", "speakers", QStringList{"Left", "Right", "Both"}, "#14B8A6");
        testkit::row("mic", "mic", QStringList{"Record"}, "#84CC16");
        testkit::row("camera", "camera", QStringList{"Open camera"}, "#F59E0B");
        testkit::row("keyboard", "keyboard", QStringList{"Run test"}, "#EC4899");
        testkit::row("battery", "battery", QStringList{"Check now"}, "battery");
        testkit::row("charger", "charger", QStringList{"Check now"}, "#F97316");
        testkit::row("cpu", "cpu", QStringList{"Run 60 s", "5 min", "Stop"}, "cpu");
        testkit::row("gpu", "gpu", QStringList{"Run 60 s", "10 min", "Stop"}, "gpu");
        testkit::row("surface", "surface", QStringList{"Quick 1 min", "Full", "Stop"}, "drives");
    }
    void buttons() {
        QFETCH(QString, key);
        QFETCH(QStringList, labels);
        QFETCH(QString, colour);
        handkit::Window w;
        App& app = w.app;
        const auto& btns = app.test_btns.at(key.toStdString());
        // The fetched variable hides the helper of the same name, so the leading :: is needed to
        // reach the function.
        QCOMPARE(::labels(btns), labels);
        // A value such as #F97316 is taken as it stands, while one such as battery names an entry
        // of the palette.
        const std::string fill = colour.startsWith('#') ? colour.toStdString() : ui::C[colour.toStdString()];
        for (std::size_t j = 0; j < btns.size(); ++j) {
            ui::Button* b = btns[j];
            const bool stop = b->text() == "Stop";
            // The cards have either one button, 104 wide, or three, each 70 wide.
            QCOMPARE(b->width(), btns.size() > 2 ? 70 : 104);
            QCOMPARE(b->height(), 30);
            QCOMPARE(b->isEnabled(), !stop);
            // Stop has the panel colour, the first button carries the card's own colour, and any
            // other button is plain again. For cpu that means a coloured Run 60 s beside a plain 5
            // min and a plain Stop.
            QCOMPARE(b->style_opts().fill, stop ? ui::C["panel2"] : j == 0 ? fill : ui::C["panel2"]);
            QCOMPARE(b->style_opts().text_color, stop || j == 0 ? std::string("#FFFFFF") : ui::C["text"]);
            QCOMPARE(b->style_opts().hover, stop ? std::string("#B91C1C") : ui::C["line"]);
        }
    }

    void stress_warning_stands_above_the_live_line() {
        handkit::Window w;
        App& app = w.app;
        show_tests(app);
        // Stays null if no label starts with the sign, and the QVERIFY below catches that before
        // the pointer is used.
        ui::Label* warn = nullptr;
        for (ui::Label* l : app.c_stress->body->findChildren<ui::Label*>())
            if (l->text().startsWith("⚠")) warn = l;
        QVERIFY(warn);
        QCOMPARE(
            warn->text(),
            QString("⚠  Stress tests heat the laptop on purpose. 60 seconds is enough; don't repeat them "
                    "over and over on a used laptop. They stop themselves at 98 °C (processor) and 92 °C "
                    "(graphics)."));
        // y() counts from a widget's own parent, so the positions are mapped to the card's body
        // before they are compared.
        const QWidget* body = app.c_stress->body;
        const int warn_y = warn->mapTo(body, QPoint(0, 0)).y();
        QVERIFY(warn_y < app.stress_lbl->mapTo(body, QPoint(0, 0)).y());
        QVERIFY(warn_y < app.stress_stop->mapTo(body, QPoint(0, 0)).y());
        QVERIFY(app.stress_lbl->mapTo(body, QPoint(0, 0)).y() <
                app.stress_chart->mapTo(body, QPoint(0, 0)).y());
    }

    // Literal colours stay, palette colours follow the theme; every field is new, and the
    // stored verdicts come back on their cards.
    void theme_switch_keeps_results() {
        handkit::Window w;
        App& app = w.app;
        show_tests(app);
        handkit::shot(app.root, "tests_tab_dark");
        app._set_test("screen", "good", "No dead pixels seen", "8 of 8 colour screens checked · fine");
        app._set_test("speakers", "bad", "Problem heard", "");
        app._set_test("keyboard", "warn", "79 of 84 keys work", "79 of 84 keys work · not pressed: A");
        app._set_test("charger", "unknown", "not reported", "");
        // Neither of these two keys has a card among the ten, so the rebuild has to cope with
        // stored results that have nowhere to be shown.
        app.results["cells"] = Rec{{"verdict", "bad"}, {"short", "weak"}, {"summary", "A cell is weak."}};
        app.results["idle"] = Rec{{"verdict", "warn"}, {"short", "warm"}, {"summary", "Warm at idle."}};
        handkit::shot(app.root, "tests_tab_dark_results");

        const std::string dark_cpu = ui::C["cpu"];
        // A QPointer turns null when its widget is deleted, which shows that the old card is
        // really gone and not just hidden.
        QPointer<ui::Card> old_card = app.test_cards.at("screen").first;
        QPointer<ui::Button> old_run = app.runall_btn;
        app._set_theme("light");
        // Deletion may wait for the event loop, so this polls. Once the old card has gone, the old
        // button must have gone too.
        QTRY_VERIFY(old_card.isNull());
        QVERIFY(old_run.isNull());
        QVERIFY(app.runall_btn && app.c_stress && app.stress_chart);
        QCOMPARE(app.tabs->get(), std::string("Tests"));
        // Without this difference the next comparison would prove nothing, as a button that kept
        // its dark colour would match as well.
        QVERIFY(ui::C["cpu"] != dark_cpu);
        QCOMPARE(app.test_btns.at("cpu")[0]->style_opts().fill, ui::C["cpu"]);
        QCOMPARE(app.test_btns.at("screen")[0]->style_opts().fill, std::string("#8B5CF6"));

        struct Want {
            const char* key;
            const char* badge;
            const char* line;
            const char* state;
        };
        // The line shows the summary where there is one and otherwise the short text, as for
        // speakers and charger, which were stored with an empty summary.
        for (const Want& want : {Want{"screen", " Passed ", "8 of 8 colour screens checked · fine", "good"},
                                 Want{"speakers", " Problem ", "Problem heard", "bad"},
                                 Want{"keyboard", " Check ", "79 of 84 keys work · not pressed: A", "warn"},
                                 Want{"charger", " Done ", "not reported", "unknown"}}) {
            auto& [card, label] = app.test_cards.at(want.key);
            QCOMPARE(card->badge->text(), QString(want.badge));
            QCOMPARE(label->text(), QString(want.line));
            QCOMPARE(label->text_color(), ui::STATE_COL[want.state]);
        }
        // The other six cards got no result and must come back unmarked.
        for (const char* untouched : {"mic", "camera", "battery", "cpu", "gpu", "surface"})
            QCOMPARE(app.test_cards.at(untouched).first->badge->text(), QString(" Not run "));
        QTest::qWait(50);
        handkit::shot(app.root, "tests_tab_light_results");
    }

    // At the window's default size every card shows its whole title, whatever its badge
    // reads: beside the icon, on a second line when one is not enough, clear of the badge.
    void titles_show_whole_data() {
        // The badge's word decides how much room is left for the title, so the rows try words of
        // different length.
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("badge");
        testkit::row("not run", "unknown", "Not run");
        testkit::row("running", "info", "Running");
        testkit::row("recording", "info", "Recording");
        testkit::row("problem", "bad", "Problem");
    }
    void titles_show_whole() {
        QFETCH(QString, state);
        QFETCH(QString, badge);
        handkit::Window w;  // 1320 x 880, the default size on a 1920 x 1080 screen
        App& app = w.app;
        // Makes sure that the room is measured at the default size. In a larger window a title
        // could fit here and still be cut off for the user.
        QCOMPARE(App::window_geometry(QRect(0, 0, 1920, 1080)).size(), app.root->size());
        show_tests(app);
        for (int i = 0; i < kKeys.size(); ++i) {
            ui::Card* card = app.test_cards.at(kKeys[i].toStdString()).first;
            card->set_badge(state.toStdString(), badge.toStdString());
        }
        // The titles get their new room only when the layout has run, so measuring waits for a
        // second loop, after all badges have changed.
        QTest::qWait(50);
        for (int i = 0; i < kKeys.size(); ++i) {
            ui::Card* card = app.test_cards.at(kKeys[i].toStdString()).first;
            const ui::Label* title = card->title_lbl;
            QCOMPARE(title->text(), kTitles[i]);
            // The title goes along as the message, because a failure inside the loop would not
            // tell which of the ten cards it was.
            QVERIFY2(shows_whole(title), qPrintable(kTitles[i]));
            QVERIFY2(!title->geometry().intersects(card->badge->geometry()), qPrintable(kTitles[i]));
            // The title's lower edge is mapped into the card, so that a title of two lines can be
            // checked against the top of the text below it.
            QVERIFY2(title->mapTo(card, QPoint(0, title->height())).y() <= card->sub->y(),
                     qPrintable(kTitles[i]));
        }
        // Row names such as not run contain spaces, which become underscores in the picture's
        // name.
        handkit::shot(app.root, "tests_tab_titles_" + QString(QTest::currentDataTag()).replace(' ', '_'));
    }

    void run_all_bar_of_an_active_run() {
        handkit::Window w;
        App& app = w.app;
        // Only the flag is set and no run is started: the rebuild has to take the state of the bar
        // from it.
        app.runner->active = true;  // a run goes on while the window is rebuilt
        app._rebuild();
        QCOMPARE(app.runall_btn->text(), QString("Stop"));
        QCOMPARE(app.runall_btn->style_opts().fill, ui::C["bad"]);
        QVERIFY(!app.quick_btn->isEnabled());
        // Cleared again before the window is destroyed, as no run is really going on.
        app.runner->active = false;
    }

    void full_scan_shows_the_storage_tab() {
        handkit::Window w;
        App& app = w.app;
        show_tests(app);
        // Index 1 is Full, between Quick 1 min and Stop. The change of tab is expected as soon as
        // invoke returns, so there is no wait.
        app.test_btns.at("surface")[1]->invoke();
        QCOMPARE(app.tabs->get(), std::string("Storage"));
    }
};

// Labels, layouts and fonts are measured here, so the tests need the full GUI application object.
QTEST_MAIN(TestTestsTab)
#include "test_tests_tab.moc"
