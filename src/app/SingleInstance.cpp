#include "app/SingleInstance.h"

#include "scanning/Logger.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <unistd.h>

namespace berthline {

namespace {

constexpr char kShowMessage[] = "show\n";

QString defaultFolder(bool& shared) {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists()) {
        shared = false;
        return QString::fromLocal8Bit(runtime);
    }
    shared = true;
    return QDir::tempPath();
}

} // namespace

SingleInstance::SingleInstance(QString key, QString folder, QObject* parent)
    : QObject(parent) {
    bool shared = false;
    if (folder.isEmpty()) {
        folder = defaultFolder(shared);
    }
    QString base = key;
    if (shared) {
        base += QStringLiteral("-%1").arg(::getuid());
    }
    const QDir dir(folder);
    _lockPath = dir.filePath(base + QStringLiteral(".lock"));
    _socketPath = dir.filePath(base + QStringLiteral(".socket"));
}

SingleInstance::~SingleInstance() {
    release();
}

SingleInstance::Role SingleInstance::claim(int timeoutMs) {
    auto lock = std::make_unique<QLockFile>(_lockPath);
    // Never stale by age: only a lock whose process is gone is taken over.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        _lock = std::move(lock);
        if (!listen()) {
            Logger::lifecycle().error("Cannot listen for later launches on %s",
                                      qPrintable(_socketPath));
        }
        return Role::Primary;
    }
    if (lock->error() != QLockFile::LockFailedError) {
        // The folder cannot hold a lock: run rather than refuse to start.
        Logger::lifecycle().error("Cannot create the instance lock %s", qPrintable(_lockPath));
        return Role::Primary;
    }
    if (!askRunningInstance(timeoutMs)) {
        Logger::lifecycle().error("Berthline is already running but did not answer");
    }
    return Role::Secondary;
}

void SingleInstance::release() {
    if (_server) {
        _server->close();
        delete _server;
        _server = nullptr;
    }
    if (_lock) {
        _lock->unlock();
        _lock.reset();
    }
}

bool SingleInstance::listen() {
    // We hold the lock, so a socket file of this name is a leftover of ours.
    QLocalServer::removeServer(_socketPath);
    _server = new QLocalServer(this);
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = _server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                while (socket->canReadLine()) {
                    const QByteArray line = socket->readLine(64);
                    if (line == kShowMessage) {
                        emit showRequested();
                    }
                }
                if (socket->bytesAvailable() > 64) {
                    socket->abort();
                }
            });
        }
    });
    return _server->listen(_socketPath);
}

bool SingleInstance::askRunningInstance(int timeoutMs) const {
    // The running instance may still be starting and not listen yet.
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(_socketPath);
        if (socket.waitForConnected(
                static_cast<int>(std::min<qint64>(500, deadline.remainingTime())))) {
            socket.write(kShowMessage);
            const bool sent = socket.waitForBytesWritten(
                static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState) {
                socket.waitForDisconnected(200);
            }
            return sent;
        }
        QThread::msleep(100);
    }
    return false;
}

} // namespace berthline
