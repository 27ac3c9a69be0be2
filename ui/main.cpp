// The console: one instance per site folder, the log-in screen first, the main screen after a
// log-in. Closing the log-in screen ends the program after the exit backup.
#include "app/SiteStartup.h"
#include "app/common/Helpers.h"
#include "app/common/IniFile.h"
#include "app/common/SitePaths.h"
#include "i18n/Dictionary.h"
#include "io/IO_System.h"
#include "people/Users.h"
#include "store/Backup.h"
#include "ui/ConsoleApplication.h"
#include "ui/ConsoleShell.h"
#include "ui/DictionaryTranslator.h"
#include "ui/SingleInstance.h"
#include "ui/TF_CommonDialog.h"
#include "ui/TerminationSignals.h"

#include <QApplication>
#include <QCursor>

#include <cstdio>

using namespace quorvel;

int main(int argc, char** argv) {
    ui::ConsoleApplication app(argc, argv);
    app.setApplicationName("quorvel");

    const std::string folder = ProgramFolder();
    ui::SingleInstance instance(QString::fromStdString(folder));
    if (!instance.tryStart())
        return 0;

    SystemClock clock;
    store::TDataModules dm(folder);
    SiteStartupResult site = OpenSite(folder, dm, clock);
    if (!site.ok()) {
        // The recovery screen comes with the main screens; until then the operator is told why.
        std::fprintf(stderr, "quorvel: %s: %s\n", site.failedStep.c_str(), site.message.c_str());
        ui::TF_CommonDialog::instance().ShowErrorDetail("Error",
                                                        QString::fromStdString(site.message));
        ui::TF_CommonDialog::instance().exec();
        return 1;
    }

    const StartupSettings& settings = site.settings;
    const bool demoBoard = settings.ioSystem == io::kDemoBoard;
    people::Users users(dm.db(),
                        {site.secrets.serviceUser, site.secrets.databaseKey, site.secrets.demoUser},
                        demoBoard);
    users.MigratePasswords();

    ui::DictionaryTranslator translator(dm);
    ui::Translation::setTranslator(&translator);
    ui::Translation::setSeedHook([&] { i18n::SeedDictionary(dm.db()); });
    const std::string configuration = SitePaths(folder).configurationFile();
    ui::Translation::setPersistHook([&](int language) {
        IniFile ini(configuration);
        ini.WriteInteger(kDictionaryInformationSection, "currentLanguage", language);
    });

    ui::ConsoleShell::Options options;
    options.demoBoard = demoBoard;
    options.languageCount = settings.languageCount;
    options.currentLanguage = settings.currentLanguage;
    options.languageName = [&settings](int index) {
        for (const LanguageEntry& l : settings.languages)
            if (l.index == index)
                return QString::fromStdString(l.name);
        return QString();
    };
    // After every log-in the pressure-deviation alarm gets its default limits when unset.
    options.postLoginStep = [&] { dm.EnsurePressureDeviationLimits(); };
    options.finish = [&](bool shutdownRequested) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The exit backup; a failure here must not keep the program from ending.
        store::BackupFiles(folder, store::AutomaticBackupFolder(folder));
        dm.CloseDatabase();
        QApplication::restoreOverrideCursor();
        if (shutdownRequested)
            ShutdownComputer(settings.shutdownCommand);
    };
    ui::ConsoleShell shell(users, options);
    QObject::connect(&instance, &ui::SingleInstance::activationRequested, &shell,
                     &ui::ConsoleShell::raiseVisible);
    ui::TerminationSignals termination;
    QObject::connect(&termination, &ui::TerminationSignals::terminationRequested, &shell,
                     &ui::ConsoleShell::terminate);
    shell.start();
    return app.exec();
}
