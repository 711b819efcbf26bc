/*
 * Puts the tray item's data into the form D-Bus carries and passes a host's calls on to the item.
 * The stream operators fix the wire layout of pixmaps and tooltips, and the adaptor's getters ask
 * the item at each read, so nothing is cached here. QtDBus has to know the types before a property
 * using them is read, so the registration comes ahead of serving the item.
 */
#include "desktop/StatusNotifierAdaptor.h"

#include "desktop/StatusNotifierItem.h"

#include <QDBusMetaType>

namespace berthline {

QDBusArgument& operator<<(QDBusArgument& out, const StatusNotifierPixmap& pixmap) {
    out.beginStructure();
    out << pixmap.width << pixmap.height << pixmap.argb;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, StatusNotifierPixmap& pixmap) {
    // Fields are matched by position, not by name, so this order and the writer's must change
    // together.
    in.beginStructure();
    in >> pixmap.width >> pixmap.height >> pixmap.argb;
    in.endStructure();
    return in;
}

QDBusArgument& operator<<(QDBusArgument& out, const StatusNotifierToolTip& tip) {
    out.beginStructure();
    // The list goes out through the pixmap operator above, as an array of structures.
    out << tip.iconName << tip.pixmaps << tip.title << tip.description;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, StatusNotifierToolTip& tip) {
    in.beginStructure();
    in >> tip.iconName >> tip.pixmaps >> tip.title >> tip.description;
    in.endStructure();
    return in;
}

void registerStatusNotifierTypes() {
    // The static's initialiser runs on the first call only, so each item may call this.
    static const bool registered = [] {
        qDBusRegisterMetaType<StatusNotifierPixmap>();
        qDBusRegisterMetaType<StatusNotifierPixmaps>();
        qDBusRegisterMetaType<StatusNotifierToolTip>();
        return true;
    }();
    (void)registered;
}

// The item is the parent as well: it owns the adaptor, and ExportAdaptors finds adaptors among the
// served object's children.
StatusNotifierAdaptor::StatusNotifierAdaptor(StatusNotifierItem* item)
    : QDBusAbstractAdaptor(item)
    , _item(*item) {}

QString StatusNotifierAdaptor::category() const {
    return QStringLiteral("ApplicationStatus");
}

QString StatusNotifierAdaptor::id() const {
    return _item.itemId();
}

QString StatusNotifierAdaptor::title() const {
    return _item.title();
}

QString StatusNotifierAdaptor::status() const {
    return QStringLiteral("Active");
}

StatusNotifierPixmaps StatusNotifierAdaptor::iconPixmap() const {
    return _item.pixmaps();
}

StatusNotifierToolTip StatusNotifierAdaptor::toolTip() const {
    // With no icon name or pixmaps, the tooltip is text alone: the title, then the item's own
    // text.
    return {QString(), {}, _item.title(), _item.toolTip()};
}

QDBusObjectPath StatusNotifierAdaptor::menu() const {
    return _item.menuPath();
}

void StatusNotifierAdaptor::Activate(int x, int y) {
    _item.activate(QPoint(x, y));
}

void StatusNotifierAdaptor::SecondaryActivate(int x, int y) {
    // A middle click: the panel is the one thing this item offers.
    _item.activate(QPoint(x, y));
}

void StatusNotifierAdaptor::ContextMenu(int x, int y) {
    _item.showContextMenu(QPoint(x, y));
}

void StatusNotifierAdaptor::Scroll(int /*delta*/, const QString& /*orientation*/) {
    // Nothing scrolls.
}

} // namespace berthline
