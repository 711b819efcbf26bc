#pragma once

#include <QSortFilterProxyModel>
#include <QString>
#include <QtQml/qqml.h>

namespace berthline {

// The panel's list narrowed to what the user typed: a row stays when its
// project, framework, branch or port holds `text`, compared without regard to
// case (the port as its decimal digits). An empty `text` keeps every row. The
// rows keep the source's order and roles; the store and the tray's count are
// untouched by it.
class EntryFilter : public QSortFilterProxyModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit EntryFilter(QObject* parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString& text);
    int count() const { return rowCount(); }

    // Whether an entry with these fields matches `text`.
    static bool matches(const QString& text, const QString& projectName, const QString& framework,
                        const QString& branch, int port);

signals:
    void textChanged();
    void countChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString _text;
};

} // namespace berthline
