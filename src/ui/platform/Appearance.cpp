#include "ui/platform/Appearance.h"

#include "base/Preferences.h"
#include "ui/platform/PortalColorScheme.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QJSEngine>
#include <QTimer>

namespace berthline {

namespace {

Appearance*& instance() {
    static Appearance* appearance = nullptr;
    return appearance;
}

} // namespace

Appearance& Appearance::shared() {
    if (instance() == nullptr) {
        instance() = new Appearance;
        // Gone with the application object, while the bus connection and the
        // event loop's objects it holds still exist.
        qAddPostRoutine([] {
            delete instance();
            instance() = nullptr;
        });
    }
    return *instance();
}

Appearance* Appearance::create(QQmlEngine*, QJSEngine*) {
    Appearance* appearance = &shared();
    // One object outlives every engine: none may collect it.
    QJSEngine::setObjectOwnership(appearance, QJSEngine::CppOwnership);
    return appearance;
}

Appearance::Appearance() {
    // The application object hears of every change of the desktop palette.
    if (auto* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
    }
    _palette = QGuiApplication::palette();
    _dark = isDarkPalette(_palette);
    refresh();
}

Appearance::~Appearance() = default;

bool Appearance::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() &&
        event->type() == QEvent::ApplicationPaletteChange) {
        refresh();
    }
    return QObject::eventFilter(watched, event);
}

void Appearance::followPortal(const QDBusConnection& bus) {
    _portal = std::make_unique<PortalColorScheme>(bus);
    connect(_portal.get(), &PortalColorScheme::schemeChanged, this, &Appearance::refresh);
    _portal->start();
    refresh();
}

void Appearance::stopFollowingPortal() {
    _portal.reset();
    refresh();
}

void Appearance::whenSettled(QObject* context, int maxWaitMs, std::function<void()> done) {
    if (!_portal || _portal->answered()) {
        done();
        return;
    }
    // The first of the answer and the time limit calls `done`; the other
    // finds it already called.
    auto called = std::make_shared<bool>(false);
    auto once = [called, done = std::move(done)] {
        if (!*called) {
            *called = true;
            done();
        }
    };
    connect(_portal.get(), &PortalColorScheme::answeredChanged, context, once,
            Qt::SingleShotConnection);
    QTimer::singleShot(maxWaitMs, context, once);
}

void Appearance::refresh() {
    const QPalette desktop = QGuiApplication::palette();
    const AppearanceSetting setting =
        appearanceSettingFrom(preferences()->stringValue(PreferenceKeys::appearance));
    const bool dark =
        resolveDark(setting, _portal ? _portal->scheme() : std::nullopt, isDarkPalette(desktop));
    const QPalette palette = paletteForScheme(desktop, dark);
    if (dark == _dark && palette == _palette) {
        return;
    }
    _dark = dark;
    _palette = palette;
    emit changed();
}

void Appearance::watchSettingsFile(const QString& path) {
    _settingsFile = path;
    if (_watcher == nullptr) {
        _watcher = new QFileSystemWatcher(this);
        connect(_watcher, &QFileSystemWatcher::fileChanged, this, &Appearance::settingsChanged);
        connect(_watcher, &QFileSystemWatcher::directoryChanged, this,
                &Appearance::settingsChanged);
    }
    if (const QStringList watched = _watcher->files() + _watcher->directories();
        !watched.isEmpty()) {
        _watcher->removePaths(watched);
    }
    settingsChanged();
}

void Appearance::settingsChanged() {
    // An editor that saves by replacing the file ends the watch on the old
    // one; the folder's change brings the new file back under watch.
    const QFileInfo file(_settingsFile);
    if (file.exists() && !_watcher->files().contains(_settingsFile)) {
        _watcher->addPath(_settingsFile);
    }
    const QString folder = file.absolutePath();
    if (QFileInfo::exists(folder) && !_watcher->directories().contains(folder)) {
        _watcher->addPath(folder);
    }
    refresh();
}

} // namespace berthline
