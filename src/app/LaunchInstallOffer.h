#pragma once

#include "install/MoveToApplications.h"

namespace berthline {

class LinuxInstallPlatform;
class SingleInstance;

// The install offer for a launch that has claimed `instance` (Primary, or
// OtherCopy when another copy of the program runs). That copy is asked to
// quit only once the user has accepted the install, just before any file
// changes; when nothing is installed it is asked to show its panel instead
// and the result is Quit, since this launch then has nothing left to do.
[[nodiscard]] InstallOutcome offerInstallAtLaunch(SingleInstance& instance,
                                                  LinuxInstallPlatform& platform);

} // namespace berthline
