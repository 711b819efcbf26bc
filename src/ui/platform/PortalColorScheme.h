#pragma once

#include "ui/platform/ColorScheme.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <optional>

class QDBusPendingCallWatcher;
class QDBusVariant;

namespace berthline {

// The desktop's light or dark preference from the XDG desktop portal on a
// session bus: read once when started (ReadOne, or Read on portals older
// than version 2), then followed through the SettingChanged signal. Every
// call is asynchronous, so an absent or slow portal never holds the program
// up; a portal that never answers just leaves the preference unknown.
class PortalColorScheme final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kService = "org.freedesktop.portal.Desktop";
    static constexpr const char* kPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* kInterface = "org.freedesktop.portal.Settings";
    static constexpr const char* kNamespace = "org.freedesktop.appearance";
    static constexpr const char* kKey = "color-scheme";
    // How long a read may take before it counts as unanswered.
    static constexpr int kCallTimeoutMs = 3000;

    explicit PortalColorScheme(QDBusConnection bus, QObject* parent = nullptr);
    ~PortalColorScheme() override;

    // Subscribes to changes and sends the first read.
    void start();

    // Whether the first read has finished: with a value, an error or a
    // timeout (also when the bus is not there at all).
    bool answered() const { return _answered; }
    // The portal's last word; nothing while it has said nothing usable.
    std::optional<ColorScheme> scheme() const { return _scheme; }

signals:
    void answeredChanged();
    void schemeChanged();

private slots:
    void settingChanged(const QString& settingNamespace, const QString& key,
                        const QDBusVariant& value);

private:
    void read(const QString& method);
    void readFinished(QDBusPendingCallWatcher* watcher, const QString& method);
    void finishFirstRead();
    void apply(std::optional<ColorScheme> scheme);

    QDBusConnection _bus;
    std::optional<ColorScheme> _scheme;
    bool _answered = false;
    bool _subscribed = false;
};

} // namespace berthline
