#pragma once

#include "scanning/ActivePort.h"

#include <QAbstractListModel>
#include <QVariantMap>

#include <vector>

namespace berthline {

// The store's entries as a list model for the panel. Changes are applied as
// row moves, inserts, removals and data changes matched by the entry id, never
// as a reset, so a view can animate the rows that come and go and keeps the
// state of rows that stay. `animationMs` is the animation hint of the most
// recent change (0 for none); it is set before the change's first signal and
// kept until the next change, so transitions can read it. The name, branch,
// framework and command line roles are the texts as shown (visibleText):
// nothing in them can reorder, hide or format what is drawn.
class PortListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int animationMs READ animationMs NOTIFY animationMsChanged)

public:
    // "entryId" rather than "id", which QML reserves.
    enum Role {
        EntryIdRole = Qt::UserRole + 1,
        PortRole,
        PidRole,
        ProjectNameRole,
        BranchRole,
        StartTimeRole, // QDateTime in local time; invalid when unknown
        UrlRole,
        FrameworkRole,   // "" when unknown
        CommandLineRole, // "" when unknown
        ContainerRole,   // the Compose service or container name; "" for a plain process
        KillRefusalRole, // why the row cannot be stopped; "" when it can
        LastRole = KillRefusalRole,
    };
    Q_ENUM(Role)

    explicit PortListModel(QObject* parent = nullptr);
    ~PortListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(_rows.size()); }
    int animationMs() const { return _animationMs; }
    const std::vector<ActivePort>& entries() const { return _rows; }

    // Sets the hint, then brings the rows to `entries`, in their order. No row
    // signal is sent when the lists are already element-wise equal.
    void apply(const std::vector<ActivePort>& entries, int animationMs);

    // One entry as the panel reads it: the role names as keys.
    static QVariantMap toVariantMap(const ActivePort& entry);

signals:
    void countChanged();
    void animationMsChanged();

private:
    void removeRowsNotIn(const std::vector<ActivePort>& entries);
    void placeRows(const std::vector<ActivePort>& entries, std::vector<int>& changedRows);
    void emitDataChanged(const std::vector<int>& changedRows);

    std::vector<ActivePort> _rows;
    int _animationMs = 0;
};

} // namespace berthline
