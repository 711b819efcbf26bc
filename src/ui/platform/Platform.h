#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

#include <functional>
#include <optional>

namespace berthline {

// The desktop services the panel calls, reachable from QML as the singleton
// `Platform`. Opening runs $BROWSER or xdg-open through the same launcher as
// `berthline open`, off the GUI thread, with the helper's output kept off the
// terminal: a failure is logged with what the helper said and announced as
// openFailed. Opening and quitting go through functions a test can replace.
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
    // Opens an address (called on the GUI thread); what went wrong, or
    // nothing when it opened.
    using OpenFunction = std::function<std::optional<QString>(const QString& address)>;

    explicit Platform(QObject* parent = nullptr);

    // Replaces what `quit` does for the whole process; an empty function
    // restores QCoreApplication::quit.
    static void setQuitFunction(QuitFunction quit);
    // Replaces how addresses are opened for the whole process; an empty
    // function restores the browser launcher.
    static void setOpenFunction(OpenFunction open);

    // Clears the clipboard, then leaves exactly `text` on it as plain text.
    Q_INVOKABLE void copyText(const QString& text);
    // Opens a web address (http or https) in the default browser. Anything
    // else is refused. Returns whether it asked; whether the browser came up
    // is known later, and only a failure is announced (openFailed).
    Q_INVOKABLE bool openUrl(const QString& address);
    // Ends the process through the application's normal quit.
    Q_INVOKABLE void quit();

    static QString appVersion();
    static QString fixedFontFamily();

signals:
    void appVersionChanged();
    // No browser could be started for `address`; the log says why.
    void openFailed(const QString& address);
};

} // namespace berthline
