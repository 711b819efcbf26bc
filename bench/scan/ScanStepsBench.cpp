// The in-process steps of a scan, to show what a scan costs beyond its
// commands: parsing the two lookups' output for 20 processes, and the
// assembly of 20 entries in 10 repositories with a warm cache (no walk, no
// git, no command line read), with the framework detection off (0) and on (1).
// Google Benchmark.
#include "enrichment/EntryAssembly.h"
#include "enrichment/StartTimes.h"
#include "enrichment/WorkingDirectories.h"
#include "scanning/ListeningSockets.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace berthline;

namespace {

constexpr int kProcesses = 20;
constexpr int kRepositories = 10;

// Stands still, so cached branches never age during a run.
class FixedClock final : public Clock {
public:
    TimePoint now() const override { return SystemClock::from_time_t(1'700'000'000); }
};

std::string cwdOutput(const std::string& base) {
    std::string out;
    for (int i = 0; i < kProcesses; ++i) {
        out += fmt::format("p{}\nfcwd\nn{}/project-{}{}\n", 1000 + i, base, i % kRepositories,
                           i % 2 ? "/web" : "");
    }
    return out;
}

std::string psOutput() {
    std::string out;
    for (int i = 0; i < kProcesses; ++i) {
        out += fmt::format("  {} Tue Mar  5 10:11:{} 2024\n", 1000 + i, 10 + i);
    }
    return out;
}

void parseWorkingDirectoryOutput(benchmark::State& state) {
    const std::string output = cwdOutput("/home/ana/src");
    for (auto _ : state) {
        benchmark::DoNotOptimize(parseWorkingDirectories(output));
    }
}
BENCHMARK(parseWorkingDirectoryOutput);

void parseStartTimeOutput(benchmark::State& state) {
    const std::string output = psOutput();
    for (auto _ : state) {
        benchmark::DoNotOptimize(parseStartTimes(output));
    }
}
BENCHMARK(parseStartTimeOutput);

void assembleWithWarmCache(benchmark::State& state) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "berthline-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        state.SkipWithError("no temp folder");
        return;
    }
    const fs::path base = fs::canonical(pattern);
    for (int r = 0; r < kRepositories; ++r) {
        fs::create_directories(base / ("project-" + std::to_string(r)) / ".git");
        fs::create_directories(base / ("project-" + std::to_string(r)) / "web");
    }
    std::vector<ParsedPort> ports;
    for (int i = 0; i < kProcesses; ++i) {
        ports.push_back({static_cast<std::uint16_t>(3000 + i), 1000 + i, "node"});
    }
    // Each process's command line, as /proc would give it.
    for (int i = 0; i < kProcesses; ++i) {
        const fs::path procDir = base / "proc" / std::to_string(1000 + i);
        fs::create_directories(procDir);
        std::ofstream(procDir / "cmdline")
            << "node" << '\0'
            << (base / ("project-" + std::to_string(i % kRepositories)) / "node_modules/.bin/vite")
                   .string()
            << '\0';
    }
    const CommandProbe probe{state.range(0) != 0, (base / "proc").string()};
    const DirectoryByPid directories = parseWorkingDirectories(cwdOutput(base.string()));
    const StartTimeByPid startTimes = parseStartTimes(psOutput());
    FixedClock clock;
    CacheStore cache(clock);
    // /bin/echo stands in for git: it answers, and the cache keeps the answer.
    const BranchCommand git{"/bin/echo", 5.0, {}};
    const auto first = buildActivePorts(ports, directories, startTimes, cache, git, probe);
    if (probe.enabled && (first.empty() || first.front().framework != "Vite")) {
        state.SkipWithError("the framework was not found");
    } else {
        for (auto _ : state) {
            benchmark::DoNotOptimize(
                buildActivePorts(ports, directories, startTimes, cache, git, probe));
        }
    }
    if (base.filename().string().rfind("berthline-bench-", 0) == 0) {
        fs::remove_all(base);
    }
}
BENCHMARK(assembleWithWarmCache)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
