#pragma once

#include "scanning/ActivePort.h"
#include "scanning/Clock.h"
#include "scanning/StopRecords.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace berthline {

class DesktopNotifications;
class PortStore;

struct ServerNotifierOptions {
    const Clock* clock = nullptr; // null: the wall clock
    // The command line's record of what it stopped; empty: stopRecordPath().
    std::optional<std::string> stopRecordFile;
    // Which servers are told about; empty: every one. Servers the user hides
    // from the list are left out here too. Asked when a stop or start is due,
    // so that hiding or showing a server is neither.
    std::function<bool(const ActivePort&)> watched;
};

// Tells the desktop when a listed server stops by itself (it crashed, or was
// stopped in its terminal) and, when asked to, when one starts. It follows
// the store's successful scans:
//  - a port that is no longer found is a stop only once it has stayed empty
//    for kRestartGraceSeconds, seen by a scan that late (one is asked for
//    then): a dev server restarting itself on save raises nothing;
//  - a server stopped from Berthline, from the panel (the store says so) or
//    the command line (its stop records say so), raises nothing;
//  - a process still listening on another of its ports has not stopped;
//  - the first scan, the first after a sleep and the first after a long gap
//    without a successful scan only set what is known: a failed scan or a
//    sleeping machine is not a stop, and servers found then are not starts.
// Settings `notifyOnStop` (default true) and `notifyOnStart` (default
// false) are read when a notification is due.
class ServerNotifier final : public QObject {
    Q_OBJECT

public:
    static constexpr double kRestartGraceSeconds = 10.0;
    // How long a kill sent from the panel keeps its server's stop quiet.
    static constexpr double kOwnKillMemorySeconds = 300.0;
    // Successful scans further apart than this start afresh.
    static constexpr double kMaxScanGapSeconds = 90.0;

    static inline const QString kOpenPanelAction = QStringLiteral("open-berthline");
    static inline const QString kOpenBrowserAction = QStringLiteral("open-browser");

    ServerNotifier(PortStore& store, DesktopNotifications& notifications,
                   ServerNotifierOptions options = {}, QObject* parent = nullptr);
    ~ServerNotifier() override;

    static bool notifyOnStop();
    static bool notifyOnStart();

    // "<project> stopped" / "port <port> · <framework> · up <uptime>".
    static QString stopSummary(const ActivePort& entry);
    static QString stopBody(const ActivePort& entry, TimePoint lastSeen);
    // "<project> is listening on <port>" / "port <port> · <framework>".
    static QString startSummary(const ActivePort& entry);
    static QString startBody(const ActivePort& entry);

    // Ports gone and waiting out the grace.
    std::vector<std::uint16_t> pendingPorts() const;

signals:
    // "Open Berthline" on a stop notification.
    void showPanelRequested();
    // "Open in Browser" on a start notification.
    void openInBrowserRequested(const QString& url);

private:
    struct Gone {
        ActivePort entry;
        TimePoint lastSeen; // the last scan that found it
        TimePoint goneAt;   // the first scan that did not
    };
    struct OwnKill {
        ActivePort entry;
        TimePoint at;
    };

    void scanned(const std::vector<ActivePort>& found);
    void killSent(const ActivePort& entry);
    void forgetAll();
    bool watched(const ActivePort& entry) const;
    bool killedHere(const ActivePort& entry) const;
    void announceStops(const std::vector<Gone>& stops);
    void announceStart(const ActivePort& entry);
    void scheduleCheck(TimePoint now);
    void actionChosen(const QString& actionKey, const QString& context);

    PortStore& _store;
    DesktopNotifications& _notifications;
    const Clock& _clock;
    ServerNotifierOptions _options;

    bool _haveBaseline = false;
    TimePoint _lastScan;
    std::map<std::uint16_t, ActivePort> _listed; // by port, as last found
    std::map<std::uint16_t, Gone> _gone;
    std::vector<OwnKill> _ownKills;
    QTimer _check; // a scan once the earliest grace is over
};

} // namespace berthline
