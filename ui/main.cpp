// The console: one instance per site folder, the log-in screen first, the main screen after a
// log-in. Closing the log-in screen ends the program after the exit backup.
#include "app/CycleNumber.h"
#include "app/RunSettings.h"
#include "app/SiteAudit.h"
#include "app/SiteStartup.h"
#include "app/StationConfiguration.h"
#include "app/WoundCare.h"
#include "central/CentralPusher.h"
#include "common/DiagnosticLog.h"
#include "common/Helpers.h"
#include "common/IniFile.h"
#include "common/Secrets.h"
#include "common/SiteLock.h"
#include "common/SitePaths.h"
#include "control/ControllerTuning.h"
#include "control/Pid.h"
#include "i18n/Dictionary.h"
#include "io/IO_System.h"
#include "people/PatientArchive.h"
#include "people/Users.h"
#include "profiles/SegmentMath.h"
#include "store/Backup.h"
#include "ui/configuration/LentBoard.h"
#include "ui/configuration/TF_ConfigurationForm.h"
#include "ui/configuration/TF_TuneControllersForm.h"
#include "ui/patients/TF_ExtractDataForm.h"
#include "ui/patients/TF_PatientsForm.h"
#include "ui/profiles/TF_ProfileEditor.h"
#include "ui/records/QtDocuments.h"
#include "ui/records/QtRecordPdfWriter.h"
#include "ui/records/TF_AlarmHistoryForm.h"
#include "ui/records/TF_AuditTrailForm.h"
#include "ui/records/TF_PreviousRunsForm.h"
#include "ui/run/RemoteRunConsole.h"
#include "ui/run/RunConsole.h"
#include "ui/run/TF_IOModifierForm.h"
#include "ui/session/ConsoleQuestions.h"
#include "ui/shell/ConsoleApplication.h"
#include "ui/shell/ConsoleShell.h"
#include "ui/shell/ControlChild.h"
#include "ui/shell/DictionaryTranslator.h"
#include "ui/shell/KioskWindows.h"
#include "ui/shell/SingleInstance.h"
#include "ui/shell/TF_AboutForm.h"
#include "ui/shell/TF_CommonDialog.h"
#include "ui/shell/TF_FolderPicker.h"
#include "ui/shell/TF_MainControlForm.h"
#include "ui/shell/TF_RecoveryForm.h"
#include "ui/shell/TF_SplashForm.h"
#include "ui/shell/TerminationSignals.h"
#include "ui/shell/TouchFirst.h"
#include "ui/shell/Translation.h"
#include "ui/shell/WatchdogTimer.h"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <pthread.h>

using namespace quorvel;

namespace {

// A control started by the console opens the site and starts its board first: a real board's
// start-up takes up to 10 s.
constexpr int kStartedControlWaitMs = 30000;

// For start-up measurements (QUORVEL_REPORT_STARTUP): the wall-clock time of the first paint of
// any window, on the error stream.
class FirstPaintReporter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!done_ && event->type() == QEvent::Paint) {
            if (auto* w = qobject_cast<QWidget*>(watched); w && w->isWindow()) {
                done_ = true;
                std::fprintf(stderr, "quorvel: first screen shown at %lld (%s)\n",
                             static_cast<long long>(QDateTime::currentMSecsSinceEpoch()),
                             w->objectName().toLocal8Bit().constData());
            }
        }
        return false;
    }

private:
    bool done_ = false;
};

} // namespace

int main(int argc, char** argv) {
    // Answered before Qt starts, so that it works on a service laptop without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("usage: quorvel [--no-splash] [--control SOCKET [--start-control]]\n"
                        "The operator console of the chamber: the log-in screen, then treatments.\n"
                        "  --no-splash  start without the splash screen\n"
                        "  --control SOCKET  the treatments run in the control process\n"
                        "                    (quorvel-control) that listens on SOCKET\n"
                        "                    (also QUORVEL_CONTROL_SOCKET)\n"
                        "  --start-control   when no control answers on SOCKET, start\n"
                        "                    quorvel-control on this site and socket, and\n"
                        "                    stop it when the console ends\n"
                        "The site folder is QUORVEL_HOME, or the program's folder without it.\n"
                        "See quorvel(1).\n");
            return 0;
        }
    }
    // The I/O thread locks all memory for its real-time cycle, future thread stacks included:
    // threads get 2 MiB stacks instead of the 8 MiB default, which no thread of the console
    // comes near, so that locking them does not pin tens of megabytes.
    pthread_attr_t threads;
    if (pthread_attr_init(&threads) == 0) {
        pthread_attr_setstacksize(&threads, 2 * 1024 * 1024);
        pthread_setattr_default_np(&threads);
        pthread_attr_destroy(&threads);
    }
    ui::ConsoleApplication app(argc, argv);
    ui::InstallTouchFirst(app);
    app.setApplicationName("quorvel");
    app.setApplicationDisplayName("Sendrak");
    bool splashWanted = true;
    // With a control process the station, its board and its files are the control's: this
    // console shows its view and sends it the operator's commands.
    std::string controlSocket;
    if (const char* env = std::getenv("QUORVEL_CONTROL_SOCKET"))
        controlSocket = env;
    bool startControl = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-splash") == 0)
            splashWanted = false;
        else if (std::strcmp(argv[i], "--start-control") == 0)
            startControl = true;
        else if (std::strcmp(argv[i], "--control") == 0 && i + 1 < argc)
            controlSocket = argv[++i];
    }
    const bool remoteStation = !controlSocket.empty();

    // The service's watchdog is fed from the first moment, so the recovery screen and every
    // other modal screen keep it quiet while a blocked user-interface thread does not.
    ui::WatchdogTimer watchdog(ServiceNotifier::FromEnvironment());
    watchdog.start();

    ui::KioskWindows kiosk;
    if (ui::KioskWindows::requested())
        app.installEventFilter(&kiosk);

    FirstPaintReporter reporter;
    const bool reportStartup = std::getenv("QUORVEL_REPORT_STARTUP") != nullptr;
    if (reportStartup)
        app.installEventFilter(&reporter);

    const std::string folder = ProgramFolder();
    ui::SingleInstance instance(QString::fromStdString(folder));
    if (!instance.tryStart()) {
        LogDiagnostic(LogLevel::Warning, "another console already runs on the site " + folder +
                                             "; it was asked to come to the front");
        return 0;
    }
    if (!instance.lockProblem().isEmpty())
        LogDiagnostic(LogLevel::Error,
                      "site " + folder + ": " + instance.lockProblem().toStdString());
    // Beside the other programs that drive the board or write the site (the simulator, the
    // tuning, the archive, the key change) the console does not start: two controllers on one
    // chamber. A site folder that cannot hold the lock file is left to the start-up to report.
    // A console of the control process leaves the lock to the control, which drives the board.
    SiteLock siteLock;
    if (!remoteStation && !siteLock.acquire(folder, "the console (quorvel)") &&
        siteLock.heldByOther()) {
        LogDiagnostic(LogLevel::Error, "site " + folder + ": " + siteLock.problem());
        ui::TF_CommonDialog::instance().ShowErrorDetail("Error",
                                                        QString::fromStdString(siteLock.problem()));
        ui::TF_CommonDialog::instance().exec();
        return 1;
    }
    LogDiagnostic(LogLevel::Info, "starting on the site " + folder);

    std::unique_ptr<ui::TF_SplashForm> splash;
    if (splashWanted) {
        splash = std::make_unique<ui::TF_SplashForm>();
        splash->showNow();
    }

    SystemClock clock;
    store::TDataModules dm(folder);
    SiteStartupResult site = OpenSite(folder, dm, clock);
    if (site.status == SiteStartupResult::Status::NeedsRecovery) {
        LogDiagnostic(LogLevel::Error, "site start-up, step " + site.failedStep + ": " +
                                           site.message + "; the recovery screen is shown");
        if (splash)
            splash->hide();
        ui::TF_RecoveryForm recovery({[&] { return RecoverSiteAutomatically(folder, dm, clock); },
                                      [&](const std::string& backup) {
                                          return RecoverSiteManually(folder, backup, dm, clock);
                                      },
                                      [&] {
                                          return ui::TF_FolderPicker::chooseFolder(
                                              "Backup Destination",
                                              ui::TF_FolderPicker::backupRoots(folder), nullptr);
                                      }});
        recovery.exec();
        // Without a working database there is nothing the console could do.
        if (!recovery.recovered()) {
            LogDiagnostic(LogLevel::Error, "the site was not recovered; the console ends");
            return 1;
        }
        LogDiagnostic(LogLevel::Notice, "the site was recovered from a backup");
        site = OpenRestoredSite(folder, dm, clock);
    }
    if (!site.ok()) {
        LogDiagnostic(LogLevel::Error,
                      "site start-up, step " + site.failedStep + ": " + site.message);
        ui::TF_CommonDialog::instance().ShowErrorDetail("Error",
                                                        QString::fromStdString(site.message));
        ui::TF_CommonDialog::instance().exec();
        return 1;
    }

    // A trail that cannot be written is logged and put in front of the operator, after the
    // action that met it has finished.
    if (store::AuditTrail* trail = store::AuditTrailOf(dm.db()))
        trail->setFailureReport([](const std::string& message) {
            LogDiagnostic(LogLevel::Error, message);
            QTimer::singleShot(0, [text = QString::fromStdString(message)] {
                ui::TF_CommonDialog::Error("Audit Trail", text);
            });
        });

    const StartupSettings& settings = site.settings;
    const bool demoBoard = settings.ioSystem == io::kDemoBoard;
    people::Users users(dm.db(),
                        {site.secrets.serviceUser, site.secrets.databaseKey, site.secrets.demoUser,
                         site.secrets.demoSite},
                        demoBoard, &clock);
    users.MigratePasswords();

    ui::DictionaryTranslator translator(dm);
    ui::Translation::setTranslator(&translator);
    ui::Translation::setSeedHook([&] { i18n::SeedDictionary(dm.db()); });
    const std::string configuration = SitePaths(folder).configurationFile();
    ui::Translation::setPersistHook([&](int language) {
        IniFile ini(configuration);
        ini.WriteInteger(kDictionaryInformationSection, "currentLanguage", language);
    });

    // The chamber's I/O system, before any screen can reach the valves.
    ui::RunConsole::Site runSite{folder, dm, clock, settings, true, {}};
    std::unique_ptr<io::T_IOSystem> ioSystem;
    if (!remoteStation) {
        std::string ioError;
        ioSystem = ui::RunConsole::CreateIoSystem(runSite, ioError);
        if (!ioSystem) {
            LogDiagnostic(LogLevel::Error, "I/O system: " + ioError);
            ui::TF_CommonDialog::Error("Error", io::kIOSystemFailedText);
            return 1;
        }
        LogDiagnostic(LogLevel::Info,
                      "I/O system ready (IOSystem=" + std::to_string(settings.ioSystem) + ")");
    }
    ui::RunConsole* console = nullptr;
    ui::RemoteRunConsole* remote = nullptr;

    ui::ConsoleShell::Options options;
    options.demoBoard = demoBoard;
    // The service account's password is the database key: while it is the factory value, every
    // installation opens with it, and the service account is told so at its log-in.
    options.factoryDatabaseKey = IsFactoryDatabaseKey(site.secrets.databaseKey);
    options.languageCount = settings.languageCount;
    options.currentLanguage = settings.currentLanguage;
    options.languageName = [&settings](int index) {
        for (const LanguageEntry& l : settings.languages)
            if (l.index == index)
                return QString::fromStdString(l.name);
        return QString();
    };
    // After every log-in the pressure-deviation alarm gets its default limits when unset, and the
    // running station takes the stored limits.
    options.postLoginStep = [&] {
        if (console)
            console->setCurrentUser(static_cast<int>(users.CurrentUserID()));
        if (remote)
            remote->setCurrentUser(users.CurrentUserID());
    };
    options.profileRunning = [&] {
        return (console && console->profileRunning()) || (remote && remote->profileRunning());
    };
    options.finish = [&](bool shutdownRequested) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (console)
            console->FinalCleanup(shutdownRequested);
        // The exit backup; a failure here must not keep the program from ending.
        app::BackupSiteFiles(dm, store::AutomaticBackupFolder(folder));
        dm.CloseDatabase();
        QApplication::restoreOverrideCursor();
        if (shutdownRequested)
            ShutdownComputer(settings.shutdownCommand);
    };
    // The configuration screen, made at its first use over the console's station, then kept.
    std::unique_ptr<app::StationConfiguration> running;
    std::unique_ptr<ui::ConfigurationContext> configurationContext;
    std::unique_ptr<ui::TF_ConfigurationForm> configurationForm;
    ui::ConsoleShell* shellPtr = nullptr;
    options.openConfiguration = [&] {
        if (!shellPtr || !users.LoggedIn() || (!console && !remote))
            return;
        // A console of the control process borrows the board between runs; the screen is made
        // over the borrowed board each time, and the control takes the board and the changed
        // settings up again when it closes.
        std::unique_ptr<ui::LentBoard> lent;
        if (remote) {
            configurationForm.reset();
            configurationContext.reset();
            running.reset();
            lent = ui::LentBoard::borrow(
                *remote, {folder, dm, clock, settings, static_cast<int>(users.CurrentUserID())});
            if (!lent)
                return;
        }
        app::TreatmentStation& station = lent ? lent->station() : console->station();
        io::T_IOSystem& board = lent ? lent->io() : console->io();
        if (!configurationForm) {
            running = std::make_unique<app::StationConfiguration>(station);
            configurationContext =
                std::make_unique<ui::ConfigurationContext>(ui::ConfigurationContext{
                    dm, users, *running, board, station.chamber(), station.engine(), clock,
                    configuration, site.secrets.databaseKey,
                    ConfigurationScreenValuesFrom(settings), settings.systemType,
                    static_cast<double>(settings.defaultVent),
                    [&station](const control::FlowTable& t) { station.setFlowTable(t); }});
            configurationContext->useDcOk = station.settings().safety.UseDCOKInput;
            configurationForm = std::make_unique<ui::TF_ConfigurationForm>(*configurationContext);
            if (const auto exchange = app::WoundCareConfigOf(settings, folder))
                configurationForm->showExchangeFolderProblem(
                    app::WoundCareFolderProblem(*exchange, folder));
        }
        // "Tune Controllers": a technician's tool, never during a treatment. The right and the
        // run are checked again where it runs, since the screen is kept across log-ins.
        const auto tuneControllers = [&] {
            if (!users.Rights().CalibrationRight || station.profileRunning())
                return;
            control::ChamberTuningPlant plant(
                station.chamber(),
                [](long long ms) { QThread::msleep(static_cast<unsigned long>(ms)); },
                static_cast<double>(settings.defaultVent), station.settings().safety.UseDCOKInput);
            ui::TF_TuneControllersForm form(plant, dm.db(), configurationForm.get());
            form.exec();
            // A termination request closes the screen: the station is about to end.
            if (shellPtr->finished() || !form.written())
                return;
            // The new gains take effect at once, as after "Apply", and the PID tab shows them.
            control::TPid vent(false), comp(true);
            if (control::LoadPidGains(dm.db(), vent, comp, nullptr)) {
                control::EngineSettings e = station.settings().engine; // a waiting unit kept
                app::TakePidGains(e, vent, comp);
                station.applyConfiguration(e);
            }
            configurationForm->prepare();
        };
        configurationForm->setTuneControllers(users.Rights().CalibrationRight
                                                  ? std::function<void()>(tuneControllers)
                                                  : std::function<void()>());
        configurationForm->prepare();
        configurationForm->exec();
        if (lent) {
            configurationForm->endProcedures();
            configurationForm.reset();
            configurationContext.reset();
            running.reset();
        }
    };
    // A service procedure the screen holds ends before the station does. The screen itself stays
    // until the event loop has returned: a termination request may arrive inside its exec().
    options.finish = [&, finish = options.finish](bool shutdownRequested) {
        if (configurationForm)
            configurationForm->endProcedures();
        finish(shutdownRequested);
    };
    ui::ConsoleShell shell(users, options);
    shellPtr = &shell;
    ui::ConsoleQuestions questions(
        {[&]() -> store::Database& { return dm.db(); },
         [&] { return console ? console->displayScale() : remote->displayScale(); },
         settings.ventLow, settings.premadeNotes, &users, &shell.mainWindow(), &clock});
    // A run taken up after a power loss belongs to its user: the log-in state is the run's.
    runSite.restoredLogin = [&](int userId) {
        users.RestoreLogin(userId);
        if (userId != people::kBuiltInUserId)
            if (auto u = users.FindUser(userId))
                shell.mainWindow().setUserName(QString::fromStdString(u->name + " " + u->surname));
    };
    // What every printed record shows of this console: site, serial number, form, version.
    const auto recordSettings = [&] {
        records::RecordSettings rs;
        rs.site = folder;
        rs.serial = settings.sn;
        rs.formType = settings.formType;
        rs.softwareVersion = ui::TF_AboutForm::VersionText().toStdString();
        return rs;
    };
    // The wound-care interface, when the site enables it: made before the run console, whose
    // "Main Menu" calls its export, and gone after it.
    std::unique_ptr<app::WoundCareInterface> woundCare;
    std::unique_ptr<ui::QtRecordPdfWriter> woundCarePdf;
    QTimer woundCareTimer;
    if (auto config = app::WoundCareConfigOf(settings, folder)) {
        woundCare = std::make_unique<app::WoundCareInterface>(
            *config, folder,
            [&dm]() -> store::Database* { return dm.IsConnected() ? &dm.db() : nullptr; }, clock);
        // Folders that overlap the site would have the import take the run's own files.
        if (!woundCare->folderProblem().empty()) {
            LogDiagnostic(LogLevel::Error, woundCare->folderProblem());
            ui::TF_CommonDialog::instance().ShowErrorDetail(
                "Warning", QString::fromStdString(woundCare->folderProblem()));
            ui::TF_CommonDialog::instance().exec();
        }
        woundCarePdf = std::make_unique<ui::QtRecordPdfWriter>(recordSettings(), folder);
        woundCare->setPdfWriter(woundCarePdf.get());
        // The import on the user-interface thread: stopped while a tick works.
        woundCareTimer.setSingleShot(true);
        woundCareTimer.setInterval(2000);
        QObject::connect(&woundCareTimer, &QTimer::timeout, [&] {
            woundCare->importer().tick();
            woundCareTimer.start();
        });
        woundCareTimer.start();
    }
    std::unique_ptr<central::CentralPusher> centralPusher;
    std::unique_ptr<ui::RunConsole> localConsole;
    // A control this console started: stopped after the run console has let it go.
    std::unique_ptr<ui::ControlChild> controlChild;
    std::unique_ptr<ui::RemoteRunConsole> remoteConsole;
    std::unique_ptr<ui::TF_IOModifierForm> modifier;
    bool restoredRun = false;
    if (remoteStation) {
        remoteConsole = std::make_unique<ui::RemoteRunConsole>(
            ui::RemoteRunConsole::Site{folder, dm, clock, settings, controlSocket},
            shell.mainWindow(), questions);
        if (!remoteConsole->attached() && startControl) {
            // Nobody answers: the control is started here, on this site and socket, and given
            // the time a real board's start-up takes.
            std::string error;
            controlChild = ui::ControlChild::start(
                QCoreApplication::applicationDirPath().toStdString() + "/quorvel-control", folder,
                controlSocket, error);
            if (controlChild) {
                remoteConsole.reset();
                remoteConsole = std::make_unique<ui::RemoteRunConsole>(
                    ui::RemoteRunConsole::Site{folder, dm, clock, settings, controlSocket},
                    shell.mainWindow(), questions, kStartedControlWaitMs);
            } else {
                LogDiagnostic(LogLevel::Error, "the control could not be started: " + error);
            }
        }
        if (!remoteConsole->attached()) {
            LogDiagnostic(LogLevel::Error,
                          "the control process does not answer: " + remoteConsole->problem());
            ui::TF_CommonDialog::instance().ShowErrorDetail(
                "Error", ui::Translation::fromEnglish("The treatment control does not answer.") +
                             "\n" + QString::fromStdString(remoteConsole->problem()));
            ui::TF_CommonDialog::instance().exec();
            return 1;
        }
        remote = remoteConsole.get();
        LogDiagnostic(LogLevel::Info, "attached to the control on " + controlSocket);
        // A run the control already carries (restored, or begun by a console before this one)
        // opens in its user's name, as a restored run does.
        if (const auto user = remote->openedSessionUser()) {
            LogDiagnostic(LogLevel::Notice, "the control carries an opened run; the console "
                                            "opens on it without a log-in");
            runSite.restoredLogin(static_cast<int>(*user));
            restoredRun = true;
        }
        remote->setRunLeftHandler([&shell] {
            if (!shell.finished())
                shell.endRestoredSession();
        });
        if (woundCare)
            remote->setCompletedRunHook(woundCare->completedRunHook());
    } else {
        localConsole = std::make_unique<ui::RunConsole>(runSite, std::move(ioSystem),
                                                        shell.mainWindow(), questions);
        // A console that saves its runs itself also sends them to the central records, from a
        // thread of its own (the control does it where a control saves them).
        try {
            if (auto link = central::LoadCentralLink(folder)) {
                centralPusher = std::make_unique<central::CentralPusher>(
                    SitePaths(folder).databaseFile(), site.secrets.databaseKey, *link);
                centralPusher->start();
            }
        } catch (const std::exception& e) {
            LogDiagnostic(LogLevel::Warning, std::string("central records: ") + e.what());
        }
        console = localConsole.get();
        ui::RunConsole& runConsole = *localConsole;
        restoredRun = runConsole.restoredRun();
        if (woundCare)
            runConsole.flow().setCompletedRunHook(woundCare->completedRunHook());
        runConsole.setShutdownHandler([&shell] { shell.shutdown(); });
        runConsole.setTurnOffHandler([&shell] { shell.turnOff(); });
        // A run taken up without a log-in ends its session where it is left.
        runConsole.setRunLeftHandler([&shell] {
            if (!shell.finished())
                shell.endRestoredSession();
        });
        app.setFailSafe([c = localConsole.get()] { c->MakeOutputsSafe(); });
        if (runConsole.demoBoard()) {
            if (reportStartup)
                std::fprintf(stderr, "quorvel: demo notice at %lld\n",
                             static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
            modifier = std::make_unique<ui::TF_IOModifierForm>(
                runConsole.io(), settings.useTemperatureAI, settings.useOxygenAI);
            ui::InstallIoModifierShortcut(*modifier, shell.mainWindow());
            // A restored run goes on behind the notice: its screen comes first, the notice over
            // it.
            if (runConsole.restoredRun()) {
                QTimer::singleShot(0, [&shell] { ui::ShowDemoModeActive(&shell.mainWindow()); });
            } else {
                ui::ShowDemoModeActive(&shell.mainWindow());
                if (reportStartup)
                    std::fprintf(stderr, "quorvel: demo notice closed at %lld\n",
                                 static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
            }
        }
    }
    const auto displayScale = [&] {
        return console ? console->displayScale() : remote->displayScale();
    };
    // The profile editor over the hidden main screen; made at its first use, then kept until the
    // display unit changes (its fields, grid and chart are built in the unit).
    std::unique_ptr<ui::TF_ProfileEditorForm> editor;
    QObject::connect(&shell.mainWindow(), &ui::TF_MainControlForm::editorRequested, [&] {
        if (!users.Rights().EditorRight)
            return;
        if (ui::KeepEditorInUnit(editor,
                                 ui::TF_ProfileEditorForm::Context{
                                     [&]() -> store::Database& { return dm.db(); }, displayScale(),
                                     settings.ventLow, [&] { return users.CurrentUserID(); },
                                     [&] { return users.Rights().DeleteRight; }, &clock,
                                     SitePaths(folder).databaseFile(), site.secrets.databaseKey}))
            QObject::connect(editor.get(), &ui::TF_ProfileEditorForm::closed,
                             [&] { shell.mainWindow().show(); });
        shell.mainWindow().hide();
        editor->openEditor();
    });
    // The Previous Runs screen, made at its first use; unit and Time_Scale are read at each
    // opening since they take effect at once.
    ui::QtDocumentEngine documents(folder);
    std::unique_ptr<ui::TF_PreviousRunsForm> previousRuns;
    // Opened from the main screen on the last run, or from the Patients screen on one of the
    // patient's runs; the right is checked here either way.
    const auto openPreviousRuns = [&](std::optional<int> runNumber, QWidget* parent) {
        if (!users.Rights().PreviousRunsRight)
            return;
        records::RecordSettings rs = recordSettings();
        records::ReadRecordConfiguration(dm.db(), rs);
        previousRuns = std::make_unique<ui::TF_PreviousRunsForm>(
            ui::TF_PreviousRunsForm::Context{[&]() -> store::Database& { return dm.db(); }, rs,
                                             settings.ostrelDR, &documents, settings.printer,
                                             settings.header1, settings.header2, settings.header3},
            parent);
        if (runNumber)
            previousRuns->openOnRun(*runNumber);
        else
            previousRuns->openOnLastRun();
    };
    QObject::connect(&shell.mainWindow(), &ui::TF_MainControlForm::previousRunsRequested,
                     [&] { openPreviousRuns(std::nullopt, &shell.mainWindow()); });
    // The Audit Trail screen: the right is checked here, not only by the button.
    QObject::connect(&shell.mainWindow(), &ui::TF_MainControlForm::auditTrailRequested, [&] {
        if (!users.LoggedIn() ||
            !(users.Rights().CalibrationRight || users.CurrentUserID() == people::kBuiltInUserId))
            return;
        ui::TF_AuditTrailForm trail(
            {[&]() -> store::Database& { return dm.db(); },
             store::AuditKeyFromHex(site.secrets.auditKey).value_or(std::string()),
             AuditMarkerPath(folder)},
            &shell.mainWindow());
        trail.openTrail();
    });
    QObject::connect(&shell.mainWindow(), &ui::TF_MainControlForm::alarmHistoryRequested, [&] {
        if (!users.LoggedIn() ||
            !(users.Rights().CalibrationRight || users.CurrentUserID() == people::kBuiltInUserId))
            return;
        ui::TF_AlarmHistoryForm history({[&]() -> store::Database& { return dm.db(); },
                                         joinPath(folder, store::kAlarmJournalFileName)},
                                        &shell.mainWindow());
        history.openHistory();
    });
    // The Patients screen; made at its first use, then kept.
    std::unique_ptr<ui::TF_PatientsForm> patients;
    QObject::connect(&shell.mainWindow(), &ui::TF_MainControlForm::patientsRequested, [&] {
        if (!users.Rights().PatientDataRight)
            return;
        if (!patients) {
            const bool archiveButtons = people::ShowArchiveButtons(IniFile(configuration));
            patients = std::make_unique<ui::TF_PatientsForm>(
                ui::TF_PatientsForm::Context{[&]() -> store::Database& { return dm.db(); }, &clock,
                                             archiveButtons},
                &shell.mainWindow());
            patients->setViewRunHandler(
                [&](int runNumber) { openPreviousRuns(runNumber, patients.get()); },
                [&] { return users.Rights().PreviousRunsRight; });
            const ui::TF_ExtractDataForm::Context extract{
                [&]() -> store::Database& { return dm.db(); }, folder, settings.sn};
            patients->setArchiveHandler([&, extract](people::PatientFilter filter) {
                ui::TF_ExtractDataForm dialog(extract, patients.get());
                dialog.openFor(filter);
            });
            patients->setRemoveHandler([&, extract](std::int64_t number) {
                if (auto p = people::LoadPatient(dm.db(), number))
                    ui::TF_ExtractDataForm::RemovePatient(extract, number, p->identifier,
                                                          patients.get());
            });
        }
        patients->openScreen();
    });
    QObject::connect(&instance, &ui::SingleInstance::activationRequested, &shell,
                     &ui::ConsoleShell::raiseVisible);
    ui::TerminationSignals termination;
    QObject::connect(&termination, &ui::TerminationSignals::terminationRequested, &shell,
                     &ui::ConsoleShell::terminate);
    if (splash) {
        splash->waitAndClose();
        splash.reset();
    }
    if (restoredRun) {
        if (!remote)
            LogDiagnostic(LogLevel::Notice, "an interrupted run was restored; the console opens "
                                            "on it without a log-in");
        shell.startOnRestoredRun();
    } else {
        LogDiagnostic(LogLevel::Info, "no interrupted run to restore; the log-in screen is shown");
        shell.start();
        // Hand-edited settings the start-up replaced: one notice over the log-in screen, so that
        // a wrong board number or limit is not found only in the log.
        if (!settings.notes.empty())
            QTimer::singleShot(0, [&settings] {
                QString detail;
                for (const std::string& note : settings.notes)
                    detail += "\n" + QString::fromStdString(note);
                ui::TF_CommonDialog& d = ui::TF_CommonDialog::instance();
                d.ShowErrorDetail("Configuration File",
                                  ui::Translation::fromEnglish(
                                      "Settings of the configuration file were outside their "
                                      "ranges and were replaced:") +
                                      detail);
                d.exec();
            });
    }
    if (reportStartup)
        QTimer::singleShot(0, [] {
            std::fprintf(stderr, "quorvel: log-in shown at %lld\n",
                         static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
        });
    const int status = app.exec();
    // Every modal loop has returned: the screens go before the station they work on.
    configurationForm.reset();
    return status;
}
