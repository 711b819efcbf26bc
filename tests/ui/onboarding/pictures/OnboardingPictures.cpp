// Renders the onboarding to PNG files in a light and a dark palette: its end
// state (for the README) and, on request, frames of the sequence at given
// times. Run under Xvfb with the xcb platform, so the blur renders.
//
//   onboarding_pictures <output folder> [milliseconds ...]

#include "ui/onboarding/OnboardingSession.h"
#include "ui/support/PlainPalette.h"

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

Q_IMPORT_QML_PLUGIN(Berthline_OnboardingPlugin)
Q_IMPORT_QML_PLUGIN(Berthline_PlatformPlugin)

namespace {

// The same light and dark desktop palettes as the panel's pictures.
QPalette paletteFor(bool dark) {
    return dark ? berthline::test::plainPalette(QColor(0x2a, 0x2a, 0x2c), QColor(0xf2, 0xf2, 0xf7))
                : berthline::test::plainPalette(QColor(0xf2, 0xf2, 0xf2), QColor(0x1d, 0x1d, 0x1f));
}

// The onboarding on the window's background, as the panel shows it.
const char* const kScene = R"(
import QtQuick
import Berthline.Onboarding
Rectangle {
    width: 340
    height: 270
    color: OnboardingTheme.palette.window
    OnboardingView {}
}
)";

// A window showing the scene; the engine outlives the window.
struct Scene {
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;
};

std::unique_ptr<Scene> showScene() {
    auto scene = std::make_unique<Scene>();
    scene->engine.addImportPath(QStringLiteral(":/qt/qml"));
    QQmlComponent component(&scene->engine);
    component.setData(QByteArray(kScene), QUrl(QStringLiteral("file:///OnboardingScene.qml")));
    scene->root.reset(qobject_cast<QQuickItem*>(component.create()));
    if (!scene->root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return nullptr;
    }
    scene->window = std::make_unique<QQuickWindow>();
    scene->window->resize(int(scene->root->width()), int(scene->root->height()));
    scene->root->setParentItem(scene->window->contentItem());
    scene->window->show();
    return scene;
}

bool save(QQuickWindow& window, const QString& path) {
    const QImage image = window.grabWindow();
    if (image.isNull() || !image.save(path)) {
        std::fprintf(stderr, "Could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Settings go to a throwaway folder: the pictures never read or change
    // the user's own.
    QTemporaryDir config;
    ::setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: onboarding_pictures <output folder> [milliseconds ...]\n");
        return 2;
    }
    const QDir out(args.at(1));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "Cannot create %s\n", qPrintable(out.path()));
        return 1;
    }
    QList<int> times;
    for (qsizetype i = 2; i < args.size(); ++i) {
        bool ok = false;
        const int ms = args.at(i).toInt(&ok);
        if (!ok || ms < 0) {
            std::fprintf(stderr, "Not a time in milliseconds: %s\n", qPrintable(args.at(i)));
            return 2;
        }
        times.append(ms);
    }
    std::sort(times.begin(), times.end());

    bool ok = true;
    for (const bool dark : {false, true}) {
        QGuiApplication::setPalette(paletteFor(dark));
        const QString mode = dark ? QStringLiteral("dark") : QStringLiteral("light");

        // Frames of a first showing.
        berthline::OnboardingSession::resetForTesting();
        if (!times.isEmpty()) {
            auto scene = showScene();
            if (!scene) {
                return 1;
            }
            QElapsedTimer clock;
            clock.start();
            for (const int ms : times) {
                while (clock.elapsed() < ms) {
                    QTest::qWait(1);
                }
                ok &= save(*scene->window, out.filePath(QStringLiteral("onboarding-%1-%2ms.png")
                                                            .arg(mode)
                                                            .arg(ms, 4, 10, QLatin1Char('0'))));
            }
        }

        // A later showing presents the end state at once.
        berthline::OnboardingSession().setHasPlayedSequence(true);
        auto scene = showScene();
        if (!scene || !QTest::qWaitForWindowExposed(scene->window.get())) {
            return 1;
        }
        QTest::qWait(200);
        ok &= save(*scene->window, out.filePath(QStringLiteral("onboarding-%1.png").arg(mode)));
    }
    return ok ? 0 : 1;
}
