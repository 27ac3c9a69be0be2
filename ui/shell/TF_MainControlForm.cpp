/*
 * Runs the main window as a stack of two panels: a main menu of large buttons and a run screen
 * with a chart, clocks, lamps, value boxes and operator buttons. Main-menu buttons emit request
 * signals after checking the user's rights and the session flag. Run buttons call member functions
 * of an attached RunActions console, and do nothing while none is attached. The console drives the
 * run screen back through setters keyed by RunButton and RunLed. applyMainEnabling recomputes the
 * main buttons whenever the session flag, the rights, the console or the restored-session flag
 * changes. A half-second timer makes the pressure and temperature boxes blink while either one has
 * a blinking look.
 */
#include "ui/shell/TF_MainControlForm.h"

#include "ui/run/AlarmSound.h"
#include "ui/run/RunActions.h"
#include "ui/run/RunChartView.h"
#include "ui/shell/LanguageChange.h"
#include "ui/shell/LedIndicator.h"
#include "ui/shell/TF_CommonDialog.h"
#include "ui/shell/TouchStyle.h"
#include "ui/shell/Translation.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <functional>

namespace quorvel::ui {

using control::RunButton;
using control::RunLed;

namespace {

// A display-only box: read-only and unfocusable. Its starting style matches what applyBoxLooks
// gives the Black look, so the first look change does not alter its font.
QLineEdit* valueBox(const QString& name, QWidget* parent) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setReadOnly(true);
    box->setAlignment(Qt::AlignCenter);
    box->setMaxLength(8);
    box->setFocusPolicy(Qt::NoFocus);
    box->setStyleSheet("QLineEdit { background: black; color: lime; font: bold 16pt; }");
    box->setMinimumWidth(96);
    KeepUntranslated(box);
    return box;
}

// Starts at "00:00:00" until setElapsedClock or setSegmentClock replaces the text.
QLabel* clockLabel(const QString& name, QWidget* parent) {
    auto* l = new QLabel("00:00:00", parent);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet("QLabel { background: black; color: lime; font: bold 15pt; padding: 2px; }");
    KeepUntranslated(l);
    return l;
}

QGroupBox* group(const QString& title, const QString& name, QWidget* parent) {
    auto* g = new QGroupBox(title, parent);
    g->setObjectName(name);
    return g;
}

// Buttons of the run screen: a finger's height, but narrow enough for the 800-pixel screen.
QPushButton* touchRunButton(const QString& caption, const QString& name, QWidget* parent,
                            int width = 64) {
    auto* b = MakeTouchButton(caption, name, parent, width);
    SetPointSize(b, 10, true);
    return b;
}

// Only White maps to white; every other colour value gives green.
QColor ledColour(control::LedColour c) {
    return c == control::LedColour::White ? QColor(Qt::white) : QColor(0, 255, 0);
}

} // namespace

// buildMainPanel has to run before buildMenuBar, because the Configuration menu adopts
// languageMenu_, which buildMainPanel creates.
TF_MainControlForm::TF_MainControlForm(QWidget* parent) : QWidget(parent) {
    setObjectName("F_MainControlForm");
    setWindowTitle("Quorvel Hyperbaric Control");
    setMinimumSize(800, 600);
    stack_ = new QStackedWidget(this);
    pnl_Main = buildMainPanel();
    pnl_Run = buildRunPanel();
    stack_->addWidget(pnl_Main);
    stack_->addWidget(pnl_Run);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);
    buildMenuBar();
    layout->setMenuBar(FileMenu);
    alarmSound_ = new AlarmSound(this);
    blinkTimer_ = new QTimer(this);
    blinkTimer_->setInterval(500);
    // Each tick flips the phase and repaints both boxes, so a blinking box spends 500 ms in its
    // colour and 500 ms in black.
    connect(blinkTimer_, &QTimer::timeout, this, [this] {
        blinkPhase_ = !blinkPhase_;
        applyBoxLooks();
    });
    // Mouse presses on these two boxes become valueBoxClicked signals through eventFilter.
    for (QLineEdit* b : {memo_ChamberPressure, memo_Temperature})
        b->installEventFilter(this);
    // Sets the main buttons from the starting flags, before any user has logged in or any console
    // is attached.
    applyMainEnabling();
}

void TF_MainControlForm::buildMenuBar() {
    FileMenu = new QMenuBar(this);
    FileMenu->setObjectName("FileMenu");
    FileMenu->setStyleSheet("QMenuBar { font-size: 12pt; } QMenuBar::item { padding: 4px 14px; }"
                            "QMenu { font-size: 14pt; } QMenu::item { padding: 10px 36px; }");
    // Each item does what its button does, and only when the button could be pressed.
    auto item = [this](QMenu* menu, const QString& caption, const QString& name,
                       const std::function<QPushButton*()>& button) {
        // The action keeps the button's getter, not the button itself. run() entries therefore
        // find their buttons_ entry when the menu is used.
        QAction* a = menu->addAction(caption);
        a->setObjectName(name);
        // The menu only clicks a button that is enabled and visible. Every check the button has is
        // kept, and the click handler runs its own checks as well.
        connect(a, &QAction::triggered, this, [button] {
            QPushButton* b = button();
            if (b && b->isEnabled() && !b->isHidden())
                b->click();
        });
        // Enabling is refreshed each time the menu opens. Resume also follows its button's
        // visibility, so it shows in the menu only while it shows on screen in Hold's place.
        connect(menu, &QMenu::aboutToShow, a, [a, button] {
            QPushButton* b = button();
            a->setEnabled(b && b->isEnabled() && !b->isHidden());
            if (a->objectName() == "actionResume")
                a->setVisible(b && !b->isHidden());
        });
    };
    // Builds a getter that reads buttons_ at call time, because the run panel is already built but
    // the map is read lazily.
    auto run = [this](RunButton id) { return [this, id] { return buttons_[id]; }; };
    QMenu* file = FileMenu->addMenu("File");
    file->setObjectName("mnu_File");
    item(file, "Open", "actionOpen", [this] { return btn_Open; });
    file->addSeparator();
    item(file, "Run", "actionRun", run(RunButton::Run));
    item(file, "END Rx", "actionAbort", run(RunButton::EndRx));
    item(file, "Resume", "actionResume", run(RunButton::Resume));
    item(file, "Stop", "actionHold", run(RunButton::Hold));
    file->addSeparator();
    item(file, "Editor", "actionEditor", [this] { return btn_Editor; });
    file->addSeparator();
    item(file, "Log Out", "actionLogout", [this] { return btn_LogOut; });
    item(file, "Exit", "actionExit", [this] { return btn_Exit; });
    QMenu* view = FileMenu->addMenu("View");
    view->setObjectName("mnu_View");
    item(view, "Previous Runs", "actionRuns", [this] { return btn_PreviousRuns; });
    item(view, "Patients", "actionPatients", [this] { return btn_Patients; });
    item(view, "Audit Trail", "actionAuditTrail", [this] { return btn_AuditTrail; });
    item(view, "Alarm History", "actionAlarmHistory", [this] { return btn_AlarmHistory; });
    QMenu* configuration = FileMenu->addMenu("Configuration");
    configuration->setObjectName("mnu_Configuration");
    configuration->addMenu(languageMenu_);
    item(configuration, "Change Password", "actionPassword", [this] { return btn_ChangePassword; });
    item(configuration, "Configuration", "actionConfig", [this] { return btn_Configuration; });
    QMenu* help = FileMenu->addMenu("Help");
    help->setObjectName("mnu_Help");
    item(help, "About", "actionAbout", [this] { return btn_About; });
    QAction* manual = help->addAction("User Manual");
    manual->setObjectName("actionUserManual");
}

TF_MainControlForm::~TF_MainControlForm() = default;

QWidget* TF_MainControlForm::buildMainPanel() {
    auto* panel = new QWidget(this);
    panel->setObjectName("pnl_Main");
    auto* title = new QLabel("Quorvel Hyperbaric Control", panel);
    title->setAlignment(Qt::AlignCenter);
    SetPointSize(title, 20, true);
    lbl_User = new QLabel(panel);
    lbl_User->setObjectName("lbl_User");
    lbl_User->setAlignment(Qt::AlignCenter);
    SetPointSize(lbl_User, kTouchFontPoint);
    KeepUntranslated(lbl_User);

    auto big = [&](const QString& caption, const QString& name) {
        auto* b = MakeTouchButton(caption, name, panel, 176);
        b->setMinimumHeight(96);
        SetPointSize(b, 12, true);
        return b;
    };
    btn_Open = big("Open", "btn_Open");
    btn_Editor = big("Editor", "btn_Editor");
    btn_LogOut = big("Log Out", "btn_LogOut");
    btn_Exit = big("Exit", "btn_Exit");
    btn_PreviousRuns = big("Previous Runs", "btn_PreviousRuns");
    btn_Patients = big("Patients", "btn_Patients");
    btn_AuditTrail = big("Audit Trail", "btn_AuditTrail");
    btn_AlarmHistory = big("Alarm History", "btn_AlarmHistory");
    btn_ChangePassword = big("Change Password", "btn_ChangePassword");
    btn_Configuration = big("Configuration", "btn_Configuration");

    btn_About = MakeTouchButton("About", "btn_About", panel, 140);
    // The remote-monitor viewer is a program of its own, started from the program folder.
    bvl_ostrel = new QFrame(panel);
    bvl_ostrel->setObjectName("bvl_ostrel");
    static_cast<QFrame*>(bvl_ostrel)->setFrameShape(QFrame::Box);
    btn_ostrel = big("Ostrel", "btn_ostrel");
    btn_ostrel->setParent(bvl_ostrel);
    (new QVBoxLayout(bvl_ostrel))->addWidget(btn_ostrel);
    bvl_ostrel->hide();
    connect(btn_ostrel, &QPushButton::clicked, this, [this] {
        // The viewer starts detached, with its own folder as the working directory. An empty path
        // or a failed start shows an error instead.
        if (ostrelProgram_.isEmpty() ||
            !QProcess::startDetached(ostrelProgram_, {}, QFileInfo(ostrelProgram_).path()))
            TF_CommonDialog::Error("Error", "Couldn't execute the ostrel application");
    });
    btn_Language = MakeTouchButton("Language", "btn_Language", panel, 140);
    // Parented to the language button but also added to the Configuration menu, so both places
    // open the same menu. Both are enabled together in applyMainEnabling.
    languageMenu_ = new QMenu("Language", btn_Language);
    languageMenu_->setObjectName("languageMenu");
    languageMenu_->setStyleSheet("QMenu { font-size: 16pt; } QMenu::item { padding: 14px 40px; }");
    btn_Language->setMenu(languageMenu_);

    // Rechecked at click time, because a click can arrive through the menu or code as well as
    // through the enabled button.
    connect(btn_Open, &QPushButton::clicked, this, [this] {
        if (console_ && rights_.OpenRunRight && sessionActionsEnabled_)
            console_->actionOpen();
    });
    // These five emit without their own rights check and rely on applyMainEnabling having disabled
    // the button.
    connect(btn_LogOut, &QPushButton::clicked, this, &TF_MainControlForm::logOutRequested);
    connect(btn_Exit, &QPushButton::clicked, this, &TF_MainControlForm::exitRequested);
    connect(btn_ChangePassword, &QPushButton::clicked, this,
            &TF_MainControlForm::changePasswordRequested);
    connect(btn_Configuration, &QPushButton::clicked, this,
            &TF_MainControlForm::configurationRequested);
    connect(btn_About, &QPushButton::clicked, this, &TF_MainControlForm::aboutRequested);
    connect(btn_PreviousRuns, &QPushButton::clicked, this, [this] {
        if (rights_.PreviousRunsRight && sessionActionsEnabled_)
            emit previousRunsRequested();
    });
    connect(btn_Patients, &QPushButton::clicked, this, [this] {
        if (rights_.PatientDataRight && sessionActionsEnabled_)
            emit patientsRequested();
    });
    connect(btn_AuditTrail, &QPushButton::clicked, this, [this] {
        if (auditTrailAllowed() && sessionActionsEnabled_)
            emit auditTrailRequested();
    });
    // The same people as the audit trail: those who answer for the chamber's safety.
    connect(btn_AlarmHistory, &QPushButton::clicked, this, [this] {
        if (auditTrailAllowed() && sessionActionsEnabled_)
            emit alarmHistoryRequested();
    });
    connect(btn_Editor, &QPushButton::clicked, this, [this] {
        if (rights_.EditorRight && sessionActionsEnabled_)
            emit editorRequested();
    });

    auto* grid = new QGridLayout;
    grid->setSpacing(16);
    grid->addWidget(btn_Open, 0, 0);
    grid->addWidget(btn_Editor, 0, 1);
    grid->addWidget(btn_LogOut, 0, 2);
    grid->addWidget(btn_Exit, 0, 3);
    grid->addWidget(btn_PreviousRuns, 1, 0);
    grid->addWidget(btn_Patients, 1, 1);
    grid->addWidget(btn_AuditTrail, 1, 2);
    grid->addWidget(btn_ChangePassword, 2, 0);
    grid->addWidget(btn_Configuration, 2, 1);
    grid->addWidget(btn_AlarmHistory, 2, 2);
    // The viewer's frame takes the empty fourth cell of the second row.
    grid->addWidget(bvl_ostrel, 1, 3);
    auto* small = new QHBoxLayout;
    small->addStretch();
    small->addWidget(btn_Language);
    small->addWidget(btn_About);

    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(title);
    layout->addWidget(lbl_User);
    layout->addStretch();
    layout->addLayout(grid);
    layout->addStretch();
    layout->addLayout(small);
    return panel;
}

QWidget* TF_MainControlForm::buildRunPanel() {
    auto* panel = new QWidget(this);
    panel->setObjectName("pnl_Run");
    chart_ = new RunChartView(panel);

    // Right-hand column: clock, status lamps, oxygen, the simulated-board marker.
    auto* right = new QVBoxLayout;
    right->setSpacing(4);
    auto* gbElapsed = group("Elapsed Time", "gb_ElapsedTime", panel);
    elapsedTimeClock = clockLabel("elapsedTimeClock", gbElapsed);
    (new QVBoxLayout(gbElapsed))->addWidget(elapsedTimeClock);
    right->addWidget(gbElapsed);
    auto* gbStatus = group("Profile Status", "gb_ProfileStatus", panel);
    auto* status = new QGridLayout(gbStatus);
    // The order of this table is the RunLed order: setLed and led index leds_ by
    // static_cast<int>(RunLed). Entry 2 is the END Rx lamp, which setSystemType hides together
    // with abortLabel_.
    const struct {
        const char* name;
        const char* caption;
        QColor colour;
    } lamps[4] = {{"runLED", "RUN", QColor(0, 255, 0)},
                  {"holdLED", "STOP", QColor(255, 255, 0)},
                  {"abortLED", "END Rx", QColor(255, 140, 0)},
                  {"completeLED", "COMPLETE", QColor(30, 144, 255)}};
    for (int i = 0; i < 4; ++i) {
        leds_[i] = new LedIndicator(lamps[i].name, lamps[i].colour, gbStatus);
        status->addWidget(leds_[i], i, 0);
        auto* label = new QLabel(lamps[i].caption, gbStatus);
        SetPointSize(label, 10, true);
        status->addWidget(label, i, 1);
        // The END Rx caption is kept so setSystemType can hide it with its lamp.
        if (i == 2)
            abortLabel_ = label;
    }
    right->addWidget(gbStatus);
    gb_Oxygen = group("Oxygen - %", "gb_Oxygen", panel);
    memo_Oxygen = valueBox("memo_Oxygen", gb_Oxygen);
    (new QVBoxLayout(gb_Oxygen))->addWidget(memo_Oxygen);
    // Hidden until setOxygenShown(true).
    gb_Oxygen->hide();
    right->addWidget(gb_Oxygen);
    gb_OstrelRcv = group("OSTREL Rcv", "gb_OstrelRcv", panel);
    lbl_OstrelRcv = new QLabel(gb_OstrelRcv);
    lbl_OstrelRcv->setObjectName("lbl_OstrelRcv");
    lbl_OstrelRcv->setAlignment(Qt::AlignCenter);
    KeepUntranslated(lbl_OstrelRcv);
    (new QVBoxLayout(gb_OstrelRcv))->addWidget(lbl_OstrelRcv);
    gb_OstrelRcv->hide();
    right->addWidget(gb_OstrelRcv);
    lbl_Simulated = new QLabel("SIMULATED BOARD", panel);
    lbl_Simulated->setObjectName("lbl_SimulatedBoard");
    lbl_Simulated->setAlignment(Qt::AlignCenter);
    lbl_Simulated->setWordWrap(true);
    lbl_Simulated->setStyleSheet(
        "QLabel { background: #c00000; color: white; font: bold 11pt; padding: 4px; }");
    lbl_Simulated->hide();
    right->addWidget(lbl_Simulated);
    right->addStretch();
    auto* rightBox = new QWidget(panel);
    rightBox->setLayout(right);
    // A fixed width keeps the chart, which takes the stretch, from squeezing the lamps and clocks.
    rightBox->setFixedWidth(156);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(chart_, 1);
    top->addWidget(rightBox);

    // Bottom panel, first row: segment clock, values, auxiliary inputs.
    auto* bottom = new QWidget(panel);
    bottom->setObjectName("pnl_RunTimeBottom");
    auto* rows = new QVBoxLayout(bottom);
    rows->setContentsMargins(2, 0, 2, 2);
    rows->setSpacing(2);
    auto* row1 = new QHBoxLayout;
    auto* row2 = new QHBoxLayout;
    row1->setSpacing(4);
    row2->setSpacing(3);
    rows->addLayout(row1);
    rows->addLayout(row2);

    gb_Segment = group("Segment Time", "gb_Segment", bottom);
    KeepUntranslated(gb_Segment); // set in the language shown, see showSegmentCaption
    segmentClock = clockLabel("segmentClock", gb_Segment);
    auto* seg = new QHBoxLayout(gb_Segment);
    seg->setContentsMargins(4, 2, 4, 4);
    // The time buttons live in the segment group, on either side of its clock, but are registered
    // in buttons_ like the other run buttons.
    buttons_[RunButton::DecTime] = touchRunButton("-", "btn_DecTime", gb_Segment, 48);
    buttons_[RunButton::IncTime] = touchRunButton("+", "btn_IncTime", gb_Segment, 48);
    seg->addWidget(buttons_[RunButton::DecTime]);
    seg->addWidget(segmentClock, 1);
    seg->addWidget(buttons_[RunButton::IncTime]);
    row1->addWidget(gb_Segment, 3);

    // box and unit are references to members, so each call fills that group's line edit and unit
    // label.
    auto valueGroup = [&](const QString& title, const QString& name, QLineEdit*& box,
                          const QString& boxName, QLabel*& unit) {
        auto* g = group(title, name, bottom);
        box = valueBox(boxName, g);
        unit = new QLabel(g);
        KeepUntranslated(unit);
        auto* l = new QHBoxLayout(g);
        l->setContentsMargins(4, 2, 4, 4);
        l->addWidget(box, 1);
        l->addWidget(unit);
        return g;
    };
    row1->addWidget(valueGroup("Chamber Pressure", "gb_ChamberPressure", memo_ChamberPressure,
                               "memo_ChamberPressure", lbl_PressureUnit),
                    2);
    row1->addWidget(
        valueGroup("Setpoint", "gb_Setpoint", memo_Setpoint, "memo_Setpoint", lbl_SetpointUnit), 2);
    // The temperature group is kept in a member so setTemperatureShown can hide it as a whole.
    gb_Temperature = valueGroup("Temperature", "gb_Temperature", memo_Temperature,
                                "memo_Temperature", lbl_TemperatureUnit);
    row1->addWidget(gb_Temperature, 2);

    gb_AuxInputs = group("Auxilary Inputs", "gb_AuxInputs", bottom);
    auto* aux = new QGridLayout(gb_AuxInputs);
    aux->setContentsMargins(4, 2, 4, 2);
    aux->setVerticalSpacing(0);
    const char* inputNames[4] = {"led_DoorLocked", "led_EndTreatment", "led_PatReq", "led_DCOK"};
    const char* inputCaptions[4] = {"Door Locked", "End Rx", "Patient Request", "DC OK"};
    for (int i = 0; i < 4; ++i) {
        inputLeds_[i] = new LedIndicator(inputNames[i], QColor(0, 255, 0), gb_AuxInputs);
        inputLabels_[i] = new QLabel(inputCaptions[i], gb_AuxInputs);
        // Two inputs per row, each taking a lamp column and a caption column. i = 0 → (0,0),(0,1);
        // i = 1 → (0,2),(0,3); i = 2 → (1,0),(1,1); i = 3 → (1,2),(1,3).
        aux->addWidget(inputLeds_[i], i / 2, (i % 2) * 2);
        aux->addWidget(inputLabels_[i], i / 2, (i % 2) * 2 + 1);
        // i is captured by value, so each lamp reports its own index from 0 to 3.
        connect(inputLeds_[i], &LedIndicator::clicked, this,
                [this, i] { emit inputLedClicked(i); });
    }
    // END Rx and patient request are lit while not pressed: their idle colour is the lit one.
    inputLeds_[1]->setOffColour(QColor(0, 255, 0));
    inputLeds_[2]->setOffColour(QColor(0, 255, 0));
    inputLeds_[1]->setOnColour(QColor(60, 60, 60));
    inputLeds_[2]->setOnColour(QColor(60, 60, 60));
    row1->addWidget(gb_AuxInputs, 3);

    // Second row: the operator's buttons.
    auto buttonGroup = [&](const QString& title, const QString& name,
                           std::initializer_list<std::pair<RunButton, QPushButton*>> bs) {
        auto* g = group(title, name, bottom);
        auto* l = new QHBoxLayout(g);
        l->setContentsMargins(4, 2, 4, 4);
        l->setSpacing(4);
        // Each button moves from bottom into its group and is registered under its id, so
        // setEnabled, setCaption and setDown can reach it.
        for (auto [id, b] : bs) {
            b->setParent(g);
            buttons_[id] = b;
            l->addWidget(b);
        }
        return g;
    };
    row2->addWidget(
        buttonGroup("Change Pressure", "gb_ChangePressure",
                    {{RunButton::DecPres, touchRunButton("-", "btn_DecPres", bottom, 44)},
                     {RunButton::IncPres, touchRunButton("+", "btn_IncPres", bottom, 44)}}));
    gb_ChangeParameters =
        buttonGroup("Change Parameters", "gb_ChangeParameters",
                    {{RunButton::FlowRate, touchRunButton("Flow Rate", "btn_FlowRate", bottom, 80)},
                     {RunButton::AverageRate, touchRunButton("Rate", "btn_PresRate", bottom, 52)}});
    row2->addWidget(gb_ChangeParameters);
    gb_AutoManual = buttonGroup(
        "Auto/Manual", "gb_AutoManual",
        {{RunButton::AutoManual, touchRunButton("In Auto", "btn_AutoManual", bottom, 84)}});
    row2->addWidget(gb_AutoManual);
    // Checkable so that setDown can show the auto/manual state as pressed.
    buttons_[RunButton::AutoManual]->setCheckable(true);
    // Resume takes Hold's place while the run is stopped: the two are never shown together.
    auto* gbControl = group("Profile Control", "gb_ProfileControl", bottom);
    gb_ProfileControl = gbControl;
    auto* control = new QGridLayout(gbControl);
    control->setContentsMargins(4, 2, 4, 4);
    control->setSpacing(4);
    buttons_[RunButton::EndRx] = touchRunButton("END Rx", "abortBtn", gbControl, 68);
    buttons_[RunButton::Run] = touchRunButton("Run", "runBtn", gbControl, 46);
    buttons_[RunButton::Resume] = touchRunButton("Resume", "resumeBtn", gbControl, 68);
    buttons_[RunButton::Hold] = touchRunButton("Stop", "holdBtn", gbControl, 68);
    control->addWidget(buttons_[RunButton::EndRx], 0, 0);
    control->addWidget(buttons_[RunButton::Run], 0, 1);
    control->addWidget(buttons_[RunButton::Resume], 0, 2);
    // Hold shares Resume's cell; only one of them is visible at a time, so they overlap without
    // fighting for space.
    control->addWidget(buttons_[RunButton::Hold], 0, 2);
    row2->addWidget(gbControl, 1);
    row2->addWidget(
        buttonGroup("Add Note", "gb_AddNote",
                    {{RunButton::AddNote, touchRunButton("Note", "tagBtn", bottom, 56)}}));
    gb_EndAcquisition = group("End Acquisition", "gb_EndAcquisition", bottom);
    auto* endAcquisition = touchRunButton("End", "btn_EndAcquisition", gb_EndAcquisition, 60);
    (new QHBoxLayout(gb_EndAcquisition))->addWidget(endAcquisition);
    // This button is not in buttons_, so only setEndAcquisitionShown affects it, and its click
    // goes straight out as a signal.
    connect(endAcquisition, &QPushButton::clicked, this,
            &TF_MainControlForm::endAcquisitionRequested);
    gb_EndAcquisition->hide();
    row2->addWidget(gb_EndAcquisition);
    gb_MainMenu =
        buttonGroup("Main Menu", "gb_MainMenu",
                    {{RunButton::MainMenu, touchRunButton("Menu", "btn_MainMenu", bottom, 60)}});
    row2->addWidget(gb_MainMenu);
    // Both ends of the row keep their places when the main-menu group comes and goes.
    QSizePolicy keep = gb_MainMenu->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    gb_MainMenu->setSizePolicy(keep);
    gb_MainMenu->hide();
    // Hold shows first; the console swaps in Resume through setVisible.
    buttons_[RunButton::Resume]->hide();

    // Everything that acts on a run starts disabled until the console enables it. Resume and
    // MainMenu are left out: one is hidden and the other's group is hidden.
    for (auto b : {RunButton::Run, RunButton::Hold, RunButton::EndRx, RunButton::IncPres,
                   RunButton::DecPres, RunButton::IncTime, RunButton::DecTime, RunButton::FlowRate,
                   RunButton::AverageRate, RunButton::AddNote, RunButton::AutoManual})
        buttons_[b]->setEnabled(false);

    // action is a pointer to a RunActions member, called on whichever console is attached at click
    // time. With none attached, the click does nothing.
    auto on = [this](RunButton id, void (RunActions::*action)()) {
        connect(buttons_[id], &QPushButton::clicked, this, [this, action] {
            if (console_)
                (console_->*action)();
        });
    };
    on(RunButton::Run, &RunActions::actionRun);
    on(RunButton::Hold, &RunActions::actionHold);
    on(RunButton::Resume, &RunActions::actionResume);
    on(RunButton::EndRx, &RunActions::actionAbort);
    on(RunButton::AutoManual, &RunActions::btn_AutoManualClick);
    on(RunButton::IncPres, &RunActions::btn_IncPresClick);
    on(RunButton::DecPres, &RunActions::btn_DecPresClick);
    on(RunButton::IncTime, &RunActions::btn_IncTimeClick);
    on(RunButton::DecTime, &RunActions::btn_DecTimeClick);
    on(RunButton::FlowRate, &RunActions::btn_FlowRateClick);
    on(RunButton::AverageRate, &RunActions::btn_PresRateClick);
    on(RunButton::AddNote, &RunActions::tagBtnClick);
    on(RunButton::MainMenu, &RunActions::btn_MainMenuClick);

    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addLayout(top, 1);
    layout->addWidget(bottom);
    return panel;
}

// Open's enabling depends on a console being present, so the main buttons are recomputed.
void TF_MainControlForm::attachRunConsole(RunActions* console) {
    console_ = console;
    applyMainEnabling();
}

void TF_MainControlForm::ShowAccessRights(const people::AccessFlags& flags,
                                          std::int64_t currentUserId) {
    rights_ = flags;
    userId_ = currentUserId;
    // The built-in account gets its fixed name on the user label. Every other user loses the menu
    // bar, and only Ctrl+Shift+T brings it back.
    if (currentUserId == people::kBuiltInUserId) {
        setUserName(people::kBuiltInUserName);
    } else {
        // Ordinary users work from the buttons alone, for the rest of the program's run.
        FileMenu->hide();
    }
    applyMainEnabling();
}

void TF_MainControlForm::setRestoredSession(bool restored) {
    restoredSession_ = restored;
    applyMainEnabling();
}

bool TF_MainControlForm::auditTrailAllowed() const {
    // Calibration rights or the built-in account are enough. The same rule guards both the audit
    // trail and the alarm history.
    return rights_.CalibrationRight || userId_ == people::kBuiltInUserId;
}

void TF_MainControlForm::applyMainEnabling() {
    // A false session flag disables every main button, including Log Out and Exit, whatever the
    // rights are. With the flag true, each button then follows its own right.
    const bool s = sessionActionsEnabled_;
    btn_Open->setEnabled(s && console_ && rights_.OpenRunRight);
    btn_Editor->setEnabled(s && rights_.EditorRight);
    btn_Patients->setEnabled(s && rights_.PatientDataRight);
    btn_PreviousRuns->setEnabled(s && rights_.PreviousRunsRight);
    btn_AuditTrail->setEnabled(s && auditTrailAllowed());
    btn_AlarmHistory->setEnabled(s && auditTrailAllowed());
    btn_LogOut->setEnabled(s);
    btn_Exit->setEnabled(s);
    // A built-in account reaches it too: its dialog closes at Enter, as it has no stored password.
    btn_ChangePassword->setEnabled(s && !restoredSession_);
    // Every user reaches the configuration screen; its tabs follow the rights (the
    // configuration file's settings are shown read-only to those without any).
    btn_Configuration->setEnabled(s && !restoredSession_);
    // The button and the menu are enabled together because the menu is also reachable from the
    // menu bar.
    btn_Language->setEnabled(s);
    languageMenu_->setEnabled(s);
}

void TF_MainControlForm::setUserName(const QString& name) {
    lbl_User->setText(name);
}

// --- RunScreen

void TF_MainControlForm::setLed(RunLed which, control::LedState state) {
    // LedState is cast straight to LedIndicator::State, so the two enums need matching values.
    leds_[static_cast<int>(which)]->setState(static_cast<LedIndicator::State>(state));
}

void TF_MainControlForm::setLedColour(RunLed which, control::LedColour colour) {
    leds_[static_cast<int>(which)]->setOnColour(ledColour(colour));
}

void TF_MainControlForm::setEnabled(RunButton button, bool enabled) {
    // Open and Editor stay under the session flag and the rights, so the console can never enable
    // them beyond what the user may do. MainMenu acts on its whole group.
    switch (button) {
    case RunButton::Open:
        btn_Open->setEnabled(enabled && sessionActionsEnabled_ && rights_.OpenRunRight);
        return;
    case RunButton::Editor:
        btn_Editor->setEnabled(enabled && sessionActionsEnabled_ && rights_.EditorRight);
        return;
    case RunButton::MainMenu:
        gb_MainMenu->setEnabled(enabled);
        return;
    default:
        buttons_[button]->setEnabled(enabled);
    }
}

void TF_MainControlForm::setVisible(RunButton button, bool visible) {
    // Open and Editor belong to the main panel, and the console cannot hide them.
    switch (button) {
    case RunButton::Open:
    case RunButton::Editor:
        return;
    case RunButton::MainMenu:
        gb_MainMenu->setVisible(visible);
        return;
    default:
        buttons_[button]->setVisible(visible);
    }
}

void TF_MainControlForm::setCaption(RunButton button, const std::string& caption) {
    // Ids with no run button are ignored. The caption arrives in English and is shown translated.
    if (auto it = buttons_.find(button); it != buttons_.end())
        it->second->setText(Translation::fromEnglish(QString::fromStdString(caption)));
}

void TF_MainControlForm::setDown(RunButton button, bool down) {
    // setChecked only has an effect on checkable buttons, which here means AutoManual alone.
    if (auto it = buttons_.find(button); it != buttons_.end())
        it->second->setChecked(down);
}

void TF_MainControlForm::setSessionActionsEnabled(bool enabled) {
    sessionActionsEnabled_ = enabled;
    applyMainEnabling();
}

void TF_MainControlForm::setBusy(bool busy) {
    // Qt stacks override cursors, so every setBusy(true) has to be matched by a setBusy(false).
    // While busy, the whole run panel refuses input.
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
    pnl_Run->setEnabled(!busy);
}

void TF_MainControlForm::setSegmentCaption(const std::string& caption) {
    // The untranslated caption is kept so that a language change can translate it again.
    segmentCaption_ = caption;
    showSegmentCaption();
}

// The caption is looked up without the segment's number ("Segment Time - 3"): the whole would be
// a text no dictionary holds, shown as "Undefined".
void TF_MainControlForm::showSegmentCaption() {
    std::string words = segmentCaption_, number;
    // Example: "Segment Time - 3" gives dash = 12, words = "Segment Time" and number = " - 3".
    // "Segment Time - " (nothing after the dash) and "Segment Time - 3a" (a non-digit) are looked
    // up whole.
    const size_t dash = words.rfind(" - ");
    if (dash != std::string::npos && dash + 3 < words.size() &&
        std::all_of(words.begin() + static_cast<std::ptrdiff_t>(dash) + 3, words.end(),
                    [](unsigned char c) { return std::isdigit(c); })) {
        number = words.substr(dash);
        words.erase(dash);
    }
    gb_Segment->setTitle(Translation::fromEnglish(QString::fromStdString(words)) +
                         QString::fromStdString(number));
}

void TF_MainControlForm::changeEvent(QEvent* event) {
    // The group title is kept untranslated, so it is rebuilt here in the new language with its
    // number attached.
    if (event->type() == QEvent::LanguageChange)
        showSegmentCaption();
    QWidget::changeEvent(event);
}

void TF_MainControlForm::setSetpointText(const std::string& text) {
    memo_Setpoint->setText(QString::fromStdString(text));
}

void TF_MainControlForm::setElapsedClock(const std::string& text) {
    elapsedTimeClock->setText(QString::fromStdString(text));
}

void TF_MainControlForm::setSegmentClock(const std::string& text) {
    segmentClock->setText(QString::fromStdString(text));
}

// --- Panels and displays

void TF_MainControlForm::showRunPanel() {
    stack_->setCurrentWidget(pnl_Run);
}

void TF_MainControlForm::showMainPanel() {
    stack_->setCurrentWidget(pnl_Main);
    // Returning to the menu recomputes the buttons, since the console may have changed Open or
    // Editor during the run.
    applyMainEnabling();
}

bool TF_MainControlForm::runPanelShown() const {
    return stack_->currentWidget() == pnl_Run;
}

void TF_MainControlForm::setChamberPressureText(const QString& text) {
    memo_ChamberPressure->setText(text);
}

void TF_MainControlForm::setTemperatureText(const QString& text) {
    memo_Temperature->setText(text);
}

void TF_MainControlForm::setOxygenText(const QString& text) {
    memo_Oxygen->setText(text);
}

void TF_MainControlForm::setInputLeds(bool doorLocked, bool endTreatment, bool patientRequest,
                                      bool dcOk) {
    // A true input shows On. END Rx and patient request have their colours swapped, so their On
    // looks grey and their idle look green.
    const bool lit[4] = {doorLocked, endTreatment, patientRequest, dcOk};
    for (int i = 0; i < 4; ++i)
        inputLeds_[i]->setState(lit[i] ? LedIndicator::State::On : LedIndicator::State::Off);
}

void TF_MainControlForm::setUnitTexts(const QString& pressureUnit, const QString& temperatureUnit) {
    lbl_PressureUnit->setText(pressureUnit);
    // The setpoint is a pressure, so it shows the pressure unit.
    lbl_SetpointUnit->setText(pressureUnit);
    lbl_TemperatureUnit->setText(temperatureUnit);
}

void TF_MainControlForm::setOxygenShown(bool shown) {
    gb_Oxygen->setVisible(shown);
}

void TF_MainControlForm::setTemperatureShown(bool shown) {
    gb_Temperature->setVisible(shown);
}

void TF_MainControlForm::setSimulatedBoardMarker(bool shown) {
    lbl_Simulated->setVisible(shown);
    // The hand cursor marks the input lamps as clickable while the board is simulated. Their
    // clicked signals are connected whatever the cursor is.
    for (LedIndicator* l : inputLeds_)
        l->setCursor(shown ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TF_MainControlForm::setOstrelReceiveShown(bool shown) {
    gb_OstrelRcv->setVisible(shown);
}

void TF_MainControlForm::setOstrelReceiveText(const QString& text) {
    lbl_OstrelRcv->setText(text);
}

void TF_MainControlForm::setOstrelViewer(const QString& program) {
    ostrelProgram_ = program;
    bvl_ostrel->setVisible(!program.isEmpty());
}

void TF_MainControlForm::setSystemType(ChamberModel systemType) {
    // The first three inputs and their captions appear only for the Standard model. The fourth (DC
    // OK) appears for every model except the one handled below.
    for (int i = 0; i < 3; ++i) {
        inputLeds_[i]->setVisible(systemType == ChamberModel::Standard);
        inputLabels_[i]->setVisible(systemType == ChamberModel::Standard);
    }
    inputLeds_[3]->setVisible(systemType != ChamberModel::OrvikLite);
    inputLabels_[3]->setVisible(systemType != ChamberModel::OrvikLite);
    // This model also loses the END Rx lamp, the oxygen box, the time buttons and whole groups of
    // controls. The calls below only hide these widgets.
    if (systemType == ChamberModel::OrvikLite) {
        leds_[static_cast<int>(RunLed::Abort)]->hide();
        abortLabel_->hide();
        gb_Oxygen->hide();
        buttons_[RunButton::IncTime]->hide();
        buttons_[RunButton::DecTime]->hide();
        for (QWidget* g :
             {static_cast<QWidget*>(gb_ProfileControl), static_cast<QWidget*>(gb_AuxInputs),
              static_cast<QWidget*>(gb_AutoManual), static_cast<QWidget*>(gb_ChangeParameters)})
            g->hide();
        gb_MainMenu->hide();
    }
}

void TF_MainControlForm::setEndAcquisitionShown(bool shown) {
    gb_EndAcquisition->setVisible(shown);
}

QPushButton* TF_MainControlForm::runButton(RunButton button) const {
    // Open and Editor are answered from the main panel. Ids missing from buttons_ give nullptr.
    switch (button) {
    case RunButton::Open:
        return btn_Open;
    case RunButton::Editor:
        return btn_Editor;
    default: {
        auto it = buttons_.find(button);
        return it == buttons_.end() ? nullptr : it->second;
    }
    }
}

LedIndicator* TF_MainControlForm::led(RunLed which) const {
    return leds_[static_cast<int>(which)];
}

void TF_MainControlForm::closeEvent(QCloseEvent* event) {
    // Once closeAllowed_ is set, the close goes ahead without going through Exit.
    if (closeAllowed_) {
        event->accept();
        return;
    }
    // Closing the screen would end the program in the middle of a treatment, without the exit
    // backup and with the shut-down outputs: it goes through Exit and its refusals instead.
    event->ignore();
    if (btn_Exit->isEnabled())
        QTimer::singleShot(0, this, [this] {
            if (btn_Exit->isEnabled())
                emit exitRequested();
        });
}

void TF_MainControlForm::keyPressEvent(QKeyEvent* event) {
    // Only Ctrl and Shift are compared, so extra Alt or Meta does not stop these shortcuts.
    const auto mods = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        switch (event->key()) {
        case Qt::Key_D:
            // Door override is toggled only while a console is attached; the key is consumed
            // either way.
            if (console_)
                console_->toggleDoorOverride();
            return;
        case Qt::Key_M:
            // The maintenance key reaches the configuration only as its button would.
            if (btn_Configuration->isEnabled())
                emit configurationRequested();
            return;
        case Qt::Key_T:
            // This shows the menu bar again even for ordinary users, whose bar ShowAccessRights
            // hid.
            FileMenu->setVisible(FileMenu->isHidden());
            return;
        default:
            break;
        }
    }
    QWidget::keyPressEvent(event);
}

bool TF_MainControlForm::eventFilter(QObject* watched, QEvent* event) {
    // The press is reported and then still passed on to the box.
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == memo_ChamberPressure)
            emit valueBoxClicked(control::ValueBox::Pressure);
        else if (watched == memo_Temperature)
            emit valueBoxClicked(control::ValueBox::Temperature);
    }
    return QWidget::eventFilter(watched, event);
}

// --- SafetyScreen

QLineEdit* TF_MainControlForm::box(control::ValueBox which) const {
    // Every value other than Pressure selects the temperature box.
    return which == control::ValueBox::Pressure ? memo_ChamberPressure : memo_Temperature;
}

void TF_MainControlForm::setBoxLook(control::ValueBox which, control::BoxLook look) {
    looks_[static_cast<int>(which)] = look;
    // The timer runs while at least one box has a blinking look. When neither blinks it stops, and
    // the boxes show their steady colours.
    const bool blinking = std::any_of(std::begin(looks_), std::end(looks_), [](auto l) {
        return l == control::BoxLook::BlinkRed || l == control::BoxLook::BlinkFuchsia;
    });
    // The timer starts only if it is inactive, so repeated looks do not restart its 500 ms
    // interval.
    if (blinking && !blinkTimer_->isActive())
        blinkTimer_->start();
    else if (!blinking)
        blinkTimer_->stop();
    // The new look is applied at once instead of waiting for the next tick.
    applyBoxLooks();
}

control::BoxLook TF_MainControlForm::boxLook(control::ValueBox which) const {
    return looks_[static_cast<int>(which)];
}

void TF_MainControlForm::applyBoxLooks() {
    for (auto which : {control::ValueBox::Pressure, control::ValueBox::Temperature}) {
        QString background = "black";
        switch (looks_[static_cast<int>(which)]) {
        case control::BoxLook::Black:
            break;
        case control::BoxLook::Red:
            background = "red";
            break;
        case control::BoxLook::Fuchsia:
            background = "fuchsia";
            break;
        case control::BoxLook::BlinkRed:
            background = blinkPhase_ ? "red" : "black";
            break;
        case control::BoxLook::BlinkFuchsia:
            background = blinkPhase_ ? "fuchsia" : "black";
            break;
        }
        // Lime text on a black background, and white text on red or fuchsia.
        const QString colour = background == "black" ? "lime" : "white";
        box(which)->setStyleSheet(
            QString("QLineEdit { background: %1; color: %2; font: bold 16pt; }")
                .arg(background, colour));
    }
}

void TF_MainControlForm::setHandCursor(control::ValueBox which, bool on) {
    box(which)->setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TF_MainControlForm::setOxygenText(const std::string& text) {
    memo_Oxygen->setText(QString::fromStdString(text));
}

void TF_MainControlForm::playAlarmSound(int volume) {
    // volume is handed unchanged to AlarmSound::play.
    alarmSound_->play(volume);
}

void TF_MainControlForm::stopAlarmSound() {
    alarmSound_->stop();
}

bool TF_MainControlForm::alarmSoundPlaying() const {
    return alarmSound_->playing();
}

} // namespace quorvel::ui
