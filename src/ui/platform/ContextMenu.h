#pragma once

#include <QObject>
#include <QPointF>
#include <QStringList>
#include <QtQml/qqml.h>

#include <functional>
#include <memory>

class QMenu;
class QWindow;

namespace berthline {

// A context menu in a window of its own, opened at the pointer: it is never
// clipped by the small window it belongs to, and it works from the keyboard
// (arrows, Return, Escape) the way the desktop's menus do. Each entry of
// `items` is the text of an item; an empty entry is a separator. A
// `caption`, when set, heads the menu as a line that only informs (it cannot
// be chosen), set off by a separator; it shifts no index of `items`.
class ContextMenu : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList items READ items WRITE setItems NOTIFY itemsChanged)
    Q_PROPERTY(QString caption READ caption WRITE setCaption NOTIFY captionChanged)
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY isOpenChanged)

public:
    explicit ContextMenu(QObject* parent = nullptr);
    ~ContextMenu() override;

    QStringList items() const { return _items; }
    void setItems(const QStringList& items);
    QString caption() const { return _caption; }
    void setCaption(const QString& caption);
    bool isOpen() const;

    // Opens the menu at the pointer's position on screen.
    Q_INVOKABLE void popup();
    // Opens the menu with its top-left corner at `screenPosition`.
    Q_INVOKABLE void popupAt(QPointF screenPosition);
    Q_INVOKABLE void close();

    // Shows a menu whose window is not on screen itself (the panel drawn on
    // a layer surface): true when it did. Without one, or when it declines,
    // the menu opens as Qt opens it.
    using Presenter = std::function<bool(QMenu& menu, QWindow* owner)>;
    static void setPresenter(Presenter presenter);

signals:
    void itemsChanged();
    void captionChanged();
    void isOpenChanged();
    // The item at `index` of `items` was chosen.
    void triggered(int index);

private:
    void rebuild();
    void attachToWindow();

    QStringList _items;
    QString _caption;
    std::unique_ptr<QMenu> _menu;
};

} // namespace berthline
