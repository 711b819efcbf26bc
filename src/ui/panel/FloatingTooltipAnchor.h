#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqml.h>

namespace berthline {

// An empty item placed behind a control, filling its frame, that tells the
// shared tooltip window where the control is on screen and whether its
// tooltip should show. Every change of its inputs, of its window or of that
// window's visibility shows or hides the tooltip; taking it down hides it.
class FloatingTooltipAnchor : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool isVisible READ isVisible WRITE setIsVisible NOTIFY isVisibleChanged)

public:
    explicit FloatingTooltipAnchor(QQuickItem* parent = nullptr);
    ~FloatingTooltipAnchor() override;

    QString text() const { return _text; }
    void setText(const QString& text);
    bool isVisible() const { return _isVisible; }
    void setIsVisible(bool visible);

signals:
    void textChanged();
    void isVisibleChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    void updateTooltip();

    QString _text;
    bool _isVisible = false;
    QPointer<QQuickWindow> _window;
    QMetaObject::Connection _windowVisibility;
};

} // namespace berthline
