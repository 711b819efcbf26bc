#pragma once

#include "enrichment/HiddenServers.h"
#include "scanning/ActivePort.h"
#include "scanning/Clock.h"
#include "scanning/ListedProcessSignal.h"
#include "scanning/PortScanning.h"
#include "scanning/ScanDiagnostics.h"
#include "scanning/ScanError.h"
#include "store/PortListModel.h"
#include "store/ScanWorker.h"
#include "store/SleepWakeSource.h"

#include <QObject>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace berthline {

// Sends `signal` to the process a scan listed as `entry`, only while its pid
// still names that process (see signalListedProcess), and says what came of it.
using ListedSignalSender = std::function<ListedSignalResult(const ActivePort& entry, int signal)>;

struct PortStoreOptions {
    const Clock* clock = nullptr;              // null: the wall clock
    std::chrono::milliseconds wakeDelay{1500}; // did-wake to the restart of polling
    ListedSignalSender sendSignal;             // empty: signalListedProcess
};

// The one observable object between the scanner and the interface: the listed
// servers and the outcome of the last scan, the refresh cycle, polling that
// pauses across system sleep, and the kill actions. It lives on the GUI thread
// and every operation is entered there; each scan runs on a worker thread
// (one kept for the purpose while it is free) and its result comes back with
// a queued call.
//
// Published properties notify on every assignment, even of an equal value,
// except `entries`, which is assigned only when the list really differs.
class PortStore final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList entries READ entryList NOTIFY entriesChanged)
    Q_PROPERTY(int entriesAnimationMs READ entriesAnimationMs NOTIFY entriesChanged)
    Q_PROPERTY(berthline::PortListModel* entryModel READ entryModel CONSTANT)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY lastErrorChanged)
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY isScanningChanged)
    Q_PROPERTY(QVariantMap lastDiagnostics READ lastDiagnosticsMap NOTIFY lastDiagnosticsChanged)
    // What the hiddenServers setting hides, in the order hidden: one map per
    // item with "key" (its stored form, for `unhide`), "kind" ("port" or
    // "project") and "label" ("Port 5432", or the project's name).
    Q_PROPERTY(QVariantList hiddenServers READ hiddenServerList NOTIFY hiddenServersChanged)

public:
    static constexpr double kRecentlyKilledWindowSeconds = 8.0;
    // Animation hints of the changes of `entries`, in milliseconds.
    static constexpr int kScanAnimationMs = 250;
    static constexpr int kKillAllAnimationMs = 250;
    static constexpr int kRemoveEntryAnimationMs = 300;

    // `sleepWake` may be null: no power events, polling never pauses.
    PortStore(std::shared_ptr<PortScanning> scanner, std::unique_ptr<SleepWakeSource> sleepWake,
              PortStoreOptions options = {}, QObject* parent = nullptr);
    // Stops and joins every scan still running; their results are dropped.
    ~PortStore() override;
    PortStore(const PortStore&) = delete;
    PortStore& operator=(const PortStore&) = delete;

    // The process-wide store with the live scanner and logind's sleep events
    // on the system bus. Created on first use, on the GUI thread, once the
    // QCoreApplication exists; it is a child of the application object, so
    // no scan thread outlives the application.
    static PortStore& shared();

    // Starts one scan unless one is running.
    Q_INVOKABLE void refresh();
    // Scans now and every `effectiveInterval` seconds; nothing while polling.
    Q_INVOKABLE void startPolling();
    // SIGTERM to `pid`; its port is hidden from scan results for 8 seconds.
    // The row stays until `removeEntry`. Ids of 0 or below are refused, and
    // so is a pid that is not, or no longer, the listed process of `port`:
    // nothing is signalled, and a scan starts to bring the list up to date.
    Q_INVOKABLE void kill(int pid, int port);
    // Takes every record with `port` out of the list (0.3 s hint). When no
    // record has that port nothing changes and nothing is notified.
    Q_INVOKABLE void removeEntry(int port);
    // SIGTERM to the process of every record, then empties the list (0.25 s).
    // Records refused as `kill` refuses them stay listed.
    Q_INVOKABLE void killAll();

    // Hidden servers (the hiddenServers setting) are left out of `entries`,
    // so of the panel, the tray's count and Kill all. The setting is read
    // at each scan; these change it and apply it at once. A failed write
    // is logged and changes nothing.
    Q_INVOKABLE void hidePort(int port);
    // The project of the listed entry `entryId`, by its name as scanned
    // (the panel may show it with escapes).
    Q_INVOKABLE void hideProjectOf(const QString& entryId);
    void hideProject(const std::string& name);
    // `key` is an item's stored form, as in `hiddenServers`.
    Q_INVOKABLE void unhide(const QString& key);
    // Reads the setting now (an edit made elsewhere) and applies it.
    Q_INVOKABLE void reloadHiddenServers();
    const HiddenServers& hidden() const { return _hidden; }
    QVariantList hiddenServerList() const;

    const std::vector<ActivePort>& entries() const { return _model.entries(); }
    const std::optional<ScanError>& lastError() const { return _lastError; }
    bool isScanning() const { return _isScanning; }
    const std::optional<ScanDiagnostics>& lastDiagnostics() const { return _lastDiagnostics; }

    // `refreshInterval` from the settings (read afresh), 5 when absent.
    double storedInterval() const;
    // The stored interval when it is exactly 2, 5, 10 or 30; otherwise 5.
    double effectiveInterval() const;
    bool isPolling() const { return _timer.isActive(); }
    // Period of the running timer in seconds; 0 when not polling.
    double pollingInterval() const;

    QVariantList entryList() const;
    int entriesAnimationMs() const { return _model.animationMs(); }
    PortListModel* entryModel() { return &_model; }
    QString lastErrorText() const;
    bool hasError() const { return _lastError.has_value(); }
    QVariantMap lastDiagnosticsMap() const;

signals:
    void entriesChanged();
    void lastErrorChanged();
    void isScanningChanged();
    void lastDiagnosticsChanged();
    // After each successful scan, with every server it found, ports hidden
    // after a kill included; for watchers of servers coming and going.
    void scanSucceeded(const std::vector<berthline::ActivePort>& found);
    // A kill from the panel (Kill or Kill all) signalled the process of `entry`.
    void killSent(const berthline::ActivePort& entry);
    // The system is about to sleep: what is known of the servers may be
    // out of date when it wakes.
    void goingToSleep();
    void hiddenServersChanged();

private:
    struct ScanTask {
        std::uint64_t id = 0;
        // Requestable before the body starts, while no thread runs it yet.
        std::stop_source stop;
        std::jthread thread; // only when the kept worker was busy
    };

    void startScanBody(std::uint64_t taskId);
    void cancelCurrentScan();
    void finishScan(std::uint64_t taskId, const ScanResult& result);
    void applyEntries(const std::vector<ActivePort>& entries);
    void assignEntries(const std::vector<ActivePort>& entries, int animationMs);
    void setIsScanning(bool value);
    void setLastError(std::optional<ScanError> value);
    void setLastDiagnostics(std::optional<ScanDiagnostics> value);
    void pruneRecentlyKilled();
    // The last scan's servers less those signalled of late and the hidden.
    std::vector<ActivePort> shownOf(const std::vector<ActivePort>& scanned) const;
    void setHidden(HiddenServers hidden);
    // Stores `hidden` and shows the list it leaves at once.
    void storeHidden(const HiddenServers& hidden, int animationMs);
    // Checks and sends one SIGTERM to the listed process of `entry`; false
    // when nothing was sent because it was refused. `rescan` is set when the
    // pid no longer names the listed process.
    bool signalListed(const ActivePort& entry, bool& rescan);

    void scheduleTimer();
    void handleSleep();
    void handleWake();

    std::shared_ptr<PortScanning> _scanner;
    std::unique_ptr<SleepWakeSource> _sleepWake;
    const Clock& _clock;
    std::chrono::milliseconds _wakeDelay;
    ListedSignalSender _sendSignal;

    PortListModel _model;
    std::optional<ScanError> _lastError;
    bool _isScanning = false;
    std::optional<ScanDiagnostics> _lastDiagnostics;

    QTimer _timer;
    QTimer _wakeRestart; // the pending restart of polling after a wake
    std::vector<std::unique_ptr<ScanTask>> _scanTasks; // started and not yet joined
    std::unique_ptr<ScanWorker> _worker;               // made with the first scan
    std::uint64_t _currentTaskId = 0;                  // the most recently started scan
    std::uint64_t _nextTaskId = 1;
    std::map<std::uint16_t, TimePoint> _recentlyKilled;
    std::vector<ActivePort> _scanned; // every server of the last successful scan
    HiddenServers _hidden;
};

} // namespace berthline
