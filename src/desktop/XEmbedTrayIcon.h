#pragma once

#include "desktop/TrayIconHost.h"

#include <memory>

class QSystemTrayIcon;

namespace berthline {

// The tray icon through Qt's own tray item, for XEmbed trays (trayer and
// older panels), which report the icon's geometry themselves.
class XEmbedTrayIcon final : public TrayIconHost {
    Q_OBJECT

public:
    explicit XEmbedTrayIcon(QMenu* menu, QObject* parent = nullptr);
    ~XEmbedTrayIcon() override;

    void setIcon(const QIcon& icon) override;
    QIcon icon() const override;
    void setToolTip(const QString& text) override;
    QString toolTip() const override;
    void show() override;
    bool isVisible() const override;
    QRect geometry() const override;

private:
    std::unique_ptr<QSystemTrayIcon> _icon;
};

} // namespace berthline
