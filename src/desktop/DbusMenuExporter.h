#pragma once

#include "desktop/DbusMenuTypes.h"

#include <QDBusArgument>
#include <QDBusContext>
#include <QDBusVariant>
#include <QHash>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

class QAction;

namespace berthline {

// A QAction's text as a dbusmenu label: `_` marks the access key where Qt
// writes `&`, and an underscore of the text itself is doubled.
QString dbusMenuLabel(const QString& text);

// A QMenu served over com.canonical.dbusmenu, for desktops that draw a tray
// item's menu themselves and place it at the icon (Plasma, GNOME's
// AppIndicator extension). The menu is the root, id 0; each action keeps the
// id it is first given for as long as it lives. Hosts are told of every
// change to the actions with one LayoutUpdated per burst.
class DbusMenuExporter final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    explicit DbusMenuExporter(QMenu* menu, QObject* parent = nullptr);

    uint version() const { return 3; }
    QString textDirection() const;
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }
    uint revision() const { return _revision; }

public slots:
    Q_SCRIPTABLE uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                                berthline::DBusMenuLayoutItem& layout);
    Q_SCRIPTABLE QList<berthline::DBusMenuItemProperties>
    GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames);
    Q_SCRIPTABLE QDBusVariant GetProperty(int id, const QString& name);
    Q_SCRIPTABLE void Event(int id, const QString& eventId, const QDBusVariant& data,
                            uint timestamp);
    // QtDBus finds an argument's type by the name written here: no aliases.
    Q_SCRIPTABLE QList<int> EventGroup(const QList<berthline::DBusMenuEvent>& events);
    Q_SCRIPTABLE bool AboutToShow(int id);
    Q_SCRIPTABLE QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

signals:
    Q_SCRIPTABLE void LayoutUpdated(uint revision, int parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int idOf(QAction* action);
    // The action with `id` among the menu's, its submenus' included; null for
    // the root and for ids that name nothing (any more).
    QAction* actionFor(int id);
    bool knows(int id) { return (id == 0 && _menu) || actionFor(id); }
    QVariantMap propertiesOf(int id, const QStringList& names);
    DBusMenuLayoutItem layoutOf(int id, QMenu* menu, int depth, const QStringList& names,
                                QList<const QMenu*>& path);
    bool handleEvent(int id, const QString& eventId);
    // Whether a host that is about to show the menu under `id` should read
    // the layout again; the menu first refreshes what it shows.
    bool prepareToShow(int id);
    void publishLayout();
    void refuse(const QString& message);

    QPointer<QMenu> _menu;
    QHash<const QObject*, int> _ids;
    int _nextId = 1;
    uint _revision = 1;
    uint _revisionRead = 0;
    bool _changed = false;
    QTimer _publish;
};

} // namespace berthline
