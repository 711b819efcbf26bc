#pragma once

#include "containers/UnixHttp.h"
#include "scanning/Clock.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace berthline {

// The API version asked for: Docker 20.10 and Podman 4 both serve it.
inline constexpr std::string_view kEngineApiPrefix = "/v1.40";

// One running container as the engine's list gives it.
struct EngineContainer {
    std::string id;
    std::string name;       // without its leading '/'
    std::string project;    // com.docker.compose.project, else the name
    std::string service;    // com.docker.compose.service, else the name
    std::string workingDir; // com.docker.compose.project.working_dir; empty without it
    std::vector<std::string> bindSources; // the Source of each bind mount, in order
    std::vector<std::uint16_t> ports;     // published TCP ports on the host, each once, ascending

    bool operator==(const EngineContainer&) const = default;
};

// What the engine's inspect says of one container's run.
struct ContainerRun {
    bool running = false;
    std::int32_t pid = 0;  // its main process as the host sees it; 0 when not running
    TimePoint startedAt{}; // State.StartedAt
    std::string startedAtText;

    bool operator==(const ContainerRun&) const = default;
};

// The containers of a GET /containers/json answer. Entries without an id or
// of another shape are skipped; nothing for a document that is not a list.
// Published ports outside 1024-49151 and non-TCP ones are left out.
std::optional<std::vector<EngineContainer>> parseContainerList(std::string_view body);

// The run of a GET /containers/{id}/json answer; nothing when its State or
// StartedAt is missing or malformed.
std::optional<ContainerRun> parseContainerInspect(std::string_view body);

// An RFC 3339 time with up to nine fraction digits and a Z or a ±hh:mm offset.
std::optional<TimePoint> parseRfc3339(std::string_view text);

// True for a container id the engines hand out (hex digits, 12 to 64 of them):
// nothing else is ever put into a request path.
bool isContainerId(std::string_view id);

// The requests, on the engine at `socketPath`. Each is bounded by `limits`.
struct ContainerListAnswer {
    std::vector<EngineContainer> containers;
    std::string error; // empty when the engine answered well
};
ContainerListAnswer listContainers(const std::string& socketPath, HttpLimits limits = {});

struct ContainerInspectAnswer {
    std::optional<ContainerRun> run;
    bool missing = false; // 404: no such container
    std::string error;
};
ContainerInspectAnswer inspectContainer(const std::string& socketPath, std::string_view id,
                                        HttpLimits limits = {});

// The engine sockets to try, in order, from the environment: $DOCKER_HOST
// (unix:// only), /var/run/docker.sock, $XDG_RUNTIME_DIR/docker.sock and
// $XDG_RUNTIME_DIR/podman/podman.sock; each once.
std::vector<std::string> engineSocketCandidates();

// The path of a unix:// address; nothing for any other scheme.
std::optional<std::string> unixSocketPath(std::string_view dockerHost);

} // namespace berthline
