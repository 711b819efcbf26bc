#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace berthline {

// Keeps one Berthline per user. The first instance holds a lock file and
// listens on a local socket, both named after the application id in the
// user's runtime folder; a later launch finds the lock taken, asks the
// running instance over the socket to show its panel, and steps aside.
// A lock left by a crashed instance names a dead process and is taken over;
// its socket file is then replaced, since the lock proves it is ours.
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    enum class Role {
        Primary,   // this process runs Berthline
        Secondary, // another instance runs and has been asked to show its panel
    };

    // `folder` empty: $XDG_RUNTIME_DIR, else the temporary folder (with the
    // user id in the names, since that folder is shared).
    explicit SingleInstance(QString key, QString folder = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock or hands over to the running instance. A Secondary whose
    // running instance does not answer within `timeoutMs` still reports
    // Secondary: the lock is held by a live process, so starting a second
    // tray item would be wrong either way.
    Role claim(int timeoutMs = 3000);

    // Lets go of the lock and the socket; a later launch may start at once.
    void release();

    QString lockPath() const { return _lockPath; }
    QString socketPath() const { return _socketPath; }

signals:
    // A later launch asked for the panel.
    void showRequested();

private:
    bool listen();
    bool askRunningInstance(int timeoutMs) const;

    QString _lockPath;
    QString _socketPath;
    std::unique_ptr<QLockFile> _lock;
    QLocalServer* _server = nullptr;
};

} // namespace berthline
