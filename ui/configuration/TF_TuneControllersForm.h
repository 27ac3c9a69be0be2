// Tune Controllers: the relay test of both valves on the site's chamber (control/ControllerTuning)
// with a live chart of the pressure and the two valve outputs, Abort, and the measured gains
// beside the present ones. The gains are written only by "Write Gains"; closing the screen
// without it keeps the present ones.
#pragma once

#include "control/ControllerTuning.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineSeries;
class QPushButton;
class QTableWidget;
class QTimer;
class QValueAxis;

namespace quorvel::store {
class Database;
}

namespace quorvel::ui {

class TF_TuneControllersForm : public QDialog {
    Q_OBJECT
public:
    // `db` holds PID_Configuration. `beforeTick` runs before every test second (the simulator
    // moves its board on there; the console's I/O cycle runs by itself).
    TF_TuneControllersForm(control::TuningPlant& plant, store::Database& db,
                           QWidget* parent = nullptr);

    void setBeforeTick(std::function<void()> f) { beforeTick_ = std::move(f); }
    // The test's settings (hold pressure, band, time limit) for the next Start.
    void setSettings(const control::ControllerTuning::Settings& s) { settings_ = s; }

    void btn_StartClick();
    void btn_AbortClick();
    void btn_WriteGainsClick();
    // One second of the test (the timer's handler).
    void tmr_TuneTimer();

    const control::ControllerTuning& tuning() const { return tuning_; }
    // True once the technician has written the measured gains to the database.
    bool written() const { return written_; }
    // The texts set in code, again in the current language (after a language change).
    void refreshTexts() { showState(); }

protected:
    void done(int result) override;

private:
    void showState();

    control::TuningPlant& plant_;
    store::Database& db_;
    control::ControllerTuning tuning_;
    control::ControllerTuning::Settings settings_;
    std::function<void()> beforeTick_;
    bool written_ = false;
    QTimer* tmr_Tune;
    QLabel* lbl_Phase;
    QLabel* lbl_Message;
    QLineSeries* pressure_;
    QLineSeries* comp_;
    QLineSeries* vent_;
    QValueAxis* timeAxis_;
    QValueAxis* psiAxis_;
    QTableWidget* sg_Gains;
    QPushButton* btn_Start;
    QPushButton* btn_Abort;
    QPushButton* btn_WriteGains;
    QPushButton* btn_Close;
};

} // namespace quorvel::ui
