#pragma once

#include "install/InstallPlatform.h"

#include <functional>

namespace berthline {

// The install offer's operations on Linux: real files, the folder of the
// running executable as the bundle, QMessageBox alerts, and detached
// children started with the open-files limit the app was given.
class LinuxInstallPlatform : public InstallPlatform {
public:
    // `shell` runs the relaunch command; a path that cannot start makes the
    // relaunch fail as it would on a broken system.
    explicit LinuxInstallPlatform(QString shell = QStringLiteral("/bin/sh"));

    QString runningBundlePath() override;
    QString homeDirectory() override;
    QString applicationsMenuFolder() override;
    qint64 processId() override;
    QString newUuid() override;

    bool exists(const QString& path) override;
    QString standardizedPath(const QString& path) override;
    QString canonicalPath(const QString& path) override;
    InstallFailure makeFolder(const QString& path) override;
    bool isWritableFolder(const QString& path) override;
    InstallFailure moveItem(const QString& from, const QString& to) override;
    InstallFailure copyBundle(const QString& from, const QString& to) override;
    InstallFailure removeItem(const QString& path) override;
    InstallFailure writeFile(const QString& path, const QByteArray& content) override;

    // `stop` asks the other running copy to quit and says whether it ended.
    void setOtherInstance(std::function<bool()> stop) { _stopOther = std::move(stop); }
    InstallFailure stopOtherInstance() override;

    int showAlert(const Alert& alert) override;

    QString shellProgram() override { return _shell; }
    InstallFailure startDetached(const QString& program, const QStringList& arguments,
                                 const QString& workingDirectory) override;

private:
    QString _shell;
    std::function<bool()> _stopOther;
};

// The modal QMessageBox behind LinuxInstallPlatform::showAlert; needs a
// QApplication.
int showMessageBoxAlert(const Alert& alert);

} // namespace berthline
