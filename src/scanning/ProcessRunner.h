#pragma once

#include "scanning/ProcessToken.h"
#include "scanning/ScanError.h"

#include <cstddef>
#include <cstdint>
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
    // Standard output as UTF-8 text; bytes that are not valid UTF-8 become
    // U+FFFD, so one bad name cannot cost the lines around it. Kept for
    // non-zero exits too, for callers that can use a partial answer.
    std::string output;
    // Standard error as text, decoded the same way; kept only for non-zero
    // exits.
    std::string errorOutput;
    // The exit code, when the child exited by itself.
    std::optional<int> exitCode;
    // Set when status is Failed.
    std::optional<ScanError> error;
    // The child's process id, which is also its process group's; 0 when none
    // was started. A run cut short may leave members of that group behind
    // (one stuck in the kernel survives SIGKILL).
    std::int32_t pid = 0;

    bool succeeded() const { return status == Status::Succeeded; }
    bool cancelled() const { return status == Status::Cancelled; }
};

// What a cancelled run describes itself as.
inline constexpr const char* kCancelledDescription = "The operation was cancelled.";

// Grace between the termination request and SIGKILL for a child that does
// not exit; once the child has exited, also how long pipes still held by a
// descendant outside its process group are waited for.
inline constexpr double kTerminationGraceSeconds = 2.0;

// Most output (standard output and standard error together) one run may
// produce: far above any real lsof table. Past it the command is ended and
// the run fails.
inline constexpr std::size_t kMaxOutputBytes = std::size_t{64} << 20;

// Puts SIGCHLD back to its default disposition. An ignored SIGCHLD, which a
// launcher can pass down, makes the kernel reap children itself and loses
// their exit status; programs call this once at start-up, before any thread.
void restoreDefaultChildSignal();

// Runs `executable` with `args` (no shell) in a process group of its own,
// registered in the tracker under `token`, and waits for it. Blocking; no
// time limit. A run whose exit status cannot be read, whose output cannot be
// read or which writes more than kMaxOutputBytes fails.
CommandResult runProcess(const std::string& executable, const std::vector<std::string>& args,
                         const std::optional<EnvironmentOverrides>& environment,
                         const ProcessToken& token);

// Runs a command with a time limit, under a fresh token. Past the limit the
// child's process group is terminated (and killed after the grace), "Process timed out: %s" is
// logged and the result is a lsofTimeout failure. A stop request terminates the child and yields a
// Cancelled result. Every external command of the program goes through here.
CommandResult runWithTimeout(const std::string& executable, const std::vector<std::string>& args,
                             const std::optional<EnvironmentOverrides>& environment,
                             double timeoutSeconds, std::stop_token stop = {});

// "executable arg1 arg2 ...", as the time-out line names the command.
std::string describeCommand(const std::string& executable, const std::vector<std::string>& args);

} // namespace berthline
