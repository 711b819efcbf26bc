#pragma once

#include <QObject>
#include <QRectF>
#include <QStringList>
#include <QUrl>

namespace berthline::test {

// Stands between the panel and the desktop in the QML tests, as
// `platformDriver`: it takes every web address the panel asks to open (in
// place of the browser launcher, so no browser starts; `failOpens` makes each
// attempt fail as a missing browser would), counts quit requests, reads and writes the
// clipboard, drives the open context menu from the keyboard, reads the
// floating tooltip's state, and clicks on the X screen as a user would.
class PlatformDriver final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QStringList openedUrls READ openedUrls)
    Q_PROPERTY(int quitCalls READ quitCalls)
    Q_PROPERTY(bool failOpens MEMBER _failOpens)

public:
    PlatformDriver();
    ~PlatformDriver() override;

    QStringList openedUrls() const { return _openedUrls; }
    int quitCalls() const { return _quitCalls; }

    Q_INVOKABLE void reset();
    Q_INVOKABLE void setApplicationVersion(const QString& version);

    Q_INVOKABLE QString clipboardText() const;
    Q_INVOKABLE void setClipboardText(const QString& text);

    // The items of the menu open now ("" for a separator); empty when none.
    Q_INVOKABLE QStringList openMenuItems() const;
    // The text of the menu's highlighted item.
    Q_INVOKABLE QString activeMenuItem() const;
    // Presses a key (Qt.Key_*) in the open menu; false when none is open.
    Q_INVOKABLE bool pressMenuKey(int key);
    // The menu's top-left corner on screen.
    Q_INVOKABLE QPointF openMenuPosition() const;

    Q_INVOKABLE bool tooltipShown() const;
    Q_INVOKABLE QString tooltipText() const;
    Q_INVOKABLE QRectF tooltipRect() const;
    Q_INVOKABLE bool tooltipIgnoresInput() const;

    // Files, for what the panel writes outside itself (the autostart entry).
    Q_INVOKABLE QString readFile(const QString& path) const;
    Q_INVOKABLE bool writeFile(const QString& path, const QString& content);
    Q_INVOKABLE bool removeFile(const QString& path);
    Q_INVOKABLE QString applicationFilePath() const;

    // Moves the real pointer to (x, y) on screen and clicks there, through
    // the X server (xdotool), so that the window system decides who gets it.
    Q_INVOKABLE bool clickOnScreen(int x, int y);

private:
    QStringList _openedUrls;
    bool _failOpens = false;
    int _quitCalls = 0;
};

} // namespace berthline::test
