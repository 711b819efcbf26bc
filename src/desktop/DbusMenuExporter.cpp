#include "desktop/DbusMenuExporter.h"

#include "desktop/MenuActions.h"

#include <QAction>
#include <QActionGroup>
#include <QDBusMetaType>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>

namespace berthline {

namespace {

const QString kChildrenDisplay = QStringLiteral("children-display");

// What an item is when a property is left out (the protocol omits values at
// their default to keep the messages short).
const QVariantMap& propertyDefaults() {
    static const QVariantMap defaults{
        {QStringLiteral("type"), QStringLiteral("standard")},
        {QStringLiteral("label"), QString()},
        {QStringLiteral("enabled"), true},
        {QStringLiteral("visible"), true},
        {QStringLiteral("icon-name"), QString()},
        {QStringLiteral("icon-data"), QByteArray()},
        {QStringLiteral("toggle-type"), QString()},
        {QStringLiteral("toggle-state"), -1},
        {kChildrenDisplay, QString()},
    };
    return defaults;
}

void flatten(const DBusMenuLayoutItem& item, DBusMenuItemPropertiesList& into) {
    into.append({item.id, item.properties});
    for (const DBusMenuLayoutItem& child : item.children) {
        flatten(child, into);
    }
}

} // namespace

QString dbusMenuLabel(const QString& text) {
    QString label;
    label.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'_') {
            label += QStringLiteral("__");
        } else if (c == u'&' && i + 1 < text.size()) {
            // "&&" is an ampersand; "&x" makes x the access key.
            if (text.at(i + 1) == u'&') {
                label += u'&';
                ++i;
            } else {
                label += u'_';
            }
        } else {
            label += c;
        }
    }
    return label;
}

DbusMenuExporter::DbusMenuExporter(QMenu* menu, QObject* parent)
    : QObject(parent)
    , _menu(menu) {
    registerDBusMenuTypes();
    _publish.setSingleShot(true);
    _publish.setInterval(0);
    connect(&_publish, &QTimer::timeout, this, &DbusMenuExporter::publishLayout);
    if (_menu) {
        _menu->installEventFilter(this);
    }
}

QString DbusMenuExporter::textDirection() const {
    return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl")
                                                                 : QStringLiteral("ltr");
}

bool DbusMenuExporter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ActionAdded:
    case QEvent::ActionRemoved:
    case QEvent::ActionChanged:
        // A burst of changes (the menu being built, a refresh that checks
        // and enables at once) is one new layout.
        _changed = true;
        _publish.start();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void DbusMenuExporter::publishLayout() {
    if (!_changed) {
        return;
    }
    _changed = false;
    ++_revision;
    emit LayoutUpdated(_revision, 0);
}

int DbusMenuExporter::idOf(QAction* action) {
    const auto found = _ids.constFind(action);
    if (found != _ids.constEnd()) {
        return *found;
    }
    const int id = _nextId++;
    _ids.insert(action, id);
    // Only the address is kept: the action is gone when this runs.
    connect(action, &QObject::destroyed, this, [this](QObject* gone) { _ids.remove(gone); });
    if (QMenu* submenu = action->menu()) {
        submenu->installEventFilter(this);
    }
    return id;
}

QAction* DbusMenuExporter::actionFor(int id) {
    if (id <= 0 || !_menu) {
        return nullptr;
    }
    QList<const QMenu*> seen;
    QList<const QMenu*> pending{_menu.data()};
    while (!pending.isEmpty()) {
        const QMenu* menu = pending.takeFirst();
        if (seen.contains(menu)) {
            continue;
        }
        seen.append(menu);
        for (QAction* action : menu->actions()) {
            if (_ids.value(action, 0) == id) {
                return action;
            }
            if (const QMenu* submenu = action->menu()) {
                pending.append(submenu);
            }
        }
    }
    return nullptr;
}

QVariantMap DbusMenuExporter::propertiesOf(int id, const QStringList& names) {
    QVariantMap properties;
    if (id == 0) {
        properties.insert(kChildrenDisplay, QStringLiteral("submenu"));
    } else if (const QAction* action = actionFor(id)) {
        if (action->isSeparator()) {
            properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
        } else if (!action->text().isEmpty()) {
            properties.insert(QStringLiteral("label"), dbusMenuLabel(action->text()));
        }
        if (!action->isEnabled()) {
            properties.insert(QStringLiteral("enabled"), false);
        }
        if (!action->isVisible()) {
            properties.insert(QStringLiteral("visible"), false);
        }
        if (action->isCheckable()) {
            const bool radio = action->actionGroup() && action->actionGroup()->isExclusive();
            properties.insert(QStringLiteral("toggle-type"),
                              radio ? QStringLiteral("radio") : QStringLiteral("checkmark"));
            properties.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
        }
        if (action->menu()) {
            properties.insert(kChildrenDisplay, QStringLiteral("submenu"));
        }
    }
    if (names.isEmpty()) {
        return properties;
    }
    QVariantMap asked;
    for (const QString& name : names) {
        const auto found = properties.constFind(name);
        if (found != properties.constEnd()) {
            asked.insert(name, *found);
        }
    }
    return asked;
}

DBusMenuLayoutItem DbusMenuExporter::layoutOf(int id, QMenu* menu, int depth,
                                              const QStringList& names, QList<const QMenu*>& path) {
    DBusMenuLayoutItem item{id, propertiesOf(id, names), {}};
    // A menu that holds itself further down is shown once.
    if (!menu || depth == 0 || path.contains(menu)) {
        return item;
    }
    path.append(menu);
    for (QAction* action : shownMenuActions(*menu)) {
        item.children.append(
            layoutOf(idOf(action), action->menu(), depth < 0 ? -1 : depth - 1, names, path));
    }
    path.removeLast();
    return item;
}

void DbusMenuExporter::refuse(const QString& message) {
    if (calledFromDBus()) {
        sendErrorReply(QDBusError::InvalidArgs, message);
    }
}

uint DbusMenuExporter::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                                 DBusMenuLayoutItem& layout) {
    if (recursionDepth < -1) {
        refuse(QStringLiteral("The recursion depth is -1 or more"));
        return 0;
    }
    QMenu* menu = nullptr;
    if (parentId == 0) {
        menu = _menu;
    } else if (const QAction* action = actionFor(parentId)) {
        menu = action->menu();
    } else {
        refuse(QStringLiteral("No menu item has the id %1").arg(parentId));
        return 0;
    }
    if (parentId == 0 && !menu) {
        refuse(QStringLiteral("There is no menu"));
        return 0;
    }
    QList<const QMenu*> path;
    layout = layoutOf(parentId, menu, recursionDepth, propertyNames, path);
    _revisionRead = _revision;
    return _revision;
}

DBusMenuItemPropertiesList DbusMenuExporter::GetGroupProperties(const QList<int>& ids,
                                                                const QStringList& propertyNames) {
    DBusMenuItemPropertiesList items;
    if (ids.isEmpty()) {
        // No ids asks for every item.
        QList<const QMenu*> path;
        if (_menu) {
            flatten(layoutOf(0, _menu, -1, propertyNames, path), items);
        }
        return items;
    }
    for (const int id : ids) {
        if (knows(id)) {
            items.append({id, propertiesOf(id, propertyNames)});
        }
    }
    return items;
}

QDBusVariant DbusMenuExporter::GetProperty(int id, const QString& name) {
    if (!knows(id)) {
        refuse(QStringLiteral("No menu item has the id %1").arg(id));
        return QDBusVariant(QVariant(0));
    }
    const QVariantMap properties = propertiesOf(id, {name});
    if (properties.contains(name)) {
        return QDBusVariant(properties.value(name));
    }
    if (propertyDefaults().contains(name)) {
        return QDBusVariant(propertyDefaults().value(name));
    }
    refuse(QStringLiteral("Menu items have no property %1").arg(name));
    return QDBusVariant(QVariant(0));
}

bool DbusMenuExporter::handleEvent(int id, const QString& eventId) {
    if (!knows(id)) {
        return false;
    }
    QAction* action = actionFor(id);
    if (eventId != QLatin1String("clicked") || !action || action->isSeparator() || action->menu() ||
        !action->isEnabled()) {
        // Hovering, opening and closing change nothing here.
        return true;
    }
    // Later, so that the host has its answer before the action runs: it may
    // quit the app.
    QTimer::singleShot(0, action, [action] {
        if (action->isEnabled()) {
            action->trigger();
        }
    });
    return true;
}

void DbusMenuExporter::Event(int id, const QString& eventId, const QDBusVariant& /*data*/,
                             uint /*timestamp*/) {
    // Events for items that are gone (the menu changed under the host's
    // feet) are dropped without a word, as for a menu closed by then.
    handleEvent(id, eventId);
}

QList<int> DbusMenuExporter::EventGroup(const QList<DBusMenuEvent>& events) {
    QList<int> idErrors;
    for (const DBusMenuEvent& event : events) {
        if (!handleEvent(event.id, event.eventId)) {
            idErrors.append(event.id);
        }
    }
    return idErrors;
}

bool DbusMenuExporter::prepareToShow(int id) {
    QMenu* menu = _menu;
    if (id != 0) {
        const QAction* action = actionFor(id);
        menu = action ? action->menu() : nullptr;
    }
    if (menu) {
        emit menu->aboutToShow();
    }
    // What the refresh changed goes out now, so that the host reads it.
    if (_changed) {
        _publish.stop();
        publishLayout();
    }
    return _revision != _revisionRead;
}

bool DbusMenuExporter::AboutToShow(int id) {
    if (!knows(id)) {
        refuse(QStringLiteral("No menu item has the id %1").arg(id));
        return false;
    }
    return prepareToShow(id);
}

QList<int> DbusMenuExporter::AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
    QList<int> updatesNeeded;
    for (const int id : ids) {
        if (!knows(id)) {
            idErrors.append(id);
        } else if (prepareToShow(id)) {
            updatesNeeded.append(id);
        }
    }
    return updatesNeeded;
}

} // namespace berthline
