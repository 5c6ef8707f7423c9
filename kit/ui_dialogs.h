#pragma once
// Modal dialogs of the program (message boxes, questions, the save dialog), with one seam
// so tests never block: while the seam is active, boxes are recorded instead of shown and
// questions and file dialogs take their answers from queues.
#include <deque>
#include <optional>
#include <vector>

#include <QString>

class QWidget;

namespace ui {

enum class BoxKind { Info, Warning, Error };
// The answer to a Yes/No/Cancel question (closing the box is Cancel).
enum class Answer { Yes, No, Cancel };

struct ShownBox {
    BoxKind kind;
    QString title;
    QString text;
};

struct DialogSeam {
    bool active = false;
    std::vector<ShownBox> shown;                    // every box, question and file dialog asked for
    std::deque<bool> answers;                       // next answers to questions (none left: false)
    std::deque<Answer> choices;                     // next answers to Yes/No/Cancel (none left: Cancel)
    std::deque<std::optional<QString>> file_names;  // next file dialog results (none left: cancelled)
    std::vector<QString> suggested_names;           // the names the file dialogs suggested
};
DialogSeam& dialog_seam();

// A modal message box owned by `parent` with one OK button.
void show_box(QWidget* parent, BoxKind kind, const QString& title, const QString& text);
// A modal yes/no question; true for yes.
bool ask_yes_no(QWidget* parent, const QString& title, const QString& text);
// A modal OK/Cancel question; true for OK. The seam answers it as a yes/no question.
bool ask_ok_cancel(QWidget* parent, const QString& title, const QString& text);
// The same with the icon of `kind` (a warning, say); true only for OK (closing the box cancels).
bool ask_ok_cancel(QWidget* parent, BoxKind kind, const QString& title, const QString& text);
// A modal Yes/No/Cancel question.
Answer ask_yes_no_cancel(QWidget* parent, const QString& title, const QString& text);
// The save dialog; the chosen path, or nothing when cancelled.
std::optional<QString> save_file_name(QWidget* parent, const QString& title, const QString& folder,
                                      const QString& suggested, const QString& filter);

}  // namespace ui
