#pragma once

#include "scanning/ChildLaunch.h"

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>

namespace berthline {

// What a run watches while it waits for its child.
struct RunLimits {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::stop_token stop;
    std::string description; // for the time-out line
};

// Why a run ended before its child finished on its own terms, if it did.
enum class RunEnding { Normal, TimedOut, Cancelled, TooMuchOutput, ReadFailed };

// What the wait saw: how it ended, the raw bytes of both pipes, and the
// error of a failed poll or read.
struct WaitOutcome {
    RunEnding ending = RunEnding::Normal;
    std::string output;
    std::string errorOutput;
    int readError = 0;
    // The child did not end a grace after SIGKILL (it is stuck in the
    // kernel) and was not waited for.
    bool childLeft = false;
};

// Reads both pipes until they close and the child has exited, watching the
// time limit, the stop request and the output ceiling throughout; a run cut
// short asks the child's group to stop, kills it after the grace and gives
// up on pipes held past the child's exit, or on a child that outlives
// SIGKILL, after one more grace. Leaves the child unreaped.
WaitOutcome waitForChild(LaunchedChild& launched, const RunLimits& limits);

} // namespace berthline
