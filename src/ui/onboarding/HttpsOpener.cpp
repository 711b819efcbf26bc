#include "ui/onboarding/HttpsOpener.h"

#include "ui/platform/Platform.h"

#include <QUrl>

namespace berthline {

namespace {

QUrl parseHttps(const QString& address) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        return {};
    }
    return url;
}

} // namespace

bool isOpenableHttpsAddress(const QString& address) {
    return parseHttps(address).isValid();
}

bool openIfHttps(const QString& address) {
    const QUrl url = parseHttps(address);
    if (!url.isValid()) {
        return false;
    }
    // Through the panel's own launcher (off the GUI thread): the browser gets
    // the open-files limit the program was given, and a failure is logged.
    Platform platform;
    platform.openUrl(url.toString(QUrl::FullyEncoded));
    return true;
}

} // namespace berthline
