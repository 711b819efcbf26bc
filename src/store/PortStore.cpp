#include "store/PortStore.h"

#include "containers/ContainerStop.h"

#include "scanning/Logger.h"
#include "scanning/Preferences.h"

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

// A scanner reports every failure as a value; should one throw all the same,
// the store sees a failed scan rather than a terminated process.
ScanResult scanSafely(PortScanning& scanner, std::stop_token stop) {
    try {
        return scanner.scan(std::move(stop));
    } catch (const std::exception& e) {
        return ScanResult::failure(ScanError::lsofFailed(e.what()));
    } catch (...) {
        return ScanResult::failure(ScanError::lsofFailed("unexpected error"));
    }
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

void PortStore::cancelCurrentScan() {
    for (auto& task : _scanTasks) {
        if (task->id == _currentTaskId) {
            task->stop.request_stop();
        }
    }
}

void PortStore::startScanBody(std::uint64_t taskId) {
    auto it = std::find_if(_scanTasks.begin(), _scanTasks.end(),
                           [taskId](const auto& task) { return task->id == taskId; });
    if (it == _scanTasks.end()) {
        return;
    }
    ScanTask& task = **it;
    if (task.stop.stop_requested()) {
        // Cancelled before its body began: it would scan only to drop the
        // result, and the flag belongs to the task that replaced it.
        _scanTasks.erase(it);
        return;
    }
    setIsScanning(true);
    std::function<void()> body = [this, taskId, scanner = _scanner, stop = task.stop.get_token()] {
        auto result = std::make_shared<const ScanResult>(scanSafely(*scanner, stop));
        QMetaObject::invokeMethod(
            this, [this, taskId, result] { finishScan(taskId, *result); }, Qt::QueuedConnection);
    };
    if (!_worker) {
        _worker = std::make_unique<ScanWorker>();
    }
    // The kept thread is busy only while an earlier scan has not returned
    // (one that was cancelled, or one posting its result right now); this
    // one then gets a thread of its own.
    if (!_worker->tryRun(body)) {
        task.thread = std::jthread([body = std::move(body)](std::stop_token) { body(); });
    }
}

void PortStore::finishScan(std::uint64_t taskId, const ScanResult& result) {
    auto it = std::find_if(_scanTasks.begin(), _scanTasks.end(),
                           [taskId](const auto& task) { return task->id == taskId; });
    if (it == _scanTasks.end()) {
        return;
    }
    const bool cancelled = (*it)->stop.stop_requested();
    // A thread of its own has posted its result and is returning: a short join.
    if ((*it)->thread.joinable()) {
        (*it)->thread.join();
    }
    _scanTasks.erase(it);

    // A superseded scan only drops its result; the flag belongs to the newer one.
    if (taskId != _currentTaskId) {
        return;
    }
    if (cancelled) {
        setIsScanning(false);
        return;
    }
    if (const auto* failure = result.asFailure()) {
        setLastError(failure->error);
        Logger::store().error("Scan error: %s", failure->error.description().c_str());
    } else if (const auto* success = result.asSuccess()) {
        setLastError(std::nullopt);
        setLastDiagnostics(success->diagnostics);
        emit scanSucceeded(success->entries);
        pruneRecentlyKilled();
        // Kept for a change of what is hidden, which is shown at once.
        _scanned = success->entries;
        setHidden(HiddenServers::fromPreferences(*preferences()));
        applyEntries(shownOf(_scanned));
    }
    setIsScanning(false);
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

// ---- Polling and power events -----------------------------------------------

void PortStore::startPolling() {
    if (_timer.isActive()) {
        return;
    }
    Logger::lifecycle().info("Starting polling (interval: %fs)", effectiveInterval());
    refresh();
    scheduleTimer();
}

void PortStore::scheduleTimer() {
    _timer.stop();
    const auto period = std::chrono::milliseconds(std::llround(effectiveInterval() * 1000.0));
    // The first tick comes one full period from now.
    _timer.start(period);
}

double PortStore::pollingInterval() const {
    return _timer.isActive() ? _timer.interval() / 1000.0 : 0.0;
}

void PortStore::handleSleep() {
    Logger::lifecycle().info("System going to sleep — pausing polling");
    _timer.stop();
    // A wake just before: its restart must not come after this sleep.
    _wakeRestart.stop();
    cancelCurrentScan();
    emit goingToSleep();
}

void PortStore::handleWake() {
    Logger::lifecycle().info("System woke — resuming polling");
    // A sleep that comes within the delay cancels the restart.
    _wakeRestart.start(_wakeDelay);
}

// ---- Kill actions -----------------------------------------------------------

namespace {

void logNotListed(std::int32_t pid, std::uint16_t port) {
    Logger::store().error(
        "Refused to signal PID %d on port %hu: it is no longer the listed process", pid, port);
}

} // namespace

bool PortStore::signalListed(const ActivePort& entry, bool& rescan) {
    // kill(2) reads 0 as our own process group and -1 as every process we
    // may signal; a listing only ever reports single, positive ids.
    if (entry.pid <= 0) {
        Logger::store().error("Refused to signal PID %d on port %hu: not a single process",
                              entry.pid, entry.port);
        return false;
    }
    const ListedSignalResult result = _sendSignal(entry, SIGTERM);
    switch (result) {
    case ListedSignalResult::Sent:
        return true;
    case ListedSignalResult::Gone:
    case ListedSignalResult::Failed:
        // The listed process ended by itself, or is not ours to stop: as
        // with any failed signal the row goes all the same.
        return true;
    case ListedSignalResult::NotListed:
        // The pid came round to another process, or the server no longer
        // listens there: the row is out of date, and so may be the others.
        logNotListed(entry.pid, entry.port);
        rescan = true;
        return false;
    case ListedSignalResult::Refused:
        break;
    }
    Logger::store().error("Refused to signal PID %d on port %hu: %s", entry.pid, entry.port,
                          describe(result));
    return false;
}

void PortStore::kill(int pid, int port) {
    if (port < 0 || port > 65535) {
        Logger::store().error("Refused to signal PID %d: %d is not a port", pid, port);
        return;
    }
    const auto port16 = static_cast<std::uint16_t>(port);
    // The row's pid and port, checked against what the last scan listed: the
    // start time it recorded is what tells the listed process from another
    // that took its pid since.
    const auto listed = std::find_if(entries().begin(), entries().end(), [&](const auto& entry) {
        return entry.port == port16 && entry.pid == pid;
    });
    if (listed == entries().end()) {
        if (pid <= 0) {
            Logger::store().error("Refused to signal PID %d on port %hu: not a single process", pid,
                                  port16);
            return;
        }
        logNotListed(pid, port16);
        refresh();
        return;
    }
    bool rescan = false;
    const bool sent = signalListed(*listed, rescan);
    if (rescan) {
        refresh();
    }
    if (!sent) {
        return;
    }
    _recentlyKilled[port16] = _clock.now();
    Logger::store().info("Killed PID %d on port %hu", pid, port16);
    emit killSent(*listed);
}

void PortStore::removeEntry(int port) {
    // Nothing to take out: the list, and everyone listening to it, stay as
    // they are.
    const bool listed = std::any_of(entries().begin(), entries().end(), [port](const auto& entry) {
        return static_cast<int>(entry.port) == port;
    });
    if (!listed) {
        return;
    }
    std::vector<ActivePort> kept;
    kept.reserve(entries().size());
    for (const auto& entry : entries()) {
        if (static_cast<int>(entry.port) != port) {
            kept.push_back(entry);
        }
    }
    assignEntries(kept, kRemoveEntryAnimationMs);
}

void PortStore::killAll() {
    if (entries().empty()) {
        return;
    }
    const std::vector<ActivePort> current = entries();
    std::vector<ActivePort> refused;
    long signalled = 0;
    bool rescan = false;
    // A server on several ports is listed once per port and signalled once
    // per record. After the first signal it may already be letting go of
    // its sockets, so for its later records a process that no longer
    // listens is the one just stopped, not another that took its pid.
    std::set<std::int32_t> stopped;
    for (const auto& entry : current) {
        if (stopped.contains(entry.pid)) {
            // Still checked, so it reaches nothing else; what it finds of a
            // process already confirmed and signalled is not a mismatch.
            (void)_sendSignal(entry, SIGTERM);
            _recentlyKilled[entry.port] = _clock.now();
            ++signalled;
            emit killSent(entry);
            continue;
        }
        if (signalListed(entry, rescan)) {
            stopped.insert(entry.pid);
            _recentlyKilled[entry.port] = _clock.now();
            ++signalled;
            emit killSent(entry);
        } else {
            refused.push_back(entry);
        }
    }
    Logger::store().info("Killed %ld processes", signalled);
    assignEntries(refused, kKillAllAnimationMs);
    if (rescan) {
        refresh();
    }
}

// ---- Hidden servers ---------------------------------------------------------

void PortStore::setHidden(HiddenServers hidden) {
    if (hidden == _hidden) {
        return;
    }
    _hidden = std::move(hidden);
    emit hiddenServersChanged();
}

void PortStore::storeHidden(const HiddenServers& hidden, int animationMs) {
    if (!hidden.store(*preferences())) {
        Logger::store().error("Could not write the hiddenServers setting");
        return;
    }
    setHidden(hidden);
    const std::vector<ActivePort> shown = shownOf(_scanned);
    if (shown != entries()) {
        assignEntries(shown, animationMs);
    }
}

void PortStore::hidePort(int port) {
    if (port < 1 || port > 65535) {
        return;
    }
    // The setting as it is now: an edit made elsewhere since the last scan
    // is kept.
    HiddenServers hidden = HiddenServers::fromPreferences(*preferences());
    const HiddenServer item = HiddenServer::onPort(static_cast<std::uint16_t>(port));
    hidden.add(item);
    Logger::store().info("Hiding %s", item.text().c_str());
    storeHidden(hidden, kRemoveEntryAnimationMs);
}

void PortStore::hideProjectOf(const QString& entryId) {
    const std::string id = entryId.toStdString();
    const auto listed = std::find_if(entries().begin(), entries().end(),
                                     [&id](const ActivePort& entry) { return entry.id == id; });
    if (listed != entries().end()) {
        hideProject(listed->projectName);
    }
}

void PortStore::hideProject(const std::string& name) {
    if (name.empty()) {
        return;
    }
    HiddenServers hidden = HiddenServers::fromPreferences(*preferences());
    const HiddenServer item = HiddenServer::ofProject(name);
    hidden.add(item);
    Logger::store().info("Hiding %s", item.text().c_str());
    storeHidden(hidden, kRemoveEntryAnimationMs);
}

void PortStore::unhide(const QString& key) {
    const auto item = HiddenServer::parse(key.toStdString());
    if (!item) {
        return;
    }
    HiddenServers hidden = HiddenServers::fromPreferences(*preferences());
    if (!hidden.remove(*item)) {
        // Shown again elsewhere already: only the list here is out of date.
        reloadHiddenServers();
        return;
    }
    Logger::store().info("Showing %s again", item->text().c_str());
    storeHidden(hidden, kScanAnimationMs);
}

void PortStore::reloadHiddenServers() {
    setHidden(HiddenServers::fromPreferences(*preferences()));
    const std::vector<ActivePort> shown = shownOf(_scanned);
    if (shown != entries()) {
        assignEntries(shown, kScanAnimationMs);
    }
}

QVariantList PortStore::hiddenServerList() const {
    QVariantList list;
    for (const HiddenServer& item : _hidden.items()) {
        const bool port = item.kind == HiddenServer::Kind::Port;
        list.append(QVariantMap{
            {QStringLiteral("key"), QString::fromStdString(item.text())},
            {QStringLiteral("kind"), port ? QStringLiteral("port") : QStringLiteral("project")},
            {QStringLiteral("label"), port ? QStringLiteral("Port %1").arg(item.port)
                                           : QString::fromStdString(item.project)},
        });
    }
    return list;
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
