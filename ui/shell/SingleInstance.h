// Only one console runs at a time on a site: a second start asks the first to come to the front
// and ends.
#pragma once

#include <QLockFile>
#include <QObject>

#include <memory>

class QLocalServer;

namespace quorvel::ui {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `programFolder`: the site folder; the lock file lives there, the local server's name is
    // derived from it.
    explicit SingleInstance(const QString& programFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True: this is the only instance (the lock is held until destruction). False: another
    // instance runs and has been asked to come to the front.
    bool tryStart();
    // Why the lock file could not be made although no other instance runs ("" when it was).
    QString lockProblem() const { return lockProblem_; }

signals:
    // A later start asked this instance to bring its window to the front.
    void activationRequested();

private:
    QString serverName_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    QString lockProblem_;
};

} // namespace quorvel::ui
