#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace berthline::test {

// What the onboarding's QML tests need beyond the views: the process-wide
// sequence flag cleared between tests, direct access to the settings file,
// a light or dark desktop palette, and every address the desktop was asked
// to open, caught before any browser starts.
class OnboardingTestSupport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QStringList openedUrls READ openedUrls NOTIFY openedUrlsChanged)

public:
    explicit OnboardingTestSupport(QObject* parent = nullptr);
    ~OnboardingTestSupport() override;

    QStringList openedUrls() const { return _openedUrls; }

    Q_INVOKABLE void resetPlayedSequence();
    Q_INVOKABLE void writeSetting(const QString& key, const QVariant& value);
    Q_INVOKABLE void removeSetting(const QString& key);
    // The value as the settings file holds it now; undefined when absent.
    Q_INVOKABLE QVariant readSetting(const QString& key) const;
    Q_INVOKABLE void useDarkPalette(bool dark);
    Q_INVOKABLE void clearOpenedUrls();

public slots:
    // The URL handler of every scheme: records instead of opening.
    void openUrl(const QUrl& url);

signals:
    void openedUrlsChanged();

private:
    QStringList _openedUrls;
};

} // namespace berthline::test
