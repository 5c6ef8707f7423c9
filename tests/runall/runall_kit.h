#pragma once
// Helpers for the run-all tests: a shown main window on a sandboxed profile whose boxes
// and questions the dialog seam answers, the log's lines, the program's open windows by
// name, and pictures of windows for a person to look at (written only when VESK_SHOT_DIR
// names a folder).
#include <string>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QStringList>
#include <QWidget>
#include <QtTest>

#include "app/App.h"
#include "app/ui.h"
#include "kit/ui_dialogs.h"
#include "tests/testkit/app_window.h"
#include "tests/testkit/testkit.h"

namespace runkit {

// A shown main window with the dialog seam answering (see tests/testkit/app_window.h).
using Window = testkit::AppWindow;

// The texts of every box and question the seam recorded.
inline QStringList asked() {
    QStringList out;
    for (const ui::ShownBox& b : ui::dialog_seam().shown) out << b.text;
    return out;
}

// The log's lines that contain `part`.
inline QStringList log_lines(const QString& part) {
    QStringList out;
    const QString all = QString::fromStdString(testkit::read_file(ui::LOG_PATH()));
    for (const QString& l : all.split('\n'))
        if (l.contains(part)) out << l;
    return out;
}

// The visible top-level windows named `name`.
inline QList<QWidget*> windows(const QString& name) {
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible()) out << w;
    return out;
}

// Saves a picture of `w` as <VESK_SHOT_DIR>/<name>.png when that folder is set.
inline void shot(QWidget* w, const QString& name) {
    const QByteArray dir = qgetenv("VESK_SHOT_DIR");
    if (dir.isEmpty() || !w) return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    const QString theme = qgetenv("VESK_SHOT_THEME") == "light" ? "_light" : "";
    w->grab().save(QString::fromLocal8Bit(dir) + "/" + name + theme + ".png");
}

// Saves what a person would see of the main window as <VESK_SHOT_DIR>/<name>.png when that
// folder is set: the main window with the program's other open windows drawn over it
// where they stand.
inline void screen_shot(App& app, const QString& name) {
    const QByteArray dir = qgetenv("VESK_SHOT_DIR");
    if (dir.isEmpty() || !app.root) return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    QPixmap base = app.root->grab();
    QPainter p(&base);
    const QPoint origin = app.root->mapToGlobal(QPoint(0, 0));
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != app.root && w->isVisible()) p.drawPixmap(w->geometry().topLeft() - origin, w->grab());
    p.end();
    const QString theme = qgetenv("VESK_SHOT_THEME") == "light" ? "_light" : "";
    base.save(QString::fromLocal8Bit(dir) + "/" + name + theme + ".png");
}

}  // namespace runkit
