// The main screen: the main menu (pnl_Main) and the run screen (pnl_Run), one of them shown at a
// time. It is the run engine's screen port; what its run buttons do is decided by the run
// console it is attached to (without one, the run actions stay disabled).
#pragma once

#include "common/ChamberModel.h"
#include "control/RunScreen.h"
#include "control/SafetyMonitor.h"
#include "people/AccessRights.h"

#include <QWidget>

#include <map>

class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QTimer;
class QPushButton;
class QStackedWidget;

namespace quorvel::ui {

class AlarmSound;
class LedIndicator;
class RunChartView;
class RunActions;

class TF_MainControlForm : public QWidget,
                           public people::AccessRightsView,
                           public control::RunScreen,
                           public control::SafetyScreen {
    Q_OBJECT
public:
    explicit TF_MainControlForm(QWidget* parent = nullptr);
    ~TF_MainControlForm() override;

    // The run pieces; null detaches them.
    void attachRunConsole(RunActions* console);

    // --- AccessRightsView
    void ShowAccessRights(const people::AccessFlags& flags, std::int64_t currentUserId) override;
    // A run taken up after a power loss without a log-in: only the run and its notes, no
    // configuration screen and no change of password, until the run is left.
    void setRestoredSession(bool restored);
    void setUserName(const QString& name);
    QMenu* languageMenu() const { return languageMenu_; }

    // --- RunScreen
    void setLed(control::RunLed led, control::LedState state) override;
    void setLedColour(control::RunLed led, control::LedColour colour) override;
    void setEnabled(control::RunButton button, bool enabled) override;
    void setVisible(control::RunButton button, bool visible) override;
    void setCaption(control::RunButton button, const std::string& caption) override;
    void setDown(control::RunButton button, bool down) override;
    void setSessionActionsEnabled(bool enabled) override;
    void setBusy(bool busy) override;
    void setSegmentCaption(const std::string& caption) override;
    void setSetpointText(const std::string& text) override;
    void setElapsedClock(const std::string& text) override;
    void setSegmentClock(const std::string& text) override;
    using QWidget::setEnabled;
    using QWidget::setVisible;

    // --- SafetyScreen
    void setBoxLook(control::ValueBox box, control::BoxLook look) override;
    void setHandCursor(control::ValueBox box, bool on) override;
    void setOxygenText(const std::string& text) override;
    void playAlarmSound(int volume) override;
    void stopAlarmSound() override;
    control::BoxLook boxLook(control::ValueBox box) const;
    bool alarmSoundPlaying() const;

    // --- The menu bar (removed for good once an ordinary user has logged in; Ctrl+Shift+T
    // shows or removes it).
    QMenuBar* menuBar() const { return FileMenu; }

    // --- The two panels.
    void showRunPanel();
    void showMainPanel();
    bool runPanelShown() const;

    // --- Displays the timers fill.
    void setChamberPressureText(const QString& text);
    void setTemperatureText(const QString& text);
    void setOxygenText(const QString& text);
    void setInputLeds(bool doorLocked, bool endTreatment, bool patientRequest, bool dcOk);
    void setUnitTexts(const QString& pressureUnit, const QString& temperatureUnit);
    void setOxygenShown(bool shown);
    void setTemperatureShown(bool shown);
    void setSimulatedBoardMarker(bool shown);
    // The remote monitor's group with the time of the last record received.
    void setOstrelReceiveShown(bool shown);
    void setOstrelReceiveText(const QString& text);
    // The "Ostrel" button starts the viewer program `program` (no shell); empty hides it.
    void setOstrelViewer(const QString& program);
    // Hides the inputs the Orvik chambers do not have; the display-only chamber (2) gets the
    // reduced run screen: no controls, only the display and its "End Acquisition".
    void setSystemType(ChamberModel systemType);
    void setEndAcquisitionShown(bool shown);

    // The program's own end (Exit, shut-down, termination) closes the screen; any other close
    // request (a window manager's close button) is handled as the Exit action.
    void allowClose() { closeAllowed_ = true; }

    RunChartView* chart() const { return chart_; }
    QPushButton* runButton(control::RunButton button) const;
    LedIndicator* led(control::RunLed which) const;

signals:
    void logOutRequested();
    void exitRequested();
    void changePasswordRequested();
    void aboutRequested();
    void configurationRequested();
    // "Editor": the profile editor opens over the hidden main screen.
    void editorRequested();
    // "Previous Runs", pressed by a holder of PreviousRunsRight.
    void previousRunsRequested();
    void patientsRequested();
    // "Audit Trail", pressed by a holder of the calibration right or a built-in account.
    void auditTrailRequested();
    void alarmHistoryRequested();
    // A click on one of the four input lamps (0 door, 1 END Rx, 2 patient request, 3 DC OK).
    void inputLedClicked(int index);
    // A click on the chamber-pressure or temperature box (acknowledges its alarm).
    void valueBoxClicked(control::ValueBox box);
    void endAcquisitionRequested();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildMainPanel();
    QWidget* buildRunPanel();
    void applyMainEnabling();
    void buildMenuBar();
    void applyBoxLooks();
    QLineEdit* box(control::ValueBox which) const;

    void showSegmentCaption();

    RunActions* console_ = nullptr;
    std::string segmentCaption_ = "Segment Time"; // English, perhaps with " - " and a number
    QStackedWidget* stack_;
    QWidget* pnl_Main;
    QWidget* pnl_Run;
    QLabel* lbl_User;
    QLabel* lbl_Simulated;
    QMenu* languageMenu_;
    QMenuBar* FileMenu;
    AlarmSound* alarmSound_;
    QTimer* blinkTimer_;
    bool blinkPhase_ = false;
    control::BoxLook looks_[2] = {control::BoxLook::Black, control::BoxLook::Black};
    QPushButton* btn_Language;
    // Main menu.
    QPushButton* btn_Open;
    QPushButton* btn_Editor;
    QPushButton* btn_LogOut;
    QPushButton* btn_Exit;
    QPushButton* btn_PreviousRuns;
    QPushButton* btn_Patients;
    QPushButton* btn_AuditTrail;
    QPushButton* btn_AlarmHistory;
    QPushButton* btn_ChangePassword;
    QPushButton* btn_Configuration;
    QPushButton* btn_About;
    QPushButton* btn_ostrel;
    QWidget* bvl_ostrel;
    QString ostrelProgram_;
    // Run screen.
    RunChartView* chart_;
    QLabel* elapsedTimeClock;
    QLabel* segmentClock;
    QGroupBox* gb_Segment;
    QGroupBox* gb_Oxygen;
    QGroupBox* gb_OstrelRcv;
    QLabel* lbl_OstrelRcv;
    QGroupBox* gb_Temperature;
    QGroupBox* gb_MainMenu;
    QGroupBox* gb_AuxInputs;
    QGroupBox* gb_EndAcquisition;
    QGroupBox* gb_ProfileControl;
    QGroupBox* gb_AutoManual;
    QGroupBox* gb_ChangeParameters;
    QWidget* abortLabel_;
    QLineEdit* memo_ChamberPressure;
    QLineEdit* memo_Setpoint;
    QLineEdit* memo_Temperature;
    QLineEdit* memo_Oxygen;
    QLabel* lbl_PressureUnit;
    QLabel* lbl_SetpointUnit;
    QLabel* lbl_TemperatureUnit;
    std::map<control::RunButton, QPushButton*> buttons_;
    LedIndicator* leds_[4];
    LedIndicator* inputLeds_[4];
    QLabel* inputLabels_[4];

    people::AccessFlags rights_;
    bool auditTrailAllowed() const;
    std::int64_t userId_ = people::kBuiltInUserId;
    bool sessionActionsEnabled_ = true;
    bool restoredSession_ = false;
    bool closeAllowed_ = false;
};

} // namespace quorvel::ui
