#include "app/PanelWindow.h"

#include "app/PanelPlacement.h"
#include "scanning/Logger.h"
#include "ui/platform/Appearance.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>

#include <algorithm>

namespace berthline {

namespace {

// A click on the tray icon while the panel is open first takes the focus away
// (which hides the panel) and then arrives as a click: within this time it
// is the same gesture and must not open the panel again.
constexpr qint64 kRefocusGraceMs = 300;

const QUrl kContentUrl(QStringLiteral("qrc:/qt/qml/Berthline/Shell/PanelContent.qml"));

} // namespace

// The Qt Quick window with the key and focus behaviour of the panel.
class PanelView final : public QQuickView {
public:
    explicit PanelView(PanelWindow& owner)
        : _owner(owner) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        QQuickView::keyPressEvent(event);
        if (event->key() == Qt::Key_Escape && !event->isAccepted()) {
            _owner.escapePressed();
            event->accept();
        }
    }
    void focusOutEvent(QFocusEvent* event) override {
        QQuickView::focusOutEvent(event);
        _owner.focusLost();
    }
    bool event(QEvent* event) override {
        if (event->type() == QEvent::Close) {
            _owner.closeRequested();
        }
        return QQuickView::event(event);
    }

private:
    PanelWindow& _owner;
};

PanelWindow::PanelWindow(QObject* parent)
    : QObject(parent) {}

PanelWindow::~PanelWindow() = default;

QQuickView* PanelWindow::view() const {
    return _view.get();
}

bool PanelWindow::isVisible() const {
    return _view && _view->isVisible();
}

void PanelWindow::toggle(const QRect& trayIcon, QPoint pointer) {
    if (isVisible()) {
        hide();
        return;
    }
    if (_sinceFocusHide.isValid() && _sinceFocusHide.elapsed() < kRefocusGraceMs) {
        // This click is what just took the focus away and closed the panel.
        _sinceFocusHide.invalidate();
        return;
    }
    showAttached(trayIcon, pointer);
}

void PanelWindow::showAttached(const QRect& trayIcon, QPoint pointer) {
    _trayIcon = trayIcon;
    _pointer = pointer;
    if (!ensureView()) {
        return;
    }
    if (_mode != Mode::Attached) {
        _view->hide();
        _mode = Mode::Attached;
    }
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    _content->setProperty("note", QString());
    present();
}

void PanelWindow::showStandalone(const QString& note) {
    _pointer = QCursor::pos();
    _trayIcon = {};
    if (!ensureView()) {
        return;
    }
    if (_mode != Mode::Standalone) {
        _view->hide();
        _mode = Mode::Standalone;
    }
    setFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
             Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    _content->setProperty("note", note);
    present();
}

void PanelWindow::setFlags(Qt::WindowFlags flags) {
    if (_view->flags() != flags) {
        _view->setFlags(flags);
    }
}

void PanelWindow::hide() {
    if (_view) {
        _view->hide();
    }
}

bool PanelWindow::ensureView() {
    if (_view) {
        return _content != nullptr;
    }
    _view = std::make_unique<PanelView>(*this);
    _view->setTitle(QStringLiteral("Berthline"));
    _view->engine()->addImportPath(QStringLiteral(":/qt/qml"));
    _view->setResizeMode(QQuickView::SizeViewToRootObject);
    // The colour under the content, seen before its first frame and while
    // the window grows: the palette in force, so no other palette flashes.
    _view->setColor(Appearance::shared().window());
    connect(&Appearance::shared(), &Appearance::changed, _view.get(),
            [view = _view.get()] { view->setColor(Appearance::shared().window()); });
    _view->setSource(kContentUrl);
    if (_view->status() != QQuickView::Ready || !_view->rootObject()) {
        for (const QQmlError& error : _view->errors()) {
            Logger::shell().error("Panel failed to load: %s", qPrintable(error.toString()));
        }
        return false;
    }
    _content = _view->rootObject();
    // The window's height follows the content; re-place so that a panel
    // above a bottom tray grows upwards and everything stays on screen.
    connect(_view.get(), &QWindow::heightChanged, this, [this] {
        if (_view->isVisible()) {
            place();
        }
    });
    connect(_view.get(), &QQuickWindow::frameSwapped, this, [this] {
        if (_awaitingFirstFrame) {
            _awaitingFirstFrame = false;
            Logger::shell().debug("Panel frame %d shown %lld ms after the request", _showings,
                                  static_cast<long long>(_sincePresent.elapsed()));
        }
    });
    return true;
}

void PanelWindow::present() {
    _sincePresent.start();
    _awaitingFirstFrame = true;
    ++_showings;
    // Rows refresh their uptime text and the like from this call.
    if (auto* list = _content->property("listView").value<QObject*>()) {
        if (list->metaObject()->indexOfMethod("panelWillShow()") >= 0) {
            QMetaObject::invokeMethod(list, "panelWillShow");
        }
    }
    // An edit of the settings file made while no watch could see it (its
    // folder did not exist yet) is picked up here.
    Appearance::shared().refresh();
    place();
    _view->show();
    _view->raise();
    _view->requestActivate();
}

void PanelWindow::place() {
    QScreen* screen = QGuiApplication::screenAt(_pointer);
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const QSize size = _view->size();
    if (_mode == Mode::Standalone) {
        // An ordinary window: centred on the pointer's screen once; after
        // that where the user moved it, only pushed back up when a longer
        // list would take its bottom off the screen.
        if (!available.isValid()) {
            return;
        }
        if (!_view->isVisible()) {
            _view->setPosition(available.center() - QPoint(size.width() / 2, size.height() / 2));
            return;
        }
        const QRect frame = _view->frameGeometry();
        const int overflow = frame.bottom() - available.bottom();
        if (overflow > 0) {
            _view->setY(
                std::max(available.top() + (_view->y() - frame.top()), _view->y() - overflow));
        }
        return;
    }
    _view->setPosition(panelPosition(_trayIcon, _pointer, available, size));
}

void PanelWindow::focusLost() {
    // A row's context menu opens in a window of its own and takes the focus
    // while it is up; the panel stays open under it.
    if (QApplication::activePopupWidget() != nullptr) {
        return;
    }
    if (_mode == Mode::Attached && _view->isVisible()) {
        _view->hide();
        _sinceFocusHide.start();
    }
}

void PanelWindow::escapePressed() {
    if (_mode == Mode::Attached) {
        _view->hide();
    }
}

void PanelWindow::closeRequested() {
    if (_mode == Mode::Standalone) {
        emit closed();
    }
}

} // namespace berthline
