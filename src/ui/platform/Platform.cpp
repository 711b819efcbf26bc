/*
 * Gives QML the clipboard, the browser, quitting, the version and the fixed font through Qt's
 * application-wide services. The one piece of state of its own is the replaceable quit function,
 * shared by every instance.
 */
#include "ui/platform/Platform.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QUrl>

namespace berthline {

namespace {
// Returned by reference so that one accessor serves both writing and calling; the static is built
// on first use, whatever the order of start-up.
Platform::QuitFunction& quitFunction() {
    static Platform::QuitFunction function;
    return function;
}
} // namespace

Platform::Platform(QObject* parent)
    : QObject(parent) {
    // Forwards the application's signal so that QML bindings read appVersion again when the
    // version is set late.
    if (auto* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::applicationVersionChanged, this,
                &Platform::appVersionChanged);
    }
}

void Platform::setQuitFunction(QuitFunction quit) {
    quitFunction() = std::move(quit);
}

void Platform::copyText(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) {
        return;
    }
    clipboard->clear(QClipboard::Clipboard);
    clipboard->setText(text, QClipboard::Clipboard);
}

bool Platform::openUrl(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        return false;
    }
    QDesktopServices::openUrl(url);
    return true;
}

void Platform::quit() {
    if (quitFunction()) {
        quitFunction()();
    } else {
        QCoreApplication::quit();
    }
}

QString Platform::appVersion() {
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("\u2013") : version;
}

QString Platform::fixedFontFamily() {
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

} // namespace berthline
