/*
 * The application object wraps every event dispatch so that an exception from a handler runs the
 * fail-safe, is logged, and is shown in the shared error dialog, and the event then reports false.
 */
#include "ui/shell/ConsoleApplication.h"

#include "common/DiagnosticLog.h"
#include "ui/shell/TF_CommonDialog.h"

#include <exception>

namespace quorvel::ui {

ConsoleApplication::ConsoleApplication(int& argc, char** argv) : QApplication(argc, argv) {}

void ConsoleApplication::setFailSafe(std::function<void()> failSafe) {
    failSafe_ = std::move(failSafe);
}

bool ConsoleApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        reportError(e.what());
    } catch (...) {
        reportError("unknown error");
    }
    return false;
}

void ConsoleApplication::reportError(const char* what) {
    try {
        // A fail-safe that throws is only logged, and the report still goes on.
        if (failSafe_)
            failSafe_();
    } catch (...) {
        LogDiagnostic(LogLevel::Error, "making the outputs safe failed");
    }
    LogDiagnostic(LogLevel::Error, what);
    // One report at a time: an error raised while the report is up is only written out.
    if (reporting_)
        return;
    reporting_ = true;
    TF_CommonDialog::instance().ShowErrorDetail("Error", QString::fromUtf8(what));
    // exec() runs a nested event loop, so further exceptions can arrive here while reporting_ is
    // set.
    TF_CommonDialog::instance().exec();
    reporting_ = false;
}

} // namespace quorvel::ui
