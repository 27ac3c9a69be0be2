// The modal steps of opening a run as the console shows them: Run Information (with Create
// Patient), Open Profile (list, preview chart and table), the check list and the treatment
// options. `ConsoleQuestions` answers the session flow's questions with them.
#pragma once

#include "app/SessionQuestions.h"
#include "common/Clock.h"
#include "people/RunSetup.h"
#include "profiles/ProfileStore.h"
#include "profiles/SegmentMath.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTimer;

namespace quorvel::store {
class Database;
}
namespace quorvel::people {
class Users;
}

namespace quorvel::ui {

class ProfilePreviewChart;

// "Run Information": who is in the chamber and the run's note.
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

// "Create Patient": hospital ID and identifier of a new patient.
class TF_CreateTraineeForm : public QDialog {
    Q_OBJECT
public:
    TF_CreateTraineeForm(store::Database& db, Clock& clock, QWidget* parent = nullptr);
    // True when the patient was stored.
    bool ask();
    // OK: stores the patient when both boxes are filled, else focuses the empty one.
    bool tryAccept();
    QLineEdit* hospitalIdBox() const { return edt_HospitalID; }
    QLineEdit* identifierBox() const { return edt_Identifier; }

    static void setAutoAnswer(std::function<bool(TF_CreateTraineeForm&)> answer);

private:
    store::Database& db_;
    Clock& clock_;
    QLineEdit* edt_HospitalID;
    QLineEdit* edt_Identifier;
};

// "Open Profile": the profiles, a preview of the selected one, OK/Cancel/Delete.
class TF_OpenProfileForm : public QDialog {
    Q_OBJECT
public:
    TF_OpenProfileForm(store::Database& db, profiles::DisplayScale scale, int ventLow,
                       bool deleteRight, std::optional<std::int64_t> preselect,
                       QWidget* parent = nullptr);

    std::optional<app::ProfileChoice> ask();
    // Selects a profile by name (ignoring case); false when there is none.
    bool selectProfile(const QString& name);
    void deleteSelected();
    std::optional<app::ProfileChoice> selected() const;

    QListWidget* profileList() const { return lb_Profiles; }
    QTableWidget* segmentTable() const { return tbl_Segments; }
    int previewPointCount() const;
    // The pressure axis's range and the time axis's labels of the preview chart.
    std::pair<double, double> previewPressureRange() const;
    QStringList previewTimeLabels() const;
    // "Graph View" / "Table View".
    void showTable(bool table);
    bool tableShown() const;

    static void setAutoAnswer(std::function<bool(TF_OpenProfileForm&)> answer);

    // The move mode (the editor's "Move"): "Move" copies the selected profile into another
    // database file of the same layout opened with the same key, as a save there would,
    // replacing a profile of the same name; "Close" ends the dialog. The source keeps the profile.
    struct MoveTarget {
        std::string destinationPath;
        std::string key;
        std::function<profiles::SaveStamp()> stamp;
    };
    void setMoveMode(MoveTarget target);
    // Moves the selected profile; a failure is shown and false returned.
    bool moveSelected();

private:
    void fill(std::optional<std::int64_t> select);
    void showPreview();

    store::Database& db_;
    profiles::DisplayScale scale_;
    int ventLow_;
    std::vector<std::pair<std::int64_t, std::string>> profiles_;
    QListWidget* lb_Profiles;
    QTableWidget* tbl_Segments;
    ProfilePreviewChart* chart_;
    QLabel* lbl_Description;
    QLabel* lbl_CreatedBy;
    QLabel* lbl_CreationDate;
    QLabel* lbl_ModifiedBy;
    QLabel* lbl_ModificationDate;
    QPushButton* btn_GraphView;
    QPushButton* btn_TableView;
    QStackedWidget* stk_Preview;
    QPushButton* btn_OK;
    QPushButton* btn_Delete;
    QPushButton* btn_Cancel;
    QPushButton* btn_Move;
    QPushButton* btn_Close;
    QLabel* lbl_Title;
    std::optional<MoveTarget> move_;
};

// The console's answers to the session's questions.
class ConsoleQuestions final : public app::SessionQuestions {
public:
    struct Context {
        std::function<store::Database&()> db;
        std::function<profiles::DisplayScale()> scale;
        int ventLow = 90;
        std::vector<std::string> predefinedNotes;
        const people::Users* users = nullptr;
        QWidget* parent = nullptr;
        // The date a patient created here is added on (the system clock when not given).
        Clock* clock = nullptr;
    };
    explicit ConsoleQuestions(Context context) : ctx_(std::move(context)) {}

    std::optional<app::RunInformationAnswer> RunInformation(int runNumber) override;
    std::optional<app::ProfileChoice> OpenProfile() override;
    bool AskForCheckList(const std::string& text) override;
    bool CheckList() override;
    app::TreatmentOptions ChooseTreatmentOptions() override;
    void CheckPressure(const std::string& text) override;
    void OrvikPressureDials(const std::string& text) override;
    void Beep() override;

    // The first person in the chamber at the last Run Information (empty when none).
    const std::string& firstPatientName() const { return firstPatientName_; }

private:
    Context ctx_;
    std::optional<std::int64_t> firstPatient_;
    std::string firstPatientName_;
};

// "Treatment Options": primary gas (O2/Air) and air-break method (Mask/Flood).
class TF_TreatmentOptions : public QDialog {
    Q_OBJECT
public:
    explicit TF_TreatmentOptions(QWidget* parent = nullptr);
    app::TreatmentOptions ask();
    void choose(bool oxygen, bool mask);
    static void setAutoAnswer(std::function<app::TreatmentOptions()> answer);

private:
    app::TreatmentOptions chosen_;
    bool gasChosen_ = false;
};

} // namespace quorvel::ui
