#include "ui/onboarding/OnboardingSettings.h"

#include "base/Logger.h"
#include "store/SettingsPreferences.h"
#include "ui/onboarding/HttpsOpener.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QVariant>

namespace berthline {

namespace {

bool readCompleted() {
    return SettingsPreferences().boolValue(OnboardingSettings::completedKey).value_or(false);
}

} // namespace

OnboardingSettings::OnboardingSettings(QObject* parent)
    : QObject(parent)
    , _completed(readCompleted()) {
    connect(&_watcher, &QFileSystemWatcher::fileChanged, this, &OnboardingSettings::reload);
    connect(&_watcher, &QFileSystemWatcher::directoryChanged, this, &OnboardingSettings::reload);
    watchSettingsFile();
}

QString OnboardingSettings::followProfileURL() {
    const std::optional<std::string> value = SettingsPreferences().stringValue(followProfileKey);
    return value ? QString::fromStdString(*value) : QString::fromLatin1(defaultFollowProfileURL);
}

void OnboardingSettings::completeOnboarding() {
    const QString path = settingsFilePath();
    // QSettings reads the file (and may read its lock file) before it
    // writes, with an open that a FIFO would never let return.
    if (!isUsableSettingsFile(path) || !isUsableSettingsFile(path + QStringLiteral(".lock"))) {
        Logger::shell().error("Could not save the completed onboarding to %s: not a regular file",
                              qPrintable(path));
    } else {
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(QLatin1String(completedKey), true);
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            Logger::shell().error("Could not save the completed onboarding to %s",
                                  qPrintable(path));
        }
    }
    setCompleted(true);
    watchSettingsFile();
}

bool OnboardingSettings::openFollowProfile() const {
    if (openIfHttps(followProfileURL())) {
        return true;
    }
    Logger::shell().info("Follow profile address is not an https address; nothing opened");
    return false;
}

void OnboardingSettings::reload() {
    // A save replaces the file, which drops it from the watch list.
    watchSettingsFile();
    // Read after the watch is back: an edit that falls between the two steps still raises a
    // signal.
    setCompleted(readCompleted());
}

void OnboardingSettings::setCompleted(bool completed) {
    // One save can fire both the folder and the file watch; the repeat ends here without a second
    // signal.
    if (completed == _completed) {
        return;
    }
    _completed = completed;
    emit hasCompletedOnboardingChanged();
}

void OnboardingSettings::watchSettingsFile() {
    const QFileInfo file(settingsFilePath());
    const QStringList watched = _watcher.files() + _watcher.directories();
    // The folder tells of a file that is created or replaced, the file of an
    // edit in place.
    for (const QString& path : {file.absolutePath(), file.absoluteFilePath()}) {
        if (QFileInfo::exists(path) && !watched.contains(path)) {
            _watcher.addPath(path);
        }
    }
}

} // namespace berthline
