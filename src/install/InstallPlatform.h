#pragma once

#include "desktop/FileError.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace berthline {

// What went wrong, in words a user can read; most of the offer's failures
// are a file's.
using InstallError = FileError;

// Empty on success.
using InstallFailure = FileFailure;

enum class AlertStyle { Informational, Warning };

// A modal alert. The first button is the default button.
struct Alert {
    QString message;
    QString informativeText;
    QStringList buttons;
    AlertStyle style = AlertStyle::Informational;
    bool operator==(const Alert&) const = default;
};

// Everything the install offer needs of the system. The live implementation
// is LinuxInstallPlatform; tests derive from it to give a home folder, a
// bundle path and the answers to alerts, and keep the real file operations.
class InstallPlatform {
public:
    virtual ~InstallPlatform() = default;

    // The bundle folder this process runs from, or an empty string when it
    // runs from no bundle (as from a build tree).
    virtual QString runningBundlePath() = 0;
    virtual QString homeDirectory() = 0;
    // Where desktop entries make an application appear in the menu.
    virtual QString applicationsMenuFolder() = 0;
    virtual qint64 processId() = 0;
    // A new random UUID, canonical uppercase text form.
    virtual QString newUuid() = 0;

    virtual bool exists(const QString& path) = 0;
    // Dot and dot-dot resolved, without touching the file system.
    virtual QString standardizedPath(const QString& path) = 0;
    // Symbolic links resolved too; the standardised path when it does not exist.
    virtual QString canonicalPath(const QString& path) = 0;
    virtual InstallFailure makeFolder(const QString& path) = 0;
    // Whether this user may create and remove entries in the folder.
    virtual bool isWritableFolder(const QString& path) = 0;
    virtual InstallFailure moveItem(const QString& from, const QString& to) = 0;
    // Copies the bundle at `from`, exactly the files its manifest lists, to
    // `to`, which must not exist yet. Fails for anything that is not a bundle.
    virtual InstallFailure copyBundle(const QString& from, const QString& to) = 0;
    virtual InstallFailure removeItem(const QString& path) = 0;
    // Replaces the file at `path` in one step, making its folder if needed.
    virtual InstallFailure writeFile(const QString& path, const QByteArray& content) = 0;

    // Ends another running copy of Berthline, if one runs, before the
    // install changes any file; fails when it does not end in time.
    virtual InstallFailure stopOtherInstance() = 0;

    // Shows the alert modally; returns the index of the pressed button, or -1
    // when the alert was closed without one.
    virtual int showAlert(const Alert& alert) = 0;

    // The shell that runs the relaunch command.
    virtual QString shellProgram() = 0;
    // Starts `program` with `arguments` detached from this process, without
    // waiting for it.
    virtual InstallFailure startDetached(const QString& program, const QStringList& arguments,
                                         const QString& workingDirectory) = 0;
};

} // namespace berthline
