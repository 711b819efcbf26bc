#pragma once

#include "ui/platform/ColorScheme.h"

#include <QColor>
#include <QDBusConnection>
#include <QObject>
#include <QPalette>
#include <QtQml/qqml.h>

#include <functional>
#include <memory>

class QFileSystemWatcher;
class QJSEngine;
class QQmlEngine;

namespace berthline {

class PortalColorScheme;

// Light or dark for every window of the process, and the colours that go
// with it, reachable from QML as the singleton `Appearance`. The `appearance`
// setting decides when it says "light" or "dark"; otherwise the desktop's
// preference from the XDG portal does, once the application follows it;
// otherwise the desktop palette's own window colour. The colours are the
// desktop palette's when it is of the chosen kind, built-in ones otherwise.
// One object serves every QML engine, so the panel, the onboarding and the
// tooltip switch together.
class Appearance final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(QColor window READ window NOTIFY changed)
    Q_PROPERTY(QColor windowText READ windowText NOTIFY changed)
    Q_PROPERTY(QColor button READ button NOTIFY changed)
    Q_PROPERTY(QColor buttonText READ buttonText NOTIFY changed)
    Q_PROPERTY(QColor highlight READ highlight NOTIFY changed)
    Q_PROPERTY(QColor highlightedText READ highlightedText NOTIFY changed)
    Q_PROPERTY(QColor light READ light NOTIFY changed)
    Q_PROPERTY(QColor midlight READ midlight NOTIFY changed)
    Q_PROPERTY(QColor mid READ mid NOTIFY changed)
    // The palette's "dark" role (a shade of the button colour), named apart
    // from the `dark` flag.
    Q_PROPERTY(QColor darkShade READ darkShade NOTIFY changed)
    Q_PROPERTY(QColor shadow READ shadow NOTIFY changed)

public:
    // The process-wide object; needs the application object.
    static Appearance& shared();
    // Called by each QML engine the first time it resolves `Appearance`.
    static Appearance* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);
    ~Appearance() override;

    bool dark() const { return _dark; }
    const QPalette& palette() const { return _palette; }

    // Follows the desktop portal on `bus` from now on, in place of any portal
    // followed before.
    void followPortal(const QDBusConnection& bus);
    // Forgets the portal: the setting and the palette decide again.
    void stopFollowingPortal();
    // Calls `done` (in `context`'s thread, unless `context` is gone) once the
    // portal has given its first answer or failed, or after `maxWaitMs`,
    // whichever comes first; at once when no answer is awaited.
    void whenSettled(QObject* context, int maxWaitMs, std::function<void()> done);

    // Re-reads the setting and the desktop palette.
    Q_INVOKABLE void refresh();
    // Re-reads the setting as soon as the file at `path` (or its folder)
    // changes, so an edit takes effect without a restart.
    void watchSettingsFile(const QString& path);

    QColor window() const { return _palette.color(QPalette::Window); }
    QColor windowText() const { return _palette.color(QPalette::WindowText); }
    QColor button() const { return _palette.color(QPalette::Button); }
    QColor buttonText() const { return _palette.color(QPalette::ButtonText); }
    QColor highlight() const { return _palette.color(QPalette::Highlight); }
    QColor highlightedText() const { return _palette.color(QPalette::HighlightedText); }
    QColor light() const { return _palette.color(QPalette::Light); }
    QColor midlight() const { return _palette.color(QPalette::Midlight); }
    QColor mid() const { return _palette.color(QPalette::Mid); }
    QColor darkShade() const { return _palette.color(QPalette::Dark); }
    QColor shadow() const { return _palette.color(QPalette::Shadow); }

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Appearance();
    void settingsChanged();

    std::unique_ptr<PortalColorScheme> _portal;
    QFileSystemWatcher* _watcher = nullptr;
    QString _settingsFile;
    bool _dark = false;
    QPalette _palette;
};

} // namespace berthline
