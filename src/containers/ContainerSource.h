#pragma once

#include "containers/ContainerApi.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace berthline {

// How old the engines' last answer may be before it is asked for again, even
// though the forwarders' sockets look the same.
inline constexpr double kContainerAnswerMaxAgeSeconds = 30.0;

// One running container with its run, and the engine that listed it.
struct ListedContainer {
    EngineContainer container;
    ContainerRun run;
    std::string engineSocket;

    bool operator==(const ListedContainer&) const = default;
};

// What the engines said at their last answer.
struct ContainerView {
    bool answered = false; // at least one engine answered its list well
    std::vector<ListedContainer> containers;
};

// The listening sockets that containers may stand behind (held by an
// engine's forwarder, or by an owner that cannot be read), as (port, inode),
// sorted: the engines are asked again only when these change.
using ForwarderSockets = std::vector<std::pair<std::uint16_t, std::uint64_t>>;

// The running containers of every reachable engine, asked for only when the
// forwarders' sockets have changed since the last answer or that answer is
// 30 s old. Each container's run (its StartedAt) is inspected once per id and
// set of sockets, then kept. An engine that fails or answers badly leaves its
// containers out of that answer, and is logged once until it answers well.
// Starts no process, service or thread. Thread-safe.
class ContainerSource {
public:
    struct Options {
        // The engine sockets to try; empty: engineSocketCandidates().
        std::function<std::vector<std::string>()> candidates;
        HttpLimits limits;
        std::function<std::chrono::steady_clock::time_point()> now;
    };

    ContainerSource();
    explicit ContainerSource(Options options);

    static ContainerSource& shared();

    // The candidates that are unix sockets now: one stat each, no connect.
    std::vector<std::string> presentEngines() const;

    // The containers behind `sockets` (see above); with no engine present,
    // an unanswered view at no cost. Shared: an unchanged answer is not copied.
    std::shared_ptr<const ContainerView> view(const ForwarderSockets& sockets);

    // How many API requests this source has sent, for benchmarks and tests.
    long requestCount() const;

private:
    struct KeptRun {
        std::vector<std::uint64_t> inodes;
        ContainerRun run;
    };

    std::chrono::steady_clock::time_point now() const;
    void logOutcome(const std::string& engine, const std::string& error);

    Options _options;
    mutable std::mutex _lock;
    std::optional<ForwarderSockets> _lastSockets;
    std::vector<std::string> _lastEngines;
    std::chrono::steady_clock::time_point _answeredAt{};
    std::shared_ptr<const ContainerView> _view = std::make_shared<ContainerView>();
    // The environment's candidates, read once: it does not change under us.
    std::vector<std::string> _defaultCandidates;
    std::map<std::string, KeptRun> _runs;             // by container id
    std::map<std::string, std::string> _engineErrors; // the error last logged, by engine
    long _requests = 0;
};

} // namespace berthline
