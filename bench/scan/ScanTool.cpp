// berthline-scan: runs the real scanner once (or N times) and prints one JSON
// object describing the last scan and the timing of all of them.
//
//   berthline-scan [--source lsof|native] [--full-walk] [--no-framework] [--repeat N]
//                  [--warmup K] [--pause-ms MS]
//
// --full-walk makes the native scanner walk /proc in full at every scan, as
// it does on its first; without it later scans confirm the holders they know.
// --no-framework leaves command lines unread (entries carry an empty
// framework), to measure what finding the framework costs.
// --source picks the scanner, lsof or native; without it the tool takes the
// app's default (native), since it reads no settings.
// --warmup runs K scans first that are neither timed nor reported (to measure
// a warm cache). --pause-ms sleeps MS milliseconds before each timed scan, as
// the app idles between polls, so that the scans run with the caches as cold
// as the app finds them (the sleeps are not counted). Exit status: 0 after a successful last scan,
// 1 after a failed one, 2 for a bad command line. The output shape is what benchmarks and outside
// checks read; keep it stable:
//   {"entries": [{"id", "port", "pid", "projectName", "branch", "startTime", "framework"}],
//    "diagnostics": {"duration", "portsFound", "dataSource", "timestamp"} | null,
//    "error": text | null,
//    "timing": {"runs", "minMs", "medianMs", "maxMs", "cpuMsPerScan"}}
// cpuMsPerScan is the processor time (user and system) of the timed scans,
// this process's threads and the commands they ran together, per scan.
#include "enrichment/LivePortScanner.h"
#include "enrichment/NativePortScanner.h"
#include "enrichment/SourceSelectingScanner.h"
#include "scanning/JsonText.h"
#include "scanning/ProcessRunner.h"
#include "scanning/TextParsing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace berthline;

namespace {

std::string jsonNumber(double value, int decimals = 3) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// ISO 8601 in local time with its offset, to the millisecond:
// 2026-12-16T01:17:13.123+01:00.
std::string isoTime(TimePoint t) {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<milliseconds>(t.time_since_epoch()).count();
    long long seconds = sinceEpoch / 1000;
    long long millis = sinceEpoch % 1000;
    if (millis < 0) {
        millis += 1000;
        seconds -= 1;
    }
    const std::time_t whole = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!::localtime_r(&whole, &local)) {
        return "null";
    }
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    const long offset = local.tm_gmtoff / 60;
    char text[64];
    std::snprintf(text, sizeof text, "\"%s.%03lld%c%02ld:%02ld\"", date, millis,
                  offset < 0 ? '-' : '+', std::labs(offset) / 60, std::labs(offset) % 60);
    return text;
}

std::string entryJson(const ActivePort& e) {
    return "{\"id\": " + jsonString(e.id) + ", \"port\": " + std::to_string(e.port) +
           ", \"pid\": " + std::to_string(e.pid) +
           ", \"projectName\": " + jsonString(e.projectName) +
           ", \"branch\": " + jsonString(e.branch) +
           ", \"startTime\": " + (e.startTime ? isoTime(*e.startTime) : "null") +
           ", \"framework\": " + jsonString(e.framework) + "}";
}

std::string resultJson(const ScanResult& result, const std::vector<double>& runsMs,
                       double cpuMsPerScan) {
    std::string out = "{\"entries\": [";
    const auto& entries = result.entries();
    for (size_t i = 0; i < entries.size(); ++i) {
        out += (i ? ",\n  " : "\n  ") + entryJson(entries[i]);
    }
    out += entries.empty() ? "]" : "\n]";

    out += ",\n\"diagnostics\": " + jsonDiagnostics(result, isoTime);
    out += ",\n\"error\": " + jsonError(result);

    std::vector<double> sorted = runsMs;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
    out += ",\n\"timing\": {\"runs\": " + std::to_string(n) +
           ", \"minMs\": " + jsonNumber(sorted.front()) + ", \"medianMs\": " + jsonNumber(median) +
           ", \"maxMs\": " + jsonNumber(sorted.back()) +
           ", \"cpuMsPerScan\": " + jsonNumber(cpuMsPerScan) + "}}\n";
    return out;
}

std::optional<int> positiveCount(const char* text, int least) {
    auto value = parseInt32(text ? text : "");
    if (!value || *value < least || *value > 100000) {
        return std::nullopt;
    }
    return *value;
}

// User and system time of this process and of its waited-for children, in ms.
double cpuMsSoFar() {
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        if (::getrusage(who, &usage) == 0) {
            for (const timeval& t : {usage.ru_utime, usage.ru_stime}) {
                total += static_cast<double>(t.tv_sec) * 1000.0 +
                         static_cast<double>(t.tv_usec) / 1000.0;
            }
        }
    }
    return total;
}

int usage() {
    std::fputs(
        "usage: berthline-scan [--source lsof|native] [--full-walk] [--no-framework] [--repeat N] "
        "[--warmup K] [--pause-ms MS]\n",
        stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // An ignored SIGCHLD inherited from the caller would lose the tools' exit status.
    restoreDefaultChildSignal();
    int repeat = 1;
    int warmup = 0;
    int pauseMs = 0;
    ScanSource source = scanSourceFromSetting(std::nullopt);
    bool fullWalk = false;
    bool framework = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--full-walk") {
            fullWalk = true;
        } else if (arg == "--no-framework") {
            framework = false;
        } else if (arg == "--source" && i + 1 < argc) {
            auto named = parseScanSourceName(argv[++i]);
            if (!named) {
                return usage();
            }
            source = *named;
        } else if (arg == "--pause-ms" && i + 1 < argc) {
            auto value = positiveCount(argv[++i], 0);
            if (!value) {
                return usage();
            }
            pauseMs = *value;
        } else if ((arg == "--repeat" || arg == "--warmup") && i + 1 < argc) {
            auto value = positiveCount(argv[++i], arg == "--repeat" ? 1 : 0);
            if (!value) {
                return usage();
            }
            (arg == "--repeat" ? repeat : warmup) = *value;
        } else {
            return usage();
        }
    }

    std::unique_ptr<AssemblingScanner> scanner;
    if (source == ScanSource::Native) {
        auto native = std::make_unique<NativePortScanner>();
        native->listing().setKeepHolders(!fullWalk);
        scanner = std::move(native);
    } else {
        scanner = std::make_unique<LivePortScanner>();
    }
    scanner->setCommandProbe(CommandProbe{framework});
    for (int i = 0; i < warmup; ++i) {
        scanner->scan({});
    }
    std::vector<double> runsMs;
    std::optional<ScanResult> last;
    const double cpuBefore = cpuMsSoFar();
    for (int i = 0; i < repeat; ++i) {
        if (pauseMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
        const auto started = std::chrono::steady_clock::now();
        last = scanner->scan({});
        runsMs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                .count());
    }
    const double cpuPerScan = (cpuMsSoFar() - cpuBefore) / repeat;
    const std::string json = resultJson(*last, runsMs, cpuPerScan);
    std::fwrite(json.data(), 1, json.size(), stdout);
    return last->isSuccess() ? 0 : 1;
}
