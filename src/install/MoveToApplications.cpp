#include "install/MoveToApplications.h"

#include "base/Logger.h"
#include "desktop/AutostartEntry.h"
#include "desktop/DesktopEntry.h"
#include "install/BundleLayout.h"

#include <QFileInfo>

namespace berthline {

namespace {

// After the offer has put a copy at `executable`: an entry of ours that a
// desktop has not switched off is pointed at the new copy, so the old
// location, about to be removed, is not started at the next login.
void retargetAutostartEntry(InstallPlatform& platform, const QString& executable) {
    const QString path = autostartEntryPathIn(
        autostartFolder(platform.homeDirectory(), qEnvironmentVariable("XDG_CONFIG_HOME")));
    const AutostartStatus status = readAutostartEntry(path);
    // Nothing to follow, or a desktop's choice to keep it off: left as it is.
    if (!status.exists || !status.ours || status.disabled) {
        return;
    }
    if (InstallFailure failed = platform.writeFile(path, autostartEntryText(executable))) {
        Logger::lifecycle().error("Failed to point Start at Login at the installed copy: %s",
                                  qUtf8Printable(failed->description));
        return;
    }
    Logger::lifecycle().info("Start at Login now starts %s", qUtf8Printable(executable));
}

const QString kDestinationFolderName = QStringLiteral("Applications");

Alert offerAlert() {
    return {QStringLiteral("Move to Applications Folder?"),
            QStringLiteral("Berthline works best when run from the Applications folder."),
            {QStringLiteral("Move to Applications"), QStringLiteral("Don't Move")},
            AlertStyle::Informational};
}

Alert replaceAlert() {
    return {QStringLiteral("Replace Existing Application?"),
            QStringLiteral("A copy of Berthline already exists in Applications. Replace it with "
                           "this version?"),
            {QStringLiteral("Replace"), QStringLiteral("Cancel")},
            AlertStyle::Warning};
}

QString joinPath(const QString& folder, const QString& name) {
    return folder + QLatin1Char('/') + name;
}

bool isInside(const QString& path, const QString& folder) {
    return path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

// Places from which the bundle is never offered the move: the destination's
// own folder (an installed copy), build output, temporary and system folders
// (an administrator's install, which every user would otherwise be asked to
// move), and any folder this user cannot change.
bool isExcludedSource(InstallPlatform& platform, const QString& source, const QString& destination,
                      const QString& destinationFolder) {
    static const QLatin1String kExcludedRoots[] = {QLatin1String("/tmp/"),
                                                   QLatin1String("/var/tmp/"),
                                                   QLatin1String("/usr/"), QLatin1String("/opt/")};
    const QString canonicalSource = platform.canonicalPath(source);
    const QString canonicalFolder = platform.canonicalPath(destinationFolder);
    for (const QString& path : {source, canonicalSource}) {
        if (isInside(path, destinationFolder) || isInside(path, canonicalFolder) ||
            path.contains(QLatin1String("DerivedData"))) {
            return true;
        }
        for (const QLatin1String& root : kExcludedRoots) {
            if (path.startsWith(root)) {
                return true;
            }
        }
    }
    // Moving the bundle away means removing it from its folder.
    const QString parent = QFileInfo(canonicalSource).absolutePath();
    if (!platform.isWritableFolder(parent) || !platform.isWritableFolder(canonicalSource)) {
        return true;
    }
    // A bundle that holds the home folder would be copied into itself.
    return isInside(platform.canonicalPath(destination), canonicalSource);
}

bool sameLocation(InstallPlatform& platform, const QString& a, const QString& b) {
    return platform.standardizedPath(a) == platform.standardizedPath(b) ||
           platform.canonicalPath(a) == platform.canonicalPath(b);
}

void writeDesktopEntry(InstallPlatform& platform, const QString& destination) {
    QByteArray entry =
        desktopEntryText(joinPath(destination, QLatin1String(bundle::executableName)),
                         joinPath(destination, QLatin1String(bundle::iconName)));
    QString path =
        joinPath(platform.applicationsMenuFolder(), QLatin1String(bundle::desktopEntryName));
    if (InstallFailure failed = platform.writeFile(path, entry)) {
        // The copy is installed and runs; only the menu entry is missing.
        Logger::lifecycle().error("Failed to write the desktop entry: %s",
                                  qUtf8Printable(failed->description));
    }
}

// Everything the install changed so far, for the failure path.
struct InstallState {
    QString destination;
    QString backup;
    QString staging;
    bool destinationMovedToBackup = false;
    bool stagingMade = false;
};

void failInstall(InstallPlatform& platform, const InstallState& state, InstallError error) {
    if (state.stagingMade) {
        platform.removeItem(state.staging);
    }
    // Put the replaced copy back rather than leave the user with none.
    if (state.destinationMovedToBackup && !platform.exists(state.destination)) {
        if (platform.moveItem(state.backup, state.destination)) {
            error.description += QStringLiteral("\n\nThe previous copy was kept as \u201C%1\u201D.")
                                     .arg(state.backup);
        }
    }
    Logger::lifecycle().error("Failed to move app to Applications: %s",
                              qUtf8Printable(error.description));
    showInstallFailedAlert(platform, error);
}

} // namespace

QString installDestination(const QString& home) {
    return joinPath(joinPath(home, kDestinationFolderName), QLatin1String(bundle::folderName));
}

QString shellQuoted(const QString& path) {
    QString escaped = path;
    escaped.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

QString relaunchCommand(const RelaunchPlan& plan) {
    // The pid goes in as a number; every path goes in single-quoted. A process
    // counts as gone once /proc no longer shows its executable, which is also
    // the case for a zombie that its parent has not collected yet.
    QString command =
        QStringLiteral("old=%1; n=0; "
                       "while [ -e /proc/$old/exe ] && [ $n -lt 100 ]; do sleep 0.1; n=$((n+1)); "
                       "done; "
                       "if [ -e /proc/$old/exe ]; then exit 1; fi; "
                       "%2 </dev/null & new=$!; ")
            .arg(plan.waitForPid)
            .arg(shellQuoted(plan.executable));
    if (plan.bundleToRemove.isEmpty() || plan.bundleFiles.empty()) {
        return command + QStringLiteral("exit 0");
    }
    // Before anything goes, the old folder must still be the bundle that was
    // checked: the same marker and the same manifest, byte for byte, and
    // nothing else beside them. Then only the listed files are removed, one
    // by one, and the folder with rmdir, which fails rather than remove
    // anything that appeared in it meanwhile.
    const QString bundle = shellQuoted(plan.bundleToRemove);
    auto inBundle = [&](const QString& name) {
        return shellQuoted(joinPath(plan.bundleToRemove, name));
    };
    const QString marker = inBundle(QLatin1String(bundle::markerName));
    const QString manifest = inBundle(QLatin1String(bundle::manifestName));
    QString files;
    for (const BundleFile& file : plan.bundleFiles) {
        files += inBundle(file.name) + QLatin1Char(' ');
    }
    return command + QStringLiteral("sleep 2; "
                                    "[ \"$(readlink /proc/$new/exe)\" = %1 ] && "
                                    "[ ! -L %2 ] && [ -d %2 ] && [ ! -L %3 ] && [ -f %3 ] && "
                                    "[ ! -L %4 ] && [ -f %4 ] && "
                                    "printf '%s' %5 | cmp -s - %3 && "
                                    "printf '%s' %6 | cmp -s - %4 && "
                                    "[ \"$(ls -A -- %2 | wc -l)\" -eq %8 ] && "
                                    "rm -f -- %7%4 && rmdir -- %2")
                         .arg(shellQuoted(plan.expectedExecutable), bundle, marker, manifest,
                              shellQuoted(bundleMarkerContent()),
                              shellQuoted(QString::fromUtf8(bundleManifestText(plan.bundleFiles))),
                              files, QString::number(plan.bundleFiles.size() + 1));
}

bool isRemovableOldBundle(InstallPlatform& platform, const QString& source,
                          const QString& destination) {
    if (!isVerifiedBundle(source)) {
        return false;
    }
    for (const QString& dest :
         {platform.standardizedPath(destination), platform.canonicalPath(destination)}) {
        for (const QString& src :
             {platform.standardizedPath(source), platform.canonicalPath(source)}) {
            if (src == dest || isInside(dest, src) || src == QLatin1String("/")) {
                return false;
            }
        }
    }
    return true;
}

void showInstallFailedAlert(InstallPlatform& platform, const InstallError& error) {
    platform.showAlert(
        {QStringLiteral("Couldn't Install Berthline"),
         QStringLiteral("Berthline could not be copied to the Applications folder.\n\n") +
             error.description,
         {QStringLiteral("OK")},
         AlertStyle::Warning});
}

void showReopenFailedAlert(InstallPlatform& platform, const InstallError& error) {
    platform.showAlert({QStringLiteral("Installed, But Couldn't Reopen Berthline"),
                        QStringLiteral("Berthline was copied to the Applications folder, but it "
                                       "could not be reopened automatically.\n\nOpen it from "
                                       "Applications to continue.\n\n") +
                            error.description,
                        {QStringLiteral("OK")},
                        AlertStyle::Warning});
}

InstallOutcome relaunchFromApplications(InstallPlatform& platform, const QString& source,
                                        const QString& destination) {
    RelaunchPlan plan;
    plan.waitForPid = platform.processId();
    plan.executable = joinPath(destination, QLatin1String(bundle::executableName));
    plan.expectedExecutable = platform.canonicalPath(plan.executable);
    if (isRemovableOldBundle(platform, source, destination)) {
        plan.bundleToRemove = platform.canonicalPath(source);
        plan.bundleFiles = bundleContents(plan.bundleToRemove).value_or(std::vector<BundleFile>{});
    }

    InstallFailure failed;
    if (plan.waitForPid <= 0) {
        failed = InstallError{QStringLiteral("This process has no valid process id.")};
    } else {
        failed = platform.startDetached(platform.shellProgram(),
                                        {QStringLiteral("-c"), relaunchCommand(plan)},
                                        platform.homeDirectory());
    }
    if (failed) {
        Logger::lifecycle().error("Failed to relaunch app from Applications: %s",
                                  qUtf8Printable(failed->description));
        showReopenFailedAlert(platform, *failed);
        return InstallOutcome::Continue;
    }
    return InstallOutcome::Quit;
}

InstallOutcome moveToApplicationsIfNeeded(InstallPlatform& platform) {
    // Linux has no app translocation: the bundle runs where it was unpacked.
    const QString source = platform.runningBundlePath();
    if (!isVerifiedBundle(source)) {
        return InstallOutcome::Continue;
    }
    const QString home = platform.homeDirectory();
    const QString destinationFolder = joinPath(home, kDestinationFolderName);
    const QString destination = installDestination(home);
    if (isExcludedSource(platform, source, destination, destinationFolder) ||
        sameLocation(platform, source, destination)) {
        return InstallOutcome::Continue;
    }

    if (platform.showAlert(offerAlert()) != 0) {
        return InstallOutcome::Continue;
    }

    InstallState state;
    state.destination = destination;
    state.backup = joinPath(destinationFolder,
                            QStringLiteral("Berthline.backup-%1.app").arg(platform.newUuid()));
    state.staging = joinPath(destinationFolder,
                             QStringLiteral("Berthline.install-%1.app").arg(platform.newUuid()));
    const bool destinationExisted = platform.exists(destination);

    if (destinationExisted && platform.showAlert(replaceAlert()) != 0) {
        // Nothing has been made yet, so there is nothing to clean up.
        return InstallOutcome::Continue;
    }
    // A copy that is running (the installed one, typically) ends before any
    // file changes; if it does not, nothing changes at all.
    if (InstallFailure failed = platform.stopOtherInstance()) {
        failInstall(platform, state, *failed);
        return InstallOutcome::Continue;
    }
    if (destinationExisted) {
        if (InstallFailure failed = platform.moveItem(destination, state.backup)) {
            failInstall(platform, state, *failed);
            return InstallOutcome::Continue;
        }
        state.destinationMovedToBackup = true;
    }

    if (InstallFailure failed = platform.makeFolder(destinationFolder)) {
        failInstall(platform, state, *failed);
        return InstallOutcome::Continue;
    }
    // Never copy into, or later remove, something that was already there.
    if (platform.exists(state.staging)) {
        failInstall(
            platform, state,
            InstallError{QStringLiteral("\u201C%1\u201D is already in use.").arg(state.staging)});
        return InstallOutcome::Continue;
    }
    state.stagingMade = true;
    if (InstallFailure failed = platform.copyBundle(source, state.staging)) {
        failInstall(platform, state, *failed);
        return InstallOutcome::Continue;
    }
    if (InstallFailure failed = platform.moveItem(state.staging, destination)) {
        failInstall(platform, state, *failed);
        return InstallOutcome::Continue;
    }
    state.stagingMade = false;
    // The replaced copy goes only if it really was one of our bundles;
    // anything else that stood at the destination stays under its backup name.
    if (destinationExisted && bundleContents(state.backup)) {
        platform.removeItem(state.backup);
    }

    writeDesktopEntry(platform, destination);
    retargetAutostartEntry(platform, joinPath(destination, QLatin1String(bundle::executableName)));
    return relaunchFromApplications(platform, source, destination);
}

} // namespace berthline
