// Every symbol the program writes in its texts must come out as a glyph, in the text font
// or in a fallback the system has: a missing font shows an empty box in its place.
#include <QRawFont>
#include <QTextLayout>
#include <QtTest>

#include "kit/ui_fonts.h"
#include "kit/ui_theme.h"
#include "tests/testkit/rows.h"

class TestGlyphs : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        ui::apply_theme("dark");
        ui::install_fonts();
    }

    void every_symbol_has_a_glyph_data() {
        QTest::addColumn<QString>("text");
        // Step titles of the run-all status window.
        for (const char* t : {"🔥", "💽", "🔋", "🔌", "🔊", "🎙", "🔈"}) testkit::row(t, QString::fromUtf8(t));
        // Marks, bullets, arrows and units elsewhere.
        for (const char* t : {"·", "…", "—", "°", "✓", "●", "×", "⚠", "•", "✕", "→", "←",
                              "▶", "▮", "▯", "▾", "▸", "■", "⏎", "↑", "↓", "Ω", "±"})
            testkit::row(t, QString::fromUtf8(t));
    }
    void every_symbol_has_a_glyph() {
        QFETCH(QString, text);
        for (bool bold : {false, true}) {
            QTextLayout layout(text, ui::qfont(ui::font(12, bold)));
            layout.beginLayout();
            layout.createLine();
            layout.endLayout();
            const QList<QGlyphRun> runs = layout.glyphRuns();
            QVERIFY(!runs.isEmpty());
            for (const QGlyphRun& run : runs)
                for (quint32 glyph : run.glyphIndexes())
                    QVERIFY2(glyph != 0, qPrintable(text + " has no glyph in " + run.rawFont().familyName()));
        }
    }
};

QTEST_MAIN(TestGlyphs)
#include "test_glyphs.moc"
