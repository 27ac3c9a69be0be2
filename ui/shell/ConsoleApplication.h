// The application object of the console. An exception escaping an event handler (a database
// error during a log-in, a programming error) is caught here instead of ending the program:
// the outputs are made safe first, then the operator is told.
#pragma once

#include <QApplication>

#include <functional>

namespace quorvel::ui {

class ConsoleApplication : public QApplication {
    Q_OBJECT
public:
    ConsoleApplication(int& argc, char** argv);

    // Puts the chamber outputs in their safe state; run before the message is shown.
    void setFailSafe(std::function<void()> failSafe);

    bool notify(QObject* receiver, QEvent* event) override;

    // What notify() does with a caught exception (public for tests).
    void reportError(const char* what);

private:
    std::function<void()> failSafe_;
    bool reporting_ = false;
};

} // namespace quorvel::ui
