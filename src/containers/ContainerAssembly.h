#pragma once

#include "containers/ContainerSource.h"
#include "enrichment/CacheStore.h"
#include "enrichment/EntryAssembly.h"
#include "scanning/ParsedPort.h"
#include "scanning/SocketTable.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace berthline {

// True for the processes that hold a published port for a container, or run
// a container engine: docker-proxy, rootlessport, dockerd, rootlesskit,
// pasta, slirp4netns, conmon, containerd (and its shims), podman. Also for
// the names lsof cuts to 9 characters. Such a process is never a server of
// its own, and is never signalled.
bool isContainerEngineProcess(std::string_view processName);

// The container-aware step of a scan. Before the entries are assembled it
// takes the forwarders' ports out of the scan's records; after, it adds one
// entry per published port of each running container that something listens
// on, labelled with its Compose project (or name), service and branch.
class ContainerAssembly {
public:
    struct Seams {
        // The kernel's listening sockets; empty: sock_diag (or /proc).
        std::function<SocketTable()> readSocketTable;
    };

    explicit ContainerAssembly(ContainerSource& source, Seams seams = {});

    static ContainerAssembly& shared();

    // What one scan's step found.
    struct Pass {
        std::vector<ActivePort> entries;          // the containers' entries, by port
        std::vector<SkippedPort> forwarders;      // forwarders' ports left out
        std::vector<std::int32_t> engineHeldPids; // kept, but never to be signalled
    };

    // Takes the forwarders' records out of `ports` when an engine answered
    // (else leaves them, naming their pids in the pass), and builds the
    // containers' entries. `sockets` are the kernel's listening sockets when
    // the scan read them (else they are read here). Cheap when nothing
    // changed: no request. Never fails.
    Pass take(std::vector<ParsedPort>& ports, const BranchCommand& branchCommand,
              const std::vector<ListeningSocket>* sockets = nullptr);

    // Adds the pass's entries to `entries` in port order and marks the
    // engine-held ones.
    static void merge(Pass& pass, std::vector<ActivePort>& entries,
                      std::vector<SkippedPort>* skipped);

private:
    SocketTable readSocketTable();

    ContainerSource& _source;
    Seams _seams;
    std::mutex _lock;
    KeptSockDiag _sockDiag;
    CacheStore _branches;
};

} // namespace berthline
