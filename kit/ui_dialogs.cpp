/*
 * Each function here asks the shared seam first and falls through to a real Qt modal dialog only
 * when the seam is inactive. On the seam path a call records what it was asked, then takes one
 * entry from the front of the queue for its kind of answer, so answers must be queued in the order
 * the questions will come. An empty queue counts as a refusal or a cancel, never as consent.
 */
#include "kit/ui_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace ui {

DialogSeam& dialog_seam() {
    // One instance serves the whole process, so records and unused answers carry over from one
    // call to the next until somebody clears them.
    static DialogSeam seam;
    return seam;
}

void show_box(QWidget* parent, BoxKind kind, const QString& title, const QString& text) {
    DialogSeam& seam = dialog_seam();
    if (seam.active) {
        seam.shown.push_back({kind, title, text});
        return;
    }
    switch (kind) {
        case BoxKind::Info:
            QMessageBox::information(parent, title, text);
            break;
        case BoxKind::Warning:
            QMessageBox::warning(parent, title, text);
            break;
        case BoxKind::Error:
            QMessageBox::critical(parent, title, text);
            break;
    }
}

bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) {
    DialogSeam& seam = dialog_seam();
    if (seam.active) {
        seam.shown.push_back({BoxKind::Info, title, text});
        if (seam.answers.empty()) return false;
        bool a = seam.answers.front();
        seam.answers.pop_front();
        return a;
    }
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool ask_ok_cancel(QWidget* parent, const QString& title, const QString& text) {
    DialogSeam& seam = dialog_seam();
    // Forwards before recording anything, because ask_yes_no both records the question and takes
    // the answer; recording here too would list it twice.
    if (seam.active) return ask_yes_no(parent, title, text);
    return QMessageBox::question(parent, title, text, QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
}

Answer ask_yes_no_cancel(QWidget* parent, const QString& title, const QString& text) {
    DialogSeam& seam = dialog_seam();
    if (seam.active) {
        seam.shown.push_back({BoxKind::Info, title, text});
        if (seam.choices.empty()) return Answer::Cancel;
        Answer a = seam.choices.front();
        seam.choices.pop_front();
        return a;
    }
    // Yes is the default button, while Escape or closing the box yields Cancel, which the last
    // branch below returns.
    auto b = QMessageBox::question(
        parent, title, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    return b == QMessageBox::Yes ? Answer::Yes : b == QMessageBox::No ? Answer::No : Answer::Cancel;
}

bool ask_ok_cancel(QWidget* parent, BoxKind kind, const QString& title, const QString& text) {
    DialogSeam& seam = dialog_seam();
    if (seam.active) {
        seam.shown.push_back({kind, title, text});
        if (seam.answers.empty()) return false;
        bool a = seam.answers.front();
        seam.answers.pop_front();
        return a;
    }
    const QMessageBox::Icon icon = kind == BoxKind::Warning ? QMessageBox::Warning
                                   : kind == BoxKind::Error ? QMessageBox::Critical
                                                            : QMessageBox::Information;
    QMessageBox box(icon, title, text, QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok;
}

std::optional<QString> save_file_name(QWidget* parent, const QString& title, const QString& folder,
                                      const QString& suggested, const QString& filter) {
    DialogSeam& seam = dialog_seam();
    if (seam.active) {
        seam.suggested_names.push_back(suggested);
        if (seam.file_names.empty()) return std::nullopt;
        // The name is copied out before pop_front destroys the entry. A queued nullopt is a
        // scripted cancel and uses up its entry, unlike an empty queue.
        bool chosen = seam.file_names.front().has_value();
        QString name = chosen ? *seam.file_names.front() : QString();
        seam.file_names.pop_front();
        if (!chosen) return std::nullopt;
        return name;
    }
    // With folder "C:/out" and suggestion "a.txt" the dialog starts at "C:/out/a.txt"; without a
    // folder the bare suggestion is passed on.
    QString start = folder.isEmpty() ? suggested : QDir(folder).filePath(suggested);
    QString chosen = QFileDialog::getSaveFileName(parent, title, start, filter);
    if (chosen.isEmpty()) return std::nullopt;
    return chosen;
}

}  // namespace ui
