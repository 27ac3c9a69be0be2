// "Run Information", the first step of opening a run: who is in the chamber and the run's note.
#pragma once

#include "app/SessionQuestions.h"
#include "common/Clock.h"
#include "people/RunSetup.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace quorvel::store {
class Database;
}

namespace quorvel::ui {

class TF_RunInformationForm : public QDialog {
    Q_OBJECT
public:
    TF_RunInformationForm(store::Database& db, int runNumber,
                          const std::vector<std::string>& predefinedNotes, Clock& clock,
                          QWidget* parent = nullptr);

    std::optional<app::RunInformationAnswer> ask();

    void PreparePatientList();
    // ">" and "<".
    void addSelected();
    void removeSelected();
    void createPatient();
    // Type-ahead: one key typed into the available list.
    void typeAhead(QChar key);
    void setNoteSourcePredefined(bool predefined);

    QListWidget* availableList() const { return traineesAvailableLB; }
    QListWidget* chamberList() const { return chamberTraineesLB; }
    QLineEdit* noteBox() const { return descriptionEB; }
    QListWidget* predefinedList() const { return cb_PredefinedNote; }
    QPushButton* okButton() const { return btn_OK; }

    // Test seam: the next ask() hands the prepared form to this instead of showing it; true
    // means OK (honoured only while OK is enabled).
    static void setAutoAnswer(std::function<bool(TF_RunInformationForm&)> answer);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateOk();

    store::Database& db_;
    Clock& clock_;
    int runNumber_;
    people::ChamberList chamber_;
    std::vector<people::ChamberEntry> available_;
    QLabel* lbl_Available;
    QListWidget* traineesAvailableLB;
    QListWidget* chamberTraineesLB;
    QLineEdit* descriptionEB;
    QListWidget* cb_PredefinedNote;
    QPushButton* btn_Add;
    QPushButton* btn_Remove;
    QPushButton* btn_OK;
    bool predefinedActive_ = false;
    QString typed_;
    QElapsedTimer typedSince_;
};

} // namespace quorvel::ui
