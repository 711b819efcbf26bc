/*
 * Hands the panel's requests for clipboard, browser, quit, version and font on to Qt or to an
 * external browser helper. Opening an address takes the longest path: the address is checked on
 * the calling thread, the blocking launch runs on a pool thread, and a failure comes back through
 * the application object's event loop as a signal. Process-wide replacement functions, when set,
 * are used instead of the launcher and of Qt's quit.
 */
#include "ui/platform/Platform.h"

#include "base/Logger.h"
#include "scanning/BrowserLaunch.h"
#include "scanning/VisibleText.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>

#include <cctype>
#include <cstdlib>

namespace berthline {

namespace {
// A function-local static, so it exists from its first use and every Platform object shares it;
// while empty, `quit` falls back to Qt.
Platform::QuitFunction& quitFunction() {
    static Platform::QuitFunction function;
    return function;
}

Platform::OpenFunction& openFunction() {
    static Platform::OpenFunction function;
    return function;
}

// The helper's own words, on one line and safe to log.
std::string helperWords(std::string text) {
    // Trailing whitespace goes first, so that a final newline doesn't become a trailing space:
    // "a\nb\n" ends up as "a b".
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.pop_back();
    }
    for (char& ch : text) {
        if (ch == '\n') {
            ch = ' ';
        }
    }
    return visibleText(text);
}

// $BROWSER or xdg-open, as `berthline open` starts them, given the same time
// to fail. Blocking: run off the GUI thread.
std::optional<std::string> launchInBrowser(const std::string& url) {
    const char* browser = std::getenv("BROWSER");
    const char* path = std::getenv("PATH");
    // A BROWSER that is set but empty counts as unset.
    const BrowserLaunchResult launch = launchBrowser(
        browserCommands(url,
                        browser && *browser ? std::optional<std::string>(browser) : std::nullopt),
        path ? path : "/usr/local/bin:/usr/bin:/bin", kBrowserSettle, BrowserOutput::Capture);
    if (!launch.problem) {
        return std::nullopt;
    }
    const std::string said = helperWords(launch.output);
    Logger::shell().error("Couldn't open %s in a browser: %s%s%s", url.c_str(),
                          visibleText(*launch.problem).c_str(), said.empty() ? "" : " - ",
                          said.c_str());
    return *launch.problem;
}
} // namespace

Platform::Platform(QObject* parent)
    : QObject(parent) {
    // The version may be set after this object is made; forwarding the signal lets QML bindings
    // read it again.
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
    if (openFunction()) {
        if (openFunction()(address)) {
            // Queued, so that the caller has its true result before openFailed arrives, as with
            // the real launcher.
            QMetaObject::invokeMethod(
                this, [this, address] { emit openFailed(address); }, Qt::QueuedConnection);
        }
        return true;
    }
    // The worker only carries this pointer along; it is tested and used on the application's
    // thread, since the object may be gone by the time the launch ends.
    QPointer<Platform> self(this);
    // The helper gets the encoded form ("ü" in a path becomes "%C3%BC"), while openFailed reports
    // the address as the caller wrote it.
    const std::string target = url.toString(QUrl::FullyEncoded).toStdString();
    QThreadPool::globalInstance()->start([self, address, target] {
        if (!launchInBrowser(target)) {
            return;
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, address] {
                if (self) {
                    emit self->openFailed(address);
                }
            },
            Qt::QueuedConnection);
    });
    return true;
}

void Platform::setOpenFunction(OpenFunction open) {
    openFunction() = std::move(open);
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
