// The configuration screen: the I/O service screens, the controller gains and alarm limits, the
// users, database upkeep, the units and the configuration file, on tabs that follow the user's
// rights. What it edits and how "Apply" stores it is app::ConfigurationModel.
#pragma once

#include "app/ConfigurationModel.h"
#include "ui/configuration/ConfigurationContext.h"

#include <QDialog>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace quorvel::ui {

class UsersTab;
class TF_VentilationForm;

class TF_ConfigurationForm : public QDialog {
    Q_OBJECT
public:
    explicit TF_ConfigurationForm(ConfigurationContext& ctx, QWidget* parent = nullptr);
    ~TF_ConfigurationForm() override;

    // Reads everything afresh and shows the tabs the logged-in user may see.
    void prepare();

    app::ConfigurationModel& model() { return model_; }
    QTabWidget* tabs() const { return pc_Config; }
    // The tab of that caption when the user may see it, else null.
    QWidget* visibleTab(const QString& englishCaption) const;
    // A line above the tabs saying why the wound-care interface does not use its folders
    // ("" hides it).
    void showExchangeFolderProblem(const std::string& problem);

    void btn_ApplyClick();
    void btn_OKClick();
    void btn_CancelClick();
    void btn_AnalogInputsClick();
    void btn_AnalogOutputsClick();
    void btn_DigitalIOClick();
    void btn_VentilationClick();
    void btn_CompactClick();
    void btn_BackupClick();
    void btn_SetCycleNumberClick();
    void btn_ResetCycleNumberClick();

    // Ends a service procedure still going on (a ventilation measurement vents the chamber).
    void endProcedures();
    // Cancel, Escape and a closed window alike put every group back to what is stored.
    void reject() override;

    // The controller tuning's entry on the "Input/Output" tab: shown once a handler is set.
    void setTuneControllers(std::function<void()> handler);

    // Test seams: the folder the backup goes to (instead of asking), and what the service
    // screens do instead of showing themselves modally.
    static void setBackupFolderHook(std::function<QString()> hook);
    static void setServiceScreenHook(std::function<void(QDialog&)> hook);

    TF_VentilationForm* ventilation() const { return ventilation_.get(); }

private:
    QWidget* buildInputOutput();
    QWidget* buildPidAlarm();
    QWidget* buildDatabase();
    QWidget* buildScales();
    QWidget* buildConfigFile();
    void loadEditors();
    void loadPidAlarm();
    void loadConfigFile();
    QWidget* page(const QString& caption) const;
    app::ConfigurationAccess liveAccess() const;
    void buildPages(const app::ConfigurationAccess& access);
    void forgetPage(QWidget* page);
    void showAlarm(int index);
    void pidEdited();
    void fileEdited();
    void updateApply();
    void showService(QDialog& dialog);
    void leaveInputOutput();

    ConfigurationContext& ctx_;
    app::ConfigurationModel model_;
    bool loading_ = false;
    int lastTab_ = -1;
    QTabWidget* pc_Config;
    std::map<QString, QWidget*> pages_;
    QPushButton* btn_Apply;
    // Null while the page that holds them is not built for the logged-in user.
    QPushButton* btn_TuneControllers = nullptr;
    std::function<void()> tune_;
    // PID && Alarm
    QDoubleSpinBox* se_Deadband;
    QDoubleSpinBox* se_VentP;
    QDoubleSpinBox* se_VentI;
    QDoubleSpinBox* se_VentD;
    QDoubleSpinBox* se_CompP;
    QDoubleSpinBox* se_CompI;
    QDoubleSpinBox* se_CompD;
    QCheckBox* cb_SmartValve;
    QSpinBox* se_Conditioning;
    QSpinBox* se_CompLow;
    QListWidget* lb_Alarms = nullptr;
    QCheckBox* cb_Warning;
    QCheckBox* cb_Emergency;
    QDoubleSpinBox* se_Warning;
    QDoubleSpinBox* se_Emergency;
    // Database
    QPushButton* btn_Backup;
    QPushButton* btn_SetCycleNumber;
    QPushButton* btn_ResetCycleNumber;
    // Scales
    QButtonGroup* rg_Pressure = nullptr;
    QButtonGroup* rg_Temperature = nullptr;
    QButtonGroup* rg_Time = nullptr;
    // Config. File
    std::map<app::ConfigField, QWidget*> fileControls_;
    QSpinBox* se_IORefresh;
    QDoubleSpinBox* se_AmbientLimit;
    QDoubleSpinBox* se_AmbientError;
    QSpinBox* se_ABStart;
    QSpinBox* se_ABEnd;
    QSpinBox* se_Decompression;
    QLineEdit* edt_SN;
    QLineEdit* edt_DODevice;
    QLineEdit* edt_NIDevice;
    QLineEdit* edt_Printer;
    QLineEdit* edt_Header1;
    QLineEdit* edt_Header2;
    QLineEdit* edt_Header3;
    QSpinBox* se_CharPerLine;
    QComboBox* cb_IOSystem;
    QComboBox* cb_FormType;
    QComboBox* cb_SystemType;
    QSpinBox* se_DefaultVent;
    QSpinBox* se_IdlePress;
    std::map<app::ConfigField, QPushButton*> toggles_;
    UsersTab* usersTab_ = nullptr;
    std::unique_ptr<TF_VentilationForm> ventilation_;
};

} // namespace quorvel::ui
