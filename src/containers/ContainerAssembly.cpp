/*
 * Puts the servers that run in containers into a port scan in place of the engine processes that
 * listen for them. take() sorts the scan's records into forwarders and plain processes, asks the
 * container source about the remaining sockets and builds an entry for each published port.
 * merge() then works the resulting pass into the finished listing, so it has to come after take().
 * When no engine can be asked or the sockets cannot be read, the records stay as they were and the
 * forwarders' PIDs are handed on to be marked.
 */
#include "containers/ContainerAssembly.h"

#include "enrichment/GitRoots.h"
#include "scanning/ListeningSockets.h"
#include "scanning/Logger.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <map>
#include <memory>
#include <set>

namespace berthline {

namespace {

// Full command names (as /proc's comm gives them, up to 15 characters).
constexpr std::array<std::string_view, 11> kEngineProcessNames = {
    "docker-proxy", "rootlessport", "rootlessport-ch", "dockerd", "rootlesskit", "pasta",
    "slirp4netns",  "conmon",       "containerd",      "podman",  "pasta.avx2"};

} // namespace

bool isContainerEngineProcess(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    // Exactly 15 characters, which is all that comm keeps: "containerd-shim-runc-v2" appears there
    // as "containerd-shim". Comparing the prefix also accepts the longer spelling.
    if (name.substr(0, 15) == "containerd-shim") {
        return true;
    }
    for (std::string_view known : kEngineProcessNames) {
        // "docker-proxy" matches here; lsof's "docker-pr" needs the shortened comparison below.
        if (name == known) {
            return true;
        }
        // lsof prints at most 9 characters of a command name.
        if (name.size() == 9 && known.size() > 9 && known.substr(0, 9) == name) {
            return true;
        }
    }
    return false;
}

ContainerAssembly::ContainerAssembly(ContainerSource& source, Seams seams)
    : _source(source)
    , _seams(std::move(seams)) {}

ContainerAssembly& ContainerAssembly::shared() {
    // Built at the first call and kept for the life of the process, so the branch cache carries
    // over from one scan to the next.
    static ContainerAssembly assembly(ContainerSource::shared());
    return assembly;
}

SocketTable ContainerAssembly::readSocketTable() {
    // A reader supplied in the seams replaces the system's socket table entirely.
    if (_seams.readSocketTable) {
        return _seams.readSocketTable();
    }
    return readListeningSocketTable(_sockDiag);
}

namespace {

// The branch of the repository that holds `folder`, through `cache`.
std::optional<std::pair<std::string, std::string>>
rootAndBranch(const std::string& folder, CacheStore& cache, const BranchCommand& command) {
    GitRoot root;
    // Two levels of absence: no cached value means the folder was not looked up yet, while a
    // cached empty root means it is known to lie in no repository and is not searched again.
    if (auto cached = cache.cachedGitRoot(folder)) {
        root = std::move(*cached);
    } else {
        root = findGitRoot(folder);
        cache.storeGitRoot(folder, root);
    }
    if (!root) {
        return std::nullopt;
    }
    std::optional<std::string> branch = cache.cachedBranch(*root, kBranchMaxAgeSeconds);
    if (!branch) {
        ResolvedBranch resolved =
            resolveBranch(*root, command.git, command.timeoutSeconds, command.stop);
        // Copied, not moved, because the result is moved into the cache on the next line.
        branch = resolved.branch;
        cache.storeBranch(*root, std::move(resolved.branch), std::move(resolved.watch),
                          std::move(resolved.sources));
    }
    return std::pair(*root, std::move(*branch));
}

} // namespace

ContainerAssembly::Pass ContainerAssembly::take(std::vector<ParsedPort>& ports,
                                                const BranchCommand& branchCommand,
                                                const std::vector<ListeningSocket>* known) {
    Pass pass;
    // Collected by PID, so that one record with an engine's name marks all records of that
    // process.
    std::set<std::int32_t> forwarderPids;
    bool anyForwarder = false;
    for (const ParsedPort& port : ports) {
        if (isContainerEngineProcess(port.processName)) {
            forwarderPids.insert(port.pid);
            anyForwarder = true;
        }
    }
    // This and the two later early returns leave `ports` untouched and give back only PIDs, which
    // merge() uses to mark the rows.
    if (_source.presentEngines().empty()) {
        // No engine to ask: a forwarder's row stays, but is never signalled.
        pass.engineHeldPids.assign(forwarderPids.begin(), forwarderPids.end());
        return pass;
    }

    // Held to the end of the pass, since the socket reader and the branch cache are shared by all
    // callers of this object.
    std::lock_guard lock(_lock);
    SocketTable table;
    if (known) {
        // Sockets the caller has already read spare a second reading of the table.
        table.sockets = *known;
    } else {
        table = readSocketTable();
    }
    if (table.error) {
        pass.engineHeldPids.assign(forwarderPids.begin(), forwarderPids.end());
        return pass;
    }
    // Ports a plain process holds are its own; every other listening socket in
    // the server range may stand for a container.
    // By port number: a scan runs this for every socket of the machine.
    auto ownPorts = std::make_unique<std::bitset<65536>>();
    for (const ParsedPort& port : ports) {
        if (!forwarderPids.contains(port.pid)) {
            ownPorts->set(port.port);
        }
    }
    ForwarderSockets sockets;
    // Holds every server port in the table, including those of plain processes; `sockets` gets
    // only the ports that may belong to a container.
    auto listening = std::make_unique<std::bitset<65536>>();
    for (const ListeningSocket& socket : table.sockets) {
        if (isServerPort(socket.port)) {
            listening->set(socket.port);
            if (!ownPorts->test(socket.port)) {
                sockets.emplace_back(socket.port, socket.inode);
            }
        }
    }
    // Sorted and without repeats, so the source is given the same list whatever order the table
    // came in.
    std::sort(sockets.begin(), sockets.end());
    sockets.erase(std::unique(sockets.begin(), sockets.end()), sockets.end());

    const std::shared_ptr<const ContainerView> shared = _source.view(sockets);
    const ContainerView& view = *shared;
    if (!view.answered) {
        pass.engineHeldPids.assign(forwarderPids.begin(), forwarderPids.end());
        return pass;
    }

    std::set<std::string> liveFolders;
    std::set<std::string> liveRoots;
    // Ports that already have an entry: if two containers claim 8080, the first one listed gets
    // it.
    std::bitset<65536> containerPorts;
    for (const ListedContainer& listed : view.containers) {
        std::string branch;
        std::vector<std::string> folders;
        // The Compose folder is the better sign of the project, so bind mounts are considered only
        // without it.
        if (!listed.container.workingDir.empty()) {
            folders.push_back(listed.container.workingDir);
        } else {
            folders = listed.container.bindSources;
        }
        // The first folder inside a repository decides the branch, and those after it are not
        // looked up. If none is, the branch stays empty and the container is still listed.
        for (const std::string& folder : folders) {
            liveFolders.insert(folder);
            if (auto found = rootAndBranch(folder, _branches, branchCommand)) {
                liveRoots.insert(found->first);
                branch = std::move(found->second);
                break;
            }
        }
        for (std::uint16_t port : listed.container.ports) {
            // Nothing listens there (a port the engine could not bind), or a
            // plain process holds it: no container entry.
            if (!listening->test(port) || ownPorts->test(port) || containerPorts.test(port)) {
                continue;
            }
            containerPorts.set(port);
            ActivePort entry;
            entry.port = port;
            entry.pid = listed.run.pid;
            // Port and PID together, as in "5432-8123"; the forwarders' records below use the same
            // form.
            entry.id = std::to_string(port) + "-" + std::to_string(listed.run.pid);
            entry.projectName = listed.container.project;
            entry.branch = branch;
            entry.startTime = listed.run.startedAt;
            entry.container = listed.container.service;
            entry.containerId = listed.container.id;
            entry.engineSocket = listed.engineSocket;
            pass.entries.push_back(std::move(entry));
        }
    }
    // Runs after the loop, when the folders and roots still in use are all known. A pass that
    // ended early never gets here, so a silent engine does not empty the cache.
    _branches.prune(liveFolders, liveRoots);
    // merge() walks these entries once from front to back and relies on this order.
    std::sort(pass.entries.begin(), pass.entries.end(),
              [](const ActivePort& a, const ActivePort& b) { return a.port < b.port; });

    // A forwarder is never a server of its own: out of the records, whether
    // or not a container stands behind its port.
    if (anyForwarder) {
        std::vector<ParsedPort> kept;
        kept.reserve(ports.size());
        for (ParsedPort& port : ports) {
            // Tested by PID, like the own ports above, so each record is treated the same way in
            // both places.
            if (forwarderPids.contains(port.pid)) {
                SkippedPort skipped;
                skipped.entry.id = std::to_string(port.port) + "-" + std::to_string(port.pid);
                skipped.entry.port = port.port;
                skipped.entry.pid = port.pid;
                skipped.entry.projectName = port.processName;
                skipped.entry.engineHeld = true;
                skipped.processName = port.processName;
                skipped.reason = SkipReason::ContainerForwarder;
                pass.forwarders.push_back(std::move(skipped));
            } else {
                kept.push_back(std::move(port));
            }
        }
        // The caller's list changes only here, once the engine has answered.
        ports = std::move(kept);
    }
    return pass;
}

// Moves the entries and forwarders out of `pass`, so a pass can be merged only once.
void ContainerAssembly::merge(Pass& pass, std::vector<ActivePort>& entries,
                              std::vector<SkippedPort>* skipped) {
    if (!pass.engineHeldPids.empty()) {
        for (ActivePort& entry : entries) {
            if (std::find(pass.engineHeldPids.begin(), pass.engineHeldPids.end(), entry.pid) !=
                pass.engineHeldPids.end()) {
                entry.engineHeld = true;
            }
        }
    }
    if (skipped) {
        // Without a list for skipped ports the forwarders are simply not reported.
        for (SkippedPort& forwarder : pass.forwarders) {
            skipped->push_back(std::move(forwarder));
        }
    }
    if (pass.entries.empty()) {
        return;
    }
    // Each container entry goes before the first entry on a higher port, so
    // that the listing's own order stays as it was.
    std::vector<ActivePort> merged;
    merged.reserve(entries.size() + pass.entries.size());
    std::size_t next = 0;
    for (ActivePort& entry : entries) {
        // With entries on 3000 and 8080, a container on 5432 lands between them. On an equal port
        // the existing entry goes first, as the comparison is strict.
        while (next < pass.entries.size() && pass.entries[next].port < entry.port) {
            merged.push_back(std::move(pass.entries[next++]));
        }
        merged.push_back(std::move(entry));
    }
    // What is left belongs after the last existing entry, or is the whole listing when there was
    // none.
    while (next < pass.entries.size()) {
        merged.push_back(std::move(pass.entries[next++]));
    }
    entries = std::move(merged);
}

} // namespace berthline
