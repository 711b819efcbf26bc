#pragma once

#include "install/BundleLayout.h"
#include "install/InstallPlatform.h"

#include <QString>

namespace berthline {

// What the launch does after the install offer.
enum class InstallOutcome {
    // Carry on from the current location.
    Continue,
    // The installed copy is starting and waits for this process to end: quit
    // now, before any window or tray item appears.
    Quit,
};

// Offers, at launch, to install the running bundle as ~/Applications/Berthline.app
// and to relaunch from there. Shows modal alerts; call it on the GUI thread of
// a QApplication, before the tray item exists.
[[nodiscard]] InstallOutcome moveToApplicationsIfNeeded(InstallPlatform& platform);

// Starts the relaunch command for the copy installed at `destination`, which
// waits for this process to end, starts the installed copy and then removes
// `source` (only if it is a verified bundle other than the destination).
// Quit when the command started; on failure the Reopen failed alert has been
// shown and the result is Continue.
[[nodiscard]] InstallOutcome relaunchFromApplications(InstallPlatform& platform,
                                                      const QString& source,
                                                      const QString& destination);

// The two failure alerts; each waits for "OK".
void showInstallFailedAlert(InstallPlatform& platform, const InstallError& error);
void showReopenFailedAlert(InstallPlatform& platform, const InstallError& error);

// Where the bundle is installed, for a home folder.
QString installDestination(const QString& home);

// A path as one single-quoted shell word.
QString shellQuoted(const QString& path);

struct RelaunchPlan {
    // The process to wait for: the one that is about to quit.
    qint64 waitForPid = 0;
    // The installed copy's executable, to start.
    QString executable;
    // What the kernel must report as the new process's executable before
    // anything is removed.
    QString expectedExecutable;
    // The old bundle to remove once the new copy runs, and the files its
    // manifest lists; either empty removes nothing.
    QString bundleToRemove;
    std::vector<BundleFile> bundleFiles;
};

// The shell command for a plan. It waits up to 10 s for the old process to
// end (and gives up, starting nothing, if it has not), starts the executable,
// and after 2 s removes the old bundle's files and then its folder, only if
// that very executable is still running and the old bundle still holds the
// same marker and manifest; the folder stays if anything else is in it.
QString relaunchCommand(const RelaunchPlan& plan);

// Whether `source` may be removed once the copy at `destination` runs: a
// verified bundle that is neither the destination nor a folder that holds it.
bool isRemovableOldBundle(InstallPlatform& platform, const QString& source,
                          const QString& destination);

} // namespace berthline
