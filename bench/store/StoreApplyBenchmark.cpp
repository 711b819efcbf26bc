// Drives PortStore with a scanner that returns 200 entries at once, and times
// the part of each refresh that runs on the GUI thread: from the first
// published assignment of the result to the flag that ends the scan. That is
// the cost of applying a list (compare, filter, model update, signals); the
// full round trip with its worker thread is reported beside it.

#include "base/Logger.h"
#include "store/PortStore.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>

using namespace berthline;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int kEntries = 200;

std::vector<ActivePort> makeList(const std::string& branch, int firstPid) {
    std::vector<ActivePort> list;
    for (int i = 0; i < kEntries; ++i) {
        const auto port = static_cast<std::uint16_t>(3000 + i);
        const int pid = firstPid + i;
        list.push_back(ActivePort{std::to_string(port) + "-" + std::to_string(pid), port, pid,
                                  "project-" + std::to_string(i), branch,
                                  TimePoint{std::chrono::seconds(1'700'000'000 + i)}, "Vite",
                                  "node /srv/project/node_modules/.bin/vite"});
    }
    return list;
}

// Plays back the lists in turn, without blocking.
class CyclingScanner final : public PortScanning {
public:
    explicit CyclingScanner(std::vector<std::vector<ActivePort>> lists)
        : _lists(std::move(lists)) {}
    ScanResult scan(std::stop_token) override {
        const size_t i = _next.fetch_add(1) % _lists.size();
        return ScanResult::success(_lists[i], ScanDiagnostics{});
    }

private:
    std::vector<std::vector<ActivePort>> _lists;
    std::atomic<size_t> _next{0};
};

class NullSink final : public LogSink {
public:
    void write(const LogRecord&) override {}
};

void runStore(benchmark::State& state, std::vector<std::vector<ActivePort>> lists) {
    auto scanner = std::make_shared<CyclingScanner>(std::move(lists));
    PortStore store(scanner, nullptr);
    PortListModel* model = store.entryModel();

    Steady::time_point applyStart;
    Steady::time_point applyEnd;
    long modelSignals = 0;
    long scansEnded = 0;
    QObject::connect(&store, &PortStore::lastErrorChanged, [&] { applyStart = Steady::now(); });
    QObject::connect(&store, &PortStore::isScanningChanged, [&] {
        if (!store.isScanning()) {
            applyEnd = Steady::now();
            ++scansEnded;
        }
    });
    auto count = [&] { ++modelSignals; };
    QObject::connect(model, &QAbstractItemModel::rowsInserted, count);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, count);
    QObject::connect(model, &QAbstractItemModel::rowsMoved, count);
    QObject::connect(model, &QAbstractItemModel::dataChanged, count);
    QObject::connect(model, &QAbstractItemModel::modelReset, count);

    // The scan's body starts on a later turn of the event loop; run it until
    // that scan has ended.
    auto refreshOnce = [&] {
        const long target = scansEnded + 1;
        store.refresh();
        while (scansEnded < target) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    };
    refreshOnce(); // the first list fills the model
    modelSignals = 0;

    double applySeconds = 0;
    double cycleSeconds = 0;
    for (auto _ : state) {
        const auto cycleStart = Steady::now();
        refreshOnce();
        const auto cycleEnd = Steady::now();
        const double apply = std::chrono::duration<double>(applyEnd - applyStart).count();
        state.SetIterationTime(apply);
        applySeconds += apply;
        cycleSeconds += std::chrono::duration<double>(cycleEnd - cycleStart).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ns_per_entry"] = applySeconds / n / kEntries * 1e9;
    state.counters["cycle_us"] = cycleSeconds / n * 1e6;
    state.counters["model_signals"] = static_cast<double>(modelSignals) / n;
}

// The same 200 servers at every scan: nothing may reach the model.
void BM_ApplyUnchanged(benchmark::State& state) {
    runStore(state, {makeList("main", 10000)});
}

// Every scan differs from the one before in the branch of every entry: 200
// rows change in place.
void BM_ApplyChangedInPlace(benchmark::State& state) {
    runStore(state, {makeList("main", 10000), makeList("feature", 10000)});
}

// Every scan swaps in new processes on every tenth port: 20 rows go and 20
// come, the rest stay where they are (the listing is sorted by port).
void BM_ApplyChangedRows(benchmark::State& state) {
    auto a = makeList("main", 10000);
    auto b = a;
    for (size_t i = 0; i < b.size(); i += 10) {
        b[i].pid += 50000;
        b[i].id = std::to_string(b[i].port) + "-" + std::to_string(b[i].pid);
    }
    runStore(state, {a, b});
}

// Worst case for the row moves: the whole list reversed at every scan.
void BM_ApplyReversed(benchmark::State& state) {
    auto a = makeList("main", 10000);
    auto b = a;
    std::reverse(b.begin(), b.end());
    runStore(state, {a, b});
}

} // namespace

BENCHMARK(BM_ApplyUnchanged)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ApplyChangedInPlace)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ApplyChangedRows)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ApplyReversed)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    setLogSink(std::make_shared<NullSink>());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
