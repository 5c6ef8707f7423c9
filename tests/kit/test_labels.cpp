// Labels measure their text once and keep the size: the sizes they report must be those a
// plain QLabel with the same text, font, alignment and margins reports, and must follow
// every change of those.
#include <QtTest>

#include "kit/ui_controls.h"
#include "kit/ui_theme.h"
#include "tests/testkit/rows.h"

namespace {

// A plain QLabel set up as `label` is.
std::unique_ptr<QLabel> twin_of(const ui::Label& label) {
    // The twin copies the label as it is now and does not follow it, so a new one is needed after
    // a change. Word wrap is not copied: tests of wrapped labels turn it on themselves.
    auto q = std::make_unique<QLabel>(label.text());
    // By default QLabel guesses the format and could read a text as markup, which would measure
    // differently.
    q->setTextFormat(Qt::PlainText);
    q->setFont(label.font());
    q->setAlignment(label.alignment());
    q->setContentsMargins(label.contentsMargins());
    // The limits count too: QLabel raises its hints to the minimum size, so a fixed height of 40
    // shows in them.
    q->setMinimumSize(label.minimumSize());
    q->setMaximumSize(label.maximumSize());
    return q;
}

}  // namespace

class TestLabels : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        // Text sizes depend on the fonts, so these are installed before the first label is
        // measured.
        ui::apply_theme("dark");
        ui::install_fonts();
    }

    void one_line_sizes_match_qlabel_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<int>("align");
        QTest::addColumn<QMargins>("margins");
        QTest::addColumn<int>("fixed_height");
        // Alignment travels through the table as an int and is turned back into flags in the test.
        // A fixed_height of 0 leaves the height free.
        const int left = Qt::AlignLeft | Qt::AlignVCenter;
        testkit::row("plain", "Reading the hardware…", 11, false, left, QMargins(), 0);
        testkit::row("bold title", "Ombrel", 17, true, left, QMargins(), 0);
        testkit::row("empty", "", 12, true, left, QMargins(), 0);
        testkit::row("badge with inner space", " Passed ", 10, true, int(Qt::AlignCenter),
                     QMargins(8, 0, 8, 0), 22);
        testkit::row("banner", "✓  No problems found", 12, true, left, QMargins(12, 0, 12, 0), 30);
        testkit::row("right aligned", "1,234 MB", 11, false, int(Qt::AlignRight | Qt::AlignVCenter),
                     QMargins(0, 2, 0, 2), 0);
        testkit::row("tab inside", "a\tb", 11, false, left, QMargins(), 0);
        testkit::row("glyph", "●", 13, false, left, QMargins(), 0);
        // Nothing wraps here, yet the line break in the text still has to count as a second line.
        testkit::row("two lines", "first\nsecond line", 11, false, left, QMargins(), 0);
        testkit::row("carriage return", "a\r\nb", 11, false, left, QMargins(), 0);
        testkit::row("bottom centred", "Tests done", 14, true, int(Qt::AlignBottom | Qt::AlignHCenter),
                     QMargins(3, 1, 3, 1), 40);
    }
    void one_line_sizes_match_qlabel() {
        QFETCH(QString, text);
        QFETCH(int, size);
        QFETCH(bool, bold);
        QFETCH(int, align);
        QFETCH(QMargins, margins);
        QFETCH(int, fixed_height);
        QWidget parent;
        ui::Label label(&parent, text.toStdString(), ui::font(size, bold));
        label.setAlignment(Qt::Alignment(align));
        label.setContentsMargins(margins);
        if (fixed_height) label.setFixedHeight(fixed_height);
        // Made last, because it takes its margins and limits from the finished label.
        auto twin = twin_of(label);
        QCOMPARE(label.sizeHint(), twin->sizeHint());
        QCOMPARE(label.minimumSizeHint(), twin->minimumSizeHint());
    }

    void wrapped_minimum_matches_qlabel_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("wrap");
        QTest::addColumn<QMargins>("margins");
        testkit::row("one word", "Reading…", 120, QMargins());
        testkit::row("long row value", "Intel Core i5-8250U CPU @ 1.60GHz · 4 cores / 8 threads", 380,
                     QMargins());
        testkit::row("explanation", "Full-charge capacity is 85% of the design capacity; the battery is fine",
                     120, QMargins(0, 2, 0, 2));
        testkit::row("two lines", "first line\nsecond, longer line", 900, QMargins(4, 0, 4, 0));
        testkit::row("long word", "Supercalifragilisticexpialidocious and more", 90, QMargins());
        testkit::row("tabs", "Key\tvalue\tmore words to wrap here", 120, QMargins());
    }
    void wrapped_minimum_matches_qlabel() {
        QFETCH(QString, text);
        QFETCH(int, wrap);
        QFETCH(QMargins, margins);
        QWidget parent;
        ui::Label label(&parent, text.toStdString(), ui::font(11));
        label.setContentsMargins(margins);
        label.set_wrap(wrap);
        auto twin = twin_of(label);
        twin->setWordWrap(true);
        // sizeHint is not compared here: the label bases it on its wrap length, which a plain
        // QLabel does not have.
        QCOMPARE(label.minimumSizeHint(), twin->minimumSizeHint());
        // Widths beyond the wrap length are answered as for that length: with a wrap of 120,
        // asking for 150 must give the twin's height at 120. With a wrap of 380, 150 is compared
        // as it is.
        for (int w : {60, 150, wrap})
            QCOMPARE(label.heightForWidth(w), twin->heightForWidth(std::min(w, wrap)));
        // The label has been measured by now, so this fails if set_text leaves the old sizes in
        // place.
        label.set_text("changed");
        twin->setText("changed");
        QCOMPARE(label.minimumSizeHint(), twin->minimumSizeHint());
        label.setMinimumWidth(70);
        twin = twin_of(label);  // QLabel keeps its measured sizes when only its minimum changes
        twin->setWordWrap(true);
        QCOMPARE(label.minimumSizeHint(), twin->minimumSizeHint());
        QCOMPARE(label.heightForWidth(40), twin->heightForWidth(40));
    }

    // A kept size is dropped by every change that changes the text's size.
    void kept_size_follows_changes() {
        QWidget parent;
        ui::Label label(&parent, "Check", ui::font(11));
        // Measuring before each change matters: without a kept size there would be nothing stale
        // to catch.
        const QSize first = label.sizeHint();
        label.set_text("Check again, longer");
        // Checked apart from the twin, which copies the label's text and would agree even if
        // set_text had done nothing.
        QVERIFY(label.sizeHint().width() > first.width());
        QCOMPARE(label.sizeHint(), twin_of(label)->sizeHint());
        label.setFont(ui::qfont(ui::font(17, true)));
        QCOMPARE(label.sizeHint(), twin_of(label)->sizeHint());
        label.setContentsMargins(8, 0, 8, 0);
        QCOMPARE(label.sizeHint(), twin_of(label)->sizeHint());
        label.setFixedHeight(40);
        // Relies on one line at size 17 being lower than 40, so that the fixed height decides.
        QCOMPARE(label.sizeHint().height(), 40);
        QCOMPARE(label.minimumSizeHint(), twin_of(label)->minimumSizeHint());
    }

    // A wrapped label: one line as wide as its text, up to the wrap length, and the height
    // that length needs; its kept size follows a new text and a new length.
    void wrapped_size_follows_text_and_length() {
        QWidget parent;
        ui::Label label(&parent, "Short", ui::font(11));
        label.set_wrap(120);
        const QSize one_line = label.sizeHint();
        // The wrap length is a limit, not a width: a short text keeps its own.
        QVERIFY(one_line.width() < 120);
        label.set_text("A much longer explanation that cannot fit on one line of this label");
        const QSize wrapped = label.sizeHint();
        QVERIFY(wrapped.width() <= 120 && wrapped.width() > one_line.width());
        // More than twice the height of one line means at least three lines.
        QVERIFY(wrapped.height() > 2 * one_line.height());
        label.set_wrap(400);
        QVERIFY(label.sizeHint().width() > 120);
        // Longer lines mean fewer of them, so the height kept for a length of 120 must not
        // survive.
        QVERIFY(label.sizeHint().height() < wrapped.height());
        // A length of 0 turns wrapping off, so this twin is compared without word wrap.
        label.set_wrap(0);
        QCOMPARE(label.sizeHint(), twin_of(label)->sizeHint());
    }
};

QTEST_MAIN(TestLabels)
#include "test_labels.moc"
