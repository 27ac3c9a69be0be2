// The ventilation table measurement on screen: the start question, the waits while the chamber
// is pressurized and vented, and the adjustment dialog with its flow target and vent steps. The
// procedure itself is app::VentilationMeasurement; this is its view and its one-second timer.
#pragma once

#include "app/VentilationMeasurement.h"
#include "ui/configuration/ConfigurationContext.h"

#include <QDialog>
#include <QObject>

#include <memory>

class QLabel;
class QPushButton;
class QTimer;

namespace quorvel::ui {

class TF_VentilationForm;

// "Ventilation Adjustment": the row's flow, the vent opening and its steps.
class TF_VentilationAdjustForm : public QDialog {
    Q_OBJECT
public:
    explicit TF_VentilationAdjustForm(TF_VentilationForm& owner, QWidget* parent = nullptr);
    void showFlow(int flowRate);
    void showOpening(double percent);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void reject() override;

private:
    TF_VentilationForm& owner_;
    QLabel* lbl_Line2;
    QLabel* lbl_Opening;
};

class TF_VentilationForm : public QObject, private control::FlowMeasureView {
    Q_OBJECT
public:
    TF_VentilationForm(ConfigurationContext& ctx, QWidget* parent);
    ~TF_VentilationForm() override;

    // The "Ventilation" button. Returns false when the measurement cannot start.
    bool start();
    void answerStart(bool yes);
    void tick();
    void adjustVent(double step);
    void confirmFlow();
    void abort();
    // The configuration screen closes (or the program ends): see VentilationMeasurement::end.
    void end();

    app::VentilationMeasurement& measurement() { return *measurement_; }
    TF_VentilationAdjustForm* adjustDialog() const { return adjust_; }
    QDialog* waitDialog() const { return wait_; }
    bool active() const { return measurement_->active(); }

    // Test seam: the start question's answer without a dialog (true YES, false NO).
    static void setStartAnswer(std::function<bool()> answer);

signals:
    void finished();

private:
    void askToStart() override;
    void showError(const std::string& title, const std::string& text) override;
    void showInfo(const std::string& title, const std::string& text) override;
    void showWait(const std::string& title, const std::string& text, bool abortable) override;
    void closeWait() override;
    void showAdjustment(int flowRate) override;
    void hideAdjustment() override;

    ConfigurationContext& ctx_;
    QWidget* parent_;
    std::unique_ptr<app::VentilationMeasurement> measurement_;
    TF_VentilationAdjustForm* adjust_ = nullptr;
    QDialog* wait_ = nullptr;
    QLabel* waitText_ = nullptr;
    QPushButton* btn_WaitAbort = nullptr;
    bool waitAbortable_ = false;
    QTimer* tmr_Pressure;
};

} // namespace quorvel::ui
