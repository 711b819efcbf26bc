/*
 * Opens a web address by starting a browser program directly, without a shell. browserCommands
 * turns $BROWSER into an ordered list of commands, and launchBrowser takes them in turn:
 * findExecutable resolves the program, spawnDetached starts it, and a short wait shows whether it
 * failed at once. The first command that exits 0 or is still running ends the search; the failures
 * before it are gathered into one text, returned if none succeeds.
 */
#include "cli/BrowserLaunch.h"

#include "scanning/ChildSpawn.h"
#include "scanning/PosixHandles.h"
#include "scanning/TextParsing.h"

#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace berthline {

namespace {

// Every browser command ends with what it is given, so that a stand-in or a
// wrapper sees the same address whatever the order.
BrowserCommand commandFromEntry(std::string_view entry, const std::string& url) {
    // The entry "firefox --new-window %s" gives the executable firefox and the arguments
    // --new-window and the address. Only the first %s in each word is replaced. An entry without
    // words leaves the executable empty, and browserCommands drops it for that.
    BrowserCommand command;
    bool placed = false;
    for (std::string_view word : splitNonEmpty(entry, ' ')) {
        std::string arg(word);
        if (const size_t at = arg.find("%s"); at != std::string::npos) {
            arg.replace(at, 2, url);
            placed = true;
        }
        if (command.executable.empty()) {
            command.executable = std::move(arg);
        } else {
            command.args.push_back(std::move(arg));
        }
    }
    if (!placed) {
        command.args.push_back(url);
    }
    return command;
}

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    // Directories can carry the execute bit too, so access alone would accept them.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// Spawns the program in a session of its own (a browser it leaves running
// must not die with this terminal's Ctrl-C), with nothing on its standard
// input. The pid, or the spawn's error number.
std::optional<pid_t> spawnDetached(const std::string& path, const BrowserCommand& command,
                                   int& error) {
    std::vector<std::string> argv{command.executable};
    argv.insert(argv.end(), command.args.begin(), command.args.end());
    // The program's argument array must end with a null pointer. The pointers lead into argv's
    // strings, so argv must not change before the spawn.
    std::vector<char*> pointers;
    for (std::string& arg : argv) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);

    Fd nothing(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!nothing.valid()) {
        error = errno;
        return std::nullopt;
    }
    SpawnSetup setup;
    setup.input = nothing.get();
    sigfillset(&setup.defaultSignals);
    setup.newSession = true;
    pid_t pid = -1;
    error = spawnChild(pid, path.c_str(), pointers.data(), environ, setup);
    if (error != 0) {
        return std::nullopt;
    }
    return pid;
}

} // namespace

std::vector<BrowserCommand> browserCommands(const std::string& url,
                                            const std::optional<std::string>& browserVariable) {
    std::vector<BrowserCommand> commands;
    if (browserVariable) {
        for (std::string_view entry : splitNonEmpty(*browserVariable, ':')) {
            BrowserCommand command = commandFromEntry(entry, url);
            if (!command.executable.empty()) {
                commands.push_back(std::move(command));
            }
        }
    }
    // xdg-open stands in only for an unset variable or one with no usable entry; it is not tried
    // after a $BROWSER command that fails.
    if (commands.empty()) {
        commands.push_back(BrowserCommand{"xdg-open", {url}});
    }
    return commands;
}

std::optional<std::string> findExecutable(const std::string& name, const std::string& searchPath) {
    if (name.find('/') != std::string::npos) {
        return isExecutableFile(name) ? std::optional(name) : std::nullopt;
    }
    for (std::string_view folder : splitNonEmpty(searchPath, ':')) {
        std::string candidate = std::string(folder) + "/" + name;
        if (isExecutableFile(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<std::string> launchBrowser(const std::vector<BrowserCommand>& commands,
                                         const std::string& searchPath,
                                         std::chrono::milliseconds settle) {
    // Success returns nothing, so this text is seen only when no command worked, as in "a not
    // found; b exited with 3".
    std::string problems;
    auto note = [&problems](const std::string& problem) {
        problems += (problems.empty() ? "" : "; ") + problem;
    };
    for (const BrowserCommand& command : commands) {
        const std::optional<std::string> path = findExecutable(command.executable, searchPath);
        if (!path) {
            note(command.executable + " not found");
            continue;
        }
        int error = 0;
        const std::optional<pid_t> pid = spawnDetached(*path, command, error);
        if (!pid) {
            note(command.executable + ": " + std::strerror(error));
            continue;
        }
        const auto until = std::chrono::steady_clock::now() + settle;
        int status = 0;
        pid_t waited = 0;
        // waitpid comes first in the condition, so the child is polled at least once even with a
        // settle time of zero. The steady clock keeps the wait independent of changes to the
        // system time.
        while ((waited = ::waitpid(*pid, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A result of 0 means the child still ran when the time was up. One ended by a signal has
        // no exit code and is noted below as failed.
        if (waited == 0 || (waited == *pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
            return std::nullopt;
        }
        note(command.executable + (waited == *pid && WIFEXITED(status)
                                       ? " exited with " + std::to_string(WEXITSTATUS(status))
                                       : std::string(" failed")));
    }
    return problems;
}

} // namespace berthline
