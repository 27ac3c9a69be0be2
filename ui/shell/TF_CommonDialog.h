// The shared message dialog: errors, questions and notices, title and text translated into the
// current language. Tests give it the next answer instead of a finger.
#pragma once

#include <QDialog>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace quorvel::ui {

class TF_CommonDialog : public QDialog {
    Q_OBJECT
public:
    enum Result { kOk = 1, kCancel = 2, kYes = 6, kNo = 7 };

    explicit TF_CommonDialog(QWidget* parent = nullptr);

    // The one dialog of the program.
    static TF_CommonDialog& instance();

    // Each prepares the dialog (buttons, picture, translated title and text); exec() shows it.
    void ShowError(const QString& title, const QString& text);
    void ShowConfirm(const QString& title, const QString& text);
    // The detail is appended untranslated.
    void ShowConfirmWithDetail(const QString& title, const QString& text, const QString& detail);
    void ShowInfo(const QString& title, const QString& text);
    // An error whose text is not one of the program's own (a system or database message): only
    // the title is translated.
    void ShowErrorDetail(const QString& title, const QString& detail);

    // Prepare and show in one call; return the result.
    static int Error(const QString& title, const QString& text);
    static bool Confirm(const QString& title, const QString& text);
    static int Info(const QString& title, const QString& text);

    int exec() override;
    // Shows the prepared dialog without waiting for an answer (the run goes on meanwhile). The
    // test seams below answer it as they answer exec().
    void showWithoutBlocking();

    // Test seam: the next exec() returns this answer at once without showing anything.
    static void setNextAnswer(int answer);
    // Test seam: called (instead of showing) when exec() runs with no answer set; returns the
    // answer. Tests use it to fail on a message they did not expect.
    static void setUnansweredHandler(std::function<int(const QString&, const QString&)> handler);
    // The translated title and text of the last dialog prepared.
    QString shownTitle() const;
    QString shownText() const;

private:
    enum class Picture { Information, Error, Question };
    void prepare(const QString& title, const QString& text, Picture picture, bool yesNo);
    std::optional<int> seamAnswer();
    void centre();

    QLabel* lbl_Title;
    QLabel* img_Picture;
    QLabel* lbl_Message;
    QPushButton* btn_OK;
    QPushButton* btn_Yes;
    QPushButton* btn_No;
    QPushButton* btn_Cancel;
};

} // namespace quorvel::ui
