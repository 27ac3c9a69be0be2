// The Exit Program dialog: back to the console, shut the computer down, or (long form only) just
// leave the program.
#pragma once

#include <QDialog>

#include <optional>

class QLabel;
class QPushButton;

namespace quorvel::ui {

enum class ExitChoice { Exit, Shutdown, Cancel };

class TF_ShutDown : public QDialog {
    Q_OBJECT
public:
    explicit TF_ShutDown(QWidget* parent = nullptr);

    // Long form: all three choices; short form: no "Exit".
    void setLongForm(bool longForm);
    bool longForm() const { return longForm_; }
    ExitChoice choice() const { return choice_; }

    // Shows the dialog modally and returns the choice; the short form never returns Exit.
    static ExitChoice ShowExitProgramDialog(bool longForm, QWidget* parent = nullptr);
    // Test seam: the next ShowExitProgramDialog answers this without showing anything (subject
    // to the same rule: Exit in the short form becomes Cancel).
    static void setNextChoice(ExitChoice choice);

private:
    void choose(ExitChoice c);

    bool longForm_ = true;
    ExitChoice choice_ = ExitChoice::Cancel;
    QPushButton* btn_Cancel;
    QPushButton* btn_Shutdown;
    QPushButton* btn_Exit;
    QLabel* lbl_ExitHint;
};

} // namespace quorvel::ui
