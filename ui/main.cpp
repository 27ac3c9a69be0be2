// The console: one instance per site folder, the log-in screen first, the main screen after a
// log-in.
#include "ui/ConsoleShell.h"
#include "ui/SingleInstance.h"
#include "ui/TF_CommonDialog.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

namespace {

// The program folder: QUORVEL_HOME when set, else the folder of the executable.
QString programFolder() {
    const QString home = qEnvironmentVariable("QUORVEL_HOME");
    return home.isEmpty() ? QCoreApplication::applicationDirPath() : QDir(home).absolutePath();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName("quorvel");

    const QString folder = programFolder();
    quorvel::ui::SingleInstance instance(folder);
    if (!instance.tryStart())
        return 0;

    std::fprintf(stderr, "quorvel: opening a site is not available in this build\n");
    return 1;
}
