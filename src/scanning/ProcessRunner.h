#pragma once

#include "scanning/ProcessToken.h"
#include "scanning/ScanError.h"

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace berthline {

// Variables to add to (or overwrite in) the inherited environment.
using EnvironmentOverrides = std::map<std::string, std::string>;

// What the runner hands back for one command.
struct CommandResult {
    enum class Status { Succeeded, Failed, Cancelled };

    Status status = Status::Failed;
    // Standard output as UTF-8 text (empty when the bytes are not valid
    // UTF-8). Kept for non-zero exits too, for callers that can use a partial
    // answer.
    std::string output;
    // Standard error as text; read only for non-zero exits.
    std::string errorOutput;
    // The exit code, when the child exited by itself.
    std::optional<int> exitCode;
    // Set when status is Failed.
    std::optional<ScanError> error;

    bool succeeded() const { return status == Status::Succeeded; }
    bool cancelled() const { return status == Status::Cancelled; }
};

// What a cancelled run describes itself as.
inline constexpr const char* kCancelledDescription = "The operation was cancelled.";

// Grace between the termination request and SIGKILL for a child that does not exit.
inline constexpr double kTerminationGraceSeconds = 2.0;

// Runs `executable` with `args` (no shell), registered in the tracker under
// `token`, and waits for it. Blocking; no time limit.
CommandResult runProcess(const std::string& executable, const std::vector<std::string>& args,
                         const std::optional<EnvironmentOverrides>& environment,
                         const ProcessToken& token);

// Runs a command with a time limit, under a fresh token. Past the limit the
// child is terminated, "Process timed out: %s" is logged and the result is a
// lsofTimeout failure. A stop request terminates the child and yields a
// Cancelled result. Every external command of the program goes through here.
CommandResult runWithTimeout(const std::string& executable, const std::vector<std::string>& args,
                             const std::optional<EnvironmentOverrides>& environment,
                             double timeoutSeconds, std::stop_token stop = {});

// "executable arg1 arg2 ...", as the time-out line names the command.
std::string describeCommand(const std::string& executable, const std::vector<std::string>& args);

} // namespace berthline
