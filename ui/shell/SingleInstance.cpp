#include "ui/shell/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace quorvel::ui {

SingleInstance::SingleInstance(const QString& programFolder, QObject* parent)
    : QObject(parent),
      lock_(std::make_unique<QLockFile>(QDir(programFolder).filePath("quorvel.lock"))) {
    const QByteArray folder = QDir(programFolder).absolutePath().toUtf8();
    serverName_ =
        QString("quorvel-%1-%2")
            .arg(::getuid())
            .arg(QString::fromLatin1(
                QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(16)));
    lock_->setStaleLockTime(0); // a lock of a crashed instance is detected by its process id
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::tryStart() {
    const auto askFirstToRaise = [this] {
        QLocalSocket socket;
        socket.connectToServer(serverName_);
        if (!socket.waitForConnected(1000))
            return false;
        socket.write("raise\n");
        socket.waitForBytesWritten(1000);
        socket.disconnectFromServer();
        return true;
    };
    if (!lock_->tryLock(200)) {
        if (lock_->error() == QLockFile::LockFailedError) {
            askFirstToRaise();
            return false;
        }
        // No lock file can be made: the site folder is missing or not writable. The start goes
        // on so that the site start-up shows why; the local server alone keeps a second
        // console away meanwhile.
        lockProblem_ = lock_->error() == QLockFile::PermissionError
                           ? QStringLiteral("the site folder cannot be written")
                           : QStringLiteral("the site folder cannot be used");
        if (askFirstToRaise())
            return false;
    }
    QLocalServer::removeServer(serverName_); // left behind by a crash
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = server_->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            emit activationRequested();
        }
    });
    server_->listen(serverName_);
    return true;
}

} // namespace quorvel::ui
