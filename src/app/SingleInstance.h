#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <deque>
#include <memory>
#include <sys/types.h>

class QFileSystemWatcher;
class QLocalServer;
class QLocalSocket;
class QTimer;

namespace berthline {

// Keeps one Berthline per user. The first instance holds a lock file and
// listens on a local socket, both named after the application id in a folder
// only this user can reach; a later launch finds the lock taken and talks to
// the running instance over the socket. Both ends check that the other runs
// as the same user. A lock left by a crashed instance names a dead process
// and is taken over; its socket file is then replaced, since the lock proves
// it is ours.
//
// The running instance keeps its socket reachable. A peer has a few seconds
// to say what it wants, and only so many are held at once (the quietest goes
// first), so a flood of idle connections cannot use up the descriptors. Qt
// closes and removes the socket when an accept fails, and anyone of this
// user's may remove the file: a watch on the socket file notices either, and
// the instance listens again at once, retrying while it cannot (every
// second at first, less often while that lasts).
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    enum class Role {
        Primary,   // this process runs Berthline
        Secondary, // the same program runs and has been asked to show its panel
        OtherCopy, // another copy of the program runs; nothing has been sent yet
    };

    // `folder` empty: $XDG_RUNTIME_DIR when it is this user's private folder,
    // else a folder of mode 0700 made for this user in the temporary folder.
    // A folder given here is used as it is.
    explicit SingleInstance(QString key, QString folder = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock or finds who holds it. A running instance that does not
    // answer within `timeoutMs` still makes this Secondary: the lock is held
    // by a live process, so starting a second tray item would be wrong
    // either way. Without a private folder, or against a lock another user
    // owns, this process runs on its own (Primary) rather than not at all.
    Role claim(int timeoutMs = 3000);

    Role role() const { return _role; }

    // OtherCopy: asks the running copy to show its panel.
    bool askToShow(int timeoutMs = 3000);

    // OtherCopy: asks the running copy to quit and waits up to `timeoutMs`
    // for it to end, then takes the lock and becomes Primary. False when it
    // did not end in time; it is then left running.
    bool takeOver(int timeoutMs = 10000);

    // Lets go of the lock and the socket; a later launch may start at once.
    void release();

    // A peer that has not sent a request within this long is dropped, and no
    // more than this many are held at once.
    static constexpr int peerTimeoutMs = 3000;
    static constexpr int maxPeers = 32;

    // Empty when no private folder could be had.
    QString lockPath() const { return _lockPath; }
    QString socketPath() const { return _socketPath; }

signals:
    // A later launch asked for the panel.
    void showRequested();
    // A later launch of another copy is replacing this one.
    void quitRequested();

private:
    bool listen();
    void acceptPeers();
    // Listens again unless the socket file is still the one listened on.
    void checkSocket();
    void readRequests(QLocalSocket* socket);
    // Connects to the running instance and checks that it is this user's.
    std::unique_ptr<QLocalSocket> connectToRunning(int timeoutMs);
    bool send(const char* message, int timeoutMs);

    QString _lockPath;
    QString _socketPath;
    std::unique_ptr<QLockFile> _lock;
    QLocalServer* _server = nullptr;
    QFileSystemWatcher* _socketWatch = nullptr;
    QTimer* _retry = nullptr; // runs while listening has failed
    dev_t _socketDevice = 0;  // the socket file listened on
    ino_t _socketInode = 0;
    std::deque<QLocalSocket*> _peers; // oldest first
    Role _role = Role::Primary;
    qint64 _runningPid = 0;
};

} // namespace berthline
