/*
 * Builds the service dialogs that let a maintainer watch and calibrate the chamber's analog inputs
 * and outputs, and watch or toggle its digital signals, all through the ConfigurationContext's I/O
 * system, database, users and running settings. The inputs and outputs lists poll the board on a
 * one-second timer while shown. A double-click on a row opens a calibration dialog when the user's
 * rights and the run state allow it. Calibration dialogs keep pending voltages locally and commit
 * them through the app calibration functions, showing any error the result carries. The outputs
 * and digital forms hand the outputs back through app functions when they close.
 */
#include "ui/configuration/IoServiceForms.h"

#include "app/ChannelCalibration.h"
#include "common/Units.h"
#include "io/ChannelScaling.h"
#include "people/Users.h"
#include "ui/shell/LanguageChange.h"
#include "ui/shell/LedIndicator.h"
#include "ui/shell/TF_CommonDialog.h"
#include "ui/shell/TouchStyle.h"
#include "ui/shell/Translation.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace quorvel::ui {

namespace {

// Shared by every inputs form (and the next line by every outputs form). When set, openCalibration
// passes the calibration dialog to it instead of running the dialog modally, so a caller can drive
// the dialog itself. An empty function restores exec().
std::function<void(TF_AnalogInputCalibrationForm&)> inputCalibrationHook;
std::function<void(TF_AnalogOutputCalibrationForm&)> outputCalibrationHook;

// Translates an English UTF-8 literal to the display language; used for the table headers built in
// the constructors.
QString inLanguage(const char* english) {
    return Translation::fromEnglish(QString::fromUtf8(english));
}

// Pads the channel number to two characters so the right-aligned number column lines up; for
// example 5 becomes " 5" and 12 stays "12".
QString twoChars(int channel) {
    return QString::asprintf("%2d", channel);
}

// Shows a calibration failure using the title and text carried in the result.
void showError(const app::CalibrationResult& r) {
    TF_CommonDialog::Error(QString::fromStdString(r.title), QString::fromStdString(r.text));
}

// Makes a named label for a value that refresh() rewrites, at the touch font size.
QLabel* valueLabel(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    KeepUntranslated(l);
    SetPointSize(l, kTouchFontPoint, true);
    return l;
}

// Gives a service dialog its common form: modal, the given size, its own frame, and a 13pt font
// for the listed widget kinds. The style is appended, so any style already on the dialog is kept.
void serviceLook(QDialog* d, int w, int h) {
    d->setModal(true);
    d->resize(w, h);
    DrawOwnFrame(d);
    d->setStyleSheet(d->styleSheet() + "QLabel, QGroupBox, QCheckBox, QComboBox, QLineEdit, "
                                       "QDoubleSpinBox, QTableWidget { font-size: 13pt; }");
}

} // namespace

// Caption for a calibration dialog: the translated signal name, a space, then the translated word
// Calibration.
QString CalibrationCaption(const std::string& signalName) {
    return Translation::fromEnglish(QString::fromStdString(signalName)) + " " +
           inLanguage("Calibration");
}

// ---------------------------------------------------------------------------------------------
// Analog Inputs

TF_AnalogInputsForm::TF_AnalogInputsForm(ConfigurationContext& ctx, QWidget* parent)
    : QDialog(parent), ctx_(ctx) {
    setObjectName("F_AnalogInputs");
    setWindowTitle("Analog Inputs");
    serviceLook(this, 640, 360);
    auto* layout = new QVBoxLayout(this);
    // One row per analog input the board reports, with columns for number, signal, engineering
    // value and bar. The row index is the slot passed to AnalogInput and openCalibration.
    sg_Inputs = new QTableWidget(ctx_.io.AnalogInputCount(), 4, this);
    sg_Inputs->setObjectName("sg_Inputs");
    sg_Inputs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sg_Inputs->setSelectionBehavior(QAbstractItemView::SelectRows);
    sg_Inputs->verticalHeader()->hide();
    sg_Inputs->verticalHeader()->setDefaultSectionSize(52);
    sg_Inputs->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    sg_Inputs->setColumnWidth(0, 50);
    sg_Inputs->setColumnWidth(2, 110);
    sg_Inputs->setColumnWidth(3, 180);
    KeepUntranslated(sg_Inputs);
    sg_Inputs->setHorizontalHeaderLabels(
        {"", inLanguage("SIGNAL"), inLanguage("VALUE"), inLanguage("INDICATOR")});
    // Each row's bar is also kept in bars_ by slot, so refresh() walks bars_ instead of asking the
    // board for the count again.
    for (int slot = 0; slot < ctx_.io.AnalogInputCount(); ++slot) {
        const io::T_AnalogChannel ch = ctx_.io.AnalogInput(slot);
        auto* no = new QTableWidgetItem(twoChars(ch.Channel_No));
        no->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        sg_Inputs->setItem(slot, 0, no);
        sg_Inputs->setItem(
            slot, 1,
            new QTableWidgetItem(Translation::fromEnglish(QString::fromStdString(ch.Signal_Name))));
        // The value cell starts empty; refresh() fills it on show and on each timer tick.
        auto* value = new QTableWidgetItem;
        value->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        sg_Inputs->setItem(slot, 2, value);
        auto* bar = new QProgressBar(sg_Inputs);
        bar->setObjectName(QString("pb_Input%1").arg(slot));
        bar->setTextVisible(false);
        sg_Inputs->setCellWidget(slot, 3, bar);
        bars_.push_back(bar);
    }
    // A double-click on any cell of a row asks to calibrate that row's slot; openCalibration
    // decides whether the dialog opens.
    connect(sg_Inputs, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { openCalibration(row); });
    layout->addWidget(sg_Inputs, 1);
    auto* close = MakeTouchButton("Close", "btn_Close", this);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);
    // Polls once a second, and only while the form is shown (started in showEvent, stopped in
    // hideEvent).
    tmr_Update = new QTimer(this);
    tmr_Update->setInterval(1000);
    connect(tmr_Update, &QTimer::timeout, this, &TF_AnalogInputsForm::refresh);
    TranslateNewWindow(this);
}

void TF_AnalogInputsForm::setCalibrationHook(
    std::function<void(TF_AnalogInputCalibrationForm&)> hook) {
    // Replaces the hook for all inputs forms, not just this one.
    inputCalibrationHook = std::move(hook);
}

void TF_AnalogInputsForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Refreshes at once so the table is filled before the first tick, a second later.
    refresh();
    tmr_Update->start();
}

void TF_AnalogInputsForm::hideEvent(QHideEvent* e) {
    // Stops polling the board while hidden; a later show restarts it.
    tmr_Update->stop();
    QDialog::hideEvent(e);
}

// Converts each input's current voltage to engineering units and shows it with two decimals. It
// then moves the bar within a range rounded from the channel's Min_EU and Max_EU.
void TF_AnalogInputsForm::refresh() {
    for (int slot = 0; slot < static_cast<int>(bars_.size()); ++slot) {
        const io::T_AnalogChannel ch = ctx_.io.AnalogInput(slot);
        const double eu = io::InputEngineeringValue(ch, ch.Voltage);
        sg_Inputs->item(slot, 2)->setText(QString::asprintf("%6.2f", eu));
        QProgressBar* bar = bars_[static_cast<size_t>(slot)];
        bar->setRange(static_cast<int>(std::lround(ch.Min_EU)),
                      static_cast<int>(std::lround(ch.Max_EU)));
        // A non-finite value leaves the bar where it was. A finite one is held inside the bar's
        // range: with Min_EU 0, Max_EU 50 and a reading of 62.4, the bar sits at 50 while the cell
        // still shows 62.40.
        if (std::isfinite(eu))
            bar->setValue(static_cast<int>(std::lround(std::clamp(
                eu, static_cast<double>(bar->minimum()), static_cast<double>(bar->maximum())))));
    }
}

// Returns false and opens nothing for a row outside the board's inputs, or when
// InputCalibrationAllowed refuses the user's rights, run state and slot. Otherwise it returns true
// after the dialog ends.
bool TF_AnalogInputsForm::openCalibration(int slot) {
    if (slot < 0 || slot >= ctx_.io.AnalogInputCount() ||
        !app::InputCalibrationAllowed(ctx_.users.Rights(), ctx_.runInProgress(), slot))
        return false;
    // Polling pauses while the calibration dialog is up.
    tmr_Update->stop();
    TF_AnalogInputCalibrationForm calibration(ctx_, slot, this);
    if (inputCalibrationHook)
        inputCalibrationHook(calibration);
    else
        calibration.exec();
    // Redraws with whatever the calibration stored. Polling resumes only if this form is still
    // shown, so a hidden form does not start polling again.
    refresh();
    if (isVisible())
        tmr_Update->start();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Analog Input Calibration

TF_AnalogInputCalibrationForm::TF_AnalogInputCalibrationForm(ConfigurationContext& ctx, int slot,
                                                             QWidget* parent)
    : QDialog(parent), ctx_(ctx), slot_(slot) {
    setObjectName("F_AnalogInputCalibration");
    serviceLook(this, 560, 470);
    const io::T_AnalogChannel ch = ctx_.io.AnalogInput(slot_);
    // The pending limits start at the stored ones. Minimum and Maximum replace them with live
    // readings, and only Apply sends them on.
    pendingMin_ = ch.Min_Voltage;
    pendingMax_ = ch.Max_Voltage;
    auto* layout = new QVBoxLayout(this);

    auto* reading = new QGroupBox("Voltage Reading", this);
    auto* rl = new QGridLayout(reading);
    pb_Voltage = new QProgressBar(reading);
    pb_Voltage->setObjectName("pb_Voltage");
    // The bar shows the channel's Percent value, which refresh() clamps to 0 through 100.
    pb_Voltage->setRange(0, 100);
    pb_Voltage->setTextVisible(false);
    lbl_MinV = valueLabel(reading, "lbl_MinV");
    lbl_MaxV = valueLabel(reading, "lbl_MaxV");
    lbl_Volts = valueLabel(reading, "lbl_Volts");
    rl->addWidget(lbl_MinV, 0, 0);
    rl->addWidget(pb_Voltage, 0, 1);
    rl->addWidget(lbl_MaxV, 0, 2);
    rl->addWidget(lbl_Volts, 1, 1, Qt::AlignRight);
    rl->addWidget(new QLabel("Volts", reading), 1, 2);
    layout->addWidget(reading);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Scaled EU", this), 0, 0);
    lbl_ScaledEU = valueLabel(this, "lbl_ScaledEU");
    grid->addWidget(lbl_ScaledEU, 0, 1);
    grid->addWidget(new QLabel("Min Volts", this), 1, 0);
    lbl_MinVolts = valueLabel(this, "lbl_MinVolts");
    grid->addWidget(lbl_MinVolts, 1, 1);
    auto* minimum = MakeTouchButton("Minimum", "btn_Minimum", this);
    grid->addWidget(minimum, 1, 2);
    grid->addWidget(new QLabel("Max Volts", this), 2, 0);
    lbl_MaxVolts = valueLabel(this, "lbl_MaxVolts");
    grid->addWidget(lbl_MaxVolts, 2, 1);
    auto* maximum = MakeTouchButton("Maximum", "btn_Maximum", this);
    grid->addWidget(maximum, 2, 2);
    grid->addWidget(new QLabel("Min EU", this), 3, 0);
    edt_MinEU = new QLineEdit(this);
    edt_MinEU->setObjectName("edt_MinEU");
    edt_MinEU->setMaxLength(8);
    grid->addWidget(edt_MinEU, 3, 1);
    grid->addWidget(new QLabel("Max EU", this), 4, 0);
    edt_MaxEU = new QLineEdit(this);
    edt_MaxEU->setObjectName("edt_MaxEU");
    edt_MaxEU->setMaxLength(8);
    grid->addWidget(edt_MaxEU, 4, 1);
    lbl_Gain = new QLabel("Gain", this);
    grid->addWidget(lbl_Gain, 5, 0);
    cb_Gain = new QComboBox(this);
    cb_Gain->setObjectName("cb_Gain");
    KeepUntranslated(cb_Gain);
    // The gain choices are held as text; Apply reads the chosen one back with toInt(), so "-4"
    // gives -4.
    for (const char* g : {"-8", "-4", "-2", "-1", "0", "1", "2", "3", "4", "8"})
        cb_Gain->addItem(g);
    grid->addWidget(cb_Gain, 5, 1);
    layout->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    auto* ok = MakeTouchButton("OK", "btn_OK", this);
    btn_Apply = MakeTouchButton("Apply", "btn_Apply", this);
    auto* cancel = MakeTouchButton("Cancel", "btn_Cancel", this);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(btn_Apply);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    // Board type 2 sets no gain.
    const bool gainShown = ctx_.io.BoardType() != io::kNIBoard;
    // Only the gain box and its label are hidden. Apply still sends the combo's current gain,
    // which showStored set from the stored value.
    cb_Gain->setVisible(gainShown);
    lbl_Gain->setVisible(gainShown);

    connect(minimum, &QPushButton::clicked, this, &TF_AnalogInputCalibrationForm::btn_MinimumClick);
    connect(maximum, &QPushButton::clicked, this, &TF_AnalogInputCalibrationForm::btn_MaximumClick);
    connect(btn_Apply, &QPushButton::clicked, this, [this] { btn_ApplyClick(); });
    // OK with nothing pending closes at once. With pending edits it applies them first, and stays
    // open if Apply fails so the error can be corrected.
    connect(ok, &QPushButton::clicked, this, [this] {
        if (!btn_Apply->isEnabled() || btn_ApplyClick())
            accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Re-reads the channel once a second for as long as the dialog exists.
    tmr_Measure = new QTimer(this);
    tmr_Measure->setInterval(1000);
    connect(tmr_Measure, &QTimer::timeout, this, &TF_AnalogInputCalibrationForm::refresh);
    tmr_Measure->start();
    TranslateNewWindow(this);
    // The caption is already in the display language; it is set after the window's translation
    // pass.
    setWindowTitle(CalibrationCaption(ch.Signal_Name));
    // Fills the EU boxes and gain from the stored channel, then disables Apply because nothing
    // differs yet. The change signals that enable Apply are connected only after this.
    showStored();
    btn_Apply->setEnabled(false);
    connect(edt_MinEU, &QLineEdit::textEdited, this, [this] { btn_Apply->setEnabled(true); });
    connect(edt_MaxEU, &QLineEdit::textEdited, this, [this] { btn_Apply->setEnabled(true); });
    connect(cb_Gain, &QComboBox::currentIndexChanged, this,
            [this] { btn_Apply->setEnabled(true); });
    refresh();
}

// Writes the stored Min_EU and Max_EU as text in the current pressure and temperature scales
// through InputEuText, and selects the stored gain.
void TF_AnalogInputCalibrationForm::showStored() {
    const io::T_AnalogChannel ch = ctx_.io.AnalogInput(slot_);
    const PressureScale p = ctx_.running.engineSettings().PressureScale;
    const int t = ctx_.running.temperatureScale();
    edt_MinEU->setText(QString::fromStdString(app::InputEuText(ch, slot_, ch.Min_EU, p, t)));
    edt_MaxEU->setText(QString::fromStdString(app::InputEuText(ch, slot_, ch.Max_EU, p, t)));
    // Blocks the combo's signals so that selecting the stored gain does not enable Apply through
    // the currentIndexChanged connection.
    const QSignalBlocker block(cb_Gain);
    const int at = cb_Gain->findText(QString::number(ch.Gain));
    // A stored gain missing from the list falls back to the "0" entry.
    cb_Gain->setCurrentIndex(at >= 0 ? at : cb_Gain->findText("0"));
}

// Shows the live reading beside the pending limits. The min and max ends of the bar are rounded to
// whole volts (0.48 gives 0V, 4.6 gives 5V), while the two volt labels below show them to two
// decimals.
void TF_AnalogInputCalibrationForm::refresh() {
    const io::T_AnalogChannel ch = ctx_.io.AnalogInput(slot_);
    pb_Voltage->setValue(static_cast<int>(std::lround(std::clamp(ch.Percent, 0.0, 100.0))));
    lbl_MinV->setText(QString::number(std::lround(pendingMin_)) + "V");
    lbl_MaxV->setText(QString::number(std::lround(pendingMax_)) + "V");
    lbl_Volts->setText(QString::asprintf("%.2f", ch.Voltage));
    lbl_MinVolts->setText(QString::asprintf("%.2f", pendingMin_));
    lbl_MaxVolts->setText(QString::asprintf("%.2f", pendingMax_));
    // No scaled value is shown for the oxygen slot or for any channel IsOxygenInput reports. Other
    // inputs show the live voltage in engineering units, in the display scales.
    if (slot_ == io::kOxygenSlot || io::IsOxygenInput(ch))
        lbl_ScaledEU->clear();
    else
        lbl_ScaledEU->setText(QString::fromStdString(app::InputEuText(
            ch, slot_, io::InputEngineeringValue(ch, ch.Voltage),
            ctx_.running.engineSettings().PressureScale, ctx_.running.temperatureScale())));
}

// Takes the live voltage as the pending minimum and marks the dialog as changed; nothing is stored
// until Apply.
void TF_AnalogInputCalibrationForm::btn_MinimumClick() {
    pendingMin_ = ctx_.io.AnalogInput(slot_).Voltage;
    btn_Apply->setEnabled(true);
    refresh();
}

void TF_AnalogInputCalibrationForm::btn_MaximumClick() {
    pendingMax_ = ctx_.io.AnalogInput(slot_).Voltage;
    btn_Apply->setEnabled(true);
    refresh();
}

// Gathers the pending voltages, the EU texts as typed and the chosen gain, and hands them with the
// display scales to CalibrateInput along with the I/O system and database. Returns whether it
// succeeded, so OK knows whether to close.
bool TF_AnalogInputCalibrationForm::btn_ApplyClick() {
    app::InputCalibration c;
    c.slot = slot_;
    c.minVoltage = pendingMin_;
    c.maxVoltage = pendingMax_;
    c.minEuText = edt_MinEU->text().toStdString();
    c.maxEuText = edt_MaxEU->text().toStdString();
    c.gain = cb_Gain->currentText().toInt();
    const app::CalibrationResult r =
        app::CalibrateInput(ctx_.io, ctx_.dm.db(), c, ctx_.running.engineSettings().PressureScale,
                            ctx_.running.temperatureScale());
    // On failure the error is shown and Apply stays enabled, so the edits remain pending.
    if (!r.ok) {
        showError(r);
        return false;
    }
    // The boxes show back what was stored, in the display unit.
    showStored();
    // Nothing is pending after a successful store.
    btn_Apply->setEnabled(false);
    refresh();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Analog Outputs

TF_AnalogOutputsForm::TF_AnalogOutputsForm(ConfigurationContext& ctx, QWidget* parent)
    : QDialog(parent), ctx_(ctx) {
    setObjectName("F_AnalogOutputs");
    setWindowTitle("Analog Outputs");
    serviceLook(this, 600, 300);
    auto* layout = new QVBoxLayout(this);
    // One row per analog output, kAnalogOutputCount rows in all. Each row has a spin box from 0 to
    // 100, in steps of 1, with one decimal.
    sg_Outputs = new QTableWidget(io::kAnalogOutputCount, 3, this);
    sg_Outputs->setObjectName("sg_Outputs");
    sg_Outputs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sg_Outputs->verticalHeader()->hide();
    sg_Outputs->verticalHeader()->setDefaultSectionSize(56);
    sg_Outputs->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    sg_Outputs->setColumnWidth(0, 50);
    sg_Outputs->setColumnWidth(2, 150);
    KeepUntranslated(sg_Outputs);
    sg_Outputs->setHorizontalHeaderLabels({"", inLanguage("SIGNAL"), inLanguage("VALUE")});
    for (int slot = 0; slot < io::kAnalogOutputCount; ++slot) {
        const io::T_AnalogChannel ch = ctx_.io.AnalogOutput(slot);
        auto* no = new QTableWidgetItem(twoChars(ch.Channel_No));
        no->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        sg_Outputs->setItem(slot, 0, no);
        sg_Outputs->setItem(
            slot, 1,
            new QTableWidgetItem(Translation::fromEnglish(QString::fromStdString(ch.Signal_Name))));
        auto* e = new QDoubleSpinBox(sg_Outputs);
        e->setObjectName(QString("se_Output%1").arg(slot));
        e->setDecimals(1);
        e->setRange(0, 100);
        e->setSingleStep(1);
        e->setMinimumHeight(48);
        sg_Outputs->setCellWidget(slot, 2, e);
        // editors_ is indexed by slot; editor(slot) returns these spin boxes to showEvent, refresh
        // and openCalibration.
        editors_[static_cast<size_t>(slot)] = e;
    }
    connect(sg_Outputs, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { openCalibration(row); });
    layout->addWidget(sg_Outputs, 1);
    auto* close = MakeTouchButton("Close", "btn_Close", this);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);
    // The timer is started in showEvent and stopped in done and while a calibration dialog runs.
    tmr_Update = new QTimer(this);
    tmr_Update->setInterval(1000);
    connect(tmr_Update, &QTimer::timeout, this, &TF_AnalogOutputsForm::refresh);
    TranslateNewWindow(this);
}

void TF_AnalogOutputsForm::setCalibrationHook(
    std::function<void(TF_AnalogOutputCalibrationForm&)> hook) {
    outputCalibrationHook = std::move(hook);
}

void TF_AnalogOutputsForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The editors are read-only during a run or for a user without the Input/Output right.
    // Otherwise the outputs are first handed to RestServiceOutputs with the default vent value.
    const bool run = ctx_.runInProgress() || !ctx_.users.Rights().IORight;
    if (!run)
        app::RestServiceOutputs(ctx_.io, ctx_.defaultVent, false);
    for (int slot = 0; slot < io::kAnalogOutputCount; ++slot) {
        QDoubleSpinBox* ed = editor(slot);
        const io::T_AnalogChannel ch = ctx_.io.AnalogOutput(slot);
        ed->setEnabled(!run);
        // The editors are seeded from the channels after that step, so the first tick writes back
        // the levels the outputs already have.
        ed->setValue(run ? io::InputEngineeringValue(ch, ch.Voltage) : ch.Percent);
    }
    tmr_Update->start();
}

void TF_AnalogOutputsForm::refresh() {
    // Driving an output by hand needs the Input/Output right, whoever opened the screen.
    const bool run = ctx_.runInProgress() || !ctx_.users.Rights().IORight;
    // When the editors are editable, each tick writes every editor's value to its output as a
    // percent, so a change in a spin box reaches the board within a second. When they are not, the
    // editors follow the outputs' percent.
    for (int slot = 0; slot < io::kAnalogOutputCount; ++slot) {
        QDoubleSpinBox* ed = editor(slot);
        ed->setEnabled(!run);
        if (run)
            ed->setValue(ctx_.io.AnalogOutput(slot).Percent);
        else
            ctx_.io.SetAnalogOutputPercent(slot, ed->value());
    }
}

// Every way of closing ends here, since accept and reject both go through done. The timer stops
// first so no later tick overwrites what RestServiceOutputs sets; that function is told whether a
// run is in progress.
void TF_AnalogOutputsForm::done(int r) {
    tmr_Update->stop();
    app::RestServiceOutputs(ctx_.io, ctx_.defaultVent, ctx_.runInProgress());
    QDialog::done(r);
}

// Works like the inputs form: false for a bad row or when OutputCalibrationAllowed refuses, true
// after the dialog ends.
bool TF_AnalogOutputsForm::openCalibration(int slot) {
    if (slot < 0 || slot >= io::kAnalogOutputCount ||
        !app::OutputCalibrationAllowed(ctx_.users.Rights(), ctx_.runInProgress()))
        return false;
    tmr_Update->stop();
    TF_AnalogOutputCalibrationForm calibration(ctx_, slot, this);
    if (outputCalibrationHook)
        outputCalibrationHook(calibration);
    else
        calibration.exec();
    // The row's editor takes the output's percent after calibration, so the next tick writes that
    // level instead of the one the editor held before.
    editor(slot)->setValue(ctx_.io.AnalogOutput(slot).Percent);
    if (isVisible())
        tmr_Update->start();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Analog Output Calibration

TF_AnalogOutputCalibrationForm::TF_AnalogOutputCalibrationForm(ConfigurationContext& ctx, int slot,
                                                               QWidget* parent)
    : QDialog(parent), ctx_(ctx), slot_(slot) {
    setObjectName("F_AnalogOutputCalibration");
    serviceLook(this, 600, 430);
    const io::T_AnalogChannel ch = ctx_.io.AnalogOutput(slot_);
    auto* layout = new QVBoxLayout(this);
    // Builds one group for a voltage limit: a three-decimal spin box limited to plus or minus
    // kOutputVoltsLimit and starting at the stored voltage, plus its Test and Set buttons,
    // returned through the reference arguments.
    auto volts = [&](const char* title, const char* name, double value, QPushButton*& test,
                     QPushButton*& set, const char* testName, const char* setName) {
        auto* g = new QGroupBox(title, this);
        auto* l = new QHBoxLayout(g);
        auto* e = new QDoubleSpinBox(g);
        e->setObjectName(name);
        e->setDecimals(3);
        e->setSingleStep(0.001);
        e->setRange(-app::kOutputVoltsLimit, app::kOutputVoltsLimit);
        e->setValue(value);
        e->setMinimumHeight(48);
        l->addWidget(e, 1);
        test = MakeTouchButton("Test", testName, g);
        set = MakeTouchButton("Set", setName, g);
        l->addWidget(test);
        l->addWidget(set);
        layout->addWidget(g);
        return e;
    };
    se_MinVoltage = volts("Min Voltage", "se_MinVoltage", ch.Min_Voltage, btn_TestMin, btn_SetMin,
                          "btn_TestMin", "btn_SetMin");
    se_MaxVoltage = volts("Max Voltage", "se_MaxVoltage", ch.Max_Voltage, btn_TestMax, btn_SetMax,
                          "btn_TestMax", "btn_SetMax");
    auto* eu = new QGroupBox("Engineering Unit Configuration", this);
    auto* g = new QGridLayout(eu);
    lbl_Volts = valueLabel(eu, "lbl_Volts");
    lbl_ScaledEU = valueLabel(eu, "lbl_ScaledEU");
    lbl_MinEU = valueLabel(eu, "lbl_MinEU");
    lbl_MaxEU = valueLabel(eu, "lbl_MaxEU");
    g->addWidget(new QLabel("Volts", eu), 0, 0);
    g->addWidget(lbl_Volts, 0, 1);
    g->addWidget(new QLabel("Scaled EU", eu), 0, 2);
    g->addWidget(lbl_ScaledEU, 0, 3);
    g->addWidget(new QLabel("Min EU", eu), 1, 0);
    g->addWidget(lbl_MinEU, 1, 1);
    g->addWidget(new QLabel("Max EU", eu), 1, 2);
    g->addWidget(lbl_MaxEU, 1, 3);
    layout->addWidget(eu);
    auto* close = MakeTouchButton("Close", "btn_Close", this);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);

    // Each Set button stays disabled until its spin box changes, and is disabled again after each
    // Set.
    btn_SetMin->setEnabled(false);
    btn_SetMax->setEnabled(false);
    connect(se_MinVoltage, &QDoubleSpinBox::valueChanged, this,
            [this] { btn_SetMin->setEnabled(true); });
    connect(se_MaxVoltage, &QDoubleSpinBox::valueChanged, this,
            [this] { btn_SetMax->setEnabled(true); });
    connect(btn_TestMin, &QPushButton::clicked, this,
            &TF_AnalogOutputCalibrationForm::btn_TestMinClick);
    connect(btn_TestMax, &QPushButton::clicked, this,
            &TF_AnalogOutputCalibrationForm::btn_TestMaxClick);
    connect(btn_SetMin, &QPushButton::clicked, this,
            &TF_AnalogOutputCalibrationForm::btn_SetMinClick);
    connect(btn_SetMax, &QPushButton::clicked, this,
            &TF_AnalogOutputCalibrationForm::btn_SetMaxClick);
    // Re-reads the channel once a second for as long as the dialog exists.
    tmr_Measure = new QTimer(this);
    tmr_Measure->setInterval(1000);
    connect(tmr_Measure, &QTimer::timeout, this, &TF_AnalogOutputCalibrationForm::refresh);
    tmr_Measure->start();
    TranslateNewWindow(this);
    setWindowTitle(CalibrationCaption(ch.Signal_Name));
    refresh();
}

// Disables Test during a run. The labels show the output's voltage, that voltage in engineering
// units, and the stored EU limits.
void TF_AnalogOutputCalibrationForm::refresh() {
    const io::T_AnalogChannel ch = ctx_.io.AnalogOutput(slot_);
    const bool run = ctx_.runInProgress();
    btn_TestMin->setEnabled(!run);
    btn_TestMax->setEnabled(!run);
    lbl_Volts->setText(QString::asprintf("%.2f", ch.Voltage));
    lbl_ScaledEU->setText(QString::asprintf("%.2f", io::InputEngineeringValue(ch, ch.Voltage)));
    lbl_MinEU->setText(QString::asprintf("%.1f", ch.Min_EU));
    lbl_MaxEU->setText(QString::asprintf("%.1f", ch.Max_EU));
}

// Hands the minimum spin-box voltage and the run state to TestOutputVoltage, then redraws.
void TF_AnalogOutputCalibrationForm::btn_TestMinClick() {
    app::TestOutputVoltage(ctx_.io, slot_, se_MinVoltage->value(), ctx_.runInProgress());
    refresh();
}

void TF_AnalogOutputCalibrationForm::btn_TestMaxClick() {
    app::TestOutputVoltage(ctx_.io, slot_, se_MaxVoltage->value(), ctx_.runInProgress());
    refresh();
}

// Stores the minimum voltage through SetOutputMinVoltage with the database. Set is disabled again
// whether or not this succeeded, and a failure shows the result's error.
void TF_AnalogOutputCalibrationForm::btn_SetMinClick() {
    const app::CalibrationResult r =
        app::SetOutputMinVoltage(ctx_.io, ctx_.dm.db(), slot_, se_MinVoltage->value());
    if (!r.ok)
        showError(r);
    btn_SetMin->setEnabled(false);
    refresh();
}

void TF_AnalogOutputCalibrationForm::btn_SetMaxClick() {
    const app::CalibrationResult r =
        app::SetOutputMaxVoltage(ctx_.io, ctx_.dm.db(), slot_, se_MaxVoltage->value());
    if (!r.ok)
        showError(r);
    btn_SetMax->setEnabled(false);
    refresh();
}

// ---------------------------------------------------------------------------------------------
// Digital I/O

TF_DigitalIOForm::TF_DigitalIOForm(ConfigurationContext& ctx, QWidget* parent)
    : QDialog(parent), ctx_(ctx) {
    setObjectName("F_DigitalIO");
    setWindowTitle("Digital I/O");
    serviceLook(this, 620, 460);
    using S = io::DigitalSignal;
    auto* layout = new QHBoxLayout;
    // Adds one group of lamps. Outputs get red lamps and a button that toggles that signal; inputs
    // get green lamps and a label. Every lamp goes into lamps_ by signal.
    auto group = [&](const char* title, std::initializer_list<std::pair<S, const char*>> items,
                     bool outputs) {
        auto* g = new QGroupBox(title, this);
        auto* gl = new QGridLayout(g);
        int row = 0;
        for (const auto& [signal, caption] : items) {
            auto* lamp = new LedIndicator(QString("led_%1").arg(io::signalName(signal)),
                                          outputs ? QColor(Qt::red) : QColor(Qt::green), g);
            lamps_[signal] = lamp;
            QWidget* text;
            if (outputs) {
                auto* b =
                    MakeTouchButton(caption, QString("btn_%1").arg(io::signalName(signal)), g, 190);
                // Structured bindings cannot be captured by a lambda before C++20, so the signal
                // is first copied into a plain variable.
                const S s = signal;
                connect(b, &QPushButton::clicked, this, [this, s] { outputClick(s); });
                text = b;
            } else {
                auto* l = new QLabel(caption, g);
                l->setObjectName(QString("lbl_%1").arg(io::signalName(signal)));
                text = l;
            }
            gl->addWidget(lamp, row, 0);
            gl->addWidget(text, row, 1);
            // The door's input belongs to the standard chamber only.
            if (signal == S::DI_DoorLocked && ctx_.systemType != ChamberModel::Standard) {
                // The hidden widgets keep their lamp in lamps_, so refresh still reads that input.
                lamp->hide();
                text->hide();
            }
            ++row;
        }
        // A stretch row below the last item keeps the items at the top of the group.
        gl->setRowStretch(row, 1);
        layout->addWidget(g);
    };
    group("Digital Outputs",
          {{S::DO_AlarmBuzzer, "Alarm Buzzer"},
           {S::DO_EOC, "EOC Buzzer"},
           {S::DO_WatchDog, "Watchdog"},
           {S::DO_Apc, "Apc Cutoff"},
           {S::DO_Electric, "Electric Valves"},
           {S::DO_ShutDown, "Shut Down"},
           {S::DO_SystemPower, "System Power"}},
          true);
    group("Digital Inputs",
          {{S::DI_DoorLocked, "Door Locked"},
           {S::DI_EndTreatment, "End Rx"},
           {S::DI_PatReq, "Patient Request"},
           {S::DI_DCOK, "DC OK"},
           {S::DI_TurnOff, "Turn Off"}},
          false);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(layout, 1);
    auto* close = MakeTouchButton("Close", "btn_Close", this);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    outer->addWidget(close, 0, Qt::AlignRight);
    tmr_Refresh = new QTimer(this);
    // Digital signals are polled four times a second, faster than the analog forms.
    tmr_Refresh->setInterval(250);
    connect(tmr_Refresh, &QTimer::timeout, this, &TF_DigitalIOForm::refresh);
    TranslateNewWindow(this);
}

void TF_DigitalIOForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    refresh();
    tmr_Refresh->start();
}

// Reads every signal in lamps_ and lights its lamp. For an active-low input a state of 0 lights
// it; for the rest only a state of 1 does, so any other value shows off.
void TF_DigitalIOForm::refresh() {
    using S = io::DigitalSignal;
    for (auto& [signal, lamp] : lamps_) {
        const int state = ctx_.io.SignalState(signal);
        // The door, END Rx, patient request and turn-off inputs are active low.
        const bool activeLow = signal == S::DI_DoorLocked || signal == S::DI_EndTreatment ||
                               signal == S::DI_PatReq || signal == S::DI_TurnOff;
        const bool lit = activeLow ? state == 0 : state == 1;
        lamp->setState(lit ? LedIndicator::State::On : LedIndicator::State::Off);
    }
}

// A user without the Input/Output right gets no response. Otherwise ToggleDigitalOutput acts with
// the run state, and the lamps redraw at once instead of at the next tick.
void TF_DigitalIOForm::outputClick(io::DigitalSignal signal) {
    if (!ctx_.users.Rights().IORight)
        return;
    app::ToggleDigitalOutput(ctx_.io, signal, ctx_.runInProgress());
    refresh();
}

// On every close the outputs are handed to CloseDigitalIO with the run state, and then polling
// stops.
void TF_DigitalIOForm::done(int r) {
    app::CloseDigitalIO(ctx_.io, ctx_.runInProgress());
    tmr_Refresh->stop();
    QDialog::done(r);
}

} // namespace quorvel::ui
