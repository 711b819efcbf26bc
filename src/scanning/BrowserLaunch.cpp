#include "scanning/BrowserLaunch.h"

#include "scanning/ChildSpawn.h"
#include "scanning/PosixHandles.h"
#include "scanning/TextParsing.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace berthline {

namespace {

// Every browser command ends with what it is given, so that a stand-in or a
// wrapper sees the same address whatever the order.
BrowserCommand commandFromEntry(std::string_view entry, const std::string& url) {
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
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// Spawns the program in a session of its own (a browser it leaves running
// must not die with this terminal's Ctrl-C), with nothing on its standard
// input, and its standard output and error on `outputFd` when that is given.
// The pid, or the spawn's error number.
std::optional<pid_t> spawnDetached(const std::string& path, const BrowserCommand& command,
                                   int outputFd, int& error) {
    std::vector<std::string> argv{command.executable};
    argv.insert(argv.end(), command.args.begin(), command.args.end());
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
    if (outputFd >= 0) {
        setup.output = outputFd;
        setup.error = outputFd;
    }
    sigfillset(&setup.defaultSignals);
    setup.newSession = true;
    pid_t pid = -1;
    error = spawnChild(pid, path.c_str(), pointers.data(), environ, setup);
    if (error != 0) {
        return std::nullopt;
    }
    return pid;
}

// Where a command's output goes: -1 for this program's own standard output
// and error, else a descriptor (close-on-exec here; dup2 clears that in the
// child) on /dev/null or on a fresh file in memory.
Fd outputTarget(BrowserOutput output) {
    switch (output) {
    case BrowserOutput::Inherit:
        return Fd();
    case BrowserOutput::Discard:
        return Fd(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    case BrowserOutput::Capture:
        return Fd(::memfd_create("berthline-browser-output", MFD_CLOEXEC));
    }
    return Fd();
}

// What the command wrote so far to its captured output.
std::string capturedText(const Fd& fd) {
    std::string text(kMaxCapturedBrowserOutput, '\0');
    const ssize_t got = ::pread(fd.get(), text.data(), text.size(), 0);
    text.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return text;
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

BrowserLaunchResult launchBrowser(const std::vector<BrowserCommand>& commands,
                                  const std::string& searchPath, std::chrono::milliseconds settle,
                                  BrowserOutput output) {
    BrowserLaunchResult result;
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
        const Fd target = outputTarget(output);
        if (output != BrowserOutput::Inherit && !target.valid()) {
            note(command.executable + ": " + std::strerror(errno));
            continue;
        }
        int error = 0;
        const std::optional<pid_t> pid = spawnDetached(*path, command, target.get(), error);
        if (!pid) {
            note(command.executable + ": " + std::strerror(error));
            continue;
        }
        const auto until = std::chrono::steady_clock::now() + settle;
        int status = 0;
        pid_t waited = 0;
        while ((waited = ::waitpid(*pid, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (waited == 0) {
            // Still running: a browser in the foreground. Its exit status is
            // of no more interest, but it must not stay a zombie of ours.
            const pid_t running = *pid;
            std::thread([running] {
                int ignored = 0;
                ::waitpid(running, &ignored, 0);
            }).detach();
            return result;
        }
        if (waited == *pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            return result;
        }
        if (output == BrowserOutput::Capture) {
            result.output += capturedText(target);
        }
        note(command.executable + (waited == *pid && WIFEXITED(status)
                                       ? " exited with " + std::to_string(WEXITSTATUS(status))
                                       : std::string(" failed")));
    }
    result.problem = problems;
    return result;
}

} // namespace berthline
