// Renders the real panel (PortListView from Berthline.Panel) on a scripted
// store to PNG files, in each state and in a light and a dark palette:
//
//   panel_pictures <output folder> [names]
//
// With "names" it renders, instead, names that a folder or a repository can
// bring (markup, a right-to-left override, a long name with its tooltip), a
// row that has just copied its address and one whose Open failed, for
// review; they are not part of the docs.
//
// Run it under an X server (scripts/pictures.sh starts Xvfb); the pictures are
// grabbed from the window's own rendering.

#include "scanning/Preferences.h"
#include "ui/panel/PortStoreSingleton.h"
#include "ui/support/StoreDriver.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QPalette>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QVariantMap>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdlib>
#include <functional>

// The QML modules are linked in as static plugins. Without these imports the linker may drop them,
// and the engine would not find the modules when the panel loads.
Q_IMPORT_QML_PLUGIN(Berthline_PanelPlugin)
Q_IMPORT_QML_PLUGIN(Berthline_PlatformPlugin)
Q_IMPORT_QML_PLUGIN(Berthline_OnboardingPlugin)

namespace {

using berthline::test::StoreDriver;

// setColor() without a group sets the active, inactive and disabled colours alike. Roles not named
// here keep what a default QPalette gives them.
QPalette lightPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0xf2, 0xf2, 0xf2));
    palette.setColor(QPalette::WindowText, QColor(0x1d, 0x1d, 0x1f));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, QColor(0x1d, 0x1d, 0x1f));
    palette.setColor(QPalette::Button, QColor(0xf6, 0xf6, 0xf6));
    palette.setColor(QPalette::ButtonText, QColor(0x1d, 0x1d, 0x1f));
    palette.setColor(QPalette::Highlight, QColor(0x1a, 0x73, 0xe8));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

// Sets the same eight roles as lightPalette(), so no colour set for the light pictures is left
// over in the dark ones. A role added to one belongs in the other.
QPalette darkPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x2a, 0x2a, 0x2c));
    palette.setColor(QPalette::WindowText, QColor(0xf2, 0xf2, 0xf7));
    palette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x20));
    palette.setColor(QPalette::Text, QColor(0xf2, 0xf2, 0xf7));
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3c));
    palette.setColor(QPalette::ButtonText, QColor(0xf2, 0xf2, 0xf7));
    palette.setColor(QPalette::Highlight, QColor(0x3d, 0x8b, 0xfd));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

// Builds one entry in the map form that StoreDriver::showEntries() takes. The start time is
// counted back from the moment of this call: 2 * 3600 + 300 seconds gives a server started 2 hours
// and 5 minutes ago. The pictures take time to render, so an age close to a whole minute or hour
// may tip over into the next.
QVariantMap server(int port, int pid, const QString& project, const QString& branch,
                   qint64 secondsAgo, const QString& framework, const QString& commandLine) {
    return {{QStringLiteral("port"), port},
            {QStringLiteral("pid"), pid},
            {QStringLiteral("projectName"), project},
            {QStringLiteral("branch"), branch},
            {QStringLiteral("framework"), framework},
            {QStringLiteral("commandLine"), commandLine},
            {QStringLiteral("startTime"), QDateTime::currentDateTime().addSecs(-secondsAgo)}};
}

// Searches depth first through the visual children, because items made by a view's delegate need
// not be QObject children of the root, where findChild() would look. The first match wins. Names
// such as "killButton" can occur in several rows, so callers find the row first and search from
// there. A null root or no match gives null.
QQuickItem* findNamed(QQuickItem* root, const QString& name) {
    if (root == nullptr) {
        return nullptr;
    }
    if (root->objectName() == name) {
        return root;
    }
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findNamed(child, name)) {
            return found;
        }
    }
    return nullptr;
}

QPoint centreOf(QQuickView& view, QQuickItem* item) {
    // Scene coordinates are the window's own coordinates in a QQuickView, which is what the QTest
    // mouse functions expect. An unscaled item of 20 by 10 at (100, 50) gives (110, 55).
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    Q_UNUSED(view);
}

struct Shot {
    // Becomes part of the file name: "servers" in the light palette is saved as
    // panel-servers-light.png. Two shots of one list with the same name would overwrite each
    // other.
    QString name;
    // Brings the store and the shown window into the state to picture. Returning false means the
    // state was not reached, and no picture is saved.
    std::function<bool(StoreDriver&, QQuickView&)> prepare;
    // Adds a second picture, cut from the screen, to the one of the window; `screen` below changes
    // where the first one comes from.
    bool wholeScreen = false;
    // A menu opens in a window of its own: the screen around the panel is
    // grabbed instead of the panel's window.
    bool screen = false;
};

// Makes one picture from a fresh store and a fresh window, so shots do not depend on each other's
// order. The steps are: set the palette, load the panel, prepare the state, wait, fit the height,
// grab. Returns false when loading, preparing or saving fails.
bool render(const QString& folder, const QString& paletteName, const QPalette& palette,
            const Shot& shot) {
    QApplication::setPalette(palette);
    // Nothing hidden unless the shot hides it.
    berthline::setPreferences(nullptr);
    // Declared before the view, so it is destroyed after it and the store outlives the QML items
    // that show it.
    StoreDriver driver;
    // Must come before setSource(), so that the panel finds this store when it loads.
    berthline::PortStoreSingleton::setInstance(driver.store());

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral(":/qt/qml"));
    view.setColor(palette.color(QPalette::Window));
    view.setResizeMode(QQuickView::SizeViewToRootObject);
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Berthline/Panel/PortListView.qml")));
    if (view.status() != QQuickView::Ready || view.rootObject() == nullptr) {
        QTextStream(stderr) << "panel_pictures: the panel did not load\n";
        return false;
    }
    view.setFlags(Qt::FramelessWindowHint);
    // A fixed place away from the screen's corner leaves room for the 20 pixel margin that the
    // whole-screen picture takes to the left and above.
    view.setPosition(40, 40);
    view.show();
    // prepare() runs only once the window is exposed, since it sends pointer and key events to it.
    if (!QTest::qWaitForWindowExposed(&view) || !shot.prepare(driver, view)) {
        QTextStream(stderr) << "panel_pictures: could not prepare " << shot.name << "\n";
        return false;
    }
    // Let the height follow the content and every animation settle.
    QTest::qWait(700);
    // The content may have changed height since loading, as rows came or a popover opened. The
    // window takes the root's implicit height, and the wait after it lets the new size be drawn
    // before the grab.
    view.resize(view.rootObject()->width(), static_cast<int>(view.rootObject()->implicitHeight()));
    QTest::qWait(200);
    // Window 0 stands for the whole screen here, cut to the panel's place plus 260 to the right
    // and 200 below, where a menu can open. The other branch grabs only the panel's own content,
    // without any other window on top.
    const QImage image = shot.screen ? view.screen()
                                           ->grabWindow(0, view.x(), view.y(), view.width() + 260,
                                                        view.height() + 200)
                                           .toImage()
                                     : view.grabWindow();
    const QString path =
        QDir(folder).filePath(QStringLiteral("panel-%1-%2.png").arg(shot.name, paletteName));
    bool saved = image.save(path);
    QTextStream(stdout) << (saved ? "wrote " : "could not write ") << path << "\n";
    if (shot.wholeScreen) {
        // The tooltip is a window of its own: the screen shows it with the panel.
        const QString screenPath = QDir(folder).filePath(
            QStringLiteral("panel-%1-screen-%2.png").arg(shot.name, paletteName));
        // The grabbed screen is measured in device pixels but the window in logical ones, so the
        // rectangle is scaled. At scale 2 the corner (40, 40) less 20 becomes (40, 40) again, in
        // device pixels.
        const qreal scale = view.devicePixelRatio();
        const QRect around(((view.position() - QPoint(20, 20)) * scale),
                           (view.size() + QSize(360, 200)) * scale);
        // `saved` stands last, so the screen picture is still attempted when the window's picture
        // failed, and either failure gives false.
        saved =
            QGuiApplication::primaryScreen()->grabWindow(0).copy(around).save(screenPath) && saved;
        QTextStream(stdout) << "wrote " << screenPath << "\n";
    }
    view.hide();
    // Detaches the singleton from this driver's store before the driver goes out of scope.
    berthline::PortStoreSingleton::setInstance(nullptr);
    return saved;
}

} // namespace

int main(int argc, char** argv) {
    // The settings go to a temporary folder, so the run neither reads nor changes the user's own.
    // The variable has to be set before anything opens a QSettings.
    QTemporaryDir configHome;
    ::setenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    // A QSettings made without arguments picks its file by these names, so they must be set before
    // the onboarding flag is stored below.
    QCoreApplication::setOrganizationName(QStringLiteral("Berthline"));
    QCoreApplication::setApplicationName(QStringLiteral("Berthline"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BERTHLINE_VERSION));
    // The panel itself, not the first-run onboarding in its place.
    QSettings().setValue(QStringLiteral("hasCompletedOnboarding"), true);
    // Only the exact word "names" is accepted as the second argument; any other, or a third,
    // prints the usage and ends with status 2.
    const bool names = argc == 3 && QString::fromLocal8Bit(argv[2]) == QLatin1String("names");
    if (argc != 2 && !names) {
        QTextStream(stderr) << "usage: panel_pictures <output folder> [names]\n";
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);

    // The shots rely on these ports and this order. "focus" expects 6006 to be the second row, and
    // "version" and "hidden" pick entries by position. The values vary on purpose: a long branch
    // and an empty one, and ages in minutes, hours and days.
    const QVariantList three = {
        server(5173, 4101, QStringLiteral("storefront"), QStringLiteral("main"), 2 * 3600 + 300,
               QStringLiteral("Vite"),
               QStringLiteral("node /home/ana/src/storefront/node_modules/.bin/vite")),
        server(6006, 4102, QStringLiteral("design-system"),
               QStringLiteral("feature/tokens-for-dark-mode"), 25 * 60, QStringLiteral("Storybook"),
               QStringLiteral("node /home/ana/src/design-system/node_modules/.bin/storybook dev "
                              "-p 6006")),
        server(8000, 4103, QStringLiteral("billing-api"), QString(), 3 * 86400 + 4 * 3600,
               QStringLiteral("FastAPI"),
               QStringLiteral("/home/ana/src/billing-api/.venv/bin/python3 "
                              "/home/ana/src/billing-api/.venv/bin/uvicorn main:app --port 8000")),
    };

    // Markup stands in the project, branch and command line, so the picture shows whether the
    // panel draws the tags as text or acts on them. U+202E reverses the display order of what
    // follows it. The last name has 40 characters, to show how a long one is fitted in.
    const QVariantList hostile = {
        server(5173, 4201, QStringLiteral("<b>bold<i>ital"), QStringLiteral("<b><u>feat"), 300,
               QStringLiteral("Vite"), QStringLiteral("node vite <a href=x>LINK</a>")),
        server(3000, 4202, QStringLiteral("<img src=x width=300 height=300>"),
               QStringLiteral("<font size=7>BIG"), 600, QString(), QString()),
        server(4000, 4203, QString::fromUtf8("\u202Eevil.js"), QStringLiteral("main"), 900,
               QStringLiteral("Next.js"), QString()),
        server(8080, 4204, QStringLiteral("enterprise-customer-analytics-dashboard1"),
               QStringLiteral("main"), 1200, QStringLiteral("Vite"),
               QStringLiteral("node /home/ana/src/enterprise-customer-analytics-dashboard1/"
                              "node_modules/.bin/vite")),
    };
    // The lambdas hold the entry lists by reference. That works because the lists are locals of
    // main() that outlive every call to render().
    const std::vector<Shot> nameShots = {
        {QStringLiteral("names"),
         [&hostile](StoreDriver& d, QQuickView& view) {
             if (!d.showEntries(hostile)) {
                 return false;
             }
             // Gives the panel time to create its rows; the lookups below would otherwise find
             // nothing and fail the shot.
             QTest::qWait(300);
             QQuickItem* row = findNamed(view.rootObject(), QStringLiteral("portRow-3000"));
             QQuickItem* longRow = findNamed(view.rootObject(), QStringLiteral("portRow-8080"));
             QQuickItem* longName =
                 longRow ? findNamed(longRow, QStringLiteral("projectName")) : nullptr;
             if (row == nullptr || longName == nullptr) {
                 return false;
             }
             // Rest on the long name until its tooltip shows, then copy.
             QTest::mouseMove(&view, QPoint(1, 1));
             QTest::qWait(100);
             // The pointer comes from the corner, so it really enters the name and starts the
             // tooltip's delay. It aims 20 pixels in from the left end rather than at the centre.
             QTest::mouseMove(&view,
                              longName->mapToScene(QPointF(20, longName->height() / 2)).toPoint());
             QTest::qWait(800);
             QQuickItem* failed = findNamed(view.rootObject(), QStringLiteral("portRow-4000"));
             // Feedback comes last because render() still waits 700 and then 200 ms before the
             // grab; a message that ended sooner would be missing. The arguments are QVariant
             // because QML functions with untyped parameters are registered that way.
             // invokeMethod() returns false when the row has no such function, which fails the
             // shot.
             return failed != nullptr &&
                    QMetaObject::invokeMethod(row, "showFeedback", Q_ARG(QVariant, "Copied"),
                                              Q_ARG(QVariant, false)) &&
                    QMetaObject::invokeMethod(failed, "showFeedback",
                                              Q_ARG(QVariant, "Couldn't open a browser"),
                                              Q_ARG(QVariant, true));
         },
         true},
        {QStringLiteral("containers"),
         [](StoreDriver& d, QQuickView& view) {
             // Two containers of one project and branch, then a port marked `engineHeld` that
             // names no container, so both kinds of row stand in one picture.
             QVariantMap web = server(3000, 30572, QStringLiteral("boxshop"),
                                      QStringLiteral("feature/cart-v2"), 754, {}, {});
             web.insert(QStringLiteral("container"), QStringLiteral("web"));
             web.insert(QStringLiteral("containerId"), QStringLiteral("0123456789ab"));
             QVariantMap db = server(5432, 30601, QStringLiteral("boxshop"),
                                     QStringLiteral("feature/cart-v2"), 760, {}, {});
             db.insert(QStringLiteral("container"), QStringLiteral("db"));
             db.insert(QStringLiteral("containerId"), QStringLiteral("ba9876543210"));
             QVariantMap proxy = server(8081, 2411, QStringLiteral("Docker"), {}, 3600, {}, {});
             proxy.insert(QStringLiteral("engineHeld"), true);
             if (!d.showEntries({web, db, proxy})) {
                 return false;
             }
             QTest::qWait(300);
             QQuickItem* row = findNamed(view.rootObject(), QStringLiteral("portRow-8081"));
             QQuickItem* kill = row ? findNamed(row, QStringLiteral("killButton")) : nullptr;
             if (kill == nullptr) {
                 return false;
             }
             // The pointer rests on the row before it moves to the button, so the row's hover
             // state is in place first. Both points are computed at the moment of the move.
             QTest::mouseMove(&view, centreOf(view, row));
             QTest::qWait(300);
             QTest::mouseMove(&view, centreOf(view, kill));
             return true;
         },
         true},
    };
    // The first three shots need only the store's state, so they ignore the view; the others also
    // send input to the window.
    const std::vector<Shot> docShots = {
        {QStringLiteral("empty"), [](StoreDriver& d, QQuickView&) { return d.reset(); }},
        {QStringLiteral("scanning"), [](StoreDriver& d, QQuickView&) { return d.startHeldScan(); }},
        {QStringLiteral("error"),
         [](StoreDriver& d, QQuickView&) {
             return d.fail(QStringLiteral("lsof exited with status 1"));
         }},
        {QStringLiteral("servers"),
         [&three](StoreDriver& d, QQuickView& view) {
             if (!d.showEntries(three)) {
                 return false;
             }
             QTest::qWait(300);
             QQuickItem* row = findNamed(view.rootObject(), QStringLiteral("portRow-6006"));
             if (row == nullptr) {
                 return false;
             }
             // Leaves the pointer on the middle row, so the picture shows a hovered row between
             // two plain ones.
             QTest::mouseMove(&view, centreOf(view, row));
             return true;
         }},
        {QStringLiteral("focus"),
         [&three](StoreDriver& d, QQuickView& view) {
             if (!d.showEntries(three)) {
                 return false;
             }
             QTest::qWait(300);
             // The pointer off the panel; the keyboard moves to the second row.
             QTest::mouseMove(&view, QPoint(1, 1));
             // Key events go to the active window, so the shot gives up if the panel does not
             // become active.
             view.requestActivate();
             if (!QTest::qWaitForWindowActive(&view)) {
                 return false;
             }
             QTest::keyClick(&view, Qt::Key_Down);
             // Checks that the row exists; where the focus sits is for the picture to show.
             return findNamed(view.rootObject(), QStringLiteral("portRow-6006")) != nullptr;
         }},
        {QStringLiteral("filter"),
         [&three](StoreDriver& d, QQuickView& view) {
             if (!d.showEntries(three)) {
                 return false;
             }
             QTest::qWait(300);
             QTest::mouseMove(&view, QPoint(1, 1));
             view.requestActivate();
             if (!QTest::qWaitForWindowActive(&view)) {
                 return false;
             }
             // Typing narrows the list: "sto" is in storefront and in Storybook.
             for (const Qt::Key key : {Qt::Key_S, Qt::Key_T, Qt::Key_O}) {
                 // Sends the keys one by one to the window, as typing would, without first
                 // clicking into a field.
                 QTest::keyClick(&view, key, Qt::NoModifier);
             }
             return true;
         }},
        {QStringLiteral("version"),
         [&three](StoreDriver& d, QQuickView& view) {
             // One row is enough here, as the picture is about what the "moreButton" click opens.
             if (!d.showEntries({three.first()})) {
                 return false;
             }
             QTest::qWait(300);
             QQuickItem* more = findNamed(view.rootObject(), QStringLiteral("moreButton"));
             if (more == nullptr) {
                 return false;
             }
             QTest::mouseClick(&view, Qt::LeftButton, {}, centreOf(view, more));
             return true;
         }},
        {QStringLiteral("hidden"),
         [&three](StoreDriver& d, QQuickView& view) {
             // Hidden before the entries arrive. No entry uses port 5432, so it takes no row away,
             // while hiding "design-system" removes the second entry and leaves only storefront.
             // The next render() drops the preferences again.
             d.store()->hidePort(5432);
             d.store()->hideProject("design-system");
             // One row: the panel makes room for the longer popover.
             if (!d.showEntries({three.first(), three.at(1)})) {
                 return false;
             }
             QTest::qWait(300);
             QQuickItem* more = findNamed(view.rootObject(), QStringLiteral("moreButton"));
             if (more == nullptr) {
                 return false;
             }
             QTest::mouseClick(&view, Qt::LeftButton, {}, centreOf(view, more));
             return true;
         }},
        {QStringLiteral("rowmenu"),
         [&three](StoreDriver& d, QQuickView& view) {
             if (!d.showEntries(three)) {
                 return false;
             }
             QTest::qWait(300);
             QQuickItem* row = findNamed(view.rootObject(), QStringLiteral("portRow-5173"));
             if (row == nullptr) {
                 return false;
             }
             QTest::mouseMove(&view, centreOf(view, row));
             // The right click opens the row's menu. The flags after this lambda leave
             // `wholeScreen` off and set `screen`, because a grab of the panel's window would lack
             // the menu.
             QTest::mouseClick(&view, Qt::RightButton, {}, centreOf(view, row));
             return true;
         },
         false, true},
    };
    const std::vector<Shot>& shots = names ? nameShots : docShots;

    bool ok = true;
    // All shots are made in the light palette, then all in the dark one. The nine shots for the
    // docs give 18 files; the two for "names" each add a screen picture, which gives 8.
    for (const auto& [paletteName, palette] : {std::pair{QStringLiteral("light"), lightPalette()},
                                               std::pair{QStringLiteral("dark"), darkPalette()}}) {
        for (const Shot& shot : shots) {
            // render() stands before `ok`, so one failed shot does not stop the rest, yet the exit
            // status still becomes 1.
            ok = render(folder, paletteName, palette, shot) && ok;
        }
    }
    return ok ? 0 : 1;
}
