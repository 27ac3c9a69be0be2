// quorvel-tour: walks through the console's screens on a new demo site with a hand-moved clock
// and saves a picture of the whole display at each stop (log-in, main menu, the profile editor
// with its Save Profile dialog, also in Spanish, Run Information, Open Profile, the run screen
// during an air break, a deviation alarm; Tune Controllers during its test and with its
// result, also in Spanish). Meant for a virtual
// display (Xvfb) at the console's 800 x 600; the pictures show what an operator would see.
//
//   quorvel-tour OUTDIR [PROFILE]
//
// QUORVEL_TOUR_LANGUAGE=2 (Japanese) or 3 (Spanish) takes the whole tour in that language.
#include "app/NewSite.h"
#include "app/SiteStartup.h"
#include "io/IO_System.h"
#include "people/Patients.h"
#include "people/Users.h"
#include "profiles/BuiltinProfiles.h"
#include "profiles/SegmentMath.h"
#include "ui/configuration/TF_TuneControllersForm.h"
#include "ui/patients/TF_ExtractDataForm.h"
#include "ui/patients/TF_PatientsForm.h"
#include "ui/profiles/TF_OpenProfileForm.h"
#include "ui/profiles/TF_ProfileEditor.h"
#include "ui/profiles/TF_SaveProfileForm.h"
#include "ui/run/RunChartView.h"
#include "ui/run/RunConsole.h"
#include "ui/session/ConsoleQuestions.h"
#include "ui/session/TF_CreateTraineeForm.h"
#include "ui/session/TF_RunInformationForm.h"
#include "ui/session/TF_TreatmentOptions.h"
#include "ui/shell/ConsoleApplication.h"
#include "ui/shell/ConsoleShell.h"
#include "ui/shell/DictionaryTranslator.h"
#include "ui/shell/LanguageChange.h"
#include "ui/shell/TF_LoginForm.h"
#include "ui/shell/TF_MainControlForm.h"
#include "ui/shell/TouchFirst.h"
#include "ui/shell/Translation.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

using namespace quorvel;

namespace {

// Set once from the first argument before any picture is taken; every picture is written into this
// directory.
QString outDir;

// Ten rounds of event processing, 20 ms apart (about 200 ms in all), so layouts, paints and posted
// shows have run before the screen is grabbed.
void settle() {
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
}

// A chamber for the Tune Controllers stop: gas in with the compression opening, out with the
// vent opening, valves with a one-second lag, one step a second.
struct TourChamber final : control::TuningPlant {
    // p is the pressure in psi; comp and vent are the actual valve openings, and compCmd and
    // ventCmd the last commanded ones.
    double p = 0.05, comp = 0, vent = 0, compCmd = 0, ventCmd = 0;
    void prepareOutputs() override {}
    // At rest the compression valve is shut and the vent is open at 10, so the chamber drains
    // toward zero.
    void idleOutputs() override {
        compCmd = 0;
        ventCmd = 10;
    }
    bool doorOpen() override { return false; }
    bool boardOk() override { return true; }
    double pressurePsi() override { return p; }
    double rangeMinPsi() override { return 0; }
    double rangeMaxPsi() override { return 50; }
    void setCompValve(double v) override { compCmd = v; }
    void setVentValve(double v) override { ventCmd = v; }
    // One second in ten steps of 0.1 s. Each step moves each valve a tenth of the way to its
    // command, then adds inflow proportional to the compression opening and subtracts outflow
    // proportional to the vent opening times sqrt(p + 1). With comp at 10, vent at 0 and p at 0,
    // one step adds 0.005 × 10 × 0.1 = 0.005 psi. The pressure is kept at zero or above.
    void second() {
        for (int i = 0; i < 10; ++i) {
            comp += (compCmd - comp) * 0.1;
            vent += (ventCmd - vent) * 0.1;
            p += (0.005 * comp - 0.0007 * vent * std::sqrt(std::max(p, 0.0) + 1)) * 0.1;
            p = std::max(p, 0.0);
        }
    }
};

// Grabs the whole primary screen (window 0) and saves it under the given name in outDir, in the
// format named by the extension. The path is printed so the caller can collect the pictures.
void shot(const char* name) {
    settle();
    const QString path = QDir(outDir).filePath(name);
    QApplication::primaryScreen()->grabWindow(0).save(path);
    std::printf("%s\n", path.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv) {
    // Exit code 2 means wrong usage; 1 means the site, the I/O system or the profile opening
    // failed.
    if (argc < 2) {
        std::fprintf(stderr, "usage: quorvel-tour OUTDIR [PROFILE]\n");
        return 2;
    }
    // The touch layer is installed before any screen is built, so every screen gets the finger
    // sizes when it first shows.
    ui::ConsoleApplication app(argc, argv);
    ui::InstallTouchFirst(app);
    outDir = QString::fromLocal8Bit(argv[1]);
    const QString profile = argc > 2 ? QString::fromLocal8Bit(argv[2]) : "HBO 2.4 ATA 90";
    QDir().mkpath(outDir);
    const std::string folder = QDir(outDir).filePath("site").toStdString();
    // Any site left in the same directory by an earlier tour is removed, so every tour starts from
    // a newly created site.
    std::filesystem::remove_all(folder);
    CreateSite(folder, {true});

    // Time moves only when the tour advances this clock, so the times on the run screen are the
    // same on every tour.
    ManualClock clock{DateTime{2026, 12, 13, 9, 0, 0, 0}};
    store::TDataModules dm(folder);
    SiteStartupResult site = OpenSite(folder, dm, clock);
    if (!site.ok()) {
        std::fprintf(stderr, "quorvel-tour: %s\n", site.message.c_str());
        return 1;
    }
    profiles::InstallBuiltinProfiles(dm.db(), clock);
    people::Users users(dm.db(),
                        {site.secrets.serviceUser, site.secrets.databaseKey, site.secrets.demoUser,
                         site.secrets.demoSite},
                        true);
    ui::DictionaryTranslator translator(dm);
    // With the translator set, each language change below is looked up in this site's dictionary.
    ui::Translation::setTranslator(&translator);

    ui::ConsoleShell::Options options;
    options.demoBoard = true;
    options.languageCount = site.settings.languageCount;
    // QUORVEL_TOUR_LANGUAGE (2 Japanese, 3 Spanish) takes the whole tour in that language.
    options.currentLanguage = qEnvironmentVariableIsSet("QUORVEL_TOUR_LANGUAGE")
                                  ? qEnvironmentVariableIntValue("QUORVEL_TOUR_LANGUAGE")
                                  : site.settings.currentLanguage;
    // Finds a language's display name by its index in the site settings; an unknown index gives an
    // empty name.
    options.languageName = [&](int index) {
        for (const LanguageEntry& l : site.settings.languages)
            if (l.index == index)
                return QString::fromStdString(l.name);
        return QString();
    };
    ui::RunConsole* console = nullptr;
    // console is still null here and is set only after runConsole is built. Log-in runs this step,
    // so shell.start() must come after that assignment.
    options.postLoginStep = [&] {
        console->setCurrentUser(static_cast<int>(users.CurrentUserID()));
    };
    ui::ConsoleShell shell(users, options);
    // The display-scale callback also goes through console, so it is valid only once runConsole
    // exists.
    ui::ConsoleQuestions questions(
        {[&]() -> store::Database& { return dm.db(); }, [&] { return console->displayScale(); },
         site.settings.ventLow, site.settings.premadeNotes, &users, &shell.mainWindow(), &clock});
    ui::RunConsole::Site runSite{folder, dm, clock, site.settings, false, {}};
    std::string error;
    auto io = ui::RunConsole::CreateIoSystem(runSite, error);
    if (!io) {
        std::fprintf(stderr, "quorvel-tour: %s\n", error.c_str());
        return 1;
    }
    ui::RunConsole runConsole(runSite, std::move(io), shell.mainWindow(), questions, false);
    console = &runConsole;

    shell.start();
    shot("01-login.png");
    // Logs in as the demo account by filling the form and calling the log-in handler, just as a
    // tap on the button would.
    shell.loginForm().userNameBox()->setText(QString::fromStdString(site.secrets.demoUser));
    shell.loginForm().passwordBox()->setText(QString::fromStdString(site.secrets.demoUser));
    shell.loginForm().btn_LogInClick();
    shot("02-main-menu.png");

    // The profile editor over the hidden main screen: the profile loaded, a segment selected,
    // zoomed in; then the Save Profile dialog; then both again in Spanish.
    {
        ui::TF_ProfileEditorForm editor({[&]() -> store::Database& { return dm.db(); },
                                         runConsole.displayScale(), site.settings.ventLow,
                                         [&] { return users.CurrentUserID(); },
                                         [&] { return users.Rights().DeleteRight; }, &clock,
                                         folder + "/ostrel.mdb", site.secrets.databaseKey});
        // The main window is hidden, so the pictures show the editor alone.
        shell.mainWindow().hide();
        editor.openEditor();
        // While this answer is set, the Open Profile dialog calls it instead of waiting for a tap.
        // It is cleared straight after, so the later Open chain sets its own.
        ui::TF_OpenProfileForm::setAutoAnswer(
            [&](ui::TF_OpenProfileForm& f) { return f.selectProfile(profile); });
        editor.FileOpen();
        ui::TF_OpenProfileForm::setAutoAnswer(nullptr);
        editor.model().Select(2);
        editor.model().ZoomIn();
        editor.refresh();
        shot("02a-editor.png");
        // The Save Profile dialog's answer shows the dialog, takes the picture while it is up,
        // hides it and answers false.
        auto saveDialog = [&](const char* name) {
            ui::TF_SaveProfileForm::setAutoAnswer([&](ui::TF_SaveProfileForm& f) {
                f.show();
                shot(name);
                f.hide();
                return false;
            });
            editor.FileSave();
            ui::TF_SaveProfileForm::setAutoAnswer(nullptr);
        };
        saveDialog("02b-save-profile.png");
        // The shown language is remembered, so switching to Spanish (3) and back restores the
        // language of the tour, including one set by QUORVEL_TOUR_LANGUAGE.
        const int shownLanguage = ui::Translation::currentLanguage();
        ui::ChangeLanguage(shownLanguage, 3);
        // The editor's texts are redrawn only by this refresh, after the language has changed.
        editor.refresh();
        shot("02c-editor-spanish.png");
        saveDialog("02d-save-profile-spanish.png");
        ui::ChangeLanguage(3, shownLanguage);
        editor.hide();
        shell.mainWindow().show();
    }

    // The Patients screen with a patient whose diagnoses and insurance are set, an attended
    // run and an attendant run; then in Spanish.
    {
        auto& db = dm.db();
        const char* names[] = {"ADAMS, R.", "BROWN, K.",  "GARCIA, M.", "JONES, T.",
                               "LEE, S.",   "MILLER, A.", "WILSON, D."};
        for (const char* n : names)
            people::CreatePatient(db, n, 100 + static_cast<int>(std::strlen(n)), clock.now());
        // Reads back the trainee number of the third patient by its identifier, so the diagnoses,
        // insurance and runs below go to that patient.
        const auto garcia =
            db.scalar("SELECT TraineeNumber FROM Trainees WHERE Identifier = ?", {"GARCIA, M."})
                ->asInt();
        people::SaveDiagnosis(db, garcia, people::Diagnosis::Primary, "927", "03", "");
        people::SaveDiagnosis(db, garcia, people::Diagnosis::Secondary, "986", "", "");
        people::SaveInsurance(db, garcia, "BLUE CROSS PPO");
        // Links two runs to that patient. The third column is true for run 3 and false for run 7,
        // giving both kinds of run.
        for (int run : {3, 7}) {
            db.exec("INSERT INTO Runs (RunNumber) VALUES (?)", {run});
            db.exec("INSERT INTO Run_Trainees VALUES (?, ?, ?)", {run, garcia, run == 3});
        }
        ui::TF_PatientsForm screen({[&]() -> store::Database& { return dm.db(); }, &clock, false});
        screen.setViewRunHandler([](int) {});
        // prepareShow comes before show and finishShow after the pictures, bracketing the screen's
        // visible time.
        screen.prepareShow();
        screen.selectRow(2);
        screen.show();
        screen.move(0, 0);
        shot("07-patients.png");
        // The keyboard button toggles: one click shows the keyboard for its picture, and the next
        // click closes it before the Spanish picture.
        screen.findChild<QPushButton*>("btn_Keyboard")->click();
        shot("07b-patients-keyboard.png");
        screen.findChild<QPushButton*>("btn_Keyboard")->click();
        const int shownLanguage = ui::Translation::currentLanguage();
        ui::ChangeLanguage(shownLanguage, 3);
        screen.RefreshList();
        shot("07a-patients-spanish.png");
        ui::ChangeLanguage(3, shownLanguage);
        screen.finishShow();
        screen.hide();

        // Extract Data with two patients chosen.
        ui::TF_ExtractDataForm extract(
            {[&]() -> store::Database& { return dm.db(); }, folder, site.settings.sn});
        extract.fill(people::PatientFilter::Active);
        for (int row : {2, 4}) {
            extract.patientsList()->setCurrentRow(row);
            extract.addSelected();
        }
        extract.show();
        // Centred by hand on the console's 800 × 600 display.
        extract.move((800 - extract.width()) / 2, (600 - extract.height()) / 2);
        shot("08-extract-data.png");
        extract.hide();
    }

    // Tune Controllers: the relay test under way, then its table of gains, also in Spanish.
    {
        TourChamber chamber;
        ui::TF_TuneControllersForm tune(chamber, dm.db(), &shell.mainWindow());
        // Each timer tick first advances the chamber by one second, so each tmr_TuneTimer call is
        // one simulated second of the test.
        tune.setBeforeTick([&chamber] { chamber.second(); });
        tune.setGeometry(0, 0, 800, 600);
        tune.show();
        tune.btn_StartClick();
        using Phase = control::ControllerTuning::Phase;
        auto running = [&] {
            const Phase p = tune.tuning().phase();
            return p == Phase::Pressurizing || p == Phase::CompressionTest || p == Phase::VentTest;
        };
        // Some cycles of the compression valve's test on the chart.
        for (int inTest = 0; running() && inTest < 45;) {
            tune.tmr_TuneTimer();
            if (tune.tuning().phase() == Phase::CompressionTest)
                ++inTest;
        }
        shot("09-tune-mid-test.png");
        // Ticks on until the tuning leaves all three running phases, so the result table is
        // filled.
        while (running())
            tune.tmr_TuneTimer();
        shot("09a-tune-result.png");
        const int shownLanguage = ui::Translation::currentLanguage();
        ui::ChangeLanguage(shownLanguage, 3);
        tune.refreshTexts();
        shot("09b-tune-result-spanish.png");
        ui::ChangeLanguage(3, shownLanguage);
        tune.hide();
    }

    // Answers for the chain of dialogs the Open button starts. A new patient is created with a
    // fixed hospital ID and identifier.
    ui::TF_CreateTraineeForm::setAutoAnswer([](ui::TF_CreateTraineeForm& f) {
        f.hospitalIdBox()->setText("4711");
        f.identifierBox()->setText("SMITH");
        return f.tryAccept();
    });
    // Run Information creates and adds the patient, writes a note and takes its picture. It then
    // answers with whether OK is enabled.
    ui::TF_RunInformationForm::setAutoAnswer([](ui::TF_RunInformationForm& f) {
        f.createPatient();
        f.addSelected();
        f.noteBox()->setText("FIRST TREATMENT");
        f.show();
        shot("03-run-information.png");
        return f.okButton()->isEnabled();
    });
    ui::TF_OpenProfileForm::setAutoAnswer([&](ui::TF_OpenProfileForm& f) {
        f.selectProfile(profile);
        f.show();
        shot("04-open-profile.png");
        return true;
    });
    ui::TF_TreatmentOptions::setAutoAnswer([] { return app::TreatmentOptions{true, true}; });
    // Pressing Open runs the whole chain of answered dialogs. If the run panel is not shown, one
    // of them failed and the tour stops with exit code 1.
    shell.mainWindow().findChild<QPushButton*>("btn_Open")->click();
    if (!shell.mainWindow().runPanelShown()) {
        std::fprintf(stderr, "quorvel-tour: the profile was not opened\n");
        return 1;
    }
    shell.mainWindow().findChild<QPushButton*>("runBtn")->click();

    // One second of the console: two I/O cycles with their display ticks, then the run tick.
    control::RunEngine& engine = runConsole.engine();
    // Each half-second advances the manual clock by 500 ms, then runs the I/O cycle and the
    // display tick. After two halves the run and clock timers fire once and pending events are
    // processed.
    auto second = [&] {
        for (int half = 0; half < 2; ++half) {
            clock.advanceMs(500);
            runConsole.io().TimerTick();
            runConsole.tmr_IODisplayTimer();
        }
        runConsole.tmr_ProfileRunTimer();
        runConsole.tmr_ClockTimer();
        QApplication::processEvents();
    };
    // On to the middle of the first air break (answering the notices as an operator would).
    bool wasOnOxygen = false, wasOnAir = false;
    int airSeconds = 0;
    // Caps the loop at twice the profile's length in seconds, so a profile without an air break
    // still ends.
    const std::int64_t limit = engine.points().totalSeconds() * 2;
    for (std::int64_t s = 0; s < limit && engine.isRunning(); ++s) {
        second();
        // Each notice these phases raise is answered with choice 0 as soon as it shows, as an
        // operator would.
        for (auto n : {control::Notice::GasChangeStart, control::Notice::GasChangeEnd,
                       control::Notice::TreatmentEvent, control::Notice::AirBreakStartCountdown,
                       control::Notice::AirBreakEndCountdown})
            if (runConsole.notices().isVisible(n))
                runConsole.notices().answer(n, 0);
        // An air break means oxygen was on at some point and is now off. The 150th such second,
        // two and a half minutes off oxygen, ends the loop.
        wasOnOxygen = wasOnOxygen || engine.state().GasOxygen;
        if (wasOnOxygen && !engine.state().GasOxygen) {
            wasOnAir = true;
            if (++airSeconds == 150)
                break;
        }
    }
    // Only a warning: the picture is still taken at wherever the run stands.
    if (!wasOnAir)
        std::fprintf(stderr, "quorvel-tour: the profile has no air break\n");
    shot("05-run-air-break.png");
    // With QUORVEL_TOUR_SIZES set, prints the position, width, minimum width and hinted width of
    // every group box and button, found by name (gb_ or btn_ prefix, or Btn suffix).
    if (qEnvironmentVariableIsSet("QUORVEL_TOUR_SIZES"))
        for (QWidget* w : shell.mainWindow().findChildren<QWidget*>())
            if (w->objectName().startsWith("gb_") || w->objectName().startsWith("btn_") ||
                w->objectName().endsWith("Btn"))
                std::printf("%s x=%d w=%d min=%d hint=%d\n", w->objectName().toLatin1().constData(),
                            w->x(), w->width(), w->minimumSizeHint().width(),
                            w->sizeHint().width());

    // The chamber falls away from the setpoint: the deviation alarm.
    for (int s = 0; s < 40 && engine.isRunning(); ++s) {
        // Runs for up to 40 seconds until a hold on oxygen is reached, where a steady setpoint
        // makes the deviation clear.
        second();
        if (engine.state().Kind == control::SegmentKind::Hold && engine.state().GasOxygen)
            break;
    }
    // With the setpoint no longer followed, the simulated pressure stays where it is set: 4 psi
    // below the current chamber pressure.
    runConsole.io().SetUseSetpoint(false);
    const double low = runConsole.io().ChamberPressure() - 4.0;
    // Holds the pressure low for up to 8 seconds, stopping as soon as the deviation notice is
    // shown.
    for (int s = 0; s < 8 && !runConsole.notices().isVisible(control::Notice::Deviation); ++s) {
        runConsole.io().SetSimulatedPressure(low);
        second();
    }
    // One more second: under manual control the box takes the alarm's colour.
    runConsole.io().SetSimulatedPressure(low);
    second();
    shot("06-deviation-alarm.png");
    // Runs the console's final cleanup before main returns and the objects built above are
    // destroyed.
    runConsole.FinalCleanup(false);
    return 0;
}
