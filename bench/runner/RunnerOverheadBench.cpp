// Runs /bin/true through runWithTimeout and through a bare posix_spawn +
// waitpid, interleaved in the same run, and prints the medians and their ratio.
//   bench_runner_overhead [iterations]
#include "scanning/ProcessRunner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

// Each sample spans one child from before its launch until its end has been collected, so both
// paths are timed over the same work. Main discards some warm-up pairs, gathers one sample per
// path in each iteration and compares the medians. A failed spawn or an unsuccessful runner result
// aborts the program instead of entering the samples.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double microsecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double bareSpawn(const char* path) {
    auto start = Clock::now();
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(path), nullptr};
    if (posix_spawn(&pid, path, nullptr, nullptr, argv, environ) != 0) {
        std::abort();
    }
    int status = 0;
    // Waiting puts the child's whole run inside the measured time and reaps it, so zombies don't
    // pile up over the iterations.
    waitpid(pid, &status, 0);
    return microsecondsSince(start);
}

double throughRunner(const char* path) {
    auto start = Clock::now();
    auto result = berthline::runWithTimeout(path, {}, std::nullopt, 5.0);
    if (!result.succeeded()) {
        std::abort();
    }
    return microsecondsSince(start);
}

// Takes a copy because sorting reorders it. The input must not be empty; an even count averages
// the middle two, so 4, 1, 3, 2 gives 2.5.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    // Text that isn't a number reads as 0 and is raised to 1, which keeps both sample lists
    // non-empty for the median.
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
    const char* path = "/bin/true";
    std::vector<double> bare, runner;
    for (int i = 0; i < 20; ++i) { // warm-up
        bareSpawn(path);
        throughRunner(path);
    }
    for (int i = 0; i < iterations; ++i) {
        // Alternate which goes first so drift hits both alike.
        if (i % 2) {
            bare.push_back(bareSpawn(path));
            runner.push_back(throughRunner(path));
        } else {
            runner.push_back(throughRunner(path));
            bare.push_back(bareSpawn(path));
        }
    }
    const double b = median(bare), r = median(runner);
    std::printf("iterations: %d\nbare posix_spawn+waitpid median: %.1f us\n"
                "runWithTimeout median: %.1f us\nratio: %.3f\n",
                iterations, b, r, r / b);
    return 0;
}
