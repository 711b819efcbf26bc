/*
 * Turns one list of ports into another through row signals, so views can follow each row instead
 * of reloading. apply first drops surplus rows, then walks the new list to move, insert and
 * overwrite, and last reports the overwritten rows; the steps rely on that order. Rows are matched
 * by id through counts, so repeated ids are paired one by one. Role values come from one switch,
 * which serves both data and toVariantMap.
 */
#include "store/PortListModel.h"

#include "containers/ContainerStop.h"
#include "scanning/VisibleText.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <unordered_map>

namespace berthline {

namespace {

QVariant startTimeValue(const ActivePort& entry) {
    if (!entry.startTime) {
        return QDateTime();
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(entry.startTime->time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms.count()));
}

// A text from the machine as the panel shows it: escapes for what would
// reorder, hide or control, and for bytes that are not UTF-8.
QString shown(const std::string& text) {
    return QString::fromStdString(visibleText(text));
}

QVariant roleValue(const ActivePort& entry, int role) {
    switch (role) {
    case Qt::DisplayRole:
    case PortListModel::ProjectNameRole:
        return shown(entry.projectName);
    // The id goes out without shown(): PortStore::hideProjectOf finds an entry by comparing a text
    // with entry.id, and an id altered by escapes would not match.
    case PortListModel::EntryIdRole:
        return QString::fromStdString(entry.id);
    case PortListModel::PortRole:
        return static_cast<int>(entry.port);
    case PortListModel::PidRole:
        return static_cast<int>(entry.pid);
    case PortListModel::BranchRole:
        return shown(entry.branch);
    case PortListModel::StartTimeRole:
        return startTimeValue(entry);
    case PortListModel::UrlRole:
        return QString::fromStdString(entry.url());
    case PortListModel::FrameworkRole:
        return shown(entry.framework);
    case PortListModel::CommandLineRole:
        return shown(entry.commandLine);
    case PortListModel::ContainerRole:
        return shown(entry.container);
    case PortListModel::KillRefusalRole:
        return QString::fromStdString(killRefusalReason(entry));
    default:
        return {};
    }
}

// Keys always view the ids of the list being applied, which does not change
// while the rows are rearranged (a view into a row's id would).
using IdCounts = std::unordered_map<std::string_view, int>;

IdCounts countIds(const std::vector<ActivePort>& entries) {
    IdCounts counts;
    counts.reserve(entries.size());
    for (const auto& e : entries) {
        ++counts[e.id];
    }
    return counts;
}

// How often each id of `entries` occurs among `rows`.
IdCounts countRowsById(const std::vector<ActivePort>& entries,
                       const std::vector<ActivePort>& rows) {
    IdCounts counts;
    counts.reserve(entries.size());
    for (const auto& e : entries) {
        // Every id of the list gets a key, at zero when no row has it; emplace leaves a repeated
        // id alone. placeRows relies on this where it uses find without a check.
        counts.emplace(e.id, 0);
    }
    for (const auto& r : rows) {
        if (auto it = counts.find(r.id); it != counts.end()) {
            ++it->second;
        }
    }
    return counts;
}

const QHash<int, QByteArray>& roleNameTable() {
    static const QHash<int, QByteArray> names{
        {Qt::DisplayRole, "display"},
        {PortListModel::EntryIdRole, "entryId"},
        {PortListModel::PortRole, "port"},
        {PortListModel::PidRole, "pid"},
        {PortListModel::ProjectNameRole, "projectName"},
        {PortListModel::BranchRole, "branch"},
        {PortListModel::StartTimeRole, "startTime"},
        {PortListModel::UrlRole, "url"},
        {PortListModel::FrameworkRole, "framework"},
        {PortListModel::CommandLineRole, "commandLine"},
        {PortListModel::ContainerRole, "container"},
        {PortListModel::KillRefusalRole, "killRefusal"},
    };
    return names;
}

} // namespace

PortListModel::PortListModel(QObject* parent)
    : QAbstractListModel(parent) {}

PortListModel::~PortListModel() = default;

int PortListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant PortListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    return roleValue(_rows[static_cast<size_t>(index.row())], role);
}

QHash<int, QByteArray> PortListModel::roleNames() const {
    return roleNameTable();
}

QVariantMap PortListModel::toVariantMap(const ActivePort& entry) {
    QVariantMap map;
    // Walks the enum by value, so the roles must stay consecutive up to LastRole. A role missing
    // from the name table would land under an empty key.
    for (int role = EntryIdRole; role <= LastRole; ++role) {
        map.insert(QString::fromLatin1(roleNameTable().value(role)), roleValue(entry, role));
    }
    return map;
}

void PortListModel::apply(const std::vector<ActivePort>& entries, int animationMs) {
    if (_animationMs != animationMs) {
        _animationMs = animationMs;
        emit animationMsChanged();
    }
    if (entries == _rows) {
        return;
    }
    const int countBefore = count();
    // Removal comes first because placeRows deletes nothing: a row it cannot match would stay
    // below the new list. With rows A B C and entries C A D, B is removed, C moves above A and D
    // is inserted at 2; the count is 3 again, so countChanged is not sent.
    removeRowsNotIn(entries);
    std::vector<int> changedRows;
    placeRows(entries, changedRows);
    emitDataChanged(changedRows);
    if (count() != countBefore) {
        emit countChanged();
    }
}

// Removes the rows whose id the new list does not have (or has fewer times),
// in contiguous blocks from the bottom so earlier indexes stay valid.
void PortListModel::removeRowsNotIn(const std::vector<ActivePort>& entries) {
    IdCounts wanted = countIds(entries);
    std::vector<bool> drop(_rows.size(), false);
    for (size_t i = 0; i < _rows.size(); ++i) {
        auto it = wanted.find(_rows[i].id);
        // Each kept row uses up one occurrence: with rows A A and a single A wanted, the first
        // stays and the second is dropped.
        if (it != wanted.end() && it->second > 0) {
            --it->second;
        } else {
            drop[i] = true;
        }
    }
    for (int last = count() - 1; last >= 0; --last) {
        if (!drop[static_cast<size_t>(last)]) {
            continue;
        }
        int first = last;
        while (first > 0 && drop[static_cast<size_t>(first - 1)]) {
            --first;
        }
        beginRemoveRows(QModelIndex(), first, last);
        _rows.erase(_rows.begin() + first, _rows.begin() + last + 1);
        endRemoveRows();
        last = first;
    }
}

// Walks the new list; row i either already holds entry i, is moved up from
// further down, or is inserted (runs of new ids in one block). Afterwards every
// remaining row has been matched, so the row count equals the list's size.
void PortListModel::placeRows(const std::vector<ActivePort>& entries,
                              std::vector<int>& changedRows) {
    IdCounts remaining = countRowsById(entries, _rows);
    const size_t n = entries.size();
    size_t i = 0;
    while (i < n) {
        const ActivePort& want = entries[i];
        if (i < _rows.size() && _rows[i].id == want.id) {
            // remaining counts the rows from i on that are not matched yet, so a match in place is
            // taken off too; otherwise a later duplicate would search for a row that is not there.
            --remaining.find(want.id)->second;
        } else if (auto it = remaining.find(want.id); it != remaining.end() && it->second > 0) {
            // The search needs no bound: a count above zero means an unmatched row with this id at
            // or after i, and row i was just ruled out.
            size_t from = i + 1;
            while (_rows[from].id != want.id) {
                ++from;
            }
            const int src = static_cast<int>(from);
            const int dst = static_cast<int>(i);
            // For a move up, the destination Qt expects is the row's final index. It never equals
            // the source, which Qt would reject, because the search starts past i.
            beginMoveRows(QModelIndex(), src, src, QModelIndex(), dst);
            std::rotate(_rows.begin() + dst, _rows.begin() + src, _rows.begin() + src + 1);
            endMoveRows();
            --it->second;
        } else {
            // The run stops at the first entry that still has a row waiting: inserting that one
            // would leave its old row behind as surplus.
            size_t end = i + 1;
            while (end < n) {
                auto next = remaining.find(entries[end].id);
                if (next != remaining.end() && next->second > 0) {
                    break;
                }
                ++end;
            }
            const int first = static_cast<int>(i);
            beginInsertRows(QModelIndex(), first, static_cast<int>(end) - 1);
            _rows.insert(_rows.begin() + first, entries.begin() + first, entries.begin() + end);
            endInsertRows();
            i = end;
            continue;
        }
        // The id matches but other details may differ. Later moves and inserts happen below row i,
        // so the index noted here stays right until emitDataChanged, and the indexes come out
        // ascending.
        if (_rows[i] != want) {
            _rows[i] = want;
            changedRows.push_back(static_cast<int>(i));
        }
        ++i;
    }
}

void PortListModel::emitDataChanged(const std::vector<int>& changedRows) {
    size_t k = 0;
    while (k < changedRows.size()) {
        size_t end = k + 1;
        // Neighbouring rows share one signal: 1, 2, 5 gives the ranges 1 to 2 and 5 to 5. No roles
        // are named, which tells views that any of them may have changed.
        while (end < changedRows.size() && changedRows[end] == changedRows[end - 1] + 1) {
            ++end;
        }
        emit dataChanged(index(changedRows[k]), index(changedRows[end - 1]));
        k = end;
    }
}

} // namespace berthline
