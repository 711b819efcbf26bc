/*
 * Checks a tray item as the desktop sees it: first the pixel bytes, converted directly with no
 * bus, then properties, clicks and change signals over a private D-Bus daemon. In the bus tests
 * one connection plays both watcher and host while the item sits on a second, and both are served
 * by the test's own thread. Each exchange therefore needs a running event loop, which BlockWithGui
 * calls and the QTRY waits provide. The item has to register with the watcher first; after that
 * the tests address it by its serviceName().
 */
#include "desktop/StatusNotifierItem.h"
#include "app/TrayIconPainter.h"
#include "desktop/DbusMenuExporter.h"
#include "support/PrivateBus.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace berthline {
namespace {

// Plays the desktop's StatusNotifierWatcher: records every registration.
class FakeWatcher final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")

public:
    // Repeats are kept, so one item registering twice under the same name gives two entries.
    QStringList registered;
    int newIcons = 0;
    int newToolTips = 0;

public slots:
    void RegisterStatusNotifierItem(const QString& service) { registered << service; }
    void countIcon() { ++newIcons; }
    void countToolTip() { ++newToolTips; }
};

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");

// Reads one property of the item over the bus. A failed call gives an invalid QVariant, which
// toString() turns into an empty string, so a comparison with expected text fails rather than
// crashes.
QVariant property(QDBusConnection& host, const QString& service, const QString& name) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, QStringLiteral("/StatusNotifierItem"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kItemInterface << name;
    // The item answers from this same thread: wait in an event loop.
    const QDBusMessage reply = host.call(get, QDBus::BlockWithGui);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    // Get wraps its answer in a D-Bus variant, taken off here. Structured values such as ToolTip
    // and IconPixmap come out still marshalled, as a QDBusArgument the caller reads with >>.
    return reply.arguments().first().value<QDBusVariant>().variant();
}

// Hosts read four bytes per pixel, alpha first, colours not premultiplied.
TEST(StatusNotifierItemTest, PixmapsAreArgbInNetworkOrderNotPremultiplied) {
    struct Case {
        QImage::Format format;
        QRgb stored;
        QByteArray expected;
    };
    // The length 4 is spelled out because some pixels hold zero bytes: read as a C string,
    // "\x80\xFF\x00\x00" would end after two.
    const Case cases[] = {
        {QImage::Format_ARGB32, qRgba(0x12, 0x34, 0x56, 0xFF), QByteArray("\xFF\x12\x34\x56", 4)},
        {QImage::Format_ARGB32, qRgba(0xFF, 0x00, 0x00, 0x80), QByteArray("\x80\xFF\x00\x00", 4)},
        // Premultiplied half-transparent red is handed over as full red.
        {QImage::Format_ARGB32_Premultiplied, qRgba(0x80, 0x00, 0x00, 0x80),
         QByteArray("\x80\xFF\x00\x00", 4)},
        {QImage::Format_RGB32, qRgb(0x01, 0x02, 0x03), QByteArray("\xFF\x01\x02\x03", 4)},
    };
    for (const Case& c : cases) {
        QImage image(2, 1, c.format);
        // setPixel writes the value into these 32-bit formats without premultiplying it, so the
        // premultiplied case really stores red 0x80 at alpha 0x80. Undoing that gives 0x80 * 255 /
        // 0x80 = 0xFF.
        image.setPixel(0, 0, c.stored);
        image.setPixel(1, 0, c.stored);
        const StatusNotifierPixmap pixmap = toStatusNotifierPixmap(image);
        EXPECT_EQ(pixmap.width, 2);
        EXPECT_EQ(pixmap.height, 1);
        // Two equal pixels make 8 bytes, with nothing between or after them.
        EXPECT_EQ(pixmap.argb, c.expected + c.expected) << c.format;
    }
}

// Gives each test its own daemon, with the watcher already on it before an item is made.
class StatusNotifierBus : public ::testing::Test {
protected:
    void SetUp() override {
        _bus = test::PrivateBus::start();
        // A skip in SetUp keeps the test body from running, so the bodies may use _bus unchecked.
        if (!_bus) {
            GTEST_SKIP() << "dbus-daemon could not be started";
        }
        _host = _bus->connect(QStringLiteral("host"));
        // The object goes up before the name is taken, so whoever sees the name appear can call it
        // at once. ExportAllSlots is needed because the watcher's slots are not marked scriptable.
        ASSERT_TRUE(_host.registerObject(QStringLiteral("/StatusNotifierWatcher"), &_watcher,
                                         QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(_host.registerService(kWatcher));
    }

    // Members are destroyed in reverse order: the watcher, then the host's connection, then the
    // bus they used.
    std::unique_ptr<test::PrivateBus> _bus;
    // QDBusConnection has no default constructor; this holds the place until SetUp assigns the
    // real connection.
    QDBusConnection _host{QString()};
    FakeWatcher _watcher;
};

TEST_F(StatusNotifierBus, RegistersAndServesTheIconTooltipAndClickPoint) {
    QMenu menu;
    menu.addAction(QStringLiteral("Quit Berthline"));
    // The menu is declared before the item that points to it, and so outlives it.
    StatusNotifierItem item(&menu, _bus->connect(QStringLiteral("item")));
    // The same state and locale draw the comparison images below; a difference in either could
    // change the bytes.
    const TrayIconState state{3, QString()};
    const QLocale locale(QLocale::C);
    item.setIcon(makeTrayIcon(state, locale));
    item.setToolTip(QStringLiteral("3 dev servers"));
    item.show();
    QTRY_COMPARE_WITH_TIMEOUT(_watcher.registered, QStringList{item.serviceName()}, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(item.isVisible(), 5000);

    const QString service = item.serviceName();
    EXPECT_EQ(property(_host, service, QStringLiteral("Status")).toString(),
              QStringLiteral("Active"));
    EXPECT_EQ(property(_host, service, QStringLiteral("ItemIsMenu")).toBool(), false);
    // Hosts that draw the menu themselves find it where Menu says.
    const QString menuPath =
        property(_host, service, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    EXPECT_EQ(menuPath, QStringLiteral("/MenuBar"));
    QDBusMessage getLayout = QDBusMessage::createMethodCall(
        service, menuPath, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
    // Parent 0 is the menu's root, depth -1 asks for all levels below it, and an empty list asks
    // for all properties.
    getLayout << 0 << -1 << QStringList();
    const QDBusMessage layoutReply = _host.call(getLayout, QDBus::BlockWithGui);
    ASSERT_EQ(layoutReply.type(), QDBusMessage::ReplyMessage);
    DBusMenuLayoutItem layout;
    // Argument 0 of the reply is the layout's revision; the tree itself is argument 1.
    layoutReply.arguments().at(1).value<QDBusArgument>() >> layout;
    ASSERT_EQ(layout.children.size(), 1);
    EXPECT_EQ(layout.children.at(0).properties.value(QStringLiteral("label")),
              QStringLiteral("Quit Berthline"));
    EXPECT_EQ(property(_host, service, QStringLiteral("Title")).toString(),
              QStringLiteral("Berthline"));

    StatusNotifierToolTip tip;
    property(_host, service, QStringLiteral("ToolTip")).value<QDBusArgument>() >> tip;
    EXPECT_EQ(tip.title, QStringLiteral("Berthline"));
    EXPECT_EQ(tip.description, QStringLiteral("3 dev servers"));

    // Every offered size is the painter's own drawing at that size.
    StatusNotifierPixmaps pixmaps;
    property(_host, service, QStringLiteral("IconPixmap")).value<QDBusArgument>() >> pixmaps;
    ASSERT_EQ(pixmaps.size(), static_cast<qsizetype>(std::size(StatusNotifierItem::kIconSizes)));
    for (const StatusNotifierPixmap& pixmap : pixmaps) {
        ASSERT_EQ(pixmap.width, pixmap.height);
        // Four bytes per pixel with no row padding: a 22-pixel square would take 22 * 22 * 4 =
        // 1936.
        ASSERT_EQ(pixmap.argb.size(), pixmap.width * pixmap.height * 4);
        const QImage drawn = renderTrayIcon(state, pixmap.width, 1.0, locale);
        EXPECT_EQ(pixmap.argb, toStatusNotifierPixmap(drawn).argb) << pixmap.width;
    }

    // The click point a host passes is the one the panel is placed at.
    QSignalSpy activated(&item, &TrayIconHost::activated);
    QDBusMessage click = QDBusMessage::createMethodCall(
        service, QStringLiteral("/StatusNotifierItem"), kItemInterface, QStringLiteral("Activate"));
    click << 1190 << 11;
    EXPECT_EQ(_host.call(click, QDBus::BlockWithGui).type(), QDBusMessage::ReplyMessage);
    // No wait here: the signal must have been emitted by the time the reply is in. The spy is made
    // before the click because it misses earlier emissions.
    ASSERT_EQ(activated.size(), 1);
    EXPECT_EQ(activated.at(0).at(1).toPoint(), QPoint(1190, 11));
    // Activate carries a point and no icon rectangle, so the signal's first argument is empty.
    EXPECT_TRUE(activated.at(0).at(0).toRect().isEmpty());

    // A right click opens the tray's menu at the host's point.
    QDBusMessage right =
        QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                       kItemInterface, QStringLiteral("ContextMenu"));
    right << 60 << 40;
    EXPECT_EQ(_host.call(right, QDBus::BlockWithGui).type(), QDBusMessage::ReplyMessage);
    // Unlike the click above, the menu may open after the reply, so its position is read once it
    // is visible.
    QTRY_VERIFY_WITH_TIMEOUT(menu.isVisible(), 2000);
    EXPECT_EQ(menu.pos(), QPoint(60, 40));
    menu.close();
}

TEST_F(StatusNotifierBus, TellsHostsOfNewIconsAndRegistersWithANewWatcher) {
    QMenu menu;
    StatusNotifierItem item(&menu, _bus->connect(QStringLiteral("item")));
    item.setIcon(makeTrayIcon({}, QLocale::c()));
    item.show();
    // The counters are connected after this, so the first icon is not among those counted.
    QTRY_COMPARE_WITH_TIMEOUT(_watcher.registered.size(), 1, 5000);

    // Hosts read the icon and the tooltip again only when told to.
    ASSERT_TRUE(_host.connect(item.serviceName(), QStringLiteral("/StatusNotifierItem"),
                              kItemInterface, QStringLiteral("NewIcon"), &_watcher,
                              SLOT(countIcon())));
    ASSERT_TRUE(_host.connect(item.serviceName(), QStringLiteral("/StatusNotifierItem"),
                              kItemInterface, QStringLiteral("NewToolTip"), &_watcher,
                              SLOT(countToolTip())));
    item.setIcon(makeTrayIcon({2, QString()}, QLocale::c()));
    item.setToolTip(QStringLiteral("2 dev servers"));
    QTRY_COMPARE_WITH_TIMEOUT(_watcher.newIcons, 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(_watcher.newToolTips, 1, 5000);

    // The desktop's panel restarts: a new watcher knows no items.
    ASSERT_TRUE(_host.unregisterService(kWatcher));
    ASSERT_TRUE(_host.registerService(kWatcher));
    QTRY_COMPARE_WITH_TIMEOUT(_watcher.registered.size(), 2, 5000);
    EXPECT_EQ(_watcher.registered.at(1), item.serviceName());
}

} // namespace
} // namespace berthline

#include "StatusNotifierItemTest.moc"
