#include "enrichment/EntryAssembly.h"

#include "base/Logger.h"
#include "enrichment/FrameworkDetection.h"
#include "enrichment/GitRoots.h"
#include "enrichment/UnicodeNumeric.h"
#include "scanning/ListeningSockets.h"
#include "scanning/TextParsing.h"
#include "scanning/ToolPaths.h"

#include <algorithm>
#include <array>
#include <set>

namespace berthline {

namespace {

// Gives a pointer into the map, or null for a missing key, so a lookup copies nothing. The pointer
// lasts as long as that element stays in the map.
template <typename Map>
const typename Map::mapped_type* find(const Map& map, const typename Map::key_type& key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

// What a stat child is asked before the project files in `folders` are read
// here: each folder and the file read first in it, so the question reaches
// the folder's file system whatever the kernel has cached.
std::vector<std::string> probePaths(const std::vector<std::string>& folders) {
    std::vector<std::string> paths;
    for (const std::string& folder : folders) {
        paths.push_back(folder);
        paths.push_back(folder + "/package.json");
    }
    return paths;
}

FolderLookups& lookupsOf(const BranchCommand& command) {
    return command.folders ? *command.folders : FolderLookups::shared();
}

// The entry's command line and framework: cached for this process, or read
// and worked out now. The project files are read under the folder deadline;
// a folder that does not answer costs the entry its framework, and the
// command is not kept, so a later scan tries again.
void addCommand(ActivePort& entry, const DirectoryByPid& directories,
                const RootByDirectory& rootsByDirectory, CacheStore& cache,
                const CommandProbe& probe, const BranchCommand& lookup,
                const std::set<std::string>& unanswered, const std::set<std::string>& answeredNow) {
    std::optional<ProcessCommand> command = cache.cachedCommand(entry.pid, entry.startTime);
    if (!command) {
        command.emplace();
        bool keep = true;
        if (auto args = readProcessArguments(entry.pid, probe.procRoot)) {
            ProjectPlaces places;
            std::vector<std::string> folders;
            if (const std::string* directory = find(directories, entry.pid)) {
                places.workingDirectory = *directory;
                folders.push_back(*directory);
                if (const std::string* root = find(rootsByDirectory, *directory)) {
                    places.root = *root;
                    folders.push_back(*root);
                }
            }
            command->commandLine = commandLineText(*args);
            // A folder that did not answer in this scan is not asked again:
            // even a thread given up on would keep this process from ending.
            const bool hung = std::any_of(folders.begin(), folders.end(),
                                          [&](const auto& f) { return unanswered.count(f) != 0; });
            if (hung) {
                keep = false;
            } else if (folders.empty()) {
                command->framework = detectFramework(*args, places);
            } else {
                // A folder whose stat walk answered in this scan is not asked
                // again; one known from earlier scans is, by a stat child,
                // before its files are read here.
                const bool answered =
                    std::all_of(folders.begin(), folders.end(),
                                [&](const auto& f) { return answeredNow.count(f) != 0; });
                auto detected = lookupsOf(lookup).run<std::optional<std::string>>(
                    folders, lookup.folderDeadlineSeconds,
                    [args = std::move(*args), places, folders, stop = lookup.stop,
                     answeredHere = answered]() -> std::optional<std::string> {
                        const bool mayHang =
                            std::any_of(folders.begin(), folders.end(),
                                        [](const std::string& f) { return mayStopAnswering(f); });
                        if (!answeredHere && mayHang &&
                            !pathsAnswerInChild(probePaths(folders), statTool(),
                                                kFolderChildTimeoutSeconds, stop)) {
                            return std::nullopt;
                        }
                        return detectFramework(args, places);
                    },
                    lookup.stop);
                if (detected.value && *detected.value) {
                    command->framework = std::move(**detected.value);
                } else {
                    keep = false;
                    Logger::scanner().debug(
                        "Folder '%s' %s: no framework for PID %d", folders.front().c_str(),
                        describe(detected.value ? FolderAnswer::MissedDeadline : detected.answer),
                        entry.pid);
                }
            }
        }
        if (keep) {
            cache.storeCommand(entry.pid, entry.startTime, *command);
        }
    }
    entry.commandLine = std::move(command->commandLine);
    entry.framework = std::move(command->framework);
}

} // namespace

namespace {

// The entry a socket gives, whether or not the panel lists it.
ActivePort labelledEntry(const ParsedPort& port, const std::string* directory,
                         const std::string* root, const BranchByRoot& branchesByRoot,
                         const StartTimeByPid& startTimes) {
    ActivePort entry;
    // Port 3000 held by pid 412 gives "3000-412", so one process on two ports has two ids, while
    // two sockets with the same port and pid share one.
    entry.id = std::to_string(port.port) + "-" + std::to_string(port.pid);
    entry.port = port.port;
    entry.pid = port.pid;
    entry.projectName = projectLabel(
        port.processName, directory ? std::optional<std::string_view>(*directory) : std::nullopt,
        root ? std::optional<std::string_view>(*root) : std::nullopt);
    if (root) {
        if (const std::string* branch = find(branchesByRoot, *root)) {
            entry.branch = *branch;
        }
    }
    if (const TimePoint* started = find(startTimes, port.pid)) {
        entry.startTime = *started;
    }
    return entry;
}

// Goes from pid to directory to root and gives null when either step finds nothing. A directory
// outside any repository has no row in `rootsByDirectory`, so it ends as null too.
const std::string* rootOf(const ParsedPort& port, const DirectoryByPid& directories,
                          const RootByDirectory& rootsByDirectory) {
    const std::string* directory = find(directories, port.pid);
    return directory ? find(rootsByDirectory, *directory) : nullptr;
}

} // namespace

const char* describe(SkipReason reason) {
    switch (reason) {
    case SkipReason::NotAProject:
        return "not in a project";
    case SkipReason::OutsidePortRange:
        return "port outside 1024-49151";
    case SkipReason::Hidden:
        return "hidden";
    case SkipReason::ContainerForwarder:
        return "forwards a container's port";
    }
    return "";
}

std::optional<ActivePort> makeActivePort(const ParsedPort& port, const DirectoryByPid& directories,
                                         const RootByDirectory& rootsByDirectory,
                                         const BranchByRoot& branchesByRoot,
                                         const StartTimeByPid& startTimes) {
    const std::string* directory = find(directories, port.pid);
    const std::string* root = rootOf(port, directories, rootsByDirectory);
    const std::optional<std::string_view> directoryView =
        directory ? std::optional<std::string_view>(*directory) : std::nullopt;

    // A root admits the process whatever its name; the name and folder are judged only without
    // one. The port range is not looked at here, as assemble tests it before calling.
    if (!root && !isDevServerProcess(port.processName, directoryView)) {
        Logger::scanner().debug("Skipping non-project process '%s' on port %hu",
                                port.processName.c_str(), port.port);
        return std::nullopt;
    }

    ActivePort entry = labelledEntry(port, directory, root, branchesByRoot, startTimes);
    if (!root) {
        Logger::scanner().debug("Using fallback label '%s' for PID %d on port %hu",
                                entry.projectName.c_str(), port.pid, port.port);
    }
    return entry;
}

namespace {

std::vector<ActivePort> assemble(const std::vector<ParsedPort>& ports,
                                 const DirectoryByPid& directories,
                                 const StartTimeByPid& startTimes, CacheStore& cache,
                                 const BranchCommand& branchCommand, const CommandProbe& probe,
                                 std::vector<SkippedPort>* skipped) {
    RootByDirectory rootsByDirectory;
    BranchByRoot branchesByRoot;

    // Every look-up in a folder runs under the folder deadline: a folder that
    // does not answer costs only its own processes their project, and later
    // scans give up on it at once until the stuck look-up returns.
    FolderLookups& lookups = lookupsOf(branchCommand);
    const double deadline = branchCommand.folderDeadlineSeconds;
    std::set<std::string> unanswered;
    // Folders (and their roots) whose stat walk answered in this scan.
    std::set<std::string> answeredNow;
    // Read once per scan, when the first folder is looked up.
    std::optional<std::set<std::string>> runningStats;
    auto giveUp = [&](const std::string& folder, FolderAnswer answer) {
        Logger::scanner().debug("Folder '%s' %s: its processes are listed outside any project",
                                folder.c_str(), describe(answer));
        unanswered.insert(folder);
    };
    for (const auto& [pid, directory] : directories) {
        if (rootsByDirectory.count(directory) != 0 || unanswered.count(directory) != 0) {
            continue;
        }
        GitRoot root;
        if (auto cached = cache.cachedGitRoot(directory)) {
            root = std::move(*cached);
        } else {
            // The stats are made by a child process: should the folder not
            // answer, the child is left in the kernel, not a thread of ours,
            // and no other is started while it is there.
            if (!runningStats) {
                runningStats = runningCommandsOf(statTool());
            }
            if (!lookups.isHung(directory) &&
                runningStats->count(gitRootStatCommand(directory, statTool())) != 0) {
                giveUp(directory, FolderAnswer::StillHung);
                continue;
            }
            auto found = lookups.run<std::optional<GitRoot>>(
                {directory}, deadline,
                [directory, stop = branchCommand.stop]() -> std::optional<GitRoot> {
                    // A local disk answers: its stats are made here, with no
                    // child to start (the thread still has its deadline).
                    if (!mayStopAnswering(directory)) {
                        return std::optional<GitRoot>(std::in_place, findGitRoot(directory));
                    }
                    return findGitRootInChild(directory, statTool(), kFolderChildTimeoutSeconds,
                                              stop);
                },
                branchCommand.stop);
            if (found.value && !*found.value) {
                // stat itself failed: nothing known, nothing kept.
                continue;
            }
            if (!found.value) {
                giveUp(directory, found.answer);
                continue;
            }
            root = std::move(**found.value);
            cache.storeGitRoot(directory, root);
            answeredNow.insert(directory);
            if (root) {
                answeredNow.insert(*root);
            }
        }
        if (!root) {
            continue;
        }
        if (unanswered.count(*root) != 0) {
            unanswered.insert(directory);
            continue;
        }
        if (branchesByRoot.count(*root) == 0) {
            // The files behind a cached answer are looked at under the
            // deadline too (where the kernel reports no changes: network and
            // FUSE file systems, the very ones that stop answering). A stat
            // child asks them first, so a folder that stopped answering since
            // the last scan holds that child rather than a thread of ours.
            FolderAnswer checkAnswer = FolderAnswer::Answered;
            auto check = [&](std::shared_ptr<const HeadWatch> watch) {
                // A local disk answers: checked here, as it always was.
                if (!mayStopAnswering(*root)) {
                    return watch->unchanged();
                }
                auto checked = lookups.run<bool>(
                    {*root}, deadline,
                    [watch = std::move(watch), stop = branchCommand.stop] {
                        return pathsAnswerInChild(watch->paths(), statTool(),
                                                  kFolderChildTimeoutSeconds, stop) &&
                               watch->unchanged();
                    },
                    branchCommand.stop);
                checkAnswer = checked.answer;
                return checked.value.value_or(false);
            };
            std::optional<std::string> branch =
                cache.cachedBranch(*root, kBranchMaxAgeSeconds, check);
            if (!branch) {
                // git may run for its own time limit before the folder counts
                // as hung.
                auto resolved = lookups.run<ResolvedBranch>(
                    {*root}, deadline + std::max(0.0, branchCommand.timeoutSeconds),
                    [root = *root, git = branchCommand.git, timeout = branchCommand.timeoutSeconds,
                     stop = branchCommand.stop] { return resolveBranch(root, git, timeout, stop); },
                    branchCommand.stop);
                if (!resolved.value) {
                    giveUp(*root,
                           checkAnswer != FolderAnswer::Answered ? checkAnswer : resolved.answer);
                    unanswered.insert(directory);
                    continue;
                }
                branch = resolved.value->branch;
                cache.storeBranch(*root, std::move(resolved.value->branch),
                                  std::move(resolved.value->watch),
                                  std::move(resolved.value->sources));
            }
            branchesByRoot.emplace(*root, std::move(*branch));
        }
        rootsByDirectory.emplace(directory, *root);
    }

    std::set<std::string> liveDirectories;
    for (const auto& [pid, directory] : directories) {
        liveDirectories.insert(directory);
    }
    std::set<std::string> liveRootPaths;
    for (const auto& [directory, root] : rootsByDirectory) {
        liveRootPaths.insert(root);
    }
    cache.prune(liveDirectories, liveRootPaths);

    std::vector<ActivePort> entries;
    entries.reserve(ports.size());
    std::set<std::int32_t> livePids;
    for (const ParsedPort& port : ports) {
        std::optional<SkipReason> reason;
        if (!isServerPort(port.port)) {
            reason = SkipReason::OutsidePortRange;
        } else if (auto entry = makeActivePort(port, directories, rootsByDirectory, branchesByRoot,
                                               startTimes)) {
            if (probe.enabled) {
                addCommand(*entry, directories, rootsByDirectory, cache, probe, branchCommand,
                           unanswered, answeredNow);
                livePids.insert(entry->pid);
            }
            entries.push_back(std::move(*entry));
        } else {
            reason = SkipReason::NotAProject;
        }
        if (reason && skipped) {
            skipped->push_back(
                SkippedPort{labelledEntry(port, find(directories, port.pid),
                                          rootOf(port, directories, rootsByDirectory),
                                          branchesByRoot, startTimes),
                            port.processName, *reason});
        }
    }
    cache.pruneCommands(livePids);
    return entries;
}

} // namespace

std::vector<ActivePort> buildActivePorts(const std::vector<ParsedPort>& ports,
                                         const DirectoryByPid& directories,
                                         const StartTimeByPid& startTimes, CacheStore& cache,
                                         const BranchCommand& branchCommand,
                                         const CommandProbe& probe) {
    return assemble(ports, directories, startTimes, cache, branchCommand, probe, nullptr);
}

std::vector<ActivePort> buildActivePorts(const std::vector<ParsedPort>& ports,
                                         const DirectoryByPid& directories,
                                         const StartTimeByPid& startTimes, CacheStore& cache,
                                         const BranchCommand& branchCommand,
                                         std::vector<SkippedPort>& skipped,
                                         const CommandProbe& probe) {
    // Skipped sockets are appended, so whatever the caller's vector already holds stays in front.
    return assemble(ports, directories, startTimes, cache, branchCommand, probe, &skipped);
}

std::vector<ActivePort> buildActivePorts(const std::vector<ParsedPort>& ports,
                                         const DirectoryByPid& directories,
                                         const StartTimeByPid& startTimes) {
    // The empty braces give a stop token with no source behind it, so a stop is never requested
    // through it.
    return buildActivePorts(ports, directories, startTimes, CacheStore::shared(),
                            BranchCommand{ToolPaths::resolve().git, kBranchTimeoutSeconds, {}});
}

} // namespace berthline
