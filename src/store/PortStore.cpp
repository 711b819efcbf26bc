#include "store/PortStore.h"

#include "base/Logger.h"
#include "base/Preferences.h"
#include "containers/ContainerStop.h"

#include <QDateTime>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <exception>
#include <set>

namespace berthline {

namespace {

QDateTime toDateTime(TimePoint t) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms));
}

} // namespace

PortStore::PortStore(std::shared_ptr<PortScanning> scanner,
                     std::unique_ptr<SleepWakeSource> sleepWake, PortStoreOptions options,
                     QObject* parent)
    : QObject(parent)
    , _scanner(std::move(scanner))
    , _sleepWake(std::move(sleepWake))
    , _clock(options.clock ? *options.clock : Clock::system())
    , _wakeDelay(options.wakeDelay)
    , _sendSignal(options.sendSignal ? std::move(options.sendSignal)
                                     : ListedSignalSender(signalListedServerInBackground))
    , _model(this) {
    _timer.setTimerType(Qt::PreciseTimer);
    connect(&_timer, &QTimer::timeout, this, &PortStore::refresh);
    _wakeRestart.setSingleShot(true);
    _wakeRestart.setTimerType(Qt::PreciseTimer);
    connect(&_wakeRestart, &QTimer::timeout, this, &PortStore::startPolling);
    if (_sleepWake) {
        // Queued: a notification only schedules the store's reaction, it never
        // runs store code inside the bus library's dispatch.
        connect(_sleepWake.get(), &SleepWakeSource::willSleep, this, &PortStore::handleSleep,
                Qt::QueuedConnection);
        connect(_sleepWake.get(), &SleepWakeSource::didWake, this, &PortStore::handleWake,
                Qt::QueuedConnection);
    }
    Logger::lifecycle().info("PortStore initialized");
}

PortStore::~PortStore() {
    _timer.stop();
    _wakeRestart.stop();
    for (auto& task : _scanTasks) {
        task->stop.request_stop();
    }
    // Joins every worker; results they post now are dropped with this object.
    _worker.reset();
    _scanTasks.clear();
}

// ---- Refresh cycle ----------------------------------------------------------

void PortStore::refresh() {
    if (_isScanning) {
        Logger::store().debug("Refresh skipped — already scanning");
        return;
    }
    cancelCurrentScan();
    const std::uint64_t id = _nextTaskId++;
    _currentTaskId = id;
    auto task = std::make_unique<ScanTask>();
    task->id = id;
    _scanTasks.push_back(std::move(task));
    // The body starts on a later turn of the event loop, as a task's does:
    // the flag goes up only then, so a second refresh before that moment
    // cancels this task and starts another.
    QMetaObject::invokeMethod(
        this, [this, id] { startScanBody(id); }, Qt::QueuedConnection);
}

void PortStore::applyEntries(const std::vector<ActivePort>& entries) {
    // Element-wise, order included: the same servers in the same order with
    // the same details redraw nothing.
    if (entries == this->entries()) {
        return;
    }
    assignEntries(entries, kScanAnimationMs);
}

void PortStore::assignEntries(const std::vector<ActivePort>& entries, int animationMs) {
    _model.apply(entries, animationMs);
    emit entriesChanged();
}

void PortStore::pruneRecentlyKilled() {
    const TimePoint cutoff = addSeconds(_clock.now(), -kRecentlyKilledWindowSeconds);
    std::erase_if(_recentlyKilled, [cutoff](const auto& pair) { return pair.second <= cutoff; });
}

std::vector<ActivePort> PortStore::shownOf(const std::vector<ActivePort>& scanned) const {
    std::vector<ActivePort> shown;
    shown.reserve(scanned.size());
    for (const auto& entry : scanned) {
        if (!_recentlyKilled.contains(entry.port) && !_hidden.matches(entry)) {
            shown.push_back(entry);
        }
    }
    return shown;
}

void PortStore::setIsScanning(bool value) {
    _isScanning = value;
    emit isScanningChanged();
}

void PortStore::setLastError(std::optional<ScanError> value) {
    _lastError = std::move(value);
    emit lastErrorChanged();
}

void PortStore::setLastDiagnostics(std::optional<ScanDiagnostics> value) {
    _lastDiagnostics = std::move(value);
    emit lastDiagnosticsChanged();
}

double PortStore::storedInterval() const {
    return preferences()->doubleValue(PreferenceKeys::refreshInterval).value_or(5.0);
}

double PortStore::effectiveInterval() const {
    const double stored = storedInterval();
    if (stored == 2.0 || stored == 5.0 || stored == 10.0 || stored == 30.0) {
        return stored;
    }
    return 5.0;
}

// ---- Values for the interface -----------------------------------------------

QVariantList PortStore::entryList() const {
    QVariantList list;
    list.reserve(static_cast<qsizetype>(entries().size()));
    for (const auto& entry : entries()) {
        list.append(PortListModel::toVariantMap(entry));
    }
    return list;
}

QString PortStore::lastErrorText() const {
    return _lastError ? QString::fromStdString(_lastError->description()) : QString();
}

QVariantMap PortStore::lastDiagnosticsMap() const {
    if (!_lastDiagnostics) {
        return {};
    }
    return {
        {QStringLiteral("duration"), _lastDiagnostics->duration},
        {QStringLiteral("portsFound"), static_cast<qlonglong>(_lastDiagnostics->portsFound)},
        {QStringLiteral("dataSource"), QString::fromStdString(_lastDiagnostics->dataSource)},
        {QStringLiteral("timestamp"), toDateTime(_lastDiagnostics->timestamp)},
    };
}

} // namespace berthline
