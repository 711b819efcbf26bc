/*
 * Records the addresses the onboarding opens and edits its settings file for QML tests. The
 * constructor puts a handler into Platform that passes each address to openUrl(), which appends it
 * and signals the change; the destructor takes the handler out again. Each settings call opens its
 * own QSettings, so no object here holds an older view of the file.
 */
#include "ui/onboarding/OnboardingTestSupport.h"

#include "ui/onboarding/OnboardingSession.h"
#include "ui/platform/Platform.h"
#include "ui/support/PlainPalette.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QSettings>
#include <QUrl>

#include <optional>

namespace berthline::test {

namespace {

QPalette paletteFor(bool dark) {
    return dark ? plainPalette(QColor(0x1e, 0x1e, 0x1e), QColor(Qt::white))
                : plainPalette(QColor(0xf6, 0xf6, 0xf6), QColor(Qt::black));
}

QSettings settings() {
    return {QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Berthline"),
            QStringLiteral("Berthline")};
}

} // namespace

OnboardingTestSupport::OnboardingTestSupport(QObject* parent)
    : QObject(parent) {
    // What the onboarding opens goes through the panel's launcher; caught
    // there in place of a browser.
    Platform::setOpenFunction([this](const QString& address) {
        openUrl(QUrl(address));
        return std::optional<QString>();
    });
}

OnboardingTestSupport::~OnboardingTestSupport() {
    // The handler captures this object, so it must not outlive it.
    Platform::setOpenFunction({});
}

void OnboardingTestSupport::resetPlayedSequence() {
    OnboardingSession::resetForTesting();
}

void OnboardingTestSupport::writeSetting(const QString& key, const QVariant& value) {
    QSettings file = settings();
    file.setValue(key, value);
    // Writes the value out now, so the views a test creates next can read it.
    file.sync();
}

void OnboardingTestSupport::removeSetting(const QString& key) {
    QSettings file = settings();
    file.remove(key);
    file.sync();
}

QVariant OnboardingTestSupport::readSetting(const QString& key) const {
    return settings().value(key);
}

void OnboardingTestSupport::useDarkPalette(bool dark) {
    // Sets the palette for the whole application, so it stays for later tests until one sets it
    // again.
    QGuiApplication::setPalette(paletteFor(dark));
}

void OnboardingTestSupport::clearOpenedUrls() {
    _openedUrls.clear();
    emit openedUrlsChanged();
}

void OnboardingTestSupport::openUrl(const QUrl& url) {
    _openedUrls.append(url.toString());
    emit openedUrlsChanged();
}

} // namespace berthline::test
