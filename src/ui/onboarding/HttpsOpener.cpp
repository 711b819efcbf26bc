/*
 * Both public functions go through one strict parse, so the check and the opening agree on each
 * address; an empty, hence invalid, QUrl stands for a refusal.
 */
#include "ui/onboarding/HttpsOpener.h"

#include <QDesktopServices>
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
    QDesktopServices::openUrl(url);
    return true;
}

} // namespace berthline
