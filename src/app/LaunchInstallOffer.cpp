#include "app/LaunchInstallOffer.h"

#include "app/SingleInstance.h"
#include "base/Logger.h"
#include "install/LinuxInstallPlatform.h"

namespace berthline {

InstallOutcome offerInstallAtLaunch(SingleInstance& instance, LinuxInstallPlatform& platform) {
    if (instance.role() == SingleInstance::Role::OtherCopy) {
        platform.setOtherInstance([&instance] { return instance.takeOver(); });
    }
    InstallOutcome outcome = moveToApplicationsIfNeeded(platform);
    if (outcome == InstallOutcome::Continue && instance.role() == SingleInstance::Role::OtherCopy) {
        // Nothing was installed and the other copy still runs: this launch
        // ends as any later launch does, with that copy's panel.
        Logger::lifecycle().info("Berthline is already running; showing its panel");
        instance.askToShow();
        outcome = InstallOutcome::Quit;
    }
    return outcome;
}

} // namespace berthline
