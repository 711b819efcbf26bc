#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace berthline {

// The onboarding's two settings in Berthline's settings file (QSettings,
// organisation and application "Berthline"):
// - `hasCompletedOnboarding` (bool, absent or unreadable = false): written
//   true by "Get Started"; the panel shows the onboarding until it is true.
// - `followProfileURL` (text, absent = https://x.com/berthline): the profile
//   "Follow on X" opens; only an https address is opened.
// The file is watched, so an edit made while the program runs (or another
// process finishing the onboarding) is seen at once.
class OnboardingSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool hasCompletedOnboarding READ hasCompletedOnboarding NOTIFY
                   hasCompletedOnboardingChanged)

public:
    static constexpr const char* completedKey = "hasCompletedOnboarding";
    static constexpr const char* followProfileKey = "followProfileURL";
    static constexpr const char* defaultFollowProfileURL = "https://x.com/berthline";

    explicit OnboardingSettings(QObject* parent = nullptr);

    bool hasCompletedOnboarding() const { return _completed; }

    // The profile address as the settings give it, the default when absent or
    // not a text. Read afresh at each call.
    static QString followProfileURL();

    // Marks the onboarding done and saves it; the change is seen at once even
    // when the file cannot be written.
    Q_INVOKABLE void completeOnboarding();

    // Opens the follow profile in the browser if it is an https address.
    // Returns whether it did.
    Q_INVOKABLE bool openFollowProfile() const;

    // Reads the settings file again and reports a change.
    Q_INVOKABLE void reload();

signals:
    void hasCompletedOnboardingChanged();

private:
    void setCompleted(bool completed);
    void watchSettingsFile();

    bool _completed = false;
    QFileSystemWatcher _watcher;
};

} // namespace berthline
