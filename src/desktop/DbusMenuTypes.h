#pragma once

#include <QDBusArgument>
#include <QDBusVariant>
#include <QList>
#include <QString>
#include <QVariantMap>

namespace berthline {

// One menu item as dbusmenu hosts read it, with the items under it: the
// D-Bus type (ia{sv}av), where each child is a variant holding the same.
struct DBusMenuLayoutItem {
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayoutItem> children;
};

// One item's properties (the D-Bus type (ia{sv})).
struct DBusMenuItemProperties {
    int id = 0;
    QVariantMap properties;
};
using DBusMenuItemPropertiesList = QList<DBusMenuItemProperties>;

// One of the events a host sends at once (the D-Bus type (isvu)).
struct DBusMenuEvent {
    int id = 0;
    QString eventId;
    // Never empty: QtDBus reads the type's signature off a default value,
    // and an empty variant has none.
    QDBusVariant data{QVariant(0)};
    uint timestamp = 0;
};
using DBusMenuEvents = QList<DBusMenuEvent>;

QDBusArgument& operator<<(QDBusArgument& out, const DBusMenuLayoutItem& item);
const QDBusArgument& operator>>(const QDBusArgument& in, DBusMenuLayoutItem& item);
QDBusArgument& operator<<(QDBusArgument& out, const DBusMenuItemProperties& item);
const QDBusArgument& operator>>(const QDBusArgument& in, DBusMenuItemProperties& item);
QDBusArgument& operator<<(QDBusArgument& out, const DBusMenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& in, DBusMenuEvent& event);

// Registers the types above with QtDBus; done once, before the first call.
void registerDBusMenuTypes();

} // namespace berthline

Q_DECLARE_METATYPE(berthline::DBusMenuLayoutItem)
Q_DECLARE_METATYPE(berthline::DBusMenuItemProperties)
Q_DECLARE_METATYPE(berthline::DBusMenuEvent)
