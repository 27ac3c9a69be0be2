// "Patients": the patient list with its filters, the details and attended runs of the current
// patient, the two diagnoses chosen level by level, insurance and the active flag. Shown
// modally from the main screen; the logic lives in people/Patients.
#pragma once

#include "common/Clock.h"
#include "people/Patients.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableView;
class QTimer;

namespace quorvel::store {
class Database;
}

namespace quorvel::ui {

class PatientTableModel;
class TF_Keyboard;

class TF_PatientsForm : public QDialog {
    Q_OBJECT
public:
    struct Context {
        std::function<store::Database&()> db;
        Clock* clock = nullptr;
        // "Remove Patient" and "Archive Patient" are offered only when the site asks for them.
        bool showArchiveButtons = false;
    };

    explicit TF_PatientsForm(Context context, QWidget* parent = nullptr);
    ~TF_PatientsForm() override;

    // "View Run": opens the previous-runs screen on a run. Until a handler is set the button
    // stays disabled; `allowed` (the Previous Runs right, asked at every opening and every
    // press) keeps it disabled and refused for a user without that right.
    void setViewRunHandler(std::function<void(int runNumber)> handler,
                           std::function<bool()> allowed = {});
    // "Archive Patient" and "Remove Patient" hand over to the extraction; set by the shell.
    void setArchiveHandler(std::function<void(people::PatientFilter)> handler);
    void setRemoveHandler(std::function<void(std::int64_t traineeNumber)> handler);

    // Shows the screen modally (the show steps first).
    void openScreen();
    // The show steps without the modal loop: filter "Active", the list, the first patient.
    void prepareShow();
    void finishShow();

    // --- What the buttons do (public for tests).
    void setFilter(people::PatientFilter filter);
    void RefreshList();
    void selectRow(int row);
    int currentRow() const;
    std::optional<people::PatientDetails> currentPatient() const;
    void typeAheadKey(const QString& key);
    void toggleActive();
    void savePrimary();
    void saveSecondary();
    void saveInsurance();
    void createPatient();
    void viewRun();
    void setInsuranceSourceText(bool text);

    QGroupBox* listGroup() const { return gb_Patients; }
    QTableView* grid() const { return sg_Patients; }
    QListWidget* runsList() const { return lb_Runs; }
    QLabel* runsTotal() const { return lbl_RunsTotal; }
    QLabel* dateAdded() const { return lbl_DateAdded; }
    QLabel* hospitalId() const { return lbl_HospitalID; }
    QComboBox* levelBox(people::Diagnosis which, int level) const;
    QLabel* explanation(people::Diagnosis which) const;
    QComboBox* insuranceList() const { return cb_Insurance; }
    QLineEdit* insuranceText() const { return edt_Insurance; }
    QPushButton* activateButton() const { return btn_Activate; }
    QPushButton* viewRunButton() const { return btn_ViewRun; }
    QPushButton* archiveButton() const { return btn_Archive; }
    QPushButton* removeButton() const { return btn_Remove; }
    people::PatientFilter filter() const { return filter_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct DiagnosisBoxes {
        QComboBox* level[3];
        QLabel* explanation;
    };
    QGroupBox* buildDiagnosis(const char* title, people::Diagnosis which);
    void currentChanged();
    void updateAttendedRuns();
    void DisplayICDInformation();
    void levelChanged(people::Diagnosis which, int level);
    void saveDiagnosis(people::Diagnosis which);
    void showError(const std::string& text);
    store::Database& db() const { return context_.db(); }
    DiagnosisBoxes& boxes(people::Diagnosis which) {
        return which == people::Diagnosis::Primary ? primary_ : secondary_;
    }

    Context context_;
    people::PatientFilter filter_ = people::PatientFilter::Active;
    std::vector<people::AttendedRun> runs_;
    people::TypeAhead typeAhead_;
    bool insuranceTextActive_ = true;
    std::function<void(int)> viewRun_;
    std::function<bool()> viewRunAllowed_;
    bool viewRunAllowed() const { return viewRun_ && (!viewRunAllowed_ || viewRunAllowed_()); }
    std::function<void(people::PatientFilter)> archive_;
    std::function<void(std::int64_t)> remove_;

    PatientTableModel* model_;
    QGroupBox* gb_Patients;
    QTableView* sg_Patients;
    QLabel* lbl_DateAdded;
    QLabel* lbl_HospitalID;
    QListWidget* lb_Runs;
    QLabel* lbl_RunsTotal;
    QPushButton* btn_ViewRun;
    DiagnosisBoxes primary_{};
    DiagnosisBoxes secondary_{};
    QComboBox* cb_Insurance;
    QLineEdit* edt_Insurance;
    QPushButton* btn_Activate;
    QPushButton* btn_Remove;
    QPushButton* btn_Archive;
    TF_Keyboard* keyboard_;
    QTimer* tmr_TypeAhead;
};

} // namespace quorvel::ui
