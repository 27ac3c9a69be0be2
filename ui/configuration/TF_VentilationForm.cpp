/*
 * Puts an app::VentilationMeasurement on screen. TF_VentilationForm is the measurement's
 * control::FlowMeasureView: it turns its requests into a start question, error and info boxes, a
 * modal wait notice and the adjustment dialog. A one-second QTimer calls tick while a measurement
 * runs. TF_VentilationAdjustForm forwards its buttons and keys to the owner's adjustVent,
 * confirmFlow and abort, and shows the flow rate and valve opening the owner pushes to it. When
 * the measurement goes inactive after a start answer or a tick, the timer stops and finished is
 * emitted; end instead hides both dialogs.
 */
#include "ui/configuration/TF_VentilationForm.h"

#include "ui/shell/LanguageChange.h"
#include "ui/shell/TF_CommonDialog.h"
#include "ui/shell/TouchStyle.h"
#include "ui/shell/Translation.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvel::ui {

namespace {

// This is shared by every TF_VentilationForm: when set, askToStart takes its answer from this
// function instead of showing the confirm dialog.
std::function<bool()> startAnswer;

// The measurement's texts arrive as English std::string and are translated here at display time.
QString inLanguage(const std::string& english) {
    return Translation::fromEnglish(QString::fromStdString(english));
}

using control::MeasureFlowTable;

// The waits' notice: Escape or a closed window is its Abort, never a way to hide a procedure
// that holds the chamber under pressure.
class WaitDialog final : public QDialog {
public:
    WaitDialog(QWidget* parent, std::function<void()> rejected)
        : QDialog(parent), rejected_(std::move(rejected)) {}
    // It does not call QDialog::reject, so the notice stays shown unless the callback hides it.
    void reject() override { rejected_(); }

private:
    std::function<void()> rejected_;
};

} // namespace

// ---------------------------------------------------------------------------------------------

TF_VentilationAdjustForm::TF_VentilationAdjustForm(TF_VentilationForm& owner, QWidget* parent)
    : QDialog(parent), owner_(owner) {
    setObjectName("F_VentilationAdjust");
    setWindowTitle("Ventilation Adjustment");
    resize(620, 400);
    DrawOwnFrame(this);
    // The rule is appended to the existing sheet, so any rules already set stay in force.
    setStyleSheet(styleSheet() + "QLabel { font-size: 14pt; }");
    auto* layout = new QVBoxLayout(this);
    auto* line1 = new QLabel(MeasureFlowTable::kAdjustLine1, this);
    line1->setObjectName("lbl_Line1");
    lbl_Line2 = new QLabel(this);
    lbl_Line2->setObjectName("lbl_Line2");
    KeepUntranslated(lbl_Line2);
    auto* line3 = new QLabel(MeasureFlowTable::kAdjustLine3, this);
    line3->setObjectName("lbl_Line3");
    line3->setWordWrap(true);
    layout->addWidget(line1);
    layout->addWidget(lbl_Line2);
    layout->addWidget(line3);
    lbl_Opening = new QLabel(this);
    lbl_Opening->setObjectName("lbl_Opening");
    KeepUntranslated(lbl_Opening);
    SetPointSize(lbl_Opening, 20, true);
    layout->addWidget(lbl_Opening, 0, Qt::AlignCenter);
    auto* steps = new QGridLayout;
    // The buttons move the valve by the coarse step, while the arrow keys give the fine step
    // (keyPressEvent).
    auto* inc = MakeTouchButton("INCREASE VENTILATION", "btn_IncreaseVent", this, 260);
    auto* dec = MakeTouchButton("DECREASE VENTILATION", "btn_DecreaseVent", this, 260);
    steps->addWidget(inc, 0, 0);
    steps->addWidget(dec, 0, 1);
    layout->addLayout(steps);
    auto* buttons = new QGridLayout;
    auto* ok = MakeTouchButton("OK", "btn_OK", this);
    // A way out for the technician: the chamber vents and the old table stays.
    auto* abort = MakeTouchButton("Abort", "btn_Abort", this);
    buttons->addWidget(abort, 0, 0, Qt::AlignLeft);
    buttons->addWidget(ok, 0, 1, Qt::AlignRight);
    layout->addLayout(buttons);
    connect(inc, &QPushButton::clicked, this,
            [this] { owner_.adjustVent(MeasureFlowTable::kCoarseStep); });
    connect(dec, &QPushButton::clicked, this,
            [this] { owner_.adjustVent(-MeasureFlowTable::kCoarseStep); });
    // OK only reports the flow to the measurement; this dialog is hidden only through
    // hideAdjustment.
    connect(ok, &QPushButton::clicked, this, [this] { owner_.confirmFlow(); });
    connect(abort, &QPushButton::clicked, this, [this] { owner_.abort(); });
    TranslateNewWindow(this);
}

// For a flowRate of 30 the line reads as the translated kAdjustLine2, then "30", then the
// translated kAdjustLine2End.
void TF_VentilationAdjustForm::showFlow(int flowRate) {
    lbl_Line2->setText(inLanguage(MeasureFlowTable::kAdjustLine2) + QString::number(flowRate) +
                       inLanguage(MeasureFlowTable::kAdjustLine2End));
}

void TF_VentilationAdjustForm::showOpening(double percent) {
    // One decimal and a percent sign, so 42.36 shows as "42.4 %".
    lbl_Opening->setText(QString::asprintf("%.1f %%", percent));
}

// Up and Down move by the fine step, PageUp and PageDown by the coarse step. Other keys, Escape
// among them, go to QDialog, whose Escape handling calls the overridden reject.
void TF_VentilationAdjustForm::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Up:
        owner_.adjustVent(MeasureFlowTable::kFineStep);
        return;
    case Qt::Key_Down:
        owner_.adjustVent(-MeasureFlowTable::kFineStep);
        return;
    case Qt::Key_PageUp:
        owner_.adjustVent(MeasureFlowTable::kCoarseStep);
        return;
    case Qt::Key_PageDown:
        owner_.adjustVent(-MeasureFlowTable::kCoarseStep);
        return;
    default:
        QDialog::keyPressEvent(e);
    }
}

void TF_VentilationAdjustForm::reject() {
    // Escape or a closed window never leaves a pressurized chamber behind a hidden dialog: it is
    // the dialog's Abort.
    owner_.abort();
}

// ---------------------------------------------------------------------------------------------

TF_VentilationForm::TF_VentilationForm(ConfigurationContext& ctx, QWidget* parent)
    : QObject(parent), ctx_(ctx), parent_(parent) {
    // The measurement is built in the constructor, so measurement_ is never null, and the form
    // passes itself as the view that receives the measurement's requests.
    measurement_ = std::make_unique<app::VentilationMeasurement>(
        ctx_.chamber, ctx_.engine, ctx_.dm.db(), static_cast<control::FlowMeasureView&>(*this),
        ctx_.useFlowTable);
    measurement_->setUseDcOk(ctx_.useDcOk);
    tmr_Pressure = new QTimer(this);
    tmr_Pressure->setInterval(1000);
    connect(tmr_Pressure, &QTimer::timeout, this, &TF_VentilationForm::tick);
}

TF_VentilationForm::~TF_VentilationForm() {
    // A measurement left behind vents the chamber.
    if (measurement_->active())
        measurement_->abort();
    delete adjust_;
    delete wait_;
}

void TF_VentilationForm::setStartAnswer(std::function<bool()> answer) {
    startAnswer = std::move(answer);
}

// A refused start leaves the timer off; the start question reaches the user through askToStart,
// and its answer goes to answerStart.
bool TF_VentilationForm::start() {
    if (!measurement_->start())
        return false;
    tmr_Pressure->start();
    return true;
}

void TF_VentilationForm::answerStart(bool yes) {
    // The timer keeps running only while the measurement stays active after the answer.
    measurement_->answerStart(yes);
    if (!measurement_->active()) {
        tmr_Pressure->stop();
        emit finished();
    }
}

void TF_VentilationForm::tick() {
    measurement_->tick();
    // The opening is pushed only while the adjustment dialog is visible.
    if (adjust_ && adjust_->isVisible())
        adjust_->showOpening(measurement_->ventValve());
    if (!measurement_->active()) {
        tmr_Pressure->stop();
        emit finished();
    }
}

void TF_VentilationForm::adjustVent(double step) {
    // The shown opening is read back from ventValve after the step, so it shows the value the
    // measurement holds rather than one computed here.
    measurement_->adjustVent(step);
    if (adjust_)
        adjust_->showOpening(measurement_->ventValve());
}

void TF_VentilationForm::confirmFlow() {
    measurement_->confirmFlow();
}

void TF_VentilationForm::abort() {
    // This only forwards the abort; the timer keeps running, so tick sees when the measurement
    // becomes inactive and emits finished.
    measurement_->abort();
}

void TF_VentilationForm::end() {
    // Unlike tick and answerStart, end emits no finished, and the dialogs stay up while the
    // measurement remains active.
    measurement_->end();
    if (!measurement_->active()) {
        tmr_Pressure->stop();
        closeWait();
        hideAdjustment();
    }
}

void TF_VentilationForm::askToStart() {
    // Asked from the event loop: a refused YES asks again without nesting the questions.
    QTimer::singleShot(0, this, [this] {
        // When the hook is set it answers without any dialog; otherwise the shared confirm dialog
        // runs modally, and only kYes counts as yes.
        if (startAnswer) {
            answerStart(startAnswer());
            return;
        }
        TF_CommonDialog& d = TF_CommonDialog::instance();
        d.ShowConfirm(MeasureFlowTable::kStartTitle, MeasureFlowTable::kStartQuestion);
        answerStart(d.exec() == TF_CommonDialog::kYes);
    });
}

void TF_VentilationForm::showError(const std::string& title, const std::string& text) {
    TF_CommonDialog::Error(QString::fromStdString(title), QString::fromStdString(text));
}

void TF_VentilationForm::showInfo(const std::string& title, const std::string& text) {
    TF_CommonDialog::Info(QString::fromStdString(title), QString::fromStdString(text));
}

void TF_VentilationForm::showWait(const std::string& title, const std::string& text,
                                  bool abortable) {
    // The notice is built once on first use and then reused; each call only resets its title, text
    // and Abort visibility.
    if (!wait_) {
        wait_ = new WaitDialog(parent_, [this] {
            // Venting is the safe end and goes on by itself; only its notice goes.
            if (waitAbortable_)
                abort();
            else
                wait_->hide();
        });
        wait_->setObjectName("F_VentilationWait");
        wait_->setModal(true);
        wait_->resize(560, 200);
        DrawOwnFrame(wait_);
        auto* l = new QVBoxLayout(wait_);
        waitText_ = new QLabel(wait_);
        waitText_->setObjectName("lbl_WaitText");
        waitText_->setWordWrap(true);
        waitText_->setAlignment(Qt::AlignCenter);
        SetPointSize(waitText_, 15, true);
        KeepUntranslated(waitText_);
        l->addWidget(waitText_);
        // While the chamber is pressurized the technician can stop at once; the venting that
        // follows closes the notice itself.
        btn_WaitAbort = MakeTouchButton("Abort", "btn_Abort", wait_);
        l->addWidget(btn_WaitAbort, 0, Qt::AlignCenter);
        connect(btn_WaitAbort, &QPushButton::clicked, this, [this] { abort(); });
        // There is no title-bar close button; Escape still reaches reject and so reaches the
        // callback.
        wait_->setWindowFlag(Qt::WindowCloseButtonHint, false);
        TranslateNewWindow(wait_);
    }
    // This flag is kept for the reject callback, which either aborts or only hides the notice
    // depending on it.
    waitAbortable_ = abortable;
    btn_WaitAbort->setVisible(abortable);
    wait_->setWindowTitle(inLanguage(title));
    waitText_->setText(inLanguage(text));
    wait_->show();
}

void TF_VentilationForm::closeWait() {
    if (wait_)
        wait_->hide();
}

void TF_VentilationForm::showAdjustment(int flowRate) {
    // The dialog is built on first use. The wait notice is then hidden so the adjustment dialog
    // stands alone, and raise brings it above other windows.
    if (!adjust_)
        adjust_ = new TF_VentilationAdjustForm(*this, parent_);
    adjust_->showFlow(flowRate);
    adjust_->showOpening(measurement_->ventValve());
    if (wait_)
        wait_->hide();
    adjust_->show();
    adjust_->raise();
}

void TF_VentilationForm::hideAdjustment() {
    if (adjust_)
        adjust_->hide();
}

} // namespace quorvel::ui
