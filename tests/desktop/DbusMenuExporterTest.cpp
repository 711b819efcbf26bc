/*
 * Checks what a tray host sees of a QMenu exported as com.canonical.dbusmenu. The exporter is
 * registered on one connection to a private bus and the tests call it from a second one, so
 * arguments and replies go through real D-Bus marshalling. Both ends live in the same thread, so
 * every call has to wait in an event loop for the exporter to answer. Most tests read the layout
 * first to learn the item ids, then change the menu or send events and compare what comes back.
 */
#include "desktop/DbusMenuExporter.h"
#include "support/PrivateBus.h"

#include <QAction>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <utility>

namespace berthline {
namespace {

const QString kMenuPath = QStringLiteral("/MenuBar");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");

// Plays the host's side of LayoutUpdated.
class LayoutListener final : public QObject {
    Q_OBJECT

public:
    QList<uint> revisions;

public slots:
    // Parent 0 is the root, so a recorded revision stands for an update of the whole menu; an
    // update for a submenu alone would not be counted.
    void layoutUpdated(uint revision, int parent) {
        if (parent == 0) {
            revisions << revision;
        }
    }
};

// Qt marks the access key with & and writes a literal one as &&; the bus label uses _ and __ the
// same way. So "&_x" becomes one mark plus a doubled underscore, "___x", while a trailing & marks
// nothing and stays.
TEST(DbusMenuExporterTest, LabelsMarkTheAccessKeyWithAnUnderscore) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Quit Berthline"), QStringLiteral("Quit Berthline")},
        {QStringLiteral("&Open Berthline"), QStringLiteral("_Open Berthline")},
        {QStringLiteral("Start at &Login"), QStringLiteral("Start at _Login")},
        {QStringLiteral("Save && Quit"), QStringLiteral("Save & Quit")},
        {QStringLiteral("snake_case"), QStringLiteral("snake__case")},
        {QStringLiteral("&_x"), QStringLiteral("___x")},
        {QStringLiteral("Trailing &"), QStringLiteral("Trailing &")},
        {QString(), QString()},
    };
    for (const auto& [text, label] : cases) {
        EXPECT_EQ(dbusMenuLabel(text), label) << text.toStdString();
    }
}

// The tray's own menu: two actions and a toggle between separators.
struct TrayLikeMenu {
    // Declared first because the initialisers below call it in declaration order. The menu owns
    // the actions it creates, so the pointers are good only as long as it lives.
    QMenu menu;
    QAction* open = menu.addAction(QStringLiteral("&Open Berthline"));
    QAction* firstSeparator = menu.addSeparator();
    QAction* startAtLogin = menu.addAction(QStringLiteral("Start at Login"));
    QAction* secondSeparator = menu.addSeparator();
    QAction* quit = menu.addAction(QStringLiteral("Quit Berthline"));

    TrayLikeMenu() { startAtLogin->setCheckable(true); }
};

// Gives each test a bus of its own with two connections: `_app` carries the exporter and `_host`
// plays the desktop that calls it. Tests declare the menu before the exporter, so the exporter is
// destroyed first.
class DBusMenuBus : public ::testing::Test {
protected:
    void SetUp() override {
        _bus = test::PrivateBus::start();
        // The skip returns from SetUp and keeps the test body from running, so no test reaches the
        // unconnected members below.
        if (!_bus) {
            GTEST_SKIP() << "dbus-daemon could not be started";
        }
        _app = _bus->connect(QStringLiteral("menu-app"));
        _host = _bus->connect(QStringLiteral("menu-host"));
        ASSERT_TRUE(_app.isConnected());
        ASSERT_TRUE(_host.isConnected());
    }

    void serve(DbusMenuExporter& exporter) {
        // With ExportScriptableContents only members marked scriptable are visible on the bus. A
        // failed ASSERT leaves this helper alone, not the calling test.
        ASSERT_TRUE(
            _app.registerObject(kMenuPath, &exporter, QDBusConnection::ExportScriptableContents));
    }

    // The exporter answers from this same thread: wait in an event loop.
    QDBusMessage call(const QString& method, const QVariantList& arguments) {
        // The call is addressed to the connection's unique name, so the exporter's side needs no
        // registered service name.
        QDBusMessage message =
            QDBusMessage::createMethodCall(_app.baseService(), kMenuPath, kMenuInterface, method);
        message.setArguments(arguments);
        return _host.call(message, QDBus::BlockWithGui);
    }

    // GetLayout as a host calls it; the revision goes to `revision`.
    DBusMenuLayoutItem layout(int parent = 0, int depth = -1, const QStringList& names = {},
                              uint* revision = nullptr) {
        // With the defaults this asks for the whole tree (depth -1) and for every property (no
        // names).
        const QDBusMessage reply = call(QStringLiteral("GetLayout"), {parent, depth, names});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        EXPECT_EQ(reply.signature(), QStringLiteral("u(ia{sv}av)"));
        DBusMenuLayoutItem item;
        // No item has the id -1, so a failed call gives an item without children that fails the
        // caller's checks instead of passing for the root.
        item.id = -1;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
            return item;
        }
        if (revision) {
            *revision = reply.arguments().at(0).toUInt();
        }
        // Qt hands over a nested structure still packed as a QDBusArgument; the stream operator
        // unpacks it, children included.
        reply.arguments().at(1).value<QDBusArgument>() >> item;
        return item;
    }

    QVariant menuProperty(const QString& name) {
        QDBusMessage get = QDBusMessage::createMethodCall(
            _app.baseService(), kMenuPath, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        get << kMenuInterface << name;
        const QDBusMessage reply = _host.call(get, QDBus::BlockWithGui);
        // A failed read gives an invalid QVariant, which callers can tell apart from a property
        // that is present but empty.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return {};
        }
        // Get wraps its value in a D-Bus variant, so there are two layers to take off.
        return reply.arguments().first().value<QDBusVariant>().variant();
    }

    // Builds the list with a single event that EventGroup takes; the data is an empty string and
    // the timestamp 0.
    static QVariant event(int id, const QString& eventId) {
        return QVariant::fromValue(
            DBusMenuEvents{{id, eventId, QDBusVariant(QVariant(QString())), 0}});
    }

    std::unique_ptr<test::PrivateBus> _bus;
    // QDBusConnection has no default constructor, so both start as unconnected objects with an
    // empty name until SetUp assigns the real ones.
    QDBusConnection _app{QString()};
    QDBusConnection _host{QString()};
};

TEST_F(DBusMenuBus, ServesTheMenuAsHostsReadIt) {
    TrayLikeMenu tray;
    DbusMenuExporter exporter(&tray.menu);
    serve(exporter);

    EXPECT_EQ(menuProperty(QStringLiteral("Version")).toUInt(), 3U);
    EXPECT_EQ(menuProperty(QStringLiteral("TextDirection")).toString(), QStringLiteral("ltr"));
    EXPECT_EQ(menuProperty(QStringLiteral("Status")).toString(), QStringLiteral("normal"));
    const QVariant themePath = menuProperty(QStringLiteral("IconThemePath"));
    // Checked apart from emptiness, because an invalid variant would also convert to an empty
    // list.
    EXPECT_TRUE(themePath.isValid());
    EXPECT_TRUE(themePath.toStringList().isEmpty());

    const DBusMenuLayoutItem root = layout();
    EXPECT_EQ(root.id, 0);
    EXPECT_EQ(root.properties,
              (QVariantMap{{QStringLiteral("children-display"), QStringLiteral("submenu")}}));
    // Properties at their default value are left out.
    const QVariantMap separator{{QStringLiteral("type"), QStringLiteral("separator")}};
    // Whole maps are compared, so a property too many fails as well as one missing. A toggle-state
    // of 0 is sent, while "enabled" and "visible" do not appear for these enabled, visible items.
    const QVariantMap expected[] = {
        {{QStringLiteral("label"), QStringLiteral("_Open Berthline")}},
        separator,
        {{QStringLiteral("label"), QStringLiteral("Start at Login")},
         {QStringLiteral("toggle-type"), QStringLiteral("checkmark")},
         {QStringLiteral("toggle-state"), 0}},
        separator,
        {{QStringLiteral("label"), QStringLiteral("Quit Berthline")}},
    };
    // Fatal, because the loop uses the same index for both lists.
    ASSERT_EQ(root.children.size(), static_cast<qsizetype>(std::size(expected)));
    QList<int> ids;
    for (qsizetype i = 0; i < root.children.size(); ++i) {
        EXPECT_EQ(root.children.at(i).properties, expected[i]) << i;
        EXPECT_TRUE(root.children.at(i).children.isEmpty());
        // 0 belongs to the root, so items need positive ids, each used once.
        EXPECT_GT(root.children.at(i).id, 0);
        EXPECT_FALSE(ids.contains(root.children.at(i).id));
        ids << root.children.at(i).id;
    }

    // Ids stay with their actions when the menu changes around them.
    tray.menu.insertAction(tray.open, new QAction(QStringLiteral("Status"), &tray.menu));
    const DBusMenuLayoutItem again = layout();
    // The new action comes first and must get an id not seen before, while the five old items each
    // move one place down with their ids unchanged: old index 0 is now at 1.
    ASSERT_EQ(again.children.size(), 6);
    EXPECT_FALSE(ids.contains(again.children.at(0).id));
    for (qsizetype i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(again.children.at(i + 1).id, ids.at(i));
    }
}

TEST_F(DBusMenuBus, SeparatorsCollapseAsInTheMenuAndDepthLimitsTheTree) {
    // Added in the order separator, First, separator, separator, More, separator. The leading and
    // trailing separators go and the pair becomes one, which leaves First, separator, More.
    QMenu menu;
    menu.addSeparator();
    menu.addAction(QStringLiteral("First"));
    menu.addSeparator();
    menu.addSeparator();
    QMenu* more = menu.addMenu(QStringLiteral("More"));
    more->addAction(QStringLiteral("Inner"));
    menu.addSeparator();
    DbusMenuExporter exporter(&menu);
    serve(exporter);

    const DBusMenuLayoutItem root = layout();
    ASSERT_EQ(root.children.size(), 3);
    EXPECT_EQ(root.children.at(0).properties.value(QStringLiteral("label")),
              QStringLiteral("First"));
    EXPECT_EQ(root.children.at(1).properties.value(QStringLiteral("type")),
              QStringLiteral("separator"));
    // A reference into `root`, so `root` must stay alive for the case table and the loop below.
    const DBusMenuLayoutItem& moreItem = root.children.at(2);
    EXPECT_EQ(moreItem.properties.value(QStringLiteral("children-display")),
              QStringLiteral("submenu"));
    ASSERT_EQ(moreItem.children.size(), 1);
    EXPECT_EQ(moreItem.children.at(0).properties.value(QStringLiteral("label")),
              QStringLiteral("Inner"));

    struct Case {
        int parent;
        int depth;
        qsizetype children;
        qsizetype grandchildren;
    };
    // Depth 0 gives the item alone, 1 adds its children, 2 adds theirs, and -1 sets no limit. The
    // last row starts at the submenu, whose single child is Inner.
    const Case cases[] = {
        {0, 0, 0, 0},
        {0, 1, 3, 0},
        {0, 2, 3, 1},
        {moreItem.id, -1, 1, 0},
    };
    for (const Case& c : cases) {
        const DBusMenuLayoutItem item = layout(c.parent, c.depth);
        EXPECT_EQ(item.id, c.parent);
        ASSERT_EQ(item.children.size(), c.children) << c.parent << " " << c.depth;
        // Only the full root list has an item at index 2; the other rows have no or one child and
        // would be read out of range.
        if (c.children == 3) {
            EXPECT_EQ(item.children.at(2).children.size(), c.grandchildren) << c.depth;
        }
    }
}

TEST_F(DBusMenuBus, ChangesReachTheLayoutWithOneHigherRevision) {
    TrayLikeMenu tray;
    DbusMenuExporter exporter(&tray.menu);
    serve(exporter);
    LayoutListener listener;
    // The old string-based connect is matched by signature, so the slot's uint and int must agree
    // with the signal's arguments.
    ASSERT_TRUE(_host.connect(_app.baseService(), kMenuPath, kMenuInterface,
                              QStringLiteral("LayoutUpdated"), &listener,
                              SLOT(layoutUpdated(uint, int))));

    uint before = 0;
    layout(0, -1, {}, &before);
    // A refresh checks and disables at once: one update for both.
    tray.startAtLogin->setChecked(true);
    // No event loop runs between the two changes, which lets the exporter gather them into a
    // single signal.
    tray.quit->setEnabled(false);
    // The signal can arrive only while events are processed, so this keeps the loop running for up
    // to five seconds.
    QTRY_COMPARE_WITH_TIMEOUT(listener.revisions.size(), 1, 5000);
    EXPECT_GT(listener.revisions.at(0), before);

    uint after = 0;
    const DBusMenuLayoutItem root = layout(0, -1, {}, &after);
    // The reply follows any further signal on the bus: there was none.
    EXPECT_EQ(listener.revisions.size(), 1);
    // The revision in the reply must be the one announced, so that a host can tell that its layout
    // is up to date.
    EXPECT_EQ(after, listener.revisions.at(0));
    ASSERT_EQ(root.children.size(), 5);
    EXPECT_EQ(root.children.at(2).properties.value(QStringLiteral("toggle-state")), 1);
    // "enabled" is present now only because it is false, which is not its default.
    EXPECT_EQ(root.children.at(4).properties,
              (QVariantMap{{QStringLiteral("label"), QStringLiteral("Quit Berthline")},
                           {QStringLiteral("enabled"), false}}));

    tray.startAtLogin->setChecked(false);
    tray.open->setText(QStringLiteral("Open"));
    // Again two changes, one per action, and one more signal: the count goes from 1 to 2, not to
    // 3.
    QTRY_COMPARE_WITH_TIMEOUT(listener.revisions.size(), 2, 5000);
    EXPECT_GT(listener.revisions.at(1), listener.revisions.at(0));
    const DBusMenuLayoutItem last = layout();
    ASSERT_EQ(last.children.size(), 5);
    EXPECT_EQ(last.children.at(0).properties.value(QStringLiteral("label")),
              QStringLiteral("Open"));
    EXPECT_EQ(last.children.at(2).properties.value(QStringLiteral("toggle-state")), 0);
}

TEST_F(DBusMenuBus, ClickedTriggersOnlyTheActionItNames) {
    TrayLikeMenu tray;
    DbusMenuExporter exporter(&tray.menu);
    serve(exporter);
    // Added after the exporter was built, so this also needs it to take in actions that arrive
    // later. It lands at index 5, behind Quit.
    QAction* disabled = tray.menu.addAction(QStringLiteral("Disabled"));
    disabled->setEnabled(false);
    const DBusMenuLayoutItem root = layout();
    ASSERT_EQ(root.children.size(), 6);
    const int openId = root.children.at(0).id;
    const int separatorId = root.children.at(1).id;
    const int startId = root.children.at(2).id;
    const int quitId = root.children.at(4).id;
    const int disabledId = root.children.at(5).id;

    QSignalSpy open(tray.open, &QAction::triggered);
    QSignalSpy start(tray.startAtLogin, &QAction::triggered);
    QSignalSpy quit(tray.quit, &QAction::triggered);
    QSignalSpy off(disabled, &QAction::triggered);
    QSignalSpy separator(tray.firstSeparator, &QAction::triggered);

    // Events that name nothing to trigger: each is answered and dropped.
    const std::pair<int, QString> ignored[] = {
        {9999, QStringLiteral("clicked")},       {-5, QStringLiteral("clicked")},
        {0, QStringLiteral("clicked")},          {separatorId, QStringLiteral("clicked")},
        {disabledId, QStringLiteral("clicked")}, {quitId, QStringLiteral("hovered")},
        {quitId, QStringLiteral("Clicked")},     {quitId, QString()},
    };
    // Covers ids that do not exist, the root, a separator, a disabled action, and a valid action
    // with the wrong event name; "Clicked" shows that the name is case-sensitive. Each still gets
    // a normal reply, not an error.
    for (const auto& [id, eventId] : ignored) {
        const QDBusMessage reply =
            call(QStringLiteral("Event"),
                 {id, eventId, QVariant::fromValue(QDBusVariant(QVariant(0))), 0U});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << id << eventId.toStdString();
    }
    // A call of the wrong shape is refused by the bus layer.
    EXPECT_EQ(
        call(QStringLiteral("Event"), {QStringLiteral("1"), QStringLiteral("clicked")}).type(),
        QDBusMessage::ErrorMessage);
    const QDBusMessage group =
        call(QStringLiteral("EventGroup"), {event(4242, QStringLiteral("clicked"))});
    ASSERT_EQ(group.type(), QDBusMessage::ReplyMessage) << group.errorMessage().toStdString();
    // EventGroup returns the ids it could not find, so an unknown id is reported in a normal
    // reply.
    EXPECT_EQ(qdbus_cast<QList<int>>(group.arguments().at(0)), QList<int>{4242});

    // Triggers run in the order they were queued: once these two have run,
    // any the ignored events had queued would have run too.
    EXPECT_EQ(
        call(QStringLiteral("Event"), {startId, QStringLiteral("clicked"),
                                       QVariant::fromValue(QDBusVariant(QVariant(QString()))), 0U})
            .type(),
        QDBusMessage::ReplyMessage);
    EXPECT_EQ(call(QStringLiteral("EventGroup"), {event(openId, QStringLiteral("clicked"))}).type(),
              QDBusMessage::ReplyMessage);
    // Open was clicked last, so once it has fired the earlier click on the toggle has too, and the
    // counts below can be read without waiting.
    QTRY_COMPARE_WITH_TIMEOUT(open.size(), 1, 5000);
    ASSERT_EQ(start.size(), 1);
    // The toggle flips as a click in the menu flips it.
    EXPECT_EQ(start.at(0).at(0).toBool(), true);
    EXPECT_EQ(quit.size(), 0);
    EXPECT_EQ(off.size(), 0);
    EXPECT_EQ(separator.size(), 0);
}

TEST_F(DBusMenuBus, AboutToShowRefreshesTheMenuAndSaysWhetherItChanged) {
    TrayLikeMenu tray;
    DbusMenuExporter exporter(&tray.menu);
    serve(exporter);
    // As the tray does: the toggle shows the autostart entry as it is now.
    bool entryExists = false;
    QObject::connect(&tray.menu, &QMenu::aboutToShow,
                     [&] { tray.startAtLogin->setChecked(entryExists); });
    QSignalSpy aboutToShow(&tray.menu, &QMenu::aboutToShow);
    // Taken before any AboutToShow call, to show later that a refresh leaves the id alone.
    const int startId = layout().children.at(2).id;

    struct Case {
        bool entryExists;
        bool needUpdate;
        int toggleState;
    };
    // The toggle starts unchecked, so the first case changes nothing. The second flips it from 0
    // to 1, the third finds it already at 1, and the fourth flips it back: an update is needed
    // only when the state really changes.
    const Case cases[] = {{false, false, 0}, {true, true, 1}, {true, false, 1}, {false, true, 0}};
    int shown = 0;
    for (const Case& c : cases) {
        entryExists = c.entryExists;
        const QDBusMessage reply = call(QStringLiteral("AboutToShow"), {0});
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        // The menu's signal must fire once per call, also when the answer is that nothing changed.
        EXPECT_EQ(aboutToShow.size(), ++shown);
        EXPECT_EQ(reply.arguments().at(0).toBool(), c.needUpdate) << c.entryExists;
        const DBusMenuLayoutItem root = layout();
        ASSERT_EQ(root.children.size(), 5);
        EXPECT_EQ(root.children.at(2).id, startId);
        EXPECT_EQ(root.children.at(2).properties.value(QStringLiteral("toggle-state")),
                  c.toggleState);
    }

    // An unknown id is an error when asked for alone, but in a group it only lands in the second
    // list and the other ids are still served.
    EXPECT_EQ(call(QStringLiteral("AboutToShow"), {9999}).type(), QDBusMessage::ErrorMessage);
    entryExists = true;
    const QDBusMessage group =
        call(QStringLiteral("AboutToShowGroup"), {QVariant::fromValue(QList<int>{0, 9999})});
    ASSERT_EQ(group.type(), QDBusMessage::ReplyMessage) << group.errorMessage().toStdString();
    EXPECT_EQ(group.signature(), QStringLiteral("aiai"));
    // The root is listed as changed because the last case left the toggle at 0 and `entryExists`
    // has just become true.
    EXPECT_EQ(qdbus_cast<QList<int>>(group.arguments().at(0)), QList<int>{0});
    EXPECT_EQ(qdbus_cast<QList<int>>(group.arguments().at(1)), QList<int>{9999});
    // One more than before: the unknown id in the group does not fire the signal.
    EXPECT_EQ(aboutToShow.size(), shown + 1);
}

TEST_F(DBusMenuBus, PropertyNamesChooseWhatIsSent) {
    TrayLikeMenu tray;
    // Disabled so that "enabled" is away from its default and turns up in the full property map.
    tray.startAtLogin->setEnabled(false);
    DbusMenuExporter exporter(&tray.menu);
    serve(exporter);
    const int startId = layout().children.at(2).id;

    const QVariantMap all{{QStringLiteral("label"), QStringLiteral("Start at Login")},
                          {QStringLiteral("enabled"), false},
                          {QStringLiteral("toggle-type"), QStringLiteral("checkmark")},
                          {QStringLiteral("toggle-state"), 0}};
    // Each row pairs the names asked for with what must come back; an empty list of names means
    // all of them. The same rows are checked through GetLayout and GetGroupProperties, which must
    // agree.
    const std::pair<QStringList, QVariantMap> cases[] = {
        {{}, all},
        {{QStringLiteral("label")}, {{QStringLiteral("label"), QStringLiteral("Start at Login")}}},
        {{QStringLiteral("toggle-state"), QStringLiteral("enabled")},
         {{QStringLiteral("toggle-state"), 0}, {QStringLiteral("enabled"), false}}},
        // Asked for, but at its default: left out all the same.
        {{QStringLiteral("visible")}, {}},
        {{QStringLiteral("no-such-property")}, {}},
    };
    for (const auto& [names, expected] : cases) {
        const DBusMenuLayoutItem root = layout(0, -1, names);
        ASSERT_EQ(root.children.size(), 5);
        EXPECT_EQ(root.children.at(2).properties, expected) << names.join(u',').toStdString();

        const QDBusMessage reply = call(QStringLiteral("GetGroupProperties"),
                                        {QVariant::fromValue(QList<int>{startId, 9999}), names});
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        EXPECT_EQ(reply.signature(), QStringLiteral("a(ia{sv})"));
        const auto items = qdbus_cast<DBusMenuItemPropertiesList>(reply.arguments().at(0));
        // Two ids are asked for and one item comes back: the unknown 9999 is left out without an
        // error.
        ASSERT_EQ(items.size(), 1);
        EXPECT_EQ(items.at(0).id, startId);
        EXPECT_EQ(items.at(0).properties, expected);
    }

    // No ids asks for every item, the root with them.
    const QDBusMessage everything =
        call(QStringLiteral("GetGroupProperties"),
             {QVariant::fromValue(QList<int>{}), QStringList{QStringLiteral("label")}});
    ASSERT_EQ(everything.type(), QDBusMessage::ReplyMessage);
    // The root and the five items of the tray menu.
    EXPECT_EQ(qdbus_cast<DBusMenuItemPropertiesList>(everything.arguments().at(0)).size(), 6);

    // One property at a time, at its default where the item leaves it out.
    struct One {
        int id;
        QString name;
        QVariant value; // invalid: refused
    };
    // "visible" is answered with true here although the layout leaves it out, since a single read
    // has to give the default. An unknown property or id is refused.
    const One ones[] = {
        {startId, QStringLiteral("label"), QStringLiteral("Start at Login")},
        {startId, QStringLiteral("enabled"), false},
        {startId, QStringLiteral("visible"), true},
        {0, QStringLiteral("children-display"), QStringLiteral("submenu")},
        {startId, QStringLiteral("no-such-property"), QVariant()},
        {9999, QStringLiteral("label"), QVariant()},
    };
    for (const One& one : ones) {
        const QDBusMessage reply = call(QStringLiteral("GetProperty"), {one.id, one.name});
        if (!one.value.isValid()) {
            EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage) << one.name.toStdString();
            continue;
        }
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << one.name.toStdString();
        EXPECT_EQ(reply.arguments().at(0).value<QDBusVariant>().variant(), one.value)
            << one.name.toStdString();
    }
}

TEST_F(DBusMenuBus, RefusesLayoutsOfNothing) {
    TrayLikeMenu tray;
    DbusMenuExporter exporter(&tray.menu);
    serve(exporter);
    const int quitId = layout().children.at(4).id;

    // In turn: an unknown id, a negative id, a depth below -1, an id past those in use, an id sent
    // as a string, and a call without the list of names.
    const QVariantList refused[] = {
        {9999, -1, QStringList()},
        {-1, -1, QStringList()},
        {0, -2, QStringList()},
        {quitId + 100, 0, QStringList()},
        {QStringLiteral("0"), -1, QStringList()},
        {0, -1},
    };
    for (const QVariantList& arguments : refused) {
        EXPECT_EQ(call(QStringLiteral("GetLayout"), arguments).type(), QDBusMessage::ErrorMessage);
    }
    // An action's own layout is the action alone; the menu still answers.
    const DBusMenuLayoutItem quit = layout(quitId);
    EXPECT_EQ(quit.id, quitId);
    EXPECT_TRUE(quit.children.isEmpty());
    EXPECT_EQ(layout().children.size(), 5);

    // An action that is gone takes its id with it.
    delete tray.quit;
    // The layout call must fail now, not answer for a deleted action.
    EXPECT_EQ(call(QStringLiteral("GetLayout"), {quitId, -1, QStringList()}).type(),
              QDBusMessage::ErrorMessage);
    // Five items less Quit are four, but the second separator is now the last item and collapses,
    // which leaves Open, a separator and the toggle.
    EXPECT_EQ(layout().children.size(), 3);
}

} // namespace
} // namespace berthline

#include "DbusMenuExporterTest.moc"
