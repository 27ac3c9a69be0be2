// The profile editor window: chart, step buttons, segment grid, menus and the file actions over
// `profiles::ProfileEditor`, which holds every rule. The window forwards presses and draws.
#pragma once

#include "profiles/ProfileEditor.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollBar;
class QTableView;
class QTimer;

namespace quorvel {
class Clock;
}
namespace quorvel::store {
class Database;
}

namespace quorvel::ui {

class EditorChartView;
class EditorGridModel;
class TF_SaveProfileForm;

class TF_ProfileEditorForm : public QWidget {
    Q_OBJECT
public:
    struct Context {
        std::function<store::Database&()> db;
        profiles::DisplayScale scale;
        int ventLow = 90;
        // The logged-in user: who saves, and whether Open offers "Delete".
        std::function<std::int64_t()> userId;
        std::function<bool()> deleteRight;
        const Clock* clock = nullptr;
        // For Move: the site's database file and key (another file is opened with the same key).
        std::string databasePath;
        std::string databaseKey;
    };
    explicit TF_ProfileEditorForm(Context context, QWidget* parent = nullptr);
    ~TF_ProfileEditorForm() override;

    // Opening the editor: a blank profile, the Save Profile boxes emptied, centred on the screen.
    void openEditor();

    // The file actions; each returns whether it went through.
    bool FileNew();
    bool FileOpen();
    bool FileSave();
    bool Export();
    // Exit: the two closing questions; true when the editor closed.
    bool FileExit();

    // The pressure unit it edits in (the one it was made with).
    PressureScale displayUnit() const { return ctx_.scale.unit; }

    profiles::ProfileEditor& model() { return editor_; }
    const profiles::ProfileEditor& model() const { return editor_; }
    QWidget* chart() const;
    // Where a moment and pressure of the shown window lie on the chart.
    QPoint chartPixel(double seconds, double pressure) const;
    QTableView* grid() const { return ProfileGrid; }
    TF_SaveProfileForm* saveForm() const { return saveForm_.get(); }
    QAction* action(const QString& objectName) const;
    // Redraws the chart and refreshes the fields, the grid and the actions from the model.
    void refresh();

    // Test seam for Move: answers the two file questions instead of the file dialog (an empty
    // text is a cancel).
    static void setFileChooser(std::function<QString(const QString& title)> chooser);

signals:
    // The editor closed; the main screen shows itself again.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* buildRightPanel();
    void buildActions();
    void buildMenus();
    void startRepeat(const std::function<void()>& step);
    void stopRepeat();
    void showProblem(const std::optional<profiles::ProfileProblem>& problem);
    void updateCaption();
    // "Profile Changed": false when the operator wanted the changes saved and they were not.
    bool askSaveChanges();

    Context ctx_;
    profiles::ProfileEditor editor_;
    std::unique_ptr<TF_SaveProfileForm> saveForm_;
    bool closing_ = false;

    EditorChartView* chart_;
    QScrollBar* GraphScrollBar;
    QTableView* ProfileGrid;
    EditorGridModel* gridModel_;
    QLabel* lbl_Caption;
    QLineEdit* Ed_Value;
    QLineEdit* eb_Time;
    QLineEdit* setSegmentRODSE;
    QLineEdit* se_PSIRate;
    QLineEdit* ed_FlowRate;
    QLineEdit* Ed_Prnt;
    QPushButton* btn_DecDepth;
    QPushButton* btn_IncDepth;
    QPushButton* btn_DecTime;
    QPushButton* btn_IncTime;
    QPushButton* btn_DecFlow;
    QPushButton* btn_IncFlow;
    QPushButton* btn_decPrnt;
    QPushButton* btn_IncPrnt;
    QPushButton* btn_Oxygen;
    QPushButton* btn_AirBreak;
    QPushButton* btn_Curvilinear;
    QPushButton* btn_ShowValues;
    QMenu* chartMenu_;
    QMenu* gridMenu_;
    QTimer* tmr_buttonController;
    std::function<void()> repeatStep_;
    int repeatCount_ = 0;
};

// The console keeps one editor between openings. Its fields, grid and chart are built in the
// pressure unit it was made with, so a unit changed since then (in Configuration) needs a new
// one: `kept` is replaced by an editor made from `context` when it is missing or edits in
// another unit. Returns true when a new editor was made.
bool KeepEditorInUnit(std::unique_ptr<TF_ProfileEditorForm>& kept,
                      const TF_ProfileEditorForm::Context& context);

} // namespace quorvel::ui
