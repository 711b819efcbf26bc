/*
 * Narrows a port list to the rows matching a typed text, testing four roles of a source row unless
 * the text is blank. A new text re-runs that test, while the proxy's own row signals are passed on
 * as count changes, so the count follows both typing and the source.
 */
#include "ui/panel/EntryFilter.h"

#include "store/PortListModel.h"

namespace berthline {

EntryFilter::EntryFilter(QObject* parent)
    : QSortFilterProxyModel(parent) {
    // The count is not stored but read from rowCount(), so these signals only tell a binding to
    // read it again.
    connect(this, &QAbstractItemModel::rowsInserted, this, &EntryFilter::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &EntryFilter::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &EntryFilter::countChanged);
    connect(this, &QAbstractItemModel::layoutChanged, this, &EntryFilter::countChanged);
}

void EntryFilter::setText(const QString& text) {
    if (text == _text) {
        return;
    }
    _text = text;
    // Must come after _text is set, because filterAcceptsRow() reads it.
    invalidateRowsFilter();
    emit textChanged();
    emit countChanged();
}

bool EntryFilter::matches(const QString& text, const QString& projectName, const QString& framework,
                          const QString& branch, int port) {
    // Only outer spaces go: " 30 " keeps ports 3000 and 8030, while "my app" still needs its inner
    // space.
    const QString needle = text.trimmed();
    if (needle.isEmpty()) {
        return true;
    }
    return projectName.contains(needle, Qt::CaseInsensitive) ||
           framework.contains(needle, Qt::CaseInsensitive) ||
           branch.contains(needle, Qt::CaseInsensitive) || QString::number(port).contains(needle);
}

bool EntryFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    if (_text.trimmed().isEmpty()) {
        return true;
    }
    const QAbstractItemModel* source = sourceModel();
    if (source == nullptr) {
        return false;
    }
    const QModelIndex index = source->index(sourceRow, 0, sourceParent);
    return matches(_text, index.data(PortListModel::ProjectNameRole).toString(),
                   index.data(PortListModel::FrameworkRole).toString(),
                   index.data(PortListModel::BranchRole).toString(),
                   index.data(PortListModel::PortRole).toInt());
}

} // namespace berthline
