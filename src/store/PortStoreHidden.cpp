/*
 * Every edit made here starts from a fresh read of the setting, changes that copy, writes it back,
 * and only then updates the cached `_hidden`. The visible list is filtered again from `_scanned`,
 * the last successful scan, so hiding or showing a server needs no new scan. A successful scan
 * goes through `setHidden` and `shownOf` in the same order.
 */
#include "store/PortStore.h"

#include "base/Logger.h"
#include "base/Preferences.h"

#include <QDateTime>
#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <exception>
#include <set>

// Hidden servers: the setting kept, applied to the entries, and changed from
// the panel.

namespace berthline {

void PortStore::setHidden(HiddenServers hidden) {
    // finishScan comes through here after each successful scan; an unchanged setting must not
    // notify again.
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
    // Must come before `shownOf`, which is not passed the hidden set and filters by the cached
    // one.
    setHidden(hidden);
    const std::vector<ActivePort> shown = shownOf(_scanned);
    // Hiding a port that no listed server uses changes the setting but not the rows, so `entries`
    // stays quiet.
    if (shown != entries()) {
        assignEntries(shown, animationMs);
    }
}

void PortStore::hidePort(int port) {
    // Checked before the narrowing cast: 65616 would wrap to 80 and hide the wrong port.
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
        // The name is passed by reference into the current list, which `storeHidden` may replace,
        // so `hideProject` must not read it after that call.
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

// Built from the cached set, so an edit made elsewhere appears only after a reload, a successful
// scan or another change here.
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

} // namespace berthline
