// Every window and dialog of the console on a demo site, in every language its dictionary has,
// walked as a finger meets it on the 800 x 600 panel (see TouchAudit.h). With QUORVEL_SHOTS set
// to a folder, a picture of each screen is saved there.
#include "TouchAudit.h"
#include "UiTestSupport.h"
#include "app/NewSite.h"
#include "app/SiteAudit.h"
#include "app/SiteStartup.h"
#include "app/StationConfiguration.h"
#include "common/SitePaths.h"
#include "people/Patients.h"
#include "people/Users.h"
#include "profiles/BuiltinProfiles.h"
#include "support/TempDir.h"
#include "ui/configuration/IoServiceForms.h"
#include "ui/configuration/TF_ConfigurationForm.h"
#include "ui/configuration/TF_CycleNumber.h"
#include "ui/configuration/TF_TuneControllersForm.h"
#include "ui/configuration/TF_VentilationForm.h"
#include "ui/patients/TF_ExtractDataForm.h"
#include "ui/patients/TF_PatientsForm.h"
#include "ui/profiles/TF_OpenProfileForm.h"
#include "ui/profiles/TF_ProfileEditor.h"
#include "ui/profiles/TF_SaveProfileForm.h"
#include "ui/records/TF_AlarmHistoryForm.h"
#include "ui/records/TF_AuditTrailForm.h"
#include "ui/records/TF_PreviousRunsForm.h"
#include "ui/run/NoticeDialogsPort.h"
#include "ui/run/RunConsole.h"
#include "ui/run/TF_IOModifierForm.h"
#include "ui/run/TF_NoteDialog.h"
#include "ui/run/TF_ShutDown.h"
#include "ui/run/TF_StepValueDialog.h"
#include "ui/session/ConsoleQuestions.h"
#include "ui/session/TF_ChangePasswordForm.h"
#include "ui/session/TF_CreateTraineeForm.h"
#include "ui/session/TF_RunInformationForm.h"
#include "ui/session/TF_TreatmentOptions.h"
#include "ui/session/TF_UserDialog.h"
#include "ui/shell/DictionaryTranslator.h"
#include "ui/shell/LanguageChange.h"
#include "ui/shell/TF_AboutForm.h"
#include "ui/shell/TF_CommonDialog.h"
#include "ui/shell/TF_FieldEntryForm.h"
#include "ui/shell/TF_LoginForm.h"
#include "ui/shell/TF_MainControlForm.h"
#include "ui/shell/TF_RecoveryForm.h"
#include "ui/shell/TouchFirst.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDate>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTabWidget>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace quorvel::ui {
namespace {

// Four rounds of event processing with 5 ms pauses, about 20 ms in all, so that events posted
// while one round is handled are handled in the next.
void settle() {
    for (int i = 0; i < 4; ++i) {
        QApplication::processEvents();
        QThread::msleep(5);
    }
}

// A chamber that stays where it is: Tune Controllers only needs one to show its screen.
struct StillChamber final : control::TuningPlant {
    // Every output is ignored and every reading fixed: door closed, board ok, 0 psi within a range
    // of 0 to 50.
    void prepareOutputs() override {}
    void idleOutputs() override {}
    bool doorOpen() override { return false; }
    bool boardOk() override { return true; }
    double pressurePsi() override { return 0; }
    double rangeMinPsi() override { return 0; }
    double rangeMaxPsi() override { return 50; }
    void setCompValve(double) override {}
    void setVentValve(double) override {}
};

// Builds a demo site with I/O, a logged-in demo user, translations, touch-first input and sample
// records, so each screen opens with data to show.
class TouchScreensTest : public ::testing::Test, public test::UiFixture {
protected:
    // The order matters: the site is created and opened before its settings feed the I/O system,
    // the console needs the questions that point at the main form, and the configuration context
    // needs the console's station, I/O and engine.
    TouchScreensTest() {
        CreateSite(folder, {true});
        site = OpenSite(folder, dm, clock);
        profiles::InstallBuiltinProfiles(dm.db(), clock);
        std::string error;
        RunConsole::Site s{folder, dm, clock, site.settings, false, {}};
        auto io = RunConsole::CreateIoSystem(s, error);
        // EXPECT_TRUE does not stop the fixture, so a failed I/O system is reported with its error
        // and the set-up goes on.
        EXPECT_TRUE(io) << error;
        questions = std::make_unique<ConsoleQuestions>(
            ConsoleQuestions::Context{[this]() -> store::Database& { return dm.db(); },
                                      [] { return profiles::MakeDisplayScale(kPsi, 0, 50); },
                                      90,
                                      {},
                                      nullptr,
                                      &form,
                                      &clock});
        console = std::make_unique<RunConsole>(s, std::move(io), form, *questions, false);
        users = std::make_unique<people::Users>(
            dm.db(),
            people::BuiltInAccounts{site.secrets.serviceUser, site.secrets.databaseKey,
                                    site.secrets.demoUser, site.secrets.demoSite},
            true);
        // The demo site's built-in account: every page of Configuration is there to be walked.
        EXPECT_EQ(users->Login(site.secrets.demoUser, site.secrets.demoUser).outcome,
                  people::LoginOutcome::Accepted);
        running = std::make_unique<app::StationConfiguration>(console->station());
        ctx = std::make_unique<ConfigurationContext>(ConfigurationContext{
            dm, *users, *running, console->io(), console->station().chamber(), console->engine(),
            clock, SitePaths(folder).configurationFile(), site.secrets.databaseKey,
            ConfigurationScreenValuesFrom(site.settings), site.settings.systemType,
            static_cast<double>(site.settings.defaultVent),
            [this](const control::FlowTable& t) { console->station().setFlowTable(t); }});
        // The translator is registered by raw pointer, so the destructor hands another translator
        // back before this member is destroyed.
        translator = std::make_unique<DictionaryTranslator>(dm);
        Translation::setTranslator(translator.get());
        InstallTouchFirst(*qApp);
        SetTouchPanel(panel());

        auto& db = dm.db();
        // Each patient gets a distinct number, 1000 plus the length of the name: "LEE, S." gives
        // 1007, "ADAMS, R." 1009 and "GARCIA, MARIA-ISABEL" 1020.
        for (const char* n : {"ADAMS, R.", "GARCIA, MARIA-ISABEL", "LEE, S."})
            people::CreatePatient(db, n, 1000 + static_cast<int>(std::strlen(n)), clock.now());
        // The row must exist, since the result is read through -> with no check.
        const auto garcia = db.scalar("SELECT TraineeNumber FROM Trainees WHERE Identifier = ?",
                                      {"GARCIA, MARIA-ISABEL"})
                                ->asInt();
        people::SaveDiagnosis(db, garcia, people::Diagnosis::Primary, "927", "03", "");
        people::SaveInsurance(db, garcia, "MEDICARE");
        // Run 1 is written straight into the tables, with GARCIA as its patient and two PTGV rows,
        // so Previous Runs has one run with a path to show.
        db.exec("INSERT INTO Runs (RunNumber, ExecutionTime, CreatorID, Profile_Name, "
                "PrimaryGasSupply) VALUES (1, '2026-12-12 09:00:00', 1, 'HBO 2.4 ATA 90', 'O2')");
        db.exec("INSERT INTO Run_Trainees VALUES (1, ?, 0)", {garcia});
        db.exec("INSERT INTO PTGV (RunNumber, Time, Explanation, Depth) VALUES "
                "(1, '09:00:00', 'COMP', '1.00'), (1, '09:10:00', 'HOLD', '2.40')");
        // The run's alarms and one at idle, one of each priority, for the Alarm History.
        using store::AlarmJournalRecord;
        std::vector<AlarmJournalRecord> alarms;
        // The alarm times are counted from 09:00 on the day before the clock's date.
        const std::int64_t nine = DateTime{2026, 12, 12, 9, 0, 0, 0}.toLocalMs();
        const std::pair<store::AlarmKind, int> kinds[] = {
            {store::AlarmKind::DcSupply, 0},
            {store::AlarmKind::DeviationEmergency, 1},
            {store::AlarmKind::PatientRequest, 1},
            {store::AlarmKind::AirBreakOxygenHigh, 1}};
        std::int64_t id = 0;
        // The id is counted once per kind, so the three records of a kind share it; kind 2 is
        // raised at 09:04:00, acknowledged at 09:04:15 and cleared at 09:05:00.
        for (const auto& [kind, run] : kinds) {
            AlarmJournalRecord r;
            r.id = ++id;
            r.kind = kind;
            r.runNumber = run;
            r.timeMs = nine + id * 120000;
            // The idle alarm (run 0) keeps only its first value; alarms of run 1 carry the second
            // and fourth as well.
            r.values = {29.4, run ? std::optional<double>(32.0) : std::nullopt, std::nullopt,
                        run ? std::optional<double>(23.5) : std::nullopt};
            alarms.push_back(r);
            // The record is reused, so the cleared copy keeps the acknowledging user set here.
            r.type = AlarmJournalRecord::Type::Acknowledged;
            r.timeMs += 15000;
            r.userId = 1;
            r.userName = "GARCIA";
            alarms.push_back(r);
            r.type = AlarmJournalRecord::Type::Cleared;
            r.timeMs += 45000;
            alarms.push_back(r);
        }
        store::ImportAlarmJournal(db, alarms);
    }
    // Runs before the members are destroyed, so the global translator, the entry window's
    // auto-answer and the panel no longer point into this fixture once it is gone.
    ~TouchScreensTest() override {
        Translation::setTranslator(&dictionary);
        TF_FieldEntryForm::setAutoAnswer(nullptr);
        SetTouchPanel({});
        RemoveTouchFirst();
    }

    // The languages the site offers whose dictionary column holds translations.
    std::vector<int> languages() {
        // Index 0 always comes first; a language is kept only when translating "OK" to it gives
        // neither an empty text nor "Undefined".
        std::vector<int> out{0};
        for (const LanguageEntry& l : site.settings.languages) {
            if (l.index <= 1)
                continue; // English, and language 1 that no menu offers
            const std::string ok = translator->Translate(0, l.index, "OK");
            if (!ok.empty() && ok != "Undefined")
                out.push_back(l.index);
        }
        return out;
    }

    // Shows a window as the console does (a screen across the panel, a dialog centred on
    // it), walks it and records what a finger would meet.
    // The console's panel: the screen, or 800 x 600 on the offscreen platform (whose screen is
    // larger).
    static QRect panel() {
        // On other platforms the primary screen's geometry is taken as it is.
        if (QGuiApplication::platformName() == "offscreen")
            return {0, 0, 800, 600};
        return QGuiApplication::primaryScreen()->geometry();
    }
    // `inReach`: buttons that must stay in sight without scrolling (a window's OK, Cancel, Close).
    void check(QWidget* w, const QString& screen, bool fullScreen = false,
               const QStringList& inReach = {}) {
        // A full-screen window is sized before it is shown, while a dialog is centred only after
        // the first settle, once its size is known: a 400 x 300 dialog on 800 x 600 is moved to
        // (200, 150).
        const QRect panel = TouchScreensTest::panel();
        if (fullScreen)
            w->setGeometry(panel);
        w->show();
        settle();
        if (!fullScreen && w->isWindow())
            w->move(panel.left() + (panel.width() - w->width()) / 2,
                    panel.top() + (panel.height() - w->height()) / 2);
        settle();
        const QString where = QString("[%1] %2").arg(language).arg(screen);
        // The whole window is audited, so when w is a page the findings cover the window around
        // it.
        findings << test::AuditScreen(w->window(), where, panel);
        // Each named button must exist and be visible, must have no scroll area between it and w,
        // and must lie fully on the panel in global coordinates.
        for (const QString& name : inReach) {
            const auto* b = w->findChild<QPushButton*>(name);
            if (!b || !b->isVisible()) {
                findings << where + " / " + name + ": not shown";
                continue;
            }
            for (const QWidget* p = b->parentWidget(); p && p != w; p = p->parentWidget())
                if (qobject_cast<const QAbstractScrollArea*>(p)) {
                    findings << where + " / " + name + ": scrolls with the content";
                    break;
                }
            if (!panel.contains(QRect(b->mapToGlobal(QPoint(0, 0)), b->size())))
                findings << where + " / " + name + ": outside the screen";
        }
        // The whole screen is grabbed, and the file is named by language and screen, with every
        // run of other characters turned into one hyphen: "Digital I/O" in language 0 is saved as
        // 0-Digital-I-O.png.
        if (const char* dir = std::getenv("QUORVEL_SHOTS"); dir && *dir)
            QGuiApplication::primaryScreen()->grabWindow(0).save(
                QString("%1/%2-%3.png")
                    .arg(dir)
                    .arg(language)
                    .arg(QString(screen).replace(QRegularExpression("[^A-Za-z0-9]+"), "-")));
        // Hidden again so that the next screen is shown, audited and grabbed on its own.
        w->hide();
    }
    void checkTabs(QTabWidget* tabs, QWidget* window, const QString& screen, bool fullScreen,
                   const QStringList& inReach = {}) {
        // Hidden tabs are skipped; each visible page gets a full check of the whole window.
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabVisible(i))
                continue;
            tabs->setCurrentIndex(i);
            // Named by the page, not by its caption: a caption in another language is neither
            // a stable name nor, in Japanese, a file name.
            const QString page = tabs->widget(i)->objectName();
            check(window, screen + " / " + (page.isEmpty() ? QString::number(i) : page), fullScreen,
                  inReach);
        }
    }

    void walkEveryScreen();

    // Members are built in the order listed, so folder is taken from dir before dm uses it; form
    // comes before the console and questions that refer to it, which are destroyed first.
    quorvel::test::TempDir dir;
    std::string folder = dir.file("site");
    ManualClock clock{DateTime{2026, 12, 13, 9, 0, 0, 0}};
    store::TDataModules dm{folder};
    SiteStartupResult site;
    TF_MainControlForm form;
    std::unique_ptr<ConsoleQuestions> questions;
    std::unique_ptr<RunConsole> console;
    std::unique_ptr<people::Users> users;
    std::unique_ptr<app::StationConfiguration> running;
    std::unique_ptr<ConfigurationContext> ctx;
    std::unique_ptr<DictionaryTranslator> translator;
    // The language index goes into every finding's label; findings gather across all languages and
    // are reported only at the end.
    int language = 0;
    QStringList findings;
};

// Each group is built in its own block, so its windows are destroyed before the next group is
// shown; the fixture's main form and data stay for the whole walk.
void TouchScreensTest::walkEveryScreen() {
    auto& db = dm.db();
    // The log-in and main screens, the run screen.
    {
        TF_LoginForm login(*users);
        // The log-in form is translated explicitly before it is checked.
        TranslateNewWindow(&login);
        check(&login, "Log-in", true);
    }
    check(&form, "Main", true);
    // The same main form is checked twice, first as the main screen and then with its run panel
    // shown.
    form.showRunPanel();
    check(&form, "Run", true);

    // The profile editor and its dialogs.
    {
        TF_ProfileEditorForm editor({[&]() -> store::Database& { return db; },
                                     profiles::MakeDisplayScale(kPsi, 0, 50), 90, [] { return 1; },
                                     [] { return true; }, &clock, folder + "/ostrel.mdb",
                                     site.secrets.databaseKey});
        editor.openEditor();
        check(&editor, "Profile Editor", true);
        TF_SaveProfileForm save(db, &editor);
        check(&save, "Save Profile");
        editor.hide();
        TF_OpenProfileForm open(db, profiles::MakeDisplayScale(kPsi, 0, 50), 90, true, {});
        // This profile is the one the run inserted in the constructor names.
        open.selectProfile("HBO 2.4 ATA 90");
        check(&open, "Open Profile");
    }
    // Starting a treatment.
    {
        TF_RunInformationForm info(db, 2, {"EARS CLEARED"}, clock);
        check(&info, "Run Information");
        TF_CreateTraineeForm create(db, clock);
        check(&create, "Create Patient");
        TF_TreatmentOptions options;
        check(&options, "Treatment Options");
    }
    // Patients.
    {
        TF_PatientsForm patients({[&]() -> store::Database& { return db; }, &clock, false});
        patients.prepareShow();
        // Row 1 is selected between prepareShow and finishShow, so the screen is checked with a
        // patient chosen.
        patients.selectRow(1);
        check(&patients, "Patients", true);
        patients.finishShow();
        TF_ExtractDataForm extract({[&]() -> store::Database& { return db; }, folder, "1234"});
        extract.fill(people::PatientFilter::Active);
        check(&extract, "Extract Data");
    }
    // Previous Runs and its report dialogs.
    {
        TF_PreviousRunsForm::Context c;
        c.db = [&]() -> store::Database& { return db; };
        c.settings.site = folder;
        c.settings.pressureScale = kAta;
        TF_PreviousRunsForm runs(c);
        // Opened on run 1, the run written in the constructor.
        runs.prepare(1);
        // With a tab widget, each page is checked with Print Record and Close in reach; otherwise
        // the window is checked once.
        if (auto* tabs = runs.findChild<QTabWidget*>())
            checkTabs(tabs, &runs, "Previous Runs", true, {"btn_PrintRecord", "btn_Close"});
        else
            check(&runs, "Previous Runs", true);
        TF_PrintMultipleRecordsForm multiple(c, &runs);
        check(&multiple, "Print Multiple Records");
        TF_ActivityReportForm activity(c, &runs);
        check(&activity, "Activity Report");
    }
    // The audit trail, with the rows the site's start and the log-in wrote and its check.
    {
        TF_AuditTrailForm trail({[&]() -> store::Database& { return db; },
                                 store::AuditKeyFromHex(site.secrets.auditKey).value_or(""),
                                 AuditMarkerPath(folder)});
        trail.prepare();
        trail.checkChain();
        check(&trail, "Audit Trail", true, {"btn_Show", "btn_Close"});
    }
    // Alarm History.
    {
        TF_AlarmHistoryForm history({[&]() -> store::Database& { return db; }, ""});
        // The range spans December 2026, so every alarm written in the constructor, on the 12th,
        // falls inside it.
        history.de_From->setDate(QDate(2026, 12, 1));
        history.de_Through->setDate(QDate(2026, 12, 31));
        history.prepare();
        check(&history, "Alarm History", true, {"btn_Show", "btn_Close"});
    }
    // Configuration and its service screens.
    {
        TF_ConfigurationForm config(*ctx);
        config.prepare();
        // Every visible page of Configuration is checked, each with OK, Apply and Cancel in reach.
        checkTabs(config.tabs(), &config, "Configuration", true,
                  {"btn_OK", "btn_Apply", "btn_Cancel"});
        TF_AnalogInputsForm inputs(*ctx);
        check(&inputs, "Analog Inputs", true);
        TF_AnalogInputCalibrationForm inputCal(*ctx, 0);
        check(&inputCal, "Analog Input Calibration");
        TF_AnalogOutputsForm outputs(*ctx);
        check(&outputs, "Analog Outputs", true);
        TF_AnalogOutputCalibrationForm outputCal(*ctx, 0);
        check(&outputCal, "Analog Output Calibration");
        TF_DigitalIOForm digital(*ctx);
        check(&digital, "Digital I/O", true);
        TF_CycleNumber cycle(db);
        check(&cycle, "Cycle Number");
        // The ventilation form is only the source for the adjust dialog; the dialog alone is
        // checked.
        TF_VentilationForm ventilation(*ctx, &config);
        TF_VentilationAdjustForm adjust(ventilation);
        check(&adjust, "Ventilation");
        StillChamber chamber;
        TF_TuneControllersForm tune(chamber, db);
        check(&tune, "Tune Controllers", true);
        // With std::nullopt as the user, the dialog is checked for adding one.
        TF_UserDialog add(*users, std::nullopt);
        check(&add, "Add User");
        TF_ChangePasswordForm change(*users);
        check(&change, "Change Password");
        TF_NewPasswordForm fresh(*users);
        check(&fresh, "New Password");
    }
    // The run's dialogs and notices.
    {
        TF_NoteDialog note({"EARS CLEARED", "PATIENT COMFORTABLE"});
        check(&note, "Note");
        TF_CheckList list;
        check(&list, "Check List", false, {"btn_Cancel"});
        TF_StepValueDialog step("Setpoint", "Pressure", 2.4);
        check(&step, "Step Value");
        TF_ShutDown shutDown;
        // The long form is checked, since it holds the most text.
        shutDown.setLongForm(true);
        check(&shutDown, "Exit Program");
        TF_IOModifierForm modifier(console->io(), true, true);
        check(&modifier, "I/O Modifier");
        // The main form is shown across the panel with its run panel open, as the window the
        // notices belong to.
        form.showRunPanel();
        form.setGeometry(panel());
        form.show();
        NoticeDialogsPort notices(&form);
        // Each Notice value from 0 up to and including OrvikProfileEnd is shown with an empty
        // text, audited directly (no centring, no picture) under the dialog's object name, then
        // hidden.
        for (int n = 0; n <= static_cast<int>(control::Notice::OrvikProfileEnd); ++n) {
            const auto notice = static_cast<control::Notice>(n);
            notices.show(notice, "");
            settle();
            findings << test::AuditScreen(
                notices.dialog(notice),
                QString("[%1] Notice %2").arg(language).arg(notices.dialog(notice)->objectName()),
                panel());
            notices.hide(notice);
        }
        form.hide();
    }
    // The shell's dialogs, and the entry window a field opens.
    {
        TF_AboutForm about;
        check(&about, "About");
        TF_CommonDialog message;
        // Filled as a confirmation with detail, so the message, the detail line and its buttons
        // are all on screen.
        message.ShowConfirmWithDetail("Confirm", "Delete the selected profile?", "HBO 2.4 ATA 90");
        check(&message, "Message");
        TF_RecoveryForm recovery({});
        check(&recovery, "Recovery");
        // The same limits as in TouchInputTest, where such a spin box opens the keypad and a line
        // edit opens the keyboard.
        QDoubleSpinBox number;
        number.setRange(-5, 50);
        number.setDecimals(1);
        TF_FieldEntryForm keypad(&number);
        check(&keypad, "Entry with keypad");
        QLineEdit text;
        TF_FieldEntryForm keyboard(&text);
        check(&keyboard, "Entry with keyboard");
    }
}

// Every screen in every language: controls a finger hits, a keyboard for every field, captions
// inside the dialogs, nothing outside the screen, no text cut, no list scrolling sideways.
TEST_F(TouchScreensTest, EveryScreenIsFitForAFingerInEveryLanguage) {
    // Each language is switched in, recorded for the finding labels and walked in turn.
    for (int l : languages()) {
        ChangeLanguage(Translation::currentLanguage(), l);
        language = l;
        walkEveryScreen();
    }
    // Language 0 is restored before reporting; each finding becomes its own failure, so one run
    // lists every problem.
    ChangeLanguage(Translation::currentLanguage(), 0);
    for (const QString& f : findings)
        ADD_FAILURE() << f.toStdString();
}

} // namespace
} // namespace quorvel::ui
