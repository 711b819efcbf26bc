#include "app/PanelWindow.h"

#include "app/DisplaySession.h"
#include "app/LayerPanelSurface.h"
#include "app/OutsideClickCatcher.h"
#include "app/PanelHostChoice.h"
#include "app/PanelPlacement.h"
#include "app/WaylandWorkArea.h"
#include "scanning/Logger.h"
#include "ui/platform/Appearance.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickRenderControl>
#include <QQuickView>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace berthline {

namespace {

// A click on the tray icon while the panel is open first takes the focus away
// (which hides the panel) and then arrives as a click: within this time it
// is the same gesture and must not open the panel again.
constexpr qint64 kRefocusGraceMs = 300;

long long steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

const QUrl kContentUrl(QStringLiteral("qrc:/qt/qml/Berthline/Shell/PanelContent.qml"));

} // namespace

// The Qt Quick window with the key and focus behaviour of the panel.
class PanelView final : public QQuickView {
public:
    // With a render control the window is never shown: its scene is drawn
    // on the layer surface.
    PanelView(PanelWindow& owner, QQuickRenderControl* renderControl)
        : QQuickView(QUrl(), renderControl)
        , _owner(owner) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // With no item holding the focus the scene hands a key to nobody and
        // leaves it marked accepted. That is the panel's state on XWayland:
        // the compositor takes the X input focus back from an
        // override-redirect window, and keys come only through the keyboard
        // grab; Escape must close the panel all the same.
        const bool reachesAnItem = activeFocusItem() != nullptr;
        QQuickView::keyPressEvent(event);
        if (event->key() == Qt::Key_Escape && (!reachesAnItem || !event->isAccepted())) {
            _owner.escapePressed();
            event->accept();
        }
    }
    void focusOutEvent(QFocusEvent* event) override {
        QQuickView::focusOutEvent(event);
        _owner.focusLost();
    }
    void focusInEvent(QFocusEvent* event) override {
        QQuickView::focusInEvent(event);
        _owner.grabInput();
    }
    void exposeEvent(QExposeEvent* event) override {
        QQuickView::exposeEvent(event);
        if (isExposed()) {
            _owner.grabInput();
        }
    }
    void mousePressEvent(QMouseEvent* event) override {
        // While the pointer is grabbed, a press on any X window arrives
        // here (elsewhere on the screen, the catcher's); one outside the
        // panel closes it.
        if (_owner._inputGrabbed && !QRectF(QPointF(), size()).contains(event->position())) {
            event->accept();
            _owner.outsideClicked();
            return;
        }
        QQuickView::mousePressEvent(event);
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
    if (_layer) {
        return _layer->isOpen();
    }
    return _view && _view->isVisible();
}

void PanelWindow::toggle(const QRect& trayIcon, QPoint pointer) {
    if (isVisible()) {
        Logger::shell().debug("Tray icon clicked; hiding the panel");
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
    if (!ensureView(Mode::Attached)) {
        return;
    }
    if (_mode != Mode::Attached) {
        _view->hide();
        _mode = Mode::Attached;
    }
    setFlags(attachedFlags());
    _content->setProperty("note", QString());
    present();
}

void PanelWindow::showStandalone(const QString& note) {
    _pointer = QCursor::pos();
    _trayIcon = {};
    if (!ensureView(Mode::Standalone)) {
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

Qt::WindowFlags PanelWindow::attachedFlags() {
    if (runsOnXWayland()) {
        // A Wayland compositor places an X11 window where it likes, unless it
        // is override-redirect, as menus are; such a window gets the keyboard
        // when it is not typed as a menu or a utility window (the panel is
        // neither), and sees clicks elsewhere through its pointer grab.
        return Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
               Qt::WindowStaysOnTopHint;
    }
    return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
}

void PanelWindow::setFlags(Qt::WindowFlags flags) {
    if (_view->flags() != flags) {
        _view->setFlags(flags);
    }
}

void PanelWindow::hide() {
    if (_layer) {
        _layer->close();
    }
    if (_view) {
        releaseInput();
        _view->hide();
    }
    if (_catcher) {
        _catcher->hide();
    }
}

void PanelWindow::coverOutside(QScreen* screen) {
    if (_mode != Mode::Attached || !runsOnXWayland() || !_view->isVisible()) {
        return;
    }
    if (!_catcher) {
        _catcher = std::make_unique<OutsideClickCatcher>();
        connect(_catcher.get(), &OutsideClickCatcher::clicked, this, &PanelWindow::outsideClicked);
    }
    // Stacked under the panel, which keeps its clicks.
    _catcher->cover(screen, _view->winId());
}

void PanelWindow::grabInput() {
    if (_mode != Mode::Attached || !runsOnXWayland() || !_view->isVisible() ||
        QApplication::activePopupWidget() != nullptr) {
        return;
    }
    _inputGrabbed = _view->setMouseGrabEnabled(true);
    // The keyboard too: the compositor takes the X input focus back from an
    // override-redirect window at once, so keys reach the panel only
    // through this grab.
    _view->setKeyboardGrabEnabled(true);
    if (_inputGrabbed && !_watchingPopups) {
        qApp->installEventFilter(this);
        _watchingPopups = true;
    }
}

void PanelWindow::releaseInput() {
    if (_watchingPopups) {
        qApp->removeEventFilter(this);
        _watchingPopups = false;
    }
    if (_inputGrabbed) {
        _view->setMouseGrabEnabled(false);
        _view->setKeyboardGrabEnabled(false);
        _inputGrabbed = false;
    }
}

bool PanelWindow::eventFilter(QObject* watched, QEvent* event) {
    // A row's menu takes both grabs while it is open, and Qt ends every
    // grab of the application when its last pop-up closes: without taking
    // them again, the panel would see neither Escape nor a click elsewhere.
    if (event->type() == QEvent::Hide && watched->isWidgetType()) {
        const auto* widget = static_cast<QWidget*>(watched);
        if (widget->windowType() == Qt::Popup) {
            QTimer::singleShot(0, this, [this] {
                if (_inputGrabbed) {
                    grabInput();
                }
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

void PanelWindow::outsideClicked() {
    Logger::shell().debug("Click outside the panel; hiding it");
    hide();
    // The click may have been on the tray icon, whose Activate follows.
    _sinceFocusHide.start();
}

void PanelWindow::pinSize() {
    // A tiling Wayland compositor floats a window of fixed size instead of
    // tiling it over the screen; the others centre it. The content's size,
    // not the window's: the window cannot grow past a pinned maximum.
    if (!runsOnWayland() && !runsOnXWayland()) {
        return;
    }
    const QSize size(static_cast<int>(std::ceil(_content->width())),
                     static_cast<int>(std::ceil(_content->height())));
    if (size.isEmpty()) {
        return;
    }
    _view->setMaximumSize(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    _view->setMinimumSize(size);
    _view->setMaximumSize(size);
    _view->resize(size);
}

bool PanelWindow::ensureView(Mode forMode) {
    if (_view) {
        return _content != nullptr;
    }
    // The panel hangs from the icon on a layer surface where the compositor
    // has a layer shell; a standalone panel stays an ordinary window.
    if (forMode == Mode::Attached && panelHost() == PanelHost::Layer) {
        _layer = LayerPanelSurface::connectToCompositor();
    }
    _view = std::make_unique<PanelView>(*this, _layer ? _layer->renderControl() : nullptr);
    _view->setTitle(QStringLiteral("Berthline"));
    _view->engine()->addImportPath(QStringLiteral(":/qt/qml"));
    _view->setResizeMode(QQuickView::SizeViewToRootObject);
    // The colour under the content, seen before its first frame and while
    // the window grows: the palette in force, so no other palette flashes.
    _view->setColor(Appearance::shared().window());
    connect(&Appearance::shared(), &Appearance::changed, _view.get(),
            [view = _view.get()] { view->setColor(Appearance::shared().window()); });
    // Made with its limit, so that a long list builds only the rows that
    // show from the start.
    refreshWaylandArea();
    _view->setInitialProperties({{QStringLiteral("maximumHeight"), heightLimit()}});
    _view->setSource(kContentUrl);
    if (_view->status() != QQuickView::Ready || !_view->rootObject()) {
        for (const QQmlError& error : _view->errors()) {
            Logger::shell().error("Panel failed to load: %s", qPrintable(error.toString()));
        }
        return false;
    }
    _content = _view->rootObject();
    if (_layer) {
        _layer->setWindow(_view.get());
        connect(_layer.get(), &LayerPanelSurface::outsideClicked, this,
                &PanelWindow::outsideClicked);
        // The same bookkeeping as a shown window's first frame.
        connect(_layer.get(), &LayerPanelSurface::frameShown, _view.get(), [this] {
            if (const long long start = _presentedAtNs.exchange(0); start != 0) {
                _firstFrameMs.store((steadyNowNs() - start) / 1'000'000);
            }
            emit _view->frameSwapped();
        });
    }
    // The window's height follows the content; re-place so that a panel
    // above a bottom tray grows upwards and everything stays on screen.
    connect(_content, &QQuickItem::heightChanged, this, &PanelWindow::pinSize);
    connect(_view.get(), &QWindow::heightChanged, this, [this] {
        if (isVisible()) {
            place();
        }
    });
    // The moment of the first frame is taken on the render thread, as it is
    // swapped: the GUI thread hears of it only after what it does next (a
    // second expose renders again, the grabs wait on the X server), which
    // would add that time to the figure.
    connect(
        _view.get(), &QQuickWindow::frameSwapped, _view.get(),
        [this] {
            if (const long long start = _presentedAtNs.exchange(0); start != 0) {
                _firstFrameMs.store((steadyNowNs() - start) / 1'000'000);
            }
        },
        Qt::DirectConnection);
    connect(_view.get(), &QQuickWindow::frameSwapped, this, [this] {
        if (_awaitingFirstFrame) {
            _awaitingFirstFrame = false;
            // Once the panel is on screen: mapping a clear window over the
            // whole screen takes XWayland tens of milliseconds, which would
            // otherwise hold back the panel's first frame.
            coverOutside(_view->screen());
            const long long swappedMs = _firstFrameMs.exchange(-1);
            Logger::shell().debug("Panel frame %d shown %lld ms after the request", _showings,
                                  swappedMs >= 0 ? swappedMs
                                                 : static_cast<long long>(_sincePresent.elapsed()));
        }
    });
    return true;
}

void PanelWindow::present() {
    _sincePresent.start();
    _awaitingFirstFrame = true;
    _firstFrameMs.store(-1);
    _presentedAtNs.store(steadyNowNs());
    ++_showings;
    // Rows refresh their uptime text and the like from this call.
    if (auto* list = _content->property("listView").value<QObject*>()) {
        if (list->metaObject()->indexOfMethod("panelWillShow()") >= 0) {
            QMetaObject::invokeMethod(list, "panelWillShow");
        }
    }
    if (_showings > 1) {
        refreshWaylandArea();
    }
    limitHeight();
    pinSize();
    // An edit of the settings file made while no watch could see it (its
    // folder did not exist yet) is picked up here.
    Appearance::shared().refresh();
    place();
    if (_layer) {
        if (!_layer->isOpen() && !_layer->open(layerPosition())) {
            Logger::shell().error("The panel cannot be shown on the layer shell");
        }
        return;
    }
    _view->show();
    _view->raise();
    _view->requestActivate();
}

QRect PanelWindow::layerArea() const {
    QScreen* screen = _view->screen() ? _view->screen() : QGuiApplication::primaryScreen();
    const QRect output = screen ? screen->geometry() : QRect();
    return layerWorkArea(output.size(), _waylandArea, _pointer - output.topLeft());
}

QPoint PanelWindow::layerPosition() const {
    QScreen* screen = _view->screen() ? _view->screen() : QGuiApplication::primaryScreen();
    const QPoint origin = screen ? screen->geometry().topLeft() : QPoint();
    return panelPosition(_trayIcon.isValid() ? _trayIcon.translated(-origin) : QRect(),
                         _pointer - origin, layerArea(), _view->size());
}

QScreen* PanelWindow::placementScreen() const {
    // On Wayland the pointer's position is not known to a client; the
    // compositor puts the window on a screen of its choosing.
    QScreen* screen = runsOnWayland() ? (_view->isVisible() ? _view->screen() : nullptr)
                                      : QGuiApplication::screenAt(_pointer);
    return screen ? screen : QGuiApplication::primaryScreen();
}

void PanelWindow::refreshWaylandArea() {
    if (!runsOnWayland()) {
        return;
    }
    _waylandArea = waylandWorkArea();
    if (_waylandArea) {
        Logger::shell().debug("The compositor leaves %dx%d for windows", _waylandArea->width(),
                              _waylandArea->height());
    }
}

qreal PanelWindow::heightLimit() const {
    // The panel is as tall as its rows while they fit; past that its list
    // scrolls. Hanging from the tray icon, it fits in the room between the
    // icon and the far edge of the work area, so neither the icon nor the
    // bar is covered. Standalone, or on Wayland where the compositor places
    // the window, it fits in the work area with the frame around it.
    QScreen* screen = placementScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    int limit = -1;
    if (_layer) {
        const QPoint origin = screen ? screen->geometry().topLeft() : QPoint();
        limit = panelMaximumHeight(_trayIcon.isValid() ? _trayIcon.translated(-origin) : QRect(),
                                   _pointer - origin, layerArea());
    } else if (_mode == Mode::Attached && !runsOnWayland()) {
        limit = panelMaximumHeight(_trayIcon, _pointer, available);
    } else if (available.isValid()) {
        // On Wayland the screen's available geometry is the whole output;
        // the room the bars leave comes from the compositor, where it says.
        const int room = runsOnWayland() && _waylandArea
                             ? std::min(_waylandArea->height(), available.height())
                             : available.height();
        const QMargins frame = _view->frameMargins();
        limit = std::max(0, room - frame.top() - frame.bottom());
    }
    return limit >= 0 ? qreal(limit) : std::numeric_limits<qreal>::infinity();
}

void PanelWindow::limitHeight() {
    const qreal maximum = heightLimit();
    if (_content->property("maximumHeight").toReal() != maximum) {
        _content->setProperty("maximumHeight", maximum);
    }
}

void PanelWindow::place() {
    // The frame's size is known only once the window manager framed the
    // window: the limit follows it.
    limitHeight();
    if (_layer) {
        // On the output's layer surface, in its coordinates.
        _layer->move(layerPosition());
        return;
    }
    if (runsOnWayland()) {
        // A Wayland client cannot place its window; the compositor does.
        return;
    }
    QScreen* screen = placementScreen();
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
        } else if (frame.top() < available.top()) {
            // Placed while it was taller than it became: its title bar back
            // on the screen.
            _view->setY(_view->y() + available.top() - frame.top());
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
    // On XWayland the grabs and the catcher see keys and clicks elsewhere;
    // the X focus moves under the panel with the compositor's own
    // bookkeeping.
    if (_inputGrabbed) {
        return;
    }
    if (_mode == Mode::Attached && _view->isVisible()) {
        Logger::shell().debug("Panel lost the focus; hiding it");
        hide();
        _sinceFocusHide.start();
    }
}

void PanelWindow::escapePressed() {
    if (_mode == Mode::Attached) {
        Logger::shell().debug("Escape pressed; hiding the panel");
        hide();
    }
}

void PanelWindow::closeRequested() {
    if (_mode == Mode::Standalone) {
        emit closed();
    }
}

} // namespace berthline
