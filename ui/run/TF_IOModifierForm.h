// The simulated board's input editor (Ctrl+F1): digital inputs toggled by touch, the chamber
// pressure typed in or following the run's setpoint, temperature and oxygen typed in, and the
// outputs shown as the run engine drives them.
#pragma once

#include <QDialog>
#include <QTimer>

class QCheckBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;

namespace quorvel::io {
class T_IOSystem;
}

namespace quorvel::ui {

class TF_IOModifierForm : public QDialog {
    Q_OBJECT
public:
    TF_IOModifierForm(io::T_IOSystem& io, bool useTemperatureAI, bool useOxygenAI,
                      QWidget* parent = nullptr);

    void toggleInput(int index);
    void setUseSetpoint(bool on);
    void setChamberPressure(double psi);
    // Shows it, or brings it to the front when shown.
    void bringUp();
    void refreshOutputs();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void drawInputs();

    io::T_IOSystem& io_;
    bool useTemperatureAI_, useOxygenAI_;
    QPushButton* inputs_[5];
    QPushButton* outputs_[7];
    QCheckBox* cb_UseSetpoint;
    QDoubleSpinBox* sp_Pressure;
    QDoubleSpinBox* sp_Temperature;
    QDoubleSpinBox* sp_Oxygen;
    QLineEdit* edt_Comp;
    QLineEdit* edt_Vent;
    QTimer tmr_outputDisplay;
};

// Ctrl+F1 anywhere in the program brings the main screen and then the editor to the front.
void InstallIoModifierShortcut(TF_IOModifierForm& form, QWidget& mainScreen);

// "Keyboard Map for Demo Mode", shown once at start-up on the simulated board.
void ShowDemoModeActive(QWidget* parent);

} // namespace quorvel::ui
