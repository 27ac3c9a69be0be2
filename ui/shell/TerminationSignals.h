// SIGTERM, SIGINT and SIGHUP become an orderly end of the program (a machine shutting down sends
// SIGTERM): the same path as the operator's Exit, so the outputs are made safe and the exit
// backup is made, instead of the process just vanishing.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace quorvel::ui {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void terminationRequested(int signalNumber);

private:
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace quorvel::ui
