// "Open Profile": the list of profiles with a preview chart and table; the profile editor also
// uses it to move a profile into another database.
#pragma once

#include "app/SessionQuestions.h"
#include "profiles/ProfileStore.h"
#include "profiles/SegmentMath.h"

#include <QDialog>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTableWidget;

namespace quorvel::store {
class Database;
}

namespace quorvel::ui {

class ProfilePreviewChart;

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

} // namespace quorvel::ui
