/*
 * Puts recorders in the place of Platform's open and quit functions for as long as the driver
 * lives, and gives QML tests a way to see and work the menu, tooltip, clipboard, files and
 * pointer. Menu and tooltip state is looked up on each call and not kept, so an answer holds only
 * for that moment. What the driver does keep is the opened addresses, the quit count and the
 * failure switch, which reset() clears between engines.
 */
#include "ui/support/PlatformDriver.h"

#include "ui/panel/FloatingTooltipPanel.h"
#include "ui/platform/Platform.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QQuickWindow>
#include <QTest>

namespace berthline::test {

namespace {
// Null when no popup is open or the popup is not a menu, so callers check before use. With a
// submenu open, this is the submenu, the popup opened last.
QMenu* openMenu() {
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}
} // namespace

PlatformDriver::PlatformDriver() {
    Platform::setOpenFunction([this](const QString& address) -> std::optional<QString> {
        // Recorded before the failure check, so a failed attempt is listed too. A returned text
        // reports failure, and nullopt success.
        _openedUrls.append(address);
        if (_failOpens) {
            return QStringLiteral("xdg-open exited with 3");
        }
        return std::nullopt;
    });
    Platform::setQuitFunction([this] { ++_quitCalls; });
}

// Both functions capture this, so they are replaced before the object goes away; a later call
// would otherwise reach a destroyed driver.
PlatformDriver::~PlatformDriver() {
    Platform::setOpenFunction({});
    Platform::setQuitFunction({});
}

// One driver serves several engines in turn, so whatever a test left behind here would show up in
// the next. The clipboard and written files are left as they are.
void PlatformDriver::reset() {
    _openedUrls.clear();
    _failOpens = false;
    _quitCalls = 0;
    if (QMenu* menu = openMenu()) {
        menu->close();
    }
    FloatingTooltipPanel::shared().hide();
    QCoreApplication::setApplicationVersion(QString());
}

void PlatformDriver::setApplicationVersion(const QString& version) {
    QCoreApplication::setApplicationVersion(version);
}

QString PlatformDriver::readFile(const QString& path) const {
    QFile file(path);
    // An empty string stands for an unreadable file as well as an empty one.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool PlatformDriver::writeFile(const QString& path, const QString& content) {
    QFile file(path);
    const QByteArray bytes = content.toUtf8();
    // Compares with the encoded size, not the text's length: "é" is one character but two bytes.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

bool PlatformDriver::removeFile(const QString& path) {
    return QFile::remove(path);
}

QString PlatformDriver::applicationFilePath() const {
    return QCoreApplication::applicationFilePath();
}

QString PlatformDriver::clipboardText() const {
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}

void PlatformDriver::setClipboardText(const QString& text) {
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

QStringList PlatformDriver::openMenuItems() const {
    QStringList items;
    if (QMenu* menu = openMenu()) {
        for (QAction* action : menu->actions()) {
            // Separators keep their place, so an index in the list matches the menu's own order.
            items.append(action->isSeparator() ? QString() : action->text());
        }
    }
    return items;
}

QString PlatformDriver::activeMenuItem() const {
    QMenu* menu = openMenu();
    return menu && menu->activeAction() ? menu->activeAction()->text() : QString();
}

bool PlatformDriver::pressMenuKey(int key) {
    QMenu* menu = openMenu();
    if (menu == nullptr) {
        return false;
    }
    // Goes straight to the menu widget as a press and release, whichever window has the focus.
    QTest::keyClick(menu, static_cast<Qt::Key>(key));
    return true;
}

QPointF PlatformDriver::openMenuPosition() const {
    QMenu* menu = openMenu();
    // (-1, -1) stands for no open menu.
    return menu ? QPointF(menu->pos()) : QPointF(-1, -1);
}

bool PlatformDriver::tooltipShown() const {
    return FloatingTooltipPanel::shared().isShown();
}

QString PlatformDriver::tooltipText() const {
    return FloatingTooltipPanel::shared().text();
}

QRectF PlatformDriver::tooltipRect() const {
    return FloatingTooltipPanel::shared().bubbleRect();
}

bool PlatformDriver::tooltipIgnoresInput() const {
    QQuickWindow* window = FloatingTooltipPanel::shared().window();
    return window && window->flags().testFlag(Qt::WindowTransparentForInput) &&
           window->flags().testFlag(Qt::WindowDoesNotAcceptFocus);
}

bool PlatformDriver::clickOnScreen(int x, int y) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), QString::number(x), QString::number(y),
                   QStringLiteral("click"), QStringLiteral("1")});
    // Blocks for up to ten seconds without running the event loop, so the panel handles the click
    // only after this returns. False also covers an xdotool that could not start.
    return xdotool.waitForFinished(10000) && xdotool.exitStatus() == QProcess::NormalExit &&
           xdotool.exitCode() == 0;
}

} // namespace berthline::test
