#include "app/PanelWindow.h"

#include "app/FirstFrameTimer.h"

#include "base/Logger.h"
#include "desktop/PanelGeometry.h"
#include "desktop/PanelPlacement.h"
#include "ui/panel/FloatingTooltipPanel.h"
#include "ui/platform/Appearance.h"
#include "ui/platform/ContextMenu.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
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
    : PanelWindow(PanelPlacement::forThisDisplay(), parent) {}

PanelWindow::PanelWindow(std::unique_ptr<PanelPlacement> placement, QObject* parent)
    : QObject(parent)
    , _placement(std::move(placement)) {
    connect(_placement.get(), &PanelPlacement::clickedOutside, this, &PanelWindow::outsideClicked);
}

PanelWindow::~PanelWindow() {
    // The window before the placement, which may have drawn it.
    _view.reset();
    if (_presentsPopups) {
        ContextMenu::setPresenter({});
        FloatingTooltipPanel::setPresenter({});
    }
}

void PanelWindow::adoptIntoPlacement() {
    _placement->adopt(*_view);
    // The same bookkeeping as a shown window's frames.
    connect(_placement.get(), &PanelPlacement::frameDrawn, _view.get(),
            [this] { emit _view->frameSwapped(); });
    // The window is not on screen itself: its tooltips and menus are drawn
    // by the placement beside it, the tooltip's scene as the panel's.
    PanelPlacement* const placement = _placement.get();
    FloatingTooltipPanel::setPresenter(
        {_view.get(), placement->tooltipRenderControl(),
         [placement](QQuickWindow& scene, const QRectF& anchor, const QRectF& bubble) {
             placement->showTooltip(scene, anchor, bubble);
         },
         [placement] { placement->hideTooltip(); }});
    ContextMenu::setPresenter([this, placement](QMenu& menu, QWindow* owner) {
        return owner == _view.get() && placement->showMenu(menu);
    });
    _presentsPopups = true;
}

QQuickView* PanelWindow::view() const {
    return _view.get();
}

bool PanelWindow::isVisible() const {
    if (_placement->drawsWindow()) {
        return _placement->drawnVisible();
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
    // From the request: the first showing's figure holds the making of the
    // view and its scene too.
    _firstFrame.start();
    if (!ensureView(Mode::Attached)) {
        return;
    }
    if (_mode != Mode::Attached) {
        _view->hide();
        _mode = Mode::Attached;
    }
    setFlags(_placement->attachedFlags());
    _content->setProperty("note", QString());
    present();
}

void PanelWindow::showStandalone(const QString& note) {
    _pointer = QCursor::pos();
    _trayIcon = {};
    _firstFrame.start();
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

void PanelWindow::setFlags(Qt::WindowFlags flags) {
    if (_view->flags() != flags) {
        _view->setFlags(flags);
    }
}

void PanelWindow::hide() {
    if (_view) {
        releaseInput();
        _view->hide();
    }
    _placement->hidden();
}

void PanelWindow::coverOutside() {
    if (_mode != Mode::Attached || !_view->isVisible()) {
        return;
    }
    _placement->shown(*_view);
}

void PanelWindow::grabInput() {
    if (_mode != Mode::Attached || !_placement->grabsInput() || !_view->isVisible() ||
        QApplication::activePopupWidget() != nullptr) {
        return;
    }
    _inputGrabbed = _view->setMouseGrabEnabled(true);
    // The keyboard too: where the placement grabs, the window does not keep
    // the input focus, so keys reach the panel only through this grab.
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
    // Where the placement asks for it (a tiling Wayland compositor floats a
    // window of fixed size instead of tiling it over the screen). The
    // content's size, not the window's: the window cannot grow past a
    // pinned maximum.
    if (!_placement->pinsSize()) {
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
    // Where the placement draws the scene itself (on a layer surface), the
    // window is made with its render control and never shown.
    QQuickRenderControl* const renderControl = _placement->renderControl(forMode == Mode::Attached);
    _view = std::make_unique<PanelView>(*this, renderControl);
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
    _placement->refresh();
    _view->setInitialProperties({{QStringLiteral("maximumHeight"), heightLimit()}});
    _view->setSource(kContentUrl);
    if (_view->status() != QQuickView::Ready || !_view->rootObject()) {
        for (const QQmlError& error : _view->errors()) {
            Logger::shell().error("Panel failed to load: %s", qPrintable(error.toString()));
        }
        return false;
    }
    _content = _view->rootObject();
    if (renderControl) {
        adoptIntoPlacement();
    }
    // The window's height follows the content; re-place so that a panel
    // above a bottom tray grows upwards and everything stays on screen.
    connect(_content, &QQuickItem::heightChanged, this, &PanelWindow::pinSize);
    connect(_view.get(), &QWindow::heightChanged, this, [this] {
        if (isVisible()) {
            place();
        }
    });
    _firstFrame.watch(*_view);
    connect(_view.get(), &QQuickWindow::frameSwapped, this, [this] {
        if (const std::optional<long long> shownMs = _firstFrame.takeFirstFrame()) {
            // Once the panel is on screen: what the placement shows with it
            // (on XWayland a clear window over the whole screen, which takes
            // tens of milliseconds to map) would otherwise hold back the
            // panel's first frame.
            coverOutside();
            // The ratio is the scale its buffers are drawn at: on Wayland,
            // the scale the compositor gave the output the window is on.
            Logger::shell().debug(
                "Panel frame %d shown %lld ms after the request, at device pixel ratio %g",
                _showings, *shownMs, _view->devicePixelRatio());
        }
    });
    return true;
}

void PanelWindow::present() {
    ++_showings;
    // Rows refresh their uptime text and the like from this call.
    if (auto* list = _content->property("listView").value<QObject*>()) {
        if (list->metaObject()->indexOfMethod("panelWillShow()") >= 0) {
            QMetaObject::invokeMethod(list, "panelWillShow");
        }
    }
    if (_showings > 1) {
        _placement->refresh();
    }
    limitHeight();
    pinSize();
    // An edit of the settings file made while no watch could see it (its
    // folder did not exist yet) is picked up here.
    Appearance::shared().refresh();
    place();
    if (_placement->drawsWindow()) {
        _placement->showDrawn(_trayIcon, _pointer);
        return;
    }
    _view->show();
    _view->raise();
    _view->requestActivate();
}

QScreen* PanelWindow::placementScreen() const {
    return _placement->screen(_pointer, *_view);
}

qreal PanelWindow::heightLimit() const {
    // The panel is as tall as its rows while they fit; past that its list
    // scrolls.
    QScreen* screen = placementScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const int limit = _placement->heightLimit(_mode == Mode::Attached, _trayIcon, _pointer,
                                              available, _view->frameMargins());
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
    if (_placement->drawsWindow()) {
        _placement->placeDrawn(_trayIcon, _pointer);
        return;
    }
    if (!_placement->placesWindow()) {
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
    // Where the placement grabs the input, the grabs see keys and clicks
    // elsewhere; the focus moves under the panel by the desktop's own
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
