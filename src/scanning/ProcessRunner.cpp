/*
 * Runs one external command to its end and turns the way it ended into a CommandResult. Both
 * public entry points go through the same internal steps: launch the child, wait while collecting
 * its output, kill its process group if the run was cut short, reap it, drop it from the tracker,
 * then build the answer. The untimed entry takes the caller's token and default limits; the timed
 * one makes its own token and adds a deadline, a stop token and a description for the log.
 */
#include "scanning/ProcessRunner.h"

#include "scanning/ChildLaunch.h"
#include "scanning/ChildWait.h"
#include "scanning/Logger.h"
#include "scanning/ProcessTracker.h"
#include "scanning/TextParsing.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <sys/wait.h>

namespace berthline {

namespace {

using SteadyClock = std::chrono::steady_clock;

CommandResult failure(std::string message) {
    return CommandResult{CommandResult::Status::Failed,
                         {},
                         {},
                         std::nullopt,
                         ScanError::lsofFailed(std::move(message))};
}

// The caller's answer from how the child ended and what it wrote.
CommandResult makeResult(const std::string& executable, std::optional<int> waitStatus,
                         std::string out, std::string err) {
    // The kernel reaps children itself while SIGCHLD is ignored, and waiting for one then fails
    // with ECHILD, the reason given here. Without a status success cannot be told, so the output
    // is dropped too.
    if (!waitStatus) {
        return failure("Could not read the exit status of " + executable + ": " +
                       std::strerror(ECHILD));
    }
    CommandResult result;
    result.output = decodeUtf8Lossy(std::move(out));
    int status = 0;
    if (WIFEXITED(*waitStatus)) {
        status = WEXITSTATUS(*waitStatus);
        result.exitCode = status;
    } else if (WIFSIGNALED(*waitStatus)) {
        status = WTERMSIG(*waitStatus);
    }
    // A child killed by SIGKILL gives status 9 and no exitCode, while one that exits with 9 gives
    // both; the error text reads the same, so only exitCode tells them apart. Requiring exitCode
    // here also keeps a status that is neither an exit nor a signal, which leaves 0, from counting
    // as success.
    if (status == 0 && result.exitCode) {
        result.status = CommandResult::Status::Succeeded;
        return result;
    }
    result.errorOutput = decodeUtf8Lossy(std::move(err));
    Logger::shell().debug("Process exit %d: %s — %s", status, executable.c_str(),
                          result.errorOutput.c_str());
    result.status = CommandResult::Status::Failed;
    result.error = ScanError::lsofFailed(executable + " exited with " + std::to_string(status));
    return result;
}

CommandResult run(const std::string& executable, const std::vector<std::string>& args,
                  const std::optional<EnvironmentOverrides>& environment, const ProcessToken& token,
                  const RunLimits& limits) {
    std::string launchError;
    std::optional<LaunchedChild> launched =
        launchChild(executable, args, environment, token, launchError);
    if (!launched) {
        return failure(std::move(launchError));
    }
    ChildProcess& child = *launched->child;

    WaitOutcome wait = waitForChild(*launched, limits);
    if (wait.ending != RunEnding::Normal) {
        // Nothing the command started may outlive a run that was cut short.
        child.signalGroup(SIGKILL);
    }
    // Reaping comes after the group kill because an unreaped child keeps its pid, which is also
    // the group's id, from being reused.
    const std::optional<int> waitStatus = child.reap();
    ProcessTracker::shared().unregister(token);

    // Only a normal ending looks at the exit status; a run cut short is reported by its cause, and
    // its partial output is discarded.
    CommandResult result = [&] {
        switch (wait.ending) {
        case RunEnding::Cancelled:
            return CommandResult{
                CommandResult::Status::Cancelled, {}, {}, std::nullopt, std::nullopt};
        case RunEnding::TimedOut:
            return CommandResult{
                CommandResult::Status::Failed, {}, {}, std::nullopt, ScanError::lsofTimeout()};
        case RunEnding::TooMuchOutput:
            return failure(executable + " wrote more than " +
                           std::to_string(kMaxOutputBytes >> 20) + " MiB of output");
        case RunEnding::ReadFailed:
            return failure("Could not read the output of " + executable + ": " +
                           std::strerror(wait.readError));
        case RunEnding::Normal:
            break;
        }
        return makeResult(executable, waitStatus, std::move(wait.output),
                          std::move(wait.errorOutput));
    }();
    result.pid = child.pid();
    return result;
}
} // namespace

void restoreDefaultChildSignal() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGCHLD, &action, nullptr);
}

// Arguments are joined with single blanks and not quoted, so the text suits a log line but cannot
// be split back reliably.
std::string describeCommand(const std::string& executable, const std::vector<std::string>& args) {
    std::string text = executable;
    for (const auto& arg : args) {
        text += ' ';
        text += arg;
    }
    return text;
}

CommandResult runProcess(const std::string& executable, const std::vector<std::string>& args,
                         const std::optional<EnvironmentOverrides>& environment,
                         const ProcessToken& token) {
    return run(executable, args, environment, token, RunLimits{});
}

CommandResult runWithTimeout(const std::string& executable, const std::vector<std::string>& args,
                             const std::optional<EnvironmentOverrides>& environment,
                             double timeoutSeconds, std::stop_token stop) {
    const ProcessToken token = ProcessToken::make();
    RunLimits limits;
    // Clamps to between 0 and 1e7 seconds (about 115 days), so the cast to clock ticks cannot
    // overflow. A negative limit becomes 0, and so does NaN, because std::max returns its first
    // argument when the comparison is false.
    limits.deadline =
        SteadyClock::now() +
        std::chrono::duration_cast<SteadyClock::duration>(
            std::chrono::duration<double>(std::min(std::max(0.0, timeoutSeconds), 1e7)));
    limits.stop = std::move(stop);
    limits.description = describeCommand(executable, args);
    CommandResult result = run(executable, args, environment, token, limits);
    // A no-op once the child has been reaped and unregistered; kept so that no
    // path can leave a live child behind.
    ProcessTracker::shared().terminate(token);
    return result;
}

} // namespace berthline
