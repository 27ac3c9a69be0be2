// The I/O service screens of the configuration screen's "Input/Output" tab: the analog inputs
// with their calibration, the analog outputs driven by hand with their calibration, and the
// digital signals. Their rules live in app/ChannelCalibration; these show and forward.
#pragma once

#include "ui/configuration/ConfigurationContext.h"

#include <QDialog>

#include <array>
#include <map>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTimer;

namespace quorvel::ui {

class LedIndicator;

class TF_AnalogInputCalibrationForm : public QDialog {
    Q_OBJECT
public:
    TF_AnalogInputCalibrationForm(ConfigurationContext& ctx, int slot, QWidget* parent = nullptr);

    void btn_MinimumClick();
    void btn_MaximumClick();
    // False when refused (the message was shown); "Apply" stays enabled then.
    bool btn_ApplyClick();
    void refresh();

private:
    void showStored();
    ConfigurationContext& ctx_;
    int slot_;
    double pendingMin_ = 0, pendingMax_ = 0;
    QProgressBar* pb_Voltage;
    QLabel* lbl_MinV;
    QLabel* lbl_MaxV;
    QLabel* lbl_Volts;
    QLabel* lbl_ScaledEU;
    QLabel* lbl_MinVolts;
    QLabel* lbl_MaxVolts;
    QLineEdit* edt_MinEU;
    QLineEdit* edt_MaxEU;
    QComboBox* cb_Gain;
    QLabel* lbl_Gain;
    QPushButton* btn_Apply;
    QTimer* tmr_Measure;
};

class TF_AnalogInputsForm : public QDialog {
    Q_OBJECT
public:
    explicit TF_AnalogInputsForm(ConfigurationContext& ctx, QWidget* parent = nullptr);
    void refresh();
    // Double-click on a row (slot = row): the calibration, when allowed. Returns whether it
    // opened.
    bool openCalibration(int slot);
    // Test seam: called with the calibration screen instead of showing it modally.
    static void setCalibrationHook(std::function<void(TF_AnalogInputCalibrationForm&)> hook);

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    ConfigurationContext& ctx_;
    QTableWidget* sg_Inputs;
    std::vector<QProgressBar*> bars_;
    QTimer* tmr_Update;
};

class TF_AnalogOutputCalibrationForm : public QDialog {
    Q_OBJECT
public:
    TF_AnalogOutputCalibrationForm(ConfigurationContext& ctx, int slot, QWidget* parent = nullptr);
    void btn_TestMinClick();
    void btn_TestMaxClick();
    void btn_SetMinClick();
    void btn_SetMaxClick();
    void refresh();

private:
    ConfigurationContext& ctx_;
    int slot_;
    QDoubleSpinBox* se_MinVoltage;
    QDoubleSpinBox* se_MaxVoltage;
    QPushButton* btn_TestMin;
    QPushButton* btn_TestMax;
    QPushButton* btn_SetMin;
    QPushButton* btn_SetMax;
    QLabel* lbl_Volts;
    QLabel* lbl_ScaledEU;
    QLabel* lbl_MinEU;
    QLabel* lbl_MaxEU;
    QTimer* tmr_Measure;
};

class TF_AnalogOutputsForm : public QDialog {
    Q_OBJECT
public:
    explicit TF_AnalogOutputsForm(ConfigurationContext& ctx, QWidget* parent = nullptr);
    void refresh();
    bool openCalibration(int slot);
    static void setCalibrationHook(std::function<void(TF_AnalogOutputCalibrationForm&)> hook);
    QDoubleSpinBox* editor(int slot) const { return editors_[static_cast<size_t>(slot)]; }

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

private:
    ConfigurationContext& ctx_;
    QTableWidget* sg_Outputs;
    std::array<QDoubleSpinBox*, io::kAnalogOutputCount> editors_{};
    QTimer* tmr_Update;
};

class TF_DigitalIOForm : public QDialog {
    Q_OBJECT
public:
    explicit TF_DigitalIOForm(ConfigurationContext& ctx, QWidget* parent = nullptr);
    void refresh();
    // A click on an output's lamp.
    void outputClick(io::DigitalSignal signal);
    LedIndicator* lamp(io::DigitalSignal signal) const { return lamps_.at(signal); }

protected:
    void showEvent(QShowEvent* e) override;
    void done(int r) override;

private:
    ConfigurationContext& ctx_;
    std::map<io::DigitalSignal, LedIndicator*> lamps_;
    QTimer* tmr_Refresh;
};

// The caption of a calibration screen: the signal's text in the current language, a space and
// "Calibration" in the current language.
QString CalibrationCaption(const std::string& signalName);

} // namespace quorvel::ui
