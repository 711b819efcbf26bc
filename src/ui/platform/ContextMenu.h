#pragma once

#include <QObject>
#include <QPointF>
#include <QStringList>
#include <QtQml/qqml.h>

#include <memory>

class QMenu;

namespace berthline {

// A context menu in a window of its own, opened at the pointer: it is never
// clipped by the small window it belongs to, and it works from the keyboard
// (arrows, Return, Escape) the way the desktop's menus do. Each entry of
// `items` is the text of an item; an empty entry is a separator.
class ContextMenu : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList items READ items WRITE setItems NOTIFY itemsChanged)
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY isOpenChanged)

public:
    explicit ContextMenu(QObject* parent = nullptr);
    ~ContextMenu() override;

    QStringList items() const { return _items; }
    void setItems(const QStringList& items);
    bool isOpen() const;

    // Opens the menu at the pointer's position on screen.
    Q_INVOKABLE void popup();
    // Opens the menu with its top-left corner at `screenPosition`.
    Q_INVOKABLE void popupAt(QPointF screenPosition);
    Q_INVOKABLE void close();

signals:
    void itemsChanged();
    void isOpenChanged();
    // The item at `index` of `items` was chosen.
    void triggered(int index);

private:
    void rebuild();
    void attachToWindow();

    QStringList _items;
    std::unique_ptr<QMenu> _menu;
};

} // namespace berthline
