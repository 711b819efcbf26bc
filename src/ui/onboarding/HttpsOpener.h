#pragma once

#include <QString>

namespace berthline {

// Opens `address` in the default browser if it is an absolute https address
// with a host, and reports whether it asked the desktop to open it. Anything
// else (another scheme such as javascript: or file:, an empty or malformed
// text) opens nothing: the address comes from a settings file that anyone
// with access to the home folder can edit.
bool openIfHttps(const QString& address);

// Whether `address` is one that openIfHttps would open.
bool isOpenableHttpsAddress(const QString& address);

} // namespace berthline
