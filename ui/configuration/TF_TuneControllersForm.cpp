/*
 * Drives a control::ControllerTuning run from a one-second QTimer. Start reads the present gains,
 * clears the chart and starts the test. Each timeout advances the tuning, plots the plant pressure
 * and both valve outputs against elapsed seconds, and widens the time axis when needed. showState
 * then refreshes the phase line, the message, the measured column and which buttons are enabled.
 * The timer stops once the phase leaves the testing set, on Abort, or when done aborts a running
 * test as the dialog closes.
 */
#include "ui/configuration/TF_TuneControllersForm.h"

#include "store/SqlDatabase.h"
#include "ui/shell/LanguageChange.h"
#include "ui/shell/TouchStyle.h"
#include "ui/shell/Translation.h"

#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <cmath>

namespace quorvel::ui {

namespace {

using Phase = control::ControllerTuning::Phase;

// The phases that count as a running test: they keep the timer going, enable Abort and disable
// Start, while Idle, Done and Aborted do not.
bool testing(Phase p) {
    return p == Phase::Pressurizing || p == Phase::CompressionTest || p == Phase::VentTest;
}

// Idle and any phase not listed fall through to "Ready"; showState translates the English text.
const char* phaseText(Phase p) {
    switch (p) {
    case Phase::Pressurizing:
        return "Reaching the test pressure";
    case Phase::CompressionTest:
        return "Testing the compression valve";
    case Phase::VentTest:
        return "Testing the vent valve";
    case Phase::Done:
        return "Test complete";
    case Phase::Aborted:
        return "Test stopped";
    default:
        return "Ready";
    }
}

// Four significant digits in general format, so 0.123456 shows as "0.1235" and 12345 as
// "1.234e+04".
QString number(double v) {
    return QString::number(v, 'g', 4);
}

} // namespace

TF_TuneControllersForm::TF_TuneControllersForm(control::TuningPlant& plant, store::Database& db,
                                               QWidget* parent)
    : QDialog(parent), plant_(plant), db_(db), tuning_(plant) {
    setObjectName("F_TuneControllersForm");
    setWindowTitle("Tune Controllers");
    DrawOwnFrame(this);

    lbl_Phase = new QLabel(this);
    lbl_Phase->setObjectName("lbl_Phase");
    SetPointSize(lbl_Phase, kTouchFontPoint, true);
    lbl_Message = new QLabel(this);
    lbl_Message->setObjectName("lbl_Message");
    lbl_Message->setWordWrap(true);
    lbl_Message->setStyleSheet("color: #b00000;");

    // The chart is created without a parent; the QChartView built below takes ownership of it, and
    // the chart owns the series and axes added to it.
    auto* chart = new QChart;
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));
    pressure_ = new QLineSeries;

    comp_ = new QLineSeries;

    vent_ = new QLineSeries;

    for (auto* s : {pressure_, comp_, vent_})
        chart->addSeries(s);
    // Seconds on whole minutes, so the ticks fall on round numbers as the test grows.
    auto* time = timeAxis_ = new QValueAxis;
    time->setLabelFormat("%d");
    time->setTickType(QValueAxis::TicksDynamic);
    time->setTickAnchor(0);
    time->setTickInterval(30);
    // The axis starts at two minutes with 30 s ticks; tmr_TuneTimer extends it in 120 s steps once
    // a sample passes the right edge.
    time->setRange(0, 120);
    auto* psi = psiAxis_ = new QValueAxis;
    psi->setLabelFormat("%d");
    // This is only a default until Start fits the axis to the test's settings.
    psi->setRange(0, 20);
    auto* percent = new QValueAxis;
    percent->setLabelFormat("%d");
    percent->setRange(0, 100);
    chart->addAxis(time, Qt::AlignBottom);
    chart->addAxis(psi, Qt::AlignLeft);
    chart->addAxis(percent, Qt::AlignRight);
    pressure_->attachAxis(time);
    pressure_->attachAxis(psi);
    for (auto* s : {comp_, vent_}) {
        s->attachAxis(time);
        s->attachAxis(percent);
    }
    auto* view = new QChartView(chart, this);
    view->setObjectName("cht_Tune");
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(250);

    // There is one row per gain, in the order the values arrays fill them. Column 0 holds the
    // present gains and column 1 the measured ones, and it is read-only because measured values
    // come only from the tuning.
    sg_Gains = new QTableWidget(6, 2, this);
    sg_Gains->setObjectName("sg_Gains");
    sg_Gains->setVerticalHeaderLabels({"Comp P", "Comp I", "Comp D", "Vent P", "Vent I", "Vent D"});
    sg_Gains->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    sg_Gains->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sg_Gains->setMaximumWidth(280);

    btn_Start = MakeTouchButton("Start", "btn_Start", this);
    btn_Abort = MakeTouchButton("Abort", "btn_Abort", this);
    btn_WriteGains = MakeTouchButton("Write Gains", "btn_WriteGains", this, 150);
    btn_Close = MakeTouchButton("Close", "btn_Close", this);
    btn_Abort->setStyleSheet("QPushButton { background: #d02020; color: white; }"
                             "QPushButton:disabled { background: #e6c4c4; color: #f8f8f8; }");
    connect(btn_Start, &QPushButton::clicked, this, [this] { btn_StartClick(); });
    connect(btn_Abort, &QPushButton::clicked, this, [this] { btn_AbortClick(); });
    connect(btn_WriteGains, &QPushButton::clicked, this, [this] { btn_WriteGainsClick(); });
    // QDialog::close ends in reject and then done, so Close also aborts a running test.
    connect(btn_Close, &QPushButton::clicked, this, &QDialog::close);

    tmr_Tune = new QTimer(this);
    tmr_Tune->setInterval(1000);
    connect(tmr_Tune, &QTimer::timeout, this, [this] { tmr_TuneTimer(); });

    auto* middle = new QHBoxLayout;
    middle->addWidget(view, 1);
    middle->addWidget(sg_Gains);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btn_Start);
    buttons->addWidget(btn_Abort);
    buttons->addStretch();
    buttons->addWidget(btn_WriteGains);
    buttons->addWidget(btn_Close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbl_Phase);
    layout->addLayout(middle, 1);
    layout->addWidget(lbl_Message);
    layout->addLayout(buttons);
    // Gain names and figures are the same in every language; the state lines and the chart's
    // legend are set in code in the current language (showState).
    KeepUntranslated(sg_Gains->verticalHeader());
    KeepUntranslated(lbl_Phase);
    KeepUntranslated(lbl_Message);
    TranslateNewWindow(this);

    control::PidGains present;
    control::ReadPidGains(db_, present);
    settings_ = {};
    // Shows the present gains before any test.
    const double values[] = {present.compP, present.compI, present.compD,
                             present.ventP, present.ventI, present.ventD};
    // Only the Present column is filled here; Measured stays empty until a test reaches Done.
    for (int r = 0; r < 6; ++r)
        sg_Gains->setItem(r, 0, new QTableWidgetItem(number(values[r])));
    showState();
}

void TF_TuneControllersForm::btn_StartClick() {
    control::PidGains present;
    if (!control::ReadPidGains(db_, present)) {
        lbl_Message->setText(Translation::fromEnglish("The site has no controller gains."));
        return;
    }
    for (auto* s : {pressure_, comp_, vent_})
        s->clear();
    timeAxis_->setRange(0, 120);
    timeAxis_->setTickInterval(30);
    // The whole allowed band in view, on a round top.
    psiAxis_->setRange(0, std::ceil((settings_.holdPsi + settings_.bandPsi + 1) / 5) * 5);
    // A new run starts out unwritten, so Write Gains can be enabled again once this test reaches
    // Done.
    written_ = false;
    // If start refuses, the timer stays off and showState reports the resulting phase and any
    // error.
    if (tuning_.start(settings_, present))
        tmr_Tune->start();
    showState();
}

void TF_TuneControllersForm::btn_AbortClick() {
    tuning_.abort();
    tmr_Tune->stop();
    showState();
}

void TF_TuneControllersForm::btn_WriteGainsClick() {
    try {
        if (tuning_.confirm(db_)) {
            written_ = true;
            lbl_Message->setText(Translation::fromEnglish("The measured gains are written."));
        }
    } catch (const store::SqlError& e) {
        // Refused as a whole (the audit trail could not take its rows, or the table its values):
        // the old gains stand, and the gains can be written again once the cause is gone.
        lbl_Message->setText(Translation::fromEnglish("The measured gains could not be written.") +
                             "\n" + QString::fromStdString(e.what()));
        return;
    }
    // This is reached after a successful write and also when confirm returns false; only the
    // SqlError path leaves the button enabled for another try.
    btn_WriteGains->setEnabled(false);
}

void TF_TuneControllersForm::tmr_TuneTimer() {
    // A timeout already queued when the test ended moves nothing.
    if (!testing(tuning_.phase())) {
        tmr_Tune->stop();
        return;
    }
    // The hook runs before tuning_.tick, so the plant has already moved for this second when the
    // tuning reads it.
    if (beforeTick_)
        beforeTick_();
    tuning_.tick();
    const double t = tuning_.elapsedSeconds();
    pressure_->append(t, plant_.pressurePsi());
    comp_->append(t, tuning_.compOutput());
    vent_->append(t, tuning_.ventOutput());
    // At t = 121 the axis grows to ceil(121/120)*120 = 240 with 60 s ticks; at t = 361 it grows to
    // 480 with 120 s ticks; at t = 961 it grows to 1080 with 300 s ticks.
    if (t > timeAxis_->max()) {
        const double max = std::ceil(t / 120) * 120;
        timeAxis_->setMax(max);
        timeAxis_->setTickInterval(max <= 360 ? 60 : max <= 960 ? 120 : 300);
    }
    // The phase is checked again after the tick, so the last sample of a finishing test is plotted
    // and the timer stops in that same second.
    if (!testing(tuning_.phase()))
        tmr_Tune->stop();
    showState();
}

// Every text set in code is reset on each call, so a language change and a tick share one path.
// Done but unwritten prompts a comparison, while Aborted, or Idle with an error, shows the error.
// A running test clears the message, and otherwise the message is left as set, such as the result
// of a write.
void TF_TuneControllersForm::showState() {
    pressure_->setName(Translation::fromEnglish("Pressure (psi)"));
    comp_->setName(Translation::fromEnglish("Compression (%)"));
    vent_->setName(Translation::fromEnglish("Vent (%)"));
    sg_Gains->setHorizontalHeaderLabels(
        {Translation::fromEnglish("Present"), Translation::fromEnglish("Measured")});
    const Phase p = tuning_.phase();
    lbl_Phase->setText(Translation::fromEnglish(phaseText(p)));
    if (p == Phase::Done && !written_)
        lbl_Message->setText(Translation::fromEnglish(
            "Compare the gains, then write them or close to keep the present ones."));
    if (p == Phase::Aborted || (p == Phase::Idle && !tuning_.error().empty()))
        lbl_Message->setText(Translation::fromEnglish(QString::fromStdString(tuning_.error())) +
                             " " + Translation::fromEnglish("The present gains stay."));
    else if (testing(p))
        lbl_Message->clear();
    if (p == Phase::Done) {
        const control::PidGains& g = tuning_.proposed();
        const double values[] = {g.compP, g.compI, g.compD, g.ventP, g.ventI, g.ventD};
        // The Measured column is rewritten on each call while the phase is Done.
        for (int r = 0; r < 6; ++r)
            sg_Gains->setItem(r, 1, new QTableWidgetItem(number(values[r])));
    }
    btn_Start->setEnabled(!testing(p));
    btn_Abort->setEnabled(testing(p));
    btn_WriteGains->setEnabled(p == Phase::Done && !written_);
}

void TF_TuneControllersForm::done(int result) {
    // Leaving the screen in any way (Close, Escape, a termination request) ends a test in
    // progress with the outputs at rest.
    if (testing(tuning_.phase()))
        btn_AbortClick();
    QDialog::done(result);
}

} // namespace quorvel::ui
