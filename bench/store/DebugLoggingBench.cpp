// What 3,000 debug lines cost while debug logging is off, with the settings
// file as the source of the setting: as many lines as a scan of 3,000
// listeners writes. Beside it, the same lines with a settings object made
// afresh for each line (how every read used to work), on the same file in the
// same run, so the ratio holds on a busy machine. Sizes: a small file as the
// app writes it, and one padded to 1 MB by other keys.

#include "base/Logger.h"
#include "store/SettingsPreferences.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

using namespace berthline;

namespace {

constexpr int kLines = 3000;

// Reads `debugLogging` through a QSettings made for that one read.
class FreshSettingsPerRead final : public Preferences {
public:
    explicit FreshSettingsPerRead(QString path)
        : _path(std::move(path)) {}
    std::optional<bool> boolValue(const std::string& key) const override {
        const QVariant value =
            QSettings(_path, QSettings::IniFormat).value(QString::fromStdString(key));
        if (!value.isValid()) {
            return std::nullopt;
        }
        return value.toString() == QLatin1String("true");
    }
    std::optional<double> doubleValue(const std::string&) const override { return std::nullopt; }
    std::optional<std::string> stringValue(const std::string&) const override {
        return std::nullopt;
    }

private:
    QString _path;
};

class NullSink final : public LogSink {
public:
    void write(const LogRecord&) override {}
};

QString writeSettings(const QTemporaryDir& dir, long padding) {
    const QString path = dir.filePath(QStringLiteral("Berthline.conf"));
    std::ofstream out(path.toStdString(), std::ios::trunc);
    out << "[General]\ndebugLogging=false\nrefreshInterval=5\n";
    for (long written = 0, i = 0; written < padding; ++i) {
        const std::string line = "otherKey" + std::to_string(i) + "=" + std::string(60, 'x') + "\n";
        out << line;
        written += static_cast<long>(line.size());
    }
    return path;
}

void runLines(benchmark::State& state, const std::shared_ptr<Preferences>& prefs) {
    setLogSink(std::make_shared<NullSink>());
    setPreferences(prefs);
    for (auto _ : state) {
        for (int i = 0; i < kLines; ++i) {
            Logger::scanner().debug("Parsed port %d", 1024 + i);
        }
    }
    state.counters["lines"] = kLines;
    setPreferences(nullptr);
    setLogSink(nullptr);
}

void BM_DebugOffLines_SharedSettings(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = writeSettings(dir, state.range(0));
    runLines(state, std::make_shared<SettingsPreferences>(path));
}

void BM_DebugOffLines_FreshSettingsPerLine(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = writeSettings(dir, state.range(0));
    runLines(state, std::make_shared<FreshSettingsPerRead>(path));
}

} // namespace

BENCHMARK(BM_DebugOffLines_SharedSettings)->Arg(0)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DebugOffLines_FreshSettingsPerLine)
    ->Arg(0)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
