#pragma once

#include <csignal>
#include <sys/types.h>

namespace berthline {

// How a child is set up between its start and the exec of its program.
struct SpawnSetup {
    // Put on the child's standard input, output and error when 0 or above;
    // the descriptor itself may be close-on-exec.
    int input = -1;
    int output = -1;
    int error = -1;
    // Closes every descriptor past standard error, whatever the rest of the
    // program opened without close-on-exec.
    bool closeOthers = false;
    // Signals whose handling goes back to the default (those with a handler
    // always do, as an exec does to them anyway).
    sigset_t defaultSignals{};
    bool newProcessGroup = false;
    bool newSession = false;
    // Where the child starts working; nullptr keeps ours.
    const char* workingDirectory = nullptr;
};

// Starts `path` with `argv` and `envp`, as posix_spawn does (the child shares
// our memory until its exec, so it costs no copy of a large program), with
// no signal blocked, and with the open-files limit the program was given
// (see childDescriptorLimit), which posix_spawn cannot set. 0 with `pid` set,
// or the error number of the start or of the exec (a child whose exec failed
// has been reaped).
int spawnChild(pid_t& pid, const char* path, char* const argv[], char* const envp[],
               const SpawnSetup& setup);

} // namespace berthline
