#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

#include <functional>

namespace berthline {

// The desktop services the panel calls, reachable from QML as the singleton
// `Platform`. Opening goes through QDesktopServices::openUrl, so a test
// intercepts it with QDesktopServices::setUrlHandler; quitting goes through a
// function that a test can replace.
class Platform : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The version the build gave the application, "–" when it gave none.
    Q_PROPERTY(QString appVersion READ appVersion NOTIFY appVersionChanged)
    // The desktop's fixed-pitch font family, for digits that must line up.
    Q_PROPERTY(QString fixedFontFamily READ fixedFontFamily CONSTANT)

public:
    using QuitFunction = std::function<void()>;

    explicit Platform(QObject* parent = nullptr);

    // Replaces what `quit` does for the whole process; an empty function
    // restores QCoreApplication::quit.
    static void setQuitFunction(QuitFunction quit);

    // Clears the clipboard, then leaves exactly `text` on it as plain text.
    Q_INVOKABLE void copyText(const QString& text);
    // Opens a web address (http or https) in the default browser. Anything
    // else is refused; a failure to open is ignored. Returns whether it asked.
    Q_INVOKABLE bool openUrl(const QString& address);
    // Ends the process through the application's normal quit.
    Q_INVOKABLE void quit();

    static QString appVersion();
    static QString fixedFontFamily();

signals:
    void appVersionChanged();
};

} // namespace berthline
