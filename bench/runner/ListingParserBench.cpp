// Parses a 5,000-line listening-socket table; reports time per line.
#include "scanning/ListeningSockets.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Builds a synthetic table of a header and the requested number of rows once, then parses the same
// text in every timed iteration, so building it costs nothing in the result.
std::string makeTable(int lines) {
    std::string text = "COMMAND     PID USER   FD   TYPE DEVICE SIZE/OFF NODE NAME\n";
    for (int i = 0; i < lines; ++i) {
        // Row 4999 gets 1024 + 34993 = 36017, so the 5,000 ports are all different; the modulo
        // caps longer tables at 49023, within the 16-bit port range.
        const int port = 1024 + (i * 7) % 48000;
        const char* address = (i % 3 == 0) ? "*" : (i % 3 == 1) ? "127.0.0.1" : "[::1]";
        text += "node      " + std::to_string(10000 + i) + " developer   23u  IPv4 0x" +
                std::to_string(123456 + i) + "      0t0  TCP " + address + ":" +
                std::to_string(port) + " (LISTEN)\n";
    }
    return text;
}

void BM_ParseListeningSockets(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    const std::string table = makeTable(lines);
    for (auto _ : state) {
        auto ports = berthline::parseListeningSockets(table);
        // Keeps the optimizer from dropping a parse whose result is otherwise unused.
        benchmark::DoNotOptimize(ports.data());
    }
    state.SetItemsProcessed(state.iterations() * lines);
    // Seconds per line (printed with an SI prefix, e.g. 40n = 40 ns).
    state.counters["per_line"] = benchmark::Counter(static_cast<double>(lines),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParseListeningSockets)->Arg(5000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
