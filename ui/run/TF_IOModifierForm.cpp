/*
 * A frameless, non-modal dialog for reading and changing the I/O system's simulated signals. Its
 * input buttons toggle digital inputs, and its spin boxes write pressure, temperature and oxygen
 * into `io_`. While the dialog is shown, a one-second timer repaints the valve outputs, the
 * digital outputs and the input buttons from `io_`. An application-wide event filter brings the
 * dialog up on Ctrl+F1. Over a modal dialog, the form makes itself application-modal, then returns
 * to non-modal once hidden. A separate modal notice tells the user that demo mode is on and names
 * the hot key.
 */
#include "ui/run/TF_IOModifierForm.h"

#include "io/IO_System.h"
#include "ui/shell/LanguageChange.h"
#include "ui/shell/TouchFirst.h"
#include "ui/shell/TouchStyle.h"
#include "ui/shell/Translation.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvel::ui {

using io::DigitalSignal;

namespace {

// The order matches `inputNames` and `inputs_`, so button index 2 toggles and shows DI_PatReq.
const DigitalSignal kInputs[5] = {DigitalSignal::DI_DoorLocked, DigitalSignal::DI_EndTreatment,
                                  DigitalSignal::DI_PatReq, DigitalSignal::DI_DCOK,
                                  DigitalSignal::DI_TurnOff};
// The order matches `outputNames` and `outputs_`, so button index 5 paints the state of
// DO_ShutDown.
const DigitalSignal kOutputs[7] = {DigitalSignal::DO_WatchDog,   DigitalSignal::DO_AlarmBuzzer,
                                   DigitalSignal::DO_EOC,        DigitalSignal::DO_Apc,
                                   DigitalSignal::DO_Electric,   DigitalSignal::DO_ShutDown,
                                   DigitalSignal::DO_SystemPower};

// Pressure and temperature editors get a maximum of 1000 and oxygen gets 100, all from -100 with
// two decimals.
QDoubleSpinBox* editor(const QString& name, double max, QWidget* parent) {
    auto* s = new QDoubleSpinBox(parent);
    s->setObjectName(name);
    s->setDecimals(2);
    s->setRange(-100, max);
    s->setMinimumHeight(40);
    SetPointSize(s, 12);
    return s;
}

} // namespace

TF_IOModifierForm::TF_IOModifierForm(io::T_IOSystem& io, bool useTemperatureAI, bool useOxygenAI,
                                     QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), io_(io),
      useTemperatureAI_(useTemperatureAI), useOxygenAI_(useOxygenAI) {
    setObjectName("F_DemoModeIOModifier");
    setModal(false);
    DrawOwnFrame(this);
    auto* v = new QVBoxLayout(this);
    auto* title = new QLabel(Translation::fromEnglish("Simulated board"), this);
    title->setObjectName("lbl_Title");
    SetPointSize(title, 14, true);
    v->addWidget(title);

    auto* di = new QGroupBox(Translation::fromEnglish("Digital Inputs"), this);
    auto* dl = new QGridLayout(di);
    const char* inputNames[5] = {"Door Locked", "End Treatment", "Patient Request", "DC OK",
                                 "Turn Off"};
    for (int i = 0; i < 5; ++i) {
        dl->addWidget(new QLabel(Translation::fromEnglish(inputNames[i]), di), 0, i);
        inputs_[i] = MakeTouchButton("", QString("btn_Input%1").arg(i), di, 90);
        KeepUntranslated(inputs_[i]);
        dl->addWidget(inputs_[i], 1, i);
        // `i` is captured by value, so each button toggles only its own input.
        connect(inputs_[i], &QPushButton::clicked, this, [this, i] { toggleInput(i); });
    }
    v->addWidget(di);

    auto* ai = new QGroupBox(Translation::fromEnglish("Analog Inputs"), this);
    auto* al = new QGridLayout(ai);
    sp_Pressure = editor("sp_ChamberPress", 1000, ai);
    sp_Temperature = editor("sp_ChamberTemp", 1000, ai);
    sp_Oxygen = editor("sp_Oxygen", 100, ai);
    cb_UseSetpoint = new QCheckBox(Translation::fromEnglish("Use setpoint"), ai);
    cb_UseSetpoint->setObjectName("cb_UseSetpoint");
    // The box is set before `toggled` is connected below, so this first state does not call
    // `setUseSetpoint`.
    cb_UseSetpoint->setChecked(io_.UseSetpoint());
    al->addWidget(new QLabel(Translation::fromEnglish("Chamber Press"), ai), 0, 0);
    al->addWidget(sp_Pressure, 0, 1);
    al->addWidget(cb_UseSetpoint, 0, 2);
    al->addWidget(new QLabel(Translation::fromEnglish("Chamber Temp"), ai), 1, 0);
    al->addWidget(sp_Temperature, 1, 1);
    al->addWidget(new QLabel(Translation::fromEnglish("Oxygen Concent."), ai), 2, 0);
    al->addWidget(sp_Oxygen, 2, 1);
    v->addWidget(ai);
    connect(cb_UseSetpoint, &QCheckBox::toggled, this, &TF_IOModifierForm::setUseSetpoint);
    // Each edit goes straight into the I/O system. `showEvent` and `setUseSetpoint` block these
    // signals while they load values from `io_`, so a load is never written back.
    connect(sp_Pressure, &QDoubleSpinBox::valueChanged, this,
            [this](double v) { io_.SetSimulatedPressure(v); });
    connect(sp_Temperature, &QDoubleSpinBox::valueChanged, this,
            [this](double v) { io_.SetSimulatedTemperature(v); });
    connect(sp_Oxygen, &QDoubleSpinBox::valueChanged, this,
            [this](double v) { io_.SetSimulatedOxygen(v); });

    auto* outs = new QHBoxLayout;
    auto* ao = new QGroupBox(Translation::fromEnglish("Analog Outputs"), this);
    auto* aol = new QGridLayout(ao);
    edt_Comp = new QLineEdit(ao);
    edt_Vent = new QLineEdit(ao);
    for (QLineEdit* e : {edt_Comp, edt_Vent}) {
        e->setReadOnly(true);
        e->setMaximumWidth(80);
    }
    aol->addWidget(new QLabel(Translation::fromEnglish("Compression"), ao), 0, 0);
    aol->addWidget(edt_Comp, 0, 1);
    aol->addWidget(new QLabel(Translation::fromEnglish("Ventilation"), ao), 1, 0);
    aol->addWidget(edt_Vent, 1, 1);
    outs->addWidget(ao);
    auto* dout = new QGroupBox(Translation::fromEnglish("Digital Outputs"), this);
    auto* dol = new QGridLayout(dout);
    const char* outputNames[7] = {"Watchdog", "Alarm Buzzer", "EOC",         "APC",
                                  "Electic",  "Shut Down",    "System Power"};
    for (int i = 0; i < 7; ++i) {
        outputs_[i] = new QPushButton(Translation::fromEnglish(outputNames[i]), dout);
        outputs_[i]->setFocusPolicy(Qt::NoFocus);
        outputs_[i]->setEnabled(true);
        // The seven buttons fill a four-column grid: index 5 lands at row 1, column 1.
        dol->addWidget(outputs_[i], i / 4, i % 4);
    }
    outs->addWidget(dout, 1);
    v->addLayout(outs);
    auto* close = MakeTouchButton("CLOSE", "btn_Close", this);
    connect(close, &QPushButton::clicked, this, &QDialog::hide);
    v->addWidget(close, 0, Qt::AlignRight);

    // The timer runs only between `showEvent` and `hideEvent`, so a hidden editor does no polling.
    tmr_outputDisplay.setInterval(1000);
    connect(&tmr_outputDisplay, &QTimer::timeout, this, &TF_IOModifierForm::refreshOutputs);
    setMinimumWidth(640);
}

// Indices outside 0–4 are ignored. The new state is the opposite of the current one (non-zero
// becomes 0, zero becomes 1), and then the lamps are repainted.
void TF_IOModifierForm::toggleInput(int index) {
    if (index < 0 || index > 4)
        return;
    io_.SetSignalState(kInputs[index], io_.SignalState(kInputs[index]) ? 0 : 1);
    drawInputs();
}

// While the setpoint is used, the pressure editor is disabled. When it is switched off, the editor
// is loaded with the current chamber pressure so it starts from the live value.
void TF_IOModifierForm::setUseSetpoint(bool on) {
    io_.SetUseSetpoint(on);
    sp_Pressure->setEnabled(!on);
    if (!on) {
        const QSignalBlocker block(sp_Pressure);
        sp_Pressure->setValue(io_.ChamberPressure());
    }
}

// This is not blocked: when the value changes, `valueChanged` fires and the pressure is also
// written to `io_` as the simulated pressure.
void TF_IOModifierForm::setChamberPressure(double psi) {
    sp_Pressure->setValue(psi);
}

// A non-zero signal reads ON on lime; zero reads OFF on red.
void TF_IOModifierForm::drawInputs() {
    for (int i = 0; i < 5; ++i) {
        const bool on = io_.SignalState(kInputs[i]) != 0;
        inputs_[i]->setText(on ? "ON" : "OFF");
        inputs_[i]->setStyleSheet(on ? "background: lime; font-weight: bold;"
                                     : "background: red; color: white; font-weight: bold;");
    }
}

// Outputs use the opposite colours to the inputs: a set output is red and a clear one lime. Inputs
// are repainted too, so a toggle made elsewhere shows within a second.
void TF_IOModifierForm::refreshOutputs() {
    edt_Comp->setText(QString::number(io_.CompValveOutput(), 'f', 1));
    edt_Vent->setText(QString::number(io_.VentValveOutput(), 'f', 1));
    for (int i = 0; i < 7; ++i)
        outputs_[i]->setStyleSheet(io_.SignalState(kOutputs[i]) ? "background: red; color: white;"
                                                                : "background: lime;");
    drawInputs();
}

// Loads the live values under signal blockers so showing the form changes nothing in `io_`.
// Temperature and oxygen are editable only when the site uses those analog inputs.
void TF_IOModifierForm::showEvent(QShowEvent* event) {
    drawInputs();
    {
        const QSignalBlocker a(sp_Pressure), b(sp_Temperature), c(sp_Oxygen);
        sp_Pressure->setValue(io_.ChamberPressure());
        sp_Temperature->setValue(io_.ChamberTemperature());
        sp_Oxygen->setValue(io_.OxygenConcentration());
    }
    // This is not blocked: if the state differs, `setUseSetpoint` runs and writes the same value
    // back to `io_`.
    cb_UseSetpoint->setChecked(io_.UseSetpoint());
    sp_Pressure->setEnabled(!io_.UseSetpoint());
    sp_Temperature->setEnabled(useTemperatureAI_);
    sp_Oxygen->setEnabled(useOxygenAI_);
    refreshOutputs();
    tmr_outputDisplay.start();
    QDialog::showEvent(event);
}

void TF_IOModifierForm::hideEvent(QHideEvent* event) {
    tmr_outputDisplay.stop();
    // Modality is reset on the next turn of the event loop, and only if the form is still hidden
    // then, so a `bringUp` in between keeps it modal.
    if (windowModality() != Qt::NonModal && !isVisible())
        QTimer::singleShot(0, this, [this] {
            if (!isVisible())
                setWindowModality(Qt::NonModal);
        });
    QDialog::hideEvent(event);
}

void TF_IOModifierForm::bringUp() {
    // Over a modal dialog the editor must take input too: it becomes modal itself until it is
    // closed, and an ordinary window again afterwards.
    QWidget* modal = QApplication::activeModalWidget();
    const bool overModal = modal && modal != this;
    // Hides first, because Qt applies a new modality to a window only when it is shown again.
    if (overModal && windowModality() != Qt::ApplicationModal) {
        hide();
        setWindowModality(Qt::ApplicationModal);
    }
    show();
    raise();
    activateWindow();
}

namespace {

// Ctrl+F1 is taken before any window sees it: it works on every screen and over every dialog.
class IoModifierHotKey final : public QObject {
public:
    IoModifierHotKey(TF_IOModifierForm& form, QWidget& mainScreen)
        : QObject(&form), form_(form), main_(mainScreen) {}

    // Ctrl+F1 is caught as both ShortcutOverride and KeyPress. Accepting the override stops it
    // from being taken as a shortcut. Only the KeyPress is consumed, and auto-repeats are skipped
    // so a held key does not re-raise the form.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
            auto* k = static_cast<QKeyEvent*>(event);
            if (k->key() == Qt::Key_F1 && (k->modifiers() & Qt::ControlModifier)) {
                if (event->type() == QEvent::KeyPress && !k->isAutoRepeat()) {
                    // The main screen is restored and raised before the form, so the form comes up
                    // over it.
                    if (main_.isMinimized())
                        main_.showNormal();
                    if (main_.isVisible())
                        main_.raise();
                    form_.bringUp();
                }
                k->accept();
                return event->type() == QEvent::KeyPress;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TF_IOModifierForm& form_;
    QWidget& main_;
};

} // namespace

void InstallIoModifierShortcut(TF_IOModifierForm& form, QWidget& mainScreen) {
    // The filter is parented to the form, so it is destroyed with it. Installed on the
    // application, it sees events for every window.
    qApp->installEventFilter(new IoModifierHotKey(form, mainScreen));
}

void ShowDemoModeActive(QWidget* parent) {
    // The dialog lives on the stack and `exec` blocks until Close accepts it.
    QDialog d(parent, Qt::Dialog | Qt::FramelessWindowHint);
    d.setObjectName("F_DemoModeActive");
    DrawOwnFrame(&d);
    auto* v = new QVBoxLayout(&d);
    auto* title = new QLabel("Keyboard Map for Demo Mode", &d);
    SetPointSize(title, 14, true);
    v->addWidget(title);
    for (const char* line : {"The program is currently running in demo mode.",
                             "You can change I/O anytime via the form that you can bring up by "
                             "pressing CTRL + F1"}) {
        auto* l = new QLabel(line, &d);
        l->setWordWrap(true);
        SetPointSize(l, kTouchFontPoint);
        v->addWidget(l);
    }
    auto* close = MakeTouchButton("Close", "btn_Close", &d);
    QObject::connect(close, &QPushButton::clicked, &d, &QDialog::accept);
    v->addWidget(close, 0, Qt::AlignRight);
    d.setMinimumWidth(520);
    TranslateNewWindow(&d);
    // Centred on the main screen when it shows, else on the panel: a parent not shown yet still
    // has the 800 x 600 place it was made with, off-centre on a larger panel.
    QTimer::singleShot(0, &d, [&d, parent] {
        const QRect area = parent && parent->isVisible() ? parent->frameGeometry() : TouchPanel();
        d.move(area.center() - d.rect().center());
    });
    // The centring lambda above is parented to `d`, so it cannot run after `d` is gone.
    d.exec();
}

} // namespace quorvel::ui
