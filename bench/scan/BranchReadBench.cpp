// bench_branch_read: what one branch costs, read from the repository's files
// against one `git rev-parse --abbrev-ref HEAD` run, measured in one run.
//
//   bench_branch_read [--reads N] [--runs M]
//
// Makes two repositories with git in a fresh temp folder (one plain, one
// linked worktree) and times, per repository:
//   - the check a scan makes while HEAD is unchanged (one stat, two for a
//     worktree's .git file), N times;
//   - the same check through the kernel's change reports on all the files
//     the answer came from (one read of the reports), N times;
//   - a full read of the branch from the files (as after a switch), N times;
//   - git rev-parse --abbrev-ref HEAD, M runs, wall time and processor time
//     of this process and git together.
// Prints one JSON object with microseconds per operation and the ratios.
#include "enrichment/BranchFiles.h"
#include "enrichment/BranchLookup.h"
#include "enrichment/ChangeEvents.h"
#include "scanning/ProcessRunner.h"
#include "scanning/TextParsing.h"
#include "scanning/ToolPaths.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace berthline;

namespace {

namespace fs = std::filesystem;

double cpuMicroseconds() {
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        if (::getrusage(who, &usage) == 0) {
            for (const timeval& t : {usage.ru_utime, usage.ru_stime}) {
                total += static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec);
            }
        }
    }
    return total;
}

struct Cost {
    double wallUs = 0;
    double cpuUs = 0;
};

template <typename Work>
Cost timed(int times, Work work) {
    const double cpuBefore = cpuMicroseconds();
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < times; ++i) {
        work();
    }
    Cost cost;
    cost.wallUs =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started)
            .count() /
        times;
    cost.cpuUs = (cpuMicroseconds() - cpuBefore) / times;
    return cost;
}

bool git(const std::string& tool, std::vector<std::string> args) {
    args.insert(args.begin(), {"-c", "user.name=Bench", "-c", "user.email=bench@example.invalid"});
    return runWithTimeout(tool, args, std::nullopt, 30.0).succeeded();
}

std::string costJson(const Cost& c) {
    char text[96];
    std::snprintf(text, sizeof text, "{\"wallUs\": %.2f, \"cpuUs\": %.2f}", c.wallUs, c.cpuUs);
    return text;
}

int usage() {
    std::fputs("usage: bench_branch_read [--reads N] [--runs M]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    restoreDefaultChildSignal();
    int reads = 20000;
    int runs = 50;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--reads" || arg == "--runs") && i + 1 < argc) {
            auto value = parseInt32(argv[++i]);
            if (!value || *value < 1 || *value > 10'000'000) {
                return usage();
            }
            (arg == "--reads" ? reads : runs) = *value;
        } else {
            return usage();
        }
    }

    const std::string tool = ToolPaths::resolve().git;
    std::string pattern = (fs::temp_directory_path() / "berthline-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path scratch = pattern;
    const fs::path repo = scratch / "shop";
    const fs::path worktree = scratch / "shop-side";
    const bool made =
        git(tool, {"init", "-q", "-b", "feature/bench", repo.string()}) &&
        git(tool, {"-C", repo.string(), "commit", "-q", "--allow-empty", "-m", "one"}) &&
        git(tool, {"-C", repo.string(), "worktree", "add", "-q", "-b", "side", worktree.string()});

    std::string out = "{";
    int status = 0;
    if (!made) {
        std::fputs("cannot make the repositories with git\n", stderr);
        status = 1;
    }
    for (const fs::path& root : {repo, worktree}) {
        if (!made) {
            break;
        }
        const std::string path = root.string();
        const BranchReading reading = readBranchFromFiles(path);
        const std::string gitSays = lookupBranch(path, tool);
        if (!reading.branch || *reading.branch != gitSays) {
            std::fprintf(stderr, "%s: files say %s, git says %s\n", path.c_str(),
                         reading.branch ? reading.branch->c_str() : "(ask git)", gitSays.c_str());
            status = 1;
        }
        bool unchanged = true;
        const Cost check =
            timed(reads, [&] { unchanged = unchanged && reading.watch.unchanged(); });
        // What an answer older than its maximum age costs when nothing moved:
        // a stat of every file it came from instead of a read.
        const Cost sourcesCheck =
            timed(reads, [&] { unchanged = unchanged && reading.sources.unchanged(); });
        // What a scan pays where the kernel reports changes: one read of the
        // reports, for every file the answer came from.
        ChangeEvents events;
        const auto ticket = events.watch(reading.sources.paths());
        if (!ticket) {
            std::fprintf(stderr, "%s: its files cannot be watched here\n", path.c_str());
            status = 1;
        }
        const Cost reportsCheck = timed(reads, [&] {
            events.collect();
            unchanged = unchanged && ticket && !ticket->changed();
        });
        const Cost read = timed(reads, [&] { (void)readBranchFromFiles(path); });
        const Cost run = timed(runs, [&] { (void)lookupBranch(path, tool); });
        char ratios[256];
        std::snprintf(ratios, sizeof ratios,
                      "\"readOverGitCpu\": %.5f, \"readOverGitWall\": %.5f, "
                      "\"checkOverGitCpu\": %.6f, \"sourcesCheckOverReadCpu\": %.4f",
                      read.cpuUs / run.cpuUs, read.wallUs / run.wallUs, check.cpuUs / run.cpuUs,
                      sourcesCheck.cpuUs / read.cpuUs);
        out += std::string(out.size() > 1 ? ",\n " : "\n ") + "\"" +
               (root == repo ? "repository" : "worktree") + "\": {\"branch\": \"" + gitSays +
               "\", \"watchedFiles\": " + std::to_string(reading.watch.paths().size()) +
               ", \"unchangedCheck\": " + costJson(check) +
               ", \"sourceFiles\": " + std::to_string(reading.sources.paths().size()) +
               ", \"sourcesCheck\": " + costJson(sourcesCheck) +
               ", \"reportsCheck\": " + costJson(reportsCheck) +
               ", \"readFromFiles\": " + costJson(read) + ", \"gitRevParse\": " + costJson(run) +
               ", " + ratios + "}";
        if (!unchanged) {
            status = 1;
        }
    }
    out += "\n}\n";
    std::fputs(out.c_str(), stdout);
    if (fs::path(pattern).filename().string().rfind("berthline-bench-", 0) == 0) {
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
    }
    return status;
}
