#include "desktop/XEmbedTrayIcon.h"

#include "desktop/AppIdentity.h"

#include <QCursor>
#include <QSystemTrayIcon>

namespace berthline {

XEmbedTrayIcon::XEmbedTrayIcon(QMenu* menu, QObject* parent)
    : TrayIconHost(parent)
    , _icon(std::make_unique<QSystemTrayIcon>()) {
    _icon->setObjectName(QString::fromLatin1(kAppId));
    _icon->setContextMenu(menu);
    connect(_icon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Two quick clicks arrive as a click and a double click: each
                // is one click of the user's, so each toggles the panel.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                    emit activated(geometry(), QCursor::pos());
                }
            });
}

XEmbedTrayIcon::~XEmbedTrayIcon() = default;

void XEmbedTrayIcon::setIcon(const QIcon& icon) {
    _icon->setIcon(icon);
}

QIcon XEmbedTrayIcon::icon() const {
    return _icon->icon();
}

void XEmbedTrayIcon::setToolTip(const QString& text) {
    _icon->setToolTip(text);
}

QString XEmbedTrayIcon::toolTip() const {
    return _icon->toolTip();
}

void XEmbedTrayIcon::show() {
    _icon->show();
}

bool XEmbedTrayIcon::isVisible() const {
    return _icon->isVisible();
}

QRect XEmbedTrayIcon::geometry() const {
    return _icon->geometry();
}

} // namespace berthline
