#include "app/SingleInstance.h"

#include "base/Logger.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace berthline {

namespace {

constexpr char kShowMessage[] = "show\n";
constexpr char kQuitMessage[] = "quit\n";

// A real folder (lstat: never a link), owned by this user, closed to
// everyone else: nobody else can plant a lock or a socket in it.
bool isPrivateFolder(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// $XDG_RUNTIME_DIR is private by definition, but may be unset or, on a
// badly set up machine, a shared folder such as /tmp. Then a folder of our
// own in the temporary folder stands in; one that someone else made first
// is refused.
QString privateFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolder(runtime)) {
        return runtime;
    }
    const QString own =
        QDir(QDir::tempPath()).filePath(QStringLiteral("berthline-%1").arg(::geteuid()));
    if (::mkdir(QFile::encodeName(own).constData(), 0700) != 0 && errno != EEXIST) {
        Logger::lifecycle().error("Cannot create the instance folder %s", qPrintable(own));
        return {};
    }
    if (!isPrivateFolder(own)) {
        Logger::lifecycle().error("%s is not a private folder of this user; not using it",
                                  qPrintable(own));
        return {};
    }
    return own;
}

// Whether a file at `path` exists and is not a plain file of this user's.
bool isForeign(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        return false;
    }
    return !S_ISREG(info.st_mode) || info.st_uid != ::geteuid();
}

struct Peer {
    qint64 pid = 0;
    uid_t uid = 0;
};

// Who is at the other end of a connected local socket, as the kernel saw it
// when that end connected or started listening.
std::optional<Peer> peerOf(const QLocalSocket& socket) {
    struct ucred cred {};
    socklen_t length = sizeof cred;
    const auto fd = static_cast<int>(socket.socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) {
        return std::nullopt;
    }
    return Peer{cred.pid, cred.uid};
}

QString executableOf(qint64 pid) {
    if (pid <= 0) {
        return {};
    }
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
}

} // namespace

SingleInstance::SingleInstance(QString key, QString folder, QObject* parent)
    : QObject(parent) {
    if (folder.isEmpty()) {
        folder = privateFolder();
    }
    if (!folder.isEmpty()) {
        const QDir dir(folder);
        _lockPath = dir.filePath(key + QStringLiteral(".lock"));
        _socketPath = dir.filePath(key + QStringLiteral(".socket"));
    }
}

SingleInstance::~SingleInstance() {
    release();
}

SingleInstance::Role SingleInstance::claim(int timeoutMs) {
    _role = Role::Primary;
    if (_lockPath.isEmpty()) {
        Logger::lifecycle().error("No private folder for the instance lock; running on its own");
        return _role;
    }
    auto lock = std::make_unique<QLockFile>(_lockPath);
    // Never stale by age: only a lock whose process is gone is taken over.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        _lock = std::move(lock);
        if (!listen()) {
            Logger::lifecycle().error("Cannot listen for later launches on %s",
                                      qPrintable(_socketPath));
        }
        return _role;
    }
    if (lock->error() != QLockFile::LockFailedError) {
        // The folder cannot hold a lock: run rather than refuse to start.
        Logger::lifecycle().error("Cannot create the instance lock %s", qPrintable(_lockPath));
        return _role;
    }
    if (isForeign(_lockPath)) {
        Logger::lifecycle().error("The instance lock %s is not this user's; running on its own",
                                  qPrintable(_lockPath));
        return _role;
    }
    _role = Role::Secondary;
    std::unique_ptr<QLocalSocket> socket = connectToRunning(timeoutMs);
    if (!socket) {
        Logger::lifecycle().error("Berthline is already running but did not answer");
        return _role;
    }
    std::optional<Peer> peer = peerOf(*socket);
    const QString running = executableOf(peer ? peer->pid : 0);
    const QString ours = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (!running.isEmpty() && running != ours) {
        // Another copy runs: this launch may offer to install itself first.
        _role = Role::OtherCopy;
        _runningPid = peer->pid;
        return _role;
    }
    socket->write(kShowMessage);
    socket->waitForBytesWritten(timeoutMs);
    socket->disconnectFromServer();
    return _role;
}

bool SingleInstance::askToShow(int timeoutMs) {
    return send(kShowMessage, timeoutMs);
}

bool SingleInstance::takeOver(int timeoutMs) {
    if (_role != Role::OtherCopy) {
        return _role == Role::Primary;
    }
    const QDeadlineTimer deadline(timeoutMs);
    if (!send(kQuitMessage, timeoutMs)) {
        return false;
    }
    auto lock = std::make_unique<QLockFile>(_lockPath);
    lock->setStaleLockTime(0);
    while (!lock->tryLock(0)) {
        if (deadline.hasExpired() || lock->error() != QLockFile::LockFailedError) {
            Logger::lifecycle().error("The running Berthline did not quit");
            return false;
        }
        QThread::msleep(100);
    }
    // The lock goes just before the process ends; wait for the end itself so
    // that exactly one Berthline runs from here on. A process counts as gone
    // once /proc no longer shows its executable (a zombie has none).
    while (!executableOf(_runningPid).isEmpty() && !deadline.hasExpired()) {
        QThread::msleep(50);
    }
    _lock = std::move(lock);
    _role = Role::Primary;
    if (!listen()) {
        Logger::lifecycle().error("Cannot listen for later launches on %s",
                                  qPrintable(_socketPath));
    }
    return true;
}

void SingleInstance::release() {
    delete _socketWatch;
    _socketWatch = nullptr;
    delete _retry;
    _retry = nullptr;
    if (_server) {
        _server->close();
        delete _server; // and the peers, its children
        _server = nullptr;
    }
    _peers.clear();
    if (_lock) {
        _lock->unlock();
        _lock.reset();
    }
}

bool SingleInstance::listen() {
    if (!_server) {
        _server = new QLocalServer(this);
        _server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(_server, &QLocalServer::newConnection, this, &SingleInstance::acceptPeers);
    }
    _server->close();
    // We hold the lock, so a socket file of this name is a leftover of ours.
    QLocalServer::removeServer(_socketPath);
    struct stat info {};
    const bool listening = _server->listen(_socketPath) &&
                           ::lstat(QFile::encodeName(_socketPath).constData(), &info) == 0;
    _socketDevice = listening ? info.st_dev : 0;
    _socketInode = listening ? info.st_ino : 0;
    if (!_socketWatch) {
        _socketWatch = new QFileSystemWatcher(this);
        connect(_socketWatch, &QFileSystemWatcher::fileChanged, this, &SingleInstance::checkSocket);
    }
    // The watch follows the file it was set on: set it on the new one. The
    // old one's last events, should they still come, find this one intact.
    if (!_socketWatch->files().isEmpty()) {
        _socketWatch->removePaths(_socketWatch->files());
    }
    if (listening) {
        _socketWatch->addPath(_socketPath);
    }
    if (!_retry) {
        _retry = new QTimer(this);
        connect(_retry, &QTimer::timeout, this, &SingleInstance::checkSocket);
    }
    if (listening) {
        _retry->stop();
    } else {
        // Every second at first, a launch waits that long for an answer;
        // less often while the cause lasts (at most every 30 s).
        _retry->start(_retry->isActive() ? std::min(_retry->interval() * 2, 30000) : 1000);
    }
    return listening;
}

void SingleInstance::checkSocket() {
    if (!_lock || !_server) {
        return;
    }
    struct stat info {};
    if (_server->isListening() && ::lstat(QFile::encodeName(_socketPath).constData(), &info) == 0 &&
        S_ISSOCK(info.st_mode) && info.st_dev == _socketDevice && info.st_ino == _socketInode) {
        return;
    }
    const bool wasListening = !_retry || !_retry->isActive();
    if (listen()) {
        Logger::lifecycle().info("Listening again for later launches on %s",
                                 qPrintable(_socketPath));
    } else if (wasListening) {
        // Said once; the retries go on quietly until one succeeds.
        Logger::lifecycle().error("Lost the socket for later launches on %s; retrying",
                                  qPrintable(_socketPath));
    }
}

void SingleInstance::acceptPeers() {
    while (QLocalSocket* socket = _server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Only this user's own launches may ask anything of this one.
        std::optional<Peer> peer = peerOf(*socket);
        if (!peer || peer->uid != ::geteuid()) {
            Logger::lifecycle().error("Ignoring a request from user %d",
                                      peer ? static_cast<int>(peer->uid) : -1);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A launch says what it wants at once; the room goes to the newest,
        // so a flood of idle peers never keeps a real launch out.
        if (_peers.size() >= static_cast<size_t>(maxPeers)) {
            QLocalSocket* oldest = _peers.front();
            _peers.pop_front();
            oldest->abort();
            oldest->deleteLater();
        }
        _peers.push_back(socket);
        connect(socket, &QObject::destroyed, this, [this, socket] { std::erase(_peers, socket); });
        QTimer::singleShot(peerTimeoutMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequests(socket); });
        readRequests(socket);
    }
}

void SingleInstance::readRequests(QLocalSocket* socket) {
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(64);
        if (line == kShowMessage) {
            emit showRequested();
        } else if (line == kQuitMessage) {
            emit quitRequested();
        }
    }
    if (socket->bytesAvailable() > 64) {
        socket->abort();
        socket->deleteLater();
    }
}

std::unique_ptr<QLocalSocket> SingleInstance::connectToRunning(int timeoutMs) {
    // The running instance may still be starting and not listen yet.
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(_socketPath);
        if (socket->waitForConnected(
                static_cast<int>(std::min<qint64>(500, deadline.remainingTime())))) {
            std::optional<Peer> peer = peerOf(*socket);
            if (peer && peer->uid == ::geteuid()) {
                return socket;
            }
            Logger::lifecycle().error("The instance socket %s is not this user's",
                                      qPrintable(_socketPath));
            return nullptr;
        }
        QThread::msleep(100);
    }
    return nullptr;
}

bool SingleInstance::send(const char* message, int timeoutMs) {
    if (_socketPath.isEmpty()) {
        return false;
    }
    const QDeadlineTimer deadline(timeoutMs);
    std::unique_ptr<QLocalSocket> socket = connectToRunning(timeoutMs);
    if (!socket) {
        return false;
    }
    socket->write(message);
    const bool sent = socket->waitForBytesWritten(
        static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    socket->disconnectFromServer();
    if (socket->state() != QLocalSocket::UnconnectedState) {
        socket->waitForDisconnected(200);
    }
    return sent;
}

} // namespace berthline
