// The container step's cost, in one process on one machine state (the
// engine and servers that containers_bench.py started):
//   steady      N native scans with the container step against N without,
//               alternating in rounds; the CPU time of each, and how many API
//               requests the steady scans with containers sent
//   list        N API lists of running containers through our client, and N
//               runs of `docker ps` as whole processes
// Output: one JSON object on standard output.
#include "containers/ContainerApi.h"
#include "containers/ContainerAssembly.h"
#include "containers/ContainerSource.h"
#include "enrichment/NativePortScanner.h"
#include "scanning/ProcessRunner.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

using namespace berthline;

namespace {

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

int main(int argc, char** argv) {
    const int scans = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int lists = argc > 2 ? std::atoi(argv[2]) : 50;
    const char* host = std::getenv("DOCKER_HOST");
    const auto socket = host ? unixSocketPath(host) : std::nullopt;
    if (!socket) {
        std::fprintf(stderr, "set DOCKER_HOST=unix://<the engine's socket>\n");
        return 2;
    }

    NativePortScanner with;
    NativePortScanner without;
    without.setContainerAssembly(nullptr);
    // Warm both: the first scans walk /proc, read branches, and ask the API.
    std::size_t entriesWith = with.scan({}).entries().size();
    std::size_t entriesWithout = without.scan({}).entries().size();
    const long requestsBefore = ContainerSource::shared().requestCount();

    double cpuWith = 0;
    double cpuWithout = 0;
    constexpr int kRounds = 10;
    for (int round = 0; round < kRounds; ++round) {
        double start = cpuSeconds();
        for (int i = 0; i < scans / kRounds; ++i) {
            entriesWith = with.scan({}).entries().size();
        }
        cpuWith += cpuSeconds() - start;
        start = cpuSeconds();
        for (int i = 0; i < scans / kRounds; ++i) {
            entriesWithout = without.scan({}).entries().size();
        }
        cpuWithout += cpuSeconds() - start;
    }
    const long steadyRequests = ContainerSource::shared().requestCount() - requestsBefore;

    double apiWall = 0;
    std::size_t listed = 0;
    for (int i = 0; i < lists; ++i) {
        const double start = wallSeconds();
        listed = listContainers(*socket).containers.size();
        apiWall += wallSeconds() - start;
    }
    double psWall = 0;
    for (int i = 0; i < lists; ++i) {
        const double start = wallSeconds();
        runWithTimeout("/usr/bin/docker", {"-H", host, "ps"}, std::nullopt, 30);
        psWall += wallSeconds() - start;
    }

    const int done = scans / kRounds * kRounds;
    std::printf("{\"scans\": %d, \"entriesWith\": %zu, \"entriesWithout\": %zu,\n"
                " \"cpuPerScanWithUs\": %.1f, \"cpuPerScanWithoutUs\": %.1f, \"ratio\": %.3f,\n"
                " \"steadyApiRequests\": %ld,\n"
                " \"containersListed\": %zu, \"apiListMs\": %.3f, \"dockerPsMs\": %.3f,"
                " \"psOverApi\": %.1f}\n",
                done, entriesWith, entriesWithout, cpuWith / done * 1e6, cpuWithout / done * 1e6,
                cpuWith / cpuWithout, steadyRequests, listed, apiWall / lists * 1e3,
                psWall / lists * 1e3, psWall / apiWall);
    return 0;
}
