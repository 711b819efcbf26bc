/*
 * Carries menu items, their properties and host events between C++ structs and D-Bus messages.
 * Each struct has a writer and a reader that must take the same fields in the same order, since a
 * D-Bus structure is read by position. registerDBusMenuTypes hands both to QtDBus, which then
 * calls them as it marshals arguments and results.
 */
#include "desktop/DbusMenuTypes.h"

#include <QDBusMetaType>

namespace berthline {

QDBusArgument& operator<<(QDBusArgument& out, const DBusMenuLayoutItem& item) {
    out.beginStructure();
    out << item.id << item.properties;
    // The elements are variants because a D-Bus signature cannot refer to itself: the variant lets
    // an item hold items of its own kind.
    out.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const DBusMenuLayoutItem& child : item.children) {
        // Marshalling the variant comes back to this operator for the child, and so on down to
        // items without children, which write an empty array.
        out << QDBusVariant(QVariant::fromValue(child));
    }
    out.endArray();
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, DBusMenuLayoutItem& item) {
    in.beginStructure();
    in >> item.id >> item.properties;
    // Children are appended below, so those of a reused item have to go first.
    item.children.clear();
    in.beginArray();
    while (!in.atEnd()) {
        QDBusVariant child;
        in >> child;
        // Anything but a nested item is skipped.
        if (child.variant().metaType() == QMetaType::fromType<QDBusArgument>()) {
            // A structure inside a variant arrives still marshalled, as a QDBusArgument; reading
            // it out recurses into this operator.
            DBusMenuLayoutItem childItem;
            child.variant().value<QDBusArgument>() >> childItem;
            item.children.append(childItem);
        }
    }
    in.endArray();
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const DBusMenuItemProperties& item) {
    out.beginStructure();
    out << item.id << item.properties;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, DBusMenuItemProperties& item) {
    in.beginStructure();
    in >> item.id >> item.properties;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const DBusMenuEvent& event) {
    out.beginStructure();
    out << event.id << event.eventId << event.data << event.timestamp;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, DBusMenuEvent& event) {
    in.beginStructure();
    in >> event.id >> event.eventId >> event.data >> event.timestamp;
    in.endStructure();
    return in;
}

void registerDBusMenuTypes() {
    // The static's initializer runs on the first call and is skipped on later ones. The lists are
    // registered besides their element types, as QtDBus looks each type up by itself.
    static const bool registered = [] {
        qDBusRegisterMetaType<DBusMenuLayoutItem>();
        qDBusRegisterMetaType<DBusMenuItemProperties>();
        qDBusRegisterMetaType<DBusMenuItemPropertiesList>();
        qDBusRegisterMetaType<DBusMenuEvent>();
        qDBusRegisterMetaType<DBusMenuEvents>();
        return true;
    }();
    (void)registered;
}

} // namespace berthline
