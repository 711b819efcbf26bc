#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

namespace berthline {

// "Start at Login": whether the desktop starts Berthline when the user logs
// in, kept as an XDG autostart entry that names the running executable. The
// state is the file's, not a remembered setting: refresh() reads it again, so
// a menu that calls it as it opens shows what a desktop's own startup
// settings made of it. Reachable from QML as the singleton `StartAtLogin`;
// the tray's menu holds an instance of its own.
class StartAtLogin : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Berthline starts at the next login: our entry, switched on, naming a
    // program that exists.
    Q_PROPERTY(bool enabled READ enabled NOTIFY stateChanged)
    // False while a file that is not ours stands at the entry's path: it is
    // neither replaced nor removed.
    Q_PROPERTY(bool changeable READ changeable NOTIFY stateChanged)
    // Where the entry is written.
    Q_PROPERTY(QString entryPath READ entryPath NOTIFY stateChanged)

public:
    // The running executable, and the entry under the user's config folder
    // as the environment names it when the state is read.
    explicit StartAtLogin(QObject* parent = nullptr);
    StartAtLogin(QString executable, QString entryPath, QObject* parent = nullptr);

    bool enabled() const { return _enabled; }
    bool changeable() const { return _changeable; }
    QString executable() const { return _executable; }
    QString entryPath() const;

    // Reads the entry again.
    Q_INVOKABLE void refresh();
    // Writes the entry (on) or removes it (off), then reads it again. False,
    // with the reason logged, when the file could not be changed.
    Q_INVOKABLE bool setEnabled(bool on);

signals:
    void stateChanged();

private:
    QString _executable;
    QString _entryPath;
    bool _enabled = false;
    bool _changeable = true;
};

} // namespace berthline
