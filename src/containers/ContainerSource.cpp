/*
 * Finds the container engines' unix sockets, asks each for its running containers and keeps the
 * joined result, so that scans with unchanged sockets cost no request. The work happens in view():
 * it returns the kept view while sockets, engines and age allow, and otherwise lists each engine
 * again and inspects the containers whose sockets differ from those kept with their run. The kept
 * view, runs, logged errors and request count are shared between threads under one mutex, held for
 * the whole round of requests.
 */
#include "containers/ContainerSource.h"

#include "scanning/Logger.h"

#include <algorithm>
#include <set>
#include <sys/stat.h>

namespace berthline {

ContainerSource::ContainerSource()
    : ContainerSource(Options{}) {}

// _options is declared before _defaultCandidates and so is initialised first; the second
// initialiser must test _options, because the parameter has been moved from by then.
ContainerSource::ContainerSource(Options options)
    : _options(std::move(options))
    , _defaultCandidates(_options.candidates ? std::vector<std::string>{}
                                             : engineSocketCandidates()) {}

ContainerSource& ContainerSource::shared() {
    static ContainerSource source;
    return source;
}

std::chrono::steady_clock::time_point ContainerSource::now() const {
    return _options.now ? _options.now() : std::chrono::steady_clock::now();
}

std::vector<std::string> ContainerSource::presentEngines() const {
    std::vector<std::string> present;
    const std::vector<std::string> candidates =
        _options.candidates ? _options.candidates() : _defaultCandidates;
    std::set<std::pair<dev_t, ino_t>> seen;
    for (const std::string& path : candidates) {
        struct stat info {};
        // One engine reached by two names (/var/run is /run) is asked once.
        if (::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) &&
            seen.emplace(info.st_dev, info.st_ino).second) {
            present.push_back(path);
        }
    }
    return present;
}

long ContainerSource::requestCount() const {
    std::lock_guard lock(_lock);
    return _requests;
}

// Changes _engineErrors, so the caller must hold _lock, as view() does. The outcomes "a", "a",
// "b", "" log the errors a and b once each, then one recovery.
void ContainerSource::logOutcome(const std::string& engine, const std::string& error) {
    auto it = _engineErrors.find(engine);
    if (error.empty()) {
        if (it != _engineErrors.end()) {
            Logger::scanner().info("Container engine at %s answers again", engine.c_str());
            _engineErrors.erase(it);
        }
        return;
    }
    if (it == _engineErrors.end() || it->second != error) {
        Logger::scanner().error("Container engine at %s left out: %s", engine.c_str(),
                                error.c_str());
        _engineErrors.insert_or_assign(engine, error);
    }
}

std::shared_ptr<const ContainerView> ContainerSource::view(const ForwarderSockets& sockets) {
    const std::vector<std::string> engines = presentEngines();
    // Taken after presentEngines(), which reads just members fixed at construction. A second
    // caller waits here through the first one's requests, then gets the fresh view if its sockets
    // and engines match.
    std::lock_guard lock(_lock);
    if (engines.empty()) {
        // Forgetting the sockets makes the next call that finds an engine ask at once, instead of
        // taking this empty view for a recent answer.
        _lastSockets.reset();
        _view = std::make_shared<ContainerView>();
        _runs.clear();
        return _view;
    }
    const auto time = now();
    // All three must hold. With equal sockets and engines, an answer begun at second 0 is returned
    // at 29.9 and asked for again at 30.
    if (_lastSockets && *_lastSockets == sockets && _lastEngines == engines &&
        std::chrono::duration<double>(time - _answeredAt).count() < kContainerAnswerMaxAgeSeconds) {
        return _view;
    }

    // Which of the sockets stand on each port: a container whose sockets
    // changed (restarted, re-created under the same id) is inspected again.
    std::map<std::uint16_t, std::vector<std::uint64_t>> inodesByPort;
    for (const auto& [port, inode] : sockets) {
        inodesByPort[port].push_back(inode);
    }

    auto fresh = std::make_shared<ContainerView>();
    std::set<std::string> seenIds;
    for (const std::string& engine : engines) {
        ++_requests;
        ContainerListAnswer list = listContainers(engine, _options.limits);
        // A failed engine is not retried on the next call: the new view is kept like a good one,
        // until something changes or it ages. Its kept runs are dropped below, unless another
        // engine lists the same ids.
        if (!list.error.empty()) {
            logOutcome(engine, list.error);
            continue;
        }
        fresh->answered = true;
        std::string inspectError;
        for (EngineContainer& container : list.containers) {
            // An id listed by two engines belongs to the first that lists it, whose socket is kept
            // with the container.
            if (!seenIds.insert(container.id).second) {
                continue;
            }
            // Follows the order of container.ports: ports 8080 and 443 with the sockets (443, 11)
            // and (8080, 21) give {21, 11}.
            std::vector<std::uint64_t> inodes;
            for (std::uint16_t port : container.ports) {
                if (auto it = inodesByPort.find(port); it != inodesByPort.end()) {
                    inodes.insert(inodes.end(), it->second.begin(), it->second.end());
                }
            }
            std::optional<ContainerRun> run;
            if (auto kept = _runs.find(container.id);
                kept != _runs.end() && kept->second.inodes == inodes) {
                run = kept->second.run;
            } else {
                ++_requests;
                ContainerInspectAnswer answer =
                    inspectContainer(engine, container.id, _options.limits);
                // A container that stopped between the list and the inspection is left out without
                // an error.
                if (answer.run && answer.run->running) {
                    run = answer.run;
                    _runs.insert_or_assign(container.id, KeptRun{inodes, *run});
                } else if (!answer.error.empty()) {
                    inspectError = answer.error;
                }
            }
            if (run) {
                fresh->containers.push_back(
                    ListedContainer{std::move(container), std::move(*run), engine});
            }
        }
        logOutcome(engine, inspectError.empty() ? "" : "inspect failed: " + inspectError);
    }
    // Runs of containers no engine lists any more are dropped.
    std::erase_if(_runs, [&seenIds](const auto& pair) { return !seenIds.contains(pair.first); });

    _lastSockets = sockets;
    _lastEngines = engines;
    // The time from before the requests, so a slow answer ages from when it was asked for.
    _answeredAt = time;
    _view = fresh;
    return fresh;
}

} // namespace berthline
