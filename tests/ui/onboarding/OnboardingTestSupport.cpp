#include "ui/onboarding/OnboardingTestSupport.h"

#include "ui/onboarding/OnboardingSession.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPalette>
#include <QSettings>

namespace berthline::test {

namespace {

const char* const interceptedSchemes[] = {"https", "http", "file", "javascript", "ftp", "mailto"};

QPalette paletteFor(bool dark) {
    QPalette palette;
    const QColor window = dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xf6, 0xf6, 0xf6);
    const QColor text = dark ? QColor(Qt::white) : QColor(Qt::black);
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, window);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Button, window);
        palette.setColor(group, QPalette::ButtonText, text);
    }
    return palette;
}

QSettings settings() {
    return {QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Berthline"),
            QStringLiteral("Berthline")};
}

} // namespace

OnboardingTestSupport::OnboardingTestSupport(QObject* parent)
    : QObject(parent) {
    for (const char* scheme : interceptedSchemes) {
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "openUrl");
    }
}

OnboardingTestSupport::~OnboardingTestSupport() {
    for (const char* scheme : interceptedSchemes) {
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
}

void OnboardingTestSupport::resetPlayedSequence() {
    OnboardingSession::resetForTesting();
}

void OnboardingTestSupport::writeSetting(const QString& key, const QVariant& value) {
    QSettings file = settings();
    file.setValue(key, value);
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
