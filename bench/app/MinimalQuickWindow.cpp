// The yardstick for the panel's memory and first-frame time: the smallest Qt
// Quick window of the panel's size, 20 rows of text and a blur, its QML
// compiled at run time as a quick prototype's would be. Prints the time from
// the start of main() to its first frame, then stays up until killed.

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickView>

#include <cstdio>

int main(int argc, char** argv) {
    QElapsedTimer clock;
    clock.start();
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fputs("usage: bench_minimal_quick_window FILE.qml\n", stderr);
        return 2;
    }
    QQuickView view;
    view.setResizeMode(QQuickView::SizeViewToRootObject);
    view.setSource(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    bool first = true;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] {
        if (first) {
            first = false;
            std::printf("first-frame-ms %lld\n", static_cast<long long>(clock.elapsed()));
            std::fflush(stdout);
        }
    });
    view.show();
    return QGuiApplication::exec();
}
