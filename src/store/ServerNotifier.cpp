/*
 * Turns the store's successive scan results into desktop notifications about servers that stop or
 * start. Each successful scan is compared by port with the previous one: a port that vanished
 * waits in a pending map, and a later scan decides whether it is announced, dropped as a restart
 * or kept quiet. A single-shot timer asks the store for that later scan, so the decisions are made
 * while handling scan results and not in the timer itself. Kills reported by the store and stop
 * records read from a file filter out deliberate stops. A click on a notification comes back as an
 * action key and leaves as a signal.
 */
#include "store/ServerNotifier.h"

#include "scanning/Logger.h"
#include "scanning/Preferences.h"
#include "scanning/UptimeText.h"
#include "store/DesktopNotifications.h"
#include "store/PortStore.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace berthline {

namespace {

const QString kSeparator = QStringLiteral(" \u00B7 ");

// A PID can be reused after a process ends, so the start time has to match too.
bool sameProcess(const ActivePort& a, const ActivePort& b) {
    return a.pid == b.pid && a.startTime == b.startTime;
}

// Port 3000 with framework "Vite" gives "port 3000 · Vite"; with no framework, just "port 3000".
QString portAndFramework(const ActivePort& entry) {
    QString text = QStringLiteral("port %1").arg(entry.port);
    if (!entry.framework.empty()) {
        text += kSeparator + QString::fromStdString(entry.framework);
    }
    return text;
}

} // namespace

// The store, the notifications and a clock passed in the options are held by reference, so they
// must outlive this object.
ServerNotifier::ServerNotifier(PortStore& store, DesktopNotifications& notifications,
                               ServerNotifierOptions options, QObject* parent)
    : QObject(parent)
    , _store(store)
    , _notifications(notifications)
    , _clock(options.clock ? *options.clock : Clock::system())
    , _options(std::move(options)) {
    _check.setSingleShot(true);
    // The timeout only requests a scan; its result returns through scanned(), which judges the
    // waiting ports.
    connect(&_check, &QTimer::timeout, &_store, &PortStore::refresh);
    connect(&_store, &PortStore::scanSucceeded, this, &ServerNotifier::scanned);
    connect(&_store, &PortStore::killSent, this, &ServerNotifier::killSent);
    connect(&_store, &PortStore::goingToSleep, this, &ServerNotifier::forgetAll);
    connect(&_notifications, &DesktopNotifications::actionInvoked, this,
            &ServerNotifier::actionChosen);
}

ServerNotifier::~ServerNotifier() = default;

bool ServerNotifier::notifyOnStop() {
    return preferences()->boolValue(PreferenceKeys::notifyOnStop).value_or(true);
}

bool ServerNotifier::notifyOnStart() {
    return preferences()->boolValue(PreferenceKeys::notifyOnStart).value_or(false);
}

QString ServerNotifier::stopSummary(const ActivePort& entry) {
    return QStringLiteral("%1 stopped").arg(QString::fromStdString(entry.projectName));
}

QString ServerNotifier::stopBody(const ActivePort& entry, TimePoint lastSeen) {
    QString text = portAndFramework(entry);
    // Uptime runs to the last scan that found the server, so the grace period is not counted.
    // Without a start time the part is left out.
    if (entry.startTime) {
        text += kSeparator + QStringLiteral("up ") +
                QString::fromStdString(uptimeText(*entry.startTime, lastSeen));
    }
    return text;
}

QString ServerNotifier::startSummary(const ActivePort& entry) {
    return QStringLiteral("%1 is listening on %2")
        .arg(QString::fromStdString(entry.projectName))
        .arg(entry.port);
}

QString ServerNotifier::startBody(const ActivePort& entry) {
    return portAndFramework(entry);
}

// The map is keyed by port, so the result is in ascending order.
std::vector<std::uint16_t> ServerNotifier::pendingPorts() const {
    std::vector<std::uint16_t> ports;
    for (const auto& [port, gone] : _gone) {
        ports.push_back(port);
    }
    return ports;
}

void ServerNotifier::forgetAll() {
    // Across a sleep the servers may have stopped or started for any reason
    // (a laptop's lid, a network going away): the next scan starts afresh.
    _haveBaseline = false;
    // Pending stops are dropped unannounced. _listed can stay, because the next scan replaces it
    // without comparing while there is no baseline.
    _gone.clear();
    _check.stop();
}

void ServerNotifier::killSent(const ActivePort& entry) {
    _ownKills.push_back({entry, _clock.now()});
}

bool ServerNotifier::watched(const ActivePort& entry) const {
    return !_options.watched || _options.watched(entry);
}

// Matches the process and not the port, so one kill covers every port that process held.
bool ServerNotifier::killedHere(const ActivePort& entry) const {
    return std::any_of(_ownKills.begin(), _ownKills.end(),
                       [&](const OwnKill& kill) { return sameProcess(kill.entry, entry); });
}

void ServerNotifier::scanned(const std::vector<ActivePort>& found) {
    const TimePoint now = _clock.now();
    // With now at 1000 s, kills sent before 700 s are dropped and one sent at exactly 700 s is
    // kept.
    const TimePoint forgetBefore = addSeconds(now, -kOwnKillMemorySeconds);
    std::erase_if(_ownKills, [&](const OwnKill& kill) { return kill.at < forgetBefore; });

    std::map<std::uint16_t, ActivePort> current;
    for (const ActivePort& entry : found) {
        // emplace keeps the first entry when a port occurs twice in the scan.
        current.emplace(entry.port, entry);
    }
    const double sinceLast = secondsBetween(_lastScan, now);
    // A negative gap means the clock was set back, which would make the grace arithmetic
    // meaningless.
    if (!_haveBaseline || sinceLast > kMaxScanGapSeconds || sinceLast < 0) {
        if (_haveBaseline) {
            Logger::store().debug("%.0f s since the last successful scan; servers known afresh",
                                  sinceLast);
        }
        _haveBaseline = true;
        _gone.clear();
        _check.stop();
        _listed = std::move(current);
        _lastScan = now;
        return;
    }

    // Listening again on the port it left: a restart, nothing to say.
    std::set<std::uint16_t> restarted;
    // These ports left _listed when they went missing, so without the restarted set the loop over
    // current would take them for new servers.
    for (auto it = _gone.begin(); it != _gone.end();) {
        if (current.contains(it->first)) {
            restarted.insert(it->first);
            it = _gone.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& [port, entry] : _listed) {
        // The kill is looked up only when the port first goes missing, so killSent() must have run
        // by then to keep it quiet.
        if (!current.contains(port) && !_gone.contains(port) && !killedHere(entry)) {
            _gone.emplace(port, Gone{entry, _lastScan, now});
        }
    }
    for (const auto& [port, entry] : current) {
        if (_listed.contains(port) || restarted.contains(port)) {
            continue;
        }
        // A process already listed that opens a further port is not a start. This needs the
        // previous scan's _listed, which is why it is replaced only at the end.
        const bool knownProcess =
            std::any_of(_listed.begin(), _listed.end(),
                        [&](const auto& pair) { return sameProcess(pair.second, entry); });
        if (!knownProcess && watched(entry)) {
            announceStart(entry);
        }
    }
    std::vector<Gone> stopped;
    for (auto it = _gone.begin(); it != _gone.end();) {
        // A port first missed at 103 s is judged by the first scan at 113 s or later.
        if (secondsBetween(it->second.goneAt, now) < kRestartGraceSeconds) {
            ++it;
            continue;
        }
        const ActivePort& entry = it->second.entry;
        // Still listening elsewhere: it closed one port, it did not stop.
        const bool stillRunning =
            std::any_of(current.begin(), current.end(),
                        [&](const auto& pair) { return sameProcess(pair.second, entry); });
        if (!stillRunning && watched(entry)) {
            // Copied, because the erase below destroys the map's own entry.
            stopped.push_back(it->second);
        }
        it = _gone.erase(it);
    }
    announceStops(stopped);
    _listed = std::move(current);
    _lastScan = now;
    scheduleCheck(now);
}

// If a port went missing at 103 s and now is 105 s, the wait is 8 s and the timer is set to 8250
// ms. Starting it again replaces an earlier deadline.
void ServerNotifier::scheduleCheck(TimePoint now) {
    if (_gone.empty()) {
        _check.stop();
        return;
    }
    TimePoint due = TimePoint::max();
    for (const auto& [port, gone] : _gone) {
        due = std::min(due, addSeconds(gone.goneAt, kRestartGraceSeconds));
    }
    const double wait = std::max(0.0, secondsBetween(now, due));
    // A little after the grace, so that the scan it asks for is past it.
    _check.start(static_cast<int>(std::ceil(wait * 1000.0)) + 250);
}

void ServerNotifier::announceStops(const std::vector<Gone>& stops) {
    // The ports have already left _gone, so stops skipped here are not announced later if the
    // setting is turned on.
    if (stops.empty() || !notifyOnStop()) {
        return;
    }
    const std::optional<std::string> file =
        _options.stopRecordFile ? _options.stopRecordFile : stopRecordPath();
    const std::vector<StopRecord> records =
        file ? readStopRecords(*file) : std::vector<StopRecord>{};
    // One notification per process, for its lowest port.
    std::vector<const Gone*> announced;
    // Both lists point into `stops`, which stays unchanged during this call.
    std::vector<const Gone*> quiet;
    for (const Gone& gone : stops) {
        if (stoppedByRecord(records, gone.entry)) {
            quiet.push_back(&gone);
            continue;
        }
        const auto same = std::find_if(announced.begin(), announced.end(), [&](const Gone* other) {
            return sameProcess(other->entry, gone.entry);
        });
        if (same == announced.end()) {
            announced.push_back(&gone);
        } else if (gone.entry.port < (*same)->entry.port) {
            *same = &gone;
        }
    }
    for (const Gone* gone : quiet) {
        Logger::store().debug("Port %hu stopped from the command line; not announced",
                              gone->entry.port);
    }
    for (const Gone* gone : announced) {
        // A server the command line stopped on another of its ports.
        const bool viaOtherPort = std::any_of(quiet.begin(), quiet.end(), [&](const Gone* other) {
            // Needs the complete quiet list, hence a second pass: if one process held 3000 and
            // 3001 and only 3001 matches a record, 3000 is not announced either.
            return sameProcess(other->entry, gone->entry);
        });
        if (viaOtherPort) {
            continue;
        }
        Logger::store().info("Server on port %hu (PID %d) stopped by itself", gone->entry.port,
                             gone->entry.pid);
        DesktopNotifications::Message message;
        message.summary = stopSummary(gone->entry);
        message.body = stopBody(gone->entry, gone->lastSeen);
        message.actionKey = kOpenPanelAction;
        message.actionLabel = QStringLiteral("Open Berthline");
        _notifications.send(message);
    }
}

void ServerNotifier::announceStart(const ActivePort& entry) {
    if (!notifyOnStart()) {
        return;
    }
    DesktopNotifications::Message message;
    message.summary = startSummary(entry);
    message.body = startBody(entry);
    message.actionKey = kOpenBrowserAction;
    message.actionLabel = QStringLiteral("Open in Browser");
    // The URL travels as the context, which actionChosen() needs to open the browser; with an
    // empty one it does nothing.
    message.context = QString::fromStdString(entry.url());
    _notifications.send(message);
}

void ServerNotifier::actionChosen(const QString& actionKey, const QString& context) {
    if (actionKey == kOpenPanelAction) {
        emit showPanelRequested();
    } else if (actionKey == kOpenBrowserAction && !context.isEmpty()) {
        emit openInBrowserRequested(context);
    }
}

} // namespace berthline
