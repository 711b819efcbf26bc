/*
 * Starts a command whose output the caller reads through two pipes. launchChild builds the
 * argument and environment arrays, registers a handle, spawns the program through spawnChild and
 * then attaches the pid to that handle. The order matters: registering first lets a group signal
 * that arrives during the spawn wait in the handle until attach sends it.
 */
#include "scanning/ChildLaunch.h"

#include "scanning/ChildSpawn.h"
#include "scanning/ProcessTracker.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

extern char** environ;

namespace berthline {

namespace {

// Inherited entries that an override names are dropped before the overrides are added, so no name
// appears twice: with PATH=/bin inherited and PATH overridden to /opt, only PATH=/opt remains.
std::vector<std::string> buildEnvironment(const EnvironmentOverrides& overrides) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        size_t eq = entry.find('=');
        std::string name(entry.substr(0, eq));
        if (overrides.count(name) == 0) {
            env.emplace_back(entry);
        }
    }
    for (const auto& [name, value] : overrides) {
        env.push_back(name + "=" + value);
    }
    return env;
}

// The pointers borrow the strings' own buffers, so `strings` must outlive the result and stay
// unchanged; the extra slot holds the null that ends an exec array.
std::vector<char*> pointerArray(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (auto& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Gives -1 when no pidfd can be had; ChildProcess then signals by pid, and the wait looks for the
// exit every 10 ms or sooner.
int openPidfd(pid_t pid) {
    long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    }
    return fd >= 0 ? static_cast<int>(fd) : -1;
}

} // namespace

std::optional<LaunchedChild> launchChild(const std::string& executable,
                                         const std::vector<std::string>& args,
                                         const std::optional<EnvironmentOverrides>& environment,
                                         const ProcessToken& token, std::string& error) {
    auto outPipe = makePipe();
    auto errPipe = makePipe();
    if (!outPipe || !errPipe) {
        error = "Could not start " + executable + ": " + std::strerror(errno);
        return std::nullopt;
    }

    SpawnSetup setup;
    setup.output = outPipe->write.get();
    setup.error = errPipe->write.get();
    // Nothing else of ours leaks into the tool, whatever the rest of the
    // program opened without close-on-exec.
    setup.closeOthers = true;
    sigemptyset(&setup.defaultSignals);
    // An ignored signal stays ignored across an exec, so these are reset even where this program
    // ignores them.
    for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2}) {
        sigaddset(&setup.defaultSignals, sig);
    }
    setup.newProcessGroup = true;

    std::vector<std::string> argStrings;
    argStrings.reserve(args.size() + 1);
    argStrings.push_back(executable);
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv = pointerArray(argStrings);

    // Declared outside the branch because `envp` points into these strings until spawnChild
    // returns.
    std::vector<std::string> envStrings;
    std::vector<char*> envp;
    char** childEnv = environ;
    if (environment) {
        envStrings = buildEnvironment(*environment);
        envp = pointerArray(envStrings);
        childEnv = envp.data();
    }

    auto& tracker = ProcessTracker::shared();
    auto child = std::make_shared<ChildProcess>();
    tracker.registerChild(child, token);

    pid_t pid = 0;
    const int rc = spawnChild(pid, executable.c_str(), argv.data(), childEnv, setup);
    // Covers a failed exec too; spawnChild has already reaped that child, so only the registration
    // is undone.
    if (rc != 0) {
        tracker.unregister(token);
        error = "Could not start " + executable + ": " + std::strerror(rc);
        return std::nullopt;
    }
    child->attach(pid, openPidfd(pid));
    // Only the child holds the write ends now.
    return LaunchedChild{std::move(child), std::move(outPipe->read), std::move(errPipe->read)};
}

} // namespace berthline
