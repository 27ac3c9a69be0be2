/*
 * The modal configuration screen: it builds its tab pages from the user's rights, loads them from
 * a ConfigurationModel, and writes each edit back to the model, which decides whether Apply is
 * enabled and saves on apply. prepare() runs before each showing: it reloads the model, rebuilds
 * the pages for the current rights and fills the editors under loading_, so programmatic value
 * changes are not taken for edits. The Input/Output page opens service screens through
 * showService. Leaving that page or closing the screen idles the outputs unless a run or
 * ventilation still drives them. Pointers into pages that may be deleted are cleared by
 * forgetPage.
 */
#include "ui/configuration/TF_ConfigurationForm.h"

#include "app/CycleNumber.h"
#include "app/SiteStartup.h"
#include "central/CentralPusher.h"
#include "people/Users.h"
#include "store/Backup.h"
#include "ui/configuration/IoServiceForms.h"
#include "ui/configuration/TF_CycleNumber.h"
#include "ui/configuration/TF_VentilationForm.h"
#include "ui/configuration/UsersTab.h"
#include "ui/shell/LanguageChange.h"
#include "ui/shell/TF_CommonDialog.h"
#include "ui/shell/TF_FolderPicker.h"
#include "ui/shell/TouchFirst.h"
#include "ui/shell/TouchStyle.h"
#include "ui/shell/Translation.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvel::ui {

using app::ConfigField;

namespace {

constexpr const char* kNotDuringRunText = "This is not possible while a treatment runs.";
constexpr const char* kNotAllowedText = "You are not allowed to do this.";

// When set, supplies the backup folder in place of the folder picker; an empty result cancels the
// backup.
std::function<QString()> backupFolderHook;
// When set, receives each service screen instead of having it run modally with exec().
std::function<void(QDialog&)> serviceScreenHook;

// Texts are kept in English in the code and translated only when shown.
QString inLanguage(const char* english) {
    return Translation::fromEnglish(QString::fromUtf8(english));
}

// The translated text, a blank line and then the detail, which is shown untranslated and modally.
void errorWithDetail(const char* title, const char* text, const std::string& detail) {
    TF_CommonDialog& d = TF_CommonDialog::instance();
    d.ShowErrorDetail(title, inLanguage(text) + "\n\n" + QString::fromStdString(detail));
    d.exec();
}

// Bounds and decimals come from the model's range, so the spin box itself keeps any loaded or
// typed value inside that range.
QDoubleSpinBox* doubleEditor(QWidget* parent, const char* name, const app::EditorRange& r,
                             double step) {
    auto* e = new QDoubleSpinBox(parent);
    e->setObjectName(name);
    e->setRange(r.min, r.max);
    e->setDecimals(r.decimals);
    e->setSingleStep(step);
    e->setMinimumHeight(30);
    return e;
}

// The range's bounds are cut to int; its decimals are not used.
QSpinBox* intEditor(QWidget* parent, const char* name, const app::EditorRange& r) {
    auto* e = new QSpinBox(parent);
    e->setObjectName(name);
    e->setRange(static_cast<int>(r.min), static_cast<int>(r.max));
    e->setMinimumHeight(30);
    return e;
}

struct ToggleText {
    const char* on;
    const char* off;
};

// The oxygen input's captions differ between a click (A/I) and a load (AI). Any field not listed
// here, CheckList among them, gets the check-list captions.
ToggleText toggleText(ConfigField f, bool clicked) {
    switch (f) {
    case ConfigField::AirBreakAcknowledgement:
        return {"AB Ack Enabled", "AB Ack Disabled"};
    case ConfigField::ShutdownLogic:
        return {"Shutdown L. Enabled", "Shutdown L. Disabled"};
    case ConfigField::OxygenInput:
        return clicked ? ToggleText{"Oxygen A/I Enabled", "Oxygen A/I Disabled"}
                       : ToggleText{"Oxygen AI Enabled", "Oxygen AI Disabled"};
    case ConfigField::DcOkInput:
        return {"DC OK D/I Enabled", "DC OK D/I Disabled"};
    case ConfigField::TemperatureInput:
        return {"Temp AI Enabled", "Temp AI Disabled"};
    default:
        return {"Check List Enabled", "Check List Disabled"};
    }
}

// The caption follows the button's checked state, so this call must come after setChecked.
void showToggle(QPushButton* b, ConfigField f, bool clicked) {
    const ToggleText t = toggleText(f, clicked);
    b->setText(inLanguage(b->isChecked() ? t.on : t.off));
}

// The order matters. ioSystem and systemType are stored as combo indexes into these lists, and
// formType is stored as the text itself and matched back by text in loadConfigFile.
const char* const kIoSystems[] = {"Demo",           "Keithley",  "National Instruments",
                                  "Advantech & NI", "Advantech", "BioDaq & NI",
                                  "BioDaq"};
const char* const kFormTypes[] = {"Regular", "Carrowlin", "Dunmarra"};
const char* const kSystemTypes[] = {"Sendrak", "O.R.V.I.K.", "O.R.V.I.K. Lite"};

} // namespace

// Only Database and Config. File are built here. The other pages come from buildPages, which
// prepare() calls with the current rights.
TF_ConfigurationForm::TF_ConfigurationForm(ConfigurationContext& ctx, QWidget* parent)
    : QDialog(parent), ctx_(ctx), model_(ctx.dm, ctx.configurationFile, ctx.running) {
    setObjectName("F_ConfigurationForm");
    setWindowTitle("Configuration");
    setModal(true);
    resize(800, 600);
    DrawOwnFrame(this);
    setStyleSheet(styleSheet() +
                  "QLabel, QGroupBox, QCheckBox, QRadioButton, QComboBox, QLineEdit, QSpinBox, "
                  "QDoubleSpinBox, QListWidget { font-size: 11pt; }"
                  // All six pages' tabs side by side on the 800-pixel panel in every
                  // language; should a longer caption still not fit, the bar's arrows are big
                  // enough for a finger.
                  "QTabBar::tab { min-height: 40px; min-width: 70px; padding: 0 7px; "
                  "font-size: 11pt; }"
                  "QTabBar QToolButton { width: 40px; }"
                  "QRadioButton::indicator { width: 22px; height: 22px; }");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    pc_Config = new QTabWidget(this);
    pc_Config->setObjectName("pc_Config");
    // The pages every user sees; the others are built by prepare() for a user who may use them.
    pages_["Database"] = buildDatabase();
    pages_["Database"]->setObjectName("tab_Database");
    pages_["Config. File"] = buildConfigFile();
    pages_["Config. File"]->setObjectName("tab_ConfigFile");
    pc_Config->addTab(pages_["Database"], "Database");
    pc_Config->addTab(pages_["Config. File"], "Config. File");
    layout->addWidget(pc_Config, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = MakeTouchButton("OK", "btn_OK", this);
    btn_Apply = MakeTouchButton("Apply", "btn_Apply", this);
    auto* cancel = MakeTouchButton("Cancel", "btn_Cancel", this);
    buttons->addWidget(ok);
    buttons->addWidget(btn_Apply);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    KeepFootInPanel(this);
    connect(ok, &QPushButton::clicked, this, &TF_ConfigurationForm::btn_OKClick);
    connect(btn_Apply, &QPushButton::clicked, this, &TF_ConfigurationForm::btn_ApplyClick);
    connect(cancel, &QPushButton::clicked, this, &TF_ConfigurationForm::btn_CancelClick);
    // Leaving the Input/Output tab idles the outputs. A lastTab_ of -1 means there is no tab to
    // leave, which prepare() relies on. Arriving on Scales reloads every editor from the model.
    connect(pc_Config, &QTabWidget::currentChanged, this, [this](int index) {
        QWidget* io = page("Input/Output");
        if (lastTab_ >= 0 && io && pc_Config->widget(lastTab_) == io)
            leaveInputOutput();
        lastTab_ = index;
        // The scale buttons of groups not changed show the units in use.
        if (QWidget* scales = page("Scales"); scales && pc_Config->widget(index) == scales)
            loadEditors();
    });
    TranslateNewWindow(this);
}

TF_ConfigurationForm::~TF_ConfigurationForm() = default;

void TF_ConfigurationForm::setBackupFolderHook(std::function<QString()> hook) {
    backupFolderHook = std::move(hook);
}

void TF_ConfigurationForm::setServiceScreenHook(std::function<void(QDialog&)> hook) {
    serviceScreenHook = std::move(hook);
}

QWidget* TF_ConfigurationForm::buildInputOutput() {
    auto* w = new QWidget;
    auto* l = new QGridLayout(w);
    // Each service button is 220 px wide and 80 px high, placed at the given grid cell and wired
    // to its handler on this form.
    auto button = [&](const char* caption, const char* name, int row, int col, auto handler) {
        auto* b = MakeTouchButton(caption, name, w, 220);
        b->setMinimumHeight(80);
        connect(b, &QPushButton::clicked, this, handler);
        l->addWidget(b, row, col);
        return b;
    };
    button("Analog Inputs", "btn_AnalogInputs", 0, 0, &TF_ConfigurationForm::btn_AnalogInputsClick);
    button("Analog Outputs", "btn_AnalogOutputs", 0, 1,
           &TF_ConfigurationForm::btn_AnalogOutputsClick);
    button("Digital I/O", "btn_DigitalIO", 1, 0, &TF_ConfigurationForm::btn_DigitalIOClick);
    button("Ventilation", "btn_Ventilation", 1, 1, &TF_ConfigurationForm::btn_VentilationClick);
    // Hidden until setTuneControllers supplies a handler; without one, a click does nothing.
    btn_TuneControllers = button("Tune Controllers", "btn_TuneControllers", 2, 0, [this] {
        if (tune_)
            tune_();
    });
    btn_TuneControllers->hide();
    l->setRowStretch(3, 1);
    return w;
}

// May run before the Input/Output page exists; buildPages applies the same visibility once it
// builds the button.
void TF_ConfigurationForm::setTuneControllers(std::function<void()> handler) {
    tune_ = std::move(handler);
    if (btn_TuneControllers)
        btn_TuneControllers->setVisible(static_cast<bool>(tune_));
}

// Null for a page that is not built, such as one the current user may not use.
QWidget* TF_ConfigurationForm::page(const QString& caption) const {
    const auto it = pages_.find(caption);
    return it == pages_.end() ? nullptr : it->second;
}

// Reads the rights afresh on each call, so a user change since prepare() is seen. The built-in
// user is flagged separately.
app::ConfigurationAccess TF_ConfigurationForm::liveAccess() const {
    return app::ConfigurationAccessFor(ctx_.users.Rights(),
                                       ctx_.users.CurrentUserID() == people::kBuiltInUserId);
}

// Every tab is removed, then the tabs are added again in a fixed order. Allowed pages that already
// exist are reused with their editors, missing ones are built, and forbidden ones are deleted.
void TF_ConfigurationForm::buildPages(const app::ConfigurationAccess& access) {
    // A page a user may not use does not exist while he is logged in: a hidden tab would still
    // be reached with Ctrl+Tab or the mouse wheel over the tab bar.
    struct Page {
        const char* caption;
        const char* name;
        bool allowed;
    };
    const Page order[] = {{"Input/Output", "tab_InputOutput", access.inputOutput},
                          {"PID && Alarm", "tab_PIDAlarm", access.pidAlarm},
                          {"Users", "tab_Users", access.users},
                          {"Database", "tab_Database", true},
                          {"Scales", "tab_Scales", access.scales},
                          {"Config. File", "tab_ConfigFile", true}};
    // Without the blocker, removing tabs would fire currentChanged and run leaveInputOutput and
    // loadEditors in the middle of the rebuild.
    const QSignalBlocker block(pc_Config);
    while (pc_Config->count() > 0)
        pc_Config->removeTab(0);
    for (const Page& p : order) {
        QWidget* w = page(p.caption);
        if (!p.allowed) {
            if (w) {
                // Erased and forgotten before delete, so no map entry or member keeps pointing
                // into the freed page.
                pages_.erase(p.caption);
                forgetPage(w);
                delete w;
            }
            continue;
        }
        if (!w) {
            const QString caption = p.caption;
            if (caption == "Input/Output")
                w = buildInputOutput();
            else if (caption == "PID && Alarm")
                w = buildPidAlarm();
            else if (caption == "Users")
                w = usersTab_ = new UsersTab(ctx_.users, this);
            else
                w = buildScales();
            w->setObjectName(p.name);
            pages_[p.caption] = w;
            TranslateNewWindow(w);
        }
        // The caption is translated when the tab is added. A doubled ampersand shows as a single
        // one in a Qt tab.
        pc_Config->addTab(w, inLanguage(p.caption));
    }
    if (btn_TuneControllers)
        btn_TuneControllers->setVisible(static_cast<bool>(tune_));
}

// Clears the member pointers that lead into the page w. The PID editors are reached only after
// checking lb_Alarms, so clearing it covers them. The three scale groups share the Scales page, so
// all three go together; rg_Pressure's button 0 (PSI) is used as the probe because a QButtonGroup
// is not a widget.
void TF_ConfigurationForm::forgetPage(QWidget* w) {
    if (w == usersTab_)
        usersTab_ = nullptr;
    if (btn_TuneControllers && w->isAncestorOf(btn_TuneControllers))
        btn_TuneControllers = nullptr;
    if (lb_Alarms && w->isAncestorOf(lb_Alarms))
        lb_Alarms = nullptr; // the PID && Alarm page's editors go with it
    if (rg_Pressure && w->isAncestorOf(rg_Pressure->button(0)))
        rg_Pressure = rg_Temperature = rg_Time = nullptr;
}

QWidget* TF_ConfigurationForm::buildPidAlarm() {
    auto* w = new QWidget;
    auto* l = new QGridLayout(w);
    auto* pid = new QGroupBox("PID Configuration", w);
    auto* pl = new QGridLayout(pid);
    se_Deadband = doubleEditor(pid, "se_Deadband", app::kDeadBandRange, 0.001);
    pl->addWidget(new QLabel("PID Deadband", pid), 0, 0);
    pl->addWidget(se_Deadband, 0, 1);
    // Column heads for the two valves; the value rows below put the vent editor in column 1 and
    // the compression editor in column 2.
    for (auto [caption, col] : {std::pair{"Ventilation Valve", 1}, {"Compression Valve", 2}}) {
        auto* head = new QLabel(caption, pid);
        head->setWordWrap(true);
        pl->addWidget(head, 1, col);
    }
    se_VentP = doubleEditor(pid, "se_VentP", app::kPropBandRange, 1);
    se_CompP = doubleEditor(pid, "se_CompP", app::kPropBandRange, 1);
    se_VentI = doubleEditor(pid, "se_VentI", app::kResetTimeRange, 0.001);
    se_CompI = doubleEditor(pid, "se_CompI", app::kResetTimeRange, 0.001);
    se_VentD = doubleEditor(pid, "se_VentD", app::kRateTimeRange, 0.0001);
    se_CompD = doubleEditor(pid, "se_CompD", app::kRateTimeRange, 0.0001);
    int row = 2;
    for (auto [caption, v, c] :
         {std::tuple{"Prop Band", se_VentP, se_CompP}, std::tuple{"Reset Time", se_VentI, se_CompI},
          std::tuple{"Rate Time", se_VentD, se_CompD}}) {
        pl->addWidget(new QLabel(caption, pid), row, 0);
        pl->addWidget(v, row, 1);
        pl->addWidget(c, row, 2);
        ++row;
    }
    l->addWidget(pid, 0, 0);

    auto* smart = new QGroupBox("Smart Valve Settings", w);
    auto* sl = new QGridLayout(smart);
    cb_SmartValve = new QCheckBox("Enabled", smart);
    cb_SmartValve->setObjectName("cb_SmartValve");
    se_Conditioning = intEditor(smart, "se_Conditioning", app::kValvePercentRange);
    se_CompLow = intEditor(smart, "se_CompLow", app::kValvePercentRange);
    sl->addWidget(cb_SmartValve, 0, 0, 1, 2);
    // Long in some languages: the captions wrap rather than widen the screen.
    auto* conditioning = new QLabel("Conditioning Period", smart);
    conditioning->setWordWrap(true);
    auto* compLow = new QLabel("Compression Low", smart);
    compLow->setWordWrap(true);
    sl->addWidget(conditioning, 1, 0);
    sl->addWidget(se_Conditioning, 1, 1);
    sl->addWidget(compLow, 2, 0);
    sl->addWidget(se_CompLow, 2, 1);
    l->addWidget(smart, 1, 0);

    auto* alarms = new QGroupBox("Alarms", w);
    auto* al = new QVBoxLayout(alarms);
    lb_Alarms = new QListWidget(alarms);
    lb_Alarms->setObjectName("lb_Alarms");
    lb_Alarms->setMinimumWidth(200);
    KeepUntranslated(lb_Alarms);
    al->addWidget(lb_Alarms, 1);
    auto* details = new QGroupBox("Details", alarms);
    auto* dl = new QGridLayout(details);
    cb_Warning = new QCheckBox("Warning:", details);
    cb_Warning->setObjectName("cb_Warning");
    cb_Emergency = new QCheckBox("Emergency:", details);
    cb_Emergency->setObjectName("cb_Emergency");
    se_Warning = doubleEditor(details, "se_Warning", app::kAlarmLimitRange, 0.1);
    se_Emergency = doubleEditor(details, "se_Emergency", app::kAlarmLimitRange, 0.1);
    dl->addWidget(cb_Warning, 0, 0);
    dl->addWidget(se_Warning, 0, 1);
    dl->addWidget(new QLabel("EU", details), 0, 2);
    dl->addWidget(cb_Emergency, 1, 0);
    dl->addWidget(se_Emergency, 1, 1);
    dl->addWidget(new QLabel("EU", details), 1, 2);
    al->addWidget(details);
    l->addWidget(alarms, 0, 1, 2, 1);
    l->setColumnStretch(1, 1);

    // Every PID and smart-valve editor leads to pidEdited, which reads all of them at once rather
    // than the one that changed.
    for (QDoubleSpinBox* e :
         {se_Deadband, se_VentP, se_VentI, se_VentD, se_CompP, se_CompI, se_CompD})
        connect(e, &QDoubleSpinBox::valueChanged, this, &TF_ConfigurationForm::pidEdited);
    for (QSpinBox* e : {se_Conditioning, se_CompLow})
        connect(e, &QSpinBox::valueChanged, this, &TF_ConfigurationForm::pidEdited);
    connect(cb_SmartValve, &QCheckBox::toggled, this, &TF_ConfigurationForm::pidEdited);
    connect(lb_Alarms, &QListWidget::currentRowChanged, this, &TF_ConfigurationForm::showAlarm);
    // clicked fires only on a user's click, not on setChecked, so showAlarm's redisplay does not
    // loop back here. The model decides the limit's new value, and showAlarm shows it.
    connect(cb_Warning, &QCheckBox::clicked, this, [this](bool on) {
        model_.setWarningChecked(lb_Alarms->currentRow(), on);
        showAlarm(lb_Alarms->currentRow());
        updateApply();
    });
    connect(cb_Emergency, &QCheckBox::clicked, this, [this](bool on) {
        model_.setEmergencyChecked(lb_Alarms->currentRow(), on);
        showAlarm(lb_Alarms->currentRow());
        updateApply();
    });
    // valueChanged also fires from showAlarm's setValue; loading_ stops that from being stored. A
    // value is stored only while its box is checked.
    connect(se_Warning, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        if (!loading_ && cb_Warning->isChecked())
            model_.setWarning(lb_Alarms->currentRow(), v);
        updateApply();
    });
    connect(se_Emergency, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        if (!loading_ && cb_Emergency->isChecked())
            model_.setEmergency(lb_Alarms->currentRow(), v);
        updateApply();
    });
    return w;
}

QWidget* TF_ConfigurationForm::buildDatabase() {
    auto* w = new QWidget;
    auto* l = new QGridLayout(w);
    // Database buttons are 260 px wide and 80 px high.
    auto button = [&](const char* caption, const char* name, int row, int col, auto handler) {
        auto* b = MakeTouchButton(caption, name, w, 260);
        b->setMinimumHeight(80);
        connect(b, &QPushButton::clicked, this, handler);
        l->addWidget(b, row, col);
        return b;
    };
    button("Compact && Repair Database", "btn_Compact", 0, 0,
           &TF_ConfigurationForm::btn_CompactClick);
    btn_Backup =
        button("Backup Database ", "btn_Backup", 0, 1, &TF_ConfigurationForm::btn_BackupClick);
    btn_SetCycleNumber = button("Set Cycle Number ", "btn_SetCycleNumber", 1, 0,
                                &TF_ConfigurationForm::btn_SetCycleNumberClick);
    btn_ResetCycleNumber = button("Reset Cycle Number ", "btn_ResetCycleNumber", 1, 1,
                                  &TF_ConfigurationForm::btn_ResetCycleNumberClick);
    // The central records' link: what waits in the outbox and why the last delivery failed, read
    // from the site's own database (never from the network), again every two seconds.
    auto* central = new QLabel(w);
    central->setObjectName("lbl_CentralRecords");
    central->setWordWrap(true);
    l->addWidget(central, 2, 0, 1, 2);
    // Skipped while the database is closed. On an SqlError the label keeps its previous text until
    // the next two-second look. A failure line is added only for a site that sends its records.
    auto showCentral = [this, central] {
        if (!ctx_.dm.db().isOpen())
            return;
        central::CentralLinkState state;
        try {
            state = central::ReadCentralLinkState(ctx_.dm.db());
        } catch (const store::SqlError&) {
            return; // busy: the next look shows it
        }
        QString text;
        if (!state.joined)
            text = inLanguage("Central records: this chamber does not send its records.");
        else if (state.waiting == 0)
            text = inLanguage("Central records: everything is sent.");
        else
            text = inLanguage("Central records waiting to be sent: %1").arg(state.waiting);
        if (state.joined && !state.lastError.empty())
            text +=
                "\n" + inLanguage("Last failure:") + " " + QString::fromStdString(state.lastError);
        central->setText(text);
    };
    showCentral();
    // Parented to the label, so the timer goes when the page is deleted.
    auto* centralTimer = new QTimer(central);
    connect(centralTimer, &QTimer::timeout, central, showCentral);
    centralTimer->start(2000);
    l->setRowStretch(3, 1);
    return w;
}

QWidget* TF_ConfigurationForm::buildScales() {
    auto* w = new QWidget;
    auto* l = new QHBoxLayout(w);
    // Each radio button's id is given explicitly rather than taken from its position. Its name is
    // rb_<prefix><id>; for example, ATA in the pressure group is rb_Pressure4.
    auto group = [&](const char* title, QButtonGroup*& g,
                     std::initializer_list<std::pair<const char*, int>> items, const char* prefix) {
        auto* box = new QGroupBox(title, w);
        auto* bl = new QVBoxLayout(box);
        g = new QButtonGroup(box);
        for (const auto& [caption, id] : items) {
            auto* r = new QRadioButton(caption, box);
            r->setObjectName(QString("rb_%1%2").arg(prefix).arg(id));
            r->setMinimumHeight(40);
            g->addButton(r, id);
            bl->addWidget(r);
        }
        bl->addStretch();
        l->addWidget(box);
    };
    group("Pressure Scale", rg_Pressure,
          {{"PSI", 0}, {"ATA", 4}, {"kPa", 1}, {"BAR", 5}, {"MSW", 3}, {"FSW", 2}}, "Pressure");
    group("Temperature Scale", rg_Temperature, {{"Fahrenheit", 0}, {"Celcius", 1}}, "Temperature");
    group("Printout Time Display Choice", rg_Time, {{"Elapsed Time", 0}, {"Time of Day", 1}},
          "Time");
    // The buttons' ids are the stored unit numbers.
    connect(rg_Pressure, &QButtonGroup::idClicked, this, [this](int id) {
        if (auto scale = PressureScaleFromStored(id))
            model_.choosePressureScale(*scale);
        updateApply();
    });
    connect(rg_Temperature, &QButtonGroup::idClicked, this, [this](int id) {
        model_.chooseTemperatureScale(id);
        updateApply();
    });
    connect(rg_Time, &QButtonGroup::idClicked, this, [this](int id) {
        model_.chooseTimeScale(id);
        updateApply();
    });
    return w;
}

QWidget* TF_ConfigurationForm::buildConfigFile() {
    auto* w = new QWidget;
    auto* l = new QGridLayout(w);
    l->setContentsMargins(6, 4, 6, 4);
    l->setVerticalSpacing(2);
    auto label = [&](const char* caption, int row, int col) {
        l->addWidget(new QLabel(caption, w), row, col);
    };
    // Every file control is registered here by field, so prepare() can enable each one according
    // to the user's rights.
    auto reg = [&](ConfigField f, QWidget* c) { fileControls_[f] = c; };
    auto line = [&](const char* name, ConfigField f) {
        auto* e = new QLineEdit(w);
        e->setObjectName(name);
        KeepUntranslated(e);
        reg(f, e);
        connect(e, &QLineEdit::textEdited, this, &TF_ConfigurationForm::fileEdited);
        return e;
    };
    auto number = [&](const char* name, ConfigField f) {
        auto* e = intEditor(w, name, app::FieldRange(f));
        reg(f, e);
        connect(e, &QSpinBox::valueChanged, this, &TF_ConfigurationForm::fileEdited);
        return e;
    };
    auto real = [&](const char* name, ConfigField f) {
        auto* e = doubleEditor(w, name, app::FieldRange(f), 0.01);
        reg(f, e);
        connect(e, &QDoubleSpinBox::valueChanged, this, &TF_ConfigurationForm::fileEdited);
        return e;
    };
    auto list = [&](const char* name, ConfigField f, std::initializer_list<const char*> items) {
        auto* c = new QComboBox(w);
        c->setObjectName(name);
        for (const char* i : items)
            c->addItem(i);
        reg(f, c);
        connect(c, &QComboBox::currentIndexChanged, this, &TF_ConfigurationForm::fileEdited);
        return c;
    };

    label("I/O Refresh Interval", 0, 0);
    se_IORefresh = number("se_IORefresh", ConfigField::IoRefreshInterval);
    se_IORefresh->setSuffix(" msecs");
    l->addWidget(se_IORefresh, 0, 1);
    label("Ambient Limit", 1, 0);
    se_AmbientLimit = real("se_AmbientLimit", ConfigField::AmbientLimit);
    se_AmbientLimit->setSuffix(" psi");
    l->addWidget(se_AmbientLimit, 1, 1);
    label("Ambient Error", 2, 0);
    se_AmbientError = real("se_AmbientError", ConfigField::AmbientError);
    se_AmbientError->setSuffix(" psi");
    l->addWidget(se_AmbientError, 2, 1);
    auto* times = new QGroupBox("Warning Times (seconds)", w);
    auto* tl = new QGridLayout(times);
    se_ABStart = number("se_ABStart", ConfigField::StartAirBreakWarning);
    se_ABEnd = number("se_ABEnd", ConfigField::EndAirBreakWarning);
    se_Decompression = number("se_Decompression", ConfigField::DecompressionWarning);
    tl->addWidget(new QLabel("Air Break Start", times), 0, 0);
    tl->addWidget(se_ABStart, 0, 1);
    tl->addWidget(new QLabel("Air Break End", times), 1, 0);
    tl->addWidget(se_ABEnd, 1, 1);
    tl->addWidget(new QLabel("Decompression", times), 2, 0);
    tl->addWidget(se_Decompression, 2, 1);
    // The warning times group spans rows 3 to 5 of the left columns.
    l->addWidget(times, 3, 0, 3, 2);
    label("S/N", 6, 0);
    edt_SN = line("edt_SN", ConfigField::SerialNumber);
    l->addWidget(edt_SN, 6, 1);
    label("DODeviceName", 7, 0);
    edt_DODevice = line("edt_DODeviceName", ConfigField::DODeviceName);
    l->addWidget(edt_DODevice, 7, 1);
    label("NIDeviceName", 8, 0);
    edt_NIDevice = line("edt_NIDeviceName", ConfigField::NIDeviceName);
    l->addWidget(edt_NIDevice, 8, 1);

    auto* printer = new QGroupBox("Printer", w);
    auto* pl = new QGridLayout(printer);
    edt_Printer = line("edt_Printer", ConfigField::Printer);
    edt_Header1 = line("edt_Header1", ConfigField::Header1);
    edt_Header2 = line("edt_Header2", ConfigField::Header2);
    edt_Header3 = line("edt_Header3", ConfigField::Header3);
    se_CharPerLine = number("se_CharPerLine", ConfigField::TextPrinterCharPerLine);
    int row = 0;
    for (auto [caption, c] : {std::pair<const char*, QWidget*>{"Name", edt_Printer},
                              {"Header 1", edt_Header1},
                              {"Header 2", edt_Header2},
                              {"Header 3", edt_Header3},
                              {"Text Printer Ch/Line", se_CharPerLine}}) {
        pl->addWidget(new QLabel(caption, printer), row, 0);
        pl->addWidget(c, row, 1);
        ++row;
    }
    // The printer group spans rows 0 to 4 of columns 2 and 3; the selectors below start at row 5.
    l->addWidget(printer, 0, 2, 5, 2);
    label("I/O System", 5, 2);
    cb_IOSystem = list("cb_IOSystem", ConfigField::IoSystem,
                       {kIoSystems[0], kIoSystems[1], kIoSystems[2], kIoSystems[3], kIoSystems[4],
                        kIoSystems[5], kIoSystems[6]});
    l->addWidget(cb_IOSystem, 5, 3);
    label("Form Type", 6, 2);
    cb_FormType =
        list("cb_FormType", ConfigField::FormType, {kFormTypes[0], kFormTypes[1], kFormTypes[2]});
    l->addWidget(cb_FormType, 6, 3);
    label("System Type", 7, 2);
    cb_SystemType = list("cb_SystemType", ConfigField::SystemType,
                         {kSystemTypes[0], kSystemTypes[1], kSystemTypes[2]});
    l->addWidget(cb_SystemType, 7, 3);
    label("Default Vent", 8, 2);
    se_DefaultVent = number("se_DefaultVent", ConfigField::DefaultVent);
    se_DefaultVent->setSuffix(" %");
    l->addWidget(se_DefaultVent, 8, 3);
    label("Idle Pressure", 9, 2);
    se_IdlePress = number("se_IdlePress", ConfigField::IdlePress);
    se_IdlePress->setSuffix(" %");
    l->addWidget(se_IdlePress, 9, 3);

    auto* toggles = new QGridLayout;
    int t = 0;
    // Laid out three to a row (t / 3 is the row, t % 3 the column), so the six toggles take two
    // rows.
    for (auto [f, name] : {std::pair{ConfigField::AirBreakAcknowledgement, "btn_ABAck"},
                           {ConfigField::ShutdownLogic, "btn_ShutdownLogic"},
                           {ConfigField::OxygenInput, "btn_OxygenAI"},
                           {ConfigField::DcOkInput, "btn_DCOK"},
                           {ConfigField::TemperatureInput, "btn_TempAI"},
                           {ConfigField::CheckList, "btn_CheckList"}}) {
        auto* b = new QPushButton(w);
        b->setObjectName(name);
        b->setCheckable(true);
        b->setMinimumHeight(34);
        KeepUntranslated(b);
        // A structured binding cannot be captured by a lambda in C++17, so the field is copied
        // first.
        const ConfigField field = f;
        // Only a click redraws the caption with clicked = true; loadConfigFile redraws it on a
        // load.
        connect(b, &QPushButton::clicked, this, [this, b, field] {
            showToggle(b, field, true);
            fileEdited();
        });
        toggles_[f] = b;
        reg(f, b);
        toggles->addWidget(b, t / 3, t % 3);
        ++t;
    }
    l->addLayout(toggles, 10, 0, 2, 4);
    l->setRowStretch(12, 1);
    return w;
}

// Null unless the page both exists and is currently a tab of pc_Config.
QWidget* TF_ConfigurationForm::visibleTab(const QString& caption) const {
    QWidget* w = page(caption);
    return w && pc_Config->indexOf(w) >= 0 ? w : nullptr;
}

// The model is loaded before the pages are built and filled, so the editors show fresh values.
// lastTab_ is -1 while the screen switches to Config. File, so that switch does not idle the
// outputs; the index reached is then recorded.
void TF_ConfigurationForm::prepare() {
    const app::ConfigurationAccess access = liveAccess();
    model_.load(ctx_.fileValues, access);
    buildPages(access);
    btn_Backup->setEnabled(access.backup);
    btn_SetCycleNumber->setVisible(access.setCycleNumber);
    btn_ResetCycleNumber->setEnabled(access.resetCycleNumber);
    for (auto& [field, control] : fileControls_)
        control->setEnabled(app::FieldEditable(access.configFile, field));
    if (usersTab_)
        usersTab_->refresh();
    loadEditors();
    lastTab_ = -1;
    pc_Config->setCurrentWidget(pages_["Config. File"]);
    lastTab_ = pc_Config->currentIndex();
    updateApply();
}

// loading_ stays true throughout, so the editors' change signals do not write the loaded values
// back into the model.
void TF_ConfigurationForm::loadEditors() {
    loading_ = true;
    if (lb_Alarms)
        loadPidAlarm();
    if (rg_Pressure) {
        // Falls back to the group's button 0 when the stored number has no button, so one button
        // of each group is always checked.
        auto check = [](QButtonGroup* g, int id, int fallback) {
            QAbstractButton* b = g->button(id);
            (b ? b : g->button(fallback))->setChecked(true);
        };
        check(rg_Pressure, StoredPressureScale(model_.pressureScale()), 0);
        check(rg_Temperature, model_.temperatureScale(), 0);
        check(rg_Time, model_.timeScale(), 0);
    }
    loadConfigFile();
    loading_ = false;
}

void TF_ConfigurationForm::loadPidAlarm() {
    const app::PidGains& g = model_.pid();
    se_VentP->setValue(g.ventP);
    se_VentI->setValue(g.ventI);
    se_VentD->setValue(g.ventD);
    se_CompP->setValue(g.compP);
    se_CompI->setValue(g.compI);
    se_CompD->setValue(g.compD);
    const app::SmartValveSettings& s = model_.smartValve();
    se_Deadband->setValue(s.deadBand);
    se_Conditioning->setValue(s.conditioningPeriod);
    se_CompLow->setValue(s.compressionLow);
    cb_SmartValve->setChecked(s.enabled);

    // Keeps the selected row across the reload, clamped to the new list. For example, row 5 with
    // three alarms becomes row 2, and no selection (-1) becomes row 0.
    const int selected = std::max(lb_Alarms->currentRow(), 0);
    lb_Alarms->clear();
    for (const store::AlarmLimit& a : model_.alarms()) {
        // Without the oxygen input its alarm shows as an empty line.
        const bool hidden = a.name == "Oxygen Concentration" && !ctx_.fileValues.useOxygenAI;
        lb_Alarms->addItem(hidden ? QString()
                                  : Translation::fromEnglish(QString::fromStdString(a.name)));
    }
    if (lb_Alarms->count() > 0)
        lb_Alarms->setCurrentRow(std::min(selected, lb_Alarms->count() - 1));
    showAlarm(lb_Alarms->currentRow());
}

void TF_ConfigurationForm::loadConfigFile() {
    const ConfigurationScreenValues& f = model_.file();
    se_IORefresh->setValue(static_cast<int>(f.ioRefreshInterval));
    se_AmbientLimit->setValue(f.ambientPressureLimit);
    se_AmbientError->setValue(f.ambientPressureErrorThreshold);
    se_ABStart->setValue(static_cast<int>(f.startAirBreakWarning));
    se_ABEnd->setValue(static_cast<int>(f.endAirBreakWarning));
    se_Decompression->setValue(static_cast<int>(f.decompressionWarning));
    edt_SN->setText(QString::fromStdString(f.sn));
    edt_DODevice->setText(QString::fromStdString(f.doDeviceName));
    edt_NIDevice->setText(QString::fromStdString(f.niDeviceName));
    edt_Printer->setText(QString::fromStdString(f.printer));
    edt_Header1->setText(QString::fromStdString(f.header1));
    edt_Header2->setText(QString::fromStdString(f.header2));
    edt_Header3->setText(QString::fromStdString(f.header3));
    se_CharPerLine->setValue(static_cast<int>(f.textPrinterCharPerLine));
    cb_IOSystem->setCurrentIndex(f.ioSystem);
    // formType is stored as text. A text that matches none of kFormTypes shows as index 0.
    int form = 0;
    for (int i = 0; i < 3; ++i)
        if (f.formType == kFormTypes[i])
            form = i;
    cb_FormType->setCurrentIndex(form);
    cb_SystemType->setCurrentIndex(f.systemType);
    se_DefaultVent->setValue(static_cast<int>(f.defaultVent));
    se_IdlePress->setValue(static_cast<int>(f.idlePress));
    const std::pair<ConfigField, bool> states[] = {
        {ConfigField::AirBreakAcknowledgement, f.airBreakAcknowledgementRequired},
        {ConfigField::ShutdownLogic, f.useShutdownLogic},
        {ConfigField::OxygenInput, f.useOxygenAI},
        {ConfigField::DcOkInput, f.useDCOKInput},
        {ConfigField::TemperatureInput, f.useTemperatureAI},
        {ConfigField::CheckList, f.useCheckList},
    };
    for (const auto& [field, on] : states) {
        toggles_[field]->setChecked(on);
        showToggle(toggles_[field], field, false);
    }
}

void TF_ConfigurationForm::showAlarm(int index) {
    if (!lb_Alarms)
        return;
    // Saves and restores loading_ because this runs both inside loadEditors and from a user's
    // selection or click.
    const bool prev = loading_;
    loading_ = true;
    // An index outside the alarm list shows a default limit with both boxes and editors disabled.
    const bool valid = index >= 0 && index < static_cast<int>(model_.alarms().size());
    const store::AlarmLimit a =
        valid ? model_.alarms()[static_cast<size_t>(index)] : store::AlarmLimit{};
    auto show = [](QCheckBox* box, QDoubleSpinBox* e, double v, bool valid) {
        // kUnsetLimit marks a limit that is not set. Its box is unchecked and its editor disabled.
        const bool set = valid && v != store::kUnsetLimit;
        box->setEnabled(valid);
        box->setChecked(set);
        e->setEnabled(set);
        if (set) {
            e->setSpecialValueText(QString());
            e->setValue(v);
        } else {
            // An unset limit shows an empty box.
            e->setSpecialValueText(" ");
            // A spin box shows its special value text when its value equals its minimum, so the
            // minimum is set to make it show blank.
            e->setValue(e->minimum());
        }
    };
    show(cb_Warning, se_Warning, a.warning, valid);
    show(cb_Emergency, se_Emergency, a.emergency, valid);
    loading_ = prev;
}

void TF_ConfigurationForm::pidEdited() {
    // Does nothing while loading or when the PID && Alarm page does not exist.
    if (loading_ || !lb_Alarms)
        return;
    model_.setPid({se_VentP->value(), se_VentI->value(), se_VentD->value(), se_CompP->value(),
                   se_CompI->value(), se_CompD->value()});
    model_.setSmartValve({se_Deadband->value(), se_Conditioning->value(), se_CompLow->value(),
                          cb_SmartValve->isChecked()});
    updateApply();
}

void TF_ConfigurationForm::fileEdited() {
    if (loading_)
        return;
    // Starts from the model's values and overwrites every field from the editors, so a single edit
    // sends the whole set. The model may refuse it, and its message is shown.
    ConfigurationScreenValues f = model_.file();
    f.ioRefreshInterval = se_IORefresh->value();
    f.ambientPressureLimit = se_AmbientLimit->value();
    f.ambientPressureErrorThreshold = se_AmbientError->value();
    f.startAirBreakWarning = se_ABStart->value();
    f.endAirBreakWarning = se_ABEnd->value();
    f.decompressionWarning = se_Decompression->value();
    f.sn = edt_SN->text().toStdString();
    f.doDeviceName = edt_DODevice->text().toStdString();
    f.niDeviceName = edt_NIDevice->text().toStdString();
    f.printer = edt_Printer->text().toStdString();
    f.header1 = edt_Header1->text().toStdString();
    f.header2 = edt_Header2->text().toStdString();
    f.header3 = edt_Header3->text().toStdString();
    f.textPrinterCharPerLine = se_CharPerLine->value();
    f.ioSystem = cb_IOSystem->currentIndex();
    // With no selection (index -1), the first form type is taken.
    f.formType = kFormTypes[std::max(cb_FormType->currentIndex(), 0)];
    f.systemType = cb_SystemType->currentIndex();
    f.defaultVent = se_DefaultVent->value();
    f.idlePress = se_IdlePress->value();
    f.airBreakAcknowledgementRequired = toggles_[ConfigField::AirBreakAcknowledgement]->isChecked();
    f.useShutdownLogic = toggles_[ConfigField::ShutdownLogic]->isChecked();
    f.useOxygenAI = toggles_[ConfigField::OxygenInput]->isChecked();
    f.useDCOKInput = toggles_[ConfigField::DcOkInput]->isChecked();
    f.useTemperatureAI = toggles_[ConfigField::TemperatureInput]->isChecked();
    f.useCheckList = toggles_[ConfigField::CheckList]->isChecked();
    const app::ConfigurationModel::Result r = model_.setFile(f);
    if (!r.ok)
        TF_CommonDialog::Error(QString::fromStdString(r.title), QString::fromStdString(r.text));
    updateApply();
}

void TF_ConfigurationForm::updateApply() {
    btn_Apply->setEnabled(model_.applyEnabled());
}

void TF_ConfigurationForm::btn_ApplyClick() {
    const app::ConfigurationModel::Result r = model_.apply();
    // The next opening shows what the file now holds; an edit never applied is not kept.
    if (r.ok)
        ctx_.fileValues = model_.storedFile();
    if (!r.ok) {
        errorWithDetail(r.title.c_str(), "The changes could not be saved. Nothing was changed.",
                        r.text);
    } else if (r.restartNotice) {
        TF_CommonDialog::Info(QString::fromStdString(r.title), QString::fromStdString(r.text));
    }
    updateApply();
}

void TF_ConfigurationForm::btn_OKClick() {
    // Applies pending edits first. If Apply is still enabled afterward, the apply was refused and
    // the screen stays open.
    if (model_.applyEnabled()) {
        btn_ApplyClick();
        // A refused Apply keeps the screen open with the edits.
        if (model_.applyEnabled())
            return;
    }
    endProcedures();
    // Closing from the Input/Output tab does not change tabs, so the outputs are idled here.
    if (QWidget* io = page("Input/Output"); io && pc_Config->currentWidget() == io)
        leaveInputOutput();
    accept();
}

void TF_ConfigurationForm::btn_CancelClick() {
    reject();
}

// Runs for Cancel and also for any other QDialog rejection, such as Escape. The model's edits are
// dropped before procedures end.
void TF_ConfigurationForm::reject() {
    model_.cancel();
    endProcedures();
    if (QWidget* io = page("Input/Output"); io && pc_Config->currentWidget() == io)
        leaveInputOutput();
    QDialog::reject();
}

void TF_ConfigurationForm::endProcedures() {
    if (ventilation_)
        ventilation_->end();
}

void TF_ConfigurationForm::leaveInputOutput() {
    // The outputs are left as they are while a run or an active ventilation drives them.
    if (!ctx_.runInProgress() && !(ventilation_ && ventilation_->active()))
        ctx_.engine.IdleOutputs();
}

void TF_ConfigurationForm::showService(QDialog& dialog) {
    if (serviceScreenHook)
        serviceScreenHook(dialog);
    else
        dialog.exec();
}

// Each I/O service screen rechecks the live rights and, when no run is going, prepares the run
// outputs first. The screen lives on the stack for the duration of the modal showing.
void TF_ConfigurationForm::btn_AnalogInputsClick() {
    if (!liveAccess().inputOutput)
        return;
    if (!ctx_.runInProgress())
        ctx_.engine.PrepareRunOutputs();
    TF_AnalogInputsForm form(ctx_, this);
    showService(form);
}

void TF_ConfigurationForm::btn_AnalogOutputsClick() {
    if (!liveAccess().inputOutput)
        return;
    if (!ctx_.runInProgress())
        ctx_.engine.PrepareRunOutputs();
    TF_AnalogOutputsForm form(ctx_, this);
    showService(form);
}

void TF_ConfigurationForm::btn_DigitalIOClick() {
    if (!liveAccess().inputOutput)
        return;
    if (!ctx_.runInProgress())
        ctx_.engine.PrepareRunOutputs();
    TF_DigitalIOForm form(ctx_, this);
    showService(form);
}

// Ventilation runs beyond this click and is kept in ventilation_. A click while one is active does
// nothing; otherwise a new form replaces the old one, which is destroyed.
void TF_ConfigurationForm::btn_VentilationClick() {
    if (!liveAccess().inputOutput)
        return;
    if (ctx_.runInProgress()) {
        TF_CommonDialog::Error("Ventilation", app::VentilationMeasurement::kRunActiveText);
        return;
    }
    if (ventilation_ && ventilation_->active())
        return;
    ventilation_ = std::make_unique<TF_VentilationForm>(ctx_, this);
    ventilation_->start();
}

void TF_ConfigurationForm::btn_CompactClick() {
    // The run writes to the database as it goes; it is not closed under it.
    if (ctx_.runInProgress()) {
        TF_CommonDialog::Error("Database", kNotDuringRunText);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const store::CompactOutcome r =
        app::CompactAndRepairDatabase(ctx_.dm, ctx_.databaseKey, ctx_.clock);
    QApplication::restoreOverrideCursor();
    if (!r.ok)
        errorWithDetail(store::kCompactErrorTitle, store::kCompactErrorText, r.detail);
    if (usersTab_)
        usersTab_->refresh();
}

void TF_ConfigurationForm::btn_BackupClick() {
    if (!liveAccess().backup) {
        TF_CommonDialog::Error("Backup Error", kNotAllowedText);
        return;
    }
    const QString folder = backupFolderHook
                               ? backupFolderHook()
                               : TF_FolderPicker::chooseFolder(
                                     inLanguage("Backup Destination"),
                                     TF_FolderPicker::backupRoots(ctx_.dm.programFolder()), this);
    // An empty folder means the choice was cancelled.
    if (folder.isEmpty())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = app::BackupSiteFiles(ctx_.dm, folder.toStdString());
    QApplication::restoreOverrideCursor();
    if (!ok)
        TF_CommonDialog::Error("Backup Error", "The backup could not be made.");
}

void TF_ConfigurationForm::btn_SetCycleNumberClick() {
    if (!liveAccess().setCycleNumber) {
        TF_CommonDialog::Error("Change Cycle Number", kNotAllowedText);
        return;
    }
    TF_CycleNumber dialog(ctx_.dm.db(), this);
    showService(dialog);
}

void TF_ConfigurationForm::btn_ResetCycleNumberClick() {
    // Uses the rights loaded by prepare(), not liveAccess(). Two confirmations are needed; the
    // second shows how many runs there are.
    const app::ConfigurationAccess& access = model_.access();
    // The run in progress has its own record among those the reset deletes.
    if (ctx_.runInProgress()) {
        TF_CommonDialog::Error(app::kResetTitle, kNotDuringRunText);
        return;
    }
    if (!access.resetCycleNumber) {
        TF_CommonDialog::Error(app::kResetTitle, app::kResetNotAllowed);
        return;
    }
    if (!TF_CommonDialog::Confirm(app::kResetTitle, app::kResetQuestion))
        return;
    const std::int64_t runs = app::RunCount(ctx_.dm.db());
    TF_CommonDialog& d = TF_CommonDialog::instance();
    d.ShowConfirmWithDetail(app::kResetTitle, app::kResetCountQuestion1,
                            QString::number(runs) + " " +
                                inLanguage(app::kResetCountQuestion2).trimmed());
    if (d.exec() != TF_CommonDialog::kYes)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const app::ResetOutcome r = app::ResetCycleNumber(ctx_.dm, access, TimeStampOf(ctx_.clock));
    QApplication::restoreOverrideCursor();
    if (!r.ok)
        errorWithDetail(app::kResetTitle, "The cycle number was not reset.", r.error);
}

void TF_ConfigurationForm::showExchangeFolderProblem(const std::string& problem) {
    // The problem label is created on first need at the top of the screen. An empty problem hides
    // it, or does nothing when there is no label yet.
    auto* label = findChild<QLabel*>("lbl_ExchangeFolders");
    if (!label && problem.empty())
        return;
    if (!label) {
        label = new QLabel(this);
        label->setObjectName("lbl_ExchangeFolders");
        label->setWordWrap(true);
        label->setStyleSheet("color: #b00000;");
        static_cast<QVBoxLayout*>(layout())->insertWidget(0, label);
    }
    label->setText(QString::fromStdString(problem));
    label->setVisible(!problem.empty());
}

} // namespace quorvel::ui
