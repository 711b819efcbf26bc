#pragma once

#include "scanning/ChildProcess.h"
#include "scanning/PosixHandles.h"
#include "scanning/ProcessRunner.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace berthline {

// A started command: its handle and the read ends of its two output pipes.
struct LaunchedChild {
    std::shared_ptr<ChildProcess> child;
    Fd out;
    Fd err;
};

// Starts the command with both output pipes, in a process group of its own
// (so that everything it starts can be ended with it), registered under
// `token`. The error text when it cannot be started.
std::optional<LaunchedChild> launchChild(const std::string& executable,
                                         const std::vector<std::string>& args,
                                         const std::optional<EnvironmentOverrides>& environment,
                                         const ProcessToken& token, std::string& error);

} // namespace berthline
